# Checks of the stand-alone runner itself: the final error line and exit status after an
# uncaught runtime error, a compile error and damaged closure files, the script's integer
# result as exit status, and `sq -c` output running like the text. Each group is a test of its
# own, so that parallel test runs spread them.
#   -DSQ=<runner> -DWORK=<scratch folder> -DPYTHON=<python3>
#   -DGROUP=errors (error lines, exit status, the interactive reader) | closures (`sq -c`) |
#     damaged (damaged closure files) | encodings (byte-order marks)
cmake_minimum_required(VERSION 3.25)
if(NOT GROUP MATCHES "^(errors|closures|damaged|encodings)$")
  message(FATAL_ERROR "unknown check group [${GROUP}]")
endif()
file(MAKE_DIRECTORY "${WORK}")

# expect_run(<name> <expected last line or ""> <expected exit: 0, 3, ... or "nonzero"> <args...>)
function(expect_run name last_line expected_rc)
  execute_process(COMMAND "${SQ}" ${ARGN} WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected_rc STREQUAL "nonzero")
    if(rc EQUAL 0)
      message(SEND_ERROR "${name}: expected a failure status, got 0\n${out}")
    endif()
  elseif(NOT rc EQUAL expected_rc)
    message(SEND_ERROR "${name}: expected status ${expected_rc}, got ${rc}\n${out}${err}")
  endif()
  if(NOT last_line STREQUAL "")
    string(REGEX REPLACE "\n$" "" trimmed "${out}")
    string(REGEX MATCH "[^\n]*$" got "${trimmed}")
    if(NOT got STREQUAL last_line)
      message(SEND_ERROR "${name}: expected last line [${last_line}], got [${got}]\nfull output:\n${out}")
    endif()
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

if(GROUP STREQUAL "errors")
  file(WRITE "${WORK}/uncaught.nut" "print(\"before\\n\");\nlocal x = {}.nothere;\nprint(\"after\\n\");\n")
  expect_run(uncaught "Error [the index 'nothere' does not exist]" nonzero uncaught.nut)
  if(NOT last_output MATCHES "^before\n")
    message(SEND_ERROR "uncaught: output before the error is missing:\n${last_output}")
  endif()

  file(WRITE "${WORK}/thrown.nut" "throw \"custom\";\n")
  expect_run(thrown "Error [custom]" nonzero thrown.nut)

  # Memory a script asks for and cannot have is a script error: caught, the script goes on;
  # uncaught, the runner reports it and ends with its error status, not by an abort.
  file(WRITE "${WORK}/memory.nut"
       "try { array(2000000000); } catch (e) { print(\"caught \" + e + \"\\n\"); }\nlocal a = [1];\na.resize(2000000000);\n")
  expect_run(memory "Error [not enough memory]" 255 memory.nut)
  if(NOT last_output MATCHES "^caught not enough memory\n")
    message(SEND_ERROR "memory: the caught error is missing:\n${last_output}")
  endif()

  file(WRITE "${WORK}/syntax.nut" "local a = 1;\nx = ;\n")
  expect_run(syntax "Error [expression expected]" nonzero syntax.nut)

  file(WRITE "${WORK}/status.nut" "print(\"ok\\n\");\nreturn 3;\n")
  expect_run(status "ok" 3 status.nut)

  # A file the runner cannot read is a line on standard error, as the tools say it (their table
  # in tests/tools has the cases).
  expect_run(missing "" 1 does_not_exist.nut)

  # Without a script the runner reads statements: '=' prints a value, a trailing backslash
  # continues the statement, quit() stops reading.
  file(WRITE "${WORK}/console.txt" "::counter <- 40\n=counter + \\\n2\nquit()\n=\"after quit\"\n")
  execute_process(COMMAND "${SQ}" INPUT_FILE "${WORK}/console.txt" WORKING_DIRECTORY "${WORK}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "sq>42\n" OR out MATCHES "after quit")
    message(SEND_ERROR "interactive: status ${rc}, output:\n${out}${err}")
  endif()
endif()

if(GROUP STREQUAL "closures")
  # Compile and run the closure, with and without debug information.
  file(WRITE "${WORK}/good.nut" "local t = {a = 1, b = [2, 3]};\nfunction f(x) : (t) { return x + t.b[1]; }\nprint(f(t.a) + \"\\n\");\n")
  expect_run(compile "" 0 -c -o good.cnut good.nut)
  expect_run(closure "4" 0 good.cnut)
  expect_run(text "4" 0 good.nut)
  expect_run(extra_arguments "4" 0 good.nut one two)
  # The words after the script reach it as the root table's ARGS, strings in order; none make
  # an empty array. Options before the script are not among them.
  file(WRITE "${WORK}/args.nut" "local s = ARGS.len() + \":\";\nforeach (a in ARGS) s += \" \" + a + \"/\" + typeof a;\nprint(s + \"\\n\");\n")
  expect_run(args_none "0:" 0 args.nut)
  expect_run(args_words "3: one/string 2/string -d/string" 0 -d args.nut one 2 -d)
  expect_run(args_compile "" 0 -c -o args.cnut args.nut extra)
  expect_run(args_closure "1: x y/string" 0 args.cnut "x y")
  expect_run(default_output "" 0 -c good.nut)
  # With debug information the closure carries LINE instructions and still runs the same.
  expect_run(compile_debug "" 0 -c -d -o good_debug.cnut good.nut)
  expect_run(closure_debug "4" 0 good_debug.cnut)
  file(SIZE "${WORK}/good.cnut" plain_size)
  file(SIZE "${WORK}/good_debug.cnut" debug_size)
  if(NOT debug_size GREATER plain_size)
    message(SEND_ERROR "sq -c -d wrote no line instructions (${debug_size} <= ${plain_size} bytes)")
  endif()
  if(NOT EXISTS "${WORK}/out.cnut")
    message(SEND_ERROR "sq -c without -o did not write out.cnut")
  endif()
endif()

if(GROUP STREQUAL "damaged")
  # A closure compiled here, then damaged in several ways.
  file(WRITE "${WORK}/good.nut" "local t = {a = 1, b = [2, 3]};\nfunction f(x) : (t) { return x + t.b[1]; }\nprint(f(t.a) + \"\\n\");\n")
  expect_run(compile "" 0 -c -o good.cnut good.nut)
  set(damage [=[
import sys
data = open(sys.argv[1], 'rb').read()
kind = sys.argv[3]
if kind == 'truncate':
    data = data[:len(data) // 2]
elif kind == 'opcode':
    # the last instruction of the nested function (its final RETURN) gets an opcode that does
    # not exist; after it come a PART tag, two function trailers and the TAIL tag
    i = len(data) - 4 - 6 - 6 - 4 - 8
    data = data[:i + 4] + bytes([0x7F]) + data[i + 5:]
elif kind == 'tag':
    data = data[:2] + b'XXXX' + data[6:]
open(sys.argv[2], 'wb').write(data)
]=])
  file(WRITE "${WORK}/damage.py" "${damage}")
  foreach(kind truncate opcode tag)
    execute_process(COMMAND "${PYTHON}" "${WORK}/damage.py" "${WORK}/good.cnut" "${WORK}/${kind}.cnut" ${kind}
                    RESULT_VARIABLE prc)
    if(NOT prc EQUAL 0)
      message(FATAL_ERROR "could not write the damaged closure ${kind}")
    endif()
  endforeach()
  expect_run(truncated "Error [io error, read function failure, the origin stream could be corrupted/trucated]" nonzero truncate.cnut)
  expect_run(bad_opcode "Error [invalid or corrupted closure stream]" nonzero opcode.cnut)
  expect_run(bad_tag "Error [invalid or corrupted closure stream]" nonzero tag.cnut)
endif()

if(GROUP STREQUAL "encodings")
  # Text with a UTF-8 byte-order mark is decoded: characters up to 0xFF become single bytes,
  # anything above is refused by the compiler. Without a mark the bytes are taken as they are.
  set(texts [=[
import sys
w = sys.argv[1]
open(w + '/bom_ascii.nut', 'wb').write(b'\xef\xbb\xbfprint("plain\\n");\n')
open(w + '/bom_latin.nut', 'wb').write(b'\xef\xbb\xbfprint("x".len() + "\xc3\xa9".len() + "\\n");\n')
open(w + '/bom_wide.nut', 'wb').write(b'\xef\xbb\xbfprint("\xe2\x86\x92");\n')
open(w + '/raw_utf8.nut', 'wb').write(b'print("\xe2\x86\x92".len() + "\\n");\n')
]=])
  file(WRITE "${WORK}/texts.py" "${texts}")
  execute_process(COMMAND "${PYTHON}" "${WORK}/texts.py" "${WORK}" RESULT_VARIABLE prc)
  if(NOT prc EQUAL 0)
    message(FATAL_ERROR "could not write the encoded scripts")
  endif()
  expect_run(bom_ascii "plain" 0 bom_ascii.nut)
  expect_run(bom_latin "2" 0 bom_latin.nut)
  expect_run(bom_wide "Error [Invalid character]" nonzero bom_wide.nut)
  expect_run(raw_utf8 "3" 0 raw_utf8.nut)
endif()
