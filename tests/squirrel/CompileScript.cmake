# Compiles a script with `sq -c -o` and compares the closure file with the expected one.
#   -DSQ=<runner> -DDIR=<working folder> -DSCRIPT=<file relative to DIR> -DEXPECTED=<.cnut> -DACTUAL=<out>
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${SQ}" -c -o "${ACTUAL}" "${SCRIPT}" WORKING_DIRECTORY "${DIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "sq -c ${SCRIPT} failed (${rc}):\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${ACTUAL}" "${EXPECTED}" RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${ACTUAL} differs from ${EXPECTED}")
endif()
