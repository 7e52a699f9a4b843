#include "src/core/font/MConsole.h"

#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/task/MClip.h"
#include "src/core/task/MLooper.h"
#include "src/core/base/MSaturatingInt.h"

#include <algorithm>
#include <cmath>

namespace {

const MGlyphItem& LineBreakItem()
{
    static const MGlyphItem item{u"\n", 0xFFFFFFFF, 1.0f};
    return item;
}

bool IsSpace(const MGlyphItem& item) { return item.text.size() == 1 && item.text[0] == u' '; }

} // namespace

MConsole::MConsole(std::unique_ptr<MFont> font, float width, float height, float spaceX, float spaceY, float speed)
    : spaceX(spaceX),
      spaceY(spaceY),
      m_font(std::move(font))
{
    SetFixedSize(width, height);
    if (speed != 0.0f)
        m_fontSpeed = m_font->GetMaxSize().width / speed;
}

MConsole::~MConsole() = default;

void MConsole::Print(const std::string& utf8)
{
    std::vector<MGlyphItem> items;
    m_font->LayoutUtf8(utf8, items);
    m_queue.insert(m_queue.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    Activate();
}

void MConsole::Clear()
{
    m_progress = 0.0f;
    m_cursorX = m_cursorY = 0.0f;
    m_offsetX = m_offsetY = 0.0f;
    m_drawnWidth = m_drawnHeight = 0.0f;
    m_bottom = 0.0f;
    m_scrollRemaining = 0.0f;
    m_drawn.clear();
    m_previousCode = 0;
    Activate();
}

void MConsole::MakeEmpty()
{
    m_previousCode = 0;
    m_queue.clear();
}

bool MConsole::FrontItem(MGlyphItem& item)
{
    if (m_queue.empty())
        return false;
    item = std::move(m_queue.front());
    m_queue.pop_front();
    return true;
}

void MConsole::PushFront(MGlyphItem item) { m_queue.push_front(std::move(item)); }

void MConsole::SetFilter(std::unique_ptr<MConsoleFilter> filter) { m_filter = std::move(filter); }

void MConsole::StorePage() { m_pages.push_back(m_drawn); }

void MConsole::RestorePage(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_pages.size())
        return;
    m_drawn = m_pages[static_cast<size_t>(index)];
}

void MConsole::GetCursorPosition(float& x, float& y) const
{
    y = m_cursorY;
    if (alignment == 1)
        x = m_cursorX + (width - m_cursorX) / 2.0f;
    else if (alignment == 2)
        x = width;
    else
        x = m_cursorX;
}

void MConsole::SetFontSpeed(float speed)
{
    if (speed == m_fontSpeed)
        return;
    m_fontSpeed = speed;
    m_progress = 0.0f;
}

void MConsole::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MConsole::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}

void MConsole::Main()
{
    const float step = GetFrameStep();
    if (m_scrollRemaining > 0.0f) {
        Scroll(step);
        return;
    }
    Type(step);
}

void MConsole::Scroll(float step)
{
    const float remaining = std::max(m_scrollRemaining - scrollSpeed * step, 0.0f);
    const float moved = m_scrollRemaining - remaining;
    m_scrollRemaining = remaining;
    m_offsetY -= moved;
    m_bottom -= moved;
    m_cursorY -= moved;
    if (remaining == 0.0f)
        DropScrolledLines();
}

// Once a scroll has ended, the lines that lie wholly above the box are removed and the offset
// is moved back by their height, so the drawn list does not grow while text scrolls by.
void MConsole::DropScrolledLines()
{
    std::vector<std::vector<MGlyphItem>> lines(1);
    for (MGlyphItem& item : m_drawn) {
        if (item.IsLineBreak()) {
            lines.emplace_back();
            continue;
        }
        // Spaces at the start of a line go.
        if (lines.back().empty() && IsSpace(item))
            continue;
        lines.back().push_back(std::move(item));
    }
    // And at the end of the last line, which gives no line when nothing else is left of it.
    std::vector<MGlyphItem>& last = lines.back();
    while (!last.empty() && IsSpace(last.back()))
        last.pop_back();
    if (last.empty())
        lines.pop_back();

    size_t first = 0;
    while (first < lines.size()) {
        const float height = m_font->MeasureGlyphs(lines[first], spaceX, spaceY).height + spaceY;
        if (height > -m_offsetY)
            break;
        m_offsetY += height;
        ++first;
    }
    m_drawn.clear();
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            m_drawn.push_back(LineBreakItem());
        m_drawn.insert(m_drawn.end(), lines[i].begin(), lines[i].end());
    }
    m_drawn.push_back(LineBreakItem());
}

void MConsole::NewLine()
{
    m_previousCode = 0;
    m_cursorX = 0.0f;
    m_cursorY = m_bottom + spaceY;
    m_drawn.push_back(LineBreakItem());
}

void MConsole::Type(float step)
{
    m_progress -= m_fontSpeed * step;
    for (;;) {
        // 1. The budget of this frame is spent.
        if (m_fontSpeed != 0.0f && m_progress >= 0.0f)
            return;
        // 2. The next item that the filter lets through.
        MGlyphItem item;
        for (;;) {
            if (m_queue.empty()) {
                Deactivate();
                return;
            }
            item = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_filter) {
                const bool dropped = m_filter->Filter(*this, item);
                // The filter's script released the console's owner: it is to be deleted and
                // must stay finished, so nothing more is typed or stopped.
                if (IsFinished())
                    return;
                if (dropped)
                    continue;
            }
            // 3. Control items.
            if (item.IsLineBreak() && m_cursorX != 0.0f) {
                NewLine();
                continue;
            }
            if (item.text.size() == 1 && item.text[0] == u'\f') {
                m_previousCode = 0;
                Deactivate();
                return;
            }
            if (item.text.empty() || item.text[0] < u' ')
                continue;
            break;
        }
        // 4. Its size at its scale.
        const MFontSize size = m_font->MeasureItem(item);
        const float w = size.width, h = size.height;
        // 5. Wrap, unless a prohibition character may stand in the margin.
        if (m_cursorX + w + prohibitionWidth > width) {
            const std::set<char16_t>& prohibited = GetProhibitionCharacterSet();
            if (!(m_cursorX + w <= width && prohibited.count(item.text[0]) != 0))
                NewLine();
        }
        // 6. A full box: the item waits at the front; stop or scroll. The item's own bottom is
        // what must fit: a console stopped here and run again without clearing has its bottom
        // already moved down by the failed try, and must not type the item below the box.
        if (m_cursorY + h > m_bottom)
            m_bottom = m_cursorY + h;
        if (m_cursorY + h > height) {
            m_queue.push_front(std::move(item));
            if (warnOverflow)
                WarnOverflow();
            if (scrollSpeed == 0.0f) {
                Deactivate();
            } else {
                m_progress = 0.0f;
                m_scrollRemaining = m_bottom - height;
            }
            return;
        }
        // 7. A space at the line start.
        if (eraseLeftEndSpace && IsSpace(item) && m_cursorX == 0.0f) {
            m_previousCode = u' ';
            continue;
        }
        // 8. Typed.
        m_previousCode = item.text[0];
        m_drawnWidth = std::max(m_drawnWidth, m_cursorX + w);
        m_drawnHeight = std::max(m_drawnHeight, m_cursorY + h);
        m_cursorX += spaceX + w;
        m_progress += w;
        m_drawn.push_back(std::move(item));
    }
}

// One line for each time the text meets the bottom of the box, naming the words that did not fit.
void MConsole::WarnOverflow() const
{
    constexpr size_t kShownItems = 16;
    std::u16string next;
    size_t shown = 0;
    for (const MGlyphItem& item : m_queue) {
        if (shown++ == kShownItems)
            break;
        next += item.text.empty() || item.text[0] < u' ' ? std::u16string(u" ") : item.text;
    }
    DebugLog(0, __FILE__, __LINE__, __func__,
             "Console: the text overflows the %gx%g box at \"%s%s\" (%zu characters wait); %s.\n",
             static_cast<double>(width), static_cast<double>(height), ShownInLog(WideToUtf8(next)).c_str(),
             m_queue.size() > kShownItems ? "..." : "", m_queue.size(),
             scrollSpeed == 0.0f ? "typing stops until clear()" : "the text scrolls up");
}

void MConsole::Draw(int arg)
{
    float x = m_x + m_offsetX, y = m_y + m_offsetY;
    if (drawAtIntegerCoord) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    if (m_offsetX == 0.0f && m_offsetY == 0.0f) {
        m_font->DrawTextBox(m_drawn, opacity, alignment, width, x, y, spaceX, spaceY);
    } else {
        // Scrolled text is cut at the box.
        float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        GetRect(left, top, right, bottom);
        MClipScope clip(MClipRect{left, top, right, bottom});
        if (!clip.IsEmpty())
            m_font->DrawTextBox(m_drawn, opacity, alignment, width, x, y, spaceX, spaceY);
    }
    MFixedSizeView::Draw(arg);
}

MConsoleOpacityAnime::MConsoleOpacityAnime(MConsole* console, uint32_t duration, int32_t easing, float from, float to)
    : MValueAnime(from, to, duration, 1, easing),
      console(console)
{}

void MConsoleOpacityAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    if (console)
        console->opacity = SaturatingInt(current);
}
