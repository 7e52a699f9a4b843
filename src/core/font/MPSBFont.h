#pragma once
// The font of the game's text: glyphs are rectangles of pre-rendered glyph sheets kept in a font
// document. The document's "source" list holds the sheets (texture nodes, made into textures at
// construction, from the texture cache when the document was loaded with its textures); its
// "code" object maps the UTF-8 text of each UTF-16 unit to a glyph record ("id" sheet index,
// "x" "y" "w" "h" rectangle in the sheet, "width" "height" advance and line height, "a" the
// distance from the pen up to the quad's top, "b" "d" kept unused).
//
// The document is not owned and must outlive the font. A document whose "id" is "font" but
// whose "spec" is foreign or whose "version" is not 1.08 is reported on the debug log and used
// all the same; missing required keys are fatal document errors (PSBFatal).
//
// Measuring and the has-glyph test look at the first unit of an item or text only. Records are
// read from "code" once per unit and remembered for the font's life. Main thread only.
//
// A character the document has no record for measures as nothing and is not drawn. The ones that
// texts measure or draw are gathered per document, over every font made from it, and named in a
// debug log line when a text is next drawn (EndDraw): up to kMissingNamed in a line, each
// character once per document, a later new one in a later line. A document is known by its file
// name, so one loaded again names only characters not named before (a document without a name
// is known by its address, for as long as fonts are made from it). Asking HasGlyph is no use of a
// character, nor is MeasureUnreported, the layout's own measuring of a character no text holds;
// neither is reported. The records of the documents are shared by fonts of any thread under one
// lock.
#include "src/core/font/MFont.h"
#include "src/core/psb/PSBValueRef.h"

#include <map>
#include <memory>
#include <vector>

class PSBObject;
class MPSBTexture;

struct PSBGlyphInfo {
    int32_t id = 0;
    float x = 0, y = 0, width = 0, height = 0, a = 0, b = 0, d = 0, w = 0, h = 0;
};

class MPSBFont : public MFont {
public:
    /// The version of font documents this engine reads.
    static constexpr float kDocumentVersion = 1.08f;
    /// How many missing characters one report line names.
    static constexpr size_t kMissingNamed = 8;

    /// `size` is the scale of both axes (1.0 draws the sheets pixel for pixel).
    MPSBFont(const PSBObject* document, float size);
    ~MPSBFont() override;

    MFontSize GetMaxSize() override { return {m_maxWidth, m_maxHeight}; }
    MFontSize MeasureGlyph(const MGlyphItem& item) override { return MeasureChar(item.FirstUnit()); }
    MFontSize MeasureText(const std::u16string& text) override { return MeasureChar(FirstUnit(text)); }
    MFontSize MeasureUtf8(const std::string& utf8) override;
    MFontSize MeasureChar(char16_t unit) override;
    /// MeasureChar of a character that the layout measures on its own account (no text asked for
    /// it): a character the document lacks is not reported.
    MFontSize MeasureUnreported(char16_t unit);
    bool HasGlyph(const MGlyphItem& item) override { return HasGlyph(item.FirstUnit()); }
    bool HasGlyph(const std::u16string& text) override { return HasGlyph(FirstUnit(text)); }
    bool HasGlyphUtf8(const std::string& utf8) override;
    bool HasGlyph(char16_t unit) override;
    /// The maximum size keeps the construction scale.
    void SetSize(float scale) override { m_scaleX = m_scaleY = ReadScale(scale); }
    void SetSize(float scaleX, float scaleY) override
    {
        m_scaleX = ReadScale(scaleX);
        m_scaleY = ReadScale(scaleY);
    }
    float GetSize() override { return m_scaleX; }
    MFontScale2D GetScale2D() override { return {m_scaleX, m_scaleY}; }
    /// Stored only; the sheets are drawn with their own filters.
    void SetFilter(uint32_t minFilter, uint32_t magFilter) override
    {
        m_minFilter = minFilter;
        m_magFilter = magFilter;
    }
    void DrawChar(float x, float y, const MGlyphItem& item) override { DrawGlyphDirect(x, y, item); }
    /// Names the document's missing characters that texts have met since the last report.
    void EndDraw() override;

    /// Draws the item's first unit with the pen at (x, y): the quad's top lies "a" above y.
    /// A unit without a record, or whose record names no sheet, draws nothing.
    virtual void DrawGlyphDirect(float x, float y, const MGlyphItem& item);

    /// The unit's record, read from "code" the first time. False when "code" has none.
    bool FindGlyph(char16_t unit, PSBGlyphInfo& info);

    const PSBObject* GetDocument() const { return m_document; }
    size_t GetSourceCount() const { return m_sources.size(); }
    MPSBTexture* GetSource(size_t index) const { return m_sources[index].get(); }
    uint32_t GetMinFilter() const { return m_minFilter; }
    uint32_t GetMagFilter() const { return m_magFilter; }
    /// How many times "code" was searched (once per unit looked up).
    uint32_t codeLookups = 0;

    /// What the fonts of one document have met of the characters it lacks (MPSBFont.cpp).
    struct MissingGlyphs;

private:
    void CheckDocumentKind(const PSBValueRef& root);
    MFontSize Measure(char16_t unit, bool reportMissing);
    /// Notes a character that a text uses and the document lacks.
    void NoteMissing(char16_t unit);

    const PSBObject* m_document;
    float m_scaleX, m_scaleY;
    float m_maxWidth = 0.0f, m_maxHeight = 0.0f;
    PSBValueRef m_code;
    std::vector<std::unique_ptr<MPSBTexture>> m_sources;
    std::map<char16_t, PSBGlyphInfo> m_glyphs;
    uint32_t m_minFilter = 0, m_magFilter = 0;
    MissingGlyphs* m_missing = nullptr; // shared by the fonts of the document
};
