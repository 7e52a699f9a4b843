/*
 * Carries out the buffer operator's picture operations by handing its bytes, pitch and size to
 * shared pixel kernels. Grayscale and negate go through a per-pixel function; levels and gamma go
 * through three 256-entry tables built for red, green and blue in that order.
 */
#include "src/core/texture/MColorPixelOperator.h"

#include "src/core/pixel/PixelOperators.h"

#include <algorithm>

void MColorBufferPixelOperator::Grayscale(int method)
{
    // method indexes the function; values outside 0..2 leave the buffer unchanged.
    static constexpr PixelFunction kMethods[3] = {&GrayscalePixelAverage, &GrayscalePixelLuma, &GrayscalePixelLinear};
    if (method >= 0 && method < 3)
        ApplyPixelOperator(kMethods[method], Bytes(), m_pitch, m_width, m_height);
}

void MColorBufferPixelOperator::Negate() { ApplyPixelOperator(&NegatePixel, Bytes(), m_pitch, m_width, m_height); }

void MColorBufferPixelOperator::AdjustLevel(int redLow, int redHigh, int greenLow, int greenHigh, int blueLow,
                                            int blueHigh)
{
    // Script values outside a byte are held to it before the ramps are built.
    auto level = [](int v) { return static_cast<unsigned>(std::clamp(v, 0, 255)); };
    // One 256-entry table per channel: red at 0, green at 256 and blue at 512.
    uint8_t tables[3 * 256];
    BuildLevelTable(tables, level(redLow), level(redHigh));
    BuildLevelTable(tables + 256, level(greenLow), level(greenHigh));
    BuildLevelTable(tables + 512, level(blueLow), level(blueHigh));
    ApplyChannelTables(Bytes(), m_pitch, m_width, m_height, tables);
}

void MColorBufferPixelOperator::AdjustGamma(float red, float green, float blue)
{
    uint8_t tables[3 * 256];
    BuildGammaTables(tables, red, green, blue);
    ApplyChannelTables(Bytes(), m_pitch, m_width, m_height, tables);
}
