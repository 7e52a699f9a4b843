/*
 * Checks the device's texture path one format at a time. Each test creates textures with
 * CreateTexture and fills them with UploadTexture. It then reads them back, either by blitting
 * into an A8R8G8B8 render target or by drawing a frame and reading the screen. The tests cover the
 * sampled colour of each plain and block format, the sizes, pitches, levels and formats the device
 * refuses, mip chains with partial uploads, and the conversion of three L8 planes to RGB by the
 * YUV pixel shader.
 */
#include "tests/render/RenderFixture.h"

#include <cstring>

using TextureFormat = RenderFixture;

namespace {

// Bytes of a 4x4 texture whose every texel (or every block) is `texel`.
std::vector<uint8_t> Fill(const std::vector<uint8_t>& texel, int count)
{
    // Repeats `texel` `count` times: 16 texels fill a 4 x 4 texture, and one block covers it
    // whole.
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), texel.begin(), texel.end());
    return out;
}

} // namespace

TEST_F(TextureFormat, SamplingGivesWhatTheOriginalFormatsGive)
{
    Make(8, 8);
    struct Case {
        const char* name;
        uint32_t format;
        std::vector<uint8_t> texel; // little-endian texel, or one 4x4 block
        int pitch;                  // bytes per row of texels or of blocks
        uint32_t expected;          // ARGB copied into an A8R8G8B8 target
    };
    // The pitch is one row of four texels, for example 4 x 4 = 16 bytes for A8R8G8B8 and 4 x 2 = 8
    // for the 2-byte formats. A block format has a single row of one block, 8 bytes for DXT1 and
    // 16 for DXT3 and DXT5.
    const Case cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, {0x10, 0x20, 0x40, 0x80}, 16, 0x80402010u},
        {"X8R8G8B8 reads alpha 1", D3DFMT_X8R8G8B8, {0x10, 0x20, 0x40, 0x00}, 16, 0xFF402010u},
        {"A8 draws the vertex colour with its alpha", D3DFMT_A8, {0x80}, 4, 0x80FFFFFFu},
        {"L8", D3DFMT_L8, {0x40}, 4, 0xFF404040u},
        {"A8L8", D3DFMT_A8L8, {0x40, 0x80}, 8, 0x80404040u},
        {"R5G6B5 red", D3DFMT_R5G6B5, {0x00, 0xF8}, 8, 0xFFFF0000u},
        {"R5G6B5 green", D3DFMT_R5G6B5, {0xE0, 0x07}, 8, 0xFF00FF00u},
        {"A1R5G5B5", D3DFMT_A1R5G5B5, {0x1F, 0x80}, 8, 0xFF0000FFu},
        {"A4R4G4B4", D3DFMT_A4R4G4B4, {0x00, 0x8F}, 8, 0x88FF0000u},
        // Colour block: colour0 red (0xF800) > colour1 black, every index 0.
        {"DXT1", D3DFMT_DXT1, {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, 8, 0xFFFF0000u},
        // Explicit 4-bit alphas of 8, then the same colour block.
        {"DXT3",
         D3DFMT_DXT3,
         {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0},
         16,
         0x88FF0000u},
        // Interpolated alpha: alpha0 0x80, alpha1 0, every index 0.
        {"DXT5", D3DFMT_DXT5, {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0}, 16, 0x80FF0000u},
    };
    MTextureRecord* target = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, true, 1);
    for (const Case& c : cases) {
        // Block formats get a single block for the whole 4 x 4 texture, and every other format
        // gets 16 texels.
        const bool block = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT3 || c.format == D3DFMT_DXT5;
        MTextureRecord* tex = device->CreateTexture(4, 4, c.format, false, 1);
        ASSERT_NE(tex, nullptr) << c.name;
        const std::vector<uint8_t> bytes = Fill(c.texel, block ? 1 : 16);
        ASSERT_TRUE(device->UploadTexture(tex, 0, {0, 0, 4, 4}, bytes.data(), c.pitch)) << c.name;
        // Every texel is the same, so any one target pixel, here (1,2), gives the converted ARGB
        // colour.
        device->BlitTexture(target, tex, nullptr);
        EXPECT_TRUE(PixelNear(TexturePixel(target, 1, 2), c.expected)) << c.name;
        EXPECT_TRUE(device->ReleaseTexture(tex));
    }
}

TEST_F(TextureFormat, BadUploadsAndFormatsAreRefused)
{
    Make(8, 8);
    // A format value the device does not know, a zero width and a block-format render target must
    // each give null.
    EXPECT_EQ(device->CreateTexture(4, 4, 12345, false, 1), nullptr);
    EXPECT_EQ(device->CreateTexture(0, 4, D3DFMT_A8R8G8B8, false, 1), nullptr);
    EXPECT_EQ(device->CreateTexture(4, 4, D3DFMT_DXT1, true, 1), nullptr); // not renderable
    MTextureRecord* tex = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, false, 1);
    const uint32_t pixels[16] = {};
    EXPECT_FALSE(device->UploadTexture(tex, 0, {0, 0, 5, 4}, pixels, 20)); // past the edge
    EXPECT_FALSE(device->UploadTexture(tex, 0, {0, 0, 4, 4}, pixels, 8));  // pitch too small
    EXPECT_FALSE(device->UploadTexture(tex, 1, {0, 0, 1, 1}, pixels, 4));  // no such level
    // An inner 2 x 2 rectangle is accepted with a pitch of 16, larger than the 8 bytes its rows
    // need.
    EXPECT_TRUE(device->UploadTexture(tex, 0, {1, 1, 3, 3}, pixels, 16));
    MTextureRecord* dxt = device->CreateTexture(8, 8, D3DFMT_DXT5, false, 1);
    EXPECT_FALSE(device->UploadTexture(dxt, 0, {2, 0, 6, 4}, pixels, 16)); // not on a block edge
}

TEST_F(TextureFormat, MipLevelsAndPartialUploads)
{
    Make(8, 8);
    MTextureRecord* tex = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, false, 0); // full chain
    ASSERT_NE(tex, nullptr);
    // A level count of 0 asks for the full chain: 4 x 4, 2 x 2 and 1 x 1, hence 3 levels.
    EXPECT_EQ(tex->texture->levels, 3);
    const uint32_t green[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    // Level 1 is 2 x 2, so two 4-byte texels give a pitch of 8.
    EXPECT_TRUE(device->UploadTexture(tex, 1, {0, 0, 2, 2}, green, 8));
    const uint32_t red = 0xFFFF0000u;
    EXPECT_TRUE(device->UploadTexture(tex, 0, {3, 3, 4, 4}, &red, 4));
    MTextureRecord* target = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, true, 1);
    // Only level 0 reaches the target. (3,3) shows the red one-texel upload, and (0,0) holds
    // neither green nor red, only transparent black.
    device->BlitTexture(target, tex, nullptr);
    EXPECT_TRUE(PixelNear(TexturePixel(target, 3, 3), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(target, 0, 0), 0x00000000u)); // transparent texels are not drawn
}

TEST_F(TextureFormat, VideoPlanesConvertToRGB)
{
    Make(8, 8);
    struct Case {
        const char* name;
        uint8_t y, u, v;
        uint32_t expected;
    };
    // Studio-range values: Y 235 with neutral chroma 128 is white, Y 16 is black, and the third
    // row is full red.
    const Case cases[] = {
        {"white", 235, 128, 128, 0xFFFFFFFFu},
        {"black", 16, 128, 128, 0xFF000000u},
        {"red", 81, 90, 240, 0xFFFF0000u},
    };
    for (const Case& c : cases) {
        MTextureRecord* planes[3];
        const uint8_t values[3] = {c.y, c.u, c.v};
        for (int i = 0; i < 3; ++i) {
            // Each plane is a 1 x 1 L8 texture, so its one-byte upload has a pitch of 1.
            planes[i] = device->CreateTexture(1, 1, D3DFMT_L8, false, 1);
            device->UploadTexture(planes[i], 0, {0, 0, 1, 1}, &values[i], 1);
        }
        Frame([&] {
            MGLDevice* gl = device->GetDevice();
            device->SetTexture(planes[0]);
            gl->SetTexture(1, planes[1]->texture);
            gl->SetTexture(2, planes[2]->texture);
            device->SetPixelShader(kPixelShaderYUV);
            MDrawVertex v[4];
            RectVertices(v, 0, 0, 8, 8, 0xFFFFFFFFu);
            for (MDrawVertex& p : v) {
                p.x -= 0.5f; // the draw calls' half-pixel offset under the neutral camera
                p.y -= 0.5f;
            }
            // Draws straight through the GL device, with the YUV shader and the three planes bound
            // above, as a fan of two triangles over the whole 8 x 8 screen.
            gl->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(MDrawVertex));
            // Units 1 and 2 are cleared so that no plane released after the frame stays bound.
            gl->SetTexture(1, nullptr);
            gl->SetTexture(2, nullptr);
        });
        EXPECT_TRUE(PixelNear(ScreenPixel(4, 4), c.expected)) << c.name;
        for (MTextureRecord* p : planes)
            device->ReleaseTexture(p);
    }
}
