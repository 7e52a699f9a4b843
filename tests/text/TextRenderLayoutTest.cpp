// Glyph placement, line breaking with the kinsoku rules, ruby placement, vertical
// writing and the final layout pass. The mock owner's glyphs are 10 wide and as high as
// the font size (24); lines are 24 high with a spacing of 6.

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/text/MockTextOwner.h"

namespace {

// One expected glyph position, compared for exact float equality with the laid-out glyph after the
// final pass.
struct Spot {
    size_t index; // glyph in reading order
    float x;
    float y;
};

// A table row for RunPlacementCases: setup may change the options or measures of the fresh owner,
// and completes is what Render must return, false when the render width or height stopped the
// text.
struct PlacementCase {
    const char* name;
    std::u16string text;
    std::u16string characters;
    std::vector<Spot> spots;
    std::function<void(MockTextOwner&)> setup = nullptr;
    bool completes = true;
};

// Each case gets a new owner, so nothing carries over between cases. Only the listed spots are
// checked, and other glyphs may sit anywhere.
void RunPlacementCases(const std::vector<PlacementCase>& cases)
{
    for (const auto& c : cases) {
        // Tags every failure in the shared loop body with the case name.
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        if (c.setup) {
            c.setup(owner);
            // The constructor has already reset with the old options. A second Reset makes the
            // setup's option changes take effect, as OptionTakesEffectAtTheNextReset shows for
            // vertical writing.
            owner.Reset();
        }
        EXPECT_EQ(owner.Render(c.text), c.completes);
        // Characters() ends every line with a line feed, the last line included, and shows
        // alignment offsets as ideographic spaces.
        EXPECT_EQ(owner.Characters(), c.characters);
        const auto glyphs = owner.Glyphs();
        for (const auto& spot : c.spots) {
            // Stops the case before indexing past the end when fewer glyphs were laid out than the
            // table expects.
            ASSERT_LT(spot.index, glyphs.size());
            EXPECT_EQ(glyphs[spot.index]->x, spot.x) << "glyph " << spot.index;
            EXPECT_EQ(glyphs[spot.index]->y, spot.y) << "glyph " << spot.index;
        }
    }
}

// Width 100 with 10-wide glyphs: the tenth glyph, whose right edge would reach exactly 100,
// already starts a new line at y 30 (24 high plus 6 spacing). A character of the following set
// such as 。 may hang at 90 instead, up to kinsokuMax of them; when more follow, the glyph before
// them goes down too. A leading-set character such as 「 goes down with the glyph after it.
// ignoreOverX or a render width of 0 removes the edge.
TEST(TextRenderLineBreak, KinsokuAndOverflow)
{
    // With pitch 2 each glyph steps 12, so glyph 7 sits at 84 and glyph 8 wraps. In word mode the
    // whole word efghij moves down unless it is too long for a line. In the last case the second
    // line starts at 54, so the first line is 48 high, and the 24-high a sits at its bottom at 24.
    RunPlacementCases({
        {"the tenth glyph starts the next line", u"abcdefghij", u"abcdefghi\nj\n", {{0, 0, 0}, {8, 80, 0}, {9, 0, 30}}},
        {"a full stop hangs past the edge", u"abcdefghi。j", u"abcdefghi。\nj\n", {{9, 90, 0}, {10, 0, 30}}},
        {"a second following character pulls the hanging one down",
         u"abcdefghi。、",
         u"abcdefgh\ni。、\n",
         {{7, 70, 0}, {8, 0, 30}, {9, 10, 30}, {10, 20, 30}}},
        {"two may hang",
         u"abcdefghi。、x",
         u"abcdefghi。、\nx\n",
         {{9, 90, 0}, {10, 100, 0}, {11, 0, 30}},
         [](MockTextOwner& o) { o.Options().kinsokuMax = 2; }},
        {"none may hang",
         u"abcdefghi。",
         u"abcdefgh\ni。\n",
         {{8, 0, 30}, {9, 10, 30}},
         [](MockTextOwner& o) { o.Options().kinsokuMax = 0; }},
        {"a following last glyph is not pulled down",
         u"abcdefghぁ。、",
         u"abcdefghぁ\n。、\n",
         {{8, 80, 0}, {9, 0, 30}, {10, 10, 30}},
         [](MockTextOwner& o) { o.Options().kinsokuMax = 0; }},
        {"an opening bracket goes down with the next glyph",
         u"abcdefgh「j",
         u"abcdefgh\n「j\n",
         {{8, 0, 30}, {9, 10, 30}}},
        {"replaced following set",
         u"abcdefghij",
         u"abcdefghij\n",
         {{9, 90, 0}},
         [](MockTextOwner& o) { o.Options().following = u"j"; }},
        {"replaced leading set",
         u"abcdefghij",
         u"abcdefgh\nij\n",
         {{8, 0, 30}},
         [](MockTextOwner& o) {
             // With the following set empty, j cannot hang and wraps. i, now in the leading set,
             // goes down with it, as an opening bracket does.
             o.Options().leading = u"i";
             o.Options().following.clear();
         }},
        {"ignore overx keeps one line",
         u"abcdefghijkl",
         u"abcdefghijkl\n",
         {{11, 110, 0}},
         [](MockTextOwner& o) { o.Options().ignoreOverX = true; }},
        {"no render width keeps one line",
         u"abcdefghijkl",
         u"abcdefghijkl\n",
         {{11, 110, 0}},
         [](MockTextOwner& o) { o.Options().renderWidth = 0.0f; }},
        {"pitch counts towards the edge", u"%p2;abcdefghij", u"abcdefgh\nij\n", {{7, 84, 0}, {8, 0, 30}, {9, 12, 30}}},
        {"word mode moves the last word",
         u"abcd efghij",
         u"abcd \nefghij\n",
         {{4, 40, 0}, {5, 0, 30}, {10, 50, 30}},
         [](MockTextOwner& o) { o.Options().wordBreak = false; }},
        {"word mode breaks a long word at the edge",
         u"abcdefghijk",
         u"abcdefghi\njk\n",
         {{9, 0, 30}},
         [](MockTextOwner& o) { o.Options().wordBreak = false; }},
        {"break mode splits inside a word", u"abcd efghij", u"abcd efgh\nij\n", {{9, 0, 30}}},
        {"the line size follows the tallest glyph", u"a%B b\nc", u"a b\nc\n", {{0, 0, 24}, {1, 10, 0}, {3, 0, 54}}},
    });
}

// Render height 50 fits one line, because a second line would end at 30 + 24 = 54. Render returns
// false when a line feed or a wrap needs a line that does not fit. A last line that needed no such
// step still lets Render return true, but the final pass drops it. IsOver reports the overflow in
// every case, including ignoreOverY, where all three lines stay.
TEST(TextRenderLineBreak, LinesThatDoNotFitStopTheText)
{
    struct Case {
        const char* name;
        std::u16string text;
        bool ignoreOverY;
        bool completes;
        int32_t lines;
        std::u16string characters;
    };
    // Render height 50: a second line would end at 54.
    const Case cases[] = {
        {"line feed stops", u"a\nb\nc", false, false, 1, u"a\n"},
        {"wrapping stops", u"abcdefghijklmnopqrs", false, false, 1, u"abcdefghi\n"},
        {"last line is dropped by the final pass", u"a\nb", false, true, 1, u"a\n"},
        {"ignored limit", u"a\nb\nc", true, true, 3, u"a\nb\nc\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        owner.Options().renderHeight = 50.0f;
        owner.Options().ignoreOverY = c.ignoreOverY;
        // Reset so that the height limit and the flag apply to this text.
        owner.Reset();
        EXPECT_EQ(owner.Render(c.text), c.completes);
        EXPECT_TRUE(owner.IsOver());
        EXPECT_EQ(owner.LineCount(), c.lines);
        EXPECT_EQ(owner.Characters(), c.characters);
    }
}

TEST(TextRenderFinalLayout, AlignmentAndIdeographicSpaces)
{
    RunPlacementCases({
        {"centre", u"%Cabc", u"\u3000\u3000\u3000abc\n", {{0, 35, 0}, {1, 45, 0}, {2, 55, 0}}},
        {"centre of a 60 wide line", u"%Cabcdef", u"\u3000\u3000abcdef\n", {{0, 20, 0}}},
        {"end", u"%Rabc", u"\u3000\u3000\u3000\u3000\u3000\u3000\u3000abc\n", {{0, 70, 0}}},
        {"start", u"%R%Labc", u"abc\n", {{0, 0, 0}}},
        {"the pitch after the last glyph counts", u"%C%p2;abc", u"\u3000\u3000\u3000abc\n", {{0, 32, 0}}},
        {"spaces by the font size without a full-width measure",
         u"%Rabc",
         u"\u3000\u3000abc\n",
         {{0, 70, 0}},
         [](MockTextOwner& o) { o.fullWidth = 0.0f; }},
        {"a line left of the origin gets no spaces",
         u"%Cabc",
         u"abc\n",
         {{0, -15, 0}},
         [](MockTextOwner& o) { o.Options().renderWidth = 0.0f; }},
        {"each line by the align current when it ends",
         u"ab\n%Ccd",
         u"ab\n\u3000\u3000\u3000\u3000cd\n",
         {{0, 0, 0}, {2, 40, 30}}},
    });
}

// Two lines make a 54-high block (24 + 6 + 24) in a height of 100. Valign -1 puts the block at 0,
// 0 centres it at (100 - 54) / 2 = 23, and 1 sets it at 46. The bounds span the two 20-wide lines,
// and ruby over the first line lifts their top to the ruby's -8.
TEST(TextRenderFinalLayout, BoundsEndPenAndBlockAlignment)
{
    struct Case {
        const char* name;
        std::u16string text;
        int32_t valign;
        float firstY;
        TextRenderRect bounds;
    };
    const Case cases[] = {
        {"top", u"ab\ncd", -1, 0, {0, 0, 20, 54}},
        {"middle", u"ab\ncd", 0, 23, {0, 23, 20, 77}},
        {"bottom", u"ab\ncd", 1, 46, {0, 46, 20, 100}},
        {"ruby raises the top", u"[x]ab", -1, 0, {0, -8, 20, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        owner.Options().renderHeight = 100.0f;
        owner.Defaults().valign = c.valign;
        owner.Reset();
        ASSERT_TRUE(owner.Render(c.text));
        EXPECT_EQ(owner.Glyphs()[0]->y, c.firstY);
        // The line's offset moves with the block and here equals the first glyph's y.
        EXPECT_EQ(owner.Lines()[0].offset, c.firstY);
        EXPECT_EQ(owner.Bounds().left, c.bounds.left);
        EXPECT_EQ(owner.Bounds().top, c.bounds.top);
        EXPECT_EQ(owner.Bounds().right, c.bounds.right);
        EXPECT_EQ(owner.Bounds().bottom, c.bounds.bottom);
    }

    MockTextOwner owner;
    ASSERT_TRUE(owner.Render(u"ab\ncd"));
    // The end pen is where a next glyph would go: after cd, at x 20 on the second line, whose top
    // is 30.
    EXPECT_EQ(owner.EndPen().x, 20.0f);
    EXPECT_EQ(owner.EndPen().y, 30.0f);
}

// Text appended after a final pass (with true as the last AppendText argument) and laid out again
// must match one pass over the whole text, in both writing directions. The glyphs, the bounds and
// the second line's offset must come out the same, so the earlier line is aligned once and not
// again by the second Layout.
TEST(TextRenderFinalLayout, TextAppendedAfterAFinalPassIsAlignedOnce)
{
    struct Case {
        const char* name;
        bool vertical;
        int32_t align;
    };
    const Case cases[] = {
        {"horizontal middle", false, 0},
        {"horizontal bottom", false, 1},
        {"vertical centre", true, 0},
        {"vertical end", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One setup serves both owners, so only the way the text arrives differs. Align and valign
        // both take the case's value.
        auto setUp = [&](MockTextOwner& owner) {
            owner.Options().vertical = c.vertical;
            owner.Options().renderHeight = 100.0f;
            owner.Defaults().valign = c.align;
            owner.Defaults().align = c.align;
            owner.Reset();
        };
        MockTextOwner once;
        setUp(once);
        ASSERT_TRUE(once.Render(u"ab\ncd"));

        MockTextOwner twice;
        setUp(twice);
        ASSERT_TRUE(twice.Render(u"ab"));
        ASSERT_TRUE(twice.AppendText(u"cd", 0, 0, 0, true));
        twice.Layout();

        const auto expected = once.Glyphs();
        const auto actual = twice.Glyphs();
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i]->x, expected[i]->x) << "glyph " << i;
            EXPECT_EQ(actual[i]->y, expected[i]->y) << "glyph " << i;
        }
        EXPECT_EQ(twice.Bounds().left, once.Bounds().left);
        EXPECT_EQ(twice.Bounds().top, once.Bounds().top);
        EXPECT_EQ(twice.Bounds().right, once.Bounds().right);
        EXPECT_EQ(twice.Bounds().bottom, once.Bounds().bottom);
        // Only the second line's offset is compared, the line that the later append added.
        EXPECT_EQ(twice.Lines()[1].offset, once.Lines()[1].offset);
    }
}

// %lName; opens a link and %l; ends it; a link still open at the end of the text ends there. Each
// link gets one rectangle per line it covers, from its first glyph's left to its last glyph's
// right and as high as the line: cd gives 20 to 40. Over two lines, h and i give 70 to 90, then j
// and k wrap to 0 to 20 at y 30. A graphic 20 high in a 24-high line starts at 4.
TEST(TextRenderFinalLayout, LinkRectangles)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> names;
        std::vector<std::vector<TextRenderRect>> rects; // per link
        std::vector<size_t> glyphCounts;                // per link
    };
    const Case cases[] = {
        {"one run", u"ab%lL;cd%l;e", {u"L"}, {{{20, 0, 40, 24}}}, {2}},
        {"a link over two lines", u"abcdefg%lL;hijk%l;", {u"L"}, {{{70, 0, 90, 24}, {0, 30, 20, 54}}}, {4}},
        {"repeated names are separate links",
         u"%lA;a%l;b%lA;c",
         {u"A", u"A"},
         {{{0, 0, 10, 24}}, {{20, 0, 30, 24}}},
         {1, 1}},
        {"adjacent links", u"%lA;a%lB;bc", {u"A", u"B"}, {{{0, 0, 10, 24}}, {{10, 0, 30, 24}}}, {1, 2}},
        {"an inline graphic in a link", u"%lP;&pic;", {u"P"}, {{{0, 4, 30, 24}}}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        // In the mock, any other graphic name measures 0 by 0.
        owner.graphs[u"pic"] = {30.0f, 20.0f};
        ASSERT_TRUE(owner.Render(c.text));
        EXPECT_EQ(owner.LinkNames(), c.names);
        ASSERT_EQ(owner.Links().size(), c.rects.size());
        for (size_t l = 0; l < c.rects.size(); ++l) {
            const auto& link = owner.Links()[l];
            EXPECT_EQ(link.glyphs.size(), c.glyphCounts[l]);
            ASSERT_EQ(link.rects.size(), c.rects[l].size()) << "link " << l;
            for (size_t r = 0; r < link.rects.size(); ++r) {
                EXPECT_EQ(link.rects[r].left, c.rects[l][r].left);
                EXPECT_EQ(link.rects[r].top, c.rects[l][r].top);
                EXPECT_EQ(link.rects[r].right, c.rects[l][r].right);
                EXPECT_EQ(link.rects[r].bottom, c.rects[l][r].bottom);
            }
        }
    }
}

// One ruby item as found on a glyph: the index of the glyph that holds it, its text and its
// position relative to that glyph.
struct RubyExpect {
    size_t glyph;
    std::u16string text;
    float x;
    float y;
};

// Ruby stands at y -8 above its base by default. Ruby over one 24-wide glyph is centred on it: two
// 10-wide characters start at (24 - 20) / 2 = 2, one character at 7. A span after the comma widens
// the group to more base glyphs. The ruby characters are then spread over the group, and each is
// stored on the glyph it lies over. With 20-wide ruby over 48, a is at -6, b at 14 and c at 34,
// which is 10 on Y.
TEST(TextRenderRuby, PlacementOverOneOrSeveralBaseGlyphs)
{
    struct Case {
        const char* name;
        std::u16string text;
        float rubyWidth;
        std::vector<RubyExpect> ruby; // every ruby item in glyph order
        std::u16string characters;
        std::function<void(MockTextOwner&)> setup = nullptr;
    };
    // A group cut short by a line feed or the end of the text keeps the glyphs it has. A span that
    // is negative or not a number leaves the ruby on one glyph, a single ruby character stays on
    // the first glyph, and empty ruby text gives no item.
    const Case cases[] = {
        {"one base glyph", u"[かな]X", 10, {{0, u"かな", 2, -8}}, u"X\n"},
        {"three over two, bases wider",
         u"[abc,1]XY",
         10,
         {{0, u"a", 7, -8}, {0, u"b", 19, -8}, {1, u"c", 7, -8}},
         u"XY\n"},
        {"three over two, ruby wider",
         u"[abc,1]XY",
         20,
         {{0, u"a", -6, -8}, {0, u"b", 14, -8}, {1, u"c", 10, -8}},
         u"XY\n"},
        {"one ruby character over two", u"[a,1]XY", 10, {{0, u"a", 7, -8}}, u"XY\n"},
        {"pitch widens the group",
         u"%p2;[abc,1]XY",
         10,
         {{0, u"a", 7, -8}, {0, u"b", 20, -8}, {1, u"c", 7, -8}},
         u"XY\n"},
        {"ruby offset and size",
         u"[a]X",
         10,
         {{0, u"a", 7, -13}},
         u"X\n",
         [](MockTextOwner& o) {
             // A larger ruby size and an offset move the item from -8 to -13. The size check in
             // the loop reads the same default.
             o.Defaults().rubySize = 12.0f;
             o.Defaults().rubyOffset = 1.0f;
         }},
        {"empty ruby text with a span", u"[,1]XY", 10, {}, u"XY\n"},
        {"group cut by a line feed is kept",
         u"[abc,2]XY\nZ",
         10,
         {{0, u"a", 7, -8}, {0, u"b", 19, -8}, {1, u"c", 7, -8}},
         u"XY\nZ\n"},
        {"group cut by the end of the text is kept", u"[ab,3]XY", 10, {{0, u"a", 7, -8}, {1, u"b", 7, -8}}, u"XY\n"},
        {"single unit cut by the end of the text", u"[ab,3]X", 10, {{0, u"ab", 2, -8}}, u"X\n"},
        {"span after a blank", u"[ab, 1]XY", 10, {{0, u"a", 7, -8}, {1, u"b", 7, -8}}, u"XY\n"},
        {"span that is not a number", u"[a,x]XY", 10, {{0, u"a", 7, -8}}, u"XY\n"},
        {"negative span", u"[a,-1]XY", 10, {{0, u"a", 7, -8}}, u"XY\n"},
        {"ruby applies to the next glyph only", u"[a]XY", 10, {{0, u"a", 7, -8}}, u"XY\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MockTextOwner owner;
        // X and Y are 24 wide, so one base glyph is 24 wide and a two-glyph group 48.
        owner.widths[u'X'] = 24.0f;
        owner.widths[u'Y'] = 24.0f;
        owner.rubyWidth = c.rubyWidth;
        if (c.setup) {
            c.setup(owner);
            owner.Reset();
        }
        ASSERT_TRUE(owner.Render(c.text));
        EXPECT_EQ(owner.Characters(), c.characters);
        std::vector<RubyExpect> actual;
        const auto glyphs = owner.Glyphs();
        for (size_t g = 0; g < glyphs.size(); ++g) {
            for (const auto& ruby : glyphs[g]->ruby) {
                // Every item takes the default ruby size, even when setup changed it.
                EXPECT_EQ(ruby.size, owner.Defaults().rubySize);
                actual.push_back({g, ruby.text, ruby.x, ruby.y});
            }
        }
        ASSERT_EQ(actual.size(), c.ruby.size());
        for (size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(actual[i].glyph, c.ruby[i].glyph);
            EXPECT_EQ(actual[i].text, c.ruby[i].text);
            // Spread positions come from divisions, so a few units in the last place are allowed.
            EXPECT_FLOAT_EQ(actual[i].x, c.ruby[i].x);
            EXPECT_FLOAT_EQ(actual[i].y, c.ruby[i].y);
        }
    }
}

// With a delay of 2 per glyph, glyph n appears at 2n: X, the ninth glyph, at 16 and Y at 18. Y
// wraps alone and carries its own ruby character y, while X keeps x on the first line.
TEST(TextRenderRuby, GroupGlyphsAreTimedAndBrokenOneByOne)
{
    MockTextOwner owner;
    ASSERT_TRUE(owner.Render(u"abcdefgh[xy,1]XY", 0, 2));
    const auto glyphs = owner.Glyphs();
    ASSERT_EQ(glyphs.size(), 10u);
    // Y overflows and starts the next line with its ruby character.
    EXPECT_EQ(glyphs[8]->x, 80.0f);
    EXPECT_EQ(glyphs[9]->x, 0.0f);
    EXPECT_EQ(glyphs[9]->y, 30.0f);
    ASSERT_EQ(glyphs[9]->ruby.size(), 1u);
    EXPECT_EQ(glyphs[9]->ruby[0].text, u"y");
    EXPECT_FLOAT_EQ(glyphs[8]->time, 16.0f);
    EXPECT_FLOAT_EQ(glyphs[9]->time, 18.0f);
}

// Vertical columns stand at the render width, 100, and each new column moves left by 30 (24 + 6).
// Glyphs run down in steps of 24, so a height of 100 holds four; e then wraps to 70, and the line
// feed puts f at 40. Centring 48 of 100 gives y 26, one ideographic space at 24 per space; end
// alignment gives 76, three spaces. With width 50 the first column is at 50 and the text stops
// after it. 。 hangs at 96, and so does e with ignoreOverY.
TEST(TextRenderVertical, ColumnsRunFromTheRightEdge)
{
    RunPlacementCases({
        {"glyphs run down, columns leftwards",
         u"abcde\nf",
         u"abcd\ne\nf\n",
         {{0, 100, 0}, {1, 100, 24}, {3, 100, 72}, {4, 70, 0}, {5, 40, 0}},
         [](MockTextOwner& o) {
             o.Options().vertical = true;
             o.Options().renderHeight = 100.0f;
         }},
        {"centred within the column and across the block",
         u"%Cab",
         u"\u3000ab\n",
         {{0, 88, 26}, {1, 88, 50}},
         [](MockTextOwner& o) {
             o.Options().vertical = true;
             o.Options().renderHeight = 100.0f;
         }},
        {"end aligned",
         u"%Ra",
         u"\u3000\u3000\u3000a\n",
         {{0, 76, 76}},
         [](MockTextOwner& o) {
             o.Options().vertical = true;
             o.Options().renderHeight = 100.0f;
         }},
        {"the left edge stops the text",
         u"a\nb\nc",
         u"a\n",
         {{0, 50, 0}},
         [](MockTextOwner& o) {
             o.Options().vertical = true;
             o.Options().renderWidth = 50.0f;
         },
         false},
        {"a full stop hangs below the column",
         u"abcd。e",
         u"abcd。\ne\n",
         {{4, 100, 96}, {5, 70, 0}},
         [](MockTextOwner& o) {
             o.Options().vertical = true;
             o.Options().renderHeight = 100.0f;
         }},
        {"the bottom is no limit with ignore overy",
         u"abcde",
         u"abcde\n",
         {{4, 100, 96}},
         [](MockTextOwner& o) {
             o.Options().vertical = true;
             o.Options().renderHeight = 100.0f;
             o.Options().ignoreOverY = true;
         }},
    });
}

TEST(TextRenderVertical, RubyStandsBesideTheColumn)
{
    MockTextOwner owner;
    owner.Options().vertical = true;
    owner.Reset();
    ASSERT_TRUE(owner.Render(u"[ab]X[abc,1]YZ"));
    const auto glyphs = owner.Glyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_TRUE(glyphs[0]->vertical);
    ASSERT_EQ(glyphs[0]->ruby.size(), 1u);
    EXPECT_EQ(glyphs[0]->ruby[0].x, 8.0f); // ruby offset + widest ruby character
    EXPECT_EQ(glyphs[0]->ruby[0].y, 2.0f); // (24 - 2 * 10) / 2
    ASSERT_EQ(glyphs[1]->ruby.size(), 2u);
    ASSERT_EQ(glyphs[2]->ruby.size(), 1u);
    // Along the column, the three-character group over Y and Z spreads as in horizontal writing: 7
    // and 19 on Y, 7 on Z.
    EXPECT_EQ(glyphs[1]->ruby[0].y, 7.0f);
    EXPECT_EQ(glyphs[1]->ruby[1].y, 19.0f);
    EXPECT_EQ(glyphs[2]->ruby[0].y, 7.0f);
    EXPECT_EQ(glyphs[2]->ruby[0].x, 8.0f);
    EXPECT_EQ(owner.Bounds().right, 108.0f);
}

TEST(TextRenderVertical, HangingBracketAndFullWidthStepRunAlongTheColumn)
{
    MockTextOwner owner;
    owner.Options().vertical = true;
    owner.fullWidth = 5.0f; // not used in vertical writing: the step is the font size
    owner.Reset();
    // Render's second argument is the bracket indent; with -1 the opening bracket hangs one font
    // size above the column, at -24. \w adds a full-width step, which in vertical writing is the
    // font size 24, so b falls at 48 instead of 24; \w leaves nothing in Characters().
    ASSERT_TRUE(owner.Render(u"「a\\wb", -1));
    const auto glyphs = owner.Glyphs();
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_EQ(glyphs[0]->y, -24.0f);
    EXPECT_EQ(glyphs[1]->y, 0.0f);
    EXPECT_EQ(glyphs[2]->y, 48.0f);
    EXPECT_EQ(owner.Bounds().top, -24.0f);
    EXPECT_EQ(owner.Characters(), u"「ab\n");
}

// Vertical writing is read at Reset. The constructor reset before the option was set, so the first
// text is horizontal with b at x 10; after Reset, b stands in the column at x 100, y 24.
TEST(TextRenderVertical, OptionTakesEffectAtTheNextReset)
{
    MockTextOwner owner;
    owner.Options().vertical = true;
    ASSERT_TRUE(owner.Render(u"ab"));
    EXPECT_EQ(owner.Glyphs()[1]->x, 10.0f);
    EXPECT_FALSE(owner.Glyphs()[1]->vertical);
    owner.Reset();
    ASSERT_TRUE(owner.Render(u"ab"));
    EXPECT_EQ(owner.Glyphs()[1]->x, 100.0f);
    EXPECT_EQ(owner.Glyphs()[1]->y, 24.0f);
}

} // namespace
