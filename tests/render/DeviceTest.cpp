/*
 * Tests for the GL render device, driven through RenderFixture. Make builds a display and device
 * for a screen size and a back buffer or window size. Frame wraps drawing in one frame. Each test
 * then reads pixels back from the back buffer, the screen or a texture, or checks render states,
 * draw statistics and the video-memory count. Several tests bring the device through a reset, by
 * simulated loss, resize or full screen, and check what survives it and what is recreated.
 */
#include "tests/render/RenderFixture.h"

#include "src/core/task/MClip.h"
#include "tests/base/LogTextCapture.h"

#include <thread>
#include <type_traits>
#include <vector>

using RenderDevice = RenderFixture;

// The expected rectangles fit the screen's aspect into the back buffer and centre it. For 1280x720
// in 1024x768 the scale is min(1024/1280, 768/720) = 0.8, which gives 1024x576 with bands of
// (768-576)/2 = 96 rows above and below. For 960x720 in 1280x720 the scale is 1, which leaves
// bands of (1280-960)/2 = 160 columns at each side.
TEST_F(RenderDevice, LetterboxKeepsBlackBandsAroundTheScreen)
{
    // One letterbox setup: sw and sh are the screen size, bw and bh the back buffer, and
    // depthStencil is passed on to Make.
    struct Case {
        int sw, sh, bw, bh;
        MRect inside; // first and last lit pixels are inside.left .. inside.right - 1
        bool depthStencil;
    };
    const Case cases[] = {
        {1280, 720, 1024, 768, {0, 96, 1024, 672}, false},
        {960, 720, 1280, 720, {160, 0, 1120, 720}, false},
        {960, 720, 1280, 720, {160, 0, 1120, 720}, true}, // screen-sized depth buffer, wider back buffer
    };
    for (const Case& c : cases) {
        Make(c.sw, c.sh, c.bw, c.bh, c.depthStencil);
        MRectF target, source;
        // The target rectangle must equal the lit area exactly, converted to floats. Half-pixel
        // offsets would fail this comparison.
        device->GetLetterboxRects(target, source);
        EXPECT_EQ(target, (MRectF{static_cast<float>(c.inside.left), static_cast<float>(c.inside.top),
                                  static_cast<float>(c.inside.right), static_cast<float>(c.inside.bottom)}));
        // The whole screen is filled white, so any pixel left black in the back buffer belongs to
        // a band.
        Frame([&] { FillRect(0, 0, static_cast<float>(c.sw), static_cast<float>(c.sh), 0xFFFFFFFFu); });
        // Midpoints of the lit area, so each edge probe is taken away from the corners.
        const int midX = (c.inside.left + c.inside.right) / 2, midY = (c.inside.top + c.inside.bottom) / 2;
        EXPECT_TRUE(PixelNear(BackBufferPixel(midX, c.inside.top), 0xFFFFFFFFu)) << c.sw;
        EXPECT_TRUE(PixelNear(BackBufferPixel(midX, c.inside.bottom - 1), 0xFFFFFFFFu)) << c.sw;
        EXPECT_TRUE(PixelNear(BackBufferPixel(c.inside.left, midY), 0xFFFFFFFFu)) << c.sw;
        EXPECT_TRUE(PixelNear(BackBufferPixel(c.inside.right - 1, midY), 0xFFFFFFFFu)) << c.sw;
        // Only cases with top and bottom bands check the black rows just outside the lit area,
        // here the first case with 96.
        if (c.inside.top > 0) {
            EXPECT_TRUE(PixelNear(BackBufferPixel(midX, c.inside.top - 1), 0xFF000000u)) << c.sw;
            EXPECT_TRUE(PixelNear(BackBufferPixel(midX, c.inside.bottom), 0xFF000000u)) << c.sw;
        }
        // Only cases with side bands check the columns just outside, here the 960x720 cases with
        // 160.
        if (c.inside.left > 0) {
            EXPECT_TRUE(PixelNear(BackBufferPixel(c.inside.left - 1, midY), 0xFF000000u)) << c.sw;
            EXPECT_TRUE(PixelNear(BackBufferPixel(c.inside.right, midY), 0xFF000000u)) << c.sw;
        }
        EXPECT_TRUE(device->Present());
        // The display is dropped at the end of each case, so the next Make starts without the
        // previous device.
        display.reset();
    }
}

TEST_F(RenderDevice, ClipBecomesScissorAndClearsStayInsideIt)
{
    Make(64, 48);
    Frame([&] {
        // Halves round away from zero and 10.4 rounds down, which gives the scissor stated in the
        // comment. The probes at x 10 and 21 and at y 9 and 21 sit one pixel outside it.
        display->SetClipRect({10.5f, 10.4f, 20.5f, 20.5f}); // scissor (11, 10, 21, 21)
        // The fill covers the whole screen, but only the scissor area turns red. Pixels no draw
        // reached read black.
        FillRect(0, 0, 64, 48, 0xFFFF0000u);
        display->SetClipRect({30, 30, 40, 40});
        // A device Clear must also honour the scissor. Only 30..39 on each axis turns green, and
        // the probes at 29 and 40 stay black.
        device->GetDevice()->Clear(D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
        // Restoring the full-screen clip is what the final render-state check relies on.
        display->SetClipRect({0, 0, 64, 48});
    });
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {10, 15, 0xFF000000u}, {11, 15, 0xFFFF0000u}, {20, 20, 0xFFFF0000u}, {21, 15, 0xFF000000u},
        {15, 9, 0xFF000000u},  {15, 10, 0xFFFF0000u}, {15, 21, 0xFF000000u}, {30, 30, 0xFF00FF00u},
        {39, 39, 0xFF00FF00u}, {40, 35, 0xFF000000u}, {29, 35, 0xFF000000u},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(PixelNear(ScreenPixel(p.x, p.y), p.colour)) << p.x << "," << p.y;
    // The full screen switches the scissor test off.
    EXPECT_EQ(device->GetDevice()->GetRenderState(D3DRS_SCISSORTESTENABLE), 0u);
}

// The first draw of each word sets up state. The second, identical draw is measured against
// counters taken between the two.
TEST_F(RenderDevice, RepeatedIdenticalDrawAppliesNoState)
{
    Make(32, 32);
    MTextureRecord* tex = SolidTexture(0xFF808080u);
    // The statistics are read through one pointer kept for the whole test, so each read sees the
    // current counters.
    const GLDeviceStats* stats = &device->GetDevice()->Stats();
    Frame([&] {
        // 0x105 is the only word here with the 0x100 bit, so only the compile and link counts are
        // checked for it.
        const MBlendMode words[] = {0x00, 0x01, 0x13, 0x105};
        for (MBlendMode word : words) {
            DrawRect(0, 0, 16, 16, tex, word, 0xFFFFFFFFu, 0, 2, 0x80FF0000u);
            // Snapshot after the first draw. Only the second draw may change these counters.
            const uint64_t changes = stats->stateChanges, rows = device->GetBlendRowsApplied(), draws = stats->draws;
            const uint64_t compiled = stats->shadersCompiled, linked = stats->programsLinked;
            DrawRect(0, 0, 16, 16, tex, word, 0xFFFFFFFFu, 0, 2, 0x80FF0000u);
            // Shaders are compiled once per index and programs linked once per pair.
            EXPECT_EQ(stats->shadersCompiled, compiled) << Hex(word);
            EXPECT_EQ(stats->programsLinked, linked) << Hex(word);
            if (word & 0x100)
                continue; // a destination draw copies the target every time
            // A repeated draw changes no render state, applies no blend rows and adds exactly one
            // draw.
            EXPECT_EQ(stats->stateChanges, changes) << Hex(word);
            EXPECT_EQ(device->GetBlendRowsApplied(), rows) << Hex(word);
            EXPECT_EQ(stats->draws, draws + 1) << Hex(word);
        }
    });
}

// Every texture format costs four bytes per texel: 300*200*4 = 240000 for A8, 64*64*4 = 16384 for
// DXT1 and 10*10*4 = 400 for R5G6B5.
TEST_F(RenderDevice, VideoMemoryCountsFourBytesPerTexelAndReturnsToZero)
{
    // The count must be 64-bit, so large totals neither wrap nor are truncated.
    static_assert(std::is_same_v<decltype(device->GetVideoMemory()), int64_t>);
    Make(32, 32, 0, 0, true);
    // The baseline already includes whatever Make allocated, such as the screen target and depth
    // buffer, so only the differences are checked.
    const int64_t base = device->GetVideoMemory();
    struct Case {
        const char* name;
        int w, h;
        uint32_t format;
        int64_t bytes;
    };
    const Case cases[] = {
        {"A8 300x200", 300, 200, D3DFMT_A8, 240000},
        {"DXT1 64x64", 64, 64, D3DFMT_DXT1, 16384},
        {"R5G6B5 10x10", 10, 10, D3DFMT_R5G6B5, 400},
    };
    std::vector<MTextureRecord*> records;
    int64_t expected = base;
    for (const Case& c : cases) {
        records.push_back(device->CreateTexture(c.w, c.h, c.format, false, 1));
        ASSERT_NE(records.back(), nullptr) << c.name;
        expected += c.bytes;
        EXPECT_EQ(device->GetVideoMemory(), expected) << c.name;
    }
    // The 10x10 D16 depth surface adds 200 bytes, two bytes per pixel, unlike the four per texel
    // of textures.
    MDepthStencilRecord* d16 = device->CreateDepthStencil(10, 10, D3DFMT_D16, 0, 0, true);
    ASSERT_NE(d16, nullptr);
    EXPECT_EQ(device->GetVideoMemory(), expected + 200);
    // Releasing everything must bring the count back exactly to the baseline.
    EXPECT_TRUE(device->ReleaseDepthStencil(d16));
    for (MTextureRecord* r : records)
        EXPECT_TRUE(device->ReleaseTexture(r));
    EXPECT_EQ(device->GetVideoMemory(), base);
    // A record already released is no longer listed, so a second release reports failure.
    EXPECT_FALSE(device->ReleaseTexture(records[0])); // no longer listed
}

TEST_F(RenderDevice, DeviceLossRecreatesRenderTargetsAndKeepsManagedTextures)
{
    Make(32, 32, 0, 0, true);
    MTextureRecord* managed = SolidTexture(0xFF336699u, 2, 2);
    MTextureRecord* target = device->CreateTexture(8, 8, D3DFMT_A8R8G8B8, true, 1);
    MTextureRecord* dynamic = device->CreateDynamicTexture(4, 4, D3DFMT_A8R8G8B8, false);
    MDepthStencilRecord* depth = device->CreateDepthStencil(8, 8, D3DFMT_D24S8, 0, 0, true);
    ASSERT_TRUE(managed && target && dynamic && depth);
    // The render target gets red content first, so its recreation can be told apart by its cleared
    // pixels.
    SceneInto(target, 0xFFFF0000u, [] {});
    EXPECT_TRUE(PixelNear(TexturePixel(target, 1, 1), 0xFFFF0000u));
    // The texture object is remembered to show the managed texture survives the reset as the same
    // object.
    GLTexture* managedTexture = managed->texture;
    const int64_t memory = device->GetVideoMemory();

    // With a resettable loss, the failing Present resets the device at once. The flag is then
    // clear and the video-memory total is unchanged.
    device->SimulateDeviceLoss(true);
    EXPECT_FALSE(device->Present());
    EXPECT_FALSE(device->IsDeviceLostFlag());
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_EQ(device->GetVideoMemory(), memory);
    EXPECT_EQ(managed->texture, managedTexture);
    // The managed texture keeps both its object and its contents.
    EXPECT_TRUE(PixelNear(TexturePixel(managed, 1, 1), 0xFF336699u));
    ASSERT_NE(target->texture, nullptr);
    EXPECT_FALSE(target->lost);
    // Render targets are recreated rather than restored, so their old red content is gone and
    // reads as transparent black.
    EXPECT_TRUE(PixelNear(TexturePixel(target, 1, 1), 0x00000000u)); // recreated empty
    // Dynamic textures, depth surfaces and the screen texture must all have new objects after the
    // reset.
    ASSERT_NE(dynamic->texture, nullptr);
    ASSERT_NE(depth->surface, nullptr);
    ASSERT_NE(device->GetScreenTexture(), nullptr);

    // A loss that cannot be reset yet keeps the flag until the device can be reset.
    device->SimulateDeviceLoss(false);
    EXPECT_FALSE(device->Present());
    EXPECT_TRUE(device->IsDeviceLostFlag());
    EXPECT_TRUE(display->IsDeviceLost());
    // Once the device becomes resettable, the next Present performs the reset. That Present still
    // reports failure, and it clears the flag.
    device->GetDevice()->SetDeviceResettable();
    EXPECT_FALSE(device->Present());
    EXPECT_FALSE(device->IsDeviceLostFlag());
    EXPECT_EQ(device->GetVideoMemory(), memory);
    // Drawing the managed texture over the screen after the second reset proves it is still usable
    // with its original colour.
    Frame([&] { DrawRect(0, 0, 32, 32, managed, 0); });
    EXPECT_TRUE(PixelNear(ScreenPixel(5, 5), 0xFF336699u));
    EXPECT_TRUE(device->Present());
}

TEST_F(RenderDevice, ARenderTargetThatCannotBeMadeAgainStaysLostAndUncounted)
{
    Make(32, 32);
    MTextureRecord* target = device->CreateTexture(4, 4, D3DFMT_A8R8G8B8, true, 1);
    ASSERT_NE(target, nullptr);
    const int64_t memory = device->GetVideoMemory();
    // A format the device no longer takes stands in for a re-creation the driver refuses.
    target->format = D3DFMT_UNKNOWN;
    device->SimulateDeviceLoss(true);
    // The result of this Present is not checked. Only the state of the record after the reset
    // matters.
    device->Present();
    EXPECT_TRUE(target->lost);
    EXPECT_EQ(target->texture, nullptr);
    EXPECT_EQ(target->surface, nullptr);
    // A target that could not be recreated leaves the count, so its 4*4*4 = 64 bytes are gone.
    EXPECT_EQ(device->GetVideoMemory(), memory - 4 * 4 * 4);
    // A lost target cannot be bound for rendering.
    EXPECT_FALSE(device->SetRenderTargetTexture(target));
    // The next reset makes it again once it can be made.
    target->format = D3DFMT_A8R8G8B8;
    // A second resettable loss makes the next Present try the recreation again, now with a valid
    // format.
    device->SimulateDeviceLoss(true);
    device->Present();
    EXPECT_FALSE(target->lost);
    ASSERT_NE(target->surface, nullptr);
    // Once recreated, the target is counted again at its full size.
    EXPECT_EQ(device->GetVideoMemory(), memory);
    EXPECT_TRUE(device->ReleaseTexture(target));
}

// No GL device makes a screen wider than its limit: the display says so once, with the limit the
// context reports, and the game draws on a screen the size of the window.
TEST_F(RenderDevice, AScreenWiderThanTheDeviceCanDrawFollowsTheWindow)
{
    // Captures the log text so the single warning line can be compared in full.
    LogTextCapture log;
    // The screen is one pixel wider than the device's largest surface side, and the window is
    // 64x48. Make uses assertions, so fatal failures inside it are checked.
    ASSERT_NO_FATAL_FAILURE(Make(MGLDevice::kMaxSurfaceSide + 1, 48, 64, 48));
    const uint32_t limit = device->MaxRenderTargetSide();
    // The reported limit must be plausible: at least 1024 and never above the device's own
    // maximum.
    EXPECT_GE(limit, 1024u);
    EXPECT_LE(limit, static_cast<uint32_t>(MGLDevice::kMaxSurfaceSide));
    EXPECT_EQ(log.Text(), "display: the screen of " + std::to_string(MGLDevice::kMaxSurfaceSide + 1) +
                              "x48 pixels is larger than the device can draw (at most " + std::to_string(limit) +
                              " pixels a side); the screen follows the window, 64x48\n");
    // The config is rewritten to the window size, so code reading the config sees the screen
    // actually drawn.
    EXPECT_EQ(config.screenWidth, 64);
    ASSERT_NE(device->GetScreenTexture(), nullptr);
    EXPECT_EQ(device->GetScreenTexture()->width, 64);
    EXPECT_EQ(device->GetScreenTexture()->height, 48);
    Frame([&] { FillRect(0, 0, 64, 48, 0xFF20C040u); });
    // A fill of the window-sized screen reaches its last pixel, (63, 47).
    EXPECT_TRUE(PixelNear(ScreenPixel(63, 47), 0xFF20C040u));
}

TEST_F(RenderDevice, RenderTargetsResetTheViewportAndReleasingOneRestoresTheBackBuffer)
{
    Make(32, 32);
    // Pairs of input and expected result: powers of two map to themselves and others round up, so
    // 65 becomes 128 and 1000 becomes 1024.
    const int powers[][2] = {{1, 1}, {2, 2}, {3, 4}, {64, 64}, {65, 128}, {1000, 1024}};
    for (const auto& p : powers)
        EXPECT_EQ(device->NextPowerOfTwo(p[0]), p[1]) << p[0];
    MTextureRecord* target = device->CreateTexture(16, 8, D3DFMT_A8R8G8B8, true, 1);
    display->SetViewport(2, 2, 4, 4);
    EXPECT_EQ(device->GetDevice()->GetViewport(), (D3DVIEWPORT{2, 2, 4, 4, 0, 1}));
    // Binding a render target resets the viewport to the whole target, 16x8 here, replacing the
    // 2,2,4,4 viewport set on the back buffer.
    ASSERT_TRUE(device->SetRenderTargetTexture(target));
    EXPECT_EQ(device->GetDevice()->GetViewport(), (D3DVIEWPORT{0, 0, 16, 8, 0, 1}));
    // Releasing the bound target leaves the back buffer as the render target again.
    EXPECT_TRUE(device->ReleaseTexture(target));
    EXPECT_EQ(device->GetDevice()->GetRenderTarget(), device->GetDevice()->GetBackBuffer());
}

TEST_F(RenderDevice, SamplerStatesFollowTheBoundRecordNotTheTexture)
{
    Make(32, 32);
    MTextureRecord* a = SolidTexture(0xFFFFFFFFu);
    MTextureRecord* b = SolidTexture(0xFFFFFFFFu);
    MGLDevice* gl = device->GetDevice();
    device->SetTexture(a);
    // A freshly bound record starts with point filtering and clamped addressing on stage 0.
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_POINT));
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_ADDRESSU), static_cast<uint32_t>(D3DTADDRESS_CLAMP));
    a->minFilter = 1;
    a->addressU = 1;
    // Rebinding the record already bound applies nothing, so its changed fields have no effect
    // yet.
    device->SetTexture(a); // same texture: the previous states stay
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_POINT));
    // Binding another record first forces the rebinding of a to apply its fields, which here read
    // as linear and wrap.
    device->SetTexture(b);
    device->SetTexture(a);
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_LINEAR));
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_ADDRESSU), static_cast<uint32_t>(D3DTADDRESS_WRAP));
    device->SetFilter(7, 7, 0); // unknown values leave the filters as they were
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_LINEAR));
    // The min filter and the mag filter are set separately by this call.
    device->SetFilter(0, 3, 0);
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_MINFILTER), static_cast<uint32_t>(D3DTEXF_POINT));
    EXPECT_EQ(gl->GetSamplerState(0, D3DSAMP_MAGFILTER), static_cast<uint32_t>(D3DTEXF_LINEAR));
}

TEST_F(RenderDevice, WindowResizesAndFullScreenGoThroughTheResetPath)
{
    Make(64, 48);
    const int64_t memory = device->GetVideoMemory();
    // A zero width gives a 1x1 back buffer, and the height of 500 becomes 1 as well.
    device->ResizeWindow(0, 500);
    EXPECT_EQ(device->GetBackBufferWidth(), 1);
    EXPECT_EQ(device->GetBackBufferHeight(), 1);
    EXPECT_EQ(device->GetDevice()->GetBackBuffer()->width, 1);
    // The 64x48 screen fits 128x48 at scale 1, centred between columns (128-64)/2 = 32 and 96.
    device->ResizeWindow(128, 48);
    MRectF target, source;
    device->GetLetterboxRects(target, source);
    EXPECT_EQ(target, (MRectF{32, 0, 96, 48}));
    // Both resizes go through a device reset, and the video-memory total comes out unchanged.
    EXPECT_EQ(device->GetVideoMemory(), memory);
    Frame([&] { FillRect(0, 0, 64, 48, 0xFF00FF00u); });
    // Column 31 lies in the left band and column 32 is the first lit one.
    EXPECT_TRUE(PixelNear(BackBufferPixel(31, 10), 0xFF000000u));
    EXPECT_TRUE(PixelNear(BackBufferPixel(32, 10), 0xFF00FF00u));
    // A mode the driver does not list is refused, which leaves the windowed back buffer width of
    // 128.
    device->EnterFullscreen(123, 45, 60); // not a listed mode
    EXPECT_FALSE(device->IsExclusiveFullScreen());
    EXPECT_EQ(device->GetBackBufferWidth(), 128);
}

TEST_F(RenderDevice, TexturesFromWorkerThreadsUploadOnTheMainThread)
{
    Make(16, 16);
    MTextureRecord* record = nullptr;
    std::thread loader([&] {
        // The record and upload are made on another thread. The pitch of 8 is two pixels of four
        // bytes.
        record = device->CreateTexture(2, 2, D3DFMT_A8R8G8B8, false, 1);
        const uint32_t pixels[4] = {0xFF102030u, 0xFF102030u, 0xFF102030u, 0xFF102030u};
        if (record)
            device->UploadTexture(record, 0, {0, 0, 2, 2}, pixels, 8);
    });
    // Joining before reading record orders the worker's writes before the main thread's checks.
    loader.join();
    ASSERT_NE(record, nullptr);
    // An upload from another thread is only queued, so the texture is still marked pending.
    EXPECT_TRUE(record->texture->pending.load());
    // The draw on the main thread performs the queued upload, which clears pending and shows the
    // uploaded colour.
    Frame([&] { DrawRect(0, 0, 16, 16, record, 0); });
    EXPECT_FALSE(record->texture->pending.load());
    EXPECT_TRUE(PixelNear(ScreenPixel(8, 8), 0xFF102030u));
}

TEST_F(RenderDevice, EveryShaderOfTheTablesCompilesAndASpreadOfThemLinks)
{
    Make(8, 8);
    MGLDevice* gl = device->GetDevice();
    // Every generated text compiles; linking is slow on a software rasterizer, so a spread of
    // indices covering every kind, group, filter and destination kind is linked and drawn.
    for (int ps = 0; ps < kPixelShaderCount; ++ps) {
        // Each pixel shader index is compiled alone and released at once, without linking.
        GLShader* shader = gl->CreatePixelShader(ps);
        EXPECT_NE(shader, nullptr) << ps;
        gl->ReleaseShader(shader);
    }
    MTextureRecord* tex = SolidTexture(0xFFFFFFFFu);
    Frame([&] {
        for (int vs = 0; vs < kVertexShaderCount; ++vs) {
            device->SetVertexShader(vs);
            // Multiplying by 41 modulo the count pairs each vertex shader with a pixel shader
            // spread across the table.
            device->SetPixelShader(vs * 41 % kPixelShaderCount);
            MDrawVertex v[4];
            RectVertices(v, 0, 0, 1, 1, 0xFFFFFFFFu);
            device->SetTexture(tex);
            // Each draw is a two-triangle fan over a 1x1 rectangle, enough to force a link for the
            // current pair.
            gl->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(MDrawVertex));
        }
        device->SetVertexShader(0);
        // Below 120 every seventh index is linked, below 272 every fifth, and from there every
        // index.
        for (int ps = 0; ps < kPixelShaderCount; ps += (ps < 120 ? 7 : (ps < 272 ? 5 : 1))) {
            device->SetPixelShader(ps);
            MDrawVertex v[4];
            RectVertices(v, 0, 0, 1, 1, 0xFFFFFFFFu);
            device->SetTexture(tex);
            gl->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(MDrawVertex));
        }
    });
    // No compile or link along the way may have failed.
    EXPECT_EQ(gl->Stats().shaderFailures, 0u);
}

// The vertex ring starts small and grows for a draw that does not fit it (a strip of 1 MB here,
// its leading degenerate triangles drawing nothing), then keeps drawing small ones.
TEST_F(RenderDevice, AStripLargerThanTheVertexRingIsDrawnWhole)
{
    Make(16, 16);
    MTextureRecord* tex = SolidTexture(0xFF2040C0u);
    MDrawVertex quad[4];
    RectVertices(quad, 0, 0, 16, 16, 0xFFFFFFFFu);
    // Enough vertices to fill 1 MB, far more than the ring holds at the start.
    const size_t count = (1u << 20) / sizeof(MDrawVertex);
    // Every vertex starts as the same corner, so all the leading triangles are degenerate and draw
    // nothing.
    std::vector<MDrawVertex> strip(count, quad[0]);
    // The last four vertices read corners 0, 1, 3, 2, so the final two strip triangles cover the
    // whole 16x16 rectangle.
    strip[count - 3] = quad[1];
    strip[count - 2] = quad[3];
    strip[count - 1] = quad[2];
    // A second round draws the same strip and small fills after the ring has grown.
    for (int round = 0; round < 2; ++round) {
        Frame([&] {
            FillRect(0, 0, 16, 16, 0xFF000000u);
            // A strip of n vertices has n - 2 triangles, which is the count passed.
            device->DrawTexturedStrip(strip.data(), static_cast<int>(count - 2), tex, 0, 0, 0, 0);
            // A small draw after the large one checks the ring keeps working after it grew.
            FillRect(0, 0, 4, 4, 0xFFFF0000u);
        });
        EXPECT_TRUE(PixelNear(ScreenPixel(8, 8), 0xFF2040C0u)) << round;
        EXPECT_TRUE(PixelNear(ScreenPixel(15, 15), 0xFF2040C0u)) << round;
        EXPECT_TRUE(PixelNear(ScreenPixel(1, 1), 0xFFFF0000u)) << round;
    }
}

TEST_F(RenderDevice, NestedClipScopesNarrowTheScissorThroughTheDisplay)
{
    Make(64, 48);
    Frame([&] {
        // World rectangles under the neutral camera: the screen centre is the origin.
        MClipScope outer({-32 + 8, -24 + 8, -32 + 40, -24 + 40}); // screen (8, 8, 40, 40)
        {
            // Inside both scopes the scissor is the intersection (20, 8, 40, 20), so only that
            // area turns red.
            MClipScope inner({-32 + 20, -24 + 0, -32 + 60, -24 + 20}); // screen (20, 0, 60, 20)
            FillRect(0, 0, 64, 48, 0xFFFF0000u);
        }
        // After the inner scope ends, the outer clip applies again, and the blue fill is limited
        // to (8, 30, 40, 40).
        FillRect(0, 30, 64, 48, 0xFF0000FFu);
    });
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    // The probes sit just inside and just outside the edges of each clipped area: red at (20, 8)
    // and (39, 19), black at x 19 and 40 and y 7 and 20, blue within (8, 30, 40, 40).
    const Probe probes[] = {
        {20, 8, 0xFFFF0000u},  {39, 19, 0xFFFF0000u}, {19, 10, 0xFF000000u}, {40, 10, 0xFF000000u},
        {25, 20, 0xFF000000u}, {25, 7, 0xFF000000u},  {8, 39, 0xFF0000FFu},  {39, 30, 0xFF0000FFu},
        {40, 35, 0xFF000000u}, {7, 35, 0xFF000000u},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(PixelNear(ScreenPixel(p.x, p.y), p.colour)) << p.x << "," << p.y;
    // Leaving the outer scope restores the full-screen clip.
    EXPECT_EQ(display->GetClipRect(), (MRectF{0, 0, 64, 48}));
}

TEST_F(RenderDevice, CopiesOfTheScreenAndClearedTextures)
{
    Make(32, 32);
    Frame([&] {
        FillRect(0, 0, 16, 32, 0xFFFF0000u);
        FillRect(16, 0, 32, 32, 0xFF0000FFu);
    });
    MTextureRecord* copy = device->GetScreenCopyTexture();
    // The screen copy is the screen texture itself, not a separate copy.
    EXPECT_EQ(copy, device->GetScreenTexture());
    MTextureRecord* capture = device->CreateTexture(8, 8, D3DFMT_A8R8G8B8, true, 1);
    const MRectF source{12, 4, 20, 12}; // straddles the red and blue halves
    // An 8x8 source into the 8x8 capture at scale 1: columns 0..3 come from screen x 12..15, which
    // are red, and columns 4..7 from 16..19, which are blue.
    device->BlitTexture(capture, nullptr, &source);
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 0, 0), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 3, 7), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 4, 0), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 7, 7), 0xFF0000FFu));
    const MRectF targetRect{2, 2, 4, 4};
    // The same 8x8 source is shrunk into the 2x2 rectangle at (2, 2), so (2, 2) is red and (3, 3)
    // is blue. Pixels outside the rectangle, such as (6, 6), become transparent black.
    device->BlitTexture(capture, nullptr, &targetRect, &source); // the rest of the target is cleared
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 2, 2), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 3, 3), 0xFF0000FFu));
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 6, 6), 0x00000000u));
    // Clearing a render target makes it transparent black.
    EXPECT_TRUE(device->ClearTexture(capture));
    EXPECT_TRUE(PixelNear(TexturePixel(capture, 2, 2), 0x00000000u));
    MTextureRecord* plain = SolidTexture(0xFFFFFFFFu);
    EXPECT_FALSE(device->ClearTexture(plain)); // not a render target
}

TEST_F(RenderDevice, SplitViewsDrawTheSameVerticesIntoEachHalf)
{
    Make(64, 32);
    // Mode 2 splits the 64-wide screen into two 32-wide views.
    display->SetViewMode(2);
    ASSERT_TRUE(display->IsMultiView());
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    Frame([&] {
        MDrawVertex quad[4];
        // The quad covers half the screen width, 16 of 64. Scaled into a 32-pixel view it lights 8
        // columns: 0..7 in view 0 and 32..39 in view 1.
        RectVertices(quad, 0, 0, 16, 32, 0xFF00FF00u);
        // The drawer's pattern: view 0, draw, view 1, draw the same array again.
        display->SelectView(0);
        device->DrawTexturedQuad(quad, white, 0, 0, 0, 0);
        display->SelectView(1);
        device->DrawTexturedQuad(quad, white, 0, 0, 0, 0);
        display->SelectView(2);
    });
    struct Probe {
        int x;
        uint32_t colour;
    };
    const Probe probes[] = {{0, 0xFF00FF00u},  {7, 0xFF00FF00u},  {8, 0xFF000000u}, {31, 0xFF000000u},
                            {32, 0xFF00FF00u}, {39, 0xFF00FF00u}, {40, 0xFF000000u}};
    for (const Probe& p : probes) {
        EXPECT_TRUE(PixelNear(ScreenPixel(p.x, 0), p.colour)) << p.x;
        EXPECT_TRUE(PixelNear(ScreenPixel(p.x, 31), p.colour)) << p.x;
    }
    // The test goes back to the single-view mode before it ends.
    display->SetViewMode(0);
}

TEST_F(RenderDevice, ExclusiveFullScreenForAListedModeAndBack)
{
    Make(64, 48, 100, 60);
    // The headless driver lists one mode; entering it resets the device at that size.
    ASSERT_FALSE(device->GetModes().empty());
    const MWinD3DWin::Mode mode = device->GetModes()[0];
    const int64_t memory = device->GetVideoMemory();
    // Entering a listed mode resets the device at that size, and the video-memory total is
    // unchanged.
    device->EnterFullscreen(mode.width, mode.height, mode.refresh);
    EXPECT_TRUE(device->IsExclusiveFullScreen());
    EXPECT_TRUE(config.fullScreenMode);
    EXPECT_TRUE(config.fullScreenTypePure);
    EXPECT_EQ(device->GetBackBufferWidth(), mode.width);
    EXPECT_EQ(device->GetVideoMemory(), memory);
    device->EnterFullscreen(mode.width, mode.height, mode.refresh); // already there: nothing
    device->ResizeWindow(300, 200);                                 // ignored in exclusive full screen
    EXPECT_EQ(device->GetBackBufferWidth(), mode.width);
    // Leaving full screen sizes the back buffer to the screen, 64x48, not to the 100x60 it had
    // before.
    device->LeaveFullscreen();
    EXPECT_FALSE(device->IsExclusiveFullScreen());
    EXPECT_FALSE(config.fullScreenMode);
    EXPECT_EQ(device->GetBackBufferWidth(), 64); // the screen size
    EXPECT_EQ(device->GetBackBufferHeight(), 48);
    // The white fill reaches the back buffer's last pixel, which shows the screen maps one to one
    // after leaving full screen.
    Frame([&] { FillRect(0, 0, 64, 48, 0xFFFFFFFFu); });
    EXPECT_TRUE(PixelNear(BackBufferPixel(63, 47), 0xFFFFFFFFu));
}
