/*
 * Drives the device's mask steps through the fixture's frames and checks the screen pixels they
 * leave. Before each frame a test picks a mask mode with SetMaskMode. Inside the frame it opens a
 * mask with BeginMask, draws shapes after AddMaskShape or SubtractMaskShape, switches to content
 * with BeginMaskedContent, draws the content and closes with EndMask. Mode 0 tests build the
 * fixture with a depth-stencil buffer, and the mode 1 test also checks the pixel shader the device
 * picks for shapes and for content. The plane-mask test follows its own begin, write, test and end
 * sequence and turns stenciling off itself.
 */
#include "tests/render/RenderFixture.h"

namespace {

// What the motion layer does after its masked content: the device has no end step of its own.
void EndMask(MWinD3DWin* device)
{
    // In mode 1 the sampler on unit 1, the vertex shader and the mask flag are each undone. Any
    // other mode only turns stencil testing off, so a draw made after this call is unmasked.
    if (device->GetMaskMode() == 1) {
        device->UnbindSampler(1);
        device->SetVertexShaderBase(0);
        device->SetVertexShader(0);
        device->SetMaskActive(false);
    } else {
        device->SetRenderState(D3DRS_STENCILENABLE, 0);
    }
    // Turns the mapping off and restores scale 1 and offset 0, undoing the 2 and -1 that the
    // parameter case sets before the next case runs.
    device->SetMaskParameter(false, 1.0f, 0.0f);
}

// A screen pixel and the ARGB colour expected there, compared by PixelNear within 1 per channel.
struct Probe {
    int x, y;
    uint32_t colour;
};

} // namespace

using MaskDraw = RenderFixture;

TEST_F(MaskDraw, StencilModeShowsContentWhereTheShapesCounted)
{
    // The last argument gives the display a depth-stencil buffer, which the stencil mode (mask
    // mode 0) draws into.
    Make(16, 16, 0, 0, true);
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    struct Case {
        const char* name;
        bool subtract;
        std::vector<Probe> probes;
    };
    // In "add", the left half counts and the x 8 to 12 strip at alpha 0x40 does not, so red
    // content in rows 8 to 16 shows at (4,12) only. In "subtract", the whole screen is counted and
    // then the left half is taken back, so red shows at x 10 and 14 and not at x 4.
    const Case cases[] = {
        // Shapes write no colour; a shape texel of alpha 0x40 or less does not count.
        {"add", false, {{4, 4, 0xFF000000u}, {4, 12, 0xFFFF0000u}, {10, 12, 0xFF000000u}, {14, 12, 0xFF000000u}}},
        {"subtract", true, {{4, 12, 0xFF000000u}, {10, 12, 0xFFFF0000u}, {14, 12, 0xFFFF0000u}}},
    };
    // Both cases share one fixture, so the mode is set again before each frame.
    for (const Case& c : cases) {
        device->SetMaskMode(0);
        Frame([&] {
            device->BeginMask(0);
            device->AddMaskShape(0);
            if (c.subtract) {
                DrawRect(0, 0, 16, 16, white, 0); // everything to 1
                device->SubtractMaskShape(1);
                DrawRect(0, 0, 8, 16, white, 0); // left half back to 0
            } else {
                DrawRect(0, 0, 8, 16, white, 0);
                DrawRect(8, 0, 12, 16, white, 0, 0x40FFFFFFu);
            }
            // Content shows where the stencil count is 1: BeginMask(0) clears it to 0, a counted
            // shape raises it to 1, and a subtract shape lowers it back.
            device->BeginMaskedContent(1);
            DrawRect(0, 8, 16, 16, white, 0, 0xFFFF0000u);
            EndMask(device);
            DrawRect(15, 0, 16, 1, white, 0, 0xFF0000FFu); // after the end nothing is masked
        });
        for (const Probe& p : c.probes)
            EXPECT_TRUE(PixelNear(ScreenPixel(p.x, p.y), p.colour)) << c.name << " at " << p.x << "," << p.y;
        // The blue top-right pixel lies outside both the shapes and the red band, so it proves the
        // draw after EndMask was not masked.
        EXPECT_TRUE(PixelNear(ScreenPixel(15, 0), 0xFF0000FFu)) << c.name;
    }
}

// The depth-stencil buffer takes memory only once a draw tests depth or stencil: frames that only
// clear it keep none. The first masked draw gives it its storage, holding what the mask's clear
// (to 2 here) left, so the shape counts from there (to 3) and the content shows where it did.
TEST_F(MaskDraw, TheDepthStencilBufferIsStoredByItsFirstUseAsItsLastClearLeftIt)
{
    Make(16, 16, 0, 0, true);
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    const GLSurface* depth = device->GetDefaultDepthStencil();
    ASSERT_NE(depth, nullptr);
    // These frames draw with no mask, so the buffer is only cleared and never tested, and it must
    // still have no storage afterwards.
    for (int i = 0; i < 3; ++i)
        Frame([&] { DrawRect(0, 0, 16, 16, white, 0, 0xFF00FF00u); });
    EXPECT_FALSE(depth->stored);
    EXPECT_TRUE(PixelNear(ScreenPixel(4, 4), 0xFF00FF00u));

    device->SetMaskMode(0);
    Frame([&] {
        device->BeginMask(2);
        device->AddMaskShape(2);
        DrawRect(0, 0, 8, 16, white, 0);
        device->BeginMaskedContent(3);
        DrawRect(0, 0, 16, 16, white, 0, 0xFFFF0000u);
        EndMask(device);
    });
    // (4,4) lies inside the shape (x < 8), so its count went from 2 to 3 and the red content shows
    // there. (12,4) stayed at the cleared 2, so the black clear colour remains.
    EXPECT_TRUE(depth->stored);
    EXPECT_TRUE(PixelNear(ScreenPixel(4, 4), 0xFFFF0000u));
    EXPECT_TRUE(PixelNear(ScreenPixel(12, 4), 0xFF000000u));
}

TEST_F(MaskDraw, AlphaModeMultipliesContentAlphaByTheMask)
{
    // Mask mode 1 needs no depth-stencil buffer, so the default Make is enough.
    Make(16, 16);
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    enum Steps { kOneShape, kTwoShapesIntersect, kSubtractFirst, kParameter };
    struct Case {
        const char* name;
        Steps steps;
        std::vector<Probe> probes;
    };
    // "Two shapes intersect" draws the left half and the top half, so only the top-left quarter
    // shows red. "Subtract first" starts from a full mask and removes the left half. In
    // "parameter", the left half at alpha 0.5 maps to 0 and the right half at alpha 1 maps to
    // saturate(2 - 1) = 1.
    const Case cases[] = {
        {"one shape", kOneShape, {{4, 4, 0xFFFF0000u}, {4, 12, 0xFFFF0000u}, {12, 4, 0xFF000000u}}},
        {"two shapes intersect",
         kTwoShapesIntersect,
         {{4, 4, 0xFFFF0000u}, {12, 4, 0xFF000000u}, {4, 12, 0xFF000000u}}},
        {"subtract first starts full",
         kSubtractFirst,
         {{4, 4, 0xFF000000u}, {12, 4, 0xFFFF0000u}, {12, 12, 0xFFFF0000u}}},
        {"parameter maps the alpha", kParameter, {{4, 4, 0xFF000000u}, {12, 4, 0xFFFF0000u}}},
    };
    for (const Case& c : cases) {
        device->SetMaskMode(1);
        int contentShader = -1, shapeShader = -1;
        uint64_t rowsDuringShapes = 0;
        Frame([&] {
            device->BeginMask(0);
            switch (c.steps) {
            case kOneShape:
                device->AddMaskShape(0);
                // The blend counter is read before the shape draw and compared after it, so asking
                // for blend word 0x03 must leave it unchanged.
                rowsDuringShapes = device->GetBlendRowsApplied();
                DrawRect(0, 0, 8, 16, white, 0x03); // the blend mode is locked while shapes are drawn
                shapeShader = device->GetCurrentPixelShader();
                EXPECT_EQ(device->GetBlendRowsApplied(), rowsDuringShapes);
                break;
            case kTwoShapesIntersect:
                device->AddMaskShape(0);
                DrawRect(0, 0, 8, 16, white, 0);
                device->AddMaskShape(0);
                DrawRect(0, 0, 16, 8, white, 0);
                shapeShader = device->GetCurrentPixelShader();
                break;
            case kSubtractFirst:
                device->SubtractMaskShape(0);
                DrawRect(0, 0, 8, 16, white, 0);
                shapeShader = device->GetCurrentPixelShader();
                break;
            case kParameter:
                device->SetMaskParameter(true, 2.0f, -1.0f);
                device->AddMaskShape(0);
                DrawRect(0, 0, 8, 16, white, 0, 0x80FFFFFFu); // saturate(0.5 * 2 - 1) = 0
                DrawRect(8, 0, 16, 16, white, 0);
                shapeShader = device->GetCurrentPixelShader();
                break;
            }
            device->BeginMaskedContent(0);
            DrawRect(0, 0, 16, 16, white, 0, 0xFFFF0000u);
            contentShader = device->GetCurrentPixelShader();
            EndMask(device);
        });
        // Indexed by the Steps value, so the order must follow the enum. The one-shape and
        // subtract-first cases expect the same shader.
        const int shapeShaders[] = {272, 273, 272, 274};
        EXPECT_EQ(shapeShader, shapeShaders[c.steps]) << c.name;
        EXPECT_EQ(contentShader, 15) << c.name; // alpha, no filter, mask variant
        for (const Probe& p : c.probes)
            EXPECT_TRUE(PixelNear(ScreenPixel(p.x, p.y), p.colour)) << c.name << " at " << p.x << "," << p.y;
        // Checked per case so that each case is seen to leave the mask inactive after EndMask.
        EXPECT_FALSE(device->IsMaskActive());
    }
}

TEST_F(MaskDraw, PlaneMaskStepsShowContentWhereAnAddShapeDrewAndNoSubtractShapeDid)
{
    Make(16, 16, 0, 0, true);
    MTextureRecord* white = SolidTexture(0xFFFFFFFFu);
    for (bool subtract : {false, true}) {
        device->SetMaskMode(0);
        Frame([&] {
            device->BeginDepthStencilMask(subtract);
            device->DrawMaskWrite(subtract);
            DrawRect(0, 0, 8, 16, white, 0);
            DrawRect(4, 0, 12, 16, white, 0); // overlaps the first: counted once
            if (subtract) {
                device->DrawMaskTest(subtract);
                DrawRect(6, 0, 10, 16, white, 0);
                DrawRect(6, 0, 10, 8, white, 0);   // twice over the same pixels
                DrawRect(12, 0, 16, 16, white, 0); // where no add shape drew
            }
            device->EndDepthStencilMask(subtract);
            DrawRect(0, 0, 16, 16, white, 0, 0xFFFF0000u);
            // Stencil testing is turned off after the content draw, because this path never calls
            // EndMask.
            device->SetStencilEnabled(false);
        });
        const uint32_t red = 0xFFFF0000u, black = 0xFF000000u;
        // The add shapes cover x 0 to 12, so (14,4) stays black in both runs. In the subtract run,
        // x 6 to 10 is hidden whether the subtract shape covered it twice (7,4) or once (7,12),
        // while (11,4) stays red.
        const Probe probes[] = {
            {2, 4, red},  {5, 12, red},  {7, 4, subtract ? black : red}, {7, 12, subtract ? black : red},
            {11, 4, red}, {14, 4, black}};
        for (const Probe& p : probes)
            EXPECT_TRUE(PixelNear(ScreenPixel(p.x, p.y), p.colour))
                << (subtract ? "subtract" : "add") << " at " << p.x << "," << p.y;
    }
}
