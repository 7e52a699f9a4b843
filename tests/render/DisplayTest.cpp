/*
 * Tests for MDisplay against MFakeDisplayDevice. The fake records the scissor, viewport, view
 * matrix, drawn quads and fans, scene calls and per-view calls it receives. The fixture builds
 * each display from config through a factory lambda. The display owns the device it makes, and the
 * fixture keeps a raw pointer to it. Cases cover clip rounding, camera projection, transform
 * upload, view modes, frame counting, safe-area overlays, scene regions, the looper hook and
 * screens too large for a device or for any display.
 */
#include "src/core/base/MFakePlatform.h"
#include "src/core/display/D3DSceneRegion.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "tests/base/LogTextCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test makes its display through Make or MakeSized. TearDown destroys it and removes any fake
// clock installed with SetClock.
class DisplayFixture : public ::testing::Test {
protected:
    void Make(int w, int h)
    {
        config.screenWidth = w;
        config.screenHeight = h;
        // The factory reads the screen size from the display it is building, and keeps a
        // non-owning pointer to the device it hands over.
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            device = dev.get();
            return dev;
        });
        // A failed assertion here only returns from Make, so a test continues after it.
        ASSERT_TRUE(display->IsCreated());
    }
    // A display of these screen and window sizes, each device its factory makes set up by `adjust`.
    void MakeSized(int screenW, int screenH, int windowW, int windowH,
                   const std::function<void(MFakeDisplayDevice&)>& adjust)
    {
        config.screenWidth = screenW;
        config.screenHeight = screenH;
        config.windowWidth = windowW;
        config.windowHeight = windowH;
        // Unlike Make, this factory leaves device unset and does not assert creation. Callers
        // check IsCreated themselves, since some of these displays are meant to fail.
        display = std::make_unique<MDisplay>(0, config, [&adjust](MDisplay& d) {
            auto dev = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            adjust(*dev);
            return dev;
        });
    }
    void TearDown() override
    {
        // The display, and with it the device, is destroyed before the clock is cleared.
        display.reset();
        SetClock(nullptr);
    }
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    // Points into the display's device. It is valid only until display is reset or replaced.
    MFakeDisplayDevice* device = nullptr;
};

} // namespace

TEST_F(DisplayFixture, ClipRectangleBecomesTheRoundedScissorOrSwitchesItOff)
{
    Make(640, 480);
    struct Case {
        const char* name;
        MRectF clip;
        bool enabled;
        MRect scissor;
    };
    // Rounding is to the nearest integer with halves away from zero: -0.5 gives -1, 10.5 gives 11,
    // 0.4 gives 0 and -0.4 gives 0. 479.5 rounds to the full 480, yet the scissor stays on because
    // the clip rectangle itself is not the full screen.
    const Case cases[] = {
        {"halves round away from zero", {-0.5f, 0.4f, 10.5f, 20.5f}, true, {-1, 0, 11, 21}},
        {"bottom half a pixel short", {0, 0, 640, 479.5f}, true, {0, 0, 640, 480}},
        {"exactly the full screen", {0, 0, 640, 480}, false, {}},
        {"negative fractions", {-2.5f, -0.4f, 3.49f, 4.51f}, true, {-3, 0, 3, 5}},
    };
    for (const Case& c : cases) {
        // The fake is preset to the opposite of the expected state, so the assertion proves
        // SetClipRect wrote it.
        device->scissorEnabled = !c.enabled;
        device->scissor = {};
        display->SetClipRect(c.clip);
        EXPECT_EQ(device->scissorEnabled, c.enabled) << c.name;
        if (c.enabled) {
            EXPECT_EQ(device->scissor, c.scissor) << c.name;
        }
        // The clip rectangle is kept unrounded.
        EXPECT_EQ(display->GetClipRect(), c.clip) << c.name;
    }
}

TEST_F(DisplayFixture, ProjectRectUnderTheNeutralCameraAndUnderZoom)
{
    Make(640, 480);
    // The camera is set inside a frame, starting from the neutral state.
    display->BeginFrame();
    display->SetCamera2D(0, 0, 1.0f, 0);
    struct Case {
        const char* name;
        float zoom, angle;
        MRectF in, out;
    };
    // World (0, 0) maps to the screen centre (320, 240). Zoom 2 doubles offsets, so (10, 20) lands
    // at (340, 280). A 90-degree turn maps the 10x20 rectangle to a 20x10 one, (320, 230) to (340,
    // 240).
    const Case cases[] = {
        {"neutral: centre origin, y down", 1.0f, 0, {-320, -240, 320, 240}, {0, 0, 640, 480}},
        {"neutral small", 1.0f, 0, {0, 0, 10, 20}, {320, 240, 330, 260}},
        {"zoom 2 doubles around the centre", 2.0f, 0, {0, 0, 10, 20}, {320, 240, 340, 280}},
        {"zoom 2 full", 2.0f, 0, {-160, -120, 160, 120}, {0, 0, 640, 480}},
        {"quarter turn swaps the axes", 1.0f, 90, {0, 0, 10, 20}, {320, 230, 340, 240}},
    };
    for (const Case& c : cases) {
        display->SetCamera2D(0, 0, c.zoom, c.angle);
        const MRectF r = display->ProjectRect(c.in);
        EXPECT_NEAR(r.left, c.out.left, 1e-3) << c.name;
        EXPECT_NEAR(r.top, c.out.top, 1e-3) << c.name;
        EXPECT_NEAR(r.right, c.out.right, 1e-3) << c.name;
        EXPECT_NEAR(r.bottom, c.out.bottom, 1e-3) << c.name;
    }
}

TEST_F(DisplayFixture, TransformUploadPlacesTheScreenPlaneAtHalfTheHeight)
{
    Make(640, 480);
    Matrix3x4 m;
    m.m[0][1] = 2; // x depends on y
    m.m[0][3] = 7;
    m.m[1][3] = -3;
    display->UploadTransform(m);
    // The 3x4 matrix arrives transposed, so the translation 7, -3 sits in row 3 of the view
    // matrix.
    EXPECT_FLOAT_EQ(device->view.m[1][0], 2); // transposed
    EXPECT_FLOAT_EQ(device->view.m[3][0], 7);
    EXPECT_FLOAT_EQ(device->view.m[3][1], -3);
    // The z translation is half the 480-pixel screen height, 240.
    EXPECT_FLOAT_EQ(device->view.m[3][2], 240);
    EXPECT_FLOAT_EQ(device->view.m[3][3], 1);
}

TEST_F(DisplayFixture, ViewModesWithoutStereo)
{
    Make(640, 480);
    // Mode 3 is ignored; mode 1 has no views without stereo and is refused.
    display->SetViewMode(3);
    EXPECT_EQ(display->GetViewMode(), 0);
    display->SetViewMode(1);
    EXPECT_EQ(display->GetViewMode(), 0);
    EXPECT_EQ(display->GetScreenWidth(), 640);
    // Neither refused mode reached the device's per-view call.
    EXPECT_TRUE(device->perViewCalls.empty());
    // Switching to the current mode still resets the clip and recomputes the size.
    display->SetClipRect({1, 2, 3, 4});
    display->SetViewMode(0);
    EXPECT_EQ(display->GetClipRect(), (MRectF{0, 0, 640, 480}));
    EXPECT_EQ(display->GetViewRect(), (MRectF{0, 0, 640, 480}));
    // Mode 2 splits the screen into halves; view 1 is the right half.
    display->SetViewMode(2);
    EXPECT_TRUE(display->IsMultiView());
    display->SelectView(1);
    // In mode 2 each view is 320 wide, and view 1 starts at x 320.
    EXPECT_EQ(device->viewport, (D3DVIEWPORT{320, 0, 320, 480, 0, 1}));
    display->SetClipRect({10, 0, 20, 10});
    // Clip x coordinates are halved into the view and shifted by its left edge: 10 becomes 320 + 5
    // = 325 and 20 becomes 330. The y coordinates are unchanged.
    EXPECT_EQ(device->scissor, (MRect{325, 0, 330, 10}));
    display->SelectView(0);
    EXPECT_EQ(device->viewport, (D3DVIEWPORT{0, 0, 320, 480, 0, 1}));
    // Selecting view 0 reapplies the same clip without the 320 offset, giving 5..10.
    EXPECT_EQ(device->scissor, (MRect{5, 0, 10, 10}));
}

TEST_F(DisplayFixture, ViewModeOneWithStereoUsesThePerViewSize)
{
    config.screenWidth = 640;
    config.screenHeight = 480;
    // The fake reports stereo with 400x300 views placed side by side.
    display = std::make_unique<MDisplay>(0, config, [this](MDisplay&) {
        auto dev = std::make_unique<MFakeDisplayDevice>(640.0f, 480.0f);
        dev->stereo = true;
        dev->perViewWidth = 400;
        dev->perViewHeight = 300;
        dev->viewRects[0] = {0, 0, 400, 300};
        dev->viewRects[1] = {400, 0, 800, 300};
        device = dev.get();
        return dev;
    });
    display->SetViewMode(1);
    EXPECT_EQ(display->GetViewMode(), 1);
    // In mode 1 the screen takes the per-view size, and the extents centre on it: plus or minus
    // 200 by plus or minus 150.
    EXPECT_EQ(display->GetScreenWidth(), 400);
    EXPECT_EQ(display->GetExtents(), (MRectF{-200, -150, 200, 150}));
    ASSERT_EQ(device->perViewCalls.size(), 1u);
    EXPECT_TRUE(device->perViewCalls[0]);
    // The view rectangle spans both views, 0..800 by 300.
    EXPECT_EQ(display->GetViewRect(), (MRectF{0, 0, 800, 300}));
    display->SelectView(1);
    EXPECT_EQ(device->viewport, (D3DVIEWPORT{400, 0, 400, 300, 0, 1}));
}

TEST_F(DisplayFixture, FramesPerSecondChangesOncePerWholeSecond)
{
    MFakeClock clock;
    SetClock(&clock);
    Make(640, 480);
    display->BeginFrame(); // the second starts here
    for (int i = 0; i < 59; ++i) {
        // The clock counts microseconds, so 59 steps of 16000 reach 0.944 s, still short of a
        // second, and the count stays 0.
        clock.Advance(16000);
        display->BeginFrame();
    }
    EXPECT_EQ(display->GetFPS(), 0);
    clock.Advance(60000); // 1.004 s after the start: 61 frames counted
    display->BeginFrame();
    // 61 frames: the first, the 59 that followed, and this one.
    EXPECT_EQ(display->GetFPS(), 61);
    // A stall of several seconds: the second start catches up and the count restarts.
    clock.Advance(3500000);
    display->BeginFrame();
    // After the stall, frames at 4.504 s and 4.904 s read 1. The frame at 5.004 s is the second
    // since the restart and reports 2.
    EXPECT_EQ(display->GetFPS(), 1);
    clock.Advance(400000);
    display->BeginFrame();
    EXPECT_EQ(display->GetFPS(), 1);
    clock.Advance(100000);
    display->BeginFrame();
    EXPECT_EQ(display->GetFPS(), 2);
}

TEST_F(DisplayFixture, ExtentsSafeAreaAndOverlays)
{
    Make(640, 480);
    display->SetSafeRatio(0.9f, 0.8f);
    EXPECT_EQ(display->GetExtents(), (MRectF{-320, -240, 320, 240}));
    // 320 * 0.9 = 288 and 240 * 0.8 = 192.
    EXPECT_EQ(display->GetSafeExtents(), (MRectF{-288, -192, 288, 192}));
    display->UpdateExtents(1);
    // Mode 1 widens the extents to 16:9 at the same height: 320 * 16 / 12.
    EXPECT_FLOAT_EQ(display->GetExtents().left, -320.0f * 16 / 12);
    display->UpdateExtents(0);
    display->DrawSafeScreenBounds();
    // Nothing is drawn until drawing the safe bounds is switched on.
    EXPECT_TRUE(device->quads.empty());
    display->SetDrawSafeBounds(true);
    display->DrawSafeScreenBounds();
    // Four translucent red bands, one per side, each ending at the safe edge.
    ASSERT_EQ(device->quads.size(), 4u);
    EXPECT_EQ(device->quads[0][0].color, 0x80FF0000u);
    EXPECT_FLOAT_EQ(device->quads[0][2].y, -192); // top band ends at the safe top
    EXPECT_FLOAT_EQ(device->quads[3][1].x, -288); // left band ends at the safe left
    display->SetDrawTearingGauge(true);
    display->DrawTearingTestGauge();
    // The tearing gauge adds one quad, and the fan count reaches five.
    EXPECT_EQ(device->quads.size(), 5u);
    EXPECT_EQ(device->fans.size(), 5u);
}

TEST_F(DisplayFixture, NestedSceneRegionsOpenTheSceneOnce)
{
    Make(640, 480);
    {
        D3DSceneRegion outer(device, false, true, 0);
        EXPECT_EQ(D3DSceneRegion::Depth(), 1);
        {
            D3DSceneRegion inner(device, true, false, 0);
            EXPECT_EQ(D3DSceneRegion::Depth(), 2);
        }
        // The inner region closes without ending the scene while the outer region is still open.
        EXPECT_EQ(device->endScenes, 0);
    }
    EXPECT_EQ(device->beginScenes, 1);
    EXPECT_EQ(device->endScenes, 1);
    // Only the outermost region opens and closes the scene, and one clear was issued.
    EXPECT_EQ(device->clears, 1);
    EXPECT_EQ(D3DSceneRegion::Depth(), 0);
}

TEST_F(DisplayFixture, TheLoopStartsEveryFrameThroughThePreLoopHook)
{
    MLooper looper;
    Make(640, 480);
    // The looper gets the display as presenter, so each RunFrame goes through the display's
    // pre-loop hook.
    looper.SetPresenter(display.get());
    struct Idle : MTask {
        void Update() override {}
    };
    looper.Begin(new Idle());
    const int uploads = device->worldUploads;
    // An extra matrix is pushed to show the hook rebuilds the stack each frame.
    display->TransformStack().push_back(Matrix3x4::Identity());
    ASSERT_TRUE(looper.RunFrame());
    EXPECT_EQ(device->worldUploads, uploads + 1);
    // The extra entry is gone, and one entry is left after the hook starts the frame again.
    EXPECT_EQ(display->TransformStack().size(), 1u); // cleared and started again
    ASSERT_TRUE(looper.RunFrame());
    // Each frame uploads the world transform exactly once.
    EXPECT_EQ(device->worldUploads, uploads + 2);
}

TEST_F(DisplayFixture, ADeviceThatFailsLeavesAnInertDisplay)
{
    config.screenWidth = 320;
    config.screenHeight = 200;
    display = std::make_unique<MDisplay>(0, config, [](MDisplay&) {
        auto dev = std::make_unique<MFakeDisplayDevice>(320.0f, 200.0f);
        dev->createSucceeds = false;
        return dev;
    });
    EXPECT_FALSE(display->IsCreated());
    EXPECT_EQ(display->GetDevice(), nullptr);
    // With no device, these calls must do nothing, and the display does not report a lost device.
    display->BeginFrame();
    display->SetClipRect({1, 2, 3, 4});
    display->SetViewMode(2);
    display->Present();
    EXPECT_FALSE(display->IsDeviceLost());
    // The view rectangle falls back to the configured 320x200 screen.
    EXPECT_EQ(display->GetViewRect(), (MRectF{0, 0, 320, 200}));
}

// A screen larger than the device can draw into: the device fails to make it (as the GL device
// does), the display says so in one line and makes the device again with the screen following the
// window; when the window is too large as well, or the device cannot tell its limit, it does not.
TEST_F(DisplayFixture, AScreenTheDeviceCannotDrawFollowsTheWindowOrLeavesNoDevice)
{
    // "too wide": 2048 > 1024, so the first device fails and a second one is made at 800x600. "too
    // tall" shows the display redoes the screen even when the device came up at 200x40000, because
    // 40000 exceeds the reported 16384. A window of 2000 > 1024 is not tried, so config keeps
    // 3000x3000 and no device remains. A limit of 0 skips the check.
    const struct Case {
        const char* name;
        int screenW, screenH, windowW, windowH;
        uint32_t limit;  // what the device reports (0: it cannot tell)
        bool limitHolds; // the device fails to come up with a screen beyond the limit
        bool created;
        int finalScreenW, finalScreenH, devicesMade;
        std::string log;
    } kCases[] = {
        {"a screen that fits", 1024, 768, 640, 480, 1024, true, true, 1024, 768, 1, ""},
        {"too wide", 2048, 480, 800, 600, 1024, true, true, 800, 600, 2,
         "display: the screen of 2048x480 pixels is larger than the device can draw (at most 1024 pixels a side); "
         "the screen follows the window, 800x600\n"},
        {"too tall, with a device that came up all the same", 200, 40000, 640, 480, 16384, false, true, 640, 480, 2,
         "display: the screen of 200x40000 pixels is larger than the device can draw (at most 16384 pixels a side); "
         "the screen follows the window, 640x480\n"},
        {"the window too large as well", 3000, 3000, 2000, 600, 1024, true, false, 3000, 3000, 1,
         "display: the screen of 3000x3000 pixels is larger than the device can draw (at most 1024 pixels a side), "
         "and so is the window of 2000x600; nothing can be shown\n"},
        {"a device that cannot tell its limit", 3000, 3000, 640, 480, 0, false, true, 3000, 3000, 1, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int devicesMade = 0;
        LogTextCapture log;
        MakeSized(c.screenW, c.screenH, c.windowW, c.windowH, [&](MFakeDisplayDevice& dev) {
            ++devicesMade;
            dev.maxRenderTargetSide = c.limit;
            // The config is read when the factory runs, so a second device sees the window size
            // that has replaced the screen size.
            dev.createSucceeds = !c.limitHolds || (static_cast<uint32_t>(config.screenWidth) <= c.limit &&
                                                   static_cast<uint32_t>(config.screenHeight) <= c.limit);
        });
        EXPECT_EQ(display->IsCreated(), c.created);
        EXPECT_EQ(display->GetDevice() != nullptr, c.created);
        EXPECT_EQ(devicesMade, c.devicesMade);
        EXPECT_EQ(config.screenWidth, c.finalScreenW);
        EXPECT_EQ(config.screenHeight, c.finalScreenH);
        EXPECT_FLOAT_EQ(display->GetScreenWidth(), static_cast<float>(c.finalScreenW));
        EXPECT_FLOAT_EQ(display->GetScreenHeight(), static_cast<float>(c.finalScreenH));
        EXPECT_EQ(display->GetViewport(),
                  (MRectF{0, 0, static_cast<float>(c.finalScreenW), static_cast<float>(c.finalScreenH)}));
        EXPECT_EQ(log.Text(), c.log);
        display.reset();
    }
}

// A screen is drawn into a target of its size every frame and then scaled to the window: one of
// more pixels than any display shows (the test's own bound, 4096 x 2304) follows the window, or
// keeps its shape within the bound when the window is as large, with one line, before any device
// is made. What games ask (1920 x 1080, 3840 x 2160) is kept.
TEST_F(DisplayFixture, AScreenLargerThanAnyDisplayFollowsTheWindowOrKeepsItsShape)
{
    // Builds the expected warning line. 9437184 is 4096 * 2304.
    const auto Past = [](const std::string& screen, const std::string& then) {
        return "display: the screen of " + screen +
               " pixels is larger than any display shows (at most 9437184 pixels, such as 4096x2304); the screen " +
               then + "\n";
    };
    // A screen past the bound follows the window when the window fits within it. When the window
    // does not fit either, the screen keeps its shape within the bound: 16384 square becomes 3072
    // * 3072 = 9437184, and 2147483647x1 becomes 9437184x1.
    const struct Case {
        const char* name;
        int screenW, screenH, windowW, windowH;
        int finalScreenW, finalScreenH;
        std::string log;
    } kCases[] = {
        {"a game's 1920 x 1080", 1920, 1080, 960, 540, 1920, 1080, ""},
        {"a game's 3840 x 2160", 3840, 2160, 1280, 720, 3840, 2160, ""},
        {"at the bound", 4096, 2304, 640, 480, 4096, 2304, ""},
        {"a row past it", 4096, 2305, 640, 480, 640, 480, Past("4096x2305", "follows the window, 640x480")},
        {"standing, a row past it", 2304, 4097, 360, 640, 360, 640, Past("2304x4097", "follows the window, 360x640")},
        {"16384 square", 16384, 16384, 640, 360, 640, 360, Past("16384x16384", "follows the window, 640x360")},
        {"16384 square in a window as large", 16384, 16384, 16384, 16384, 3072, 3072,
         Past("16384x16384", "is 3072x3072")},
        {"a thread of a screen", 2147483647, 1, 2147483647, 1, 9437184, 1, Past("2147483647x1", "is 9437184x1")},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int64_t largestTarget = 0;
        LogTextCapture log;
        MakeSized(c.screenW, c.screenH, c.windowW, c.windowH, [&](MFakeDisplayDevice& dev) {
            // The area is computed in 64 bits. It records the largest screen any device factory
            // saw.
            largestTarget = std::max(largestTarget, int64_t(config.screenWidth) * config.screenHeight);
            // Without a device limit, only the pixel-count bound can change the screen.
            dev.maxRenderTargetSide = 0;
        });
        EXPECT_TRUE(display->IsCreated());
        EXPECT_EQ(config.screenWidth, c.finalScreenW);
        EXPECT_EQ(config.screenHeight, c.finalScreenH);
        EXPECT_FLOAT_EQ(display->GetScreenWidth(), static_cast<float>(c.finalScreenW));
        EXPECT_FLOAT_EQ(display->GetScreenHeight(), static_cast<float>(c.finalScreenH));
        // The screen is reduced before any device is made, so no factory ever saw an area above
        // the bound.
        EXPECT_LE(largestTarget, 4096 * 2304);
        EXPECT_EQ(log.Text(), c.log);
        display.reset();
    }
}
