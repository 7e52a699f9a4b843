// The upload descriptor, the device's texture locks, and the raw texture view.
#include "src/core/task/MTaskSet.h"
#include "src/core/texture/MRawTex.h"
#include "src/core/texture/MTextureImage.h"
#include "tests/texture/TextureTestSupport.h"

#include <cmath>
#include <cstring>

using TextureUpload = TextureFixture;
using RawTex = TextureFixture;

TEST_F(TextureUpload, LevelsAreReadWithThePowerOfTwoStride)
{
    // Each case pairs a source laid out with a padded row stride against the tight upload it must
    // yield. sourceStride is the bytes of a run at the width rounded up to a power of two: 300
    // wide at 32 bits gives 1200 bytes a run and a 2048 stride; 12 wide DXT5 gives 12 and 16.
    struct Case {
        const char* name;
        uint32_t format, bits, width, height, blockHeight;
        int rows;            // upload rows (rows of blocks for the block formats)
        size_t rowBytes;     // bytes a row
        size_t sourceStride; // bytes between source runs
    };
    const Case cases[] = {
        {"32-bit 300 wide", D3DFMT_A8R8G8B8, 32, 300, 2, 1, 2, 1200, 2048},
        {"16-bit 5 wide", D3DFMT_R5G6B5, 16, 5, 3, 1, 3, 10, 16},
        {"8-bit 3 wide", D3DFMT_L8, 8, 3, 2, 1, 2, 3, 4},
        {"DXT1 256 square", D3DFMT_DXT1, 4, 256, 256, 4, 64, 512, 128},
        {"DXT5 12 wide", D3DFMT_DXT5, 8, 12, 8, 4, 2, 48, 16},
    };
    for (const Case& c : cases) {
        // A run is one source row of pixels, or one of the blockHeight pixel rows inside a block
        // row. For DXT1 256 square that is 256 * 4 / 8 = 128 bytes, 64 * 4 = 256 runs, and 64
        // upload rows of 512 bytes.
        const size_t runBytes = static_cast<size_t>(c.width) * c.bits / 8;
        const size_t runs = static_cast<size_t>(c.rows) * c.blockHeight;
        // The stride padding stays 0xEE. Run values are masked to 0x7F, so they can never equal
        // the padding byte, and any padding that reaches the upload is detectable.
        std::vector<uint8_t> source(runs * c.sourceStride, 0xEE);
        for (size_t run = 0; run < runs; ++run)
            std::memset(source.data() + run * c.sourceStride, static_cast<int>(run & 0x7F), runBytes);
        MTextureRecord* record =
            device->CreateTexture(static_cast<int>(c.width), static_cast<int>(c.height), c.format, false, 1);
        // One level, with blockHeight runs in each upload row; level 0 is the whole padded buffer.
        MTextureImage image(c.bits, c.width, c.height, 1, c.blockHeight);
        image.SetLevel0(source.data(), source.size());
        UploadImageToTexture(*device, record, image);
        const auto uploads = device->UploadsOf(record);
        ASSERT_EQ(uploads.size(), 1u) << c.name;
        // The upload is packed tightly, rows * rowBytes, which always equals runs * runBytes. For
        // 5 wide at 16 bits that is 3 * 10 = 30 bytes, read out of a 48-byte source.
        ASSERT_EQ(uploads[0]->bytes.size(), c.rowBytes * static_cast<size_t>(c.rows)) << c.name;
        // Every byte comes from a run: no padding byte (0xEE) is ever sent.
        for (size_t run = 0; run < runs; ++run)
            ASSERT_EQ(uploads[0]->bytes[run * runBytes], run & 0x7F) << c.name << " run " << run;
        // No 0xEE may be sent, so no byte of the stride padding between runs is uploaded.
        EXPECT_EQ(std::count(uploads[0]->bytes.begin(), uploads[0]->bytes.end(), 0xEE), 0) << c.name;
    }
}

// Covers three things: a level whose device upload fails, a level 0 shorter than its size, and a
// descriptor listing fewer levels than it declares.
TEST_F(TextureUpload, FailedLevelsShortSourcesAndShortDescriptors)
{
    MTextureRecord* record = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, false, 3);
    const std::vector<uint8_t> level0(64, 0x10), level1(16, 0x20), level2(4, 0x30);
    MTextureImage image(32, 4, 4, 3, 1);
    // Level 0 needs 4 * 4 * 4 = 64 bytes but only 20 are readable. The upload still sends 64
    // bytes, 20 of 0x10 and 44 zero bytes.
    image.SetLevel0(level0.data(), 20); // only the first row and a bit are readable
    image.AddLevel(level1.data(), 2, 2);
    image.AddLevel(level2.data(), 1, 1);
    // The fake device fails level 1, so the loop must go on to level 2 rather than stop.
    device->failingUploadLevels = {1};
    UploadImageToTexture(*device, record, image);
    ASSERT_EQ(device->UploadsOf(record).size(), 2u); // level 1 skipped, level 2 still sent
    const auto* first = device->UploadsOf(record, 0)[0];
    EXPECT_EQ(std::count(first->bytes.begin(), first->bytes.end(), 0x10), 20);
    EXPECT_EQ(std::count(first->bytes.begin(), first->bytes.end(), 0x00), 44);
    EXPECT_EQ(HexOf(device->UploadsOf(record, 2)[0]->bytes), "30303030");
    // A descriptor that claims more levels than it lists uploads what it lists.
    device->failingUploadLevels.clear();
    // Uploads accumulate per record on the fake device, so the expected count of 3 here is the two
    // earlier uploads plus this one level.
    MTextureImage shortImage(32, 4, 4, 3, 1);
    shortImage.SetLevel0(level0.data());
    UploadImageToTexture(*device, record, shortImage);
    EXPECT_EQ(device->UploadsOf(record).size(), 3u);
    // Unknown bit counts send nothing.
    MTextureImage odd(24, 4, 4, 1, 1);
    odd.SetLevel0(level0.data());
    UploadImageToTexture(*device, record, odd);
    EXPECT_EQ(device->UploadsOf(record).size(), 3u);
}

// The rectangle is left, top, right, bottom. {2, 2, 5, 4} is 3 by 2 pixels; with 1-byte A8 that
// gives a pitch of 3 and 6 bytes, sent as one upload on unlock.
TEST_F(TextureUpload, LockDiscardWritesARectangle)
{
    MTextureRecord* record = device->CreateTexture(8, 8, D3DFMT_A8, false, 1);
    int pitch = 0;
    void* bits = nullptr;
    ASSERT_TRUE(device->LockTextureDiscard(record, {2, 2, 5, 4}, pitch, bits));
    EXPECT_EQ(pitch, 3);
    std::memset(bits, 0x7F, 6);
    device->UnlockTexture(record);
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(device->uploads[0].rect, (MRect{2, 2, 5, 4}));
    EXPECT_EQ(HexOf(device->uploads[0].bytes), "7f7f7f7f7f7f");
    // A right edge of 9 lies past the 8-wide texture.
    EXPECT_FALSE(device->LockTextureDiscard(record, {0, 0, 9, 1}, pitch, bits)); // past the edge
    device->lockSucceeds = false;
    EXPECT_FALSE(device->LockTextureDiscard(record, {0, 0, 1, 1}, pitch, bits));
}

// The texture sides are the truncated size rounded up to a power of two: 100 by 60 gives 128 by
// 64, with a pitch of 128 * 4 = 512.
TEST_F(RawTex, SizesCoordinatesAndColour)
{
    struct Case {
        const char* name;
        float width, height;
        int textureWidth, textureHeight;
    };
    const Case cases[] = {{"100 x 60", 100, 60, 128, 64},
                          {"100.9 truncates to 100", 100.9f, 60, 128, 64},
                          {"powers of two stay", 64, 32, 64, 32},
                          {"one pixel", 1, 1, 1, 1}};
    for (const Case& c : cases) {
        MRawTex raw(c.width, c.height);
        EXPECT_TRUE(raw.hidden) << c.name;
        ASSERT_NE(raw.texture, nullptr) << c.name;
        EXPECT_EQ(raw.texture->width, c.textureWidth) << c.name;
        EXPECT_EQ(raw.texture->height, c.textureHeight) << c.name;
        EXPECT_EQ(raw.pitch, static_cast<uint32_t>(c.textureWidth) * 4) << c.name;
        EXPECT_EQ(raw.pixels.size(), static_cast<size_t>(c.textureWidth) * c.textureHeight) << c.name;
        EXPECT_EQ(raw.bufferSize, raw.pitch * static_cast<uint32_t>(c.textureHeight)) << c.name;
        raw.SetPosition(10, 20);
        raw.opacity = 0x80;
        // opacity replaces the colour's top byte: 0xAB123456 is drawn as 0x80123456.
        raw.color = 0xAB123456u;
        device->texturedQuads.clear();
        raw.Draw(0);
        ASSERT_EQ(device->texturedQuads.size(), 1u) << c.name;
        const auto& quad = device->texturedQuads[0];
        EXPECT_EQ(quad.texture, raw.texture);
        EXPECT_EQ(quad.vertices[0].color, 0x80123456u) << c.name;
        EXPECT_FLOAT_EQ(quad.vertices[0].x, 10) << c.name;
        // The quad keeps the unrounded size, so 100.9 draws to x 110.9. The texture coordinates
        // span only the used part: u = 100 / 128 = 0.78125.
        EXPECT_FLOAT_EQ(quad.vertices[2].x, 10 + c.width) << c.name;
        EXPECT_FLOAT_EQ(quad.vertices[2].y, 20 + c.height) << c.name;
        EXPECT_FLOAT_EQ(quad.vertices[1].u, c.width / static_cast<float>(c.textureWidth)) << c.name;
        EXPECT_FLOAT_EQ(quad.vertices[2].v, c.height / static_cast<float>(c.textureHeight)) << c.name;
        EXPECT_FLOAT_EQ(quad.vertices[3].u, 0) << c.name;
    }
    // Each view gives its texture back when it goes out of scope at the end of an iteration.
    EXPECT_TRUE(device->textures.empty()); // every view gave its texture back
}

// Any size under one pixel, including negative and NaN, yields no texture and no buffer. Every
// later call must then be a no-op, with nothing drawn and nothing uploaded.
TEST_F(RawTex, LessThanOnePixelHoldsNoBufferNoTextureAndDrawsNothing)
{
    struct Case {
        const char* name;
        float width, height;
    };
    const Case cases[] = {{"zero", 0, 0},       {"zero width", 0, 60},      {"zero height", 100, 0},
                          {"negative", -5, 10}, {"half a pixel", 0.5f, 10}, {"not a number", NAN, 10}};
    const uint8_t rgb[3 * 4] = {};
    for (const Case& c : cases) {
        MRawTex raw(c.width, c.height);
        EXPECT_TRUE(raw.hidden) << c.name;
        EXPECT_EQ(raw.texture, nullptr) << c.name;
        EXPECT_TRUE(raw.pixels.empty()) << c.name;
        EXPECT_EQ(raw.bufferSize, 0u) << c.name;
        EXPECT_EQ(raw.PixelWidth() * raw.PixelHeight(), 0u) << c.name;
        raw.dirty = true;
        raw.Upload();
        raw.UploadRGB(rgb, 3);
        raw.Show();
        raw.Draw(0);
        EXPECT_TRUE(device->texturedQuads.empty()) << c.name;
        EXPECT_TRUE(device->uploads.empty()) << c.name;
    }
    EXPECT_TRUE(device->textures.empty());
}

// A 3 by 2 view gets a 4 by 2 texture, so pixels[4] is the start of row 1. Each pixel is sent as
// its 4 bytes low byte first, and the whole 32-byte texture goes in one upload.
TEST_F(RawTex, UploadsOnlyWhenDirty)
{
    MRawTex raw(3, 2);
    raw.Upload();
    EXPECT_TRUE(device->uploads.empty());
    raw.pixels[1] = 0x11223344u;
    raw.pixels[4] = 0x55667788u; // row 1 (4 pixels a row)
    raw.dirty = true;
    raw.Upload();
    EXPECT_FALSE(raw.dirty);
    ASSERT_EQ(device->uploads.size(), 1u);
    EXPECT_EQ(HexOf(device->uploads[0].bytes),
              "00000000443322110000000000000000"
              "88776655000000000000000000000000");
    // Upload has cleared dirty, so this second call sends nothing.
    raw.Upload();
    EXPECT_EQ(device->uploads.size(), 1u);
}

// After a single Update the first anime has set the opacity to 40. The second anime, appended
// later, has brought it to 200 within eight further Updates.
TEST_F(RawTex, OpacityAnime)
{
    MRawTex raw(4, 4);
    MParallelTaskSet set(false);
    set.Append(new MRawTexOpacityAnime(&raw, 0, 0, 255, 40));
    set.Update();
    EXPECT_EQ(raw.opacity, 40u);
    set.Append(new MRawTexOpacityAnime(&raw, 4, 0, 0, 200));
    for (int i = 0; i < 8; ++i)
        set.Update();
    EXPECT_EQ(raw.opacity, 200u);
}
