/*
 * Decodes PVRTC, ETC1 and DXT block-compressed data into 32-bit pixels. PVRTC goes through
 * PvrImage. It decodes a padded power-of-two image pixel by pixel, blending the two colours of the
 * four nearest block centres and mixing them by each pixel's modulation weight. ETC1 decodes one
 * 4x4 block at a time, either straight into the output or into a padded buffer. Both formats crop
 * through CropInto when the size is not whole blocks. DXTDecompress builds a colour table and
 * alphas for each block and writes only the pixels inside width x height, so it needs no padding.
 */
#include "src/core/texture/BlockDecoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Smallest power of two not below n; n of 1 or less gives 1, and 5 gives 8.
int NextPowerOfTwo(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Copies the top-left width x height pixels of a padded image of paddedWidth pixels a row.
void CropInto(const std::vector<uint8_t>& padded, int paddedWidth, int width, int height, uint8_t* out)
{
    // width must not exceed paddedWidth, since each row copies width*4 bytes out of a row
    // paddedWidth*4 bytes long; out must hold width*height*4 bytes.
    for (int y = 0; y < height; ++y)
        std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(width) * 4,
                    padded.data() + static_cast<size_t>(y) * static_cast<size_t>(paddedWidth) * 4,
                    static_cast<size_t>(width) * 4);
}

// ---- PVRTC ----

// A colour with 5-bit red, green, blue and 4-bit alpha.
struct PvrColour {
    int r, g, b, a;
};

// Widening repeats the top bits into the new low bits, so 0 stays 0 and the largest value reaches
// 31: 15 gives 30|1 and 7 gives 28|3.
inline int Widen4To5(int c) { return (c << 1) | (c >> 3); }
inline int Widen3To5(int c) { return (c << 2) | (c >> 1); }

// Colour A: the low half of the colour word (bit 0 is the modulation mode).
PvrColour ColourA(uint32_t word)
{
    // Bit 15 set gives an opaque 5-5-4 bit colour with alpha 15. Clear gives a 4-4-3 bit colour
    // with a 3-bit alpha doubled into the 4-bit range (7 gives 14).
    if (word & 0x8000u)
        return {static_cast<int>((word >> 10) & 31), static_cast<int>((word >> 5) & 31),
                Widen4To5(static_cast<int>((word >> 1) & 15)), 15};
    return {Widen4To5(static_cast<int>((word >> 8) & 15)), Widen4To5(static_cast<int>((word >> 4) & 15)),
            Widen3To5(static_cast<int>((word >> 1) & 7)), static_cast<int>(((word >> 12) & 7) << 1)};
}

// Colour B: the high half of the colour word.
PvrColour ColourB(uint32_t word)
{
    // Bit 31 set gives an opaque 5-5-5 bit colour. Clear gives 4-4-4 bits widened, with a 3-bit
    // alpha doubled as in colour A.
    if (word & 0x80000000u)
        return {static_cast<int>((word >> 26) & 31), static_cast<int>((word >> 21) & 31),
                static_cast<int>((word >> 16) & 31), 15};
    return {Widen4To5(static_cast<int>((word >> 24) & 15)), Widen4To5(static_cast<int>((word >> 20) & 15)),
            Widen4To5(static_cast<int>((word >> 16) & 15)), static_cast<int>(((word >> 28) & 7) << 1)};
}

// Morton index of block (x, y) in a power-of-two grid: y bits in the even places, x bits in the
// odd ones, the remaining bits of the longer side on top.
uint32_t MortonIndex(uint32_t x, uint32_t y, uint32_t blocksX, uint32_t blocksY)
{
    // Both sides are taken as powers of two. Example: blocksX 4 and blocksY 2 interleave one bit
    // each, then put x>>1 on top, so block (3,1) gives 1|2|4 = 7.
    const uint32_t shorter = std::min(blocksX, blocksY);
    uint32_t index = 0;
    int bits = 0;
    while ((1u << bits) < shorter) {
        index |= ((y >> bits) & 1u) << (2 * bits);
        index |= ((x >> bits) & 1u) << (2 * bits + 1);
        ++bits;
    }
    const uint32_t rest = blocksX > blocksY ? x >> bits : y >> bits;
    return index | (rest << (2 * bits));
}

class PvrImage {
public:
    // width and height are the padded sides, so the block counts come out exact. The minimum
    // padding gives at least two blocks each way, and Block's wrap-around divides by these counts.
    PvrImage(PixelSource source, bool twoBit, int width, int height)
        : m_source(source),
          m_twoBit(twoBit),
          m_blockW(twoBit ? 8 : 4),
          m_width(width),
          m_height(height),
          m_blocksX(width / m_blockW),
          m_blocksY(height / 4)
    {}

    // Rows of out lie m_width*4 bytes apart, so out must hold the whole padded image.
    void Decode(uint8_t* out) const
    {
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                DecodePixel(x, y, out + (static_cast<size_t>(y) * static_cast<size_t>(m_width) + x) * 4);
    }

private:
    // Modulation word (low) and colour word (high) of a block, wrapping around the edges.
    void Block(int bx, int by, uint32_t& modulation, uint32_t& colour) const
    {
        // Block coordinates wrap so that border pixels blend with blocks on the opposite side; bx
        // -1 with 4 blocks becomes 3.
        bx = ((bx % m_blocksX) + m_blocksX) % m_blocksX;
        by = ((by % m_blocksY) + m_blocksY) % m_blocksY;
        const size_t at =
            static_cast<size_t>(MortonIndex(static_cast<uint32_t>(bx), static_cast<uint32_t>(by),
                                            static_cast<uint32_t>(m_blocksX), static_cast<uint32_t>(m_blocksY))) *
            8;
        modulation = colour = 0;
        // A block past the end of the source leaves both words zero rather than reading outside
        // the data.
        if (at > m_source.size || m_source.size - at < 8)
            return;
        const uint8_t* p = m_source.data + at;
        modulation = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        colour = static_cast<uint32_t>(p[4]) | (static_cast<uint32_t>(p[5]) << 8) |
                 (static_cast<uint32_t>(p[6]) << 16) | (static_cast<uint32_t>(p[7]) << 24);
    }

    // Weight of colour B (0..8) at pixel (x, y) of the image; `punch` for punch-through alpha.
    int Weight(int x, int y, bool& punch) const
    {
        punch = false;
        const int bx = FloorDiv(x, m_blockW), by = FloorDiv(y, 4);
        uint32_t modulation, colour;
        Block(bx, by, modulation, colour);
        const int px = x - bx * m_blockW, py = y - by * 4;
        const bool modeFlag = (colour & 1u) != 0;
        if (!m_twoBit) {
            // In 4-bit mode each pixel has two modulation bits, in raster order within the 4x4
            // block.
            const int value = static_cast<int>((modulation >> (2 * (py * 4 + px))) & 3u);
            if (!modeFlag)
                return kStandard[value];
            // In punch-through mode, value 2 gives the halfway weight 4 and also marks the pixel
            // for zero alpha.
            punch = value == 2;
            return kPunchThrough[value];
        }
        if (!modeFlag)
            return ((modulation >> (py * 8 + px)) & 1u) ? 8 : 0;
        // With the flag set, only the checkerboard pixels whose px+py is even carry stored values.
        if (((px + py) & 1) == 0)
            return StoredWeight(modulation, px, py);
        // Pixels between the stored ones take the mean of their stored neighbours: of all four,
        // or of the two across or the two above and below, as the block's first values say.
        const int left = StoredAt(x - 1, y), right = StoredAt(x + 1, y);
        const int up = StoredAt(x, y - 1), down = StoredAt(x, y + 1);
        // Bit 0 clear averages all four neighbours with rounding, so 0, 3, 5 and 8 give (16+2)/4 =
        // 4. Otherwise bit 20, the low bit of the value stored at k 10, chooses the vertical pair
        // over the horizontal one.
        if ((modulation & 1u) == 0)
            return (left + right + up + down + 2) / 4;
        if (modulation & (1u << 20))
            return (up + down + 1) / 2;
        return (left + right + 1) / 2;
    }

    // Weight of a pixel that holds a stored value in 2-bit mode (any block's mode).
    int StoredAt(int x, int y) const
    {
        // Neighbours may fall in the next block or off the image edge, at -1, so coordinates go
        // through FloorDiv and Block's wrap-around. A neighbour block without the mode flag gives
        // its one-bit weight, 0 or 8.
        const int bx = FloorDiv(x, m_blockW), by = FloorDiv(y, 4);
        uint32_t modulation, colour;
        Block(bx, by, modulation, colour);
        const int px = x - bx * m_blockW, py = y - by * 4;
        if ((colour & 1u) == 0)
            return ((modulation >> (py * 8 + px)) & 1u) ? 8 : 0;
        return StoredWeight(modulation, px, py);
    }

    // Stored 2-bit values lie on the pixels whose coordinates add up to an even number, in raster
    // order. The low bits of values 0 and 10 choose the interpolation and are not part of them.
    static int StoredWeight(uint32_t modulation, int px, int py)
    {
        // k counts stored pixels, four per row: px 3, py 1 gives (8+3)>>1 = 5.
        const int k = (py * 8 + px) >> 1;
        int value = static_cast<int>((modulation >> (2 * k)) & 3u);
        // At k 0, and at k 10 when bit 0 selects the directional modes, only the high bit counts,
        // giving weight 0 or 8.
        if (k == 0 || (k == 10 && (modulation & 1u)))
            value = (value & 2) ? 3 : 0;
        return kStandard[value];
    }

    void DecodePixel(int x, int y, uint8_t* out) const
    {
        // The four blocks whose centres surround the pixel, and its offset from the first centre.
        const int fx = x - m_blockW / 2, fy = y - 2;
        const int bx = FloorDiv(fx, m_blockW), by = FloorDiv(fy, 4);
        const int u = fx - bx * m_blockW, v = fy - by * 4;
        uint32_t mod[4], col[4];
        Block(bx, by, mod[0], col[0]);
        Block(bx + 1, by, mod[1], col[1]);
        Block(bx, by + 1, mod[2], col[2]);
        Block(bx + 1, by + 1, mod[3], col[3]);
        // Bilinear weights that sum to m_blockW*4. In 4-bit mode, u 1 and v 2 give 6, 2, 6 and 2
        // out of 16.
        const int weights[4] = {(m_blockW - u) * (4 - v), u * (4 - v), (m_blockW - u) * v, u * v};
        const int scale = m_blockW * 4;
        int a[4] = {}, b[4] = {};
        for (int i = 0; i < 4; ++i) {
            const PvrColour ca = ColourA(col[i]), cb = ColourB(col[i]);
            a[0] += ca.r * weights[i], a[1] += ca.g * weights[i], a[2] += ca.b * weights[i], a[3] += ca.a * weights[i];
            b[0] += cb.r * weights[i], b[1] += cb.g * weights[i], b[2] += cb.b * weights[i], b[3] += cb.a * weights[i];
        }
        bool punch = false;
        const int w = Weight(x, y, punch);
        for (int c = 0; c < 4; ++c) {
            // Each sum holds a 5-bit channel (4-bit for alpha) times scale. Dividing by 31*scale
            // (15*scale) with rounding maps it to 0..255, so a channel of 31 in every block gives
            // 255, before the mix by w/8.
            const int range = (c == 3 ? 15 : 31) * scale;
            const int a8 = (a[c] * 255 + range / 2) / range, b8 = (b[c] * 255 + range / 2) / range;
            out[c] = static_cast<uint8_t>((a8 * (8 - w) + b8 * w) / 8);
        }
        // A punch-through pixel keeps its blended colour and takes zero alpha.
        if (punch)
            out[3] = 0;
    }

    // Rounds toward negative infinity, so -1 over 4 gives -1, not 0.
    static int FloorDiv(int n, int d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

    // Weights out of 8 given to colour B, picked by a 2-bit modulation value.
    static constexpr int kStandard[4] = {0, 3, 5, 8};
    static constexpr int kPunchThrough[4] = {0, 4, 4, 8};

    PixelSource m_source;
    bool m_twoBit;
    int m_blockW;
    int m_width, m_height;
    int m_blocksX, m_blocksY;
};

// ---- ETC1 ----

constexpr int kEtcModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};

inline uint8_t ClampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Decodes one block into the 4x4 pixels at `out` (rows `pitch` bytes apart).
void DecodeEtc1Block(const uint8_t* block, uint8_t* out, size_t pitch)
{
    // Both halves are read big-endian. high holds the base colours, table codes and mode bits; low
    // holds the per-pixel index bits.
    const uint32_t high = (static_cast<uint32_t>(block[0]) << 24) | (static_cast<uint32_t>(block[1]) << 16) |
                          (static_cast<uint32_t>(block[2]) << 8) | block[3];
    const uint32_t low = (static_cast<uint32_t>(block[4]) << 24) | (static_cast<uint32_t>(block[5]) << 16) |
                         (static_cast<uint32_t>(block[6]) << 8) | block[7];
    // Bit 1 selects differential mode. Bit 0 splits the block into top and bottom halves instead
    // of left and right.
    const bool differential = (high & 2u) != 0, flip = (high & 1u) != 0;
    int base[2][3];
    for (int c = 0; c < 3; ++c) {
        const int shift = 24 - 8 * c; // red at bits 31..24, green 23..16, blue 15..8
        if (differential) {
            // Differential mode uses a 5-bit base and a signed 3-bit delta for the second half: c1
            // 10 with delta bits 6 gives delta -2 and c2 8. Both colours widen to 8 bits by
            // repeating their top bits.
            const int c1 = static_cast<int>((high >> (shift + 3)) & 31);
            int delta = static_cast<int>((high >> shift) & 7);
            if (delta >= 4)
                delta -= 8;
            const int c2 = (c1 + delta) & 31;
            base[0][c] = (c1 << 3) | (c1 >> 2);
            base[1][c] = (c2 << 3) | (c2 >> 2);
        } else {
            // Individual mode holds two 4-bit colours, multiplied by 17 to span 0..255 (15 gives
            // 255).
            base[0][c] = static_cast<int>((high >> (shift + 4)) & 15) * 17;
            base[1][c] = static_cast<int>((high >> shift) & 15) * 17;
        }
    }
    // Bits 7..5 hold the first half's table code and bits 4..2 the second's.
    const int tables[2] = {static_cast<int>((high >> 5) & 7), static_cast<int>((high >> 2) & 7)};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const int sub = flip ? (y >= 2) : (x >= 2);
            // Index bits run down the columns (i = x*4+y). The sign bit sits in the upper 16 bits
            // of low and the magnitude selector in the lower 16.
            const int i = x * 4 + y;
            const int msb = static_cast<int>((low >> (16 + i)) & 1), lsb = static_cast<int>((low >> i) & 1);
            const int magnitude = kEtcModifiers[tables[sub]][lsb];
            const int modifier = msb ? -magnitude : magnitude;
            // Writing through pitch places the block within the output or the padded buffer.
            uint8_t* p = out + static_cast<size_t>(y) * pitch + static_cast<size_t>(x) * 4;
            p[0] = ClampByte(base[sub][0] + modifier);
            p[1] = ClampByte(base[sub][1] + modifier);
            p[2] = ClampByte(base[sub][2] + modifier);
            p[3] = 255;
        }
}

} // namespace

void PVRTCDecompress(PixelSource source, bool twoBit, int width, int height, uint8_t* out)
{
    // Non-positive sizes write nothing.
    if (width <= 0 || height <= 0)
        return;
    // Padding keeps both sides powers of two with at least two blocks each way, so Morton order
    // and wrap-around hold. For example, 100x30 in 4-bit mode decodes as 128x32 and is then
    // cropped.
    const int paddedW = std::max(NextPowerOfTwo(width), twoBit ? 16 : 8);
    const int paddedH = std::max(NextPowerOfTwo(height), 8);
    const PvrImage image(source, twoBit, paddedW, paddedH);
    // Exact sizes decode straight into out without a temporary buffer.
    if (paddedW == width && paddedH == height) {
        image.Decode(out);
        return;
    }
    std::vector<uint8_t> padded(static_cast<size_t>(paddedW) * static_cast<size_t>(paddedH) * 4);
    image.Decode(padded.data());
    CropInto(padded, paddedW, width, height, out);
}

void ETC1Decompress(PixelSource source, int width, int height, uint8_t* out)
{
    if (width <= 0 || height <= 0)
        return;
    // Sides round up to whole blocks: 10x6 is 3x2 blocks, a 12x8 padded image.
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    const int paddedW = blocksX * 4;
    const bool whole = paddedW == width && blocksY * 4 == height;
    std::vector<uint8_t> padded;
    // blocksY*16 counts four pixel rows of four bytes for each block row.
    if (!whole)
        padded.resize(static_cast<size_t>(paddedW) * static_cast<size_t>(blocksY) * 16);
    uint8_t* target = whole ? out : padded.data();
    const size_t pitch = static_cast<size_t>(paddedW) * 4;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            // Blocks lie row after row, eight bytes each, with no row padding.
            const size_t at = (static_cast<size_t>(by) * static_cast<size_t>(blocksX) + static_cast<size_t>(bx)) * 8;
            // A block past the source end is skipped, leaving its pixels as the target held them
            // (zero in the padded buffer).
            if (at > source.size || source.size - at < 8)
                continue;
            DecodeEtc1Block(source.data + at,
                            target + static_cast<size_t>(by) * 4 * pitch + static_cast<size_t>(bx) * 16, pitch);
        }
    if (!whole)
        CropInto(padded, paddedW, width, height, out);
}

// ---- DXT ----

namespace {

// The four colours of a colour block (blue, green, red, alpha bytes); `threeColours` lets a
// first colour not above the second choose the halfway colour and transparent black.
void ColourTable(const uint8_t* block, bool threeColours, uint8_t table[4][4])
{
    // The endpoints are little-endian 5-6-5 words. Comparing them as integers picks the mode, so
    // equal endpoints also select three-colour mode.
    const int c0 = block[0] | (block[1] << 8), c1 = block[2] | (block[3] << 8);
    const auto set = [&](int i, int c) {
        // Byte 0 is blue, byte 1 green, byte 2 red and byte 3 alpha, matching the output order.
        table[i][0] = WidenChannel(static_cast<uint32_t>(c) & 31, 5);
        table[i][1] = WidenChannel((static_cast<uint32_t>(c) >> 5) & 63, 6);
        table[i][2] = WidenChannel(static_cast<uint32_t>(c) >> 11, 5);
        table[i][3] = 255;
    };
    set(0, c0);
    set(1, c1);
    // Four-colour mode rounds to one third and two thirds of the way: endpoints 0 and 255 give 85
    // and 170.
    for (int k = 0; k < 3; ++k) {
        if (c0 > c1 || !threeColours) {
            table[2][k] = static_cast<uint8_t>((2 * table[0][k] + table[1][k] + 1) / 3);
            table[3][k] = static_cast<uint8_t>((table[0][k] + 2 * table[1][k] + 1) / 3);
        } else {
            table[2][k] = static_cast<uint8_t>((table[0][k] + table[1][k] + 1) / 2);
            table[3][k] = 0;
        }
    }
    table[2][3] = 255;
    // Only three-colour mode, used for variant 1 alone, makes index 3 transparent.
    table[3][3] = c0 > c1 || !threeColours ? 255 : 0;
}

// The sixteen alphas of a DXT5 alpha block, in pixel order.
void InterpolatedAlphas(const uint8_t* block, uint8_t alphas[16])
{
    // a0 above a1 gives six interpolated alphas; otherwise there are four, with 0 and 255 at
    // indices 6 and 7. With a0 255 and a1 0, index 2 is (6*255+3)/7 = 219.
    const int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1};
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            table[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
    } else {
        for (int i = 1; i < 5; ++i)
            table[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // Bytes 2..7 hold 48 bits of 3-bit indices, little-endian, one per pixel in raster order.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= static_cast<uint64_t>(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        alphas[i] = static_cast<uint8_t>(table[(bits >> (3 * i)) & 7]);
}

} // namespace

void DXTDecompress(uint32_t variant, PixelSource source, size_t rowBytes, int width, int height, uint8_t* out,
                   size_t outPitch)
{
    // Every variant but 1 reads 16-byte blocks. Variants other than 1, 3 and 5 also take their
    // colour from the second 8 bytes and keep the table's alpha of 255.
    const size_t blockBytes = variant == 1 ? 8 : 16;
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx) {
            // The block starts zeroed and takes only the bytes present, so the missing part of a
            // block cut short by the source end reads as zeros.
            uint8_t block[16] = {};
            const size_t at = static_cast<size_t>(by) * rowBytes + static_cast<size_t>(bx) * blockBytes;
            if (source.data && at < source.size)
                std::memcpy(block, source.data + at, std::min(blockBytes, source.size - at));
            // DXT3 and DXT5 store alpha first and the colour block in the second 8 bytes.
            const uint8_t* colour = variant == 1 ? block : block + 8;
            uint8_t table[4][4];
            ColourTable(colour, variant == 1, table);
            uint8_t alphas[16];
            if (variant == 5)
                InterpolatedAlphas(block, alphas);
            for (int i = 0; i < 16; ++i) {
                const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Pixels of edge blocks past width or height are skipped, so out needs to hold
                // only width x height.
                if (x >= width || y >= height)
                    continue;
                // Byte 4+row holds the row's colour indices, two bits per pixel starting at the
                // low end.
                const int index = (colour[4 + i / 4] >> (2 * (i % 4))) & 3;
                uint8_t* pixel = out + static_cast<size_t>(y) * outPitch + static_cast<size_t>(x) * 4;
                std::memcpy(pixel, table[index], 4);
                if (variant == 3)
                    pixel[3] = static_cast<uint8_t>(((block[i / 2] >> (4 * (i % 2))) & 15) * 17);
                else if (variant == 5)
                    pixel[3] = alphas[i];
            }
        }
}
