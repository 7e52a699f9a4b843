#include "src/core/font/MPSBFont.h"

#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/font/MGlyphQuad.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MPSBTexture.h"

#include <cstring>

MPSBFont::MPSBFont(const PSBObject* document, float size) : m_document(document), m_scaleX(size), m_scaleY(size)
{
    const PSBValueRef root = document->Root();
    CheckDocumentKind(root);
    m_maxWidth = root.GetKey("maxWidth").ToFloat() * m_scaleX;
    m_maxHeight = root.GetKey("maxHeight").ToFloat() * m_scaleY;
    m_code = root.GetKey("code");
    const PSBValueRef sources = root.GetKey("source");
    const uint32_t count = sources.Count();
    m_sources.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        m_sources.push_back(CreateTextureFromPSB(sources.Item(i)));
}

MPSBFont::~MPSBFont() = default;

// A document made for another platform or by another version of the font exporter still loads;
// the texts only tell the developer to export it again.
void MPSBFont::CheckDocumentKind(const PSBValueRef& root)
{
    PSBValueRef id;
    if (!root.FindKey("id", &id) || std::strcmp(id.ToString(), "font") != 0)
        return;
    const std::string spec = root.GetKey("spec").ToString();
    if (spec != PlatformSpec() && spec != "common") {
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "font file '%s' has not adaptive spec of font file. export psb again.\n",
                 root.GetKey("label").ToString());
        return;
    }
    const float version = root.GetKey("version").ToFloat();
    if (version < kDocumentVersion) {
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "font file '%s' version is too old. update GlyphKiln, export font file again.\n",
                 root.GetKey("label").ToString());
    } else if (version > kDocumentVersion) {
        DebugLog(0, __FILE__, __LINE__, __func__, "font file '%s' version is too new. update orvek.\n",
                 root.GetKey("label").ToString());
    }
}

MFontSize MPSBFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

bool MPSBFont::HasGlyphUtf8(const std::string& utf8) { return HasGlyph(Utf8ToWide(utf8)); }

MFontSize MPSBFont::MeasureChar(char16_t unit)
{
    PSBGlyphInfo info;
    if (!FindGlyph(unit, info))
        return {};
    return {info.width * m_scaleX, info.height * m_scaleY};
}

bool MPSBFont::HasGlyph(char16_t unit)
{
    PSBGlyphInfo info;
    return FindGlyph(unit, info);
}

bool MPSBFont::FindGlyph(char16_t unit, PSBGlyphInfo& info)
{
    auto known = m_glyphs.find(unit);
    if (known != m_glyphs.end()) {
        info = known->second;
        return true;
    }
    ++codeLookups;
    PSBValueRef record;
    if (!m_code.FindKey(WideToUtf8(std::u16string(1, unit)), &record))
        return false;
    info.id = record.GetKey("id").ToInt();
    info.x = record.GetKey("x").ToFloat();
    info.y = record.GetKey("y").ToFloat();
    info.width = record.GetKey("width").ToFloat();
    info.height = record.GetKey("height").ToFloat();
    info.w = record.GetKey("w").ToFloat();
    info.h = record.GetKey("h").ToFloat();
    info.a = record.GetKey("a").ToFloat();
    info.b = record.GetKey("b").ToFloat();
    info.d = record.GetKey("d").ToFloat();
    m_glyphs.emplace(unit, info);
    return true;
}

void MPSBFont::DrawGlyphDirect(float x, float y, const MGlyphItem& item)
{
    PSBGlyphInfo info;
    if (!FindGlyph(item.FirstUnit(), info))
        return;
    // A record naming a sheet the document does not have draws nothing rather than reading
    // past the list.
    if (info.id < 0 || static_cast<size_t>(info.id) >= m_sources.size())
        return;
    MPSBTexture& sheet = *m_sources[static_cast<size_t>(info.id)];
    if (!sheet.texture || sheet.texture->width <= 0 || sheet.texture->height <= 0)
        return;
    sheet.Bind();
    const float s = item.scale;
    const float sheetW = static_cast<float>(sheet.texture->width), sheetH = static_cast<float>(sheet.texture->height);
    MGlyphQuad quad;
    quad.left = x;
    quad.right = x + info.w * m_scaleX * s;
    quad.top = y - info.a * m_scaleY * s;
    quad.bottom = y + (info.h - info.a) * m_scaleY * s;
    quad.u0 = info.x / sheetW;
    quad.u1 = (info.x + info.w) / sheetW;
    quad.v0 = info.y / sheetH;
    quad.v1 = (info.y + info.h) / sheetH;
    quad.argb = RgbaToArgb(item.color);
    DrawGlyphQuad(quad, sheet.texture);
}
