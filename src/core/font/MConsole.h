#pragma once
// A fixed-size text box that types queued text a little each frame: its speed is pixels of
// advance per frame step, it wraps at the box width (with a right margin only the prohibition
// characters may enter), scrolls up when the box is full (or stops and waits when it has no
// scroll speed), keeps stored pages and draws the typed text with one font.
//
// Text enters as UTF-8 with the font's inline tags; the font turns it into glyph items, and the
// console moves them one by one from its queue to its drawn items. An optional filter sees
// every item before it is typed and may drop it. The console runs (task state 0) while it has
// work; an empty queue, a form feed or a full box without scrolling stop it (state 1), and
// Print or Clear set it running again. A stopped console still draws. With warnOverflow on, each
// time the text meets the bottom of the box one log line names the words that did not fit, so a
// game maker finds the text that needs another page.
//
// The console owns its font and its filter and deletes them with itself (the script class hands
// both over). Main thread only.
#include "src/core/font/MFont.h"
#include "src/core/task/MAnime.h"
#include "src/core/task/MView.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

class MConsole;

/// Implemented by the console's owner: sees every item before it is typed.
class MConsoleFilter {
public:
    virtual ~MConsoleFilter() = default;
    /// True drops the item. The filter may run the owner's script code, which may finish the
    /// console (its owner released): the console then stops typing at once.
    virtual bool Filter(MConsole& console, const MGlyphItem& item) = 0;
};

class MConsole : public MFixedSizeView {
public:
    /// Owns `font`. The font speed is the font's maximum width divided by `speed` (0 when
    /// `speed` is 0: everything is typed at once).
    MConsole(std::unique_ptr<MFont> font, float width, float height, float spaceX, float spaceY, float speed);
    ~MConsole() override;

    /// Lays the text out with the font and queues the items; running again.
    void Print(const std::string& utf8);
    /// Forgets the typed text (cursor, offsets, drawn size, bottom, pending scroll, progress);
    /// running again. The queue and the pages stay.
    void Clear();
    /// Empties the queue.
    void MakeEmpty();
    bool IsEmpty() const { return m_queue.empty(); }
    bool IsRunning() const { return GetState() == kActive; }
    /// Takes the first queued item into `item`; false (nothing changed) when the queue is empty.
    bool FrontItem(MGlyphItem& item);
    /// Puts an item at the front of the queue: the next one typed.
    void PushFront(MGlyphItem item);

    /// Pages: copies of the drawn items. Restoring an index out of range does nothing.
    void StorePage();
    void RestorePage(int32_t index);
    int32_t GetPageCount() const { return static_cast<int32_t>(m_pages.size()); }

    /// The typing cursor; with alignment 1 x lies half-way, with 2 all the way, from the cursor
    /// to the box's right edge.
    void GetCursorPosition(float& x, float& y) const;
    /// A different speed restarts the typing budget.
    void SetFontSpeed(float speed);
    float GetFontSpeed() const { return m_fontSpeed; }

    /// Replaces the filter (the old one is deleted); null for none.
    void SetFilter(std::unique_ptr<MConsoleFilter> filter);
    MConsoleFilter* GetFilter() const { return m_filter.get(); }

    MFont& GetFont() const { return *m_font; }
    const std::vector<MGlyphItem>& GetDrawnItems() const { return m_drawn; }
    const std::deque<MGlyphItem>& GetQueue() const { return m_queue; }
    float GetDrawnWidth() const { return m_drawnWidth; }
    float GetDrawnHeight() const { return m_drawnHeight; }
    float GetOffsetX() const { return m_offsetX; }
    float GetOffsetY() const { return m_offsetY; }
    float GetBottom() const { return m_bottom; }
    float GetProgress() const { return m_progress; }
    float GetScrollRemaining() const { return m_scrollRemaining; }
    char16_t GetPreviousCode() const { return m_previousCode; }

    // The view.
    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    /// One frame: scroll, or type as far as the budget allows.
    void Main() override;
    /// The drawn items as a text box at the position plus the offsets, clipped to the view
    /// while the text is scrolled.
    void Draw(int arg) override;

    float spaceX, spaceY;           // gap after every item; gap between lines
    float scrollSpeed = 0.0f;       // pixels per frame step; 0 stops when full
    float prohibitionWidth = 0.0f;  // right margin that only prohibition characters may enter
    bool eraseLeftEndSpace = false; // a space at a line start is dropped
    bool warnOverflow = false;      // a log line each time the text meets the bottom of the box
    bool drawAtIntegerCoord = false;
    int32_t opacity = 255;
    int32_t alignment = 0; // 0 left, 1 centre, 2 right

private:
    void Scroll(float step);
    void DropScrolledLines();
    void Type(float step);
    void NewLine();
    void WarnOverflow() const;

    std::unique_ptr<MFont> m_font;
    std::unique_ptr<MConsoleFilter> m_filter;
    float m_cursorX = 0.0f, m_cursorY = 0.0f;
    float m_x = 0.0f, m_y = 0.0f;
    float m_offsetX = 0.0f, m_offsetY = 0.0f;
    float m_bottom = 0.0f;
    float m_fontSpeed = 0.0f;
    float m_progress = 0.0f;
    float m_scrollRemaining = 0.0f;
    std::vector<MGlyphItem> m_drawn;
    std::deque<MGlyphItem> m_queue;
    std::vector<std::vector<MGlyphItem>> m_pages;
    float m_drawnWidth = 0.0f, m_drawnHeight = 0.0f;
    char16_t m_previousCode = 0;
};

/// Fades a console (not owned): every step writes the integer part of the value as its opacity.
class MConsoleOpacityAnime : public MValueAnime {
public:
    MConsoleOpacityAnime(MConsole* console, uint32_t duration, int32_t easing, float from, float to);
    void Apply(int32_t step) override;

    MConsole* console;
};
