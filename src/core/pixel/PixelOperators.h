#pragma once
// Kernels over 32-bit pixels stored blue, green, red, alpha (the device's byte order). Regions are
// `width` pixels by `rows` rows whose rows start `pitch` bytes apart; alpha is never changed
// except by the plain channel swap.
//
// The module (orvek_core_pixel) is this header: the kernels of textures and of the image classes,
// among them RGBA to BGRA rows, the per-pixel operator walk, the three grey scales, negation,
// level and gamma tables and applying channel tables; the picture kernels of "RawImage" (fills,
// block copies, BGRA to RGBA or RGB rows, area-average shrink and 16.16 nearest stretch, the
// in-place box blur over a ring of rows, the S-shape table and one-table apply);
// BoxDownscaleRGB24, the strided box filter of three-byte thumbnails.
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

// Copies rows of blue, green, red, alpha pixels into red, green, blue, alpha order, or into
// three-byte red, green, blue pixels.
void ConvertBGRAToRGBA(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                       int rows);
void ConvertBGRAToRGB(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                      int rows);
// Three-byte red, green, blue pixels into blue, green, red pixels with alpha 255.
void ExpandRGBToBGRA(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                     int rows);

// Every pixel of the block becomes the script colour 0xRRGGBBAA.
void FillPixels(uint8_t* pixels, int pitch, uint32_t colour, int width, int rows);
// Copies a block of `width` x `rows` pixels, top row first. The blocks must not overlap.
void CopyPixelBlock(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                    int rows);
// Scales a block down: each destination pixel is the truncated channel average of the source
// pixels its cell covers (cells of sw / dw columns by sh / dh rows, by integer division).
// Needs dw <= sw and dh <= sh; the blocks must not overlap.
void ShrinkAreaAverage(const uint8_t* source, int sourcePitch, int sourceWidth, int sourceRows, uint8_t* destination,
                       int destinationPitch, int width, int rows);
// Scales a block by picking the nearest source pixel in 16.16 fixed-point steps. The blocks must
// not overlap.
void StretchNearest(const uint8_t* source, int sourcePitch, int sourceWidth, int sourceRows, uint8_t* destination,
                    int destinationPitch, int width, int rows);

// Averages every pixel with its (2 rx + 1) x (2 ry + 1) neighbourhood clipped to the picture,
// all four channels. The source may be the destination (the blur works through a ring of row
// copies). Nothing happens when 2 rx > width or 2 ry > rows. The average multiplies by the
// truncated reciprocal of the count, so it can fall one short of the quotient.
void BoxBlurPixels(const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch, int width,
                   int rows, int rx, int ry);

// An S-shaped curve through the middle of the channel range: a positive strength steepens the
// middle tones, a negative one flattens them, 0 is the identity.
void BuildSShapeTable(uint8_t table[256], float strength);
// Red, green and blue each through the one table.
void ApplyTable(uint8_t* pixels, int pitch, int width, int rows, const uint8_t table[256]);

// Box-filters three-byte pixels from a source rectangle into a destination rectangle (strides in
// bytes): each destination pixel is the truncated mean of the source pixels in
// [x * sw / dw, (x + 1) * sw / dw) x [y * sh / dh, (y + 1) * sh / dh). A destination larger than
// the source in a direction gives empty boxes there; such a pixel takes the source pixel at the
// box's start. Nothing is written for an empty destination or source.
void BoxDownscaleRGB24(const uint8_t* source, int sourceStride, int sourceWidth, int sourceHeight, uint8_t* destination,
                       int destinationStride, int width, int height);
