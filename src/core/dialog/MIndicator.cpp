/*
 * Holds a printed text as lines, with each line's top offset measured once in Print. Print also
 * sets the view's fixed size from the whole extent. Draw writes each line at the position plus its
 * offset.
 */
#include "src/core/dialog/MIndicator.h"

#include <algorithm>

MIndicator::MIndicator(MEmbedFont* font, float spacingX, float spacingY)
    : m_font(font),
      m_spacingX(spacingX),
      m_spacingY(spacingY)
{}

void MIndicator::Print(const std::string& text)
{
    m_text = text;
    m_lines = SplitTextLines(text);
    m_lineTops.clear();
    float top = 0.0f;
    for (const std::string& line : m_lines) {
        m_lineTops.push_back(top);
        // Each top is the previous top plus the line's height plus spacingY, the same sum
        // MeasureTextUtf8 builds.
        top += m_font->MeasureTextUtf8(line, m_spacingX, 0.0f).height + m_spacingY;
    }
    const MTextExtent extent = m_font->MeasureTextUtf8(text, m_spacingX, m_spacingY);
    SetFixedSize(extent.width, extent.height);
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
    // Opacity is clamped, then scales alpha: alpha 255 at opacity 128 gives 128.
    const uint32_t alpha = (color >> 24) * static_cast<uint32_t>(std::clamp(opacity, 0, 255)) / 255u;
    const uint32_t argb = (alpha << 24) | (color & 0x00FFFFFFu);
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_font->DrawLine(m_lines[i], m_x, m_y + m_lineTops[i], m_spacingX, argb);
    MFixedSizeView::Draw(arg);
}
