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
#include <string>
#include <vector>

#include "bind/core/SQDriver/SQFrameHold.h"
#include "bind/core/layer/SQLayerObject.h"
#include "src/core/font/MFont.h"

class MConsole;
class SQConsoleFilter;

class SQConsole : public SQLayerView {
public:
    // Takes `font` (owned by the view from then on) and the values it needs alive.
    SQConsole(SQMotionLayerBase* owner, MFont* font, float width, float height,
              std::vector<sqobject::ObjectInfo> resources);
    // Unless the layer has gone, unhooks the filter and finishes the view (its set deletes it
    // with the font and the filter).
    ~SQConsole() override;

    static void Register(HSQUIRRELVM v);
    // "Console"(layer, font, width, height): a "Layer" (or derived), a "Font" or a "PSBObject"
    // holding a document, and two numbers (or bools); anything else raises "invalid argument".
    static SQConsole* Create(HSQUIRRELVM v);

    void OnSmoothing(bool smoothing) override;
    MView* GetView() override;
    MConsole* GetConsole() const { return m_view; }

    // The filter's question: the script's "onFilter" with the item's first character; true
    // drops the item.
    bool OnFilter(const MGlyphItem& item);

    // Class-wide: the line-break prohibition set of every console; no layer needed.
    void SetProhibitionString(std::string text);

    // Once the layer has gone the setters do nothing and the getters answer fixed values.
    void Print(std::string text);
    float GetCursorX();
    float GetCursorY();
    float GetDrawnWidth();
    float GetDrawnHeight();
    void SetFontScale(float scale);
    float GetFontScale();
    void SetFontColor(int32_t colour);
    int32_t GetFontColor();
    void SetRecognizeTag(bool recognize);
    bool GetRecognizeTag();
    void SetSpace(float x, float y);
    void SetSpaceX(float x);
    void SetSpaceY(float y);
    float GetSpaceX();
    float GetSpaceY();
    bool GetRunning();
    void Clear();
    void MakeEmpty();
    bool GetEmpty();
    void SetFontSpeed(float speed);
    float GetFontSpeed();
    void SetScrollSpeed(float speed);
    float GetScrollSpeed();
    void SetEraseLeftEndSpace(bool erase);
    bool GetEraseLeftEndSpace();
    void SetWarnOverflow(bool warn);
    bool GetWarnOverflow();
    void SetDrawAtIntegerCoord(bool integer);
    bool GetDrawAtIntegerCoord();
    void SetProhibitionWidth(float width);
    float GetProhibitionWidth();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    void AnimateOpacity(int32_t target, int32_t duration, int32_t easing);
    void StorePage();
    void RestorePage(int32_t index);
    int32_t GetPageCount();
    void Examine();
    void SetAlignment(int32_t alignment);
    int32_t GetAlignment();
    // "push"(text): the first character of a non-empty string goes to the front of the queue
    // with the colour and scale of the glyph last popped.
    SQInteger Push(HSQUIRRELVM v);
    // "pop"(): the first queued character; "console is empty" when there is none.
    SQInteger Pop(HSQUIRRELVM v);

private:
    // The view while the layer lives.
    MConsole* Live() const { return IsOwnerGone() ? nullptr : m_view; }
    // Holds this console's and its layer's script instances until the driver's game tasks next
    // run (outside every layer update); one hold at a time.
    void HoldUntilNextFrame();

    MFont* m_font;             // owned by the view
    MConsole* m_view;          // owned by the layer's object set
    SQConsoleFilter* m_filter; // owned by the view
    bool m_filtering = false;  // "onFilter" runs: "examine" would type inside the typing
    SQFrameHold m_frameHold;
    std::vector<sqobject::ObjectInfo> m_resources;
    MGlyphItem m_template{u"", 0xFFFFFFFF, 1.0f}; // the glyph last popped
};
