#pragma once
// Decoders of the two block-compressed formats of mobile documents. Both write width x height
// pixels of red, green, blue, alpha bytes (rows width x 4 bytes apart) and read only the bytes
// they are given; blocks missing at the end of a short source decode as zero words.
//
// Sizes that are not whole blocks are decoded into a padded image (ETC1: whole 4x4 blocks;
// PVRTC: sides rounded up to powers of two, at least 8x8, or 16x8 in 2-bit mode) whose top-left
// width x height pixels are then copied out.
#include "src/core/texture/PixelKernels.h"

#include <cstdint>

// PVRTC in 4-bit (4x4 blocks) or 2-bit (8x4 blocks) mode: 64-bit little-endian block words in
// Morton order, modulation bits in the low half and the two colours in the high half, colours
// interpolated between neighbouring block centres with wrap-around at the edges.
void PVRTCDecompress(PixelSource source, bool twoBit, int width, int height, uint8_t* out);

// ETC1: 8-byte big-endian blocks of 4x4 pixels, block rows top to bottom and blocks left to right,
// with the individual and differential modes, the flip bit and two table code words.
void ETC1Decompress(PixelSource source, int width, int height, uint8_t* out);

// DXT1, DXT3 and DXT5 blocks of 4x4 pixels (8 bytes for DXT1, 16 for the others), `rowBytes`
// bytes a row of blocks, into width x height pixels of blue, green, red, alpha bytes (rows
// `outPitch` bytes apart), as the device samples them: DXT1's two colours of 5-6-5 bits and the
// two between them (a third and two thirds of the way), or, when the first colour is not above the
// second, the one halfway and a transparent black; DXT3's 4-bit alphas; DXT5's two alphas and the
// six (or four, with 0 and 255) between them. Blocks past the source's end decode as zero bytes.
void DXTDecompress(uint32_t variant, PixelSource source, size_t rowBytes, int width, int height, uint8_t* out,
                   size_t outPitch);
