#pragma once
// A positioned text label: UTF-8 text with the font's inline tags is laid out once into glyph
// items and drawn every frame with one font; the view's size follows the text. The indicator
// owns its font. Main thread only.
#include "src/core/font/MFont.h"
#include "src/core/task/MAnime.h"
#include "src/core/task/MView.h"

#include <memory>
#include <string>
#include <vector>

class MIndicator : public MFixedSizeView {
public:
    /// Owns `font`; an empty label of size (0, 0).
    MIndicator(std::unique_ptr<MFont> font, float spacingX, float spacingY);
    ~MIndicator() override;

    /// Replaces the items by the laid-out text, then Relayout.
    void Print(const std::string& utf8);
    /// The size becomes what the font measures for the items (after the font's scale or the
    /// spacing changed).
    void Relayout();

    void SetPosition(float x, float y) override;
    void GetPosition(float& x, float& y) override;
    /// The items as a text box (box width 0) at the position.
    void Draw(int arg) override;

    MFont& GetFont() const { return *m_font; }
    const std::vector<MGlyphItem>& GetItems() const { return m_items; }

    float spacingX, spacingY;        // gap between glyphs; gap between lines
    bool integerCoordinates = false; // the position is truncated to whole units when drawn
    int32_t opacity = 255;
    int32_t alignment = 0; // 0 left, 1 centre, 2 right

private:
    std::unique_ptr<MFont> m_font;
    std::vector<MGlyphItem> m_items;
    // Where the items' ink lies from the position for each alignment, as last laid out; none
    // when they draw no ink.
    MRectF m_ink[3];
    bool m_inked = false;
    float m_x = 0.0f, m_y = 0.0f;
};

/// Fades an indicator (not owned): every step writes the integer part of the value as its
/// opacity.
class MIndicatorOpacityAnime : public MValueAnime {
public:
    MIndicatorOpacityAnime(MIndicator* indicator, uint32_t duration, int32_t easing, float from, float to);
    void Apply(int32_t step) override;

    MIndicator* indicator;
};
