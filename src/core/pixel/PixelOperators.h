#pragma once
// Kernels over 32-bit pixels stored blue, green, red, alpha (the device's byte order). Regions are
// `width` pixels by `rows` rows whose rows start `pitch` bytes apart; alpha is never changed
// except by the plain channel swap.
#include <cstdint>

using PixelFunction = void (*)(uint8_t* pixel);

// Copies rows of red, green, blue, alpha pixels into blue, green, red, alpha order.
void ConvertRGBAToBGRA(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                       int rows);

// Calls `function` on every pixel of the region.
void ApplyPixelOperator(PixelFunction function, uint8_t* pixels, int pitch, int width, int rows);

// Grey scales: method 0 (integer average 3:6:1), 1 (luma weights in floats) and 2 (weights in
// linear light, gamma 2.2).
void GrayscalePixelAverage(uint8_t* pixel);
void GrayscalePixelLuma(uint8_t* pixel);
void GrayscalePixelLinear(uint8_t* pixel);

// Each colour channel becomes 255 minus itself.
void NegatePixel(uint8_t* pixel);

// table[i] = low + floor(i * (high - low) / 255), clamped to a byte; a high below low gives a
// falling ramp.
void BuildLevelTable(uint8_t table[256], unsigned low, unsigned high);

// Three consecutive 256-entry tables, one per channel (red, green, blue):
// entry i = 255 * (i / 255) ^ (1 / gamma), truncated.
void BuildGammaTables(uint8_t tables[3 * 256], float redGamma, float greenGamma, float blueGamma);

// Red through tables[0..255], green through the next 256, blue through the last 256.
void ApplyChannelTables(uint8_t* pixels, int pitch, int width, int rows, const uint8_t tables[3 * 256]);
