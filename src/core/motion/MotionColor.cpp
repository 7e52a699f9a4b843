/*
 * Arithmetic on colours packed as four 8-bit channels in 32 bits. It blends two colours by a
 * weight from 0 to 256, fills a strided run with a ramp between its ends, scales the low byte by
 * an opacity, and multiplies two colours with a one-entry memo.
 */
#include "src/core/motion/MotionColor.h"

#include <algorithm>

uint32_t MotionColorBlend(uint32_t a, uint32_t b, int32_t weight)
{
    const uint32_t w = static_cast<uint32_t>(std::clamp(weight, 0, 256));
    const uint32_t iw = 256 - w;
    // Two channels per multiplication: the 0x00FF00FF lanes leave 8 spare bits for each product.
    const uint32_t evenA = a & 0x00FF00FF, evenB = b & 0x00FF00FF;
    const uint32_t oddA = (a >> 8) & 0x00FF00FF, oddB = (b >> 8) & 0x00FF00FF;
    // Example: channel 0x00 in a and 0xFF in b at weight 128 give (0 * 128 + 255 * 128) >> 8 =
    // 127.
    const uint32_t even = ((evenA * iw + evenB * w) >> 8) & 0x00FF00FF;
    // The odd lanes already sit 8 bits up, so the 0xFF00FF00 mask does the shift right by 8 and
    // back in one step.
    const uint32_t odd = (oddA * iw + oddB * w) & 0xFF00FF00;
    return even | odd;
}

void MotionColorRamp(uint32_t* colors, int n, int stride)
{
    if (n <= 2)
        return;
    const uint32_t first = colors[0];
    const uint32_t last = colors[(n - 1) * stride];
    for (int k = 1; k < n - 1; ++k)
        colors[k * stride] = first == last ? first : MotionColorBlend(first, last, (256 * k) / (n - 1));
}

uint32_t MotionColorScaleAlpha(uint32_t color, int32_t opacity)
{
    if (opacity == 255)
        return color;
    const uint32_t alpha = (color & 0xFF) * static_cast<uint32_t>(std::clamp(opacity, 0, 255)) / 255;
    return (color & 0xFFFFFF00) | (alpha & 0xFF);
}

uint32_t MotionColorMultiply(uint32_t a, uint32_t b, MMotionColorMemo* memo)
{
    if (b == kMotionNeutralColor)
        return a;
    if (a == kMotionNeutralColor)
        return b;
    if ((memo->a == a && memo->b == b) || (memo->a == b && memo->b == a))
        return memo->result;
    // The low byte is a plain product over 255. The upper three channels use >> 7, so 0x80 acts as
    // 1.0, and they are capped at 255.
    uint32_t result = (a & 0xFF) * (b & 0xFF) / 255;
    for (int shift = 8; shift < 32; shift += 8) {
        const uint32_t channel = std::min<uint32_t>((((a >> shift) & 0xFF) * ((b >> shift) & 0xFF)) >> 7, 255);
        result |= channel << shift;
    }
    memo->a = a;
    memo->b = b;
    memo->result = result;
    return result;
}
