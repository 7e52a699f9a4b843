# "orvek --help" prints the usage on standard output and ends with status 0, whatever follows it,
# without starting a game (nothing on standard error, no window). After "--" it is the game's word:
# the program starts (and here fails, without a video driver) instead of printing the usage.
# Usage: cmake -DORVEK=<orvek> -P OrvekHelp.cmake
foreach(arguments "--help" "--window-size=320,200;--help;leftover")
  execute_process(COMMAND ${ORVEK} ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "orvek ${arguments} ended with ${status}:\n${out}${err}")
  endif()
  if(NOT err STREQUAL "")
    message(FATAL_ERROR "orvek ${arguments} wrote to standard error:\n${err}")
  endif()
  foreach(part "usage: orvek" "--data-directory=DIR" "--log-to-file=FILE" "orvek.txt" "windata/" "RSC_PATH"
               "ORVEK_TEST_FRAMES=N" "XDG_DOCUMENTS_DIR" "ARGS" "\"--\" ends")
    string(FIND "${out}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "orvek ${arguments} does not mention \"${part}\":\n${out}")
    endif()
  endforeach()
endforeach()
execute_process(COMMAND ${ORVEK} -- --help RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${out}" "usage: orvek" at)
if(status EQUAL 0 OR NOT at EQUAL -1)
  message(FATAL_ERROR "orvek -- --help printed the usage or ended with 0 (${status}):\n${out}${err}")
endif()
