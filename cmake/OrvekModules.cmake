# Helpers shared by every area. A module is a folder with its own CMakeLists.txt;
# areas pick up their modules by themselves, so adding a module touches no shared file.

# Adds every immediate subfolder of the current source folder that has a CMakeLists.txt.
function(orvek_add_modules)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orvek_library(NAME SOURCES a.cpp ... DEPS lib ... [PUBLIC_INCLUDE dir])
# A static library whose headers are included by their path from the repository root
# ("src/core/task/MTask.h"), so a class is found from its name alone.
function(orvek_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_INCLUDE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${ARG_PUBLIC_INCLUDE})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  orvek_engine_code(${name})
endfunction()

# Engine sources start from one precompiled header of the standard headers they use most
# (src/EnginePrecompiled.h), built once by orvek_engine_pch: parsing them was about a third of a
# typical source's compile. _REENTRANT is what SDL's flags define in the modules that use it;
# defined in every module, one header serves them all (the C library reads it only to declare what
# it declares anyway with threads).
function(orvek_engine_code target)
  target_compile_definitions(${target} PRIVATE _REENTRANT)
  if(TARGET orvek_engine_pch AND NOT target STREQUAL "orvek_engine_pch")
    target_precompile_headers(${target} REUSE_FROM orvek_engine_pch)
  endif()
endfunction()

# orvek_loadable_module(TARGET NAME name SOURCES a.cpp ... DEPS lib ...)
# A part of the engine built as a library of its own, orvek-<name>.so, written beside the engine's
# executable (where an installation puts it too) and loaded on first use by MLoadableModule
# (src/win/module). It links no library of the engine; only its entry point is seen from outside.
function(orvek_loadable_module target)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME orvek-${ARG_NAME}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/src/app)
endfunction()

# orvek_test(NAME SOURCES a.cpp ... DEPS lib ... [ENV VAR=value ...] [LABELS ...] [SHARDS n]
#            [ALONE Suite.Case ...] [SKIPS Suite.Case ...])
# A GoogleTest executable. CTest runs its cases in one process (test NAME), or spread over n
# processes run side by side (tests NAME.1 .. NAME.n, GoogleTest's own sharding) for an executable
# whose cases take long; a failure names its case in the output. A case that needs a fresh process
# (it checks what happens the first time in a process) is listed under ALONE and runs as test
# NAME.Suite.Case. Helpers shared with other folders come as libraries (tests/CMakeLists.txt), not
# as sources compiled again here.
# A case that skips (GTEST_SKIP) fails its test, since one entry for many cases would hide it,
# unless it is listed under SKIPS (patterns of GoogleTest's filter): cases that skip by intent in
# this build run together as test NAME.skips, which CTest reports as skipped in its summary when
# they do and none of them fails, and which fails when a pattern matches no case (one left behind
# by a case renamed or removed). No entry skips on a pattern of the output: CTest would let such
# a skip win over a failure in the same run (cmake/RunSkippableCases.sh decides instead).
function(orvek_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPS;ENV;LABELS;ALONE;SKIPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  orvek_test_code(${name})
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  set(skipped "\\[  SKIPPED \\]") # GoogleTest's line for a skipped case
  if(ARG_SKIPS)
    list(JOIN ARG_SKIPS ":" expected)
    orvek_add_test_run(${name}.skips ${PROJECT_SOURCE_DIR}/cmake/RunSkippableCases.sh "${ARG_ENV}"
                       "${props};SKIP_RETURN_CODE;77" $<TARGET_FILE:${name}> --gtest_filter=${expected})
  endif()
  list(APPEND props FAIL_REGULAR_EXPRESSION "${skipped}")
  set(rest "")
  foreach(case IN LISTS ARG_ALONE)
    orvek_add_test_run(${name}.${case} ${name} "${ARG_ENV}" "${props}" --gtest_filter=${case})
    string(APPEND rest ":${case}")
  endforeach()
  foreach(case IN LISTS ARG_SKIPS)
    string(APPEND rest ":${case}")
  endforeach()
  if(rest)
    string(SUBSTRING "${rest}" 1 -1 rest)
    set(rest --gtest_filter=-${rest})
  endif()
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    orvek_add_test_run(${name} ${name} "${ARG_ENV}" "${props}" ${rest})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR shard "${index} + 1")
    orvek_add_test_run(${name}.${shard} ${name} "${ARG_ENV};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
                       "${props}" ${rest})
  endforeach()
endfunction()

# The compile settings of all test code (test executables and the helper libraries they share).
# In the sanitizer build, test code is compiled with -Og rather than the build's -O1: the
# instrumented test bodies, each case's checks expanded inline, took most of a cold build at -O1,
# and -Og keeps GCC's flow-based warnings. The engine code the tests drive keeps the build's level.
# Every test source starts from one precompiled header (tests/TestPrecompiled.h: GoogleTest and
# the standard headers most tests use), built once by orvek_test_pch: parsing them was about a
# quarter of each test source's compile. It holds no header of the engine, so that a change there
# rebuilds only the tests that include it.
function(orvek_test_code target)
  orvek_test_flags(${target})
  if(TARGET orvek_test_pch)
    # Set as a property, so that it replaces the engine's header in the helper libraries of the
    # tests, which are made by orvek_library.
    set_property(TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM orvek_test_pch)
    add_dependencies(${target} orvek_test_pch)
  endif()
endfunction()

# The flags of orvek_test_code alone: a precompiled header is used only by a compile with the
# same ones, so the header's own target takes exactly these. _REENTRANT is what SDL's flags define
# in the tests that use it; defined everywhere, the header serves those tests too (the C library
# reads it only to declare what it declares anyway with threads).
function(orvek_test_flags target)
  target_compile_definitions(${target} PRIVATE ORVEK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEK_BINARY_DIR="${PROJECT_BINARY_DIR}"
                                               _REENTRANT)
  if(ORVEK_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Og)
  endif()
endfunction()

# One CTest entry running test executable `exe` with `env` (a list) and `props`, in the folder of
# the executable's tests.
function(orvek_add_test_run test exe env props)
  add_test(NAME ${test} COMMAND ${exe} ${ARGN} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  list(FILTER env EXCLUDE REGEX "^$")
  if(env)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(props)
    set_tests_properties(${test} PROPERTIES ${props})
  endif()
endfunction()

# orvek_bench(NAME SOURCES a.cpp ... DEPS lib ...): a Google Benchmark executable (not run by CTest).
function(orvek_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
endfunction()

# In the sanitizer build, links the run-time defaults (cmake/SanitizerDefaults.cpp, compiled once)
# into every executable defined in `dir` and its subfolders; called once at the end of the top folder.
function(orvek_sanitizer_defaults dir)
  if(NOT TARGET orvek_sanitizer_defaults)
    add_library(orvek_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE orvek_sanitizer_defaults)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    orvek_sanitizer_defaults(${subdir})
  endforeach()
endfunction()
