#pragma once
// Converts the pixels of one level of a texture node stored for a platform layout (the
// document root's "spec") into the layout of the node's device format, choosing the kernel from
// the spec and the node's "type". An unlisted spec or type writes nothing.
#include "src/core/psb/PSBValueRef.h"
#include "src/core/texture/PixelKernels.h"

#include <cstddef>
#include <cstdint>

class MPSBTexture;

// Fills `destination` (`size` bytes) with level 0 of `texture`'s node (storedWidth x height
// pixels), or with the level of `mipItem` (an item of the node's "mipMap": its "width" x
// "height") when given. Rows follow each other without a gap. Missing required keys are fatal.
void ConvertSpecPixels(const MPSBTexture& texture, uint8_t* destination, size_t size,
                       const PSBValueRef* mipItem = nullptr);

// The bytes of "pixel" that the conversion of a `width` x `height` level of `type` stored for
// `spec` reads whole: whole blocks for the block formats, the unpadded pixels for the tiled ones.
// Zero for an unlisted spec or type, which reads nothing.
size_t SpecSourceBytes(const char* spec, const char* type, uint32_t width, uint32_t height);

// Fills `out` (rows `outPitch` bytes apart) with the A8R8G8B8 pixels that a width x height level of
// device format `format` shows as drawn, from the level as the device holds it (`level`, rows of
// pixels, or of 4x4 blocks, `rowBytes` apart): L8 as grey, A8 as white of its alpha (the device
// draws it in the vertex colour), A8L8 as grey of its alpha, the 16-bit formats with each channel
// widened to the nearest 8-bit value, the block formats decoded, 32-bit pixels copied. Bytes past
// the level's end read as zero. False, with nothing written, for another format.
bool DecodeDeviceLevel(uint32_t format, PixelSource level, size_t rowBytes, int width, int height, uint8_t* out,
                       size_t outPitch);

// Pixel types: the device format, bits per pixel (the block formats count 4 or 8), block height
// and whether the type is always converted.
struct PSBPixelType {
    uint32_t format;
    uint32_t bits;
    uint32_t blockHeight;
    bool alwaysConverted;
};
PSBPixelType LookupPSBPixelType(const char* type);
