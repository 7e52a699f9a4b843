# Writes the JSON description of the demo's picture document, which psbjson turns into the
# document at build time: one 160 x 120 image "evening" cut into two pieces of 80 x 120 (as
# picture documents cut large images). Each piece is an RGBA8 texture stored as documents store
# them, at power-of-two sides (128 x 128, rows 128 pixels apart, the rest transparent) with its
# used size as "truncated_width" and "truncated_height". The picture: a sky darkening towards the
# top, a moon, a house with a lit window and green ground.
#
# Usage: cmake -DOUTPUT=<file.json> -P MakeDemoPicture.cmake
if(NOT OUTPUT)
  message(FATAL_ERROR "MakeDemoPicture.cmake: OUTPUT is not set")
endif()

set(width 160)
set(height 120)
set(piece 80)
set(stored 128)

# Pixel words in document order: the bytes blue, green, red, alpha.
function(pixel_hex out r g b)
  set(bytes "")
  foreach(value ${b} ${g} ${r} 255)
    math(EXPR high "${value} / 16")
    math(EXPR low "${value} % 16")
    string(SUBSTRING "0123456789abcdef" ${high} 1 h)
    string(SUBSTRING "0123456789abcdef" ${low} 1 l)
    string(APPEND bytes "${h}${l}")
  endforeach()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

pixel_hex(moon 240 224 144)
pixel_hex(wall 192 64 48)
pixel_hex(roof 96 48 32)
pixel_hex(lit 248 216 96)
pixel_hex(ground 48 144 64)

# The sky of each row: from (24, 32, 80) at the top to (96, 128, 192) at the horizon (row 83).
set(sky_rows "")
foreach(y RANGE 0 83)
  math(EXPR r "24 + (96 - 24) * ${y} / 83")
  math(EXPR g "32 + (128 - 32) * ${y} / 83")
  math(EXPR b "80 + (192 - 80) * ${y} / 83")
  pixel_hex(sky_${y} ${r} ${g} ${b})
endforeach()

# What covers (x, y): the house (wall 24..63 x 60..95, a lit window 30..37 x 68..75, a roof
# rising from y 59 to a point at (44, 40)), the moon (a disc of radius 14 around (118, 32)), the
# ground from row 84, else the sky.
macro(pick x y)
  set(colour "")
  if(${x} GREATER_EQUAL 24 AND ${x} LESS 64 AND ${y} GREATER_EQUAL 60 AND ${y} LESS 96)
    if(${x} GREATER_EQUAL 30 AND ${x} LESS 38 AND ${y} GREATER_EQUAL 68 AND ${y} LESS 76)
      set(colour "${lit}")
    else()
      set(colour "${wall}")
    endif()
  elseif(${y} GREATER_EQUAL 40 AND ${y} LESS 60)
    math(EXPR reach "(${y} - 40) * 24 / 19")
    math(EXPR dx "${x} - 44")
    if(dx LESS 0)
      math(EXPR dx "-${dx}")
    endif()
    if(dx LESS_EQUAL reach)
      set(colour "${roof}")
    endif()
  endif()
  if(NOT colour)
    if(${y} GREATER_EQUAL 84)
      set(colour "${ground}")
    else()
      math(EXPR d2 "(${x} - 118) * (${x} - 118) + (${y} - 32) * (${y} - 32)")
      if(d2 LESS 190)
        set(colour "${moon}")
      else()
        set(colour "${sky_${y}}")
      endif()
    endif()
  endif()
endmacro()

# The transparent rest of a stored row, and a whole transparent row.
string(REPEAT "00000000" ${stored} clear_row)
math(EXPR rest "(${stored} - ${piece}) * 8")
string(SUBSTRING "${clear_row}" 0 ${rest} clear_rest)

set(textures "")
foreach(left 0 ${piece})
  set(hex "")
  math(EXPR last_y "${stored} - 1")
  math(EXPR last_x "${left} + ${piece} - 1")
  foreach(y RANGE 0 ${last_y})
    if(y LESS height)
      foreach(x RANGE ${left} ${last_x})
        pick(${x} ${y})
        string(APPEND hex "${colour}")
      endforeach()
      string(APPEND hex "${clear_rest}")
    else()
      string(APPEND hex "${clear_row}")
    endif()
  endforeach()
  if(textures)
    string(APPEND textures ",\n")
  endif()
  string(APPEND textures
    "    {\"left\": ${left}, \"top\": 0, \"width\": ${piece}, \"height\": ${height}, \"image\": {\"width\": ${stored}, "
    "\"height\": ${stored}, \"truncated_width\": ${piece}, \"truncated_height\": ${height}, "
    "\"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"${hex}\"}}}")
endforeach()

file(WRITE ${OUTPUT}
  "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [\n"
  "  {\"label\": \"evening\", \"width\": ${width}, \"height\": ${height}, \"texture\": [\n"
  "${textures}\n"
  "  ]}\n"
  "]}\n")
