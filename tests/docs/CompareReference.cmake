# Fails when docs/script-reference.md differs from what the engine prints now.
# Usage: cmake -DORVEK=<orvek> -DSOURCE_DIR=<repository> -DOUTPUT=<file> -P CompareReference.cmake
execute_process(COMMAND ${ORVEK} --print-script-reference ${SOURCE_DIR} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "orvek --print-script-reference failed (${status})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${SOURCE_DIR}/docs/script-reference.md
                RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "docs/script-reference.md is out of date: write it again with\n"
                      "  orvek --print-script-reference . > docs/script-reference.md\n"
                      "(the engine's output is ${OUTPUT})")
endif()
