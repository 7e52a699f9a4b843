#include "src/core/font/MFont.h"

#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MGlyphCharacters.h"
#include "src/core/font/MGlyphQuad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

bool IsCombiningMark(char16_t unit)
{
    return unit == 0x3099 || unit == 0x309A || unit == 0x0E31 || (unit >= 0x0E33 && unit <= 0x0E3A) ||
           (unit >= 0x0E47 && unit <= 0x0E4E);
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The code point at `pos` and the units it takes (a surrogate pair two, a lone half one).
char32_t CodePointAt(const std::u16string& text, size_t pos, size_t& units)
{
    const char32_t u = text[pos];
    if (u >= 0xD800 && u <= 0xDBFF && pos + 1 < text.size() && text[pos + 1] >= 0xDC00 && text[pos + 1] <= 0xDFFF) {
        units = 2;
        return 0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(text[pos + 1]) - 0xDC00);
    }
    units = 1;
    return u;
}

// The glyph text that starts at `pos`: the unit, the second half of a surrogate pair, and one
// following combining mark; then every character that joins it (ignorables, variation selectors,
// emoji modifiers: MGlyphCharacters.h), which take no spacing of their own. A line break joins
// nothing, as its item is the break alone. Returns the position after it.
size_t TakeGlyph(const std::u16string& text, size_t pos, std::u16string& glyph)
{
    glyph.assign(1, text[pos++]);
    if (IsSurrogate(glyph[0]) && pos < text.size())
        glyph.push_back(text[pos++]);
    if (pos < text.size() && IsCombiningMark(text[pos]))
        glyph.push_back(text[pos++]);
    if (glyph == u"\n")
        return pos;
    size_t units = 0;
    while (pos < text.size() && JoinsPreviousGlyph(CodePointAt(text, pos, units))) {
        glyph.append(text, pos, units);
        pos += units;
    }
    return pos;
}

// Tag tokens as bytes for comparing and number reading. A unit above 0xFF becomes a byte that
// is neither a letter nor a digit, so the token fails to match rather than being truncated
// into something that does ("c\u016Flor" must not read as "color").
std::string TokenBytes(const std::u16string& token)
{
    std::string bytes;
    bytes.reserve(token.size());
    for (char16_t unit : token)
        bytes.push_back(unit <= 0xFF ? static_cast<char>(unit) : '\x7F');
    return bytes;
}

// An unsigned hexadecimal number as the C library reads it (leading blanks, an optional sign
// and "0x"); no digits give 0, an overflow the largest value.
uint32_t ReadHex(const std::string& token)
{
    const unsigned long long value = std::strtoull(token.c_str(), nullptr, 16);
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

void ApplyTag(const std::vector<std::string>& tokens, uint32_t fontColor, uint32_t& color, float& scale)
{
    if (tokens.size() < 2)
        return;
    if (tokens[0] == "color") {
        color = tokens[1] == "clear" ? fontColor : ReadHex(tokens[1]);
    } else if (tokens[0] == "scale") {
        scale = MFont::ReadScale(std::strtof(tokens[1].c_str(), nullptr));
    }
}

} // namespace

void MFont::LayoutText(const std::u16string& text, std::vector<MGlyphItem>& out) const
{
    out.clear();
    out.reserve(text.size());
    std::u16string glyph;
    if (!recognizeTag) {
        for (size_t pos = 0; pos < text.size();) {
            pos = TakeGlyph(text, pos, glyph);
            out.push_back({glyph, color, 1.0f});
        }
        return;
    }

    enum class State { Text, Hash, Tag } state = State::Text;
    uint32_t current = color;
    float scale = 1.0f;
    std::vector<std::string> tokens;
    std::u16string token;
    for (size_t pos = 0; pos < text.size();) {
        const char16_t unit = text[pos];
        switch (state) {
        case State::Hash:
            if (unit == u'{') {
                state = State::Tag;
                tokens.clear();
                token.clear();
                ++pos;
                break;
            }
            // A lone "#" is text; what follows it is read again as text.
            out.push_back({u"#", current, scale});
            state = State::Text;
            break;
        case State::Tag:
            ++pos;
            if (unit == u',' || unit == u'}') {
                tokens.push_back(TokenBytes(token));
                token.clear();
                if (unit == u'}') {
                    ApplyTag(tokens, color, current, scale);
                    state = State::Text;
                }
            } else {
                token.push_back(unit);
            }
            break;
        case State::Text:
            if (unit == u'#') {
                state = State::Hash;
                ++pos;
                break;
            }
            pos = TakeGlyph(text, pos, glyph);
            out.push_back({glyph, current, scale});
            break;
        }
    }
    // An unfinished tag is dropped; a "#" at the very end is still text.
    if (state == State::Hash)
        out.push_back({u"#", current, scale});
}

void MFont::LayoutUtf8(const std::string& utf8, std::vector<MGlyphItem>& out) const
{
    LayoutText(Utf8ToWide(utf8), out);
}

MFontSize MFont::MeasureGlyphs(const std::vector<MGlyphItem>& items, float spacing, float lineSpacing)
{
    if (items.empty())
        return {};
    MFontSize total;
    float lineWidth = 0.0f, lineHeight = 0.0f;
    size_t lineItems = 0, lineBreaks = 0;
    auto closeLine = [&] {
        if (lineItems > 0)
            lineWidth += spacing * static_cast<float>(lineItems - 1);
        total.width = std::max(total.width, lineWidth);
        total.height += lineHeight;
        lineWidth = lineHeight = 0.0f;
        lineItems = 0;
    };
    for (const MGlyphItem& item : items) {
        if (item.IsLineBreak()) {
            closeLine();
            ++lineBreaks;
            continue;
        }
        const MFontSize size = MeasureItem(item);
        lineWidth += size.width;
        lineHeight = std::max(lineHeight, size.height);
        ++lineItems;
    }
    closeLine();
    total.height += lineSpacing * static_cast<float>(lineBreaks);
    return total;
}

MFontSize MFont::MeasureTextW(const std::u16string& text, float spacing, float lineSpacing)
{
    std::vector<MGlyphItem> items;
    LayoutText(text, items);
    return MeasureGlyphs(items, spacing, lineSpacing);
}

MFontSize MFont::MeasureTextUtf8(const std::string& utf8, float spacing, float lineSpacing)
{
    return MeasureTextW(Utf8ToWide(utf8), spacing, lineSpacing);
}

float MFont::InkReach(const std::vector<MGlyphItem>& items)
{
    float largestScale = 0.0f;
    for (const MGlyphItem& item : items)
        largestScale = std::max(largestScale, std::abs(item.scale));
    const MFontSize most = GetMaxSize();
    return std::max(std::abs(most.width), std::abs(most.height)) * largestScale;
}

namespace {

// An item's place and its line.
struct Placed {
    float x, y;
    size_t line;
};

// A line's top, its width and height as they measure, and the box of its glyphs' ink.
struct LaidLine {
    float top, width, height;
    float inkLeft = 0.0f, inkTop = 0.0f, inkRight = 0.0f, inkBottom = 0.0f;
    bool inked = false;
};

struct Layout {
    std::vector<Placed> places;
    std::vector<LaidLine> lines;
};

// Every item's place and every line's box from (x, y), up to a line for which `restOffScreen`
// (given the line's top) says that it and the rest of the page lie off the screen.
template <class RestOffScreen>
Layout LayOut(MFont& font, const std::vector<MGlyphItem>& items, float x, float y, float spacing, float lineSpacing,
              const RestOffScreen& restOffScreen)
{
    Layout layout;
    layout.places.reserve(items.size());
    float penX = x, penY = y, lineHeight = 0.0f;
    bool lineStart = true;
    LaidLine ink{};
    const auto closeLine = [&](float width) {
        ink.top = penY;
        ink.width = width;
        ink.height = lineHeight;
        layout.lines.push_back(ink);
        ink = LaidLine{};
    };
    for (const MGlyphItem& item : items) {
        if (lineStart && restOffScreen(penY))
            break;
        lineStart = false;
        if (item.IsLineBreak()) {
            layout.places.push_back({penX, penY, layout.lines.size()});
            closeLine(penX - spacing - x);
            penX = x;
            penY += lineHeight + lineSpacing;
            lineHeight = 0.0f;
            lineStart = true;
            continue;
        }
        layout.places.push_back({penX, penY, layout.lines.size()});
        const MGlyphInk glyph = font.MeasureItemInk(item);
        if (glyph.inked) {
            const float left = penX + glyph.left, top = penY + glyph.top;
            const float right = penX + glyph.right, bottom = penY + glyph.bottom;
            ink.inkLeft = ink.inked ? std::min(ink.inkLeft, left) : left;
            ink.inkTop = ink.inked ? std::min(ink.inkTop, top) : top;
            ink.inkRight = ink.inked ? std::max(ink.inkRight, right) : right;
            ink.inkBottom = ink.inked ? std::max(ink.inkBottom, bottom) : bottom;
            ink.inked = true;
        }
        penX += glyph.size.width + spacing;
        lineHeight = std::max(lineHeight, glyph.size.height);
    }
    if (!lineStart || layout.places.size() == items.size())
        closeLine(penX - spacing - x);
    return layout;
}

// How far a line is moved right: by none (alignment 0), half (1) or all (2) of what the box's
// width leaves of it.
float AlignmentShift(int32_t alignment, float boxWidth, float lineWidth)
{
    if (alignment == 1)
        return (boxWidth - lineWidth) * 0.5f;
    if (alignment == 2)
        return boxWidth - lineWidth;
    return 0.0f;
}

} // namespace

bool MFont::LaidOutInk(const std::vector<MGlyphItem>& items, float boxWidth, float spacing, float lineSpacing,
                       MRectF (&ink)[3])
{
    const Layout layout = LayOut(*this, items, 0.0f, 0.0f, spacing, lineSpacing, [](float) { return false; });
    bool inked = false;
    for (const LaidLine& line : layout.lines) {
        if (!line.inked)
            continue;
        for (int32_t alignment = 0; alignment < 3; ++alignment) {
            const float shift = AlignmentShift(alignment, boxWidth, line.width);
            const MRectF box{line.inkLeft + shift, line.inkTop, line.inkRight + shift, line.inkBottom};
            MRectF& all = ink[alignment];
            all = inked ? MRectF{std::min(all.left, box.left), std::min(all.top, box.top),
                                 std::max(all.right, box.right), std::max(all.bottom, box.bottom)}
                        : box;
        }
        inked = true;
    }
    return inked;
}

// Text off the screen is left alone by a font that renders its glyphs as they are asked for: lines
// whose rest lies wholly below the screen (read down a page that runs past its bottom) are neither
// measured nor drawn, a glyph's ink reaching past its place by as much as the font says
// (InkReach); and a line whose glyphs' ink, where they draw it, lies wholly off the screen is not
// drawn.
void MFont::DrawTextBox(const std::vector<MGlyphItem>& items, int32_t opacity, int32_t alignment, float boxWidth,
                        float x, float y, float spacing, float lineSpacing)
{
    BeginDraw();
    const bool cull = CullsOffScreen();
    const float reach = cull ? InkReach(items) : 0.0f;
    // Every line below the one before it.
    const bool downward = cull && lineSpacing >= 0.0f &&
                          std::none_of(items.begin(), items.end(), [](const MGlyphItem& i) { return i.scale < 0.0f; });
    // Far enough to stand for "the rest of the page" on any side, alignment shifts included.
    constexpr float kFar = 1.0e7f;

    // First pass: every item's place and every line's box, up to a line whose rest is off the
    // screen below.
    const Layout layout = LayOut(*this, items, x, y, spacing, lineSpacing, [&](float lineTop) {
        return downward && IsOffScreen(x - kFar, lineTop - reach, x + kFar, lineTop + kFar);
    });

    // Second pass: aligned draws of the lines on the screen, the alpha byte scaled by the opacity.
    const uint32_t opacityFactor = static_cast<uint32_t>(std::clamp(opacity, 0, 255));
    size_t shownLine = layout.lines.size();
    bool lineShown = false;
    float shift = 0.0f;
    for (size_t i = 0; i < layout.places.size(); ++i) {
        const MGlyphItem& item = items[i];
        const Placed& place = layout.places[i];
        if (item.IsLineBreak())
            continue;
        if (place.line != shownLine) {
            shownLine = place.line;
            const LaidLine& line = layout.lines[shownLine];
            shift = AlignmentShift(alignment, boxWidth, line.width);
            lineShown = !cull || (line.inked && !IsOffScreen(line.inkLeft + shift, line.inkTop, line.inkRight + shift,
                                                             line.inkBottom));
        }
        if (!lineShown)
            continue;
        if (opacityFactor == 255) {
            DrawChar(place.x + shift, place.y, item);
            continue;
        }
        MGlyphItem faded = item;
        faded.color = (item.color & 0xFFFFFF00u) | ((item.color & 0xFFu) * opacityFactor / 255u);
        DrawChar(place.x + shift, place.y, faded);
    }
    EndDraw();
}

void MFont::DrawText(const std::u16string& text, float boxWidth, float x, float y, float spacing, float lineSpacing)
{
    std::vector<MGlyphItem> items;
    LayoutText(text, items);
    DrawTextBox(items, 255, 0, boxWidth, x, y, spacing, lineSpacing);
}
