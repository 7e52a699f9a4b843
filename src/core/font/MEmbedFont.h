#pragma once
// The font of the engine's own texts (the common dialogs, the resource meter), for now drawn
// through the process's box font (GetUiFont): each unit is measured and drawn on its own at
// 24 pixels x the scale. Without a box font every unit measures as zero and nothing is drawn, so
// the boxes keep their margins and still work. The item colour is used as given.
//
// Measuring and the has-glyph test look at the first unit of an item or text; every unit has a
// glyph. Main thread only.
#include "src/core/font/MFont.h"

class MEmbedFont : public MFont {
public:
    /// Pixel height of a line at scale 1.0.
    static constexpr float kBaseSize = 24.0f;

    explicit MEmbedFont(float scale) : m_scale(scale) {}

    MFontSize GetMaxSize() override { return {GetPixelSize(), GetPixelSize()}; }
    MFontSize MeasureGlyph(const MGlyphItem& item) override { return MeasureChar(item.FirstUnit()); }
    MFontSize MeasureText(const std::u16string& text) override { return MeasureChar(FirstUnit(text)); }
    MFontSize MeasureUtf8(const std::string& utf8) override;
    MFontSize MeasureChar(char16_t unit) override;
    bool HasGlyph(const MGlyphItem&) override { return true; }
    bool HasGlyph(const std::u16string&) override { return true; }
    bool HasGlyphUtf8(const std::string&) override { return true; }
    bool HasGlyph(char16_t) override { return true; }
    void SetSize(float scale) override { m_scale = scale; }
    float GetSize() override { return m_scale; }
    /// The item's text with its top-left at (x, y), at the item's scale.
    void DrawChar(float x, float y, const MGlyphItem& item) override;

    float GetPixelSize() const { return kBaseSize * m_scale; }

private:
    float m_scale;
};
