// The display's overlays on the recording device: what an overlay sees while it draws (screen
// units, the whole screen as its clip), what the display has back afterwards, and the list's
// rules (no double entries, removal while drawing).

#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Counts each DrawOverlay call and passes the display to an optional callback, so a test can read
// the display's state mid-draw or change the overlay list from inside a draw.
class RecordingOverlay : public MDisplayOverlay {
public:
    std::function<void(MDisplay&)> draw;
    int draws = 0;
    void DrawOverlay(MDisplay& display) override
    {
        ++draws;
        if (draw)
            draw(display);
    }
};

class DisplayOverlays : public ::testing::Test {
protected:
    void SetUp() override
    {
        config.screenWidth = 640;
        config.screenHeight = 360;
        // The display owns the device this factory makes; the raw pointer kept here is valid only
        // while display lives.
        display = std::make_unique<MDisplay>(0, config, [this](MDisplay&) {
            auto made = std::make_unique<MFakeDisplayDevice>(640.0f, 360.0f);
            device = made.get();
            return made;
        });
        ASSERT_TRUE(display->IsCreated());
    }
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MFakeDisplayDevice* device = nullptr;
};

TEST_F(DisplayOverlays, DrawInScreenUnitsUnderTheFullClipAndGiveBothBack)
{
    display->BeginFrame();
    // A camera at offset (15, -20) with scale 2 and a narrowed clip stand for state left by the
    // game; the overlay must see neither, and both must come back after.
    display->SetCamera2D(15, -20, 2.0f, 0.0f); // the game's camera
    display->SetClipRect({10, 10, 100, 100});  // and a clip it left on
    const size_t depth = display->TransformStack().size();
    const MRectF gameView = display->ProjectRect(0, 0, 10, 10);

    RecordingOverlay overlay;
    MRectF seen{}, clip{};
    overlay.draw = [&](MDisplay& d) {
        // Projecting to the same numbers shows the overlay draws with no transform in effect, not
        // under the camera's scale of 2.
        seen = d.ProjectRect(4, 244, 484, 268);
        clip = d.GetClipRect();
    };
    display->DrawOverlays(); // none yet: nothing happens
    EXPECT_EQ(overlay.draws, 0);

    display->AddOverlay(&overlay);
    // The second add of the same overlay keeps one entry, so one DrawOverlays pass draws it once.
    display->AddOverlay(&overlay);
    display->DrawOverlays();
    EXPECT_EQ(overlay.draws, 1);
    EXPECT_NEAR(seen.left, 4, 1e-3);
    EXPECT_NEAR(seen.top, 244, 1e-3);
    EXPECT_NEAR(seen.right, 484, 1e-3);
    EXPECT_NEAR(seen.bottom, 268, 1e-3);
    EXPECT_EQ(clip.left, 0);
    EXPECT_EQ(clip.right, 640);
    EXPECT_EQ(clip.bottom, 360);

    // The transform stack depth, the camera's projection, the clip and the device scissor (right
    // edge 100) all match what they were before the overlays drew.
    EXPECT_EQ(display->TransformStack().size(), depth);
    const MRectF back = display->ProjectRect(0, 0, 10, 10);
    EXPECT_FLOAT_EQ(back.left, gameView.left);
    EXPECT_FLOAT_EQ(back.bottom, gameView.bottom);
    EXPECT_EQ(display->GetClipRect().right, 100);
    EXPECT_TRUE(device->scissorEnabled);
    EXPECT_EQ(device->scissor.right, 100);
}

TEST_F(DisplayOverlays, AnOverlayMayTakeItselfOrAnotherOffWhileDrawing)
{
    RecordingOverlay first, second, third;
    // During its own draw, first removes itself and second; second, not yet reached, is skipped in
    // that pass while third is still drawn.
    first.draw = [&](MDisplay& d) {
        d.RemoveOverlay(&first);
        d.RemoveOverlay(&second);
    };
    display->AddOverlay(&first);
    display->AddOverlay(&second);
    display->AddOverlay(&third);
    display->DrawOverlays();
    EXPECT_EQ(first.draws, 1);
    EXPECT_EQ(second.draws, 0); // gone before its turn
    EXPECT_EQ(third.draws, 1);
    display->DrawOverlays();
    EXPECT_EQ(first.draws, 1);
    EXPECT_EQ(third.draws, 2);
    EXPECT_FALSE(display->HasOverlay(&first));
    // Removing an overlay that is not in the list changes nothing.
    display->RemoveOverlay(&first); // not there: nothing
    display->RemoveOverlay(&third);
    EXPECT_FALSE(display->HasOverlay(&third));
}

} // namespace
