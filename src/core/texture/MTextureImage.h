#pragma once
// The pixel-image descriptor every upload from memory into a texture takes, and the one routine
// that copies it into a device texture level by level. The descriptor does not own the pixels.
//
// Source layout: the rows of a level of width w lie nextPow2(w) pixels apart (document pixel
// data is stored that way) unless the level names its own row pitch (buffers of our own, whose
// rows lie their width apart). For 8- and 4-bit levels with a block height of 4 (the block
// formats) one destination row is a row of 4x4 blocks, made of four source runs of w (8-bit) or
// w / 2 (4-bit) bytes, w rounded up to whole blocks (a picture 6 wide has two blocks a row, as
// the device holds it), at least one.
#include "src/core/display/MDisplayDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class MTextureImage {
public:
    static constexpr size_t kUnknownSize = static_cast<size_t>(-1);

    struct LevelSize {
        uint32_t width, height;
    };
    struct Level {
        const void* data;  // null for level 0 until level0 is taken
        size_t size;       // readable bytes; rows past them upload as zero
        uint32_t rowPitch; // bytes from run to run; 0 for the power-of-two rule
    };

    // bits per pixel (32, 16, 8 or 4), size of level 0, levels to upload, block height (1 or 4).
    MTextureImage(uint32_t bits, uint32_t width, uint32_t height, uint32_t levels, uint32_t blockHeight);

    // Appends level 1, 2, ... (level 0's entry is made by the constructor).
    void AddLevel(const void* data, uint32_t width, uint32_t height, size_t size = kUnknownSize, uint32_t rowPitch = 0);
    // Level 0's data (used while its entry holds null), readable size and row pitch.
    void SetLevel0(const void* data, size_t size = kUnknownSize, uint32_t rowPitch = 0);

    uint32_t bits, width, height;
    const void* level0 = nullptr;
    uint32_t blockHeight, levels;
    std::vector<Level> data;
    std::vector<LevelSize> sizes;
};

// Uploads levels 0 .. levels - 1 of `image` into `texture`. A level the device refuses is
// skipped and the others still go; a descriptor with fewer entries than its level count uploads
// the entries it has; bit counts other than 32, 16, 8 and 4 upload nothing.
void UploadImageToTexture(MDisplayDevice& device, MTextureRecord* texture, const MTextureImage& image);

// Level `index` of `image` as UploadImageToTexture sends it to the device: its rows (of 4x4 blocks
// for the block formats) one after another, none of the source's padding, zero where the readable
// bytes end. False, with `packed` empty, for a level the upload would skip.
bool PackImageLevel(const MTextureImage& image, size_t index, std::vector<uint8_t>& packed);

// The bytes an upload reads for a level of width x height stored as documents store pixels
// (rows the next power of two of the width apart; block rows for the block formats); 0 for a bit
// count that uploads nothing.
size_t TextureLevelBytes(uint32_t bits, uint32_t blockHeight, uint32_t width, uint32_t height);

// Smallest power of two not below n (1 for 0).
uint32_t NextPow2(uint32_t n);

// The device textures are made on: the display's, or null while there is no display.
MDisplayDevice* TextureDevice();
