#pragma once
// Motion colour arithmetic. Motion colours are 0xRRGGBBAA: red in the top byte, alpha in the low
// byte; in red, green and blue 0x80 stands for 1.0, in alpha 0xFF does, so 0x808080FF is the
// neutral colour.

#include <cstdint>

constexpr uint32_t kMotionNeutralColor = 0x808080FF;

// Every channel (a_c * (256 - w) + b_c * w) >> 8, w in 0..256 (clamped to that range).
uint32_t MotionColorBlend(uint32_t a, uint32_t b, int32_t weight);

// Ramps n entries spaced `stride` apart from entry 0 to entry (n - 1) * stride: n <= 2 changes
// nothing; equal ends copy the first into the inner entries; otherwise entry k takes the blend
// of the ends with weight (256 * k) / (n - 1).
void MotionColorRamp(uint32_t* colors, int n, int stride);

// The alpha byte scaled by opacity / 255 (truncated); opacity 255 returns the colour unchanged.
uint32_t MotionColorScaleAlpha(uint32_t color, int32_t opacity);

// One remembered product: a draw list multiplies the same pair for many items and frames.
struct MMotionColorMemo {
    uint32_t a = kMotionNeutralColor;
    uint32_t b = kMotionNeutralColor;
    uint32_t result = kMotionNeutralColor;
};

// The product of two motion colours: red, green and blue (a_c * b_c) >> 7 limited to 255, alpha
// (a_alpha * b_alpha) / 255. The neutral colour on either side returns the other one.
uint32_t MotionColorMultiply(uint32_t a, uint32_t b, MMotionColorMemo* memo);
