# Writes the JSON description of the demo's font document, which psbjson turns into the document
# at build time: the glyphs of "TEXT RENDER" drawn from a 5 x 7 dot pattern each, every dot 4 x 4
# pixels, white on a transparent 64 x 64 RGBA8 glyph sheet (three glyphs of 20 x 28 to a row).
# Each glyph advances 24 pixels, the space 16; the lines are 28 high and the document says it was
# made at size 28.
#
# Usage: cmake -DOUTPUT=<file.json> -P MakeDemoFont.cmake
if(NOT OUTPUT)
  message(FATAL_ERROR "MakeDemoFont.cmake: OUTPUT is not set")
endif()

set(sheet 64)
set(dot 4)
set(cell_w 20)
set(cell_h 28)

# The dot rows of each glyph, top first.
set(letters T E X R N D)
set(rows_T 11111 00100 00100 00100 00100 00100 00100)
set(rows_E 11111 10000 10000 11110 10000 10000 11111)
set(rows_X 10001 10001 01010 00100 01010 10001 10001)
set(rows_R 11110 10001 10001 11110 10100 10010 10001)
set(rows_N 10001 11001 10101 10011 10001 10001 10001)
set(rows_D 11110 10001 10001 10001 10001 10001 11110)

# Which glyph cell covers each sheet pixel: the cell of letter i starts at ((i % 3) * 20, (i / 3) * 28).
set(hex "")
math(EXPR last "${sheet} - 1")
foreach(y RANGE 0 ${last})
  foreach(x RANGE 0 ${last})
    set(lit FALSE)
    math(EXPR column "${x} / ${cell_w}")
    math(EXPR row "${y} / ${cell_h}")
    if(column LESS 3 AND row LESS 2)
      math(EXPR index "${row} * 3 + ${column}")
      list(LENGTH letters count)
      if(index LESS count)
        list(GET letters ${index} letter)
        math(EXPR dot_y "(${y} - ${row} * ${cell_h}) / ${dot}")
        math(EXPR dot_x "(${x} - ${column} * ${cell_w}) / ${dot}")
        list(GET rows_${letter} ${dot_y} bits)
        string(SUBSTRING "${bits}" ${dot_x} 1 bit)
        if(bit STREQUAL "1")
          set(lit TRUE)
        endif()
      endif()
    endif()
    if(lit)
      string(APPEND hex "ffffffff")
    else()
      string(APPEND hex "00000000")
    endif()
  endforeach()
endforeach()

set(code "")
set(index 0)
foreach(letter ${letters})
  math(EXPR gx "(${index} % 3) * ${cell_w}")
  math(EXPR gy "(${index} / 3) * ${cell_h}")
  string(APPEND code "    \"${letter}\": {\"id\": 0, \"x\": ${gx}, \"y\": ${gy}, \"w\": ${cell_w}, \"h\": ${cell_h}, "
    "\"width\": 24, \"height\": ${cell_h}, \"a\": 0, \"b\": 0, \"d\": 0},\n")
  math(EXPR index "${index} + 1")
endforeach()
# The space: a transparent pixel of the sheet's corner.
string(APPEND code "    \" \": {\"id\": 0, \"x\": ${last}, \"y\": ${last}, \"w\": 1, \"h\": 1, "
  "\"width\": 16, \"height\": ${cell_h}, \"a\": 0, \"b\": 0, \"d\": 0}\n")

file(WRITE ${OUTPUT}
  "{\"size\": ${cell_h}, \"maxWidth\": 24, \"maxHeight\": ${cell_h}, \"code\": {\n"
  "${code}"
  "  },\n"
  "  \"source\": [{\"width\": ${sheet}, \"height\": ${sheet}, \"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"${hex}\"}}]\n"
  "}\n")
