// "TextRender" through scripts on a layer with the fake display: construction and its errors,
// the option, default, font and style tables, the font hooks and their caching, the evaluation,
// label and graphic hooks, the draw order of shadows and ruby, show count, scrolling, clip modes,
// the glyph and key-wait tables, the answers once the layer has gone or while a hook runs, and
// the same on an "AffineLayer".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind/core/font/MTextRenderImpl.h"
#include "bind/core/font/SQTextRender.h"
#include "bind/core/layer/SQAffineLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/value/SQAffineMatrix.h"
#include "src/core/base/DebugLog.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/psb/PSBObject.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/sqfont/DocumentNative.h"

namespace {

// Font documents with fixed metrics on one 4 x 4 sheet: "A" 10 wide, "B" 6, "X" 8, "r" 4, all 20
// high, each glyph a 2 x 2 quad. `::font(sizeKey)` makes one; the body documents say they were
// made at size 20, the ruby document at 10, "bare" has no "size" and "maxHeight" 0.
const char* const kSetUp = R"(
    ::glyph <- function(w) {
        return "{\"id\": 0, \"x\": 0, \"y\": 0, \"w\": 2, \"h\": 2, \"height\": 20, \"a\": 0, \"b\": 0, \"d\": 0, \"width\": " + w + "}";
    }
    ::pixels <- "";
    for (local i = 0; i < 16; ++i) ::pixels += "ffffffff";
    ::font <- function(sizeKey) {
        return ::psb("{" + sizeKey + "\"maxWidth\": 10, \"code\": {\"A\": " + glyph(10) + ", \"B\": " + glyph(6)
                     + ", \"X\": " + glyph(8) + ", \"r\": " + glyph(4) + "}, \"source\": [{\"width\": 4, \"height\": 4, "
                     + "\"type\": \"RGBA8\", \"pixel\": {\"$resource\": \"" + pixels + "\"}}]}");
    }
    ::body <- font("\"size\": 20, \"maxHeight\": 20, ");
    ::other <- font("\"size\": 20, \"maxHeight\": 20, ");
    ::rubyDoc <- font("\"maxHeight\": 10, ");
    ::bare <- font("\"maxHeight\": 0, ");
    ::join <- function(list) {
        local text = null;
        foreach (item in list) text = text == null ? item : text + "|" + item;
        return text;
    }
    ::calls <- [];
    ::answer <- null;
    class T extends TextRender {
        function findFont(size, face, style) {
            ::calls.append("font " + size + " " + face + " " + style);
            return face == "other" ? ::other : (face == "bare" ? ::bare : ::body);
        }
        function findRubyFont(size) { ::calls.append("ruby " + size); return ::rubyDoc; }
        function onEval(text) { ::calls.append("eval " + text); return text == "v" ? "AB" : 5; }
        function onLabel(name) { ::calls.append("label " + name); return name == "n" ? 30.7 : "x"; }
        function onGraph(name) { ::calls.append("graph " + name); return name == "g" ? {w = 12} : ::answer; }
    }
    ::l <- Layer();
    ::t <- T(l);
)";

class TextRenderScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<ScriptHost>(true);
        HSQUIRRELVM v = sqobject::GetVM();
        SQAffineMatrix::Register(v);
        SQAffineLayer::Register(v);
        SQTextRender::Register(v);
        BindDocumentNative(v);
        ASSERT_EQ(host->Run(kSetUp), "");
    }
    void TearDown() override { host.reset(); }

    std::string Run(const std::string& source) { return host->Run(source); }
    std::string Eval(const std::string& expression) { return host->Eval(expression); }
    // The hook calls since the last look, joined with "|".
    std::string Calls()
    {
        const std::string calls = Eval("::join(::calls)");
        Run("::calls.clear();");
        return calls;
    }
    MTextRenderImpl* View(const char* name = "t")
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        SQTextRender* native = nullptr;
        if (SQ_SUCCEEDED(sq_rawget(v, -2)))
            native =
                static_cast<SQTextRender*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQTextRender>::Tag()));
        sq_settop(v, top);
        return native ? native->GetView() : nullptr;
    }
    // One frame updated and drawn; the glyph quads drawn in it as "colour@x,y" words.
    std::string DrawnQuads()
    {
        MFakeDisplayDevice* device = host->Device();
        device->texturedQuads.clear();
        host->Frames(1);
        host->Driver().Draw(0);
        std::string drawn;
        char word[64];
        for (const auto& quad : device->texturedQuads) {
            std::snprintf(word, sizeof word, "%s%08X@%g,%g", drawn.empty() ? "" : " ", quad.vertices[0].color,
                          quad.vertices[0].x, quad.vertices[0].y);
            drawn += word;
        }
        return drawn;
    }

    std::unique_ptr<ScriptHost> host;
};

TEST_F(TextRenderScript, ConstructionNeedsALayerAndStartsHidden)
{
    for (const char* bad :
         {"TextRender()", "TextRender(5)", "TextRender(\"l\")", "TextRender(LayerFolder())", "TextRender(null)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Eval(bad), "error: invalid argument");
    }
    EXPECT_EQ(Eval("TextRender(l) instanceof TextRender"), "true");
    EXPECT_EQ(Eval("t.getVisible() + \" \" + t.getClipMode() + \" \" + t.getWidth() + \" \" + t.getHeight()"),
              "false 1 0 0");
    ASSERT_NE(View(), nullptr);
    EXPECT_TRUE(View()->hidden);
    // Hidden, nothing is drawn even with text.
    ASSERT_EQ(Run("t.render(\"AB\", 0, 0, 0, false); t.done();"), "");
    EXPECT_EQ(DrawnQuads(), "");
}

TEST_F(TextRenderScript, DefaultTableDerivesSizesFromTheFontSize)
{
    struct Case {
        const char* table;
        float font, big, small, ruby, line;
    } const kCases[] = {
        {"{}", 24.0f, 48.0f, 12.0f, 10.0f, 24.0f},
        {"{fontsize = 30}", 30.0f, 60.0f, 15.0f, 10.0f, 30.0f},
        {"{fontsize = 30, rubysize = 12}", 30.0f, 60.0f, 15.0f, 12.0f, 30.0f},
        {"{fontsize = 22.5}", 22.0f, 44.0f, 11.0f, 22.0f / 3.0f, 22.5f},
        {"{fontsize = 30, linesize = 40, bigfontsize = 50, smallfontsize = 9}", 30.0f, 50.0f, 9.0f, 10.0f, 40.0f},
        {"{fontsize = \"x\"}", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.table);
        ASSERT_EQ(Run(std::string("::t <- T(l); t.setDefault(") + c.table + ");"), "");
        const TextRenderStyle& d = View()->Defaults();
        EXPECT_FLOAT_EQ(d.fontSize, c.font);
        EXPECT_FLOAT_EQ(d.bigFontSize, c.big);
        EXPECT_FLOAT_EQ(d.smallFontSize, c.small);
        EXPECT_FLOAT_EQ(d.rubySize, c.ruby);
        EXPECT_FLOAT_EQ(d.lineSize, c.line);
    }
    ASSERT_EQ(Run("t.setDefault({face = \"other\", bold = 1, rubyoffset = 3, color = 0x11223344, shadow = false,"
                  " shadowcolor = 5, shadowdiff = 2.9, edge = true, edgecolor = 6, linespacing = 7, pitch = 8,"
                  " align = 1, valign = 0, italic = true});"),
              "");
    const TextRenderStyle& d = View()->Defaults();
    EXPECT_EQ(View()->FaceName(d.faceId), u"other");
    EXPECT_TRUE(d.bold);
    EXPECT_FALSE(d.italic); // no table knows italic
    EXPECT_FLOAT_EQ(d.rubyOffset, 3.0f);
    EXPECT_EQ(d.color, 0x11223344u);
    EXPECT_FALSE(d.shadow);
    EXPECT_EQ(d.shadowColor, 5u);
    EXPECT_EQ(d.shadowOffset, 2);
    EXPECT_TRUE(d.edge);
    EXPECT_EQ(d.edgeColor, 6u);
    EXPECT_FLOAT_EQ(d.lineSpacing, 7.0f);
    EXPECT_FLOAT_EQ(d.pitch, 8.0f);
    EXPECT_EQ(d.align, 1);
    EXPECT_EQ(d.valign, 0);
}

TEST_F(TextRenderScript, OptionTableAndVerticalFlag)
{
    ASSERT_EQ(Run("t.setOption({following = \"A\", leading = \"B\", begin = \"(\", end = \")\", kinsoku_max = 3,"
                  " word_break = false, ignore_color = true, ignore_size = 1, ignore_delay = true,"
                  " ignore_over = true, ignore_overx = true, width_time_scale = true, vertical = true});"),
              "");
    const TextRenderOptions& o = View()->Options();
    EXPECT_EQ(o.following, u"A");
    EXPECT_EQ(o.leading, u"B");
    EXPECT_EQ(o.begin, u"(");
    EXPECT_EQ(o.end, u")");
    EXPECT_EQ(o.kinsokuMax, 3);
    EXPECT_FALSE(o.wordBreak);
    EXPECT_TRUE(o.ignoreColor && o.ignoreSize && o.ignoreDelay && o.ignoreOverX && o.ignoreOverY);
    EXPECT_TRUE(o.widthTimeScale);
    EXPECT_EQ(Eval("t.getVertical()"), "true");
    // setVertical keeps the text; setRenderSize clears it.
    ASSERT_EQ(Run("t.setOption({vertical = false, ignore_overy = false}); t.render(\"AB\", 0, 0, 0, false);"
                  "t.setVertical(true); t.done();"),
              "");
    EXPECT_FALSE(View()->Options().ignoreOverY);
    EXPECT_EQ(Eval("t.getVertical() + \" \" + t.getRenderCount()"), "true 2");
    ASSERT_EQ(Run("t.setVertical(false); t.clear(); t.render(\"AB\", 0, 0, 0, false); t.setRenderSize(100, 50);"
                  "t.done();"),
              "");
    EXPECT_EQ(Eval("t.getRenderCount() + \" \" + t.getWidth() + \" \" + t.getHeight()"), "0 100 50");
    EXPECT_EQ(Eval("t.getTimeScale()"), "1");
    ASSERT_EQ(Run("t.setTimeScale(2.5);"), "");
    EXPECT_EQ(Eval("t.getTimeScale()"), "2.5");
}

TEST_F(TextRenderScript, FontHookIsAskedOncePerRequest)
{
    // A new view has asked for nothing yet.
    EXPECT_EQ(Calls(), "null");
    ASSERT_EQ(Run("t.setFont({fontsize = 20}); t.setFont({fontsize = 20});"), "");
    EXPECT_EQ(Calls(), "font 20 normal 0");
    ASSERT_EQ(Run("t.setFont({bold = true}); t.setFont({face = \"other\", bold = false, fontsize = 10});"
                  "t.setFont({rubysize = 7}); t.setFont({rubysize = 7});"),
              "");
    EXPECT_EQ(Calls(), "font 20 normal 1|font 10 other 0|ruby 7");
    // Bold and italic from the markup: bold wins; a bold glyph then an italic one ask twice.
    ASSERT_EQ(Run("t.clear();"), "");
    Calls();
    ASSERT_EQ(Run("t.render(\"%b1%i1A%b0B%i0A\", 0, 0, 0, false);"), "");
    EXPECT_EQ(Calls(), "font 24 normal 1|font 24 normal 2|font 24 normal 0");
    // The same document at another size rescales the font it has; another document makes a new one.
    ASSERT_EQ(Run("t.setFont({fontsize = 40});"), "");
    MPSBFont* first = View()->GetFont();
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->GetSize(), 2.0f);
    ASSERT_EQ(Run("t.setFont({face = \"other\"});"), "");
    ASSERT_NE(View()->GetFont(), nullptr);
    EXPECT_NE(View()->GetFont(), first);
    EXPECT_FLOAT_EQ(View()->GetFont()->GetSize(), 2.0f);
    // Back to the first document: its font is still there.
    ASSERT_EQ(Run("t.setFont({face = \"normal\", fontsize = 20});"), "");
    EXPECT_EQ(View()->GetFont(), first);
    EXPECT_FLOAT_EQ(first->GetSize(), 1.0f);
    // A document without "size" and with "maxHeight" 0 counts as made at size 1.
    ASSERT_EQ(Run("t.setFont({face = \"bare\", fontsize = 3});"), "");
    ASSERT_NE(View()->GetFont(), nullptr);
    EXPECT_FLOAT_EQ(View()->GetFont()->GetSize(), 3.0f);
    ASSERT_EQ(Run("t.setFont({rubysize = 5});"), "");
    ASSERT_NE(View()->GetRubyFont(), nullptr);
    EXPECT_FLOAT_EQ(View()->GetRubyFont()->GetSize(), 0.5f);
}

TEST_F(TextRenderScript, UnfittingFontAnswersLeaveTheTextUnmeasuredAndUndrawn)
{
    for (const char* answer : {"null", "5", "l", "\"body\"", "PSBObject", "(function() { throw \"no\"; })()",
                               "::psb(\"{\\\"maxHeight\\\": 20}\")"}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(Run(std::string("class U extends TextRender { function findFont(s, f, y) { ::calls.append(1);"
                                  " return ") +
                      answer +
                      "; } }"
                      "::u <- U(l); u.setVisible(true); u.render(\"AB\", 0, 0, 0, false); u.done();"
                      "u.render(\"A\", 0, 0, 0, true); u.done();"),
                  "");
        EXPECT_EQ(View("u")->GetFont(), nullptr);
        // The failed request is not repeated for the same size, face and style.
        EXPECT_EQ(Eval("::calls.len()"), "1");
        EXPECT_EQ(Eval("u.getRenderBounds().right"), "0");
        EXPECT_EQ(DrawnQuads(), "");
        Run("::calls.clear(); ::u <- null;");
    }
    // No hooks at all: the same, without errors.
    ASSERT_EQ(Run("::p <- TextRender(l); p.render(\"$v;&g;%D$n;AB\", 0, 0, 0, false); p.done();"), "");
    // The graphic is 0 x 0, the evaluated text empty, the characters unmeasured.
    EXPECT_EQ(Eval("p.getRenderCount() + \" \" + p.getRenderBounds().right"), "3 0");
}

TEST_F(TextRenderScript, UnfittingRubyFontAnswersLeaveTheRubyUndrawnAndAreNotRepeated)
{
    // The body text draws as it would without ruby.
    ASSERT_EQ(
        Run("::plain <- T(l); plain.setVisible(true); plain.setDefault({fontsize = 20, rubysize = 10});"
            "plain.clear(); plain.render(\"AB\", 0, 0, 0, false); plain.done(); plain.render(\"A\", 0, 0, 0, true);"
            "plain.done();"),
        "");
    const std::string bodyOnly = DrawnQuads();
    ASSERT_NE(bodyOnly, "");
    ASSERT_EQ(Run("plain.setVisible(false); ::calls.clear();"), "");
    for (const char* answer :
         {"null", "5", "l", "\"rubyDoc\"", "(function() { throw \"no\"; })()", "::psb(\"{\\\"maxHeight\\\": 10}\")"}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(Run(std::string("class R extends TextRender { function findFont(s, f, y) { return ::body; }"
                                  " function findRubyFont(s) { ::calls.append(s); return ") +
                      answer +
                      "; } }"
                      "::u <- R(l); u.setVisible(true); u.setDefault({fontsize = 20, rubysize = 10}); u.clear();"
                      "u.render(\"[r]AB\", 0, 0, 0, false); u.done(); u.render(\"[r]A\", 0, 0, 0, true); u.done();"),
                  "");
        EXPECT_EQ(View("u")->GetRubyFont(), nullptr);
        EXPECT_EQ(DrawnQuads(), bodyOnly);
        // Asked once for size 10, not again at every ruby glyph or frame.
        EXPECT_EQ(Eval("::join(::calls)"), "10");
        Run("::calls.clear(); ::u.setVisible(false); ::u <- null;");
    }
}

TEST_F(TextRenderScript, EvalLabelAndGraphHooks)
{
    // Before the first clear the current sizes are unset (-1).
    ASSERT_EQ(Run("t.render(\"A\", 0, 0, 0, false);"), "");
    EXPECT_EQ(Calls(), "font -1 normal 0");
    ASSERT_EQ(Run("t.clear(); t.render(\"$v;$w;&g;&h;\", 0, 0, 0, false); t.done();"), "");
    EXPECT_EQ(Calls(), "font 24 normal 0|ruby 10|eval v|eval w|graph g|graph h");
    // "v" gives "AB"; "w" answers no string; "g" is 12 x 0; "h" answers null.
    const std::string characters = "::c <- t.getCharacters(0, 0);";
    ASSERT_EQ(Run(characters), "");
    EXPECT_EQ(Eval("::c.len()"), "4");
    EXPECT_EQ(Eval("::c[0].text + ::c[1].text + ::c[2].text + ::c[3].text"), "ABgh");
    EXPECT_EQ(Eval("::c[2].graph + \" \" + ::c[2].cw + \" \" + ::c[2].size"), "true 12 0");
    EXPECT_EQ(Eval("::c[3].graph + \" \" + ::c[3].cw + \" \" + ::c[3].size"), "true 0 0");
    // A weak reference to a table is followed.
    ASSERT_EQ(Run("::gt <- {w = 3, h = 4};"), "");
    ASSERT_EQ(Run("::answer <- ::gt.weakref(); t.clear(); t.render(\"&z;\", 0, 0, 0, false);"
                  "t.done(); ::c <- t.getCharacters(0, 0);"),
              "");
    EXPECT_EQ(Eval("::c[0].cw + \" \" + ::c[0].size"), "3 4");
    // The label's value times the sync: 30.7 is read as 30; "x" as 0.
    ASSERT_EQ(Run("t.clear(); t.render(\"A%D$n;B\", 0, 1, 0, false); t.done();"), "");
    EXPECT_EQ(Eval("t.getRenderDelay()"), "31");
    ASSERT_EQ(Run("t.clear(); t.render(\"A%D$m;B\", 0, 1, 0, false); t.done();"), "");
    EXPECT_EQ(Eval("t.getRenderDelay()"), "2");
}

TEST_F(TextRenderScript, GlyphsDrawShadowBodyRubyShadowRubyInShowCount)
{
    ASSERT_EQ(Run("t.setVisible(true); t.setDefault({fontsize = 20, rubysize = 10, color = 0xFF112233, shadowcolor = "
                  "0x80445566,"
                  " shadowdiff = 2});"
                  "t.clear(); t.render(\"[r]AB\", 0, 0, 0, false); t.done(); t.setCoord(100, 50);"),
              "");
    EXPECT_EQ(Eval("t.getWidth() + \" \" + t.getHeight()"), "16 20");
    // Colours go to the device as 0xAARRGGBB again; the shadow is 2 pixels off.
    EXPECT_EQ(DrawnQuads(),
              "80445566@102,52 FF112233@100,50 80445566@105,44 FF112233@103,42 "
              "80445566@112,52 FF112233@110,50");
    ASSERT_EQ(Run("t.setShowCount(1);"), "");
    EXPECT_EQ(DrawnQuads(), "80445566@102,52 FF112233@100,50 80445566@105,44 FF112233@103,42");
    ASSERT_EQ(Run("t.setShowCount(0);"), "");
    EXPECT_EQ(DrawnQuads(), "");
    ASSERT_EQ(Run("t.setShowCount(99); t.setOffsetPos(-100, 0);"), "");
    EXPECT_EQ(DrawnQuads(), "80445566@2,52 FF112233@0,50 80445566@5,44 FF112233@3,42 80445566@12,52 FF112233@10,50");
}

} // namespace

namespace {

TEST_F(TextRenderScript, LayoutQueriesScrollingAndNegativeIndexes)
{
    // Lines "ABAB" and "AB", 20 high with 6 between them (offsets 0 and 26); the third does not
    // fit the height of 60. One glyph every time unit, a key wait after the second glyph.
    ASSERT_EQ(
        Run("t.setDefault({fontsize = 20}); t.setRenderSize(0, 60); t.render(\"AB\\\\kAB\\nAB\\nA\", 0, 1, 0, false);"
            "t.done();"),
        "");
    struct Case {
        const char* expression;
        const char* value;
    } const kCases[] = {
        {"t.getRenderLines() + \" \" + t.getRenderCount() + \" \" + t.getRenderOver()", "2 7 true"},
        {"t.getWidth() + \" \" + t.getHeight()", "32 60"},
        {"t.getRenderBounds().right + \" \" + t.getRenderBounds().width + \" \" + t.getRenderBounds().bottom",
         "32 32 46"},
        {"t.calcLineOffset(1) + \" \" + t.calcLineOffset(-5) + \" \" + t.calcLineOffset(99)", "26 0 46"},
        {"t.getMaxScrollLine() + \" \" + t.getMaxScrollOffset()", "0 14"},
        {"t.getKeyWait().len() + \" \" + t.getKeyWait()[0].pos + \" \" + t.getKeyWait()[0].time", "1 2 2"},
        {"t.calcShowCount(0) + \" \" + t.calcShowCount(3) + \" \" + t.calcShowCount(100)", "1 4 6"},
        {"t.getCharacters(0, 0).len() + \" \" + t.getCharacters(5, 5).len()", "6 1"},
        {"t.getCharacters(-3, 2).len() + \" \" + t.getCharacters(-3, 2)[1].text", "2 B"},
        {"t.getCharacters(1, 2147483647).len() + \" \" + t.getCharacters(8, 1).len()", "5 0"},
        {"t.getCharacters(1, -1).len()", "0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.value);
    }
    ASSERT_EQ(Run("t.setTimeScale(2);"), "");
    EXPECT_EQ(Eval("t.getKeyWait()[0].time + \" \" + t.getRenderDelay() + \" \" + t.calcShowCount(3)"), "4 14 2");

    ASSERT_EQ(Run("::c <- t.getCharacters(1, 1)[0];"), "");
    EXPECT_EQ(
        Eval("c.graph + \" \" + c.text + \" \" + c.x + \" \" + c.y + \" \" + c.cw + \" \" + c.size + \" \" + c.face"),
        "false B 10 0 6 20 normal");
    EXPECT_EQ(Eval("c.color + \" \" + c.bold + \" \" + c.italic + \" \" + c.shadow + \" \" + c.edge + \" \" +"
                   " c.shadowColor + \" \" + c.shadowDiff + \" \" + c.edgeColor + \" \" + c.vertical + \" \" + "
                   "(\"ruby\" in c)"),
              "-1 false false true false -16777216 1 -16744193 false false");

    MTextRenderImpl* view = View();
    ASSERT_EQ(Run("t.setOffsetLine(1);"), "");
    EXPECT_FLOAT_EQ(view->scrollY, 26.0f);
    ASSERT_EQ(Run("t.setOffsetLine(-1);"), "");
    EXPECT_FLOAT_EQ(view->scrollY, 0.0f);
    ASSERT_EQ(Run("t.setOffsetPos(3, 4); t.setOffsetLine(9);"), "");
    EXPECT_FLOAT_EQ(view->scrollX, 3.0f);
    EXPECT_FLOAT_EQ(view->scrollY, 46.0f);
    // done resets the scroll; clear empties everything.
    ASSERT_EQ(Run("t.done();"), "");
    EXPECT_FLOAT_EQ(view->scrollX, 0.0f);
    ASSERT_EQ(Run("t.clear();"), "");
    EXPECT_EQ(Eval("t.getKeyWait().len() + \" \" + t.getRenderCount() + \" \" + t.getCharacters(0, 0).len()"), "0 0 0");
    EXPECT_EQ(view->showCount, 0);
}

TEST_F(TextRenderScript, ClipModesConfineTheGlyphs)
{
    ASSERT_EQ(Run("t.setVisible(true); t.setDefault({fontsize = 20, shadow = false}); t.clear();"
                  "t.render(\"AB\", 0, 0, 0, false); t.setRenderSize(0, 0); t.render(\"AB\", 0, 0, 0, false); t.done();"
                  "t.setCoord(30, 40);"),
              "");
    MTextRenderImpl* view = View();
    EXPECT_EQ(view->GetClipRect(), (MClipRect{30.0f, 40.0f, 46.0f, 60.0f}));
    ASSERT_EQ(Run("t.setClipMode(2); t.setCoord(10, 20);"), "");
    EXPECT_EQ(Eval("t.getClipMode()"), "2");
    EXPECT_EQ(view->GetClipRect(), (MClipRect{10.0f, 20.0f, 26.0f, 40.0f}));
    EXPECT_EQ(DrawnQuads(), "FFFFFFFF@10,20 FFFFFFFF@20,20");
    // Text scrolled onto the screen from a box that lies off it shows nothing in either mode.
    for (const char* mode : {"1", "2"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(
            Run(std::string("t.setClipMode(") + mode + "); t.setCoord(1000, 1000); t.setOffsetPos(-1000, -1000);"), "");
        EXPECT_EQ(DrawnQuads(), "");
    }
    // Another mode keeps the rectangle it finds: none after a clear.
    ASSERT_EQ(Run("t.setClipMode(0); t.clear(); t.render(\"A\", 0, 0, 0, false); t.done(); t.setCoord(1000, 1000);"
                  "t.setOffsetPos(-1000, -1000);"),
              "");
    EXPECT_FALSE(view->GetClipRect().IsValid());
    EXPECT_EQ(DrawnQuads(), "FFFFFFFF@0,0");
}

TEST_F(TextRenderScript, WhileAHookRunsTheTextCannotChange)
{
    ASSERT_EQ(Run("::got <- [];"
                  "class R extends TextRender {"
                  "  function findFont(size, face, style) {"
                  "    ::got.append(render(\"B\", 0, 0, 0, false));"
                  "    clear(); done(); setRenderSize(5, 5); resetFont(); resetStyle();"
                  "    setOption({vertical = true}); setDefault({fontsize = 3}); setFont({fontsize = 9}); "
                  "setStyle({pitch = 4});"
                  "    ::got.append(getRenderCount());"
                  "    return ::body;"
                  "  }"
                  "}"
                  "::r <- R(l); r.setDefault({fontsize = 20}); r.clear(); r.render(\"AA\", 0, 0, 0, false); r.done();"),
              "");
    EXPECT_EQ(Eval("::got.len() + \" \" + ::got[0] + \" \" + ::got[1]"), "2 false 0");
    MTextRenderImpl* view = View("r");
    EXPECT_FALSE(view->Options().vertical);
    EXPECT_FLOAT_EQ(view->Options().renderWidth, 0.0f);
    EXPECT_FLOAT_EQ(view->Defaults().fontSize, 20.0f);
    EXPECT_FLOAT_EQ(view->CurrentStyle().pitch, 0.0f);
    EXPECT_EQ(Eval("r.getRenderCount() + \" \" + r.getWidth()"), "2 20");
    EXPECT_FALSE(view->InHook());
}

TEST_F(TextRenderScript, HookDroppingTheLastReferenceKeepsTheViewUntilItIsDone)
{
    // The font hook runs while the layer draws the text and drops the script's only reference.
    ASSERT_EQ(Run("::dropNow <- false;"
                  "class D extends TextRender {"
                  "  function findFont(size, face, style) { if (::dropNow) ::d <- null; return ::body; }"
                  "}"
                  "::d <- D(l); d.setVisible(true); d.setDefault({fontsize = 20}); d.clear();"
                  "d.render(\"AB\", 0, 0, 0, false); d.done(); d.setFont({fontsize = 30}); ::dropNow <- true;"),
              "");
    EXPECT_EQ(Eval("::d == null"), "false");
    // Still drawn in the frame, then the set deletes it.
    EXPECT_EQ(DrawnQuads().empty(), false);
    EXPECT_EQ(Eval("::d"), "null");
    host->Frames(2);
    EXPECT_EQ(DrawnQuads(), "");
}

TEST_F(TextRenderScript, HookDroppingTheLayerOrTheObjectWhileTheLayerDrawsFreesNothingUnderIt)
{
    // "findFont" runs inside the layer's own draw (the last size asked differs from the text's),
    // and drops the last script reference to the layer, the text object or both.
    struct Case {
        const char* drop;
        const char* gone; // script expression true once everything dropped has been released
    } const kCases[] = {
        {"::l2 = null;", "::d.getVisible() == false"},
        {"::d = null;", "::d == null"},
        {"::l2 = null; ::d = null;", "::d == null"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.drop);
        ASSERT_EQ(Run(std::string("::dropNow <- false;\n::dropIt <- function() { ::dropNow = false; ") + c.drop +
                      " }\n"
                      "class D extends TextRender {"
                      "  function findFont(size, face, style) { if (::dropNow) ::dropIt(); return ::body; }"
                      "}"
                      "::l2 <- Layer(); l2.setVisible(true); ::d <- D(l2); d.setVisible(true);"
                      "d.setDefault({fontsize = 20}); d.clear(); d.render(\"AB\", 0, 0, 0, false); d.done();"
                      "d.setFont({fontsize = 30}); ::dropNow = true;"),
                  "");
        // The frame draws the text whole; what was dropped goes when the game tasks next run.
        const std::string drawn = DrawnQuads();
        EXPECT_NE(drawn, "");
        EXPECT_EQ(Eval("::dropNow"), "false");
        host->Frames(2);
        EXPECT_EQ(Eval(c.gone), "true");
        EXPECT_EQ(DrawnQuads(), "");
    }
}

TEST_F(TextRenderScript, AnswersOnceTheLayerHasGone)
{
    ASSERT_EQ(Run("t.setVisible(true); t.setDefault({fontsize = 20}); t.clear(); t.render(\"A\\\\kB\", 0, 1, 0, false);"
                  "t.done(); t.setCoord(3, 4); t.setClipMode(2); t.setTimeScale(2); t.setVertical(true);"),
              "");
    struct Case {
        const char* expression;
        const char* alive;
        const char* gone;
    } const kCases[] = {
        {"t.getVisible()", "true", "false"},
        {"t.getVertical()", "true", "false"},
        {"t.getRenderOver()", "false", "false"},
        {"t.getLeft() + \" \" + t.getTop()", "3 4", "0 0"},
        {"t.getWidth() + \" \" + t.getHeight()", "16 20", "0 0"},
        {"t.getRenderDelay()", "4", "0"},
        {"t.getMaxScrollOffset()", "0", "0"},
        {"t.calcLineOffset(3)", "20", "0"},
        {"t.getTimeScale()", "2", "1"},
        {"t.getRenderLines() + \" \" + t.getRenderCount()", "1 2", "0 0"},
        {"t.getRenderCurX() + \" \" + t.getRenderCurY()", "16 0", "0 0"},
        {"t.getMaxScrollLine() + \" \" + t.calcShowCount(99)", "0 2", "0 0"},
        {"typeof t.getRenderBounds()", "table", "integer"},
        {"typeof t.getCharacters(0, 0)", "array", "integer"},
        {"typeof t.getKeyWait()", "array", "null"},
        {"t.render(\"A\", 0, 0, 0, true)", "true", "false"},
        {"t.getClipMode()", "2", "1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.alive);
    }
    ASSERT_EQ(Run("t.clear(); t.render(\"AB\", 0, 0, 0, false); t.done(); ::l <- null;"), "");
    // The font hooks ran this frame, so the layer is held until the game tasks next run.
    EXPECT_EQ(Eval("t.getVisible()"), "true");
    host->Frames(1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.gone);
    }
    // Every setter does nothing.
    EXPECT_EQ(Run("t.setOffset(1, 2); t.setScale(2, 2); t.setRot(1); t.setPrimaryScale(3); t.setVisible(true);"
                  "t.setCoord(1, 2); t.setLeft(1); t.setTop(2); t.setOption({vertical = true}); t.setDefault({});"
                  "t.setRenderSize(1, 1); t.setVertical(true); t.setTimeScale(3); t.clear(); t.setFont({fontsize = 2});"
                  "t.setStyle({pitch = 1}); t.resetFont(); t.resetStyle(); t.done(); t.setShowCount(1);"
                  "t.setOffsetPos(1, 1); t.setOffsetLine(1); t.setClipMode(2);"),
              "");
    EXPECT_EQ(Eval("t.getClipMode() + \" \" + t.getVisible()"), "1 false");
    Run("::t <- null;");
    host->Frames(1);
}

TEST_F(TextRenderScript, WorksOnAnAffineLayer)
{
    ASSERT_EQ(
        Run("::a <- AffineLayer(); ::u <- T(a); u.setVisible(true); u.setDefault({fontsize = 20, shadow = false});"
            "u.clear(); u.render(\"AB\", 0, 0, 0, false); u.done(); u.setCoord(5, 6);"),
        "");
    EXPECT_EQ(Eval("u.getWidth() + \" \" + u.getRenderCount() + \" \" + u.getLeft()"), "16 2 5");
    EXPECT_EQ(DrawnQuads().empty(), false);
    ASSERT_EQ(Run("::a <- null;"), "");
    EXPECT_EQ(Eval("u.getRenderCount() + \" \" + u.getRenderBounds()"), "0 0");
}

} // namespace

namespace {

TEST_F(TextRenderScript, SmoothingOfTheLayerReachesTheFontsAndRubyIsListed)
{
    ASSERT_EQ(Run("t.setDefault({fontsize = 20, rubysize = 10}); t.clear(); t.render(\"[r]AB\", 0, 0, 0, false);"
                  "t.done();"),
              "");
    ASSERT_NE(View()->GetFont(), nullptr);
    EXPECT_EQ(View()->GetFont()->GetMinFilter(), 0u);
    // The flag applies from the next font selection on.
    ASSERT_EQ(Run("l.setSmoothing(true); t.setFont({fontsize = 21});"), "");
    EXPECT_EQ(View()->GetFont()->GetMinFilter(), 1u);
    EXPECT_EQ(View()->GetFont()->GetMagFilter(), 1u);
    ASSERT_EQ(Run("::s <- T(l); s.setFont({fontsize = 20});"), "");
    ASSERT_NE(View("s")->GetFont(), nullptr);
    EXPECT_EQ(View("s")->GetFont()->GetMinFilter(), 1u);

    ASSERT_EQ(Run("::c <- t.getCharacters(0, 0);"), "");
    EXPECT_EQ(Eval("(\"ruby\" in c[0]) + \" \" + (\"ruby\" in c[1])"), "true false");
    EXPECT_EQ(Eval("c[0].ruby.len() + \" \" + c[0].ruby[0].text + \" \" + c[0].ruby[0].x + \" \" + c[0].ruby[0].y +"
                   " \" \" + c[0].ruby[0].size"),
              "1 r 3 -8 10");
}

TEST_F(TextRenderScript, OnlyCharactersOfTheTextAreReportedMissingEachOnce)
{
    // The fonts hold no ideographic space, which the layout measures for a centred line whatever
    // the text holds: a text of held characters names nothing. A character the text uses and the
    // font lacks is named at the next drawing, and a later new one in a later line.
    struct Lines : MDebugOutput {
        void Write(std::string_view text) override
        {
            if (text.rfind("font document", 0) == 0)
                reports.emplace_back(text);
        }
        std::vector<std::string> reports;
    } log;
    SetDebugOutput(&log);
    const std::string head = "font document (a document in memory) has no glyph for ";
    const std::string tail = "; these characters are not drawn (each missing character is named once)\n";
    struct Step {
        const char* text;
        std::vector<std::string> reports; // all of them so far
    } const steps[] = {
        {"AB", {}},
        {"AZB", {head + "Z U+005A" + tail}},
        {"ZAB", {head + "Z U+005A" + tail}},
        {"XQZ", {head + "Z U+005A" + tail, head + "Q U+0051" + tail}},
    };
    ASSERT_EQ(Run("t.setVisible(true); t.setRenderSize(200, 100); t.setDefault({fontsize = 20, align = 0});"), "");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        ASSERT_EQ(Run(std::string("t.clear(); t.render(\"") + step.text + "\", 0, 0, 0, false); t.done();"), "");
        EXPECT_FALSE(DrawnQuads().empty());
        EXPECT_EQ(log.reports, step.reports);
    }
    // The line is centred all the same: "XQZ" measures 8.
    EXPECT_EQ(Eval("t.getCharacters(0, 0)[0].x"), "96");
    SetDebugOutput(nullptr);
}

} // namespace
