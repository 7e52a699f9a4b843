# Packing at build time with orvek-pack. Include this file from any module
# (include(${PROJECT_SOURCE_DIR}/tools/pack/OrvekPack.cmake)) and call:
#
#   orvek_pack_archive(TARGET name SOURCE_DIR dir INFO out_info BODY out_body
#                      [KEY key] [BLOCK n] [STORE])
#
# which adds a target `name` that (re)builds the archive whenever a file below SOURCE_DIR changes.
# KEY and BLOCK must match the archive key settings the game host gives the reader; each left out
# is the engine's built-in one (BLOCK 0: not scrambled).
function(orvek_pack_archive)
  cmake_parse_arguments(ARG "STORE" "TARGET;SOURCE_DIR;INFO;BODY;KEY;BLOCK" "" ${ARGN})
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${ARG_SOURCE_DIR}/*")
  set(options "")
  if(DEFINED ARG_KEY)
    list(APPEND options --key ${ARG_KEY})
  endif()
  if(DEFINED ARG_BLOCK)
    list(APPEND options --block ${ARG_BLOCK})
  endif()
  if(ARG_STORE)
    list(APPEND options --store)
  endif()
  add_custom_command(
    OUTPUT ${ARG_INFO} ${ARG_BODY}
    COMMAND orvek-pack archive ${ARG_SOURCE_DIR} ${ARG_INFO} ${ARG_BODY} ${options}
    DEPENDS orvek-pack ${inputs}
    COMMENT "Packing ${ARG_SOURCE_DIR}"
    VERBATIM)
  add_custom_target(${ARG_TARGET} ALL DEPENDS ${ARG_INFO} ${ARG_BODY})
endfunction()
