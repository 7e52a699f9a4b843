// The text engine shared by every font: layout into glyph items with the inline tags,
// measuring lines, drawing into an aligned box; and the least-recently-used glyph cache.
#include "src/core/font/MFontCache.h"
#include "tests/font/FakeFont.h"

#include <gtest/gtest.h>

namespace {

// The text, colour and scale one laid-out item must have; the scale is compared as a float within
// a few units of the last place.
struct Expected {
    std::u16string text;
    uint32_t color;
    float scale;
};

// Compares item by item under the case's name, so that one failing case names itself among the
// many run through one font.
void ExpectItems(const std::vector<MGlyphItem>& items, const std::vector<Expected>& expected, const char* name)
{
    // An ASSERT here returns from this helper, so a wrong count never reads past the end of either
    // vector; the message shows the whole laid-out text.
    ASSERT_EQ(items.size(), expected.size()) << name << ": " << ItemsText(items);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].text, expected[i].text) << name << " item " << i;
        EXPECT_EQ(items[i].color, expected[i].color) << name << " item " << i;
        EXPECT_FLOAT_EQ(items[i].scale, expected[i].scale) << name << " item " << i;
    }
}

// A colour with a different value in each byte, so that an item taking any other colour, or a byte
// of it changed, fails the comparison.
constexpr uint32_t kFontColor = 0x11223344u;

} // namespace

TEST(FontLayout, ItemsAreCharactersPairsAndMarkedCharacters)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<std::u16string> items;
    } const cases[] = {
        {"two letters", u"AB", {u"A", u"B"}},
        {"a surrogate pair is one item",
         u"\xD834\xDD1E"
         u"A",
         {u"\xD834\xDD1E", u"A"}},
        {"voiced sound mark joins its kana", u"\x304B\x3099\x304B", {u"\x304B\x3099", u"\x304B"}},
        {"semi-voiced mark", u"\x306F\x309A", {u"\x306F\x309A"}},
        {"Thai marks", u"\x0E01\x0E31\x0E01\x0E48\x0E01\x0E4E", {u"\x0E01\x0E31", u"\x0E01\x0E48", u"\x0E01\x0E4E"}},
        {"only one mark joins", u"\x304B\x3099\x3099", {u"\x304B\x3099", u"\x3099"}},
        {"a pair then a mark", u"\xD834\xDD1E\x3099", {u"\xD834\xDD1E\x3099"}},
        {"a high surrogate at the end stays alone", u"A\xD834", {u"A", u"\xD834"}},
        {"tags are text while tags are off",
         u"#{scale,2}",
         {u"#", u"{", u"s", u"c", u"a", u"l", u"e", u",", u"2", u"}"}},
        {"empty", u"", {}},
        // Characters that take no room join the item before them, so they take no spacing of
        // their own: ignorables, variation selectors, emoji modifiers.
        {"ignorables join the character before",
         u"A\x200B\x200D\x2060\xFEFF\x200E\xFE0F"
         u"B",
         {u"A\x200B\x200D\x2060\xFEFF\x200E\xFE0F", u"B"}},
        {"an ideographic selector joins its kanji", u"\x845B\xDB40\xDD00\x8FBB", {u"\x845B\xDB40\xDD00", u"\x8FBB"}},
        {"an emoji modifier joins its base", u"\xD83D\xDC4D\xD83C\xDFFD", {u"\xD83D\xDC4D\xD83C\xDFFD"}},
        {"a mark, then a selector", u"\x304B\x3099\xFE00", {u"\x304B\x3099\xFE00"}},
        {"a leading ignorable is an item",
         u"\x200B"
         u"A",
         {u"\x200B", u"A"}},
        {"a lone modifier is an item",
         u"\xD83C\xDFFD"
         u"A",
         {u"\xD83C\xDFFD", u"A"}},
        {"a line break joins nothing", u"\n\x200B", {u"\n", u"\x200B"}},
    };
    // Measures nothing here: the cases check only how units are grouped into items, each taking
    // the font's colour at scale 1.
    FakeFont font;
    font.color = kFontColor;
    // The vector starts with an item no case expects, so each case shows that LayoutText replaces
    // what the vector held instead of appending to it; the "empty" case shows it is cleared.
    std::vector<MGlyphItem> items{{u"stale", 0, 1.0f}};
    for (const Case& c : cases) {
        // Every case reuses the same vector, so leftovers of the case before would show in the
        // next.
        font.LayoutText(c.text, items);
        std::vector<Expected> expected;
        for (const std::u16string& text : c.items)
            expected.push_back({text, kFontColor, 1.0f});
        ExpectItems(items, expected, c.name);
    }
    // The UTF-8 form converts first.
    font.LayoutUtf8("\xE3\x81\x8B\xE3\x82\x99X", items);
    ExpectItems(items, {{u"\x304B\x3099", kFontColor, 1.0f}, {u"X", kFontColor, 1.0f}}, "UTF-8");
}

// The tag cases need recognizeTag set on the font; the first test shows that without it a tag is
// laid out as plain characters.
TEST(FontLayout, TagsColourAndScaleWhatFollows)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<Expected> items;
    } const cases[] = {
        {"colour, then clear",
         u"#{color,ff0000ff}A#{color,clear}B",
         {{u"A", 0xFF0000FFu, 1.0f}, {u"B", kFontColor, 1.0f}}},
        {"scale", u"#{scale,2}A", {{u"A", kFontColor, 2.0f}}},
        {"colour without a value changes nothing", u"#{color}A", {{u"A", kFontColor, 1.0f}}},
        {"unknown key changes nothing", u"#{size,3}A", {{u"A", kFontColor, 1.0f}}},
        {"non-hex colour reads as 0", u"#{color,zz}A", {{u"A", 0u, 1.0f}}},
        {"hex stops at the first non-digit", u"#{color,8080zz}A", {{u"A", 0x8080u, 1.0f}}},
        {"non-number scale reads as 0", u"#{scale,abc}A", {{u"A", kFontColor, 0.0f}}},
        {"further tokens are ignored", u"#{scale,1.5,9}A", {{u"A", kFontColor, 1.5f}}},
        {"the state carries on",
         u"#{scale,2}#{color,00ff00ff}AB",
         {{u"A", 0x00FF00FFu, 2.0f}, {u"B", 0x00FF00FFu, 2.0f}}},
        {"an unfinished tag is dropped", u"A#{color,ff", {{u"A", kFontColor, 1.0f}}},
        // A unit above 0xFF must not be cut down into "o" and let the key match.
        {"wide units do not match a key", u"#{c\x016Flor,ff0000ff}A", {{u"A", kFontColor, 1.0f}}},
        {"wide units end a number", u"#{scale,2\x0132}A", {{u"A", kFontColor, 2.0f}}},
        // A "#" that opens no tag is shown with what follows it.
        {"lone hash", u"#A", {{u"#", kFontColor, 1.0f}, {u"A", kFontColor, 1.0f}}},
        {"hash at the end", u"A#", {{u"A", kFontColor, 1.0f}, {u"#", kFontColor, 1.0f}}},
        {"hash before a pair keeps the pair whole",
         u"#\xD834\xDD1E",
         {{u"#", kFontColor, 1.0f}, {u"\xD834\xDD1E", kFontColor, 1.0f}}},
        {"hash before a marked kana",
         u"#\x304B\x3099",
         {{u"#", kFontColor, 1.0f}, {u"\x304B\x3099", kFontColor, 1.0f}}},
        {"hash hash tag", u"##{scale,2}A", {{u"#", kFontColor, 1.0f}, {u"A", kFontColor, 2.0f}}},
        {"a lone hash takes the current colour",
         u"#{color,000000ff}#x",
         {{u"#", 0x000000FFu, 1.0f}, {u"x", 0x000000FFu, 1.0f}}},
    };
    FakeFont font;
    font.color = kFontColor;
    font.recognizeTag = true;
    std::vector<MGlyphItem> items;
    for (const Case& c : cases) {
        // Each call starts from the font's own colour and scale 1: "clear" and the cases after
        // "the state carries on" show that no tag's effect outlasts its call.
        font.LayoutText(c.text, items);
        ExpectItems(items, c.items, c.name);
    }
}

// FakeFont makes every glyph 10 x 20, so a line is the sum of its widths plus the spacing between
// items, and lines are joined by lineSpacing. "A\nB" at gaps 2 and 4: width 10, height 20 + 4 + 20
// = 44.
TEST(FontLayout, MeasureGlyphsSumsLinesAndTheirGaps)
{
    struct Case {
        const char* name;
        std::u16string text;
        float spacing, lineSpacing;
        MFontSize size;
    } const cases[] = {
        {"A, line feed, B", u"A\nB", 2.0f, 4.0f, {10.0f, 44.0f}},
        {"AB", u"AB", 2.0f, 4.0f, {22.0f, 20.0f}},
        {"nothing", u"", 2.0f, 4.0f, {0.0f, 0.0f}},
        {"a trailing line feed adds a gap and an empty line", u"AB\n", 2.0f, 4.0f, {22.0f, 24.0f}},
        {"the widest line counts", u"A\nBCD", 0.0f, 0.0f, {30.0f, 40.0f}},
        {"an ignorable takes no spacing",
         u"A\x200B"
         u"B",
         2.0f,
         4.0f,
         {22.0f, 20.0f}},
        {"a control unit is an item too",
         u"A\x0001"
         u"B",
         2.0f,
         0.0f,
         {34.0f, 20.0f}},
    };
    FakeFont font;
    // Gives the control unit a glyph 10 wide: A, U+0001, B measure 10 + 2 + 10 + 2 + 10 = 34, so
    // the control unit is spaced as an item of its own.
    font.widths[0x0001] = 10.0f;
    for (const Case& c : cases) {
        // The UTF-16 and UTF-8 entry points must agree on every case.
        EXPECT_EQ(font.MeasureTextW(c.text, c.spacing, c.lineSpacing), c.size) << c.name;
        EXPECT_EQ(font.MeasureTextUtf8(WideToUtf8(c.text), c.spacing, c.lineSpacing), c.size) << c.name;
    }
    // Scaled items count at their scale, line heights at the tallest item.
    std::vector<MGlyphItem> items{{u"A", 0, 2.0f}, {u"B", 0, 1.0f}, {u"\n", 0, 1.0f}, {u"C", 0, 0.5f}};
    // First line: A at scale 2 is 20 wide and 40 high, then 1 of spacing, then B 10 wide, for 31;
    // its height is 40, A's. The gap is 3, and C at scale 0.5 adds a line of 10: 53 in all.
    EXPECT_EQ(font.MeasureGlyphs(items, 1.0f, 3.0f), (MFontSize{31.0f, 40.0f + 10.0f + 3.0f}));
}

// DrawTextBox takes the items, an opacity, an alignment (0 left, 1 centre, 2 right), the box
// width, x, y, spacing and line spacing. With a box 100 wide, the first line (A, 2, B) is 22 wide:
// centred it starts 39 in, right-aligned 78 in; the second line (C) is 10 wide: 45 and 90.
TEST(FontLayout, DrawTextBoxAlignsEachLineAndFadesTheAlphaByte)
{
    struct Case {
        const char* name;
        int32_t alignment;
        std::vector<float> xs; // of A, B, C
    } const cases[] = {
        {"left", 0, {5.0f, 17.0f, 5.0f}},
        {"centre", 1, {5.0f + 39.0f, 17.0f + 39.0f, 5.0f + 45.0f}},
        {"right", 2, {5.0f + 78.0f, 17.0f + 78.0f, 5.0f + 90.0f}},
    };
    FakeFont font;
    std::vector<MGlyphItem> items{
        {u"A", 0x336699FFu, 1.0f}, {u"B", 0x336699FFu, 1.0f}, {u"\n", 0, 1.0f}, {u"C", 0x33669900u, 1.0f}};
    for (const Case& c : cases) {
        // The font records every draw, so the list is cleared before each case to hold only that
        // case's three glyphs.
        font.draws.clear();
        font.DrawTextBox(items, 255, c.alignment, 100.0f, 5.0f, 7.0f, 2.0f, 4.0f);
        ASSERT_EQ(font.draws.size(), 3u) << c.name;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(font.draws[i].x, c.xs[i]) << c.name << " item " << i;
        EXPECT_FLOAT_EQ(font.draws[0].y, 7.0f) << c.name;
        // C lies one line down: y 7 plus A's height 20 plus the line spacing 4.
        EXPECT_FLOAT_EQ(font.draws[2].y, 7.0f + 20.0f + 4.0f) << c.name;
        // At opacity 255 the item is drawn unchanged, colour included.
        EXPECT_EQ(font.draws[0].item, items[0]) << c.name;
    }
    // One BeginDraw and one EndDraw for each of the three DrawTextBox calls, whatever the number
    // of glyphs drawn.
    EXPECT_EQ(font.begins, 3);
    EXPECT_EQ(font.ends, 3);

    // Opacity 128 scales only the alpha byte (integer division).
    font.draws.clear();
    font.DrawTextBox(items, 128, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(font.draws.size(), 3u);
    // The colour's low byte is its alpha: 0xFF * 128 / 255 = 128 = 0x80, while the other three
    // bytes stay. C's alpha of 0 stays 0.
    EXPECT_EQ(font.draws[0].item.color, 0x33669980u);
    EXPECT_EQ(font.draws[2].item.color, 0x33669900u);
    EXPECT_EQ(font.draws[0].item.text, u"A");

    // Scaled items advance by their scaled width.
    font.draws.clear();
    // A at scale 2 is 20 wide, so B starts at 20 + 1 of spacing = 21.
    font.DrawTextBox({{u"A", 0, 2.0f}, {u"B", 0, 1.0f}}, 255, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    ASSERT_EQ(font.draws.size(), 2u);
    EXPECT_FLOAT_EQ(font.draws[1].x, 21.0f);
}

TEST(FontLayout, DrawTextLaysOutAndDrawsLeftAlignedAtFullOpacity)
{
    FakeFont font;
    font.color = 0x10203040u;
    font.recognizeTag = true;
    // The pen is at x 1, y 2, with spacing 3 and line spacing 4; the tag makes B scale 2, so B
    // starts at 1 + 10 + 3 = 14.
    font.DrawText(u"A#{scale,2}B\nC", 500.0f, 1.0f, 2.0f, 3.0f, 4.0f);
    ASSERT_EQ(font.draws.size(), 3u);
    EXPECT_EQ(font.DrawnText(), "ABC");
    EXPECT_FLOAT_EQ(font.draws[1].x, 14.0f);
    EXPECT_FLOAT_EQ(font.draws[1].item.scale, 2.0f);
    EXPECT_EQ(font.draws[0].item.color, 0x10203040u);
    // The first line is as high as its tallest item.
    EXPECT_FLOAT_EQ(font.draws[2].x, 1.0f);
    // The first line is 40 high (B at scale 2), so C's line starts at 2 + 40 + 4.
    EXPECT_FLOAT_EQ(font.draws[2].y, 2.0f + 40.0f + 4.0f);
}

TEST(FontCache, LeastRecentlyUsedCellIsRebound)
{
    // A cache of three cells, so the fourth distinct key must take the cell of the least recently
    // used one.
    MFontCache cache(3, 48.0f);
    bool isNew = false;
    const MFontGlyphKey k1{u"1", 1}, k2{u"2", 1}, k3{u"3", 1}, k4{u"4", 1};
    // Reset lists index 0 first, so the highest index is taken first.
    EXPECT_EQ(cache.Acquire(k1, isNew).index, 2u);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(cache.Acquire(k2, isNew).index, 1u);
    EXPECT_EQ(cache.Acquire(k3, isNew).index, 0u);
    // Acquire on a held key returns its cell with isNew false and makes that key the most recently
    // used.
    MFontCacheCell& again = cache.Acquire(k1, isNew);
    EXPECT_EQ(again.index, 2u);
    EXPECT_FALSE(isNew);
    // K2 is now the least recently used: K4 takes its cell and K2 is forgotten.
    EXPECT_EQ(cache.Acquire(k4, isNew).index, 1u);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(cache.Find(k2), nullptr);
    ASSERT_NE(cache.Find(k4), nullptr);
    EXPECT_EQ(cache.Find(k4)->key, k4);
    // After K1, K4 and K2 are used, K3's cell 0 is the oldest.
    EXPECT_EQ(cache.Acquire(k2, isNew).index, 0u); // K3's cell
    EXPECT_EQ(cache.Find(k3), nullptr);

    // The same text under another record index is another glyph.
    const MFontGlyphKey k1b{u"1", 2};
    EXPECT_EQ(cache.Acquire(k1b, isNew).index, 2u); // K1's cell, now the oldest
    EXPECT_TRUE(isNew);

    // Reset forgets every key and restores the first order of the cells, so the next Acquire takes
    // index 2 again.
    cache.Reset();
    EXPECT_EQ(cache.Find(k1b), nullptr);
    EXPECT_EQ(cache.Cells().front().index, 0u);
    EXPECT_EQ(cache.Acquire(k1, isNew).index, 2u);

    // Touching a held key uses it as Acquire does; an unheld one is not bound and changes nothing.
    EXPECT_EQ(cache.Acquire(k2, isNew).index, 1u);
    EXPECT_EQ(cache.Acquire(k3, isNew).index, 0u);
    // Touch returns the held cell and moves it to the front of the cells' order, as the following
    // front() check shows.
    ASSERT_NE(cache.Touch(k1), nullptr);
    EXPECT_EQ(cache.Cells().front().key, k1);
    EXPECT_EQ(cache.Touch(k4), nullptr);
    EXPECT_EQ(cache.Find(k4), nullptr);
    EXPECT_EQ(cache.Acquire(k4, isNew).index, 1u); // K2's cell: K1 was used since
    EXPECT_NE(cache.Find(k1), nullptr);

    // Keys order by text (units unsigned, shorter first), then by index.
    EXPECT_TRUE((MFontGlyphKey{u"A", 9} < MFontGlyphKey{u"AB", 1}));
    EXPECT_TRUE((MFontGlyphKey{u"A", 1} < MFontGlyphKey{u"A", 2}));
    EXPECT_TRUE((MFontGlyphKey{u"Z", 1} < MFontGlyphKey{u"\xFF21", 1}));
}
