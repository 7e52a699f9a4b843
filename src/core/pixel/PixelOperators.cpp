#include "src/core/pixel/PixelOperators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr int kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3;

// A computed channel clamped into a byte: gamma 0 or a negative gamma give infinities or NaN,
// which must not reach an integer conversion.
uint8_t ClampToByte(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 255.0)
        return 255;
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
    const unsigned grey = (3u * pixel[kRed] + 6u * pixel[kGreen] + pixel[kBlue]) / 10u;
    SetGrey(pixel, static_cast<uint8_t>(grey));
}

void GrayscalePixelLuma(uint8_t* pixel)
{
    const float grey = 0.298912f * pixel[kRed] + 0.586611f * pixel[kGreen] + 0.114478f * pixel[kBlue];
    SetGrey(pixel, ClampToByte(grey));
}

void GrayscalePixelLinear(uint8_t* pixel)
{
    static const LinearWeights weights;
    const float light = weights.red[pixel[kRed]] + weights.green[pixel[kGreen]] + weights.blue[pixel[kBlue]];
    SetGrey(pixel, ClampToByte(255.0 * std::pow(static_cast<double>(light), 1.0 / 2.2)));
}

void NegatePixel(uint8_t* pixel)
{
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
        const int floored = step >= 0 ? step / 255 : -((-step + 254) / 255);
        table[i] = static_cast<uint8_t>(std::clamp(from + floored, 0, 255));
    }
}

void BuildGammaTables(uint8_t tables[3 * 256], float redGamma, float greenGamma, float blueGamma)
{
    const float gammas[3] = {redGamma, greenGamma, blueGamma};
    for (int c = 0; c < 3; ++c) {
        const double exponent = 1.0 / static_cast<double>(gammas[c]);
        for (int i = 0; i < 256; ++i)
            tables[c * 256 + i] = ClampToByte(255.0 * std::pow(i / 255.0, exponent));
    }
}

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
