#pragma once
// Conversion kernels from the pixel layouts documents store for other platforms into the
// layouts of the device formats. 32-bit outputs are blue, green, red, alpha bytes; 16-bit
// outputs are little-endian device words. The destination is `width` x `height` pixels whose
// rows follow each other without a gap.
//
// Every kernel reads only the `sourceSize` bytes it is given (and the palette's `paletteSize`)
// and writes only inside the destination region: pixels whose source bytes lie past the end are
// left as they were, as are pixels of whole tiles that stick out past the edges. None allocates.
#include <cstddef>
#include <cstdint>

// A source of bytes with its readable size, and a destination region.
struct PixelSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
struct PixelTarget {
    uint8_t* data = nullptr;
    int width = 0, height = 0; // pixels; rows are width x bytes-per-pixel apart
};

// Tiled layouts of the big-endian console: 4x4 tiles of (alpha, red) then (green, blue) pairs;
// 4x4 tiles of big-endian RGB5A3 words; 8x4 tiles of one-byte indices and 8x8 tiles of 4-bit
// indices (high half first), both through a palette of big-endian RGB5A3 words.
void ConvertRevoRGBA8(PixelSource source, PixelTarget target);
void ConvertRevoRGB5A3(PixelSource source, PixelTarget target);
void ConvertRevoCI8(PixelSource source, PixelSource palette, PixelTarget target);
void ConvertRevoCI4(PixelSource source, PixelSource palette, PixelTarget target);
// Blocks of the handheld: 16 bytes wide and 8 rows high, red-green-blue-alpha pixels or one-byte
// or 4-bit indices (low half first) through a red-green-blue-alpha palette.
void ConvertPspRGBA8(PixelSource source, PixelTarget target);
void ConvertPspCI8(PixelSource source, PixelSource palette, PixelTarget target);
void ConvertPspCI4(PixelSource source, PixelSource palette, PixelTarget target);
// Linear rows of `rows` rows (at most the target's height): big-endian ARGB pixels reversed;
// one-byte and 4-bit (low half first) indices through a palette already in output order.
void ConvertARGBToBGRA(PixelSource source, PixelTarget target, int rows);
void ConvertWinCI8(PixelSource source, PixelSource palette, PixelTarget target, int rows);
void ConvertWinCI4(PixelSource source, PixelSource palette, PixelTarget target, int rows);
// 16-bit words with the colour in the high bits and alpha in the low bits into the device's
// alpha-first words.
void ConvertRGBA4444ToARGB4444(PixelSource source, PixelTarget target, int rows);
void ConvertRGBA5551ToARGB1555(PixelSource source, PixelTarget target, int rows);
// Copies `rows` rows of `rowBytes` bytes (at most the target's height of rows).
void CopyPixelRows(PixelSource source, uint8_t* target, int targetRows, size_t rowBytes, int rows);
// Copies min(size, source size, target size) bytes.
void CopyPixelBytes(PixelSource source, uint8_t* target, size_t targetSize, size_t size);
// In every row of 32-bit pixels, pixel x of the left half takes as alpha the green of pixel
// x + width / 2.
void MergeSideAlpha(PixelTarget target);

// An RGB5A3 word (big-endian in the source) as blue, green, red, alpha bytes.
void DecodeRGB5A3(uint16_t value, uint8_t out[4]);

// A channel of `bits` bits widened to 8 as the device samples it: the nearest of 0 .. 255.
inline uint8_t WidenChannel(uint32_t value, int bits)
{
    const uint32_t most = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + most / 2) / most);
}

// Rows of a linear source: `size` / `rowBytes`, and 0 when a row has no bytes.
inline int RowsIn(size_t size, size_t rowBytes)
{
    return rowBytes == 0 ? 0 : static_cast<int>(size / rowBytes > 0x7FFFFFFF ? 0x7FFFFFFF : size / rowBytes);
}
