/*
 * Holds the message box's state and rules without drawing anything. The constructor fixes the
 * labels, the first focus and the cancel button; Open lays the box out, shrinking and then
 * scrolling it until it fits; the key and pointer handlers move the focus, scroll the text and set
 * the answer. LayOut wraps the text with BreakLines and places every part in m_layout, which
 * ScrollThumb, ButtonAt and the drawing read. The answer is set once, through Choose, after which
 * key presses are ignored and pointer presses arm no button. Keys held when Open runs are ignored
 * until OnKeyUp clears them.
 */
#include "src/win/WinApp/MMessageBox.h"

#include "src/core/display/MUiFont.h"
#include "src/core/input/MInputKeys.h"
#include "src/win/WinApp/MBoxDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

// A line's size: the font's, or without one a rough guess (half an em for ASCII, a whole one for
// the rest) so that the layout still has a shape.
MUiTextSize MeasureText(MUiFont* font, const std::string& utf8, float size)
{
    // Example without a font: "Hi" at size 15 is 15 wide and 18.75 high.
    if (font)
        return font->Measure(utf8, size);
    MUiTextSize result;
    // Steps character by character, so a multi-byte character is counted once, at a whole em.
    for (std::size_t i = 0; i < utf8.size(); i = BoxDrawing::NextCharacter(utf8, i))
        result.width += static_cast<unsigned char>(utf8[i]) < 0x80 ? size * 0.5f : size;
    result.height = size * 1.25f;
    return result;
}

// std::lround rounds halves away from zero.
int Round(float v) { return static_cast<int>(std::lround(v)); }

} // namespace

std::vector<std::string> BreakLines(const std::string& text, float maxWidth,
                                    const std::function<float(const std::string&)>& measure)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        // Past the last "\n", find gives npos, which min turns into the text's end.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string paragraph = text.substr(start, end - start);
        // A "\r\n" line ending leaves no "\r" in the line.
        if (!paragraph.empty() && paragraph.back() == '\r')
            paragraph.pop_back();
        // Greedy: the longest head that fits becomes a line, broken after its last space when it
        // has one; the spaces at the break go with it.
        bool broken = false;
        while (!paragraph.empty() && measure(paragraph) > maxWidth) {
            // The first character is always taken, even when it alone is too wide, so every pass
            // shortens the paragraph.
            std::size_t fit = BoxDrawing::NextCharacter(paragraph, 0); // at least one character
            for (std::size_t next = BoxDrawing::NextCharacter(paragraph, fit);
                 fit < paragraph.size() && measure(paragraph.substr(0, next)) <= maxWidth;
                 next = BoxDrawing::NextCharacter(paragraph, next)) {
                fit = next;
            }
            std::size_t cut = fit;
            // Example: "ab cd" where "ab c" fits: fit is 4 on "d", the last space before it is at
            // 2, so the cut is 3, the line is "ab" and "cd" remains. A space at index 0 is passed
            // over, so a head is not left empty.
            if (fit < paragraph.size() && paragraph[fit] != ' ') {
                const std::size_t space = paragraph.rfind(' ', fit - 1);
                if (space != std::string::npos && space > 0)
                    cut = space + 1;
            }
            std::string head = paragraph.substr(0, cut);
            while (!head.empty() && head.back() == ' ')
                head.pop_back();
            lines.push_back(std::move(head));
            paragraph.erase(0, cut);
            // Spaces at the start of the rest are dropped.
            paragraph.erase(0, paragraph.find_first_not_of(' '));
            broken = true;
        }
        // A blank paragraph (an empty text, a blank line, or the empty line after a trailing "\n")
        // still gives one empty line, while spaces left over after breaking give none.
        if (!paragraph.empty() || !broken)
            lines.push_back(std::move(paragraph));
        if (end >= text.size())
            break;
        start = end + 1;
    }
    return lines;
}

MMessageBox::MMessageBox(std::string text, std::string title, std::vector<std::string> buttons, int focused, int cancel)
    : m_text(std::move(text)),
      m_title(std::move(title)),
      m_labels(std::move(buttons))
{
    // A box always has at least one button.
    if (m_labels.empty())
        m_labels.push_back("OK");
    const int last = static_cast<int>(m_labels.size()) - 1;
    // Indices out of range are pulled in: -1 becomes 0, and 5 with two buttons becomes 1.
    m_focused = std::clamp(focused, 0, last);
    m_cancel = std::clamp(cancel, 0, last);
}

bool MMessageBox::Open(int screenWidth, int screenHeight, float unit, MUiFont* font,
                       const std::array<uint8_t, 256>& heldKeys)
{
    for (std::size_t k = 0; k < heldKeys.size(); ++k)
        m_waitForRelease[k] = (heldKeys[k] & 0x80) != 0;
    m_firstLine = 0;
    // A zero or negative unit is taken as 1.
    unit = unit > 0.0f ? unit : 1.0f;
    LayOut(screenWidth, screenHeight, unit, font, 0);
    const float room = static_cast<float>(screenHeight) - 2.0f * kScreenMargin * unit;
    if (static_cast<float>(m_layout.box.height) <= room)
        return true;
    // A box too tall for the screen (a long text on a small screen) is laid out again smaller, but
    // its text no smaller than a player reads; what is still too tall then scrolls, as many lines
    // shown as the screen holds.
    // (A few tries, as the parts of a box do not all scale with it; the last at the readable size.)
    const float readable = unit * kReadableTextSize / kTextSize;
    // At unit 1 the readable unit is 11/15≈0.733. Each try scales by room over height, no lower
    // than that; the fourth goes straight to it. Example: a box 900 high with room 584 gives
    // max(0.649,0.733)=0.733 on the first try, ending the loop.
    float smaller = unit;
    for (int tries = 0; tries < 4 && smaller > readable; ++tries) {
        smaller = tries == 3
                      ? readable
                      : std::max(smaller * std::max(room, 0.0f) / static_cast<float>(m_layout.box.height), readable);
        LayOut(screenWidth, screenHeight, smaller, font, 0);
        if (static_cast<float>(m_layout.box.height) <= room)
            return true;
    }
    // The height that does not come from text lines, at the last size tried.
    const float others =
        static_cast<float>(m_layout.box.height) - m_layout.lineHeight * static_cast<float>(m_layout.lines.size());
    // Starts at the most lines the arithmetic allows and counts down, as rounding can still leave
    // the box a unit too tall; with not even one line fitting, Open is false.
    for (int lines = static_cast<int>(std::floor((room - others) / m_layout.lineHeight)); lines >= 1; --lines) {
        LayOut(screenWidth, screenHeight, smaller, font, lines);
        if (static_cast<float>(m_layout.box.height) <= room)
            return true;
    }
    return false;
}

void MMessageBox::ScrollBy(int lines)
{
    // Example: 20 lines, 8 shown: the first line stays within 0–12. When nothing scrolls, it stays
    // 0.
    const int last = static_cast<int>(m_layout.lines.size()) - m_layout.shownLines;
    m_firstLine = std::clamp(m_firstLine + lines, 0, std::max(last, 0));
}

// One notch away from the player moves the view up three lines.
void MMessageBox::OnWheel(int notches) { ScrollBy(-notches * kWheelLines); }

MEditBoxRect MMessageBox::ScrollThumb() const
{
    const MEditBoxRect& track = m_layout.scrollTrack;
    const int total = static_cast<int>(m_layout.lines.size());
    if (!Scrolls() || total == 0)
        return {};
    const int top = track.y + track.height * m_firstLine / total;
    const int bottom = track.y + track.height * (m_firstLine + m_layout.shownLines) / total;
    return {track.x, top, track.width, std::max(bottom - top, 1)};
}

void MMessageBox::LayOut(int screenWidth, int screenHeight, float unit, MUiFont* font, int shownLines)
{
    MMessageBoxLayout& l = m_layout;
    // Every field starts from its default, so the scroll track stays empty unless this layout
    // scrolls.
    l = MMessageBoxLayout();
    l.border = std::max(1, Round(unit));
    l.textSize = kTextSize * unit;
    l.titleSize = kTitleSize * unit;
    l.buttonTextSize = kTitleSize * unit;
    const float margin = kMargin * unit;
    const float maxBoxWidth = std::max(static_cast<float>(screenWidth) - 2.0f * kScreenMargin * unit, 1.0f);

    // Lines wrap to the box width less the margins, but never narrower than one text size.
    l.lines = BreakLines(m_text, std::max(maxBoxWidth - 2.0f * margin, l.textSize),
                         [&](const std::string& line) { return MeasureText(font, line, l.textSize).width; });
    float textWidth = 0.0f;
    for (const std::string& line : l.lines)
        textWidth = std::max(textWidth, MeasureText(font, line, l.textSize).width);
    // At least the text size, rounded up to whole units.
    l.lineHeight = std::ceil(std::max(MeasureText(font, "Ag", l.textSize).height, l.textSize));

    std::vector<int> buttonWidths;
    float buttonsWidth = 0.0f;
    for (const std::string& label : m_labels) {
        // A button is at least kButtonWidth wide, or its label plus 24 units of padding.
        const float width = std::max(kButtonWidth * unit, MeasureText(font, label, l.buttonTextSize).width + 24 * unit);
        buttonWidths.push_back(Round(width));
        buttonsWidth += static_cast<float>(buttonWidths.back());
    }
    buttonsWidth += kButtonGap * unit * static_cast<float>(m_labels.size() - 1);
    const float titleWidth = MeasureText(font, m_title, l.titleSize).width;

    const float content = std::max({textWidth, titleWidth, buttonsWidth});
    // The screen's limit wins over the minimum width.
    const int width = Round(std::min(std::max(kMinWidth * unit, content + 2.0f * margin), maxBoxWidth));
    const int titleHeight = Round(kTitleHeight * unit);
    const int stripHeight = Round((kButtonHeight + 2.0f * kStripPadding) * unit);
    const int lineCount = static_cast<int>(l.lines.size());
    // Zero, or more lines than there are, shows all of them.
    l.shownLines = shownLines > 0 ? std::min(shownLines, lineCount) : lineCount;
    const int textHeight = Round(l.lineHeight * static_cast<float>(l.shownLines));
    const int height = l.border * 2 + titleHeight + Round(2.0f * margin) + textHeight + stripHeight;

    l.box = {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height};
    const int inner = l.box.width - 2 * l.border;
    l.titleBar = {l.box.x + l.border, l.box.y + l.border, inner, titleHeight};
    l.strip = {l.box.x + l.border, l.box.y + l.box.height - l.border - stripHeight, inner, stripHeight};
    l.titleX = std::floor(static_cast<float>(l.titleBar.x) + 10.0f * unit);
    l.titleY = std::floor(static_cast<float>(l.titleBar.y) +
                          (static_cast<float>(titleHeight) - MeasureText(font, "Ag", l.titleSize).height) / 2);
    l.textX = std::floor(static_cast<float>(l.box.x + l.border) + margin);
    l.textY = std::floor(static_cast<float>(l.titleBar.y + titleHeight) + margin);
    // The scroll bar stands in the text's right margin.
    if (l.shownLines < lineCount) {
        const int barWidth = std::max(1, Round(kScrollBarWidth * unit));
        // Centred in the right margin: with margin 18 and bar 6, its left edge is 12 units inside
        // the border.
        l.scrollTrack = {l.box.x + l.box.width - l.border - Round((margin + static_cast<float>(barWidth)) / 2),
                         static_cast<int>(l.textY), barWidth, textHeight};
    }

    // The buttons sit at the right of the strip, in their order from left to right.
    const int buttonHeight = Round(kButtonHeight * unit);
    const int buttonTop = l.strip.y + (l.strip.height - buttonHeight) / 2;
    int right = l.box.x + l.box.width - l.border - Round(margin);
    l.buttons.resize(m_labels.size());
    // Placed from the last to the first, so the last label sits at the right margin.
    for (std::size_t i = m_labels.size(); i-- > 0;) {
        l.buttons[i] = {right - buttonWidths[i], buttonTop, buttonWidths[i], buttonHeight};
        right -= buttonWidths[i] + Round(kButtonGap * unit);
    }
}

void MMessageBox::Choose(int button)
{
    // Out-of-range buttons and any second answer are ignored.
    if (m_answer < 0 && button >= 0 && button < static_cast<int>(m_labels.size()))
        m_answer = button;
}

void MMessageBox::MoveFocus(int step)
{
    const int count = static_cast<int>(m_labels.size());
    // Wraps both ways: with three buttons, -1 from button 0 gives ((-1)%3+3)%3 = 2.
    m_focused = ((m_focused + step) % count + count) % count;
}

void MMessageBox::OnKeyDown(int vkey, bool shift)
{
    // Only the low byte indexes the held-key table.
    const std::size_t key = static_cast<uint8_t>(vkey);
    if (IsAnswered() || m_waitForRelease[key])
        return;
    switch (vkey) {
    // A page keeps one line of overlap, and moves at least one line.
    case VKey::PRIOR: ScrollBy(-std::max(m_layout.shownLines - 1, 1)); break;
    case VKey::NEXT: ScrollBy(std::max(m_layout.shownLines - 1, 1)); break;
    case VKey::HOME: ScrollBy(-static_cast<int>(m_layout.lines.size())); break;
    case VKey::END: ScrollBy(static_cast<int>(m_layout.lines.size())); break;
    case VKey::RETURN:
    case VKey::SPACE: Choose(m_focused); break;
    case VKey::ESCAPE: Choose(m_cancel); break;
    case VKey::LEFT:
    case VKey::UP: MoveFocus(-1); break;
    case VKey::RIGHT:
    case VKey::DOWN: MoveFocus(1); break;
    case VKey::TAB: MoveFocus(shift ? -1 : 1); break;
    default: break;
    }
}

void MMessageBox::OnKeyUp(int vkey) { m_waitForRelease[static_cast<uint8_t>(vkey)] = false; }

int MMessageBox::ButtonAt(float x, float y) const
{
    for (std::size_t i = 0; i < m_layout.buttons.size(); ++i) {
        if (m_layout.buttons[i].Contains(x, y))
            return static_cast<int>(i);
    }
    return -1;
}

int MMessageBox::PressedButton() const
{
    // Sliding off the held button shows it unpressed; OnPointerUp likewise chooses only on it.
    return m_pressed >= 0 && ButtonAt(m_pointerX, m_pointerY) == m_pressed ? m_pressed : -1;
}

void MMessageBox::OnPointerDown(int button, float x, float y)
{
    // The pointer's place is kept for every press, even once answered, so hovering stays right.
    OnPointerMove(x, y);
    if (button != 0 || IsAnswered())
        return;
    m_pressed = ButtonAt(x, y);
    // A pressed button takes the focus, as a native one does.
    if (m_pressed >= 0)
        m_focused = m_pressed;
    // A press on the scroll bar's track, above or below what it shows, turns a page.
    const MEditBoxRect thumb = ScrollThumb();
    // The thumb's top decides the direction; a press on the thumb itself does nothing.
    if (m_pressed < 0 && m_layout.scrollTrack.Contains(x, y) && !thumb.Contains(x, y))
        ScrollBy((y < static_cast<float>(thumb.y) ? -1 : 1) * std::max(m_layout.shownLines - 1, 1));
}

void MMessageBox::OnPointerUp(int button, float x, float y)
{
    OnPointerMove(x, y);
    if (button != 0)
        return;
    if (m_pressed >= 0 && ButtonAt(x, y) == m_pressed)
        Choose(m_pressed);
    // Cleared on every left release, on a button or not.
    m_pressed = -1;
}

void MMessageBox::OnPointerMove(float x, float y)
{
    m_pointerX = x;
    m_pointerY = y;
}
