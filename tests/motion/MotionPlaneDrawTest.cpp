// The motion plane's drawing over the fake device: order, skipped items, quads, state changes,
// mask groups in both mask modes, the reset after each list and destination blurs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/core/motion/MMotionLayer.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"
#include "tests/texture/TextureTestSupport.h"

namespace {

// A hand-made item with its own 1 x 1 grid.
struct Item {
    // Points run in row order: (x0,y0), (x1,y0), (x0,y1), (x1,y1). `item.grid` points at this
    // object's own `grid`, so a copied Item would still point at the grid of the original.
    Item(float x0, float y0, float x1, float y1, int32_t slot)
    {
        grid.points = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        item.grid = &grid;
        item.textureSlot = slot;
        item.opacity = 255;
        item.iconWidth = 16, item.iconHeight = 8;
        for (uint32_t& c : item.corners)
            c = 0x11223344u;
    }
    MMotionVertexGrid grid;
    MMotionDrawItem item;
};

class MotionPlaneDrawTest : public TextureFixture {
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        // The 800 x 600 screen is the view clip and the capture size that the tests expect.
        display->SetScreenSize(800, 600);
    }
    // A 32 x 16 texture in a new slot.
    int32_t AddTexture(MMotionLayer& plane)
    {
        auto texture = std::make_unique<MPSBTexture>();
        texture->width = 32, texture->height = 16;
        texture->texture = device->CreateTexture(32, 16, D3DFMT_A8R8G8B8, false, 1);
        texture->cached = false;
        return plane.AddTexture(texture.release());
    }
    // Items are queued by pointer, so they must outlive the Draw call; the plane empties its list
    // once drawing is done.
    void Draw(MMotionLayer& plane, std::initializer_list<Item*> items)
    {
        for (Item* i : items)
            plane.DrawItems().push_back(&i->item);
        plane.Draw(0);
    }
};

TEST_F(MotionPlaneDrawTest, ItemsAreSortedAndDrawnAsQuads)
{
    MMotionLayer plane;
    const int32_t slot = AddTexture(plane);
    Item back(0, 0, 10, 10, slot), front(20, 0, 30, 10, slot), sameAsBack(40, 0, 50, 10, slot),
        higherPriority(60, 0, 70, 10, slot), blank(0, 0, 1, 1, slot), invisible(0, 0, 1, 1, slot),
        noTexture(0, 0, 1, 1, 5), outside(0, 0, 1, 1, 99);
    front.item.z = 2;
    higherPriority.item.priority = 1;
    blank.item.blank = true;
    invisible.item.opacity = 0;
    back.item.iconLeft = 8, back.item.iconTop = 4;
    // blank, invisible (opacity 0), noTexture (empty slot 5) and outside (slot 99) are all
    // skipped, which leaves 4 quads.
    Draw(plane, {&front, &higherPriority, &back, &blank, &sameAsBack, &invisible, &noTexture, &outside});
    EXPECT_TRUE(plane.DrawItems().empty());

    ASSERT_EQ(device->texturedQuads.size(), 4u);
    // The order 0, 40, 60, 20 fits sorting by z, then by priority, with submission order kept for
    // ties: back and sameAsBack (z 0), then higherPriority, then front (z 2).
    const float firstX[4] = {0, 40, 60, 20};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(device->texturedQuads[i].vertices[0].x, firstX[i]) << i;
    // Points 0, 1, 3, 2 with their colours in device order and the icon's texture coordinates.
    const auto& v = device->texturedQuads[0].vertices;
    const float xs[4] = {0, 10, 10, 0}, ys[4] = {0, 0, 10, 10};
    // The UVs come from the icon rectangle over the 32 x 16 texture: u runs from 8/32 = 0.25 to
    // (8+16)/32 = 0.75, and v from 4/16 = 0.25 to (4+8)/16 = 0.75.
    const float us[4] = {0.25f, 0.75f, 0.75f, 0.25f}, vs[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, xs[k]);
        EXPECT_EQ(v[k].y, ys[k]);
        EXPECT_EQ(v[k].u, us[k]);
        EXPECT_EQ(v[k].v, vs[k]);
        // The corner colour 0x11223344 reaches the device as 0x44112233, with its low byte moved
        // to the top.
        EXPECT_EQ(v[k].color, 0x44112233u);
    }
    // One texture for the whole run: bound once.
    EXPECT_EQ(device->binds.size(), 1u);
    // After the list: mask parameters back, clip to the view, stencil off.
    ASSERT_GE(device->maskLog.size(), 2u);
    EXPECT_EQ(device->maskLog[device->maskLog.size() - 2], "param 0 1 0");
    EXPECT_EQ(device->maskLog.back(), "stencil 0");
    EXPECT_EQ(display->GetClipRect(), (MRectF{0, 0, 800, 600}));
}

TEST_F(MotionPlaneDrawTest, MaskGroupsOpenOnTheDevicesMaskSteps)
{
    for (int mode : {0, 1}) {
        for (bool subtract : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (subtract ? " with subtract" : " add only"));
            // The mask log and the quads are cleared so that each mode and subtract combination is
            // checked on its own.
            device->SetMaskMode(mode);
            device->maskLog.clear();
            device->texturedQuads.clear();
            MMotionLayer plane;
            const int32_t slot = AddTexture(plane);
            Item add(0, 0, 100, 100, slot), cut(10, 10, 20, 20, slot), content(0, 0, 50, 50, slot),
                hiddenContent(0, 0, 50, 50, slot), after(0, 0, 5, 5, slot);
            add.item.stencilType = 1;
            add.item.active = true, add.item.scale = 0.5f, add.item.bias = 0.25f;
            cut.item.stencilType = 2;
            cut.item.scale = 0.5f, cut.item.bias = 0.25f;
            add.item.opacity = 0; // a mask draws even when it is not itself visible
            if (subtract)
                add.item.maskItem = &cut.item;
            content.item.maskItem = &add.item;
            hiddenContent.item.maskItem = &cut.item;
            hiddenContent.item.opacity = 0; // neither drawn nor opening a group
            content.item.z = 1, hiddenContent.item.z = 1, after.item.z = 2;
            Draw(plane, {&add, &content, &hiddenContent, &after});

            const std::string s = subtract ? "1" : "0";
            // The "write" and "end" steps take 1 when a subtracting mask is present. The subtract
            // pass adds a parameter step and a stencil test.
            std::vector<std::string> expected = {"begin " + s, "param 1 0.5 0.25", "write " + s};
            if (subtract)
                expected.insert(expected.end(), {"param 0 0.5 0.25", "test 1"});
            expected.push_back("end " + s);
            // Mode 0 closes the group with the stencil turned off; mode 1 unbinds and resets
            // active and vs instead.
            const std::vector<std::string> close = mode == 0 ? std::vector<std::string>{"stencil 0"}
                                                             : std::vector<std::string>{"unbind 1", "active 0", "vs 0"};
            expected.insert(expected.end(), close.begin(), close.end());
            expected.push_back("param 0 1 0");
            expected.push_back("stencil 0");
            EXPECT_EQ(device->maskLog, expected);
            // The mask shapes (white), the content, then the item after the group.
            ASSERT_EQ(device->texturedQuads.size(), subtract ? 4u : 3u);
            EXPECT_EQ(device->texturedQuads[0].vertices[0].color, 0xFFFFFFFFu);
            EXPECT_EQ(device->texturedQuads[0].word, 0u);
            EXPECT_EQ(device->texturedQuads.back().vertices[2].x, 5.0f);
        }
    }
    // The device is left in mask mode 0 after the loop changed it.
    device->SetMaskMode(0);
}

TEST_F(MotionPlaneDrawTest, MaskRegionClippingLimitsTheGroupOrFallsBackToTheView)
{
    MMotionLayer plane;
    plane.maskRegionClipping = true;
    const int32_t slot = AddTexture(plane);
    Item mask(0, 0, 10, 10, slot), content(500, 500, 600, 600, slot);
    mask.item.stencilType = 1;
    content.item.maskItem = &mask.item;
    content.item.z = 1;
    // Disjoint: the group rectangle is empty and the content is still drawn under the view clip
    // (the mask item itself, its shape, the content).
    Draw(plane, {&mask, &content});
    EXPECT_EQ(device->texturedQuads.size(), 3u);
    EXPECT_EQ(display->GetClipRect(), (MRectF{0, 0, 800, 600}));
    EXPECT_EQ(device->maskLog.front(), "begin 0");
}

TEST_F(MotionPlaneDrawTest, DestinationBlursAreSplitIntoBoundedSubmissions)
{
    // An invalid, zero or non-finite blur parameter gives no steps, so no blur quads are drawn.
    EXPECT_EQ(MotionBlurSteps(0.02f, 800, 600), (std::vector<int>{4, 3, 0}));
    EXPECT_TRUE(MotionBlurSteps(0.0f, 800, 600).empty());
    EXPECT_TRUE(MotionBlurSteps(std::numeric_limits<float>::quiet_NaN(), 800, 600).empty());
    EXPECT_TRUE(MotionBlurSteps(std::numeric_limits<float>::infinity(), 800, 600).empty());
    // R is at most the larger side: 1e9 makes 800 pixels, 89 steps of 9 and 6 + 1.
    EXPECT_EQ(MotionBlurSteps(1e9f, 800, 600).size(), 90u);

    MMotionLayer plane;
    const int32_t slot = AddTexture(plane);
    Item blur(0, 0, 10, 10, slot), none(0, 0, 10, 10, slot);
    blur.item.blendMode = kBlendDestBlur;
    blur.item.blendParam = 0.02f;
    none.item.blendMode = kBlendDestBlur;
    Draw(plane, {&blur, &none});
    ASSERT_EQ(device->texturedQuads.size(), 6u);
    // Each step s is drawn twice, with s and then s + 5: (4, 9), (3, 8), (0, 5). `none` keeps its
    // default parameter and adds nothing.
    const float params[6] = {4, 9, 3, 8, 0, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(device->texturedQuads[i].param, params[i]) << i;
    EXPECT_EQ(device->maskLog.front(), "bounds 0 0 10 10");
}

TEST_F(MotionPlaneDrawTest, ClipIntersection)
{
    struct Case {
        MRectF item, group;
        bool drawable;
        MRectF result;
    };
    // A rectangle whose right and bottom lie before its left and top counts as no clip: that side
    // takes the other rectangle, and when both are missing nothing is drawable.
    const MRectF none{0, 0, -1, -1};
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}},
        {{0, 0, 10, 10}, {11, 11, 20, 20}, false, {}},
        {{0, 0, 10, 10}, none, true, {0, 0, 10, 10}},
        {none, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
        {none, none, false, {}},
    };
    for (const Case& c : cases) {
        MRectF out{};
        EXPECT_EQ(MotionIntersectClip(c.item, c.group, &out), c.drawable);
        if (c.drawable) {
            EXPECT_EQ(out, c.result);
        }
    }
}

} // namespace

namespace {

TEST_F(MotionPlaneDrawTest, LargerGridsAreDrawnAsOneStripPerRow)
{
    MMotionLayer plane;
    const int32_t slot = AddTexture(plane);
    Item mesh(0, 0, 1, 1, slot), huge(0, 0, 1, 1, slot);
    // 2 x 1 cells over (0..20, 0..10).
    mesh.grid.columns = 2;
    mesh.grid.rows = 1;
    // Six points in row order make 2 columns x 1 row of cells.
    mesh.grid.points = {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}};
    // A grid whose point count does not match its size draws nothing.
    huge.grid.columns = 5000;
    Draw(plane, {&mesh, &huge});
    EXPECT_TRUE(device->texturedQuads.empty());
    ASSERT_EQ(device->strips.size(), 1u);
    const auto& strip = device->strips[0];
    // One row becomes one strip of 2 triangles per cell, with top and bottom points interleaved
    // column by column.
    EXPECT_EQ(strip.triangles, 4);
    ASSERT_EQ(strip.vertices.size(), 6u);
    const float xs[6] = {0, 0, 10, 10, 20, 20}, ys[6] = {0, 10, 0, 10, 0, 10};
    // The UVs follow the grid fractions of the 16 x 8 icon, not the point positions: u = column/2
    // x 16/32, and v = row x 8/16.
    const float us[6] = {0, 0, 0.25f, 0.25f, 0.5f, 0.5f}, vs[6] = {0, 0.5f, 0, 0.5f, 0, 0.5f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(strip.vertices[k].x, xs[k]) << k;
        EXPECT_EQ(strip.vertices[k].y, ys[k]) << k;
        EXPECT_FLOAT_EQ(strip.vertices[k].u, us[k]) << k;
        EXPECT_FLOAT_EQ(strip.vertices[k].v, vs[k]) << k;
        EXPECT_EQ(strip.vertices[k].color, 0x44112233u) << k;
    }
}

TEST_F(MotionPlaneDrawTest, InMultiViewModeQuadsAndStripsAreDrawnForBothViews)
{
    MMotionLayer plane;
    const int32_t slot = AddTexture(plane);
    Item quad(0, 0, 10, 10, slot), mesh(0, 0, 1, 1, slot);
    mesh.grid.columns = 2;
    mesh.grid.rows = 1;
    mesh.grid.points = {{0, 0}, {10, 0}, {20, 0}, {0, 10}, {10, 10}, {20, 10}};
    mesh.item.z = 1;
    // View mode 2 is a multi-view mode; each quad and each strip is submitted once per view, with
    // the same coordinates.
    display->SetViewMode(2);
    ASSERT_TRUE(display->IsMultiView());
    Draw(plane, {&quad, &mesh});
    ASSERT_EQ(device->texturedQuads.size(), 2u);
    EXPECT_EQ(device->texturedQuads[0].vertices[2].x, device->texturedQuads[1].vertices[2].x);
    ASSERT_EQ(device->strips.size(), 2u);
    EXPECT_EQ(device->strips[0].vertices[4].x, device->strips[1].vertices[4].x);
    // Drawing leaves view 1 selected.
    EXPECT_EQ(display->GetSelectedView(), 1);
}

} // namespace

namespace {

TEST_F(MotionPlaneDrawTest, TheScreenCaptureIsSlotMinusTwo)
{
    MMotionLayer plane;
    // kScreenCaptureSlot is -2, as the source icon below reports.
    Item fed(0, 0, 10, 10, MMotionLayer::kScreenCaptureSlot);
    // Before any capture the slot draws nothing.
    Draw(plane, {&fed});
    EXPECT_TRUE(device->texturedQuads.empty());
    EXPECT_EQ(plane.GetCapture(), nullptr);

    // A request is only acted on in the next Draw, which creates the capture and makes it ready.
    plane.RequestScreenCapture();
    EXPECT_FALSE(plane.IsScreenCaptureReady());
    plane.Draw(0);
    ASSERT_NE(plane.GetCapture(), nullptr);
    ASSERT_NE(plane.GetCaptured(), nullptr);
    EXPECT_TRUE(plane.IsScreenCaptureReady());
    MMotionSourceIcon source;
    plane.GetScreenSource(&source);
    EXPECT_EQ(source.textureSlot, -2);
    EXPECT_EQ(source.width, 800);
    EXPECT_EQ(source.height, 600);
    // The screen source covers the whole 800 x 600 view with its origin at the centre.
    EXPECT_EQ(source.originX, 400.0f);
    EXPECT_EQ(source.originY, 300.0f);
    // The smoothing filters go to the captured texture.
    plane.SetSmoothing(1, 2);
    EXPECT_EQ(plane.GetCaptured()->minFilter, 1u);
    EXPECT_EQ(plane.GetCaptured()->magFilter, 2u);

    plane.RequestScreenCapture();
    fed.item.iconWidth = 800, fed.item.iconHeight = 600;
    Draw(plane, {&fed});
    ASSERT_EQ(device->texturedQuads.size(), 1u);
    EXPECT_EQ(device->texturedQuads[0].texture, plane.GetCapture()->GetTexture());
    // Texture coordinates over the capture texture's own size.
    EXPECT_FLOAT_EQ(device->texturedQuads[0].vertices[2].u,
                    800.0f / static_cast<float>(plane.GetCapture()->GetTextureWidth()));
    // Without a request the capture is no longer ready.
    plane.Draw(0);
    EXPECT_FALSE(plane.IsScreenCaptureReady());
}

} // namespace
