/*
 * Implements the headless drawing fixture. Make builds a display whose device factory records the
 * window device it creates in `device`. Frame and SceneInto wrap a lambda in a one-off DrawTask
 * and hand it to DrawScene, and the rectangle helpers turn screen-pixel rectangles into quads
 * around the screen centre. Pixels are read back through the GL device, and PixelNear and Argb
 * supply the tolerant comparison and the colour packing the tests use. Make must run before every
 * other helper, since each one goes through `device` or `display`.
 */
#include "tests/render/RenderFixture.h"

#include "src/win/d3d/MHeadlessWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

void RenderFixture::Make(int w, int h, int bw, int bh, bool depthStencil)
{
    width = w;
    height = h;
    config.screenWidth = w;
    config.screenHeight = h;
    // A zero back-buffer size falls back to the screen size, so Make(16, 16) gives a 16 x 16
    // window. The client size always follows the window size.
    config.windowWidth = bw ? bw : w;
    config.windowHeight = bh ? bh : h;
    config.clientWidth = config.windowWidth;
    config.clientHeight = config.windowHeight;
    config.useDepthStencil = depthStencil;
    auto* window = GetHeadlessWindow();
    ASSERT_NE(window, nullptr);
    // The factory keeps a raw pointer to the device whose unique_ptr it hands to the display, so
    // `device` dangles once `display` is reset in TearDown.
    display = std::make_unique<MDisplay>(0, config, [this, window](MDisplay&) {
        auto dev = std::make_unique<MWinD3DWin>(window, false, config.clientWidth, config.clientHeight, config);
        device = dev.get();
        return dev;
    });
    ASSERT_TRUE(display->IsCreated());
}

void RenderFixture::TearDown() { display.reset(); }

void RenderFixture::TearDownTestSuite() { CloseHeadlessWindow(); }

void RenderFixture::Frame(const std::function<void()>& draw)
{
    display->BeginFrame();
    display->SetCamera2D(0, 0, 1.0f, 0);
    // Render state is reset before and after the scene, so blend, stencil or shader settings from
    // one frame do not reach the next frame or the reads made between frames.
    device->ResetRenderState();
    DrawTask task(draw);
    // Clears to opaque black, the colour the tests expect wherever nothing was drawn.
    device->DrawScene(&task, nullptr, true, 0xFF000000u);
    device->ResetRenderState();
}

void RenderFixture::SceneInto(MTextureRecord* target, D3DCOLOR colour, const std::function<void()>& draw)
{
    DrawTask task(draw);
    device->DrawScene(&task, target, true, colour);
}

void RenderFixture::RectVertices(MDrawVertex v[4], float l, float t, float r, float b, uint32_t colour, float u0,
                                 float v0, float u1, float v1)
{
    MDisplay* d = MDisplay::Instance();
    // The neutral camera puts the origin at the screen centre, so half the screen size is
    // subtracted. On a 16 x 16 screen, the rectangle (0,0)-(8,16) becomes (-8,-8)-(0,8).
    const float ox = d->GetScreenWidth() / 2, oy = d->GetScreenHeight() / 2;
    // The corners go top-left, top-right, bottom-right, bottom-left: the fan order that
    // DrawPrimitiveUP with D3DPT_TRIANGLEFAN draws as two triangles.
    v[0] = {l - ox, t - oy, 0, colour, u0, v0};
    v[1] = {r - ox, t - oy, 0, colour, u1, v0};
    v[2] = {r - ox, b - oy, 0, colour, u1, v1};
    v[3] = {l - ox, b - oy, 0, colour, u0, v1};
}

void RenderFixture::FillRect(float l, float t, float r, float b, uint32_t colour)
{
    MDrawVertex v[4];
    RectVertices(v, l, t, r, b, colour);
    device->DrawUntexturedQuad(v);
}

void RenderFixture::DrawRect(float l, float t, float r, float b, MTextureRecord* texture, MBlendMode word,
                             uint32_t colour, float param, int filter, D3DCOLOR filterColour)
{
    MDrawVertex v[4];
    RectVertices(v, l, t, r, b, colour);
    device->DrawTexturedQuad(v, texture, word, param, filter, filterColour);
}

MTextureRecord* RenderFixture::SolidTexture(uint32_t argb, int w, int h)
{
    MTextureRecord* t = device->CreateTexture(w, h, D3DFMT_A8R8G8B8, false, 1);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), argb);
    device->UploadTexture(t, 0, {0, 0, w, h}, pixels.data(), w * 4);
    return t;
}

uint32_t RenderFixture::ScreenPixel(int x, int y) { return TexturePixel(device->GetScreenTexture(), x, y); }

uint32_t RenderFixture::BackBufferPixel(int x, int y)
{
    const auto px = device->GetDevice()->ReadPixels(device->GetDevice()->GetBackBuffer(), {x, y, x + 1, y + 1});
    // An empty read returns a fixed sentinel rather than indexing an empty vector, so the failing
    // comparison prints that value.
    return px.empty() ? 0xDEADBEEFu : px[0];
}

uint32_t RenderFixture::TexturePixel(MTextureRecord* record, int x, int y)
{
    const auto px = device->GetDevice()->ReadTexture(record->texture, {x, y, x + 1, y + 1});
    return px.empty() ? 0xDEADBEEFu : px[0];
}

std::string Hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, bool compareAlpha)
{
    // Compares one byte at a time, blue at shift 0 up to alpha at shift 24, and allows a
    // difference of 1 for rounding. So 0xFF7F0000 matches 0xFF800000, but 0xFF7E0000 does not.
    for (int shift = 0; shift < 32; shift += 8) {
        if (shift == 24 && !compareAlpha)
            continue;
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > 1)
            return ::testing::AssertionFailure() << "pixel " << Hex(actual) << " expected " << Hex(expected);
    }
    return ::testing::AssertionSuccess();
}

uint32_t Argb(double a, double r, double g, double b)
{
    // Each channel is clamped to [0, 1] and then rounded, so 0.5 gives lround(127.5) = 128 and 1.2
    // gives 255.
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}
