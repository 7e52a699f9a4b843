// The markup reader: escapes, percent commands, colours, variables, inline graphics,
// the ignore options, bracket indent and the typewriter timing.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/MockTextOwner.h"

namespace {

using Check = std::function<void(const MockTextOwner&)>;

// One table row: the markup, the expected Characters() copy, an optional glyph check and an
// optional setup. Setup runs after the shared variable and graphic are registered, so it can
// override them or change options before rendering.
struct MarkupCase {
    const char* name;
    std::u16string text;
    std::u16string characters; // the plain-text copy
    Check check;
    std::function<void(MockTextOwner&)> setup = nullptr;
};

// Returns the glyph at index in reading order. The vector holds pointers into the owner, so the
// reference outlives the local copy. An index out of range records a failure and returns a default
// glyph, so the rest of the check runs instead of reading past the end.
const TextRenderGlyph& GlyphAt(const MockTextOwner& owner, size_t index)
{
    // Static so the fallback reference stays valid after the call returns.
    static const TextRenderGlyph missing;
    const auto glyphs = owner.Glyphs();
    EXPECT_LT(index, glyphs.size());
    return index < glyphs.size() ? *glyphs[index] : missing;
}

void RunMarkupCases(const std::vector<MarkupCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner per row, so no style, face or timing state leaks between rows.
        MockTextOwner owner;
        // The value holds a bold command; the row that expands $v; expects it placed as plain
        // text.
        owner.variables[u"v"] = u"1%b";
        owner.graphs[u"pic"] = {30.0f, 20.0f};
        if (c.setup)
            c.setup(owner);
        EXPECT_TRUE(owner.Render(c.text));
        // Every expected copy ends with a line feed for the last line, even when the markup ended
        // the text early.
        EXPECT_EQ(owner.Characters(), c.characters);
        if (c.check)
            c.check(owner);
    }
}

// The NUL row builds its string with length 5, so the NUL and "cd" really reach the reader and the
// NUL ends the text like a trailing backslash or percent.
TEST(TextRenderMarkup, EscapesAndEndsOfText)
{
    RunMarkupCases({
        {"backslash percent puts a percent sign", u"\\%a", u"%a\n", nullptr},
        {"unknown escape puts the unit", u"\\qa", u"qa\n", nullptr},
        {"two backslashes give one", u"a\\\\b", u"a\\b\n", nullptr},
        {"trailing backslash ends the text", u"ab\\", u"ab\n", nullptr},
        {"trailing percent ends the text", u"ab%", u"ab\n", nullptr},
        {"bold without its value ends the text", u"ab%b", u"ab\n", nullptr},
        {"shadow without its value ends the text", u"ab%s", u"ab\n", nullptr},
        {"tab escape puts a tab", u"a\\tb", u"a\tb\n", nullptr},
        {"escape x puts nothing", u"a\\xb", u"ab\n", nullptr},
        {"embedded NUL ends the text", std::u16string(u"ab\0cd", 5), u"ab\n", nullptr},
        {"escape n ends the line", u"a\\nb", u"a\nb\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 1).y, 30.0f); }},
        {"escape w advances by the full width", u"a\\wb", u"ab\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 1).x, 20.0f); }},
        {"escape w falls back to the font size", u"a\\wb", u"ab\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 1).x, 34.0f); },
         [](MockTextOwner& o) { o.fullWidth = 0.0f; }},
        {"escape i sets the indent at the pen", u"ab\\icd\nef", u"abcd\n\u3000\u3000ef\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 4).x, 20.0f); }},
        {"escape r clears the indent", u"ab\\ic\\r\nd", u"abc\nd\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 3).x, 0.0f); }},
        {"unknown command skipped to its semicolon", u"a%zfoo;b", u"ab\n", nullptr},
        {"unknown command without semicolon takes the rest", u"a%zfoo", u"a\n", nullptr},
    });
}

TEST(TextRenderMarkup, StyleCommands)
{
    // Sizes are percent of the default 24: 150 gives 36, 50 gives 12, and "%;" goes back to 24. %B
    // doubles to 48 and %S halves to 12. In "%50a" the digits stop at a, which is still drawn.
    RunMarkupCases({
        {"size in percent", u"%150;a", u"a\n", [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).height, 36.0f); }},
        {"size restored", u"%150;%;a", u"a\n", [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).height, 24.0f); }},
        {"size digits end at another unit", u"%50a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).height, 12.0f); }},
        {"ignored size", u"%150;a%Bb", u"ab\n",
         [](const MockTextOwner& o) {
             // ignoreSize drops both the percent command and %B, so both glyphs keep 24.
             EXPECT_EQ(GlyphAt(o, 0).height, 24.0f);
             EXPECT_EQ(GlyphAt(o, 1).height, 24.0f);
         },
         [](MockTextOwner& o) { o.Options().ignoreSize = true; }},
        {"big and small", u"%Ba%Sb", u"ab\n",
         [](const MockTextOwner& o) {
             EXPECT_EQ(GlyphAt(o, 0).height, 48.0f);
             EXPECT_EQ(GlyphAt(o, 1).height, 12.0f);
         }},
        {"bold on then default", u"%b1a%bxb", u"ab\n",
         [](const MockTextOwner& o) {
             // A 1 after %b turns bold on; a non-digit such as x gives the default, which is off.
             EXPECT_TRUE(GlyphAt(o, 0).bold);
             EXPECT_FALSE(GlyphAt(o, 1).bold);
         }},
        {"italic on then off", u"%i1a%i0b", u"ab\n",
         [](const MockTextOwner& o) {
             EXPECT_TRUE(GlyphAt(o, 0).italic);
             EXPECT_FALSE(GlyphAt(o, 1).italic);
         }},
        {"shadow colour", u"%s#FF0000;a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).shadowColor, 0xFFFF0000u); }},
        {"shadow colour empty is the default", u"%s#FF0000;%s#;a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).shadowColor, 0xFF000000u); }},
        {"shadow off, edge on", u"%s0%e1a", u"a\n",
         [](const MockTextOwner& o) {
             EXPECT_FALSE(GlyphAt(o, 0).shadow);
             EXPECT_TRUE(GlyphAt(o, 0).edge);
         }},
        {"edge colour", u"%e#00ff00;a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).edgeColor, 0xFF00FF00u); }},
        {"colour is made opaque", u"#123456;a#;b", u"ab\n",
         [](const MockTextOwner& o) {
             // Colours get an opaque alpha byte: 123456 becomes FF123456, and an empty "#;"
             // restores the default white. Ten F digits clamp instead of wrapping and, with the
             // alpha, read as all ones. "#zz;" reads as 0, which gives opaque black.
             EXPECT_EQ(GlyphAt(o, 0).color, 0xFF123456u);
             EXPECT_EQ(GlyphAt(o, 1).color, 0xFFFFFFFFu);
         }},
        {"colour with 0x prefix", u"#0x80;a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).color, 0xFF000080u); }},
        {"colour above 31 bits saturates", u"#FFFFFFFFFF;a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).color, 0xFFFFFFFFu); }},
        {"malformed colour reads as 0", u"#zz;a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 0).color, 0xFF000000u); }},
        {"ignored colours", u"#123456;%s#123456;%e#123456;a", u"a\n",
         [](const MockTextOwner& o) {
             // With ignoreColor all three commands are dropped, and each colour keeps its default.
             EXPECT_EQ(GlyphAt(o, 0).color, 0xFFFFFFFFu);
             EXPECT_EQ(GlyphAt(o, 0).shadowColor, 0xFF000000u);
             EXPECT_EQ(GlyphAt(o, 0).edgeColor, 0xFF0080FFu);
         },
         [](MockTextOwner& o) { o.Options().ignoreColor = true; }},
        {"face by name and back to default", u"%fmincho;a%f;b", u"ab\n",
         [](const MockTextOwner& o) {
             // "%fmincho;" adds the name to the face table as id 1; "%f;" with no name returns to
             // id 0.
             EXPECT_EQ(GlyphAt(o, 0).faceId, 1);
             EXPECT_EQ(GlyphAt(o, 1).faceId, 0);
             EXPECT_EQ(o.FaceName(1), u"mincho");
         }},
        {"restore style", u"%B%b1#123456;%r a", u" a\n",
         [](const MockTextOwner& o) {
             // The space after %r is drawn as glyph 0, so the restored style is checked on glyph
             // 1.
             EXPECT_EQ(GlyphAt(o, 1).height, 24.0f);
             EXPECT_FALSE(GlyphAt(o, 1).bold);
             EXPECT_EQ(GlyphAt(o, 1).color, 0xFFFFFFFFu);
         }},
        {"pitch", u"%p5;ab%p;c", u"abc\n",
         [](const MockTextOwner& o) {
             // Pitch is added after each 10-wide glyph, using the value in force when that glyph
             // was placed: a at 0, b at 15, c at 30. "%p;" only changes advances after c. With -3,
             // b sits at 7.
             EXPECT_EQ(GlyphAt(o, 1).x, 15.0f);
             EXPECT_EQ(GlyphAt(o, 2).x, 30.0f);
         }},
        {"negative pitch", u"%p-3;ab", u"ab\n", [](const MockTextOwner& o) { EXPECT_EQ(GlyphAt(o, 1).x, 7.0f); }},
    });
}

TEST(TextRenderMarkup, VariablesGraphicsAndRuby)
{
    RunMarkupCases({
        {"variable value is not markup", u"a$v;b", u"a1%bb\n",
         [](const MockTextOwner& o) {
             // Glyph 3 is the b from the value "1%b". It is not bold, so the value was placed as
             // text, and the owner was asked for v once.
             EXPECT_FALSE(GlyphAt(o, 3).bold);
             EXPECT_EQ(o.evaluated, std::vector<std::u16string>{u"v"});
         }},
        {"empty variable name asks nothing", u"a$;b", u"ab\n",
         [](const MockTextOwner& o) { EXPECT_TRUE(o.evaluated.empty()); }},
        {"unknown variable puts nothing", u"a$none;b", u"ab\n", nullptr},
        {"inline graphic", u"a&pic;b", u"apicb\n",
         [](const MockTextOwner& o) {
             // The graphic follows a at x 10. Its y of 4 is the 24 line height minus its height of
             // 20. b comes after its width of 30, at 40.
             const auto& graphic = GlyphAt(o, 1);
             EXPECT_TRUE(graphic.graphic);
             EXPECT_EQ(graphic.text, u"pic");
             EXPECT_EQ(graphic.width, 30.0f);
             EXPECT_EQ(graphic.height, 20.0f);
             EXPECT_EQ(graphic.x, 10.0f);
             EXPECT_EQ(graphic.y, 4.0f); // stands on the line's bottom edge
             EXPECT_EQ(GlyphAt(o, 2).x, 40.0f);
         }},
        {"ruby argument is consumed", u"[ka]a", u"a\n",
         [](const MockTextOwner& o) {
             ASSERT_EQ(GlyphAt(o, 0).ruby.size(), 1u);
             EXPECT_EQ(GlyphAt(o, 0).ruby[0].text, u"ka");
         }},
        {"empty ruby changes nothing", u"[]a", u"a\n",
         [](const MockTextOwner& o) { EXPECT_TRUE(GlyphAt(o, 0).ruby.empty()); }},
    });
}

TEST(TextRenderMarkup, BracketIndent)
{
    struct Case {
        const char* name;
        std::u16string text;
        int32_t bracketIndent;
        std::vector<float> xs; // x of every glyph in reading order
    };
    // With mode 1, a line that starts with an opening bracket indents its later lines by the
    // bracket width, 10, until the partner closes. A bracket after x, or after the line escape
    // instead of a real line feed, indents nothing. Nested brackets keep the outer 10. With -1 the
    // first bracket hangs at -10; in a later paragraph it sits at 0 and indents like 1.
    const Case cases[] = {
        {"closing partner ends the indent", u"「ab\ncd」\ne", 1, {0, 10, 20, 10, 20, 30, 0}},
        {"off", u"「ab\ncd", 0, {0, 10, 20, 0, 10}},
        {"bracket inside a paragraph", u"x「ab\ncd", 1, {0, 10, 20, 30, 0, 10}},
        {"after a line feed indents anew", u"ab\n「cd\nef", 1, {0, 10, 0, 10, 20, 10, 20}},
        {"after the line escape no indent", u"ab\\n「cd\nef", 1, {0, 10, 0, 10, 20, 0, 10}},
        {"nested brackets keep the outer indent", u"「a『b』c\nd」\ne", 1, {0, 10, 20, 30, 40, 50, 10, 20, 0}},
        {"other closing bracket does not end it", u"「a）\nb", 1, {0, 10, 20, 10}},
        {"hanging opening bracket", u"「ab\ncd", -1, {-10, 0, 10, 0, 10}},
        {"hang only at the start of the call", u"a\n「b\nc", -1, {0, 0, 10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        ASSERT_TRUE(owner.Render(c.text, c.bracketIndent));
        const auto glyphs = owner.Glyphs();
        ASSERT_EQ(glyphs.size(), c.xs.size());
        for (size_t i = 0; i < glyphs.size(); ++i)
            EXPECT_EQ(glyphs[i]->x, c.xs[i]) << "glyph " << i;
    }
}

TEST(TextRenderMarkup, BracketSetsCanBeReplaced)
{
    MockTextOwner owner;
    owner.Options().begin = u"<(";
    owner.Options().end = u">)";
    // Clears the layout before each text, keeping the replaced brackets, and returns every glyph's
    // x in reading order.
    auto xsOf = [&owner](std::u16string_view text) {
        owner.Reset();
        EXPECT_TRUE(owner.Render(text, 1));
        std::vector<float> xs;
        for (const auto* glyph : owner.Glyphs())
            xs.push_back(glyph->x);
        return xs;
    };
    // ">" closes "<"; the built-in bracket no longer indents.
    EXPECT_EQ(xsOf(u"<ab\ncd>\ne\n「f\ng"), (std::vector<float>{0, 10, 20, 10, 20, 30, 0, 0, 10, 0}));
    // ")" is a closing bracket but not the partner of "<": it only lowers the depth, so
    // the indent stays even after ">".
    EXPECT_EQ(xsOf(u"<a)\nb>\nc"), (std::vector<float>{0, 10, 20, 10, 20, 10}));
}

TEST(TextRenderMarkup, HangingBracketAddsNoNegativeIdeographicSpaces)
{
    MockTextOwner owner;
    // The hanging bracket at -10 pulls the first line's minX and the text bounds left of 0, while
    // the copy holds the bracket unchanged.
    ASSERT_TRUE(owner.Render(u"「ab", -1));
    EXPECT_EQ(owner.Characters(), u"「ab\n");
    EXPECT_EQ(owner.Lines()[0].minX, -10.0f);
    EXPECT_EQ(owner.Bounds().left, -10.0f);
}

// delay and duration are passed to Render; times are the expected glyph times and renderDelay the
// expected total.
struct TimingCase {
    const char* name;
    std::u16string text;
    int32_t delay;
    int32_t duration;
    std::vector<float> times; // in reading order
    float renderDelay;
    std::function<void(MockTextOwner&)> setup = nullptr;
};

TEST(TextRenderTiming, GlyphTimesAndRenderDelay)
{
    // With delay 2, steps are 2 and the total adds one more step after the last glyph: 0, 2, 4,
    // total 6. A duration of 12 over three glyphs gives steps of 4. "%D3;" pulls c to 3 and
    // divides that span over a and b, 1.5 each, while a later sync point of 10 only makes c wait.
    // With duration 20 and sync 8, a and b take 4 each, and c and d share the remaining 12.
    const TimingCase cases[] = {
        {"plain delay", u"abc", 2, 0, {0, 2, 4}, 6},
        {"fitted to a duration", u"abc", 2, 12, {0, 4, 8}, 12},
        {"duration without delay", u"ab", 0, 10, {0, 5}, 10},
        {"no delay at all", u"abc", 0, 0, {0, 0, 0}, 0},
        {"sync point compresses", u"ab%D3;cd", 2, 0, {0, 1.5f, 3, 5}, 7},
        {"sync point never slows down", u"ab%D10;c", 2, 0, {0, 2, 10}, 12},
        {"sync point from a label", u"ab%D$mark;cd", 2, 0, {0, 1.5f, 3, 5}, 7},
        {"empty label is time 0", u"ab%D$;cd", 2, 0, {0, 2, 4, 6}, 8},
        {"sync with nothing before", u"%D5;ab", 2, 0, {0, 2}, 4},
        {"sync point with a duration fits", u"ab%D8;cd", 2, 20, {0, 4, 8, 14}, 20},
        {"wait in time units", u"a%t5;b", 2, 0, {0, 7}, 9},
        {"wait in delays", u"a%w;b", 2, 0, {0, 4}, 6},
        {"wait in percent of a delay", u"a%w50;b", 2, 0, {0, 3}, 5},
        {"delay in percent", u"a%d50;bc%d;de", 2, 0, {0, 2, 3, 4, 6}, 8},
        {"absolute delay", u"a%a5;bc%a;d", 2, 0, {0, 2, 7, 12}, 14},
        {"line feeds take no time", u"a\nb", 2, 0, {0, 2}, 4},
        {"ignored delays",
         u"a%t5;b%a9;c%D1;d",
         2,
         0,
         {0, 2, 4, 6},
         8,
         [](MockTextOwner& o) { o.Options().ignoreDelay = true; }},
        {"width scaled delay",
         u"iaW",
         24,
         0,
         {0, 12, 36},
         60,
         [](MockTextOwner& o) {
             // Each step is the delay scaled by the glyph's width over the font size 24: i gives
             // 12 and a gives 24, so W starts at 36. The total of 60 lies 24 after it.
             o.Options().widthTimeScale = true;
             o.widths[u'i'] = 12.0f;
             o.widths[u'a'] = 24.0f;
             o.widths[u'W'] = 48.0f;
         }},
        {"width scaled wait",
         u"a%w;b",
         24,
         0,
         {0, 24 + 12},
         60,
         [](MockTextOwner& o) {
             // %w waits one delay scaled by the full width over the font size, 24 × 12 / 24 = 12,
             // after a's step of 24.
             o.Options().widthTimeScale = true;
             o.widths[u'a'] = 24.0f;
             o.fullWidth = 12.0f;
         }},
        {"zero font size with width scale",
         u"%0;ab",
         2,
         0,
         {0, 2},
         4,
         [](MockTextOwner& o) { o.Options().widthTimeScale = true; }},
    };
    // A delay command sets the step after the next glyph placed. In the %d50 row, b and c each
    // step 1, so d is at 4 even though "%d;" came before it. In the %a5 row, b and c step 5,
    // putting d at 12 and the total at 14.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        owner.labels[u"mark"] = 3;
        if (c.setup)
            c.setup(owner);
        ASSERT_TRUE(owner.Render(c.text, 0, c.delay, c.duration));
        const auto glyphs = owner.Glyphs();
        ASSERT_EQ(glyphs.size(), c.times.size());
        for (size_t i = 0; i < glyphs.size(); ++i)
            EXPECT_FLOAT_EQ(glyphs[i]->time, c.times[i]) << "glyph " << i;
        EXPECT_FLOAT_EQ(owner.RenderDelay(), c.renderDelay);
    }
}

TEST(TextRenderTiming, KeyWaitsTakeTheTimeOfTheirGlyph)
{
    MockTextOwner owner;
    // Glyphs a to d sit at 0, 2, 4 and 6. Each wait records the index and time of the glyph that
    // follows it, so the wait before c has index 2 and time 4.
    ASSERT_TRUE(owner.Render(u"\\kab\\kcd\\k", 0, 2));
    const auto& waits = owner.KeyWaits();
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_EQ(waits[0].glyphIndex, 0);
    EXPECT_FLOAT_EQ(waits[0].time, 0.0f);
    EXPECT_EQ(waits[1].glyphIndex, 2);
    EXPECT_FLOAT_EQ(waits[1].time, 4.0f);
    // Past the last glyph there is no glyph to take the time from: the wait lasts
    // until the whole text is shown.
    EXPECT_EQ(waits[2].glyphIndex, 4);
    EXPECT_FLOAT_EQ(waits[2].time, 8.0f);
}

TEST(TextRenderTiming, CallsCountFromTheirOwnStartAndContinuedKeepsEarlierTimes)
{
    MockTextOwner owner;
    // Each call counts its glyph times from 0, so c is at 0 and d at 3 under the second call's
    // delay of 3. The total of 6 is that call's end, 3 + 3, and the first call's trailing key wait
    // is kept.
    ASSERT_TRUE(owner.AppendText(u"ab\\k", 0, 2, 0, true));
    ASSERT_TRUE(owner.AppendText(u"c\nd", 0, 3, 0, true));
    owner.Layout();
    auto glyphs = owner.Glyphs();
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_FLOAT_EQ(glyphs[0]->time, 0.0f);
    EXPECT_FLOAT_EQ(glyphs[1]->time, 2.0f);
    EXPECT_FLOAT_EQ(glyphs[2]->time, 0.0f);
    EXPECT_FLOAT_EQ(glyphs[3]->time, 3.0f);
    EXPECT_FLOAT_EQ(owner.RenderDelay(), 6.0f);
    EXPECT_EQ(owner.KeyWaits().size(), 1u);
    // The display list runs by time; equal times keep their reading order.
    const auto& display = owner.DisplayList();
    ASSERT_EQ(display.size(), 4u);
    EXPECT_EQ(display[0]->text, u"a");
    EXPECT_EQ(display[1]->text, u"c");
    EXPECT_EQ(display[2]->text, u"b");
    EXPECT_EQ(display[3]->text, u"d");

    // Not continued: earlier glyphs, also those of the unfinished line, start at 0,
    // and the key waits and render delay start over.
    owner.Reset();
    ASSERT_TRUE(owner.AppendText(u"a\nb\\kc", 0, 2, 0, true));
    ASSERT_TRUE(owner.AppendText(u"d", 0, 1, 0, false));
    owner.Layout();
    glyphs = owner.Glyphs();
    ASSERT_EQ(glyphs.size(), 4u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(glyphs[i]->time, 0.0f) << "glyph " << i;
    EXPECT_TRUE(owner.KeyWaits().empty());
    // Only d's own step of 1 is left as the render delay.
    EXPECT_FLOAT_EQ(owner.RenderDelay(), 1.0f);
}

} // namespace
