#include "src/core/font/MEmbedFont.h"

#include "src/core/base/MTextEncoding.h"
#include "src/core/display/MUiFont.h"

MFontSize MEmbedFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

MFontSize MEmbedFont::MeasureChar(char16_t unit)
{
    MUiFont* font = GetUiFont();
    if (!font || unit == 0)
        return {};
    const MUiTextSize size = font->Measure(WideToUtf8(std::u16string(1, unit)), GetPixelSize());
    return {size.width, size.height};
}

void MEmbedFont::DrawChar(float x, float y, const MGlyphItem& item)
{
    MUiFont* font = GetUiFont();
    if (!font)
        return;
    font->Draw(WideToUtf8(item.text), x, y, GetPixelSize() * item.scale, RgbaToArgb(item.color));
}
