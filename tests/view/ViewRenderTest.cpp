// Drawing views on the GL device, read back: primitives, and captures whose texels equal the
// screen's (within one step per channel).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "src/core/display/MPrimitives.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"
#include "src/core/view/MPictureLayer.h"
#include "tests/render/RenderFixture.h"

namespace {

class ViewRender : public RenderFixture {
protected:
    // World coordinates of a screen point under the neutral camera.
    float X(float screenX) const { return screenX - static_cast<float>(width) / 2; }
    float Y(float screenY) const { return screenY - static_cast<float>(height) / 2; }

    // A texture the size of the screen whose every pixel differs from its neighbours.
    MTextureRecord* PatternTexture()
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y * width + x)] = Pattern(x, y);
        MTextureRecord* t = device->CreateTexture(width, height, D3DFMT_A8R8G8B8, false, 1);
        device->UploadTexture(t, 0, {0, 0, width, height}, pixels.data(), width * 4);
        return t;
    }
    static uint32_t Pattern(int x, int y)
    {
        return 0xFF000000u | (static_cast<uint32_t>(x * 3 & 255) << 16) | (static_cast<uint32_t>(y * 5 & 255) << 8) |
               static_cast<uint32_t>((x + y) & 255);
    }
};

TEST_F(ViewRender, RectanglesPolygonsAndEllipsesFillTheirPixels)
{
    Make(64, 48);
    Frame([&] {
        FillRectColor(0x00FF00FFu, 0.0f, X(4), Y(4), X(20), Y(12));  // opaque green
        FillRectColor(0xFF000080u, 0.0f, X(30), Y(4), X(40), Y(12)); // red at half opacity
        FillPolygon({{X(4), Y(20)}, {X(24), Y(20)}, {X(24), Y(40)}}, 0.0f);
        DrawEllipse(0x0000FFFFu, X(40), Y(20), X(60), Y(40), 0.0f);
    });
    EXPECT_TRUE(PixelNear(ScreenPixel(5, 5), 0xFF00FF00u, false));
    EXPECT_TRUE(PixelNear(ScreenPixel(19, 11), 0xFF00FF00u, false));
    EXPECT_TRUE(PixelNear(ScreenPixel(20, 12), 0xFF000000u, false));
    EXPECT_TRUE(PixelNear(ScreenPixel(35, 8), Argb(1, 128 / 255.0, 0, 0), false));
    // The polygon is yellow whatever the colour of the call before.
    EXPECT_TRUE(PixelNear(ScreenPixel(22, 22), 0xFFFFFF00u, false));
    EXPECT_TRUE(PixelNear(ScreenPixel(6, 38), 0xFF000000u, false));
    // The ellipse fills its middle and leaves its bounding box's corners.
    EXPECT_TRUE(PixelNear(ScreenPixel(50, 30), 0xFF0000FFu, false));
    EXPECT_TRUE(PixelNear(ScreenPixel(41, 21), 0xFF000000u, false));
}

TEST_F(ViewRender, ACaptureHoldsTheScreenPixelsUnderItsRoundedRectangle)
{
    Make(160, 140);
    MTextureRecord* pattern = PatternTexture();
    MCapture capture(X(10.7f), Y(20.4f), X(110.6f), Y(120.6f));
    MCaptured view(&capture);
    Frame([&] {
        DrawRect(0, 0, 160, 140, pattern, kBlendAlpha);
        capture.Draw(0);
    });
    MTextureRecord* texture = capture.GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 100);
    EXPECT_EQ(texture->height, 101);
    for (int y = 0; y < 101; y += 10) {
        for (int x = 0; x < 100; x += 9) {
            EXPECT_TRUE(PixelNear(TexturePixel(texture, x, y), ScreenPixel(11 + x, 20 + y), false)) << x << "," << y;
            EXPECT_TRUE(PixelNear(TexturePixel(texture, x, y), Pattern(11 + x, 20 + y), false)) << x << "," << y;
        }
    }
    EXPECT_TRUE(PixelNear(TexturePixel(texture, 99, 100), ScreenPixel(110, 120), false));

    // The view shows the capture elsewhere, at its opacity over black.
    view.SetPosition(X(0), Y(0));
    view.opacity = 255.0f;
    Frame([&] { view.Draw(0); });
    EXPECT_TRUE(PixelNear(ScreenPixel(0, 0), Pattern(11, 20), false));
    EXPECT_TRUE(PixelNear(ScreenPixel(57, 33), Pattern(68, 53), false));
    EXPECT_TRUE(PixelNear(ScreenPixel(120, 5), 0xFF000000u, false));
    view.opacity = 0.0f;
    Frame([&] { view.Draw(0); });
    EXPECT_TRUE(PixelNear(ScreenPixel(57, 33), 0xFF000000u, false));
    device->ReleaseTexture(pattern);
}

TEST_F(ViewRender, ACapturePartlyOffTheScreenHoldsTheOnScreenPart)
{
    Make(64, 48);
    MTextureRecord* pattern = PatternTexture();
    MCapture capture(X(-20), Y(30), X(16), Y(70));
    Frame([&] {
        DrawRect(0, 0, 64, 48, pattern, kBlendAlpha);
        capture.Draw(0);
    });
    MTextureRecord* texture = capture.GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 16);
    EXPECT_EQ(texture->height, 18);
    EXPECT_TRUE(PixelNear(TexturePixel(texture, 0, 0), ScreenPixel(0, 30), false));
    EXPECT_TRUE(PixelNear(TexturePixel(texture, 15, 17), ScreenPixel(15, 47), false));
    device->ReleaseTexture(pattern);
}

// Moves every vertex by a fixed offset.
class TranslatingModulator : public MVertexModulator {
public:
    explicit TranslatingModulator(float dx) : m_dx(dx) {}
    void ModulatePoint(float& x, float&) const override { x += m_dx; }

private:
    float m_dx;
};

TEST_F(ViewRender, AModulatedPictureDrawsItsGridOfStripsOverTheSamePixels)
{
    Make(64, 48);
    std::vector<uint32_t> pixels(64 * 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            pixels[static_cast<size_t>(y * 64 + x)] = Pattern(x, y);
    PictureData picture;
    picture.width = 64;
    picture.height = 48;
    picture.pieces.push_back({0, 0, 64, 48, CreateTextureFromPixels(pixels.data(), 64, 48)});
    MPictureLayer layer(&picture, 0, 0, 40, 30);
    layer.x = X(8);
    layer.y = Y(6);
    Frame([&] { layer.Draw(0); });
    EXPECT_TRUE(PixelNear(ScreenPixel(8, 6), Pattern(0, 0), false));
    EXPECT_TRUE(PixelNear(ScreenPixel(47, 35), Pattern(39, 29), false));
    EXPECT_TRUE(PixelNear(ScreenPixel(48, 20), 0xFF000000u, false));
    std::vector<uint32_t> plain;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            plain.push_back(ScreenPixel(x, y));

    // A modulator that leaves the vertices where they are: the grid covers the same pixels.
    TranslatingModulator still(0.0f);
    layer.AddVertexModulator(&still);
    layer.SetMeshSize(7.0f);
    Frame([&] { layer.Draw(0); });
    int differing = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (!PixelNear(ScreenPixel(x, y), plain[static_cast<size_t>(y * 64 + x)], false))
                ++differing;
    EXPECT_EQ(differing, 0);

    // Moved vertices carry their texels along.
    layer.RemoveVertexModulator(&still);
    TranslatingModulator moved(5.0f);
    layer.AddVertexModulator(&moved);
    Frame([&] { layer.Draw(0); });
    EXPECT_TRUE(PixelNear(ScreenPixel(13, 6), Pattern(0, 0), false));
    EXPECT_TRUE(PixelNear(ScreenPixel(30, 17), Pattern(17, 11), false));
    EXPECT_TRUE(PixelNear(ScreenPixel(10, 10), 0xFF000000u, false));
}

} // namespace

namespace {

TEST_F(ViewRender, ACaptureReadsBackItsKnownRectanglesTopDownAtTheAskedSize)
{
    Make(64, 48);
    MCapture capture(X(0), Y(0), X(32), Y(16));
    Frame([&] {
        // Left half red, right half green in the upper 8 rows; blue below.
        FillRectColor(0xFF0000FFu, 0.0f, X(0), Y(0), X(16), Y(8));
        FillRectColor(0x00FF00FFu, 0.0f, X(16), Y(0), X(32), Y(8));
        FillRectColor(0x0000FFFFu, 0.0f, X(0), Y(8), X(32), Y(16));
        capture.Draw(0);
    });
    ASSERT_NE(capture.GetTexture(), nullptr);
    auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 2 && std::abs(p[1] - g) <= 2 && std::abs(p[2] - b) <= 2;
    };
    // Same size: the four corners of known colour, rows top to bottom.
    std::vector<uint8_t> bgra(32 * 16 * 4);
    ASSERT_TRUE(capture.ReadBack32(bgra.data(), 32, 16));
    auto at = [&](int x, int y) { return bgra.data() + (y * 32 + x) * 4; };
    EXPECT_TRUE(near(at(1, 1), 0, 0, 255));  // red as B, G, R
    EXPECT_TRUE(near(at(30, 1), 0, 255, 0)); // green
    EXPECT_TRUE(near(at(1, 14), 255, 0, 0)); // blue
    EXPECT_TRUE(near(at(30, 14), 255, 0, 0));
    // Half size in three-byte red, green, blue: each quarter keeps its colour.
    std::vector<uint8_t> rgb(16 * 8 * 3);
    ASSERT_TRUE(CaptureSceneRGB24(&capture, rgb.data(), 16, 8));
    auto rgbAt = [&](int x, int y) { return rgb.data() + (y * 16 + x) * 3; };
    EXPECT_TRUE(near(rgbAt(1, 1), 255, 0, 0));
    EXPECT_TRUE(near(rgbAt(14, 1), 0, 255, 0));
    EXPECT_TRUE(near(rgbAt(1, 6), 0, 0, 255));
    EXPECT_TRUE(near(rgbAt(14, 6), 0, 0, 255));
}

} // namespace
