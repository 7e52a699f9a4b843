/*
 * Turns tiled, block and linear source layouts into the device's blue, green, red, alpha pixels or
 * little-endian 16-bit words. The tiled kernels hand ForEachTilePixel a lambda that reads one
 * pixel from its tile's byte offset; each read is first checked with Readable, so pixels whose
 * bytes lie past the source or palette end keep their old value. Palette lookups go through
 * PaletteEntry, and the linear kernels cap their rows at the target height and their pixels at
 * whole units of the source.
 */
#include "src/core/texture/PixelKernels.h"

#include <algorithm>
#include <cstring>

namespace {

// Output pixel (x, y) of a 32-bit target.
inline uint8_t* Pixel32(PixelTarget target, int x, int y)
{
    // Computed in size_t so y times a large width cannot overflow int; callers keep x and y inside
    // the target.
    return target.data + (static_cast<size_t>(y) * static_cast<size_t>(target.width) + static_cast<size_t>(x)) * 4;
}

inline bool Readable(PixelSource source, size_t offset, size_t length)
{
    // Subtracting rather than adding offset and length keeps the test from wrapping for huge
    // offsets.
    return offset <= source.size && length <= source.size - offset;
}

// Calls `pixel(offset of the tile, x in tile, y in tile, output)` for every target pixel of
// every tile; tiles lie `tileBytes` apart in a tile row and tile rows `tileRowBytes` apart.
template <typename PixelFn>
void ForEachTilePixel(PixelTarget target, int tileW, int tileH, size_t tileBytes, size_t tileRowBytes, PixelFn pixel)
{
    if (target.width <= 0 || target.height <= 0)
        return;
    // Tile counts round up, so partial tiles at the right and bottom edges still visit the pixels
    // inside the target and the breaks below skip the rest. A tile's offset depends only on its
    // index: 64-byte tiles with a 128-byte tile row put tile (1, 1) at 192.
    const int tilesX = (target.width + tileW - 1) / tileW, tilesY = (target.height + tileH - 1) / tileH;
    for (int ty = 0; ty < tilesY; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) {
            const size_t tile = static_cast<size_t>(ty) * tileRowBytes + static_cast<size_t>(tx) * tileBytes;
            for (int py = 0; py < tileH; ++py) {
                const int y = ty * tileH + py;
                if (y >= target.height)
                    break;
                for (int px = 0; px < tileW; ++px) {
                    const int x = tx * tileW + px;
                    if (x >= target.width)
                        break;
                    pixel(tile, px, py, Pixel32(target, x, y));
                }
            }
        }
}

inline uint16_t ReadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Palette entry `index` into `out`: RGB5A3 words, red-green-blue-alpha bytes or output bytes.
enum class PaletteKind { kRGB5A3, kRGBA, kBGRA };

void PaletteEntry(PixelSource palette, PaletteKind kind, unsigned index, uint8_t* out)
{
    // RGB5A3 entries are 2 bytes, the others 4; an entry past the palette's end leaves out
    // unchanged.
    if (kind == PaletteKind::kRGB5A3) {
        if (Readable(palette, static_cast<size_t>(index) * 2, 2))
            DecodeRGB5A3(ReadBE16(palette.data + static_cast<size_t>(index) * 2), out);
        return;
    }
    if (!Readable(palette, static_cast<size_t>(index) * 4, 4))
        return;
    const uint8_t* e = palette.data + static_cast<size_t>(index) * 4;
    if (kind == PaletteKind::kBGRA) {
        std::memcpy(out, e, 4);
    } else {
        // Red-green-blue-alpha entries swap their first and third bytes into blue, green, red,
        // alpha.
        out[0] = e[2], out[1] = e[1], out[2] = e[0], out[3] = e[3];
    }
}

// Rows of 16-bit words through `convert`.
template <typename WordFn>
void ConvertWords(PixelSource source, PixelTarget target, int rows, WordFn convert)
{
    rows = std::min(rows, target.height);
    if (rows <= 0 || target.width <= 0)
        return;
    // Only whole words count, so a 7-byte source converts 3 pixels; the target is walked as one
    // run because its rows follow each other without a gap.
    const size_t count = std::min(static_cast<size_t>(rows) * static_cast<size_t>(target.width), source.size / 2);
    for (size_t i = 0; i < count; ++i) {
        const uint16_t out = convert(ReadLE16(source.data + i * 2));
        target.data[i * 2] = static_cast<uint8_t>(out);
        target.data[i * 2 + 1] = static_cast<uint8_t>(out >> 8);
    }
}

// Linear rows of indices, `perByte` (1 or 2, low half first) pixels a byte.
void ConvertLinearIndices(PixelSource source, PixelSource palette, PixelTarget target, int rows, int perByte)
{
    rows = std::min(rows, target.height);
    if (rows <= 0 || target.width <= 0)
        return;
    // For 4-bit indices an odd width rounds rowBytes down and the x / perByte test then skips each
    // row's last pixel: width 5 gives 2 bytes a row and x = 4 is skipped.
    const size_t rowBytes = static_cast<size_t>(target.width) / static_cast<size_t>(perByte);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < target.width; ++x) {
            const size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / perByte);
            if (static_cast<size_t>(x / perByte) >= rowBytes || !Readable(source, at, 1))
                continue;
            unsigned index = source.data[at];
            // Even x takes the low half, odd x the high half.
            if (perByte == 2)
                index = (x & 1) ? index >> 4 : index & 15;
            PaletteEntry(palette, PaletteKind::kBGRA, index, Pixel32(target, x, y));
        }
}

} // namespace

void DecodeRGB5A3(uint16_t v, uint8_t out[4])
{
    // Top bit set: opaque 5-bit channels widened by repeating their top bits, so 31 becomes 255
    // and 16 becomes 132. Otherwise 4-bit channels times 17 (15 to 255) and a 3-bit alpha scaled
    // by 255 / 7 (3 to 109).
    if (v & 0x8000) {
        const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
        out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
        out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
        out[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
        out[3] = 255;
    } else {
        out[0] = static_cast<uint8_t>((v & 15) * 17);
        out[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
        out[2] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
        out[3] = static_cast<uint8_t>(((v >> 12) & 7) * 255 / 7);
    }
}

void ConvertRevoRGBA8(PixelSource source, PixelTarget target)
{
    const size_t rowBytes = 16 * static_cast<size_t>(std::max(target.width, 0));
    // A 64-byte tile holds 16 (alpha, red) pairs, then 16 (green, blue) pairs; pixel i reads bytes
    // 2i and 2i + 1 of each half. The whole tile must be readable, else all 16 of its pixels are
    // left as they were.
    ForEachTilePixel(target, 4, 4, 64, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        if (!Readable(source, tile, 64))
            return;
        const uint8_t* t = source.data + tile;
        const int i = py * 4 + px;
        out[0] = t[32 + 2 * i + 1];
        out[1] = t[32 + 2 * i];
        out[2] = t[2 * i + 1];
        out[3] = t[2 * i];
    });
}

void ConvertRevoRGB5A3(PixelSource source, PixelTarget target)
{
    const size_t rowBytes = 8 * static_cast<size_t>(std::max(target.width, 0));
    // Each 32-byte tile holds 16 big-endian words in row order, each checked on its own.
    ForEachTilePixel(target, 4, 4, 32, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        const size_t at = tile + static_cast<size_t>(py * 4 + px) * 2;
        if (Readable(source, at, 2))
            DecodeRGB5A3(ReadBE16(source.data + at), out);
    });
}

void ConvertRevoCI8(PixelSource source, PixelSource palette, PixelTarget target)
{
    const size_t rowBytes = 4 * static_cast<size_t>(std::max(target.width, 0));
    // An 8 x 4 tile of one-byte indices is 32 bytes, 8 a row.
    ForEachTilePixel(target, 8, 4, 32, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        const size_t at = tile + static_cast<size_t>(py * 8 + px);
        if (Readable(source, at, 1))
            PaletteEntry(palette, PaletteKind::kRGB5A3, source.data[at], out);
    });
}

void ConvertRevoCI4(PixelSource source, PixelSource palette, PixelTarget target)
{
    const size_t rowBytes = 4 * static_cast<size_t>(std::max(target.width, 0));
    // An 8 x 8 tile of 4-bit indices is 32 bytes, 4 a row; even px takes the high half.
    ForEachTilePixel(target, 8, 8, 32, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        const size_t at = tile + static_cast<size_t>(py * 4 + px / 2);
        if (!Readable(source, at, 1))
            return;
        const unsigned index = (px & 1) ? source.data[at] & 15 : source.data[at] >> 4;
        PaletteEntry(palette, PaletteKind::kRGB5A3, index, out);
    });
}

void ConvertPspRGBA8(PixelSource source, PixelTarget target)
{
    const size_t rowBytes = 32 * static_cast<size_t>(std::max(target.width, 0));
    // A tile is 4 pixels of 4 bytes across and 8 rows down, 128 bytes; a stride of 32 x width is
    // 128 bytes per 4 pixels of width.
    ForEachTilePixel(target, 4, 8, 128, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        const size_t at = tile + static_cast<size_t>(py * 16 + px * 4);
        if (!Readable(source, at, 4))
            return;
        const uint8_t* p = source.data + at;
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
    });
}

void ConvertPspCI8(PixelSource source, PixelSource palette, PixelTarget target)
{
    const size_t rowBytes = 8 * static_cast<size_t>(std::max(target.width, 0));
    // 16 one-byte indices by 8 rows make a 128-byte tile.
    ForEachTilePixel(target, 16, 8, 128, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        const size_t at = tile + static_cast<size_t>(py * 16 + px);
        if (Readable(source, at, 1))
            PaletteEntry(palette, PaletteKind::kRGBA, source.data[at], out);
    });
}

void ConvertPspCI4(PixelSource source, PixelSource palette, PixelTarget target)
{
    const size_t rowBytes = 4 * static_cast<size_t>(std::max(target.width, 0));
    // 32 4-bit indices fill a 16-byte tile row; unlike the tiles of ConvertRevoCI4, even px takes
    // the low half.
    ForEachTilePixel(target, 32, 8, 128, rowBytes, [&](size_t tile, int px, int py, uint8_t* out) {
        const size_t at = tile + static_cast<size_t>(py * 16 + px / 2);
        if (!Readable(source, at, 1))
            return;
        const unsigned index = (px & 1) ? source.data[at] >> 4 : source.data[at] & 15;
        PaletteEntry(palette, PaletteKind::kRGBA, index, out);
    });
}

void ConvertARGBToBGRA(PixelSource source, PixelTarget target, int rows)
{
    rows = std::min(rows, target.height);
    if (rows <= 0 || target.width <= 0)
        return;
    // Whole 4-byte pixels only; each is reversed, so the leading alpha ends last.
    const size_t count = std::min(static_cast<size_t>(rows) * static_cast<size_t>(target.width), source.size / 4);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = source.data + i * 4;
        uint8_t* out = target.data + i * 4;
        out[0] = p[3], out[1] = p[2], out[2] = p[1], out[3] = p[0];
    }
}

void ConvertWinCI8(PixelSource source, PixelSource palette, PixelTarget target, int rows)
{
    ConvertLinearIndices(source, palette, target, rows, 1);
}

void ConvertWinCI4(PixelSource source, PixelSource palette, PixelTarget target, int rows)
{
    ConvertLinearIndices(source, palette, target, rows, 2);
}

void ConvertRGBA4444ToARGB4444(PixelSource source, PixelTarget target, int rows)
{
    // The low 4 alpha bits move to the top: 0x1234 becomes 0x4123.
    ConvertWords(source, target, rows, [](uint16_t v) { return static_cast<uint16_t>(((v & 15) << 12) | (v >> 4)); });
}

void ConvertRGBA5551ToARGB1555(PixelSource source, PixelTarget target, int rows)
{
    // The low alpha bit moves to the top and the colour bits shift down one: 0x0001 becomes
    // 0x8000.
    ConvertWords(source, target, rows, [](uint16_t v) { return static_cast<uint16_t>(((v & 1) << 15) | (v >> 1)); });
}

void CopyPixelRows(PixelSource source, uint8_t* target, int targetRows, size_t rowBytes, int rows)
{
    rows = std::min(rows, targetRows);
    if (rows <= 0)
        return;
    // rows is already capped at targetRows, so rows x rowBytes also serves as the target's
    // capacity.
    CopyPixelBytes(source, target, static_cast<size_t>(rows) * rowBytes, static_cast<size_t>(rows) * rowBytes);
}

void CopyPixelBytes(PixelSource source, uint8_t* target, size_t targetSize, size_t size)
{
    // The smallest of the three, so neither side is overrun; 0 copies nothing.
    const size_t n = std::min({size, source.size, targetSize});
    if (n > 0)
        std::memcpy(target, source.data, n);
}

void MergeSideAlpha(PixelTarget target)
{
    // An odd width leaves the middle column alone, and the right half keeps its pixels.
    const int half = target.width / 2;
    for (int y = 0; y < target.height; ++y)
        for (int x = 0; x < half; ++x)
            Pixel32(target, x, y)[3] = Pixel32(target, x + half, y)[1];
}
