/*
 * Classifies code points by fixed inclusive ranges, decodes UTF-16 into code points, and reduces
 * them to the characters that are drawn, each base paired with the first selector after it.
 */
#include "src/core/font/MGlyphCharacters.h"

namespace {

struct Range {
    char32_t first, last;
};

// Unicode's Default_Ignorable_Code_Point property.
constexpr Range kIgnorable[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

} // namespace

bool IsDefaultIgnorable(char32_t codePoint)
{
    for (const Range& range : kIgnorable)
        if (codePoint >= range.first && codePoint <= range.last)
            return true;
    return false;
}

bool IsVariationSelector(char32_t codePoint)
{
    return (codePoint >= 0xFE00 && codePoint <= 0xFE0F) || (codePoint >= 0xE0100 && codePoint <= 0xE01EF) ||
           (codePoint >= 0x180B && codePoint <= 0x180D) || codePoint == 0x180F;
}

bool IsEmojiModifier(char32_t codePoint) { return codePoint >= 0x1F3FB && codePoint <= 0x1F3FF; }

std::u32string CodePointsOf(const std::u16string& text)
{
    std::u32string out;
    // A text never has more code points than units, so this reservation is always enough.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

void DrawnCharacters(const std::u32string& codePoints, std::vector<MDrawnCharacter>& out)
{
    out.clear();
    for (const char32_t c : codePoints) {
        // Only the first selector after a character counts.
        if (IsVariationSelector(c)) {
            // A selector with no character before it, or after one that already has its selector,
            // is dropped.
            if (!out.empty() && out.back().selector == 0)
                out.back().selector = c;
            continue;
        }
        // Selectors are taken above, before this test, because U+FE00..FE0F and U+180B..180F also
        // lie in the ignorable ranges and would otherwise be dropped.
        if (IsDefaultIgnorable(c) || (IsEmojiModifier(c) && !out.empty()))
            continue;
        out.push_back({c, 0});
    }
}
