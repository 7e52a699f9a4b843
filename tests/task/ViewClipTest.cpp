/*
 * Tests for fixed-size views, coordinate animations and nested clips, each driven through small
 * probes. ProbeView keeps whatever position it is given so that the tests can read back where
 * MView's static helpers put it. ClipRecorder copies the fake display's clip each time it is
 * drawn, which shows the clip every child of an MClip tree saw. Each clip case installs its own
 * MFakeClipDisplay with SetClipDisplay before drawing and removes it with nullptr afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "src/core/task/MClip.h"
#include "src/core/task/MView.h"
#include "tests/task/TaskProbe.h"

namespace {

// Stores the position in x and y and counts SetPosition calls in moves, so rect and animation
// results can be checked against plain fields.
class ProbeView : public MFixedSizeView {
public:
    void SetPosition(float nx, float ny) override
    {
        x = nx;
        y = ny;
        ++moves;
    }
    void GetPosition(float& ox, float& oy) override
    {
        ox = x;
        oy = y;
    }
    float x = 0.0f, y = 0.0f;
    int moves = 0;
};

// Size can be changed only through SetFixedSize: SetSizeFromFloats(7, 7) leaves 100 by 50. The
// rect is the position plus that size, so (10, 20) gives right 110 and bottom 70.
TEST(ViewFixedSize, SizeChangesOnlyThroughSetFixedSize)
{
    ProbeView view;
    view.SetPosition(10, 20);
    view.SetFixedSize(100, 50);
    MView::SetSizeFromFloats(view, 7, 7);
    float w = 0, h = 0;
    view.GetSize(w, h);
    EXPECT_EQ(w, 100.0f);
    EXPECT_EQ(h, 50.0f);
    float l, t, r, b;
    view.GetRect(l, t, r, b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{10, 20, 110, 70}));
    view.SetFixedSize(30, 40);
    MView::SetPositionFromFloats(view, -5, 5);
    view.GetRect(l, t, r, b);
    // After resizing to 30 by 40 and moving to (-5, 5), the rect is -5 + 30 = 25 on the right and
    // 5 + 40 = 45 at the bottom.
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{-5, 5, 25, 45}));
}

TEST(ViewCoordAnime, MovesTheViewAlongTheEasedPath)
{
    ProbeView view;
    // With both trailing arguments 0, the anime has a resolution of 1, and a single Update lands
    // on the target (40, -8) and finishes.
    std::unique_ptr<MViewCoordAnime> jump(MView::CreateCoordAnime(&view, 0, 0, 40, -8, 0, 0));
    EXPECT_EQ(jump->resolution, 1u);
    jump->Update();
    EXPECT_EQ(view.x, 40.0f);
    EXPECT_EQ(view.y, -8.0f);
    EXPECT_TRUE(jump->IsFinished());

    // With 2 as the fifth argument the resolution is 32; the first Update stops short at (15, 30),
    // and the second reaches x = 31 and finishes.
    std::unique_ptr<MViewCoordAnime> glide(MView::CreateCoordAnime(&view, 0, 0, 31, 62, 2, 0));
    EXPECT_EQ(glide->resolution, 32u);
    glide->Update();
    EXPECT_FLOAT_EQ(view.x, 15.0f);
    EXPECT_FLOAT_EQ(view.y, 30.0f);
    glide->Update();
    EXPECT_EQ(view.x, 31.0f);
    EXPECT_TRUE(glide->IsFinished());
}

// Holds references to the display and to the caller's vector, so both must outlive it. Draw
// records the clip before it throws, so a throwing draw still leaves one entry in seen.
class ClipRecorder : public MTask {
public:
    ClipRecorder(MFakeClipDisplay& display, std::vector<MClipRect>& seen, bool throws = false)
        : display(display),
          seen(seen),
          throws(throws)
    {}
    void Update() override {}
    void Draw(int) override
    {
        seen.push_back(display.clip);
        if (throws)
            throw std::runtime_error("draw failed");
    }
    MFakeClipDisplay& display;
    std::vector<MClipRect>& seen;
    bool throws;
};

TEST(ViewClip, ClipsNarrowAndRestore)
{
    const MClipRect screen{0, 0, 100, 100};
    struct Case {
        const char* what;
        MClipRect outer;
        MClipRect inner;
        float offset;
        std::vector<MClipRect> seen; // outer child's clip, then inner child's clip
    };
    // Worked cases: {1, 1, -1, -1} is the "no restriction" rect. Intersecting {10, 10, 60, 60}
    // with {40, 0, 90, 50} gives {40, 10, 60, 50}. An offset of 5 moves {0, 0, 20, 20} to {5, 5,
    // 25, 25}. A disjoint inner clip records nothing for its child. An outer clip off the screen
    // records nothing at all.
    const Case kCases[] = {
        {"no restriction keeps the parent clip", {1, 1, -1, -1}, {1, 1, -1, -1}, 0, {screen, screen}},
        {"nested clips intersect", {10, 10, 60, 60}, {40, 0, 90, 50}, 0, {{10, 10, 60, 60}, {40, 10, 60, 50}}},
        {"projected through the transform", {0, 0, 20, 20}, {1, 1, -1, -1}, 5, {{5, 5, 25, 25}, {5, 5, 25, 25}}},
        {"outside the clip draws nothing inside", {10, 10, 20, 20}, {50, 50, 60, 60}, 0, {{10, 10, 20, 20}}},
        {"outer outside the screen draws nothing", {200, 200, 300, 300}, {0, 0, 10, 10}, 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MFakeClipDisplay display(screen);
        display.offsetX = display.offsetY = c.offset;
        SetClipDisplay(&display);
        std::vector<MClipRect> seen;
        MClip outer(c.outer);
        outer.Append(new ClipRecorder(display, seen));
        auto* inner = new MClip(c.inner);
        inner->Append(new ClipRecorder(display, seen));
        outer.Append(inner);
        outer.Draw(0);
        EXPECT_EQ(seen, c.seen);
        // However deep the nesting, the display's clip is back to the whole screen once Draw
        // returns.
        EXPECT_EQ(display.clip, screen);
        SetClipDisplay(nullptr);
    }
}

TEST(ViewClip, ThrowingChildStillRestoresTheClip)
{
    MFakeClipDisplay display({0, 0, 100, 100});
    SetClipDisplay(&display);
    std::vector<MClipRect> seen;
    MClip clip({10, 10, 20, 20});
    clip.Append(new ClipRecorder(display, seen, true));
    // The exception passes out of Draw, yet the display clip is still restored to the screen rect.
    EXPECT_THROW(clip.Draw(0), std::runtime_error);
    EXPECT_EQ(display.clip, (MClipRect{0, 0, 100, 100}));
    SetClipDisplay(nullptr);
}

} // namespace
