// Views of a virtual screen on the fake device: registration with the screen, the quads they
// draw from the target onto their rectangle, the rule transition through an opacity map with
// its constants, and a screen that goes first.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/core/texture/MPSBTexture.h"
#include "src/core/vscreen/MVirtualScreenDriver.h"
#include "src/core/vscreen/MVirtualScreenView.h"
#include "tests/layer/LayerTestSupport.h"

namespace {

TEST(VirtualScreenView, JoinsTheScreensViewsWithItsSizeAndLeavesThem)
{
    FakeDisplayFixture fixture;
    MVirtualScreenDriver screen(new ProbeTask(nullptr), 320, 200);
    // A view registers with its screen on construction, in construction order, and reports the
    // screen's size.
    auto first = std::make_unique<MVirtualScreenView>(&screen);
    MVirtualScreenView second(&screen);
    float w = 0, h = 0;
    first->GetSize(w, h);
    EXPECT_EQ(w, 320.0f);
    EXPECT_EQ(h, 200.0f);
    EXPECT_EQ(screen.GetViews(), (std::vector<MVirtualScreenView*>{first.get(), &second}));
    // Destroying a view takes it out of the screen's list.
    first.reset();
    EXPECT_EQ(screen.GetViews(), (std::vector<MVirtualScreenView*>{&second}));
}

TEST(VirtualScreenView, DrawsEachQuadFromTheTargetOntoItsPartOfTheRectangle)
{
    FakeDisplayFixture fixture;
    MVirtualScreenDriver screen(new ProbeTask(nullptr), 320, 200);
    MVirtualScreenView view(&screen);
    view.SetPosition(10, 20);
    // The low byte moves to the top on the vertices: 0x11223344 reaches them as 0x44112233.
    view.color = 0x11223344u;
    view.minFilter = 1;
    view.magFilter = 2;
    // blendMode reaches the device unchanged as each quad's word.
    view.blendMode = 3;
    // Each quad holds a source rectangle in target coordinates (u0, v0, u1, v1), then a
    // destination rectangle as fractions of the view's size.
    view.quads = {{0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 1.0f, 1.0f}, {0.5f, 0.25f, 1.0f, 0.75f, 0.0f, 0.0f, 0.5f, 0.5f}};
    view.Draw(0);

    ASSERT_EQ(fixture.device->texturedQuads.size(), 2u);
    // The view's filters are set on the target record itself.
    EXPECT_EQ(screen.GetTarget()->minFilter, 1);
    EXPECT_EQ(screen.GetTarget()->magFilter, 2);
    struct Corner {
        float x, y, u, v;
    };
    // First quad: the destination 0.5..1 of 320 by 200 at (10, 20) spans x 170..330 and y 20..220,
    // sampling u 0..0.5 and v 0..1. The second spans x 10..170 and y 20..120, sampling u 0.5..1
    // and v 0.25..0.75.
    const Corner expected[2][4] = {
        {{170, 20, 0, 0}, {330, 20, 0.5f, 0}, {330, 220, 0.5f, 1}, {170, 220, 0, 1}},
        {{10, 20, 0.5f, 0.25f}, {170, 20, 1, 0.25f}, {170, 120, 1, 0.75f}, {10, 120, 0.5f, 0.75f}},
    };
    for (int q = 0; q < 2; ++q) {
        const auto& drawn = fixture.device->texturedQuads[q];
        EXPECT_EQ(drawn.texture, screen.GetTarget());
        EXPECT_EQ(drawn.word, 3u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(drawn.vertices[i].x, expected[q][i].x) << q << "," << i;
            EXPECT_FLOAT_EQ(drawn.vertices[i].y, expected[q][i].y) << q << "," << i;
            EXPECT_FLOAT_EQ(drawn.vertices[i].u, expected[q][i].u) << q << "," << i;
            EXPECT_FLOAT_EQ(drawn.vertices[i].v, expected[q][i].v) << q << "," << i;
            EXPECT_EQ(drawn.vertices[i].color, 0x44112233u);
        }
    }
    // Without an opacity map, no rule quads are drawn.
    EXPECT_TRUE(fixture.device->ruleQuads.empty());
}

TEST(VirtualScreenView, TransitionConstants)
{
    struct Case {
        float threshold;
        int32_t vague;
        float phase, invVague;
    };
    // Phase is 0 whenever the threshold is 255. The inverse is 255 over the edge, with edges 0 and
    // -5 giving 255 like edge 1: edge 128 gives 255/128 and edge 255 gives 1.
    const Case cases[] = {
        {255.0f, 0, 0.0f, 255.0f}, // fully shown whatever the edge; a zero edge is one step
        {255.0f, 128, 0.0f, 255.0f / 128.0f},
        {0.0f, 255, 2.0f, 1.0f},
        {127.5f, 1, 0.5f * 256.0f / 255.0f, 255.0f},
        {0.0f, -5, 250.0f / 255.0f, 255.0f}, // a negative edge is the hardest one, not a flipped fade
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(MVirtualScreenView::TransitionPhase(c.threshold, c.vague), c.phase)
            << c.threshold << "/" << c.vague;
        EXPECT_FLOAT_EQ(MVirtualScreenView::TransitionInverseVague(c.vague), c.invVague) << c.vague;
    }
}

TEST(VirtualScreenView, AnOpacityMapDrawsRuleTransitionQuadsWithScaledMapCoordinates)
{
    FakeDisplayFixture fixture;
    MVirtualScreenDriver screen(new ProbeTask(nullptr), 100, 50);
    const std::vector<uint32_t> pixels(16 * 16, 0xFF808080u);
    std::unique_ptr<MPSBTexture> mapTexture = CreateTextureFromPixels(pixels.data(), 16, 16);
    MTextureRecord* map = mapTexture->texture;
    ASSERT_NE(map, nullptr);
    MVirtualScreenView view(&screen);
    // Edge 255 with threshold 0 gives phase 2 and inverse 1, as in the constant cases.
    view.SetOpacityMap(mapTexture.get(), 255);
    view.mapMinFilter = 1;
    view.mapMagFilter = 1;
    // The map scale sets the map coordinates at the far corner. Vertex 2 sits at (100, 50) and
    // samples the map at (2, 4), vertex 0 samples it at 0, and both address modes are 1.
    view.mapScaleX = 2.0f;
    view.mapScaleY = 4.0f;
    view.threshold = 0.0f;
    view.Draw(0);

    // With a map set, the plain textured quad gives way to a single rule quad.
    EXPECT_TRUE(fixture.device->texturedQuads.empty());
    ASSERT_EQ(fixture.device->ruleQuads.size(), 1u);
    const auto& drawn = fixture.device->ruleQuads[0];
    EXPECT_EQ(drawn.texture, screen.GetTarget());
    EXPECT_EQ(drawn.rule, map);
    EXPECT_FLOAT_EQ(drawn.phase, 2.0f);
    EXPECT_FLOAT_EQ(drawn.invVague, 1.0f);
    EXPECT_EQ(map->addressU, 1);
    EXPECT_EQ(map->addressV, 1);
    EXPECT_EQ(map->minFilter, 1);
    EXPECT_FLOAT_EQ(drawn.vertices[2].x, 100.0f);
    EXPECT_FLOAT_EQ(drawn.vertices[2].y, 50.0f);
    EXPECT_FLOAT_EQ(drawn.vertices[2].u2, 2.0f);
    EXPECT_FLOAT_EQ(drawn.vertices[2].v2, 4.0f);
    EXPECT_FLOAT_EQ(drawn.vertices[0].u2, 0.0f);
    // The map went through its bind: the record was bound with the view's map settings.
    ASSERT_FALSE(fixture.device->binds.empty());
    EXPECT_EQ(fixture.device->binds.back().record, map);
    EXPECT_EQ(fixture.device->binds.back().addressU, 1);
    EXPECT_EQ(fixture.device->binds.back().minFilter, 1);
}

TEST(VirtualScreenView, TheOpacityMapSetterClampsTheSoftEdgeWidth)
{
    FakeDisplayFixture fixture;
    MVirtualScreenDriver screen(new ProbeTask(nullptr), 8, 8);
    MVirtualScreenView view(&screen);
    const std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    std::unique_ptr<MPSBTexture> map = CreateTextureFromPixels(pixels.data(), 2, 2);
    // Pairs of requested and stored edge width: the setter clamps to 1..765, so 0 and -40 store 1,
    // and 1000 stores 765.
    const int32_t cases[][2] = {{0, 1}, {-40, 1}, {1, 1}, {300, 300}, {765, 765}, {1000, 765}};
    for (const auto& c : cases) {
        view.SetOpacityMap(map.get(), c[0]);
        EXPECT_EQ(view.vague, c[1]) << c[0];
        EXPECT_EQ(view.opacityMap, map.get());
    }
    // A null map turns the rule transition off, so the next draw is one plain textured quad.
    view.SetOpacityMap(nullptr, 10);
    view.Draw(0);
    EXPECT_TRUE(fixture.device->ruleQuads.empty());
    EXPECT_EQ(fixture.device->texturedQuads.size(), 1u);
}

TEST(VirtualScreenView, DrawsNothingOnceItsScreenHasGoneOrWithoutATarget)
{
    FakeDisplayFixture fixture;
    auto screen = std::make_unique<MVirtualScreenDriver>(new ProbeTask(nullptr), 8, 8);
    MVirtualScreenView view(screen.get());
    // Destroying the screen clears the view's screen pointer, so this Draw has nothing to draw
    // from.
    screen.reset();
    EXPECT_EQ(view.GetScreen(), nullptr);
    view.Draw(0);

    fixture.device->createTargetsSucceed = false;
    MVirtualScreenDriver targetless(new ProbeTask(nullptr), 8, 8);
    MVirtualScreenView other(&targetless);
    // A screen without a target gives its view nothing to draw, so neither view produces a quad.
    other.Draw(0);
    EXPECT_TRUE(fixture.device->texturedQuads.empty());
}

} // namespace
