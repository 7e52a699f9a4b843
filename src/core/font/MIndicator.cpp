#include "src/core/font/MIndicator.h"

#include "src/core/base/MSaturatingInt.h"
#include "src/core/font/MGlyphQuad.h"

#include <cmath>

MIndicator::MIndicator(std::unique_ptr<MFont> font, float spacingX, float spacingY)
    : spacingX(spacingX),
      spacingY(spacingY),
      m_font(std::move(font))
{}

MIndicator::~MIndicator() = default;

void MIndicator::Print(const std::string& utf8)
{
    m_font->LayoutUtf8(utf8, m_items);
    Relayout();
}

void MIndicator::Relayout()
{
    const MFontSize size = m_font->MeasureGlyphs(m_items, spacingX, spacingY);
    SetFixedSize(size.width, size.height);
    m_inked = m_font->CullsOffScreen() && m_font->LaidOutInk(m_items, 0.0f, spacingX, spacingY, m_ink);
}

void MIndicator::SetPosition(float x, float y)
{
    m_x = x;
    m_y = y;
}

void MIndicator::GetPosition(float& x, float& y)
{
    x = m_x;
    y = m_y;
}

void MIndicator::Draw(int arg)
{
    float x = m_x, y = m_y;
    if (integerCoordinates) {
        x = std::trunc(x);
        y = std::trunc(y);
    }
    // A label wholly off the screen is not drawn (with a font that renders as it is asked), so that
    // its glyphs are not measured or rendered again frame after frame (a page of labels far larger
    // than the screen). What it shows is its glyphs' ink where they draw it, as it was laid out
    // (not its measured box, which a negative spacing makes 0 wide while the glyphs run left).
    const auto offScreen = [&] {
        const MRectF& ink = m_ink[alignment == 1 || alignment == 2 ? alignment : 0];
        return !m_inked || IsOffScreen(x + ink.left, y + ink.top, x + ink.right, y + ink.bottom);
    };
    if (!m_font->CullsOffScreen() || !offScreen())
        m_font->DrawTextBox(m_items, opacity, alignment, 0.0f, x, y, spacingX, spacingY);
    MFixedSizeView::Draw(arg);
}

MIndicatorOpacityAnime::MIndicatorOpacityAnime(MIndicator* indicator, uint32_t duration, int32_t easing, float from,
                                               float to)
    : MValueAnime(from, to, duration, 1, easing),
      indicator(indicator)
{}

void MIndicatorOpacityAnime::Apply(int32_t step)
{
    MValueAnime::Apply(step);
    if (indicator)
        indicator->opacity = SaturatingInt(current);
}
