#pragma once
// The script class "Console": a typewriter text box on a layer. Printed text is queued and typed
// out a little each frame by the console view (MConsole, owned by the layer's object set), which
// wraps, scrolls, keeps pages and breaks lines around the one set of prohibition characters all
// consoles share. The script may read and edit the queue ("pop", "push", "makeEmpty") and sees
// every character before it is typed through its "onFilter" method, which may drop it.
// "Console" derives from "LayerView", whose methods move and show the box; the table "CONSOLE"
// names the alignments.
//
// Lifetimes: the view owns the font and the filter; the filter points back at this object until
// it goes. While "onFilter" runs, the console's and its layer's script instances are held, so a
// hook that drops the last reference to either frees neither under the running view; the holds
// are let go once the frame's layer updates are over.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bind/core/SQDriver/SQFrameHold.h"
#include "bind/core/layer/SQLayerObject.h"
#include "src/core/font/MFont.h"

class MConsole;
class SQConsoleFilter;

/// A typewriter text box on a "Layer": printed text is queued and typed out a little each frame,
/// wrapped at the box's width. When the next character would go below the box, typing stops with
/// the rest still queued ("getRunning" false, "getEmpty" false): that is the end of a page, and
/// "clear" empties the box and lets typing go on; with a scroll speed the text scrolls up
/// instead. A script subclass may define "onFilter(character)", called with each character
/// before it is typed: a true or non-zero answer drops it. Once the layer has gone every member
/// but "setProhibitionString" does nothing; the number getters then answer 1.0 (0 for
/// "getPageCount" and "getAlignment", −1 for "getFontColor", 255 for "getOpacity"), the flags and
/// "getEmpty" true, and "getRunning" false.
class SQConsole : public SQLayerView {
public:
    // Takes `font` (owned by the view from then on) and the values it needs alive.
    SQConsole(SQMotionLayerBase* owner, std::unique_ptr<MFont> font, float width, float height,
              std::vector<sqobject::ObjectInfo> resources);
    // Unless the layer has gone, unhooks the filter and finishes the view (its set deletes it
    // with the font and the filter).
    ~SQConsole() override;

    static void Register(HSQUIRRELVM v);
    // "Console"(layer, font, width, height): a "Layer" (or derived), a "Font" or a "PSBObject"
    // holding a document, and two numbers (or bools); anything else raises "invalid argument".
    /// Console(layer: Layer, font: Font or PSBObject, width: number, height: number)
    /// A box `width` × `height` pixels, hidden until "setVisible(true)", typing with `font` (a
    /// "PSBObject" holding a font document counts as a "PSBFont"); other arguments raise "invalid
    /// argument".
    static SQConsole* Create(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;
    MView* GetView() override;
    MConsole* GetConsole() const { return m_view; }

    // The filter's question: the script's "onFilter" with the item's first character; true
    // drops the item.
    bool OnFilter(const MGlyphItem& item);

    // Class-wide: the line-break prohibition set of every console; no layer needed.
    /// Sets the characters that may stand in the right margin of "setProhibitionWidth" instead
    /// of starting a new line (such as "、。」"), for every console at once; it replaces the
    /// earlier set.
    void SetProhibitionString(std::string text);

    // Once the layer has gone the setters do nothing and the getters answer fixed values.
    /// Queues `text` behind the text still waiting and sets the console typing: a line feed ends a
    /// line (one at the start of a line is dropped), a form feed "\f" stops typing until the next
    /// "print" or "clear".
    void Print(std::string text);
    /// The x of the typing cursor in pixels from the box's left edge (with centred or right
    /// alignment, where the current line ends as drawn).
    float GetCursorX();
    /// The y of the typing cursor in pixels from the box's top edge.
    float GetCursorY();
    /// How far the typed text reaches to the right, in pixels from the box's left edge.
    float GetDrawnWidth();
    /// How far the typed text reaches down, in pixels from the box's top edge.
    float GetDrawnHeight();
    /// Sets the font's scale (1.0 as the font was made); the text already typed is drawn at it too,
    /// without being wrapped again. A "SystemFont" draws its glyphs whole at any scale: at their
    /// own size up to a scale of about 5.5 in the default face, magnified and coarser past that.
    void SetFontScale(float scale);
    /// The font's scale (for a "SystemFont" with unequal x and y scales, the smaller one).
    float GetFontScale();
    /// Sets the colour of text printed from now on, 0xRRGGBBAA (0xffffffff, white, at first).
    void SetFontColor(int32_t colour);
    /// The colour of text printed from now on, 0xRRGGBBAA; white reads as −1.
    int32_t GetFontColor();
    /// When `recognize` is true, text printed from now on reads the tags "#{color,RRGGBBAA}",
    /// "#{color,clear}" (back to the font colour) and "#{scale,N}" (false at first).
    void SetRecognizeTag(bool recognize);
    /// True when printed text reads tags.
    bool GetRecognizeTag();
    /// Sets the gap after every character (x) and between lines (y), in pixels (0 at first).
    void SetSpace(float x, float y);
    /// Sets the gap after every character, in pixels.
    void SetSpaceX(float x);
    /// Sets the gap between lines, in pixels.
    void SetSpaceY(float y);
    /// The gap after every character, in pixels.
    float GetSpaceX();
    /// The gap between lines, in pixels.
    float GetSpaceY();
    /// True while the console is typing; false once the queue is typed out, at a form feed, and
    /// when the box is full without a scroll speed (then "getEmpty" stays false).
    bool GetRunning();
    /// Empties the box and sets the console typing again, so the text still queued goes on from
    /// the top: the next page. The queue and the stored pages stay.
    void Clear();
    /// Drops the text still waiting to be typed; what is typed stays.
    void MakeEmpty();
    /// True when no text waits to be typed.
    bool GetEmpty();
    /// Sets the typing speed in pixels of text per frame, so a 24-pixel character takes 24 /
    /// `speed` frames; 0 (at first) types everything at once, up to a full box.
    void SetFontSpeed(float speed);
    /// The typing speed in pixels of text per frame; 0 types at once.
    float GetFontSpeed();
    /// Sets how many pixels a frame the text scrolls up when the box is full; 0 (at first) stops
    /// typing there instead.
    void SetScrollSpeed(float speed);
    /// The scroll speed in pixels per frame; 0 stops typing at a full box.
    float GetScrollSpeed();
    /// When `erase` is true, a space that would begin a line is dropped (false at first).
    void SetEraseLeftEndSpace(bool erase);
    /// True when a space that would begin a line is dropped.
    bool GetEraseLeftEndSpace();
    /// When `warn` is true, the console prints a line to the log each time its text does not fit
    /// the box, naming the text that waits (false at first); typing itself is not changed.
    void SetWarnOverflow(bool warn);
    /// True when the console logs text that does not fit its box.
    bool GetWarnOverflow();
    /// When `whole` is true, the text is drawn at whole pixels (the position truncated).
    void SetDrawAtIntegerCoord(bool whole);
    /// True when the text is drawn at whole pixels.
    bool GetDrawAtIntegerCoord();
    /// Sets a margin at the box's right edge, in pixels, that only the characters of
    /// "setProhibitionString" may enter; other characters start a new line before it (0 at
    /// first).
    void SetProhibitionWidth(float width);
    /// The right margin for prohibited line starts, in pixels.
    float GetProhibitionWidth();
    /// Sets the opacity, 0 (invisible) to 255 (as coloured, at first).
    void SetOpacity(int32_t opacity);
    /// The opacity, 0 to 255.
    int32_t GetOpacity();
    /// Moves the opacity from its current value to `target` over `duration` frames (0 jumps there),
    /// replacing a running opacity animation. `easing` 0 is linear, 1 to 10 ease in and −1 to −10
    /// ease out (more strongly as the number grows), above 10 ease in then out and below −10 out
    /// then in.
    void AnimateOpacity(int32_t target, int32_t duration, int32_t easing);
    /// Keeps a copy of the typed text as the next stored page (numbered from 0).
    void StorePage();
    /// Shows stored page `index` in place of the typed text; another index does nothing.
    void RestorePage(int32_t index);
    /// The number of stored pages.
    int32_t GetPageCount();
    /// Types now what one frame would, when the console is typing; does nothing from inside
    /// "onFilter".
    void Examine();
    /// Sets where lines sit in the box's width: a `CONSOLE` alignment (left at first).
    void SetAlignment(int32_t alignment);
    /// The alignment, a `CONSOLE` value.
    int32_t GetAlignment();
    // "push"(text): the first character of a non-empty string goes to the front of the queue
    // with the colour and scale of the glyph last popped.
    /// push(character: string)
    /// Puts the first character of `character` at the front of the queue, the next to be typed,
    /// in the colour and scale of the character "pop" took last (white and 1.0 before any);
    /// another argument or an empty string raises "invalid argument".
    SQInteger Push(HSQUIRRELVM v);
    // "pop"(): the first queued character; "console is empty" when there is none.
    /// pop() -> string or null
    /// Takes the next character off the queue and answers it; raises "console is empty" when
    /// nothing waits.
    SQInteger Pop(HSQUIRRELVM v);

private:
    // The view while the layer lives.
    MConsole* Live() const { return IsOwnerGone() ? nullptr : m_view; }
    // Holds this console's and its layer's script instances until the driver's game tasks next
    // run (outside every layer update); one hold at a time.
    void HoldUntilNextFrame();

    MFont* m_font;                       // owned by the view
    MConsole* m_view = nullptr;          // owned by the layer's object set
    SQConsoleFilter* m_filter = nullptr; // owned by the view
    bool m_filtering = false;            // "onFilter" runs: "examine" would type inside the typing
    SQFrameHold m_frameHold;
    std::vector<sqobject::ObjectInfo> m_resources;
    MGlyphItem m_template{u"", 0xFFFFFFFF, 1.0f}; // the glyph last popped
};
