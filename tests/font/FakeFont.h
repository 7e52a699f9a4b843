#pragma once
// A font of fixed metrics for the tests of the text engine, the console and the indicator:
// every unit is `glyphWidth` x `glyphHeight` times the font scale (units listed in `widths`
// have their own width, 0 has no glyph), measured by its first unit; every draw is recorded.
#include "src/core/base/MTextEncoding.h"
#include "src/core/font/MFont.h"
#include "src/core/task/MClipDisplay.h"

#include <map>
#include <string>
#include <vector>

class FakeFont : public MFont {
public:
    struct Draw {
        float x, y;
        MGlyphItem item;
        MClipRect clip; // the clip display's rectangle at the time of the draw
    };

    FakeFont(float width = 10.0f, float height = 20.0f) : glyphWidth(width), glyphHeight(height) {}
    ~FakeFont() override
    {
        if (deleted)
            *deleted = true;
    }

    MFontSize GetMaxSize() override { return {glyphWidth * scale, glyphHeight * scale}; }
    MFontSize MeasureGlyph(const MGlyphItem& item) override { return MeasureChar(item.FirstUnit()); }
    MFontSize MeasureText(const std::u16string& text) override { return MeasureChar(FirstUnit(text)); }
    MFontSize MeasureUtf8(const std::string& utf8) override { return MeasureText(Utf8ToWide(utf8)); }
    MFontSize MeasureChar(char16_t unit) override
    {
        if (unit == 0)
            return {};
        auto own = widths.find(unit);
        return {(own == widths.end() ? glyphWidth : own->second) * scale, glyphHeight * scale};
    }
    bool HasGlyph(const MGlyphItem& item) override { return HasGlyph(item.FirstUnit()); }
    bool HasGlyph(const std::u16string& text) override { return HasGlyph(FirstUnit(text)); }
    bool HasGlyphUtf8(const std::string& utf8) override { return HasGlyph(Utf8ToWide(utf8)); }
    bool HasGlyph(char16_t unit) override { return unit != 0; }
    void SetSize(float s) override { scale = s; }
    float GetSize() override { return scale; }
    void DrawChar(float x, float y, const MGlyphItem& item) override
    {
        MClipDisplay* clipDisplay = GetClipDisplay();
        draws.push_back({x, y, item, clipDisplay ? clipDisplay->GetClipRect() : MClipRect{}});
    }
    void BeginDraw() override { ++begins; }
    void EndDraw() override { ++ends; }

    // The drawn texts joined, as UTF-8.
    std::string DrawnText() const
    {
        std::u16string text;
        for (const Draw& d : draws)
            text += d.item.text;
        return WideToUtf8(text);
    }

    float glyphWidth, glyphHeight;
    float scale = 1.0f;
    std::map<char16_t, float> widths;
    std::vector<Draw> draws;
    int begins = 0, ends = 0;
    bool* deleted = nullptr;
};

// The items' texts joined as UTF-8 (line breaks included).
inline std::string ItemsText(const std::vector<MGlyphItem>& items)
{
    std::u16string text;
    for (const MGlyphItem& item : items)
        text += item.text;
    return WideToUtf8(text);
}
