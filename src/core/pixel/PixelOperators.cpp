/*
 * Operators on 32-bit pixels stored as blue, green, red, alpha bytes, walked row by row with a
 * pitch in bytes that may exceed the width times four. They cover conversions to and from RGBA and
 * 24-bit RGB, greyscale and negation, lookup tables that are built first and then applied to every
 * pixel, fills and copies, area-average and nearest-neighbour scaling, a box blur, and a box
 * downscale for 24-bit pixels. Row offsets are computed as a std::ptrdiff_t, so a large pitch
 * times a row index does not overflow int. The greyscale, negation and table operators change only
 * blue, green and red; alpha is kept.
 */
#include "src/core/pixel/PixelOperators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Byte offsets of the channels within one pixel in memory.
constexpr int kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3;

// A computed channel clamped into a byte: gamma 0 or a negative gamma give infinities or NaN,
// which must not reach an integer conversion.
uint8_t ClampToByte(double value)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, also gives
    // 0.
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
    // Truncates: 127.9 becomes 127.
    return static_cast<uint8_t>(value);
}

void SetGrey(uint8_t* pixel, uint8_t grey)
{
    pixel[kBlue] = grey;
    pixel[kGreen] = grey;
    pixel[kRed] = grey;
}

// The weighted channel powers of the linear-light grey scale, built on first use.
struct LinearWeights {
    std::array<float, 256> red, green, blue;
    LinearWeights()
    {
        for (int i = 0; i < 256; ++i) {
            // The weights sum to exactly 1.0, so white gives a light of 1.0 and comes back as 255.
            const double light = std::pow(i / 255.0, 2.2);
            red[i] = static_cast<float>(0.222015 * light);
            green[i] = static_cast<float>(0.706655 * light);
            blue[i] = static_cast<float>(0.07133 * light);
        }
    }
};

} // namespace

void ConvertRGBAToBGRA(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                       int rows)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitch;
        uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationPitch;
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            // The source's bytes are in red, green, blue, alpha order.
            const uint8_t red = in[0], green = in[1], blue = in[2], alpha = in[3];
            out[kBlue] = blue;
            out[kGreen] = green;
            out[kRed] = red;
            out[kAlpha] = alpha;
        }
    }
}

void ApplyPixelOperator(PixelFunction function, uint8_t* pixels, int pitch, int width, int rows)
{
    for (int y = 0; y < rows; ++y) {
        uint8_t* pixel = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x, pixel += 4)
            function(pixel);
    }
}

void GrayscalePixelAverage(uint8_t* pixel)
{
    // Weights 3, 6 and 1 over 10: white gives 2550 / 10 = 255, so the result always fits a byte.
    const unsigned grey = (3u * pixel[kRed] + 6u * pixel[kGreen] + pixel[kBlue]) / 10u;
    SetGrey(pixel, static_cast<uint8_t>(grey));
}

void GrayscalePixelLuma(uint8_t* pixel)
{
    // These weights sum to slightly over 1, so white computes just above 255, and the clamp keeps
    // it at 255.
    const float grey = 0.298912f * pixel[kRed] + 0.586611f * pixel[kGreen] + 0.114478f * pixel[kBlue];
    SetGrey(pixel, ClampToByte(grey));
}

void GrayscalePixelLinear(uint8_t* pixel)
{
    // A function-local static: the tables are built once, on the first call, and C++ makes that
    // initialisation thread-safe.
    static const LinearWeights weights;
    const float light = weights.red[pixel[kRed]] + weights.green[pixel[kGreen]] + weights.blue[pixel[kBlue]];
    // The summed linear light is raised to 1 / 2.2 to return to the stored scale.
    SetGrey(pixel, ClampToByte(255.0 * std::pow(static_cast<double>(light), 1.0 / 2.2)));
}

void NegatePixel(uint8_t* pixel)
{
    // Alpha is left unchanged.
    pixel[kBlue] = static_cast<uint8_t>(255 - pixel[kBlue]);
    pixel[kGreen] = static_cast<uint8_t>(255 - pixel[kGreen]);
    pixel[kRed] = static_cast<uint8_t>(255 - pixel[kRed]);
}

void BuildLevelTable(uint8_t table[256], unsigned low, unsigned high)
{
    // Signed, so that a high below low gives a falling ramp instead of wrapping; every entry is
    // kept within a byte.
    const int from = static_cast<int>(std::min(low, 255u)), to = static_cast<int>(std::min(high, 255u));
    for (int i = 0; i < 256; ++i) {
        const int step = i * (to - from);
        // Rounds toward minus infinity for falling ramps. With low 200 and high 100, entry 1 gives
        // step -100, floored -1, so the entry is 199. For a rising ramp with low 0 and high 128,
        // entry 128 gives 16384 / 255 = 64.
        const int floored = step >= 0 ? step / 255 : -((-step + 254) / 255);
        table[i] = static_cast<uint8_t>(std::clamp(from + floored, 0, 255));
    }
}

void BuildGammaTables(uint8_t tables[3 * 256], float redGamma, float greenGamma, float blueGamma)
{
    const float gammas[3] = {redGamma, greenGamma, blueGamma};
    for (int c = 0; c < 3; ++c) {
        // The exponent is 1 / gamma. A gamma of 2 maps 64 to 255 · sqrt(64 / 255) ≈ 127.75, stored
        // as 127. A zero or negative gamma is left to ClampToByte.
        const double exponent = 1.0 / static_cast<double>(gammas[c]);
        for (int i = 0; i < 256; ++i)
            tables[c * 256 + i] = ClampToByte(255.0 * std::pow(i / 255.0, exponent));
    }
}

// The tables are laid out red at 0, green at 256 and blue at 512, the order BuildGammaTables
// writes them.
void ApplyChannelTables(uint8_t* pixels, int pitch, int width, int rows, const uint8_t tables[3 * 256])
{
    for (int y = 0; y < rows; ++y) {
        uint8_t* pixel = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x, pixel += 4) {
            pixel[kRed] = tables[pixel[kRed]];
            pixel[kGreen] = tables[256 + pixel[kGreen]];
            pixel[kBlue] = tables[512 + pixel[kBlue]];
        }
    }
}

namespace {
// Row `y` of a region.
template <class Byte>
Byte* RowOf(Byte* pixels, int pitch, int y)
{
    return pixels + static_cast<std::ptrdiff_t>(y) * pitch;
}
} // namespace

void ConvertBGRAToRGBA(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                       int rows)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = RowOf(source, sourcePitch, y);
        uint8_t* out = RowOf(destination, destinationPitch, y);
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            const uint8_t blue = in[kBlue], green = in[kGreen], red = in[kRed], alpha = in[kAlpha];
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = alpha;
        }
    }
}

void ConvertBGRAToRGB(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                      int rows)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = RowOf(source, sourcePitch, y);
        uint8_t* out = RowOf(destination, destinationPitch, y);
        // Three bytes per output pixel: alpha is dropped, so the destination pitch must hold width
        // times three.
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[kRed];
            out[1] = in[kGreen];
            out[2] = in[kBlue];
        }
    }
}

void ExpandRGBToBGRA(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                     int rows)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t* in = RowOf(source, sourcePitch, y);
        uint8_t* out = RowOf(destination, destinationPitch, y);
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[kBlue] = in[2];
            out[kGreen] = in[1];
            out[kRed] = in[0];
            // The 24-bit source has no alpha, so every pixel is made opaque.
            out[kAlpha] = 255;
        }
    }
}

void FillPixels(uint8_t* pixels, int pitch, uint32_t colour, int width, int rows)
{
    // The colour word is read as 0xRRGGBBAA: 0xFF000080 fills red 255 with alpha 0x80.
    const uint8_t bytes[4] = {static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16),
                              static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour)};
    for (int y = 0; y < rows; ++y) {
        uint8_t* pixel = RowOf(pixels, pitch, y);
        for (int x = 0; x < width; ++x, pixel += 4)
            std::memcpy(pixel, bytes, 4);
    }
}

void CopyPixelBlock(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                    int rows)
{
    for (int y = 0; y < rows; ++y)
        std::memcpy(RowOf(destination, destinationPitch, y), RowOf(source, sourcePitch, y),
                    static_cast<size_t>(width) * 4);
}

void ShrinkAreaAverage(const uint8_t* source, int sourcePitch, int sourceWidth, int sourceRows, uint8_t* destination,
                       int destinationPitch, int width, int rows)
{
    if (width <= 0 || rows <= 0)
        return;
    for (int y = 0; y < rows; ++y) {
        // Each output pixel averages the source block whose bounds are integer-divided. Shrinking
        // 10 rows to 3 gives the blocks 0–3, 3–6 and 6–10. A block can be empty when the target is
        // larger than the source, and such a pixel is written as zero below.
        const int64_t top = static_cast<int64_t>(y) * sourceRows / rows;
        const int64_t bottom = static_cast<int64_t>(y + 1) * sourceRows / rows;
        uint8_t* out = RowOf(destination, destinationPitch, y);
        for (int x = 0; x < width; ++x, out += 4) {
            const int64_t left = static_cast<int64_t>(x) * sourceWidth / width;
            const int64_t right = static_cast<int64_t>(x + 1) * sourceWidth / width;
            uint64_t sums[4] = {0, 0, 0, 0};
            for (int64_t sy = top; sy < bottom; ++sy) {
                const uint8_t* in = RowOf(source, sourcePitch, static_cast<int>(sy)) + left * 4;
                for (int64_t sx = left; sx < right; ++sx, in += 4)
                    for (int c = 0; c < 4; ++c)
                        sums[c] += in[c];
            }
            const uint64_t count = static_cast<uint64_t>((bottom - top) * (right - left));
            for (int c = 0; c < 4; ++c)
                out[c] = count ? static_cast<uint8_t>(sums[c] / count) : 0;
        }
    }
}

void StretchNearest(const uint8_t* source, int sourcePitch, int sourceWidth, int sourceRows, uint8_t* destination,
                    int destinationPitch, int width, int rows)
{
    if (width <= 0 || rows <= 0)
        return;
    // The source steps are 16.16 fixed point. For 100 columns shrunk to 40, xs is 2.5, so output
    // column 1 samples source column 2 and output column 3 samples column 7.
    const uint64_t xs = (static_cast<uint64_t>(sourceWidth) << 16) / static_cast<uint64_t>(width);
    const uint64_t ys = (static_cast<uint64_t>(sourceRows) << 16) / static_cast<uint64_t>(rows);
    uint64_t fy = 0;
    for (int y = 0; y < rows; ++y, fy += ys) {
        const uint8_t* in = RowOf(source, sourcePitch, static_cast<int>(fy >> 16));
        uint32_t* out = reinterpret_cast<uint32_t*>(RowOf(destination, destinationPitch, y));
        uint64_t fx = 0;
        for (int x = 0; x < width; ++x, fx += xs)
            std::memcpy(out + x, in + (fx >> 16) * 4, 4);
    }
}

void BoxBlurPixels(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                   int rows, int rx, int ry)
{
    // With each radius at most half the size, no row or column is clipped at both edges at once,
    // which the three-case counts below assume.
    if (width <= 0 || rows <= 0 || rx < 0 || ry < 0 || 2 * static_cast<int64_t>(rx) > width ||
        2 * static_cast<int64_t>(ry) > rows)
        return;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const int ringSize = 2 * ry + 1;
    // The window's source rows are kept as copies, so the row that leaves the window is subtracted
    // with the very values that were added, not read from the source again.
    std::vector<uint8_t> ring(rowBytes * static_cast<size_t>(ringSize));
    std::vector<uint32_t> columns(static_cast<size_t>(width) * 4, 0); // B, G, R, A sums per column

    auto addRow = [&](int sourceRow) {
        // Row r is added at output row r - ry and subtracted at row r + ry. Its slot is next used
        // by row r + 2·ry + 1, which is added one output row later, after the subtraction.
        uint8_t* slot = ring.data() + rowBytes * static_cast<size_t>(sourceRow % ringSize);
        std::memcpy(slot, RowOf(source, sourcePitch, sourceRow), rowBytes);
        for (size_t i = 0; i < rowBytes; ++i)
            columns[i] += slot[i];
    };
    auto subtractSlot = [&](int sourceRow) {
        const uint8_t* slot = ring.data() + rowBytes * static_cast<size_t>(sourceRow % ringSize);
        for (size_t i = 0; i < rowBytes; ++i)
            columns[i] -= slot[i];
    };
    auto write = [](uint8_t* out, const uint32_t sums[4], uint32_t count) {
        // Divides by multiplying by 2^32 / count and shifting back down: with a count of 4 the
        // factor is 2^30, and a sum of 1000 gives 250.
        const uint64_t reciprocal = (uint64_t{1} << 32) / count;
        for (int c = 0; c < 4; ++c)
            out[c] = static_cast<uint8_t>((sums[c] * reciprocal) >> 32);
    };

    for (int r = 0; r < ry; ++r)
        addRow(r);
    for (int y = 0; y < rows; ++y) {
        if (y < rows - ry)
            addRow(y + ry);
        // The number of source rows in the clipped vertical window. With 10 rows and ry 2, row 0
        // counts rows 0 to 2, which is 3; row 9 counts 10 - 9 + 2 = 3.
        const uint32_t n = static_cast<uint32_t>(y < ry ? ry + 1 + y : (y < rows - ry ? ringSize : rows - y + ry));
        uint8_t* out = RowOf(destination, destinationPitch, y);
        uint32_t sums[4] = {0, 0, 0, 0};
        auto add = [&](int column) {
            for (int c = 0; c < 4; ++c)
                sums[c] += columns[static_cast<size_t>(column) * 4 + c];
        };
        auto subtract = [&](int column) {
            for (int c = 0; c < 4; ++c)
                sums[c] -= columns[static_cast<size_t>(column) * 4 + c];
        };
        // Columns 0 to rx-1 prime the horizontal sum. Each x then adds column x + rx before it
        // writes and drops column x - rx after.
        for (int x = 0; x < rx; ++x)
            add(x);
        int x = 0;
        for (; x < rx; ++x) {
            add(x + rx);
            write(out + x * 4, sums, static_cast<uint32_t>(x + rx + 1) * n);
        }
        for (; x < width - rx; ++x) {
            add(x + rx);
            write(out + x * 4, sums, static_cast<uint32_t>(2 * rx + 1) * n);
            subtract(x - rx);
        }
        for (; x < width; ++x) {
            write(out + x * 4, sums, static_cast<uint32_t>(width - x + rx) * n);
            subtract(x - rx);
        }
        // After output row y, source row y - ry leaves the vertical window.
        if (y >= ry)
            subtractSlot(y - ry);
    }
}

void BuildSShapeTable(uint8_t table[256], float strength)
{
    // A logistic curve, 1 / (e^((127.5 - i)·k) + 1), rescaled so that entry 0 maps to 0, entry 255
    // to 255, and the middle to 127.5.
    const float k = strength / 100.0f;
    const float e = 2.71828f;
    const float f0 =
        1.0f / (static_cast<float>(std::pow(static_cast<double>(e), static_cast<double>(k * 127.5f))) + 1.0f);
    // Strength 0 gives f0 = 0.5, which would divide by zero below, and a NaN strength gives a NaN
    // f0; both build the identity table instead.
    if (f0 == 0.5f || !std::isfinite(f0)) {
        for (int i = 0; i < 256; ++i)
            table[i] = static_cast<uint8_t>(i);
        return;
    }
    for (int i = 0; i < 256; ++i) {
        const float f =
            1.0f / (static_cast<float>(std::pow(static_cast<double>(e), static_cast<double>((127.5f - i) * k))) + 1.0f);
        const float value = ((f - 0.5f) / (0.5f - f0) + 1.0f) * 127.5f;
        table[i] = ClampToByte(value);
    }
}

void ApplyTable(uint8_t* pixels, int pitch, int width, int rows, const uint8_t table[256])
{
    for (int y = 0; y < rows; ++y) {
        uint8_t* pixel = RowOf(pixels, pitch, y);
        for (int x = 0; x < width; ++x, pixel += 4) {
            pixel[kRed] = table[pixel[kRed]];
            pixel[kGreen] = table[pixel[kGreen]];
            pixel[kBlue] = table[pixel[kBlue]];
        }
    }
}

void BoxDownscaleRGB24(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint8_t* destination,
                       int destinationStride, int width, int height)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const uint64_t sw = static_cast<uint64_t>(sourceWidth), sh = static_cast<uint64_t>(sourceHeight);
    const uint64_t dw = static_cast<uint64_t>(width), dh = static_cast<uint64_t>(height);
    for (uint64_t y = 0; y < dh; ++y) {
        const uint64_t top = y * sh / dh;
        // Bounds are widened to at least one pixel, so the count is never zero. Enlarging 2 rows
        // to 3 reads rows 0, 0 and 1.
        const uint64_t bottom = std::max((y + 1) * sh / dh, top + 1);
        uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStride;
        for (uint64_t x = 0; x < dw; ++x, out += 3) {
            const uint64_t left = x * sw / dw;
            const uint64_t right = std::max((x + 1) * sw / dw, left + 1);
            uint64_t sums[3] = {0, 0, 0};
            for (uint64_t sy = top; sy < bottom; ++sy) {
                const uint8_t* in = source + static_cast<std::ptrdiff_t>(sy) * sourceStride + left * 3;
                for (uint64_t sx = left; sx < right; ++sx, in += 3)
                    for (int c = 0; c < 3; ++c)
                        sums[c] += in[c];
            }
            const uint64_t count = (bottom - top) * (right - left);
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(sums[c] / count);
        }
    }
}
