// Captures on the fake device: the screen rectangle a capture takes (projection, clamping,
// rounding), when its texture is made again, what its views draw, and captures or views that go
// first.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "src/core/display/MRuleTransition.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"
#include "tests/texture/TextureTestSupport.h"

namespace {

// A 640 x 480 screen under the neutral camera: world (0, 0) is the screen's centre.
class Capture : public TextureFixture {
protected:
    // The screen size is set before the base SetUp so the fake device is made at 640 x 480. The
    // camera is at (0, 0) with scale 1, which puts world (0, 0) at the screen's centre.
    void SetUp() override
    {
        config.screenWidth = 640;
        config.screenHeight = 480;
        TextureFixture::SetUp();
        display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
    }
    // A capture whose view covers the screen rectangle (l, t, r, b).
    static std::unique_ptr<MCapture> CaptureOf(float l, float t, float r, float b)
    {
        // Converts screen coordinates to world coordinates by taking away half the screen size:
        // screen (0, 0) becomes world (-320, -240).
        return std::make_unique<MCapture>(l - 320.0f, t - 240.0f, r - 320.0f, b - 240.0f);
    }
    static void ExpectRect(const MRectF& r, float l, float t, float rr, float b)
    {
        EXPECT_EQ(r.left, l);
        EXPECT_EQ(r.top, t);
        EXPECT_EQ(r.right, rr);
        EXPECT_EQ(r.bottom, b);
    }
};

TEST_F(Capture, MakesSureTheScreenCopyExists)
{
    // Creating even one capture asks the device for its screen copy exactly once, and that copy
    // has the screen's width. The capture's size is the size of its view rectangle.
    MCapture capture(0, 0, 10, 10);
    EXPECT_EQ(device->screenCopyCalls, 1);
    ASSERT_NE(device->screenCopy, nullptr);
    EXPECT_EQ(device->screenCopy->width, 640);
    float w = 0, h = 0;
    capture.GetSize(w, h);
    EXPECT_EQ(w, 10.0f);
    EXPECT_EQ(h, 10.0f);
}

TEST(CaptureRect, EdgesAreClampedToTheScreenAndRoundedHalvesAwayFromZero)
{
    struct Case {
        MRectF projected, expected;
    };
    // Halves round away from zero: 10.5 becomes 11 and 0.5 becomes 1, while 20.4 becomes 20 and
    // 0.49 becomes 0. Edges are then clamped to 0 to 640 and 0 to 480, so -30 becomes 0 and 999
    // becomes 480. A NaN edge reads 0.
    const Case cases[] = {
        {{10.5f, 20.4f, 110.5f, 120.6f}, {11, 20, 111, 121}},
        {{0.49f, 0.5f, 1.5f, 2.5f}, {0, 1, 2, 3}},
        {{-30.0f, -0.6f, 700.0f, 999.0f}, {0, 0, 640, 480}},
        {{639.5f, 479.6f, 650.0f, 490.0f}, {640, 480, 640, 480}}, // nothing left on the screen
        {{NAN, 0.0f, 10.0f, 10.0f}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        const MRectF r = MCapture::ScreenRectOf(c.projected, 640.0f, 480.0f);
        EXPECT_EQ(r.left, c.expected.left) << c.projected.left;
        EXPECT_EQ(r.top, c.expected.top) << c.projected.top;
        EXPECT_EQ(r.right, c.expected.right) << c.projected.right;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.projected.bottom;
    }
}

TEST_F(Capture, TakesTheRoundedScreenRectangleIntoAClearedTextureOfItsSize)
{
    // The edges round to (11, 20, 111, 121), which gives a texture of 100 by 101. The texture is
    // cleared once, and the screen copy is blitted into it from exactly that source rectangle with
    // no target rectangle.
    auto capture = CaptureOf(10.7f, 20.4f, 110.6f, 120.6f);
    MCaptured view(capture.get());
    capture->Draw(0);
    ExpectRect(capture->GetScreenRect(), 11, 20, 111, 121);
    MTextureRecord* texture = capture->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 100);
    EXPECT_EQ(texture->height, 101);
    EXPECT_TRUE(texture->renderTarget);
    EXPECT_EQ(texture->format, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(device->clearedTextures, std::vector<MTextureRecord*>{texture});
    ASSERT_EQ(device->blits.size(), 1u);
    EXPECT_EQ(device->blits[0].target, texture);
    EXPECT_EQ(device->blits[0].source, device->screenCopy);
    EXPECT_FALSE(device->blits[0].hasTargetRect);
    ASSERT_TRUE(device->blits[0].hasSourceRect);
    ExpectRect(device->blits[0].sourceRect, 11, 20, 111, 121);
    // The view takes the new size.
    EXPECT_EQ(view.width, 100.0f);
    EXPECT_EQ(view.height, 101.0f);
}

TEST_F(Capture, MakesItsTextureAgainOnlyWhenTheRectangleChanges)
{
    auto capture = CaptureOf(0, 0, 50, 40);
    MCaptured first(capture.get()), second(capture.get());
    capture->Draw(0);
    MTextureRecord* texture = capture->GetTexture();
    const size_t texturesAfterFirst = device->textures.size();
    // Moving by 0.3 still rounds the left edge to 0. The texture is therefore kept and copied into
    // again, but neither recreated nor cleared again.
    capture->SetPosition(-320.0f + 0.3f, -240.0f); // still rounds to the same rectangle
    capture->Draw(0);
    EXPECT_EQ(capture->GetTexture(), texture);
    EXPECT_EQ(device->textures.size(), texturesAfterFirst);
    EXPECT_EQ(device->blits.size(), 2u);
    EXPECT_EQ(device->clearedTextures.size(), 1u);

    // A new size changes the rectangle. The old texture is released and a new one made, so the
    // texture count stays the same, and every view takes the new width.
    capture->SetFixedSize(60.0f, 40.0f);
    capture->Draw(0);
    EXPECT_EQ(device->texturesReleased, 1);
    ASSERT_NE(capture->GetTexture(), nullptr);
    EXPECT_EQ(capture->GetTexture()->width, 60);
    EXPECT_EQ(device->textures.size(), texturesAfterFirst);
    EXPECT_EQ(first.width, 60.0f);
    EXPECT_EQ(second.width, 60.0f);
    EXPECT_EQ(second.height, 40.0f);
}

TEST_F(Capture, TakesOnlyTheOnScreenPartAndNothingWhenNothingIsOnScreen)
{
    // The left edge -30.2 clamps to 0 and the bottom edge 500 clamps to 480, which leaves a 40 by
    // 80 texture.
    auto partly = CaptureOf(-30.2f, 400.0f, 40.0f, 500.0f);
    partly->Draw(0);
    ExpectRect(partly->GetScreenRect(), 0, 400, 40, 480);
    ASSERT_NE(partly->GetTexture(), nullptr);
    EXPECT_EQ(partly->GetTexture()->width, 40);
    EXPECT_EQ(partly->GetTexture()->height, 80);

    const size_t textures = device->textures.size(), blits = device->blits.size();
    // A left edge of 700 lies beyond the 640-pixel screen, and the edges 10 and 10.2 both round to
    // 10. Neither capture makes a texture or a blit.
    auto offScreen = CaptureOf(700.0f, 10.0f, 800.0f, 20.0f);
    offScreen->Draw(0);
    auto empty = CaptureOf(10.0f, 10.0f, 10.2f, 20.0f); // rounds to no width
    empty->Draw(0);
    EXPECT_EQ(offScreen->GetTexture(), nullptr);
    EXPECT_EQ(empty->GetTexture(), nullptr);
    EXPECT_EQ(device->textures.size(), textures);
    EXPECT_EQ(device->blits.size(), blits);

    // A capture that moves wholly off the screen keeps its last picture.
    MTextureRecord* kept = partly->GetTexture();
    partly->SetPosition(1000.0f, 1000.0f);
    partly->Draw(0);
    EXPECT_EQ(partly->GetTexture(), kept);
    EXPECT_EQ(device->blits.size(), blits);
}

TEST_F(Capture, ATextureTheDeviceRefusesCopiesNothingAndIsTriedAgain)
{
    auto capture = CaptureOf(0, 0, 16, 16);
    // While the device refuses render targets, Draw makes nothing, copies nothing and clears
    // nothing. The next Draw after the device accepts again does the capture.
    device->createTargetsSucceed = false;
    capture->Draw(0);
    EXPECT_EQ(capture->GetTexture(), nullptr);
    EXPECT_TRUE(device->blits.empty());
    EXPECT_TRUE(device->clearedTextures.empty());
    device->createTargetsSucceed = true;
    capture->Draw(0);
    EXPECT_NE(capture->GetTexture(), nullptr);
    EXPECT_EQ(device->blits.size(), 1u);
}

TEST_F(Capture, TheViewDrawsTheTextureWithItsIntegerOpacity)
{
    auto capture = CaptureOf(0, 0, 40, 30);
    MCaptured view(capture.get());
    view.Draw(0); // nothing captured yet
    EXPECT_TRUE(device->texturedQuads.empty());
    capture->Draw(0);
    view.SetPosition(5, 6);
    // The opacity 128.9 is cut to 128, so the alpha is 0x80 over white. The quad runs from (5, 6)
    // to (45, 36), the capture's 40 by 30 size, with texture coordinates from 0 to 1. The view's
    // filter values are set on the capture's texture.
    view.opacity = 128.9f;
    view.minFilter = view.magFilter = 1;
    view.Draw(0);
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    const auto& q = device->texturedQuads[0];
    EXPECT_EQ(q.texture, capture->GetTexture());
    EXPECT_EQ(q.word, 0u);
    EXPECT_EQ(q.filterKind, 0);
    EXPECT_EQ(capture->GetTexture()->minFilter, 1);
    const float expected[4][4] = {{5, 6, 0, 0}, {45, 6, 1, 0}, {45, 36, 1, 1}, {5, 36, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.vertices[i].x, expected[i][0]) << i;
        EXPECT_EQ(q.vertices[i].y, expected[i][1]) << i;
        EXPECT_EQ(q.vertices[i].u, expected[i][2]) << i;
        EXPECT_EQ(q.vertices[i].v, expected[i][3]) << i;
        EXPECT_EQ(q.vertices[i].color, 0x80FFFFFFu);
    }
}

TEST_F(Capture, WithAMapTheViewDrawsTheRuleTransitionFullyOpaque)
{
    auto capture = CaptureOf(0, 0, 40, 30);
    MCaptured view(capture.get());
    capture->Draw(0);
    const std::vector<uint32_t> pixels(8 * 4, 0xFF808080u);
    std::unique_ptr<MPSBTexture> map = CreateTextureFromPixels(pixels.data(), 8, 4);
    // With an opacity map, the view draws a rule quad instead of a plain textured quad, with fully
    // opaque vertices. The map's u range is the map rectangle's width over the map's width times
    // scaleX, 4 / 8 × 2 = 1. Its v range is 4 / 4 × 3 = 3. The phase is RuleTransitionPhase for
    // opacity 51 and soft edge 100. After ResetOpacityMap the view draws a plain textured quad
    // again.
    view.SetOpacityMap(map.get(), 100);
    EXPECT_EQ(view.mapWidth, 8.0f);
    EXPECT_EQ(view.mapHeight, 4.0f);
    view.mapRect = {0, 0, 4, 4}; // half the map's width
    view.mapScaleX = 2.0f;
    view.mapScaleY = 3.0f;
    view.mapMinFilter = 1;
    view.opacity = 51.0f;
    view.Draw(0);
    EXPECT_TRUE(device->texturedQuads.empty());
    ASSERT_EQ(device->ruleQuads.size(), 1u);
    const auto& q = device->ruleQuads[0];
    EXPECT_EQ(q.texture, capture->GetTexture());
    EXPECT_EQ(q.rule, map->texture);
    EXPECT_FLOAT_EQ(q.phase, RuleTransitionPhase(51.0f, 100));
    EXPECT_FLOAT_EQ(q.phase, 0.8f * 355.0f / 255.0f);
    EXPECT_FLOAT_EQ(q.invVague, 2.55f);
    EXPECT_EQ(q.vertices[0].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(q.vertices[2].u2, 1.0f); // 4 / 8 × 2
    EXPECT_FLOAT_EQ(q.vertices[2].v2, 3.0f);
    EXPECT_EQ(q.vertices[0].u2, 0.0f);
    EXPECT_EQ(map->texture->addressU, 1);
    EXPECT_EQ(map->texture->minFilter, 1);

    view.ResetOpacityMap();
    view.Draw(0);
    EXPECT_EQ(device->texturedQuads.size(), 1u);
}

TEST_F(Capture, OpacityMapSoftEdgesAreClamped)
{
    auto capture = CaptureOf(0, 0, 4, 4);
    MCaptured view(capture.get());
    const std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    std::unique_ptr<MPSBTexture> map = CreateTextureFromPixels(pixels.data(), 2, 2);
    // Each pair is an asked soft edge and the value kept: anything below 1 becomes 1, and anything
    // above 765 becomes 765.
    const int32_t cases[][2] = {{0, 1}, {-7, 1}, {1, 1}, {500, 500}, {765, 765}, {1000, 765}};
    for (const auto& c : cases) {
        view.SetOpacityMap(map.get(), c[0]);
        EXPECT_EQ(view.vague, c[1]) << c[0];
    }
}

TEST_F(Capture, TheOpacityAnimationClampsToTheOpacityRange)
{
    auto capture = CaptureOf(0, 0, 4, 4);
    MCaptured view(capture.get());
    // Each Update must leave the opacity a whole number from 0 to 255. Here the second Update
    // finishes the animation at 255 even though the end value given is 400, and the end value -3
    // of the second animation leaves 0.
    MCapturedOpacityAnime anime(&view, 2, 0, -100.0f, 400.0f);
    EXPECT_EQ(anime.resolution, 32u);
    anime.Update();
    EXPECT_GE(view.opacity, 0.0f);
    EXPECT_LE(view.opacity, 255.0f);
    EXPECT_EQ(view.opacity, std::trunc(view.opacity));
    anime.Update();
    EXPECT_TRUE(anime.IsFinished());
    EXPECT_EQ(view.opacity, 255.0f);

    MCapturedOpacityAnime down(&view, 0, 0, 255.0f, -3.0f);
    down.Update();
    EXPECT_EQ(view.opacity, 0.0f);
}

TEST_F(Capture, ViewsAndCapturesThatGoFirst)
{
    auto capture = CaptureOf(0, 0, 20, 20);
    auto view = std::make_unique<MCaptured>(capture.get());
    MCaptured other(capture.get());
    // Views are listed in the order they were made, and a view that is destroyed removes itself
    // from the list.
    EXPECT_EQ(capture->GetViews(), (std::vector<MCaptured*>{view.get(), &other}));
    view.reset();
    EXPECT_EQ(capture->GetViews(), (std::vector<MCaptured*>{&other}));

    capture->Draw(0);
    const int released = device->texturesReleased;
    // Destroying the capture releases its texture and detaches its remaining views. The orphaned
    // view then has no capture and draws nothing.
    capture.reset();
    EXPECT_EQ(device->texturesReleased, released + 1);
    EXPECT_EQ(other.GetCapture(), nullptr);
    other.Draw(0);
    EXPECT_TRUE(device->texturedQuads.empty());
}

} // namespace

namespace {

TEST_F(Capture, ReadBackDrawsTheTextureSmoothedIntoATargetOfTheAskedSizeAndGivesItBack)
{
    auto capture = CaptureOf(0, 0, 40, 30);
    // Both buffers are filled with 0xAB so that any byte written can be detected. Before anything
    // has been captured, both reads must fail and leave the buffers untouched.
    std::vector<uint8_t> bgra(20 * 10 * 4, 0xAB);
    std::vector<uint8_t> rgb(20 * 10 * 3, 0xAB);
    // Nothing captured yet: nothing read, nothing written.
    EXPECT_FALSE(capture->ReadBack32(bgra.data(), 20, 10));
    EXPECT_FALSE(CaptureSceneRGB24(capture.get(), rgb.data(), 20, 10));
    EXPECT_EQ(bgra, std::vector<uint8_t>(bgra.size(), 0xAB));
    EXPECT_EQ(rgb, std::vector<uint8_t>(rgb.size(), 0xAB));

    capture->Draw(0);
    MTextureRecord* texture = capture->GetTexture();
    ASSERT_NE(texture, nullptr);
    const size_t texturesBefore = device->textures.size();
    device->blits.clear();
    // A read-back sets the texture's filters to 1 and blits the whole texture, with no source or
    // target rectangle, into a temporary target. That target is given back afterwards, so the
    // texture count is unchanged. Every byte of both buffers is overwritten with the zeros the
    // fake's target holds.
    ASSERT_TRUE(capture->ReadBack32(bgra.data(), 20, 10));
    EXPECT_EQ(texture->minFilter, 1);
    EXPECT_EQ(texture->magFilter, 1);
    ASSERT_EQ(device->blits.size(), 1u);
    EXPECT_EQ(device->blits[0].source, texture);
    EXPECT_FALSE(device->blits[0].hasTargetRect);
    EXPECT_FALSE(device->blits[0].hasSourceRect);
    // The target was given back; the fake's untouched target reads as zeros, all of them written.
    EXPECT_EQ(device->textures.size(), texturesBefore);
    EXPECT_EQ(bgra, std::vector<uint8_t>(bgra.size(), 0));
    ASSERT_TRUE(CaptureSceneRGB24(capture.get(), rgb.data(), 20, 10));
    EXPECT_EQ(rgb, std::vector<uint8_t>(rgb.size(), 0));

    // Sizes that are not positive, a null buffer or a refused target read nothing.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{20, 0}, std::pair{-1, 5}})
        EXPECT_FALSE(capture->ReadBack32(bgra.data(), w, h)) << w << "x" << h;
    EXPECT_FALSE(capture->ReadBack32(nullptr, 20, 10));
    EXPECT_FALSE(CaptureSceneRGB24(nullptr, rgb.data(), 20, 10));
    device->createTargetsSucceed = false;
    EXPECT_FALSE(capture->ReadBack32(bgra.data(), 20, 10));
}

} // namespace
