// "Console" through scripts on a layer, over a font document with fixed metrics: construction and
// its errors, typing, form feeds, the queue ("pop", "push", "makeEmpty"), "examine", pages, the
// font speed's budget, "onFilter" (its results, surrogate pairs, hooks that drop the console or
// its layer), the prohibition set shared by every console, the layer's smoothing on the font's
// filters and the fixed answers once the layer has gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bind/core/font/SQConsole.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MConsole.h"
#include "src/core/font/MPSBFont.h"
#include "src/core/psb/PSBObject.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/sqfont/DocumentNative.h"

namespace {

// A font document with two glyphs of fixed metrics ("A" 10 x 20, "B" 6 x 20) and no sheets; a
// console 100 x 100 on a layer, and a subclass whose "onFilter" records what it sees and answers
// with its "answer" function.
const char* const kSetUp = R"(
    local g = "\"id\": 0, \"x\": 0, \"y\": 0, \"w\": 1, \"h\": 1, \"height\": 20, \"a\": 0, \"b\": 0, \"d\": 0";
    ::doc <- ::psb("{\"maxWidth\": 12, \"maxHeight\": 20, \"code\": {\"A\": {" + g + ", \"width\": 10}, "
                   + "\"B\": {" + g + ", \"width\": 6}}, \"source\": []}");
    ::l <- Layer();
    ::con <- Console(l, PSBFont(doc), 100, 100);
    class Filtered extends Console {
        seen = "";
        answer = null;
        function onFilter(c) { seen += c; return answer(c); }
    }
)";

class ConsoleScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<ScriptHost>(true);
        HSQUIRRELVM v = sqobject::GetVM();
        BindDocumentNative(v);
        SQPSBFile::Register(v); // the game host's class, for a holder without a document
        ASSERT_EQ(host->Run(kSetUp), "");
    }
    void TearDown() override
    {
        host.reset();
        SetProhibitionCharacters("");
    }

    // The console view of the console in the root slot `slot`.
    MConsole* View(const char* slot = "con")
    {
        HSQUIRRELVM v = sqobject::GetVM();
        const SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, slot, -1);
        SQConsole* native = nullptr;
        if (SQ_SUCCEEDED(sq_rawget(v, -2)))
            native = static_cast<SQConsole*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQConsole>::Tag()));
        sq_settop(v, top);
        return native ? native->GetConsole() : nullptr;
    }
    static std::string Text(const std::vector<MGlyphItem>& items)
    {
        std::string text;
        for (const MGlyphItem& item : items)
            text += WideToUtf8(item.text);
        return text;
    }
    std::string Drawn(const char* slot = "con") { return Text(View(slot)->GetDrawnItems()); }
    std::string Queued(const char* slot = "con")
    {
        const auto& queue = View(slot)->GetQueue();
        return Text(std::vector<MGlyphItem>(queue.begin(), queue.end()));
    }

    std::unique_ptr<ScriptHost> host;
};

TEST_F(ConsoleScript, ConstructionAcceptsFontsDocumentsAndNumbersOnLayersOnly)
{
    struct Case {
        const char* expression;
        const char* result;
    } const kCases[] = {
        {"Console(l, PSBFont(doc), 640, 480) instanceof LayerView", "true"},
        {"Console(l, doc, 640, 480) instanceof Console", "true"},
        {"Console(l, SystemFont(24), 640.5, 480) != null", "true"},
        {"Console(l, doc, true, 100).getWidth()", "1"},
        {"Console(l, doc, 640, false).getHeight()", "0"},
        {"Console(l, doc, 640, \"x\")", "error: invalid argument"},
        {"Console(l, doc, \"x\", 480)", "error: invalid argument"},
        {"Console(l, doc, null, 480)", "error: invalid argument"},
        {"Console(l, doc, 640)", "error: invalid argument"},
        {"Console(l)", "error: invalid argument"},
        {"Console()", "error: invalid argument"},
        {"Console(l, 5, 640, 480)", "error: invalid argument"},
        {"Console(l, \"font\", 640, 480)", "error: invalid argument"},
        {"Console(l, PSBFile(), 640, 480)", "error: invalid argument"}, // a holder without a document
        {"Console(5, doc, 640, 480)", "error: invalid argument"},
        {"Console(LayerFolder(), doc, 640, 480)", "error: invalid argument"},
        {"CONSOLE.ALIGNMENT_LEFT + \",\" + CONSOLE.ALIGNMENT_CENTER + \",\" + CONSOLE.ALIGNMENT_RIGHT", "0,1,2"},
        {"con.getVisible()", "false"},
        {"con.getWidth() + \"x\" + con.getHeight()", "100x100"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(host->Eval(c.expression), c.result);
    }
}

TEST_F(ConsoleScript, PrintTypesUntilTheQueueRunsDryOrAFormFeed)
{
    ASSERT_EQ(host->Eval("con.getRunning()"), "true"); // a new view is active until its first update
    host->Frames(1);
    EXPECT_EQ(host->Eval("con.getRunning()"), "false");

    // The font speed starts at 0: everything is typed in one frame.
    ASSERT_EQ(host->Run("con.print(\"AB\\nA\\fBA\");"), "");
    EXPECT_EQ(host->Eval("con.getRunning() + \",\" + con.getEmpty()"), "true,false");
    host->Frames(1);
    EXPECT_EQ(Drawn(), "AB\nA");
    EXPECT_EQ(Queued(), "BA");
    EXPECT_EQ(host->Eval("con.getRunning() + \",\" + con.getEmpty()"), "false,false");
    EXPECT_EQ(host->Eval("con.getDrawnWidth() + \"x\" + con.getDrawnHeight()"), "16x40");
    EXPECT_EQ(host->Eval("con.getCursorX() + \",\" + con.getCursorY()"), "10,20");

    // Printing again (even nothing) goes on after the form feed.
    ASSERT_EQ(host->Run("con.print(\"\");"), "");
    host->Frames(1);
    EXPECT_EQ(Drawn(), "AB\nABA");
    EXPECT_EQ(host->Eval("con.getRunning() + \",\" + con.getEmpty()"), "false,true");

    // Alignment moves the cursor towards the right edge.
    const struct {
        const char* alignment;
        const char* cursorX;
    } kAlignments[] = {
        {"CONSOLE.ALIGNMENT_LEFT", "26"}, {"CONSOLE.ALIGNMENT_CENTER", "63"}, {"CONSOLE.ALIGNMENT_RIGHT", "100"}};
    for (const auto& c : kAlignments) {
        SCOPED_TRACE(c.alignment);
        ASSERT_EQ(host->Run(std::string("con.setAlignment(") + c.alignment + ");"), "");
        EXPECT_EQ(host->Eval("con.getCursorX()"), c.cursorX);
    }

    // Clear forgets the typed text and runs again; the queue is not touched.
    ASSERT_EQ(host->Run("con.print(\"\\fA\"); con.clear();"), "");
    EXPECT_EQ(host->Eval("con.getRunning()"), "true");
    host->Frames(1);
    EXPECT_EQ(Drawn(), "");
    EXPECT_EQ(Queued(), "A");
}

TEST_F(ConsoleScript, FontSpeedKeepsTheBudgetOnAnEqualValue)
{
    // Speed 2 types a 10-wide "A" and then waits five frame steps before the next one.
    struct Case {
        const char* name;
        const char* newSpeed;
        const char* cursorAfterOneMoreFrame;
    } const kCases[] = {
        {"equal speed keeps the budget", "2", "10"},
        {"another speed restarts it", "4", "20"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(host->Run("::con <- Console(l, doc, 100, 100); con.setFontSpeed(2); con.print(\"AAA\");"), "");
        EXPECT_EQ(host->Eval("con.getFontSpeed()"), "2");
        host->Frames(1);
        ASSERT_EQ(host->Eval("con.getCursorX()"), "10");
        ASSERT_EQ(host->Run(std::string("con.setFontSpeed(") + c.newSpeed + ");"), "");
        host->Frames(1);
        EXPECT_EQ(host->Eval("con.getCursorX()"), c.cursorAfterOneMoreFrame);
    }
}

TEST_F(ConsoleScript, PopAndPushEditTheQueue)
{
    EXPECT_EQ(host->Eval("con.pop()"), "error: console is empty");
    ASSERT_EQ(host->Run("con.setRecognizeTag(true); con.setFontColor(0x11223344);"
                        "con.print(\"#{scale,2}AB\"); ::got <- con.pop();"),
              "");
    EXPECT_EQ(host->Eval("got"), "A");
    EXPECT_EQ(Queued(), "B");

    // The popped glyph comes back with its colour and scale.
    ASSERT_EQ(host->Run("con.push(got);"), "");
    ASSERT_EQ(Queued(), "AB");
    const MGlyphItem front = View()->GetQueue().front();
    EXPECT_EQ(front.color, 0x11223344u);
    EXPECT_EQ(front.scale, 2.0f);

    // Only the first character of a pushed text; a surrogate pair whole.
    ASSERT_EQ(host->Run("con.push(\"BAA\"); con.push(\"\\xF0\\x9F\\x98\\x80Z\");"), "");
    EXPECT_EQ(Queued(),
              "\xF0\x9F\x98\x80"
              "BAB");
    EXPECT_EQ(View()->GetQueue().front().text.size(), 2u);
    EXPECT_EQ(host->Eval("con.pop()"), "\xF0\x9F\x98\x80");

    for (const char* bad :
         {"con.push(\"\")", "con.push(5)", "con.push()", "con.push(\"A\", \"B\")", "con.push(null)"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(host->Eval(bad), "error: invalid argument");
    }
    EXPECT_EQ(Queued(), "BAB");

    ASSERT_EQ(host->Run("con.makeEmpty();"), "");
    EXPECT_EQ(host->Eval("con.getEmpty()"), "true");
    EXPECT_EQ(host->Eval("con.pop()"), "error: console is empty");
}

TEST_F(ConsoleScript, ExamineTypesNowWhileRunning)
{
    host->Frames(1);
    ASSERT_EQ(host->Run("con.examine();"), "");
    EXPECT_EQ(Drawn(), "");
    ASSERT_EQ(host->Run("con.print(\"AB\"); con.examine();"), "");
    EXPECT_EQ(Drawn(), "AB");
    EXPECT_EQ(host->Eval("con.getRunning()"), "false");

    // From inside "onFilter" the console is already typing: "examine" does not nest.
    ASSERT_EQ(host->Run("::f <- Filtered(l, doc, 100, 100); f.answer = function(c) { ::f.examine(); return false; }\n"
                        "f.print(\"AB\"); f.examine();"),
              "");
    EXPECT_EQ(host->Eval("f.seen"), "AB");
    EXPECT_EQ(Drawn("f"), "AB");
}

TEST_F(ConsoleScript, PagesAreStoredAndRestoredInRange)
{
    ASSERT_EQ(host->Run("con.print(\"A\"); con.examine(); con.storePage(); con.clear();"
                        "con.print(\"B\"); con.examine(); con.storePage();"),
              "");
    EXPECT_EQ(host->Eval("con.getPageCount()"), "2");
    const struct {
        const char* index;
        const char* drawn;
    } kCases[] = {{"0", "A"}, {"1", "B"}, {"2", "B"}, {"-1", "B"}, {"0x7FFFFFFF", "B"}, {"0", "A"}};
    ASSERT_EQ(host->Run("con.restorePage(1);"), "");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.index);
        ASSERT_EQ(host->Run(std::string("con.restorePage(") + c.index + ");"), "");
        EXPECT_EQ(Drawn(), c.drawn);
    }
    EXPECT_EQ(host->Eval("con.getPageCount()"), "2");
}

TEST_F(ConsoleScript, OnFilterSeesEveryCharacterAndItsAnswerDecides)
{
    // Consuming everything: nothing typed, nothing left.
    ASSERT_EQ(host->Run("::f <- Filtered(l, doc, 100, 100); f.answer = function(c) { return true; }\n"
                        "f.print(\"AB\\n\xF0\x9F\x98\x80"
                        "A\");"),
              "");
    host->Frames(1);
    EXPECT_EQ(host->Eval("f.seen"),
              "AB\n\xF0\x9F\x98\x80"
              "A");
    EXPECT_EQ(Drawn("f"), "");
    EXPECT_EQ(host->Eval("f.getEmpty() + \",\" + f.getRunning()"), "true,false");

    struct Case {
        const char* answer;
        bool consumed;
    } const kCases
        [] =
            {
                {"true", true},     {"1", true},      {"-3", true},         {"2.5", true},
                {"0.5", false},     {"false", false}, {"0", false},         {"null", false},
                {"\"yes\"", false}, {"[1]", false},   {"::nothing", false}, // a script error: the character is typed
            };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.answer);
        ASSERT_EQ(host->Run(std::string("::f <- Filtered(l, doc, 100, 100); f.answer = function(c) { return ") +
                            c.answer + "; }\nf.print(\"A\"); f.examine();"),
                  "");
        EXPECT_EQ(Drawn("f"), c.consumed ? "" : "A");
        EXPECT_EQ(host->Eval("f.seen"), "A");
    }
    // Without an "onFilter" everything is typed (the console of the set-up).
    ASSERT_EQ(host->Run("con.print(\"AB\"); con.examine();"), "");
    EXPECT_EQ(Drawn(), "AB");
}

TEST_F(ConsoleScript, AHookDroppingTheConsoleOrItsLayerFreesNeitherWhileTyping)
{
    // The last reference to the console goes inside its own "onFilter".
    ASSERT_EQ(host->Run("::f <- Filtered(l, doc, 100, 100); f.answer = function(c) { ::f = null; return false; }\n"
                        "f.print(\"AB\");"),
              "");
    host->Frames(3);
    EXPECT_EQ(host->Eval("::f"), "null");

    // The last reference to the layer goes inside "onFilter", during the layer's own update.
    ASSERT_EQ(host->Run("::l2 <- Layer(); ::g <- Filtered(l2, doc, 100, 100);"
                        "g.answer = function(c) { ::l2 = null; return false; }\ng.print(\"AB\");"),
              "");
    host->Frames(1);
    EXPECT_EQ(host->Eval("g.seen"), "AB"); // the layer is held to the end of the frame
    host->Frames(2);
    EXPECT_EQ(host->Eval("g.getOpacity() + \",\" + g.getRunning()"), "255,false"); // the layer has gone
    EXPECT_EQ(host->Eval("g.pop()"), "null");
}

TEST_F(ConsoleScript, TheProhibitionSetIsSharedByEveryConsole)
{
    // Box 20 wide with a margin of 10: after "A" only a prohibition character may follow on
    // the line.
    ASSERT_EQ(host->Run("::a <- Console(l, doc, 20, 100); ::b <- Console(l, doc, 20, 100);"
                        "a.setProhibitionWidth(10); b.setProhibitionWidth(10);"
                        "a.print(\"AB\"); a.examine();"),
              "");
    EXPECT_EQ(Drawn("a"), "A\nB");
    ASSERT_EQ(host->Run("a.setProhibitionString(\"B\"); b.print(\"AB\"); b.examine();"), "");
    EXPECT_EQ(Drawn("b"), "AB");

    // A console whose layer has gone still sets it for the others.
    ASSERT_EQ(host->Run("::l3 <- Layer(); ::c3 <- Console(l3, doc, 20, 100); ::l3 <- null;"
                        "c3.setProhibitionString(\"\"); b.clear(); b.print(\"AB\"); b.examine();"),
              "");
    EXPECT_EQ(Drawn("b"), "A\nB");
}

TEST_F(ConsoleScript, SmoothingOfTheLayerReachesTheFontFilters)
{
    // The filters of the console's own font, as "min,mag".
    const auto filters = [this](const char* slot) {
        const auto* font = dynamic_cast<const MPSBFont*>(&View(slot)->GetFont());
        return font ? std::to_string(font->GetMinFilter()) + "," + std::to_string(font->GetMagFilter())
                    : std::string("no PSB font");
    };
    EXPECT_EQ(filters("con"), "0,0");
    // A console made on a smoothed layer starts smoothed; each console follows its own layer only.
    ASSERT_EQ(host->Run("::l2 <- Layer(); l2.setSmoothing(true); ::con2 <- Console(l2, doc, 100, 100);"), "");
    EXPECT_EQ(filters("con2"), "1,1");
    EXPECT_EQ(filters("con"), "0,0");
    const struct {
        const char* script;
        const char* con;
        const char* con2;
    } kSteps[] = {
        {"l.setSmoothing(true);", "1,1", "1,1"},
        {"l2.setSmoothing(false);", "1,1", "0,0"},
        {"l.setSmoothing(false);", "0,0", "0,0"},
        {"l2.setSmoothing(true);", "0,0", "1,1"},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.script);
        ASSERT_EQ(host->Run(step.script), "");
        EXPECT_EQ(filters("con"), step.con);
        EXPECT_EQ(filters("con2"), step.con2);
    }
}

TEST_F(ConsoleScript, SettingsAndTheFixedAnswersOnceTheLayerHasGone)
{
    ASSERT_EQ(host->Run("con.setOpacity(0); con.animateOpacity(200, 10, 0);"), "");
    host->Frames(20);
    EXPECT_EQ(host->Eval("con.getOpacity()"), "200");

    const struct {
        const char* expression;
        const char* alive;
        const char* gone;
    } kCases[] = {
        {"con.getOpacity()", "200", "255"},
        {"con.getFontColor()", "287454020", "-1"},
        {"con.getRecognizeTag()", "false", "true"},
        {"con.getSpaceX()", "2", "1"},
        {"con.getSpaceY()", "4", "1"},
        {"con.getFontScale()", "3", "1"},
        {"con.getFontSpeed()", "0", "1"},
        {"con.getScrollSpeed()", "5", "1"},
        {"con.getEraseLeftEndSpace()", "false", "true"},
        {"con.getWarnOverflow()", "false", "true"},
        {"con.getDrawAtIntegerCoord()", "false", "true"},
        {"con.getProhibitionWidth()", "7", "1"},
        {"con.getAlignment()", "2", "0"},
        {"con.getPageCount()", "1", "0"},
        {"con.getCursorX() + \",\" + con.getCursorY()", "100,0", "1,1"},
        {"con.getDrawnWidth() + \",\" + con.getDrawnHeight()", "0,0", "1,1"},
        {"con.getRunning()", "true", "false"},
        {"con.getEmpty()", "false", "true"},
        {"con.pop()", "A", "null"},
    };
    ASSERT_EQ(host->Run("con.setFontColor(0x11223344); con.setRecognizeTag(false); con.setSpace(0, 4);"
                        "con.setSpaceX(2); con.setFontScale(3); con.setScrollSpeed(5); con.setEraseLeftEndSpace(false);"
                        "con.setWarnOverflow(false); con.setDrawAtIntegerCoord(false); con.setProhibitionWidth(7);"
                        "con.setAlignment(CONSOLE.ALIGNMENT_RIGHT); con.storePage(); con.print(\"AAB\");"),
              "");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(host->Eval(c.expression), c.alive);
    }
    ASSERT_EQ(host->Run("::l <- null; con.print(\"AB\"); con.setOpacity(9); con.animateOpacity(0, 5, 0);"
                        "con.push(\"A\"); con.push(5); con.examine(); con.clear(); con.restorePage(0);"),
              "");
    host->Frames(2);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(host->Eval(c.expression), c.gone);
    }
    ASSERT_EQ(host->Run("::con <- null;"), "");
    host->Frames(1);
}

} // namespace
