#pragma once
// A positioned text label: the text is measured once when printed, the view's size follows it,
// and every draw writes its lines with the label's font, top-left corner at the position.

#include "src/core/dialog/MEmbedFont.h"
#include "src/core/task/MView.h"

#include <memory>
#include <string>
#include <vector>

class MIndicator : public MFixedSizeView {
public:
    /// Takes ownership of `font`.
    MIndicator(MEmbedFont* font, float spacingX, float spacingY);

    /// Lays the text out (lines at '\n') and sets the view's size to its extent.
    void Print(const std::string& text);

    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    void Draw(int arg) override;

    MEmbedFont& GetFont() const { return *m_font; }
    const std::string& GetText() const { return m_text; }

    /// Colour of the glyphs, 0xAARRGGBB; the opacity (0..255) scales its alpha.
    uint32_t color = 0xFFFFFFFF;
    int32_t opacity = 255;

private:
    std::unique_ptr<MEmbedFont> m_font;
    float m_spacingX;
    float m_spacingY;
    float m_x = 0.0f;
    float m_y = 0.0f;
    std::string m_text;
    std::vector<std::string> m_lines;
    std::vector<float> m_lineTops;
};
