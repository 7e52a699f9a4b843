// Textures made from a document on a loader thread draw on the main thread through the GL
// device; a locked rectangle reaches the texture at the unlock; a writable copy reads back the
// pixels of a document that gave its pixel data away, in every format a picture is stored in.
#include "src/core/config/MAppSettings.h"
#include "src/core/texture/MRawTex.h"
#include "src/core/texture/MTexPSBObject.h"
#include "tests/render/RenderFixture.h"
#include "tests/texture/StoredFormatTwins.h"
#include "tools/psbjson/PSBJson.h"

#include <cstring>
#include <thread>

using TexturedDocumentDraw = RenderFixture;

namespace {

// An "image" document with one 2 x 2 "win" RGBA8 picture (blue, green, red, alpha bytes).
std::unique_ptr<PSBObject> LoadOnAWorker()
{
    const std::string json =
        "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"texture\": [{\"image\": "
        "{\"width\": 2, \"height\": 2, \"type\": \"RGBA8\", \"pixel\": {\"$resource\": "
        "\"0000ffff00ff00ffff0000ffffffffff\"}}}]}]}";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(PSBJsonEncode(json, "", &bytes, &error)) << error;
    std::unique_ptr<PSBObject> document;
    std::thread worker([&] {
        uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
        std::memcpy(buffer, bytes.data(), bytes.size());
        document.reset(CreateTexPSBObject(buffer, static_cast<uint32_t>(bytes.size())));
    });
    worker.join();
    return document;
}

} // namespace

TEST_F(TexturedDocumentDraw, ADocumentLoadedOnAWorkerDrawsOnTheMainThread)
{
    Make(8, 8);
    SetPlatformSpec("win");
    auto document = LoadOnAWorker();
    auto* textured = dynamic_cast<MTexPSBObject*>(document.get());
    ASSERT_NE(textured, nullptr);
    ASSERT_EQ(textured->Textures().size(), 1u);
    MTextureRecord* record = textured->Textures()[0]->texture;
    ASSERT_NE(record, nullptr);
    Frame([&] { DrawRect(0, 0, 8, 8, record, kBlendAlpha); });
    EXPECT_TRUE(PixelNear(ScreenPixel(1, 1), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(6, 1), 0xFF00FF00u));
    EXPECT_TRUE(PixelNear(ScreenPixel(1, 6), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(ScreenPixel(6, 6), 0xFFFFFFFFu));

    // The document's pixel data is gone; a writable copy reads the texture back.
    auto writable = CreateTextureFromPSB(textured->Textures()[0]->node);
    writable->MakeWritable();
    ASSERT_EQ(writable->cpuPixels.size(), 4u);
    EXPECT_EQ(writable->cpuPixels[0], 0xFFFF0000u);
    EXPECT_EQ(writable->cpuPixels[3], 0xFFFFFFFFu);
    writable.reset();
    document.reset();
    display.reset();
}

TEST_F(TexturedDocumentDraw, LockedRectanglesAndRawTexturesReachTheTexture)
{
    Make(8, 8);
    MTextureRecord* record = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, false, 1);
    int pitch = 0;
    void* bits = nullptr;
    ASSERT_TRUE(device->LockTextureDiscard(record, {1, 1, 3, 3}, pitch, bits));
    EXPECT_EQ(pitch, 8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            std::memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, "\x00\x00\xff\xff", 4);
    device->UnlockTexture(record);
    EXPECT_TRUE(PixelNear(TexturePixel(record, 2, 2), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(record, 0, 0), 0x00000000u));
    device->ReleaseTexture(record);

    MRawTex raw(8, 8);
    std::fill(raw.pixels.begin(), raw.pixels.end(), 0xFF00FF00u);
    raw.dirty = true;
    raw.Upload();
    raw.blendMode = kBlendAlpha;
    Frame([&] { raw.Draw(0); });
    EXPECT_TRUE(PixelNear(ScreenPixel(4, 4), 0xFF00FF00u));
}

// A picture stored in any format, its document's pixels given back once it was made a texture,
// draws as its RGBA8 twin does, and so does its writable copy read back from the texture and turned
// grey and negated beside the twin's: pixel for pixel on the screen.
TEST_F(TexturedDocumentDraw, EveryStoredFormatDrawsAndRecoloursAsItsTwin)
{
    Make(16, 8);
    SetPlatformSpec("win");
    const auto document = [](const std::string& spec, const std::string& node) {
        const std::string json = "{\"id\": \"image\", \"spec\": \"" + (spec.empty() ? std::string("win") : spec) +
                                 "\", \"imageList\": [{\"texture\": [{\"image\": " + node + "}]}]}";
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(PSBJsonEncode(json, "", &bytes, &error)) << error;
        uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
        std::memcpy(buffer, bytes.data(), bytes.size());
        return std::unique_ptr<MTexPSBObject>(new MTexPSBObject(buffer, static_cast<uint32_t>(bytes.size())));
    };
    const auto node = [](const std::string& type, const std::string& pixels, const std::string& extra) {
        return "{\"width\": 4, \"height\": 4, \"type\": \"" + type + "\", \"pixel\": {\"$resource\": \"" + pixels +
               "\"}" + extra + "}";
    };
    for (const StoredFormatTwin& format : StoredFormatTwins()) {
        if (std::string(format.spec) == "ps3")
            continue; // its document is not walked: its pixels stay in the document
        SCOPED_TRACE(format.name);
        const std::string spec =
            std::string(format.spec).empty() ? "" : ", \"spec\": \"" + std::string(format.spec) + "\"";
        auto stored = document(format.spec, node(format.type, format.pixels, format.extra + spec));
        auto twin = document("", node("RGBA8", RepeatRow(format.twinRow), ""));
        ASSERT_EQ(stored->Textures().size(), 1u);
        ASSERT_NE(stored->Textures()[0]->texture, nullptr);
        // The stored picture at the left, its twin at the right: each pixel as the twin's. The
        // device draws a colour between two block colours within one step of the exact third
        // (llvmpipe's 85 is 84); the copies, decoded by the engine, are the same to the bit.
        const bool blocks = std::string(format.type).rfind("DXT", 0) == 0;
        const auto sameAsTwin = [&](const char* what, bool exact) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const uint32_t shown = ScreenPixel(x, y), twinShown = ScreenPixel(8 + x, y);
                    if (exact)
                        ASSERT_EQ(Hex(shown), Hex(twinShown)) << what << " at " << x << "," << y;
                    else
                        ASSERT_TRUE(PixelNear(shown, twinShown)) << what << " at " << x << "," << y;
                }
        };
        Frame([&] {
            DrawRect(0, 0, 4, 4, stored->Textures()[0]->texture, kBlendAlpha);
            DrawRect(8, 0, 12, 4, twin->Textures()[0]->texture, kBlendAlpha);
        });
        sameAsTwin("as stored", !blocks);
        auto writable = CreateTextureFromPSB(stored->Textures()[0]->node);
        auto writableTwin = CreateTextureFromPSB(twin->Textures()[0]->node);
        writable->MakeWritable();
        writableTwin->MakeWritable();
        ASSERT_NE(writable->pixelOperator, nullptr);
        for (MPSBTexture* t : {writable.get(), writableTwin.get()}) {
            t->pixelOperator->Grayscale(0);
            t->pixelOperator->Negate();
            t->dirty = true;
        }
        Frame([&] {
            writable->Bind();
            DrawRect(0, 0, 4, 4, writable->texture, kBlendAlpha);
            writableTwin->Bind();
            DrawRect(8, 0, 12, 4, writableTwin->texture, kBlendAlpha);
        });
        sameAsTwin("recoloured", true);
    }
}
