// The markup reader of TextRender and its typewriter timing.
//
// Markup: a line feed ends a line; "\" escapes; "%" commands with a letter name and
// arguments ended by ";"; "#RRGGBB;" colour; "$name;" variable; "&name;" inline graphic;
// "[ruby,span]" ruby over the next span + 1 units. Errors are never reported: unknown
// escapes put the unit, unknown commands are skipped to the next ";", missing
// terminators take the rest of the text and malformed numbers read as 0.

#include <algorithm>
#include <cstdint>

#include "src/core/text/TextRender.h"
#include "src/core/text/TextRenderNumber.h"

namespace {

using text_render_detail::ParseLong;

// Tests only the ASCII digits 0 to 9, so full-width digits do not start or continue a number
// argument.
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Colours from the markup are opaque: the top byte is forced on.
uint32_t ParseColor(std::u16string_view argument, uint32_t whenEmpty)
{
    // An empty argument such as "#;" or "%s#;" restores the given default colour. Otherwise the
    // text is read in base 16, so "FF8000" gives 0xFFFF8000.
    if (argument.empty())
        return whenEmpty;
    return static_cast<uint32_t>(ParseLong(argument, 16)) | 0xFF000000u;
}

// Collects the units up to the terminator and consumes it; at the end of the text the
// argument ends there.
std::u16string_view ReadUntil(std::u16string_view text, size_t& pos, char16_t terminator)
{
    // Reads from pos up to the terminator and leaves pos just past it. For "ab;cd" from 0 it
    // returns "ab" and pos becomes 3. With no terminator it returns the rest and pos ends at the
    // text's size.
    const size_t start = pos;
    const size_t found = text.find(terminator, pos);
    if (found == std::u16string_view::npos) {
        pos = text.size();
        return text.substr(start);
    }
    pos = found + 1;
    return text.substr(start, found - start);
}

// Digit argument starting at `first`: digits are collected, a ";" after them is
// consumed, any other unit ends the list and stays.
std::u16string_view ReadDigits(std::u16string_view text, size_t& pos, size_t first, bool allowMinus = false)
{
    // The digits may start before pos. The numeric size command passes the already consumed first
    // digit as `first`, so "%150;" yields "150" and eats the ";".
    while (pos < text.size() && (IsDigit(text[pos]) || (allowMinus && text[pos] == u'-')))
        ++pos;
    const std::u16string_view digits = text.substr(first, pos - first);
    if (pos < text.size() && text[pos] == u';')
        ++pos;
    return digits;
}

// The position of a bracket in the begin or end set pairs an opening bracket with its closing one:
// equal positions match.
int IndexIn(const std::u16string& set, char16_t c)
{
    const size_t found = set.find(c);
    return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

} // namespace

// Reads the markup one unit at a time and lays out glyphs as it goes. It stops at the first step
// that reports false, which comes from a line that would pass the render area. It then retimes the
// glyphs to fit `duration` and returns whether all the text was placed.
bool TextRender::AppendText(std::u16string_view text, int32_t bracketIndent, int32_t delay, int32_t duration,
                            bool continued)
{
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos)
        text = text.substr(0, nul);

    // A zero delay with a duration still needs glyph times that grow, else the span in SyncTiming
    // is 0 and no fit scaling happens.
    m_baseDelay = (duration > 0 && delay == 0) ? 0.001f : static_cast<float>(delay);
    OnFontChanged();
    // A fresh call shows everything laid out earlier at once and drops its key waits.
    if (!continued) {
        // Every glyph of earlier calls starts at 0, also those of the unfinished line.
        for (auto& line : m_lines) {
            for (auto& glyph : line.glyphs)
                glyph.time = 0.0f;
        }
        for (auto& glyph : m_line.glyphs)
            glyph.time = 0.0f;
        m_keyWaits.clear();
        m_renderDelay = 0.0f;
    }
    m_lastGlyphTime = 0.0f;
    m_pendingTime = 0.0f;
    m_syncBase = 0.0f;
    m_currentDelay = m_baseDelay;

    m_call = CallState{};
    m_call.bracketIndent = bracketIndent;
    m_call.fit = duration > 0;
    // This is the advance used by "\w" and by the time of "%w", so both count one ideographic
    // space.
    m_call.fullWidth = m_vertical ? m_current.fontSize : IdeographicSpaceWidth();
    if (m_call.fullWidth == 0.0f)
        m_call.fullWidth = m_current.fontSize;

    bool completed = true;
    size_t pos = 0;
    while (completed && pos < text.size()) {
        const char16_t c = text[pos++];
        switch (c) {
        case u'\n':
            completed = NewLine();
            // Holds only if the line break succeeded. Bracket indent reads this flag to tell a
            // paragraph's first opening bracket.
            m_call.paragraphStart = completed;
            break;
        case u'\\':
            // A lone backslash at the end of the text is dropped.
            if (pos >= text.size()) {
                pos = text.size();
                break;
            }
            completed = ParseEscape(text, pos);
            break;
        case u'%': {
            bool endOfText = pos >= text.size();
            if (!endOfText)
                ParseCommand(text, pos, endOfText);
            if (endOfText)
                pos = text.size();
            break;
        }
        case u'#': {
            const auto argument = ReadUntil(text, pos, u';');
            // The argument is consumed even when colours are ignored, so its digits never appear
            // as text.
            if (!m_options.ignoreColor)
                m_current.color = ParseColor(argument, m_defaults.color);
            break;
        }
        case u'$': {
            const std::u16string name(ReadUntil(text, pos, u';'));
            if (!name.empty()) {
                // The value is put as it is; it is not read as markup.
                for (const char16_t unit : Eval(name)) {
                    if (!PutChar(unit)) {
                        completed = false;
                        break;
                    }
                }
            }
            // Any placed content ends the paragraph-start and text-start states that
            // PutBracketChar relies on.
            ClearFlags();
            break;
        }
        case u'&': {
            const std::u16string name(ReadUntil(text, pos, u';'));
            if (!name.empty()) {
                TextRenderGlyph glyph = NewGlyph();
                glyph.text = name;
                glyph.graphic = true;
                float width = 0.0f;
                float height = 0.0f;
                Graph(name, width, height);
                glyph.width = width;
                glyph.height = height;
                StampTime(glyph);
                completed = AddGlyph(std::move(glyph));
            }
            ClearFlags();
            break;
        }
        case u'[': SetRuby(ReadUntil(text, pos, u']')); break;
        default:
            // With a bracket indent, PutBracketChar places the unit and clears the flags itself.
            if (bracketIndent == 0) {
                completed = PutChar(c);
                ClearFlags();
            } else {
                completed = PutBracketChar(c);
            }
            break;
        }
    }
    // A ruby group whose span runs past the end of the text is laid out with the units
    // it has rather than lost.
    if (completed)
        completed = FlushCluster();

    // This final sync uses the whole duration as its target. With a duration of 0 the target is
    // below the sync base, so times are kept and the base moves on by the span.
    SyncTiming(m_syncStart, m_call.fit, static_cast<float>(duration));
    m_renderDelay = std::max(m_renderDelay, m_syncBase);
    return completed;
}

bool TextRender::ParseEscape(std::u16string_view text, size_t& pos)
{
    const char16_t c = text[pos++];
    switch (c) {
    // The indent is the pen's current place along the line, where NewLine starts the following
    // lines.
    case u'i': m_indent = m_vertical ? m_pen.y : m_pen.x; return true;
    case u'r': m_indent = 0.0f; return true;
    case u'n': return NewLine();
    case u't': {
        const bool placed = PutChar(u'\t');
        ClearFlags();
        return placed;
    }
    case u'w':
        (m_vertical ? m_pen.y : m_pen.x) += m_call.fullWidth;
        ClearFlags();
        return true;
    case u'k':
        // Records the number of glyphs stamped so far. Layout turns it into the time of the glyph
        // at that index, which is the next one placed.
        m_keyWaits.push_back({m_glyphCount, 0.0f});
        ClearFlags();
        return true;
    case u'x': ClearFlags(); return true;
    // Any other escaped unit is placed literally, so "\%" puts "%".
    default: {
        const bool placed = PutChar(c);
        ClearFlags();
        return placed;
    }
    }
}

void TextRender::ParseCommand(std::u16string_view text, size_t& pos, bool& endOfText)
{
    // A digit here starts a size percentage. "%150;" sets the default size times 150 / 100.
    const char16_t command = text[pos++];
    if (IsDigit(command)) {
        const auto digits = ReadDigits(text, pos, pos - 1);
        if (!m_options.ignoreSize) {
            SetFontSize(m_defaults.fontSize * static_cast<float>(ParseLong(digits, 10)) / 100.0f);
        }
        return;
    }
    switch (command) {
    case u';':
        if (!m_options.ignoreSize)
            SetFontSize(m_defaults.fontSize);
        return;
    case u'B':
        if (!m_options.ignoreSize)
            SetFontSize(m_defaults.bigFontSize);
        return;
    case u'S':
        if (!m_options.ignoreSize)
            SetFontSize(m_defaults.smallFontSize);
        return;
    case u'b':
    case u'i':
    case u's':
    case u'e': {
        // A flag command with no value unit at the text's end ends the reading.
        if (pos >= text.size()) {
            endOfText = true;
            return;
        }
        const char16_t value = text[pos++];
        if (value == u'#' && (command == u's' || command == u'e')) {
            const auto argument = ReadUntil(text, pos, u';');
            if (m_options.ignoreColor)
                return;
            if (command == u's') {
                m_current.shadowColor = ParseColor(argument, m_defaults.shadowColor);
            } else {
                m_current.edgeColor = ParseColor(argument, m_defaults.edgeColor);
            }
            return;
        }
        // "1" turns the flag on, "0" turns it off, and any other unit restores the default. For
        // example "%bx" gives the default bold. The value unit is consumed in each case.
        auto flag = [value](bool fallback) { return value == u'1' ? true : value == u'0' ? false : fallback; };
        if (command == u'b')
            SetBold(flag(m_defaults.bold));
        if (command == u'i')
            SetItalic(flag(m_defaults.italic));
        if (command == u's')
            m_current.shadow = flag(m_defaults.shadow);
        if (command == u'e')
            m_current.edge = flag(m_defaults.edge);
        return;
    }
    case u'f': {
        const std::u16string name(ReadUntil(text, pos, u';'));
        if (name.empty()) {
            SetFaceId(m_defaults.faceId);
        } else {
            SetFace(name);
        }
        return;
    }
    case u'r': UpdateFont(); return;
    case u'C': m_current.align = 0; return;
    case u'R': m_current.align = 1; return;
    case u'L': m_current.align = -1; return;
    case u'p': {
        // This is the only digit argument that takes a minus sign, so the pitch can be negative.
        // An empty number restores the default pitch.
        const auto number = ReadDigits(text, pos, pos, true);
        m_current.pitch = number.empty() ? m_defaults.pitch : static_cast<float>(ParseLong(number, 10));
        return;
    }
    case u'd':
    case u'a':
    case u'w':
    case u't': {
        // The digits are consumed even when delays are ignored, so they never reach the text.
        const auto digits = ReadDigits(text, pos, pos);
        if (m_options.ignoreDelay)
            return;
        const auto n = static_cast<float>(ParseLong(digits, 10));
        if (command == u'd') {
            // With a base delay of 30, "%d50;" sets 15 per glyph, "%a50;" sets 50, "%w200;" waits
            // two full-width glyph times and "%t100;" waits 100.
            m_currentDelay = digits.empty() ? m_baseDelay : m_baseDelay * n / 100.0f;
        } else if (command == u'a') {
            m_currentDelay = digits.empty() ? m_baseDelay : n;
        } else if (command == u'w') {
            const float share = digits.empty() ? 1.0f : n / 100.0f;
            m_pendingTime += share * WidthTimeFactor(m_call.fullWidth) * m_baseDelay;
        } else {
            m_pendingTime += digits.empty() ? 0.0f : n;
        }
        return;
    }
    case u'D': {
        float target = 0.0f;
        // "%D$name;" takes its target from Label. Otherwise the digits give the target, and none
        // reads as 0.
        if (pos < text.size() && text[pos] == u'$') {
            ++pos;
            const std::u16string label(ReadUntil(text, pos, u';'));
            if (!label.empty())
                target = static_cast<float>(Label(label));
        } else {
            const auto digits = ReadDigits(text, pos, pos);
            target = static_cast<float>(ParseLong(digits, 10));
        }
        if (!m_options.ignoreDelay)
            SyncTiming(m_syncStart, m_call.fit, target);
        return;
    }
    case u'l': {
        const std::u16string name(ReadUntil(text, pos, u';'));
        // Each named "%l" adds a new link id, even for a name seen before. An empty name ends the
        // link.
        m_linkId = name.empty() ? -1 : AddLink(name);
        return;
    }
    // Unknown commands are skipped up to and including the next ";".
    default: ReadUntil(text, pos, u';'); return;
    }
}

bool TextRender::PutBracketChar(char16_t c)
{
    const int opening = IndexIn(m_options.begin, c);
    const int closing = IndexIn(m_options.end, c);
    // With a negative bracket indent, an opening bracket at the very start of the text hangs left
    // of the origin, so the text after it lines up with the lines below.
    if (m_call.bracketIndent < 0 && m_call.textStart && opening >= 0) {
        HangChar(c);
    }
    if (!PutChar(c))
        return false;
    if (opening >= 0) {
        // Only a paragraph's first opening bracket at depth 0 sets the indent, just past that
        // bracket, so wrapped lines align after it.
        if (m_call.paragraphStart && m_call.bracketDepth == 0) {
            m_call.opener = c;
            m_indent = m_vertical ? m_pen.y : m_pen.x;
        }
        ++m_call.bracketDepth;
    } else if (closing >= 0) {
        const int openerIndex = m_call.opener == 0 ? 0 : IndexIn(m_options.begin, m_call.opener);
        // The indent is lifted only when the closing bracket matches the remembered opener and
        // closes the outermost level.
        if (m_call.bracketDepth == 1 && openerIndex == closing)
            m_indent = 0.0f;
        --m_call.bracketDepth;
    }
    ClearFlags();
    return true;
}

// Moves the pen back by the unit's own advance and widens the line's minimum bound to cover it.
void TextRender::HangChar(char16_t c)
{
    if (m_vertical) {
        m_pen.y -= CharHeight(c);
        m_line.minY = std::min(m_line.minY, m_pen.y);
    } else {
        m_pen.x -= CharWidth(c);
        m_line.minX = std::min(m_line.minX, m_pen.x);
    }
}

void TextRender::SetFontSize(float size)
{
    // A negative current size always counts as a change.
    if (m_current.fontSize < 0.0f || m_current.fontSize != size) {
        m_current.fontSize = size;
        OnFontChanged();
    }
}

void TextRender::SetBold(bool bold)
{
    if (m_current.bold != bold) {
        m_current.bold = bold;
        OnFontChanged();
    }
}

void TextRender::SetItalic(bool italic)
{
    if (m_current.italic != italic) {
        m_current.italic = italic;
        OnFontChanged();
    }
}

void TextRender::ClearFlags()
{
    m_call.paragraphStart = false;
    m_call.textStart = false;
}

// The id is the name's index in m_linkNames. Layout sizes its link table from that list.
int32_t TextRender::AddLink(const std::u16string& name)
{
    m_linkNames.push_back(name);
    return static_cast<int32_t>(m_linkNames.size() - 1);
}

float TextRender::WidthTimeFactor(float advance) const
{
    if (!m_options.widthTimeScale)
        return 1.0f;
    // A zero font size ("%0;") would make every later time infinite or NaN, and NaN
    // times cannot be ordered; such glyphs take the plain delay instead.
    if (!(m_current.fontSize > 0.0f))
        return 1.0f;
    // Scales the delay by the glyph's advance over the font size. An advance of 12 at size 24
    // takes half the delay.
    return advance / m_current.fontSize;
}

// The glyph takes the pending time, and then the pending time moves on by its own delay. With a
// delay of 30 and factors of 1, the times are 0, 30 and 60.
void TextRender::StampTime(TextRenderGlyph& glyph)
{
    glyph.time = m_pendingTime;
    m_lastGlyphTime = m_pendingTime;
    ++m_glyphCount;
    m_pendingTime += m_currentDelay * WidthTimeFactor(m_vertical ? glyph.height : glyph.width);
}

void TextRender::SyncTiming(int32_t from, bool fit, float target)
{
    // If no glyph was stamped since `from`, nothing is retimed and the sync base stays where it
    // is.
    if (m_glyphCount <= from)
        return;
    // The span ends one base delay after the last glyph's start. For a last time of 60 and a base
    // of 30, the span is 90. A target of 180 then gives a scale of 2 when fitting, else a scale of
    // 1 and a wait until 180. A target of 45 always compresses, with a scale of 0.5.
    const float span = m_lastGlyphTime + m_baseDelay;
    const float want = target - m_syncBase;
    float scale = 1.0f;
    float advance = 0.0f;
    if (want > 0.0f) {
        // A span of 0 or less only comes from negative delays; scaling by it would
        // give infinite or reversed times.
        if ((fit || want <= span) && span > 0.0f)
            scale = want / span;
        advance = want;
    } else {
        advance = std::max(span, want);
    }

    // Counts glyphs across the finished lines and then the open line. Whole lines before `from`
    // are skipped, and only later glyphs are shifted onto the sync base.
    int64_t index = 0;
    auto retime = [&](TextRenderLine& line) {
        const auto count = static_cast<int64_t>(line.glyphs.size());
        if (index + count <= from) {
            index += count;
            return;
        }
        for (auto& glyph : line.glyphs) {
            if (index >= from)
                glyph.time = glyph.time * scale + m_syncBase;
            ++index;
        }
    };
    for (auto& line : m_lines)
        retime(line);
    retime(m_line);

    // Later glyphs are timed from 0 again, on top of the new sync base.
    m_syncStart = m_glyphCount;
    m_pendingTime = 0.0f;
    m_syncBase += advance;
}
