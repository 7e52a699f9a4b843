#pragma once
// The characters that text treats apart from the rest, as the layout cuts a text into glyph items
// (MFont::LayoutText) and as the rasterisers draw an item's characters (the system font's, the
// engine font's and the box font's):
//  - default-ignorable characters (zero-width space, joiners and non-joiners, direction marks and
//    embeddings, the word joiner and invisible operators, the byte-order mark, the soft hyphen,
//    Hangul fillers, tags): no advance and no ink;
//  - a variation selector (U+FE00..FE0F, U+E0100..E01EF, the Mongolian ones) after a character
//    chooses the face's variant of it where the face has one, and otherwise the base is drawn
//    alone; a selector with no character before it draws nothing;
//  - an emoji modifier (U+1F3FB..1F3FF) after a character is not composed with it: the base is
//    drawn alone; a modifier on its own draws as itself.
// Each of them after a character joins that character's item, so that it takes no spacing of its
// own between items.
#include <string>
#include <vector>

/// Takes no room and draws nothing (Unicode's default-ignorable code points; selectors among them).
bool IsDefaultIgnorable(char32_t codePoint);
bool IsVariationSelector(char32_t codePoint);
bool IsEmojiModifier(char32_t codePoint);
/// Joins the item of the character before it.
inline bool JoinsPreviousGlyph(char32_t codePoint)
{
    return IsDefaultIgnorable(codePoint) || IsEmojiModifier(codePoint);
}

/// The code points of a UTF-16 text; a surrogate half without its partner is U+FFFD.
std::u32string CodePointsOf(const std::u16string& text);

/// One character as it is drawn: the base and the variation selector that follows it (0 for none).
struct MDrawnCharacter {
    char32_t base = 0;
    char32_t selector = 0;
    bool operator==(const MDrawnCharacter&) const = default;
};

/// The characters of a text as they are drawn (emptying `out` first): ignorables dropped, a
/// selector given to the character before it, a modifier after a character dropped.
void DrawnCharacters(const std::u32string& codePoints, std::vector<MDrawnCharacter>& out);
