// The layer base's task tree and its 2D camera locator: draw order of companions and content,
// the locator's placement (offset as a camera position, centre as the pivot of scale and
// rotation), its clip and the base clip, and the animation set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/core/layer/LayerManager.h"
#include "tests/layer/LayerTestSupport.h"

namespace {

struct Point {
    float x, y;
};

// Applies the 2D part of a 3x4 matrix: the upper-left 2x2 block plus the translation in column 3,
// with z taken as 0.
Point Apply(const Matrix3x4& m, Point p)
{
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][3], m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][3]};
}

TEST(LayerBase, CompanionsDrawBeforeTheContentAndAnimationsDrawNothing)
{
    std::vector<std::string> log;
    LoggingLayer layer("layer", log);
    layer.AppendContent(new ProbeTask([&] { log.push_back("content 1"); }));
    layer.GetChildSet().Append(new ProbeTask([&] { log.push_back("companion"); }));
    layer.AppendContent(new ProbeTask([&] { log.push_back("content 2"); }));
    // The animation set is a child of the process but never draws its tasks.
    layer.GetAnimSet().Append(new ProbeTask([&] { log.push_back("animation"); }));
    layer.Draw(0);
    // The layer draws itself first, then its children in tree order. The child set comes before
    // the base clip that holds the content, so the companion precedes content 1 even though it was
    // appended later.
    EXPECT_EQ(log, (std::vector<std::string>{"d:layer", "companion", "animation", "content 1", "content 2"}));
}

TEST(LayerBase, TreeIsChildSetAnimSetThenBaseClipHoldingTheLocator)
{
    std::vector<std::string> log;
    LoggingLayer layer("layer", log);
    // GetChildren is the layer's own task set. The next lines walk its siblings in order.
    MParallelTaskSet& children = layer.GetChildren();
    MTask* first = children.GetHead();
    ASSERT_NE(first, nullptr);
    MTask* second = MTaskSet::NextSibling(*first);
    ASSERT_NE(second, nullptr);
    MTask* third = MTaskSet::NextSibling(*second);
    EXPECT_EQ(first, &layer.GetChildSet());
    EXPECT_EQ(second, &layer.GetAnimSet());
    EXPECT_EQ(third, &layer.GetBaseClip());
    EXPECT_EQ(MTaskSet::NextSibling(*third), nullptr);
    EXPECT_EQ(layer.GetBaseClip().GetHead(), &layer.GetLocator());
    // A fresh layer has no base clip, no locator clip and an empty chain.
    EXPECT_FALSE(layer.GetBaseClip().clipRect.IsValid());
    EXPECT_FALSE(layer.GetLocator().IsClipOn());
    EXPECT_TRUE(layer.GetChain().IsEmpty());
}

TEST(LayerBase, AnimatingWhileTheAnimationSetHoldsATaskAndStopDeletesThemAtOnce)
{
    std::vector<std::string> log;
    LoggingLayer layer("layer", log);
    EXPECT_FALSE(layer.IsAnimating());
    bool deleted = false;
    // deleted turns true once the task is gone, which StopAnimations must cause at once.
    layer.GetAnimSet().Append(new ProbeTask(nullptr, &deleted));
    EXPECT_TRUE(layer.IsAnimating());
    layer.StopAnimations();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(layer.IsAnimating());
}

TEST(LayerBase, LocatorMapsContentPointsAroundTheCentreThenBackByTheOffset)
{
    const float kHalfPi = 1.5707964f;
    struct Case {
        const char* name;
        float cx, cy, ox, oy, sx, sy, rotation;
        Point in, out;
    };
    // Points are moved to be relative to the centre, scaled, rotated, moved back by the centre,
    // then shifted by minus the offset. For "all together", (2,1) becomes (1,0), then (2,0) after
    // scaling, (0,2) after the turn, (1,3) back at the centre, and (-1,6) after the offset (2,-3).
    const Case cases[] = {
        {"identity", 0, 0, 0, 0, 1, 1, 0, {3, 4}, {3, 4}},
        {"offset 10 moves content towards negative x", 0, 0, 10, 0, 1, 1, 0, {0, 0}, {-10, 0}},
        {"scale about the centre keeps the centre", 5, 5, 0, 0, 2, 3, 0, {5, 5}, {5, 5}},
        {"scale about the centre", 5, 5, 0, 0, 2, 3, 0, {6, 6}, {7, 8}},
        {"quarter turn about the centre", 1, 1, 0, 0, 1, 1, kHalfPi, {2, 1}, {1, 2}},
        {"all together", 1, 1, 2, -3, 2, 2, kHalfPi, {2, 1}, {-1, 6}},
    };
    for (const Case& c : cases) {
        M2DCameraLocator locator;
        locator.centerX = c.cx;
        locator.centerY = c.cy;
        locator.offsetX = c.ox;
        locator.offsetY = c.oy;
        locator.scaleX = c.sx;
        locator.scaleY = c.sy;
        locator.rotation = c.rotation;
        const Point p = Apply(locator.LocalMatrix(), c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-5) << c.name;
        EXPECT_NEAR(p.y, c.out.y, 1e-5) << c.name;
    }
}

TEST(LayerBase, ContentIsDrawnUnderTheManagerTransformTimesTheLocatorAndTheStackIsRestored)
{
    FakeDisplayFixture fixture;
    std::vector<std::string> log;
    LayerManager manager(true);
    LoggingLayer layer("layer", log);
    manager.Add(&layer);
    layer.GetLocator().offsetX = 10.0f;
    Matrix3x4 seen;
    layer.AppendContent(new ProbeTask([&] { seen = fixture.display->CurrentTransform(); }));
    const size_t depth = fixture.display->TransformStack().size();
    manager.Draw(0);
    Matrix3x4 expected;
    // The content sees the neutral camera times the locator matrix, so the offset of 10 shifts it
    // 10 left under the camera.
    Matrix3x4Multiply(fixture.NeutralCamera(), layer.GetLocator().LocalMatrix(), expected);
    EXPECT_TRUE(seen == expected);
    // The locator pops the transform it pushed, so both the stack depth and the top transform
    // return to what the layer itself saw.
    EXPECT_EQ(fixture.display->TransformStack().size(), depth);
    EXPECT_TRUE(fixture.display->CurrentTransform() == layer.seenTransform);
}

TEST(LayerBase, LocatorClipNarrowsTheScissorAndAClipOffScreenDrawsNothing)
{
    FakeDisplayFixture fixture(640, 480);
    fixture.display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
    struct Case {
        const char* name;
        float x, y, w, h;
        bool drawn;
        MRect scissor; // while the content draws
    };
    // The neutral camera puts (0, 0) at the screen centre (320, 240).
    const Case cases[] = {
        {"inside", -20, -10, 40, 20, true, {300, 230, 340, 250}},
        {"empty rectangle: on, nothing visible", 0, 0, 0, 0, true, {320, 240, 320, 240}},
        {"off screen", 1000, 1000, 10, 10, false, {}},
    };
    for (const Case& c : cases) {
        M2DCameraLocator locator;
        bool drawn = false;
        MRect scissor{};
        bool scissorOn = false;
        locator.Append(new ProbeTask([&] {
            drawn = true;
            scissor = fixture.device->scissor;
            scissorOn = fixture.device->scissorEnabled;
        }));
        // A clip is on even when it lies wholly off screen. In that case the content is skipped
        // instead.
        locator.SetClip(c.x, c.y, c.w, c.h);
        EXPECT_TRUE(locator.IsClipOn()) << c.name;
        locator.Draw(0);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        if (c.drawn) {
            EXPECT_TRUE(scissorOn) << c.name;
            EXPECT_EQ(scissor, c.scissor) << c.name;
        }
        // The clip is given back.
        EXPECT_FALSE(fixture.device->scissorEnabled) << c.name;
        locator.ResetClip();
        drawn = false;
        locator.Draw(0);
        EXPECT_TRUE(drawn) << c.name;
        // After ResetClip the content draws with the scissor off.
        EXPECT_FALSE(scissorOn) << c.name;
    }
}

TEST(LayerBase, BaseClipWorksInTheManagerCoordinatesBeforeTheLocator)
{
    FakeDisplayFixture fixture(640, 480);
    std::vector<std::string> log;
    LayerManager manager(true);
    LoggingLayer layer("layer", log);
    manager.Add(&layer);
    // A locator offset must not move the base clip.
    layer.GetLocator().offsetX = 100.0f;
    layer.SetBaseClip(0, 0, 10, 10);
    MRect scissor{};
    layer.AppendContent(new ProbeTask([&] { scissor = fixture.device->scissor; }));
    manager.Draw(0);
    // Clip (0,0,10,10) maps under the neutral camera alone to 320..330 by 240..250. The locator
    // offset of 100 plays no part.
    EXPECT_EQ(scissor, (MRect{320, 240, 330, 250}));
    layer.ResetBaseClip();
    EXPECT_FALSE(layer.GetBaseClip().clipRect.IsValid());
}

TEST(LayerBase, AngleAnimationsTakeTheShortWayRound)
{
    struct Case {
        const char* name;
        float from, to;
        float expectedFrom, expectedTo;
    };
    // from is brought into [0, 360), and to is moved by whole turns to within 180 of it. A gap of
    // exactly 180, as in 0 to 180 or 270 to 90, is kept as it is.
    const Case cases[] = {
        {"350 from 10 turns back through 0", 10, 350, 10, -10},
        {"10 from 350 turns on through 360", 350, 10, 350, 370},
        {"exactly half a turn stays", 0, 180, 0, 180},
        {"negative angles are brought into range", -90, 90, 270, 90},
        {"whole turns are dropped", 765, -45, 45, -45},
        {"360 is 0", 360, 0, 0, 0},
    };
    for (const Case& c : cases) {
        float from = 0, to = 0;
        MLayerBase::ShortestTurn(c.from, c.to, from, to);
        EXPECT_FLOAT_EQ(from, c.expectedFrom) << c.name;
        EXPECT_FLOAT_EQ(to, c.expectedTo) << c.name;
    }
}

TEST(LayerBase, AngleNormalisationEndsForFarOffAndInfiniteAngles)
{
    float from = 0, to = 0;
    // Even from 1e30 the normalising must finish, land from in range and keep to within half a
    // turn.
    MLayerBase::ShortestTurn(1e30f, -3e29f, from, to);
    EXPECT_GE(from, 0.0f);
    EXPECT_LT(from, 360.0f);
    EXPECT_LE(std::fabs(to - from), 180.0f);
    MLayerBase::ShortestTurn(INFINITY, 10.0f, from, to);
    EXPECT_TRUE(std::isinf(from));
}

TEST(LayerBase, AngleAnimationFromTenToThreeFiftyPassesThroughZero)
{
    std::vector<std::string> log;
    LoggingLayer layer("layer", log);
    // The locator stores radians. Each degree is multiplied by 0.017453292.
    layer.GetLocator().rotation = 10.0f * 0.017453292f;
    std::unique_ptr<M2DCameraLocatorRotDegAnime> anime(layer.CreateAngleAnime(350.0f, 10, 0));
    // Across these tests resolution reads 16 per frame of duration: 160 for 10 frames here, 16 for
    // 1 and 64 for 4. A duration of 0 reads 1.
    EXPECT_EQ(anime->resolution, 160u);
    float smallest = 1000.0f;
    for (int frame = 0; frame < 12 && !anime->IsFinished(); ++frame) {
        anime->Update();
        smallest = std::min(smallest, std::fabs(layer.GetLocator().rotation));
        EXPECT_LE(std::fabs(layer.GetLocator().rotation), 10.0f * 0.017453292f + 1e-6f) << frame;
    }
    EXPECT_TRUE(anime->IsFinished());
    // The move ends at -10 degrees, reached the short way from 10 through 0, as ShortestTurn gives
    // for 10 to 350.
    EXPECT_FLOAT_EQ(layer.GetLocator().rotation, -10.0f * 0.017453292f);
    EXPECT_LT(smallest, 0.5f * 0.017453292f);
}

TEST(LayerBase, ARotationFromZeroToNinetyOverOneFrameEndsExactlyOnTheRightAngle)
{
    M2DCameraLocator locator;
    M2DCameraLocatorRotDegAnime anime(&locator, 1, 0, 0.0f, 90.0f);
    EXPECT_EQ(anime.resolution, 16u);
    anime.Update();
    EXPECT_TRUE(anime.IsFinished());
    // The check is exact because the last frame writes 90 · 0.017453292 itself rather than a sum
    // of steps.
    EXPECT_EQ(locator.rotation, 90.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(locator.rotation, 1.5707963f);
}

TEST(LayerBase, PlacementAnimationsStartFromTheCurrentValuesAndEndExactlyOnTheTarget)
{
    std::vector<std::string> log;
    LoggingLayer layer("layer", log);
    M2DCameraLocator& locator = layer.GetLocator();
    locator.offsetX = 4.0f;
    locator.offsetY = -2.0f;
    std::unique_ptr<M2DCameraLocatorOffsetAnime> offset(layer.CreateOffsetAnime(10.0f, 8.0f, 4, 0));
    // The from fields hold the locator's values at the moment the animation is created.
    EXPECT_EQ(offset->fromX, 4.0f);
    EXPECT_EQ(offset->fromY, -2.0f);
    EXPECT_EQ(offset->resolution, 64u);
    offset->Update();
    offset->Update();
    EXPECT_GT(locator.offsetX, 4.0f);
    EXPECT_LT(locator.offsetX, 10.0f);
    offset->Update();
    EXPECT_FALSE(offset->IsFinished());
    offset->Update(); // the fourth frame
    EXPECT_TRUE(offset->IsFinished());
    // The last frame lands exactly on the target, with no error left from the earlier steps.
    EXPECT_EQ(locator.offsetX, 10.0f);
    EXPECT_EQ(locator.offsetY, 8.0f);

    // Duration 0: one step, straight to the target.
    std::unique_ptr<M2DCameraLocatorScaleAnime> scale(layer.CreateScaleAnime(2.0f, 3.0f, 0, 0));
    // A duration of 0 still takes one Update, which moves straight to the target.
    EXPECT_EQ(scale->resolution, 1u);
    scale->Update();
    EXPECT_EQ(locator.scaleX, 2.0f);
    EXPECT_EQ(locator.scaleY, 3.0f);
    std::unique_ptr<M2DCameraLocatorCenterAnime> center(layer.CreateCenterAnime(-1.0f, 5.0f, 0, 0));
    center->Update();
    EXPECT_EQ(locator.centerX, -1.0f);
    EXPECT_EQ(locator.centerY, 5.0f);
}

} // namespace
