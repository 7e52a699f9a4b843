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

constexpr char16_t kIdeographicSpace = 0x3000;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Colours from the markup are opaque: the top byte is forced on.
uint32_t ParseColor(std::u16string_view argument, uint32_t whenEmpty)
{
    if (argument.empty())
        return whenEmpty;
    return static_cast<uint32_t>(ParseLong(argument, 16)) | 0xFF000000u;
}

// Collects the units up to the terminator and consumes it; at the end of the text the
// argument ends there.
std::u16string_view ReadUntil(std::u16string_view text, size_t& pos, char16_t terminator)
{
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
    while (pos < text.size() && (IsDigit(text[pos]) || (allowMinus && text[pos] == u'-')))
        ++pos;
    const std::u16string_view digits = text.substr(first, pos - first);
    if (pos < text.size() && text[pos] == u';')
        ++pos;
    return digits;
}

int IndexIn(const std::u16string& set, char16_t c)
{
    const size_t found = set.find(c);
    return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

} // namespace

bool TextRender::AppendText(std::u16string_view text, int32_t bracketIndent, int32_t delay, int32_t duration,
                            bool continued)
{
    const size_t nul = text.find(u'\0');
    if (nul != std::u16string_view::npos)
        text = text.substr(0, nul);

    baseDelay_ = (duration > 0 && delay == 0) ? 0.001f : static_cast<float>(delay);
    OnFontChanged();
    if (!continued) {
        // Every glyph of earlier calls starts at 0, also those of the unfinished line.
        for (auto& line : lines_) {
            for (auto& glyph : line.glyphs)
                glyph.time = 0.0f;
        }
        for (auto& glyph : line_.glyphs)
            glyph.time = 0.0f;
        keyWaits_.clear();
        renderDelay_ = 0.0f;
    }
    lastGlyphTime_ = 0.0f;
    pendingTime_ = 0.0f;
    syncBase_ = 0.0f;
    currentDelay_ = baseDelay_;

    call_ = CallState{};
    call_.bracketIndent = bracketIndent;
    call_.fit = duration > 0;
    call_.fullWidth = vertical_ ? current_.fontSize : CharWidth(kIdeographicSpace);
    if (call_.fullWidth == 0.0f)
        call_.fullWidth = current_.fontSize;

    bool completed = true;
    size_t pos = 0;
    while (completed && pos < text.size()) {
        const char16_t c = text[pos++];
        switch (c) {
        case u'\n':
            completed = NewLine();
            call_.paragraphStart = completed;
            break;
        case u'\\':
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
            if (!options_.ignoreColor)
                current_.color = ParseColor(argument, defaults_.color);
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

    SyncTiming(syncStart_, call_.fit, static_cast<float>(duration));
    renderDelay_ = std::max(renderDelay_, syncBase_);
    return completed;
}

bool TextRender::ParseEscape(std::u16string_view text, size_t& pos)
{
    const char16_t c = text[pos++];
    switch (c) {
    case u'i': indent_ = vertical_ ? pen_.y : pen_.x; return true;
    case u'r': indent_ = 0.0f; return true;
    case u'n': return NewLine();
    case u't': {
        const bool placed = PutChar(u'\t');
        ClearFlags();
        return placed;
    }
    case u'w':
        (vertical_ ? pen_.y : pen_.x) += call_.fullWidth;
        ClearFlags();
        return true;
    case u'k':
        keyWaits_.push_back({glyphCount_, 0.0f});
        ClearFlags();
        return true;
    case u'x': ClearFlags(); return true;
    default: {
        const bool placed = PutChar(c);
        ClearFlags();
        return placed;
    }
    }
}

void TextRender::ParseCommand(std::u16string_view text, size_t& pos, bool& endOfText)
{
    const char16_t command = text[pos++];
    if (IsDigit(command)) {
        const auto digits = ReadDigits(text, pos, pos - 1);
        if (!options_.ignoreSize) {
            SetFontSize(defaults_.fontSize * static_cast<float>(ParseLong(digits, 10)) / 100.0f);
        }
        return;
    }
    switch (command) {
    case u';':
        if (!options_.ignoreSize)
            SetFontSize(defaults_.fontSize);
        return;
    case u'B':
        if (!options_.ignoreSize)
            SetFontSize(defaults_.bigFontSize);
        return;
    case u'S':
        if (!options_.ignoreSize)
            SetFontSize(defaults_.smallFontSize);
        return;
    case u'b':
    case u'i':
    case u's':
    case u'e': {
        if (pos >= text.size()) {
            endOfText = true;
            return;
        }
        const char16_t value = text[pos++];
        if (value == u'#' && (command == u's' || command == u'e')) {
            const auto argument = ReadUntil(text, pos, u';');
            if (options_.ignoreColor)
                return;
            if (command == u's') {
                current_.shadowColor = ParseColor(argument, defaults_.shadowColor);
            } else {
                current_.edgeColor = ParseColor(argument, defaults_.edgeColor);
            }
            return;
        }
        auto flag = [value](bool fallback) { return value == u'1' ? true : value == u'0' ? false : fallback; };
        if (command == u'b')
            SetBold(flag(defaults_.bold));
        if (command == u'i')
            SetItalic(flag(defaults_.italic));
        if (command == u's')
            current_.shadow = flag(defaults_.shadow);
        if (command == u'e')
            current_.edge = flag(defaults_.edge);
        return;
    }
    case u'f': {
        const std::u16string name(ReadUntil(text, pos, u';'));
        if (name.empty()) {
            SetFaceId(defaults_.faceId);
        } else {
            SetFace(name);
        }
        return;
    }
    case u'r': UpdateFont(); return;
    case u'C': current_.align = 0; return;
    case u'R': current_.align = 1; return;
    case u'L': current_.align = -1; return;
    case u'p': {
        const auto number = ReadDigits(text, pos, pos, true);
        current_.pitch = number.empty() ? defaults_.pitch : static_cast<float>(ParseLong(number, 10));
        return;
    }
    case u'd':
    case u'a':
    case u'w':
    case u't': {
        const auto digits = ReadDigits(text, pos, pos);
        if (options_.ignoreDelay)
            return;
        const auto n = static_cast<float>(ParseLong(digits, 10));
        if (command == u'd') {
            currentDelay_ = digits.empty() ? baseDelay_ : baseDelay_ * n / 100.0f;
        } else if (command == u'a') {
            currentDelay_ = digits.empty() ? baseDelay_ : n;
        } else if (command == u'w') {
            const float share = digits.empty() ? 1.0f : n / 100.0f;
            pendingTime_ += share * WidthTimeFactor(call_.fullWidth) * baseDelay_;
        } else {
            pendingTime_ += digits.empty() ? 0.0f : n;
        }
        return;
    }
    case u'D': {
        float target = 0.0f;
        if (pos < text.size() && text[pos] == u'$') {
            ++pos;
            const std::u16string label(ReadUntil(text, pos, u';'));
            if (!label.empty())
                target = static_cast<float>(Label(label));
        } else {
            const auto digits = ReadDigits(text, pos, pos);
            target = static_cast<float>(ParseLong(digits, 10));
        }
        if (!options_.ignoreDelay)
            SyncTiming(syncStart_, call_.fit, target);
        return;
    }
    case u'l': {
        const std::u16string name(ReadUntil(text, pos, u';'));
        linkId_ = name.empty() ? -1 : AddLink(name);
        return;
    }
    default: ReadUntil(text, pos, u';'); return;
    }
}

bool TextRender::PutBracketChar(char16_t c)
{
    const int opening = IndexIn(options_.begin, c);
    const int closing = IndexIn(options_.end, c);
    if (call_.bracketIndent < 0 && call_.textStart && opening >= 0) {
        HangChar(c);
    }
    if (!PutChar(c))
        return false;
    if (opening >= 0) {
        if (call_.paragraphStart && call_.bracketDepth == 0) {
            call_.opener = c;
            indent_ = vertical_ ? pen_.y : pen_.x;
        }
        ++call_.bracketDepth;
    } else if (closing >= 0) {
        const int openerIndex = call_.opener == 0 ? 0 : IndexIn(options_.begin, call_.opener);
        if (call_.bracketDepth == 1 && openerIndex == closing)
            indent_ = 0.0f;
        --call_.bracketDepth;
    }
    ClearFlags();
    return true;
}

void TextRender::HangChar(char16_t c)
{
    if (vertical_) {
        pen_.y -= CharHeight(c);
        line_.minY = std::min(line_.minY, pen_.y);
    } else {
        pen_.x -= CharWidth(c);
        line_.minX = std::min(line_.minX, pen_.x);
    }
}

void TextRender::SetFontSize(float size)
{
    if (current_.fontSize < 0.0f || current_.fontSize != size) {
        current_.fontSize = size;
        OnFontChanged();
    }
}

void TextRender::SetBold(bool bold)
{
    if (current_.bold != bold) {
        current_.bold = bold;
        OnFontChanged();
    }
}

void TextRender::SetItalic(bool italic)
{
    if (current_.italic != italic) {
        current_.italic = italic;
        OnFontChanged();
    }
}

void TextRender::ClearFlags()
{
    call_.paragraphStart = false;
    call_.textStart = false;
}

int32_t TextRender::AddLink(const std::u16string& name)
{
    linkNames_.push_back(name);
    return static_cast<int32_t>(linkNames_.size() - 1);
}

float TextRender::WidthTimeFactor(float advance) const
{
    if (!options_.widthTimeScale)
        return 1.0f;
    // A zero font size ("%0;") would make every later time infinite or NaN, and NaN
    // times cannot be ordered; such glyphs take the plain delay instead.
    if (!(current_.fontSize > 0.0f))
        return 1.0f;
    return advance / current_.fontSize;
}

void TextRender::StampTime(TextRenderGlyph& glyph)
{
    glyph.time = pendingTime_;
    lastGlyphTime_ = pendingTime_;
    ++glyphCount_;
    pendingTime_ += currentDelay_ * WidthTimeFactor(vertical_ ? glyph.height : glyph.width);
}

void TextRender::SyncTiming(int32_t from, bool fit, float target)
{
    if (glyphCount_ <= from)
        return;
    const float span = lastGlyphTime_ + baseDelay_;
    const float want = target - syncBase_;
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

    int64_t index = 0;
    auto retime = [&](TextRenderLine& line) {
        const auto count = static_cast<int64_t>(line.glyphs.size());
        if (index + count <= from) {
            index += count;
            return;
        }
        for (auto& glyph : line.glyphs) {
            if (index >= from)
                glyph.time = glyph.time * scale + syncBase_;
            ++index;
        }
    };
    for (auto& line : lines_)
        retime(line);
    retime(line_);

    syncStart_ = glyphCount_;
    pendingTime_ = 0.0f;
    syncBase_ += advance;
}
