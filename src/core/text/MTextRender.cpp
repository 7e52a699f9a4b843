/*
 * Positions a laid-out text view on screen and draws its glyphs under a clip rectangle. Position,
 * size, clip mode and scroll offset feed UpdateClipRect, which writes the rectangle into the owned
 * clip node. Draw reads that rectangle, then draws the first showCount glyphs of the engine's
 * display list. The font and drawing primitives are the subclass's pure hooks.
 */
#include "src/core/text/MTextRender.h"

#include <algorithm>

MTextRender::MTextRender() : m_clip(new MClip())
{
    hidden = true;
    // The chain takes ownership of the clip node; the destructor only finishes it.
    AppendToChain(m_clip);
}

MTextRender::~MTextRender() { m_clip->Finish(); }

void MTextRender::SetPosition(float x, float y)
{
    positionX = x;
    positionY = y;
    // The clip rectangle is in screen coordinates that include the position, so it must follow
    // every move.
    UpdateClipRect();
}

void MTextRender::GetPosition(float& x, float& y)
{
    x = positionX;
    y = positionY;
}

void MTextRender::UpdateLayout()
{
    Layout();
    showCount = GlyphCount();
    const TextRenderRect& bounds = Bounds();
    const float renderWidth = Options().renderWidth, renderHeight = Options().renderHeight;
    // A render size of 0 means fit to the text: render width 0 with bounds right 320 gives a width
    // of 320.
    SetFixedSize(renderWidth == 0.0f ? bounds.right : renderWidth, renderHeight == 0.0f ? bounds.bottom : renderHeight);
    // This must come after SetFixedSize, because mode 2 reads width and height and mode 1 reads
    // height.
    UpdateClipRect();
    SetScrollOffset(0.0f, 0.0f);
}

void MTextRender::Reset()
{
    TextRender::Reset();
    // The rectangle stays inverted (left 1, right -1) until UpdateRectClip runs in mode 1 or 2.
    m_clip->clipRect = {1.0f, 1.0f, -1.0f, -1.0f};
    SetScrollOffset(0.0f, 0.0f);
    showCount = 0;
}

void MTextRender::OnFontChanged()
{
    const TextRenderStyle& style = CurrentStyle();
    SelectFont(style.fontSize, style.faceId, StyleCode(style.bold, style.italic), smoothing);
}

void MTextRender::OnRubyFontChanged() { SelectRubyFont(CurrentStyle().rubySize, smoothing); }

float MTextRender::LineOffset(int32_t n) const
{
    const auto& lines = Lines();
    const auto index = static_cast<size_t>(std::max(n, 0));
    return index < lines.size() ? lines[index].offset : Bounds().bottom;
}

void MTextRender::ScrollToLine(int32_t n) { scrollY = LineOffset(n); }

void MTextRender::UpdateClipRect()
{
    if (clipMode == 1) {
        const TextRenderRect& bounds = Bounds();
        // Mode 1 takes its horizontal extent and top from the text bounds, but its bottom from the
        // view height: bounds (0, 0, 300, 80), position (10, 20) and height 120 give (10, 20, 310,
        // 140).
        m_clip->clipRect = {bounds.left + positionX, bounds.top + positionY, bounds.right + positionX,
                            height + positionY};
    } else if (clipMode == 2) {
        m_clip->clipRect = {positionX, positionY, positionX + width, positionY + height};
    }
}

void MTextRender::Draw(int /*arg*/)
{
    // Documents set a clip mode to keep text inside its box, so the glyphs are drawn under the
    // clip rectangle (an unset rectangle restricts nothing).
    const MClipScope scope(m_clip->clipRect);
    if (scope.IsEmpty())
        return;
    // The scroll offset moves every glyph along with the view position.
    const float originX = positionX + scrollX, originY = positionY + scrollY;
    // A hook may change the show count while the glyphs are drawn; the count at the start holds.
    const std::vector<TextRenderGlyph*>& glyphs = DisplayList();
    // A negative showCount draws nothing, and a count past the list is cut to its size: 50 with 30
    // glyphs draws 30. The loop checks the size again because `glyphs` refers to the live display
    // list.
    const size_t count = std::min(static_cast<size_t>(std::max(showCount, 0)), glyphs.size());
    for (size_t i = 0; i < count && i < glyphs.size(); ++i)
        DrawGlyph(*glyphs[i], originX, originY);
}

void MTextRender::DrawGlyph(const TextRenderGlyph& glyph, float originX, float originY)
{
    const float x = glyph.x + originX, y = glyph.y + originY;
    // For example, 0xFF112233 becomes 0x112233FF.
    const uint32_t colour = ToRgba(glyph.color), shadowColour = ToRgba(glyph.shadowColor);
    // The font is selected for every glyph because DrawGlyphText uses the font selected last, and
    // glyphs may differ in size, face or style.
    SelectFont(glyph.height, glyph.faceId, StyleCode(glyph.bold, glyph.italic), smoothing);
    // The shadow is drawn first, shifted down and right by shadowOffset, so the body is drawn over
    // it.
    const auto d = static_cast<float>(glyph.shadowOffset);
    if (glyph.shadow)
        DrawGlyphText(x + d, y + d, glyph, shadowColour);
    DrawGlyphText(x, y, glyph, colour);
    if (glyph.ruby.empty())
        return;
    if (glyph.shadow)
        DrawRuby(glyph, shadowColour, x + d, y + d);
    DrawRuby(glyph, colour, x, y);
}

void MTextRender::DrawRuby(const TextRenderGlyph& glyph, uint32_t colour, float x, float y)
{
    for (const TextRenderRuby& ruby : glyph.ruby) {
        // Each ruby record selects its own size before it is drawn.
        SelectRubyFont(ruby.size, smoothing);
        DrawRubyText(ruby.x + x, ruby.y + y, ruby, colour);
    }
}
