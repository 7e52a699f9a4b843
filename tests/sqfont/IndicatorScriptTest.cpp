// "Indicator" through scripts on a layer: construction and its errors, the label's size after
// print and after scale, spacing and tag changes, the colour of later prints, the opacity
// animation and the fixed answers once the layer has gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind/core/font/SQIndicator.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/font/MIndicator.h"
#include "src/core/psb/PSBObject.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/sqfont/DocumentNative.h"

namespace {

// A font document with two glyphs of fixed metrics ("A" 10 x 20, "B" 6 x 20) and no sheets.
const char* const kSetUp = R"(
    local g = "\"id\": 0, \"x\": 0, \"y\": 0, \"w\": 1, \"h\": 1, \"height\": 20, \"a\": 0, \"b\": 0, \"d\": 0";
    ::doc <- ::psb("{\"maxWidth\": 12, \"maxHeight\": 20, \"code\": {\"A\": {" + g + ", \"width\": 10}, "
                   + "\"B\": {" + g + ", \"width\": 6}}, \"source\": []}");
    ::l <- Layer();
    ::ind <- Indicator(l, PSBFont(doc));
)";

// SetUp runs kSetUp, so every test starts with ::doc, the layer ::l and ::ind, an Indicator on
// that layer using a PSBFont of the document.
class IndicatorScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<ScriptHost>(true);
        HSQUIRRELVM v = sqobject::GetVM();
        BindDocumentNative(v);
        SQPSBFile::Register(v); // the game host's class, for a holder without a document
        // A fatal failure in SetUp skips the test body, so the tests never run without the set-up
        // slots.
        ASSERT_EQ(host->Run(kSetUp), "");
    }
    void TearDown() override { host.reset(); }

    // Reads the native behind ::ind and returns its MIndicator. It returns nullptr if the slot is
    // missing. The pointer is not owned by the caller.
    MIndicator* Label()
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, "ind", -1);
        SQIndicator* native = nullptr;
        if (SQ_SUCCEEDED(sq_rawget(v, -2)))
            native = static_cast<SQIndicator*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQIndicator>::Tag()));
        sq_settop(v, top);
        return native ? native->GetIndicator() : nullptr;
    }
    // Width and height as the script prints them, for example "16x20".
    std::string Size() { return host->Eval("ind.getWidth() + \"x\" + ind.getHeight()"); }

    std::unique_ptr<ScriptHost> host;
};

TEST_F(IndicatorScript, ConstructionAcceptsFontsAndDocumentsOnLayersOnly)
{
    // An Indicator accepts a SystemFont, a PSBFont, or a bare document (which is taken as a font),
    // and an extra argument after the font is allowed.
    for (const char* good : {"Indicator(l, SystemFont(24))", "Indicator(l, doc)", "Indicator(l, PSBFont(doc), 1)"}) {
        SCOPED_TRACE(good);
        EXPECT_EQ(host->Eval(std::string(good) + " instanceof LayerView"), "true");
    }
    // A missing font, a number or string in place of a font, a non-layer first argument, a
    // LayerFolder, a layer as the font, and an empty PSBFile must all be refused.
    for (const char* bad : {"Indicator()", "Indicator(l)", "Indicator(l, 5)", "Indicator(l, \"x\")",
                            "Indicator(5, SystemFont(24))", "Indicator(LayerFolder(), doc)", "Indicator(l, l)",
                            "Indicator(l, PSBFile())"}) { // a holder without a document
        SCOPED_TRACE(bad);
        EXPECT_EQ(host->Eval(bad), "error: invalid argument");
    }
}

TEST_F(IndicatorScript, SizeFollowsPrintScaleSpacingAndTags)
{
    // A new indicator starts hidden and measures 0x0 until something is printed.
    EXPECT_EQ(host->Eval("ind.getVisible()"), "false");
    EXPECT_EQ(Size(), "0x0");
    struct Case {
        const char* script;
        const char* size;
    } const kCases[] = {
        {"ind.print(\"AB\");", "16x20"},
        {"ind.setSpaceX(3);", "19x20"},
        {"ind.setSpace(0, 0); ind.print(\"AB\\nA\");", "16x40"},
        {"ind.setSpaceY(5);", "16x45"},
        {"ind.setSpace(0, 0); ind.setFontScale(2);", "32x80"},
        {"ind.setFontScaleX(1);", "16x80"},
        {"ind.setFontScaleY(0.5);", "16x20"},
        {"ind.setFontScale(1); ind.print(\"A#{x}B\");", "16x20"},
        {"ind.setRecognizeTag(false);", "16x20"},
    };
    // The cases run in order and each one builds on the state the last one left. Spacing and scale
    // changes resize the existing label without a new print. For example, "AB" is 10 + 6 = 16
    // wide. setSpaceX(3) adds one gap between the two glyphs, giving 19. Two lines at spaceY 5
    // measure 20 + 20 + 5 = 45 high.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(host->Run(c.script), "");
        EXPECT_EQ(Size(), c.size);
    }
    // setFontScale(1) after separate X and Y scales brings all three getters back to 1.
    EXPECT_EQ(host->Eval("ind.getFontScaleX() + \",\" + ind.getFontScaleY() + \",\" + ind.getFontScale()"), "1,1,1");
    // The maximum sizes are the document's maxWidth 12 and maxHeight 20, at scale 1.
    EXPECT_EQ(host->Eval("ind.getFontMaxSizeX() + \",\" + ind.getFontMaxSizeY()"), "12,20");
}

TEST_F(IndicatorScript, ColourAppliesToTheNextPrintOnly)
{
    // A colour set after a print leaves the printed item at the default 0xFFFFFFFF.
    ASSERT_EQ(host->Run("ind.print(\"A\"); ind.setFontColor(0x11223344);"), "");
    ASSERT_NE(Label(), nullptr);
    ASSERT_EQ(Label()->GetItems().size(), 1u);
    EXPECT_EQ(Label()->GetItems()[0].color, 0xFFFFFFFFu);
    // The next print replaces the items: there is still one item, now drawn in the colour that was
    // set.
    ASSERT_EQ(host->Run("ind.print(\"B\");"), "");
    ASSERT_EQ(Label()->GetItems().size(), 1u);
    EXPECT_EQ(Label()->GetItems()[0].color, 0x11223344u);
}

TEST_F(IndicatorScript, OpacityAnimatesAndTheLayerGoingFixesTheAnswers)
{
    // The opacity starts at 0, and by 20 frames the animation has brought it to 200.
    ASSERT_EQ(host->Run("ind.setOpacity(0); ind.animateOpacity(200, 10, 0);"), "");
    host->Frames(20);
    EXPECT_EQ(host->Eval("ind.getOpacity()"), "200");

    // Colours read back as signed integers. 0x11223344 reads as 287454020, and the fixed answer -1
    // has every bit set.
    const struct {
        const char* expression;
        const char* alive;
        const char* gone;
    } kCases[] = {
        {"ind.getOpacity()", "200", "255"},
        {"ind.getFontColor()", "287454020", "-1"},
        {"ind.getRecognizeTag()", "false", "true"},
        {"ind.getSpaceX()", "2", "1"},
        {"ind.getSpaceY()", "4", "1"},
        {"ind.getDrawAtIntegerCoord()", "false", "true"},
        {"ind.getAlignment()", "2", "0"},
        {"ind.getFontScale()", "3", "1"},
        {"ind.getFontMaxSizeX()", "12", "1"}, // fixed when the font was made
    };
    ASSERT_EQ(host->Run("ind.setFontColor(0x11223344); ind.setRecognizeTag(false); ind.setSpace(2, 4);"
                        "ind.setDrawAtIntegerCoord(false); ind.setAlignment(2); ind.setFontScale(3);"),
              "");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(host->Eval(c.expression), c.alive);
    }
    // With the layer dropped, print, setOpacity and animateOpacity still run without raising.
    ASSERT_EQ(host->Run("::l <- null; ind.print(\"AB\"); ind.setOpacity(9); ind.animateOpacity(0, 5, 0);"), "");
    // After two frames every getter gives its fixed "gone" answer, not the value set before the
    // layer went.
    host->Frames(2);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(host->Eval(c.expression), c.gone);
    }
    // The indicator is dropped and a frame is run before TearDown releases the host.
    ASSERT_EQ(host->Run("::ind <- null;"), "");
    host->Frames(1);
}

} // namespace
