# Runs one script through `sq` and compares standard output byte for byte with the expected file.
#   -DSQ=<runner> -DDIR=<working folder> -DSCRIPT=<file relative to DIR> -DEXPECTED=<file>
#   -DACTUAL=<where to keep the output> [-DCOMPILE_FIRST=<closure path>] [-DCOMPILE_DEBUG=ON]
# With COMPILE_FIRST the script is first compiled with `sq -c -o` (with COMPILE_DEBUG: `sq -c -d -o`,
# adding line instructions) and the closure file is run.
# A script whose expected output ends with an "Error [...]" line must exit with a failure status,
# any other must succeed.
cmake_minimum_required(VERSION 3.25)

set(run_target "${SCRIPT}")
if(COMPILE_FIRST)
  set(debug_flag "")
  if(COMPILE_DEBUG)
    set(debug_flag -d)
  endif()
  execute_process(COMMAND "${SQ}" -c ${debug_flag} -o "${COMPILE_FIRST}" "${SCRIPT}"
                  WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE crc OUTPUT_VARIABLE cout ERROR_VARIABLE cerr)
  if(NOT crc EQUAL 0)
    message(FATAL_ERROR "compiling ${SCRIPT} failed (${crc}):\n${cout}${cerr}")
  endif()
  set(run_target "${COMPILE_FIRST}")
endif()

execute_process(COMMAND "${SQ}" "${run_target}" WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE rc
                OUTPUT_FILE "${ACTUAL}" ERROR_VARIABLE err)

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${ACTUAL}" "${EXPECTED}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  execute_process(COMMAND diff -u "${EXPECTED}" "${ACTUAL}" OUTPUT_VARIABLE d)
  message(FATAL_ERROR "output of ${run_target} differs from ${EXPECTED}:\n${d}\nstderr:\n${err}")
endif()

file(STRINGS "${EXPECTED}" lines)
list(LENGTH lines n)
set(expect_failure FALSE)
if(n GREATER 0)
  list(GET lines -1 last)
  if(last MATCHES "^Error \\[")
    set(expect_failure TRUE)
  endif()
endif()
if(expect_failure AND rc EQUAL 0)
  message(FATAL_ERROR "${run_target} ended with an error but exited with status 0")
elseif(NOT expect_failure AND NOT rc EQUAL 0)
  message(FATAL_ERROR "${run_target} exited with status ${rc}\nstderr:\n${err}")
endif()
