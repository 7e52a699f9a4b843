#include "src/core/font/MPSBFont.h"

#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/font/MGlyphQuad.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/texture/MPSBTexture.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

// What the fonts of one document have met of the characters it lacks.
struct MPSBFont::MissingGlyphs {
    std::string name;         // the document, as the report names it
    std::set<char16_t> named; // every unit a report has named (each is named once)
    std::u16string pending;   // units met since the last report, each once, in the order met
    bool more = false;        // further new ones were met beyond those; they are named when next met
    std::atomic<bool> hasPending{false};
    uint32_t fonts = 0;
};

namespace {

// The documents' records, kept for the process's life (a font may be deleted during exit).
struct MissingRegistry {
    std::mutex mutex;
    // Documents with fonts; an entry goes with the last font, as its document may go then too.
    std::map<const PSBObject*, MPSBFont::MissingGlyphs> documents;
    // The units named for documents read from files: a file loaded again names only new ones.
    std::map<std::string, std::set<char16_t>> namedByFile;
};

MissingRegistry& Missing()
{
    static MissingRegistry* const registry = new MissingRegistry;
    return *registry;
}

std::string DocumentName(const PSBObject& document)
{
    if (!document.Name().empty())
        return document.Name();
    PSBValueRef label;
    if (document.Root().FindKey("label", &label) && label.Kind() == kPSBKindString)
        return std::string("labelled '") + label.ToString() + "'";
    return "(a document in memory)";
}

// "夜 U+591C": the character itself when it shows on its own (not a space or half a pair).
std::string Describe(char16_t unit)
{
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unit));
    if (unit == u' ' || (unit >= 0xD800 && unit <= 0xDFFF))
        return code;
    return WideToUtf8(std::u16string(1, unit)) + " " + code;
}

} // namespace

MPSBFont::MPSBFont(const PSBObject* document, float size)
    : m_document(document),
      m_scaleX(ReadScale(size)),
      m_scaleY(ReadScale(size))
{
    const PSBValueRef root = document->Root();
    CheckDocumentKind(root);
    m_maxWidth = root.GetKey("maxWidth").ToFloat() * m_scaleX;
    m_maxHeight = root.GetKey("maxHeight").ToFloat() * m_scaleY;
    m_code = root.GetKey("code");
    const PSBValueRef sources = root.GetKey("source");
    // Every sheet is known before any is made: what they leave blank is counted for the document
    // as a whole.
    std::vector<PSBValueRef> sheets;
    sheets.reserve(sources.Count());
    for (uint32_t i = 0; i < sources.Count(); ++i)
        sheets.push_back(sources.Item(i));
    m_sources = CreateTexturesFromPSB(sheets);
    // Last, so that a font whose document failed above (a fatal error that a test may catch)
    // leaves no record behind.
    MissingRegistry& registry = Missing();
    std::lock_guard<std::mutex> lock(registry.mutex);
    MissingGlyphs& missing = registry.documents[document];
    if (missing.fonts++ == 0) {
        missing.name = DocumentName(*document);
        if (!document->Name().empty())
            missing.named = registry.namedByFile[document->Name()];
    }
    m_missing = &missing;
}

MPSBFont::~MPSBFont()
{
    MissingRegistry& registry = Missing();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (--m_missing->fonts == 0)
        registry.documents.erase(m_document);
}

void MPSBFont::NoteMissing(char16_t unit)
{
    // Control characters (a line's end, a tab) are not drawn by any font.
    if (unit < 0x20)
        return;
    std::lock_guard<std::mutex> lock(Missing().mutex);
    MissingGlyphs& missing = *m_missing;
    if (missing.named.count(unit) != 0 || missing.pending.find(unit) != std::u16string::npos)
        return;
    if (missing.pending.size() < kMissingNamed) {
        missing.pending.push_back(unit);
        missing.hasPending = true;
    } else {
        missing.more = true;
    }
}

void MPSBFont::EndDraw()
{
    if (!m_missing->hasPending)
        return;
    MissingRegistry& registry = Missing();
    std::lock_guard<std::mutex> lock(registry.mutex);
    MissingGlyphs& missing = *m_missing;
    if (!missing.hasPending)
        return;
    std::string list;
    for (char16_t unit : missing.pending)
        list += (list.empty() ? "" : ", ") + Describe(unit);
    if (missing.more)
        list += ", ...";
    DebugLog(0, __FILE__, __LINE__, __func__,
             "font document %s has no glyph for %s; these characters are not drawn (each missing character is "
             "named once)\n",
             ShownInLog(missing.name).c_str(), ShownInLog(list).c_str());
    missing.named.insert(missing.pending.begin(), missing.pending.end());
    if (!m_document->Name().empty())
        registry.namedByFile[m_document->Name()].insert(missing.pending.begin(), missing.pending.end());
    missing.pending.clear();
    missing.more = false;
    missing.hasPending = false;
}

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
                 ShownInLog(root.GetKey("label").ToString()).c_str());
        return;
    }
    const float version = root.GetKey("version").ToFloat();
    if (version < kDocumentVersion) {
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "font file '%s' version is too old. update GlyphKiln, export font file again.\n",
                 ShownInLog(root.GetKey("label").ToString()).c_str());
    } else if (version > kDocumentVersion) {
        DebugLog(0, __FILE__, __LINE__, __func__, "font file '%s' version is too new. update orvek.\n",
                 ShownInLog(root.GetKey("label").ToString()).c_str());
    }
}

MFontSize MPSBFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

bool MPSBFont::HasGlyphUtf8(const std::string& utf8) { return HasGlyph(Utf8ToWide(utf8)); }

MFontSize MPSBFont::MeasureChar(char16_t unit) { return Measure(unit, true); }

MFontSize MPSBFont::MeasureUnreported(char16_t unit) { return Measure(unit, false); }

MFontSize MPSBFont::Measure(char16_t unit, bool reportMissing)
{
    PSBGlyphInfo info;
    if (!FindGlyph(unit, info)) {
        if (reportMissing)
            NoteMissing(unit);
        return {};
    }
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
    if (!FindGlyph(item.FirstUnit(), info)) {
        if (!item.text.empty())
            NoteMissing(item.FirstUnit());
        return;
    }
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
