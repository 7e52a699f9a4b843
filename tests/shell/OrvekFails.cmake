# The program ends with a given failure status and says why: one run of orvek (in the environment
# of the test) must end with STATUS and write LINE on standard error. A run that fails for another
# reason (missing data, a crash, a sanitizer report, a frame limit) fails the test.
# Usage: cmake -DORVEK=<orvek> -DSTATUS=<n> -DLINE=<text> [-DARGS=<a;b>] [-DDIR=<folder>] -P OrvekFails.cmake
if(NOT DIR)
  set(DIR ${CMAKE_CURRENT_BINARY_DIR})
endif()
execute_process(COMMAND ${ORVEK} ${ARGS} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
string(FIND "${err}" "${LINE}" at)
if(NOT status STREQUAL "${STATUS}" OR at EQUAL -1)
  message(FATAL_ERROR "orvek ${ARGS} ended with ${status}, not ${STATUS}, or did not say \"${LINE}\":\n${out}${err}")
endif()
foreach(report "ERROR: AddressSanitizer" "ERROR: LeakSanitizer" "runtime error:")
  string(FIND "${err}" "${report}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "orvek ${ARGS} reported \"${report}\":\n${err}")
  endif()
endforeach()
