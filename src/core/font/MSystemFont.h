#pragma once
// Text in any installed face, rendered by the platform's rasteriser (MGlyphRasterizer): each
// glyph item's text is rendered whole into a 48 x 48 coverage cell and copied as alpha into one
// shared A8 atlas of 1,764 cells (42 x 42), reused in least-recently-used order through an
// MFontCache. Drawing a cached glyph again is one quad from the atlas.
//
// The atlas is made of pages, each a texture 2048 pixels wide holding six rows of cells (252
// cells, 576 KiB): a page is made when the first cell on it is taken, and the cells are taken
// in page order, so a game that shows a few hundred distinct glyphs keeps one page rather than
// the whole 4 MiB atlas. The cache's first cell taken (its highest index) is the first place of
// the first page (CellPlace).
//
// Shared by every MSystemFont of the process: the atlas, the cell cache and the list of
// (face, pixel size) records addressed by a 1-based index; two fonts with the same face and
// size share their record and their cells. A font renders at scale x 24 x factor pixels, factor
// being the scale of the item being drawn (1.0 while measuring), so scaled items are rendered at
// a larger size rather than stretched; unequal x and y scales render at the smaller one and
// stretch the quad along the other axis.
//
// The record list holds at most kMaxRecords entries: when a new (face, size) would go past it,
// the least recently used record is given to it and the cells rendered for the old one are
// dropped from the cache, so an animated scale does not grow the list without bound. Ordinary
// use keeps the first-come index order.
//
// The atlas and the cache belong to the display's device: they are given back before the
// device goes (the display's device-release hook) and made again on the next use. When the
// device gives no page, fonts measure as usual and draw nothing from it. Main thread only; the
// shared state is not locked.
#include "src/core/font/MFont.h"
#include "src/core/font/MFontCache.h"

#include <string>

class MTextureRecord;

class MSystemFont : public MFont {
public:
    static constexpr int kAtlasSize = 2048; // the width of a page
    static constexpr int kCellSize = 48;
    static constexpr uint32_t kCellsPerRow = 42;
    static constexpr uint32_t kCellCount = 42 * 42;
    static constexpr uint32_t kPageRows = 6;
    static constexpr int kPageHeight = static_cast<int>(kPageRows) * kCellSize;
    static constexpr uint32_t kCellsPerPage = kCellsPerRow * kPageRows;
    static constexpr uint32_t kPageCount = kCellCount / kCellsPerPage;
    static constexpr size_t kMaxRecords = 64;
    /// Pixel size at scale 1.0.
    static constexpr float kBaseSize = 24.0f;
    /// |sx - sy| below this counts as equal scales.
    static constexpr float kScaleTolerance = 1.1920929e-6f;

    /// `face` names the face (UTF-8, empty for the default Japanese face); `size` is the scale.
    MSystemFont(const std::string& face, float size);

    MFontSize GetMaxSize() override;
    MFontSize MeasureGlyph(const MGlyphItem& item) override { return MeasureText(item.text); }
    /// The whole text rendered as one string, clipped to the 48 x 48 cell.
    MFontSize MeasureText(const std::u16string& text) override;
    MFontSize MeasureUtf8(const std::string& utf8) override;
    MFontSize MeasureChar(char16_t unit) override { return MeasureText(std::u16string(1, unit)); }
    bool HasGlyph(const MGlyphItem&) override { return true; }
    bool HasGlyph(const std::u16string&) override { return true; }
    bool HasGlyphUtf8(const std::string&) override { return true; }
    bool HasGlyph(char16_t) override { return true; }
    void SetSize(float scale) override;
    void SetSize(float scaleX, float scaleY) override;
    float GetSize() override { return m_scale; }
    MFontScale2D GetScale2D() override { return {m_ratioX * m_scale, m_ratioY * m_scale}; }
    /// Stored only.
    void SetFilter(uint32_t minFilter, uint32_t magFilter) override
    {
        m_minFilter = minFilter;
        m_magFilter = magFilter;
    }
    void DrawChar(float x, float y, const MGlyphItem& item) override;

    /// Finds or adds the record of the current face and pixel size.
    void RefreshFontInfo();
    /// The cell of `key`, rendered when the cache did not hold it.
    MFontCacheCell& GetGlyphCell(const MFontGlyphKey& key);
    /// Renders the key's text into the cell's place in the atlas and records its size.
    void RenderGlyph(MFontCacheCell& cell, const MFontGlyphKey& key);

    uint32_t GetFontInfo() const { return m_fontInfo; }
    float GetRatioX() const { return m_ratioX; }
    float GetRatioY() const { return m_ratioY; }
    float GetFactor() const { return m_factor; }
    const std::u16string& GetFace() const { return m_face; }

    /// Where cell `index` of the cache lies: its page and its top-left pixel on the page.
    struct CellPlacement {
        uint32_t page;
        int x, y;
    };
    static CellPlacement CellPlace(uint32_t index);

    // The shared state, for the platform and for tests.
    /// The atlas's first page, or null (not made yet, or refused by the device).
    static MTextureRecord* SharedAtlas() { return SharedAtlasPage(0); }
    /// Page `page` of the atlas, or null (not made yet, or refused by the device).
    static MTextureRecord* SharedAtlasPage(uint32_t page);
    /// The cell cache (made on first use).
    static MFontCache& SharedCache();
    /// Face and pixel size of record `index` (1-based); false when there is none.
    static bool RecordOf(uint32_t index, std::u16string& face, float& size);
    static size_t RecordCount();
    /// Gives the atlas back to its device and forgets the cache; the next use makes them again.
    static void ReleaseSharedAtlas();
    /// Forgets the records too (tests).
    static void ResetSharedState();

private:
    // The record of this font, checked against a record reused for another face or size.
    uint32_t CurrentFontInfo();

    std::u16string m_face;
    float m_factor = 1.0f;
    float m_scale;
    float m_ratioX = 1.0f, m_ratioY = 1.0f;
    uint32_t m_fontInfo = 0;
    uint32_t m_fontInfoGeneration = 0;
    uint32_t m_minFilter = 0, m_magFilter = 0;
};
