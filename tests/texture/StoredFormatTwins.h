#pragma once
// A 4 x 4 picture stored in each format a picture document may hold, beside its RGBA8 twin: the
// blue, green, red, alpha bytes the device shows for it (L8 as grey, A8 as white of its alpha,
// which the device draws in the vertex colour, 16-bit channels widened to the nearest 8-bit value,
// DXT blocks decoded). Every row of a picture is the same four pixels; the block formats hold one
// 4 x 4 block. Colours between two others are exact thirds of 0 and 255 and sevenths of 210 and 0.
#include <string>
#include <vector>

struct StoredFormatTwin {
    const char* name;
    const char* spec; // of the document's root and the node ("" for the running "win")
    const char* type;
    std::string pixels;  // hex of the node's "pixel"
    std::string twinRow; // hex of one row of the twin
    std::string extra;   // further node members, with a leading comma
};

inline std::string RepeatRow(const std::string& row, int rows = 4)
{
    std::string out;
    for (int i = 0; i < rows; ++i)
        out += row;
    return out;
}

inline std::vector<StoredFormatTwin> StoredFormatTwins()
{
    // DXT colours: red (0xF800) and blue (0x001F) and the thirds between them; indices 0, 1, 2, 3
    // along every row (0xE4), or 0, 1, 3, 3 (0xF4) where a first colour not above the second makes
    // index 3 transparent black.
    const std::string colourBlock = "00f81f00" + RepeatRow("e4");
    const std::string colourRow = "0000ffffff0000ff5500aaffaa0055ff";
    return {
        {"L8", "", "L8", RepeatRow("004080ff"), "000000ff404040ff808080ffffffffff", ""},
        {"A8", "", "A8", RepeatRow("004080ff"), "ffffff00ffffff40ffffff80ffffffff", ""},
        {"A8L8", "", "A8L8", RepeatRow("10208040ff8000ff"), "1010102080808040ffffff80000000ff", ""},
        {"R5G6B5", "", "RGBA5650", RepeatRow("00f8e0071f001084"), "0000ffff00ff00ffff0000ff848284ff", ""},
        {"A1R5G5B5", "", "RGBA5551", RepeatRow("00fce0031f8010c2"), "0000ffff00ff0000ff0000ff848484ff", ""},
        {"A4R4G4B4", "", "RGBA4444", RepeatRow("0ff0008ff00088f8"), "ff0000ff0000ff8800ff0000888888ff", ""},
        {"DXT1 of four colours", "", "DXT1", colourBlock, colourRow, ""},
        {"DXT1 with transparent black", "", "DXT1", "1f0000f8" + RepeatRow("f4"), "ff0000ff0000ffff0000000000000000",
         ""},
        {"DXT3", "", "DXT3", RepeatRow("50fa") + colourBlock, "0000ff00ff0000555500aaaaaa0055ff", ""},
        {"DXT5", "", "DXT5", "d200888ee8888ee8" + colourBlock, "0000ffd2ff0000005500aab4aa00551e", ""},
        {"CI8 through its palette", "", "CI8", RepeatRow("00010203"), "0000ffff00ff0080ff00000011223344",
         ", \"pal\": {\"$resource\": \"0000ffff00ff0080ff00000011223344\"}"},
        {"RGBA8", "", "RGBA8", RepeatRow("0102030440506070a0b0c0d0ffeeddcc"), "0102030440506070a0b0c0d0ffeeddcc", ""},
        {"a mobile RGBA8, converted", "common", "RGBA8", RepeatRow("0a141e28ff00008000ff00ff11223344"),
         "1e140a280000ff8000ff00ff33221144", ""},
        {"a mobile RGBA4444, converted to A4R4G4B4", "common", "RGBA4444", RepeatRow("0ff0080ff0008f88"),
         "0000ffff00ff0088ff000000888888ff", ""},
        {"a console L8, copied", "ps3", "L8", RepeatRow("004080ff"), "000000ff404040ff808080ffffffffff", ""},
    };
}
