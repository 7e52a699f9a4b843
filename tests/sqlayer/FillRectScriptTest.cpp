// "FillRect" through scripts over the fake device's recorded quads.
#include <gtest/gtest.h>

#include "bind/core/layer/SQFillRect.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "tests/sqlayer/LayerScriptSupport.h"

namespace {

class FillRectScript : public LayerScriptTest {
protected:
    // The colours (0xAARRGGBB) of the quads drawn in one frame.
    std::vector<uint32_t> DrawnColours()
    {
        // The list is cleared first so that only this frame's quads are read; each quad's colour
        // is taken from its first vertex.
        host->Device()->quads.clear();
        Frame();
        std::vector<uint32_t> colours;
        for (const auto& quad : host->Device()->quads)
            colours.push_back(quad[0].color);
        return colours;
    }
};

// The cases run in order on one rect, and each builds on the one before. Colour 0 draws no quad at
// all, while opacity 0 still draws a quad with alpha 0. The low byte of the script colour comes
// out as the alpha and the upper bytes as RGB: 0xFF0000FF at opacity 128 is drawn as 0x80FF0000. A
// blend mode of 7 leaves the colour as it is.
TEST_F(FillRectScript, ColourAndOpacityMakeTheQuad)
{
    ASSERT_EQ(Run("::l <- Layer(); ::r <- FillRect(l); r.setCoord(2, 3); r.setSize(10, 20);"), "");
    struct Case {
        const char* script;
        std::vector<uint32_t> colours;
    } const kCases[] = {
        {"r.setColor(0);", {}},
        {"r.setColor(1);", {0x01000000u}},
        {"r.setColor(0xFF0000FF); r.setOpacity(128);", {0x80FF0000u}},
        {"r.setOpacity(0);", {0x00FF0000u}},
        {"r.setOpacity(255); r.setBlendMode(7);", {0xFFFF0000u}},
        {"r.setVisible(false);", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(Run(c.script), "");
        EXPECT_EQ(DrawnColours(), c.colours);
    }
    // With a width of -4 the quad is not flipped into order: it runs from x = 2 to 2 + (-4) = -2,
    // and from y = 3 to 3 + 20 = 23, with vertex 2 at the far corner.
    ASSERT_EQ(Run("r.setVisible(true); r.setWidth(-4);"), "");
    DrawnColours();
    ASSERT_EQ(host->Device()->quads.size(), 1u);
    const auto& quad = host->Device()->quads[0];
    EXPECT_EQ(quad[0].x, 2.0f);
    EXPECT_EQ(quad[0].y, 3.0f);
    EXPECT_EQ(quad[2].x, -2.0f);
    EXPECT_EQ(quad[2].y, 23.0f);
}

// An opacity of 300 reads back as 44, which is 300 - 256, so only one byte is kept. The colour
// 0x11223344 reads back as its decimal value, 287454020.
TEST_F(FillRectScript, AccessorsStoreAndAnswerFixedValuesOnceTheLayerHasGone)
{
    ASSERT_EQ(Run("::l <- Layer(); ::r <- FillRect(l, 99); r.setLeft(1.5); r.setTop(2); r.setWidth(3);"
                  "r.setHeight(4); r.setColor(0x11223344); r.setOpacity(300); r.setBlendMode(-2);"),
              "");
    const struct {
        const char* expression;
        const char* alive;
        const char* gone;
    } kCases[] = {
        {"r.getLeft()", "1.5", "0"},         {"r.getTop()", "2", "0"},
        {"r.getWidth()", "3", "0"},          {"r.getHeight()", "4", "0"},
        {"r.getColor()", "287454020", "-1"}, {"r.getOpacity()", "44", "255"},
        {"r.getBlendMode()", "-2", "255"},   {"r.getVisible()", "true", "false"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.alive);
    }
    // With the layer released, the setters no longer store anything: the colour reads -1, not 5,
    // and left reads 0, not 9.
    ASSERT_EQ(Run("::l <- null; r.setColor(5); r.setLeft(9);"), "");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.gone);
    }
    // The constructor needs a layer as its first argument; a missing argument, a number, a folder
    // and null are all refused.
    for (const char* bad : {"FillRect()", "FillRect(1)", "FillRect(LayerFolder())", "FillRect(null)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Eval(bad), "error: invalid argument");
    }
}

// Smoothing on the layer still yields exactly one quad in the unchanged white.
TEST_F(FillRectScript, TheLayerSmoothingDoesNotReachIt)
{
    ASSERT_EQ(Run("::l <- Layer(); ::r <- FillRect(l); r.setColor(0xFFFFFFFF); l.setSmoothing(true);"), "");
    EXPECT_EQ(DrawnColours(), std::vector<uint32_t>{0xFFFFFFFFu});
}

} // namespace
