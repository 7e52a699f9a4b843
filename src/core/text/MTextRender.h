#pragma once
// MTextRender: the drawable view of laid-out message text. It joins the layout engine
// (TextRender, its second base) to the task tree: the engine decides where every glyph goes,
// the view keeps a position, a scroll offset, the number of glyphs shown and a clip rectangle,
// and draws each glyph as body shadow, body, ruby shadows, ruby. Choosing and using fonts is
// left to a subclass (the four pure drawing operations and the engine's measure hooks).
//
// Ownership: the view sits in a layer's object set, which deletes it once it has finished. It
// owns a clip node (an MClip without children) in its own sub-process chain; the node only
// keeps the clip rectangle, under which Draw confines the glyphs. Main thread only.
#include <cstdint>

#include "src/core/task/MClip.h"
#include "src/core/task/MView.h"
#include "src/core/text/TextRender.h"

class MTextRender : public MFixedSizeView, public TextRender {
public:
    /// Hidden, size (0, 0), no text, clip mode 1.
    MTextRender();
    /// The clip node is finished and deleted with the chain.
    ~MTextRender() override;

    /// Draws the first `showCount` glyphs of the display list (the argument is unused).
    void Draw(int arg) override;

    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;

    /// Lays out the appended text, shows every glyph and sizes the view: the render width and
    /// height, or the bounds' right and bottom where they are 0. Then the clip rectangle, and the
    /// scroll offset back to (0, 0).
    virtual void UpdateLayout();

    /// Selects the body font for a size, face id and style code (1 bold, 2 italic, 0 plain).
    virtual void SelectFont(float size, int32_t faceId, int32_t style, bool smoothing) = 0;
    virtual void SelectRubyFont(float size, bool smoothing) = 0;
    /// Draws a glyph's text (or a ruby record's text) with its top-left at (x, y) in `colour`
    /// (0xRRGGBBAA), with the font selected last.
    virtual void DrawGlyphText(float x, float y, const TextRenderGlyph& glyph, uint32_t colour) = 0;
    virtual void DrawRubyText(float x, float y, const TextRenderRuby& ruby, uint32_t colour) = 0;

    /// The engine's Reset, then no clip, scroll offset (0, 0) and nothing shown.
    void Reset() override;
    /// Select the fonts of the engine's current style.
    void OnFontChanged() override;
    void OnRubyFontChanged() override;

    void SetScrollOffset(float x, float y)
    {
        scrollX = x;
        scrollY = y;
    }
    /// The scroll offset's y becomes the offset of line n (the bounds' bottom past the last line;
    /// a negative n is line 0).
    void ScrollToLine(int32_t n);
    /// The scroll position of line n as ScrollToLine uses it.
    float LineOffset(int32_t n) const;
    /// Recomputes the clip rectangle from the clip mode: 1 the text bounds (down to the view's
    /// height), 2 the view's rectangle, anything else leaves it as it is.
    void UpdateClipRect();

    /// Style code of a bold and an italic flag: bold wins over italic.
    static int32_t StyleCode(bool bold, bool italic) { return bold ? 1 : (italic ? 2 : 0); }
    /// 0xAARRGGBB to 0xRRGGBBAA.
    static uint32_t ToRgba(uint32_t argb) { return (argb << 8) | (argb >> 24); }

    const MClipRect& GetClipRect() const { return m_clip->clipRect; }

    float positionX = 0.0f, positionY = 0.0f;
    float scrollX = 0.0f, scrollY = 0.0f;
    bool smoothing = false;
    int32_t showCount = 0;
    int32_t clipMode = 1;

private:
    void DrawGlyph(const TextRenderGlyph& glyph, float originX, float originY);
    void DrawRuby(const TextRenderGlyph& glyph, uint32_t colour, float x, float y);

    MClip* m_clip; // owned by the chain
};
