#pragma once
// Text in any installed face, rendered by the platform's rasteriser (MGlyphRasterizer): the ink of
// each glyph item's text is rendered whole into a coverage cell and copied as alpha into a shared A8
// atlas, whose 48 x 48 cells (1,764 of them, 42 x 42) are reused in least-recently-used order
// through an MFontCache. Drawing a cached glyph again is one quad from the atlas: the whole ink at
// its place from the pen, wherever the face puts it (left of the pen, as the hook of a "j", past
// the advance, as an "f", above or below the line), overlapping the neighbours there; the text
// measures its advance and its line all the same.
//
// The ink lies in its cell within one clear texel on every side, which is drawn with it: the atlas
// is sampled without smoothing, so a quad whose edge falls on a pixel's centre (text at a half
// pixel) may sample the texel on either side of the ink's edge there, and the margin keeps that
// from cutting an outer column or row of ink.
//
// A glyph (or text) whose ink does not fit 46 x 46 within a 48-pixel cell (from about scale 2 in the
// default face, whose tallest ink, a "j" or a kanji, is about the pixel size) takes a cell of a
// larger class instead: 96 x 96 (441 cells) or 192 x 192 (300 cells), each class with its own
// cache reused in the same order, so the glyphs that fit keep the 48-pixel cells as they were. One
// larger even than 190 (from about scale 8 in the default face) is rendered again at the largest
// size whose ink fits a 192-pixel cell and drawn magnified to its ink's own box: every glyph is
// drawn whole, and measures as it is drawn.
//
// A frame that needs more distinct glyphs of one class than its cells hold (a 4K screen full of
// distinct kanji) would render some of them again every frame. So a cell that the frame being run
// has already needed (drawn or measured it: text is measured to be drawn, a box its lines before it
// draws them, a label when its text is set) is not given to another glyph: its class's cache grows
// by a page's cells instead, while the pages of every class together stay within the atlas's
// budget (kAtlasBudget). Past it the cache is overrun: the glyph takes the least recently used
// cell but leaves it the next one taken, so that the glyphs past what the cells hold take that
// cell in turn while the rest keep theirs, and a frame needing N glyphs of a class of C cells
// renders N - C + 1 of them rather than every one (the least recently used cell would be one the
// frame still needs, and each glyph would take the cell of the next). What such a glyph measures is
// kept apart (at most 32,768 of them), so that a box measuring it again before it draws it does not
// render it for its size. Frames are the loop's (MLooper::frameCounter); without a loop nothing
// grows and cells are taken in the designed order. What grew stays until the atlas goes with its
// device.
//
// A glyph the face draws in colours of its own (a colour emoji face) keeps them: it takes a cell
// of a colour class of the same size (kColorClass on), whose pages hold 32-bit texels, and is drawn
// with the item's alpha alone, its own colours untouched. A face of fixed sizes (a bitmap face, a
// colour emoji face) is drawn at the size asked for, as the rasteriser scales its nearest size.
//
// The atlas is made of pages 2048 pixels wide, each holding some rows of one class's cells (six
// rows of 48, three of 96, two of 192): a page is made when the first cell on it is taken, and the
// cells are taken in page order, so a game that shows a few hundred distinct glyphs keeps one page
// rather than the whole atlas, and a class no glyph needs has none. A cache's first cell taken
// (its highest index) is the first place of its first page (CellPlace).
//
// Shared by every MSystemFont of the process: the atlas, the cell caches and the list of
// (face, pixel size) records addressed by a 1-based index; two fonts with the same face and
// size share their record and their cells. A font renders at scale x 24 x factor pixels (whole
// pixels, at most kMaxPixelSize), factor being the scale of the item being drawn or measured (1.0
// for a text measured on its own), so scaled items are rendered at a larger size rather than
// stretched, and an item of scale s measures as the font of scale x s does; unequal x and y scales
// render at the smaller one and stretch the quad along the other axis. A scale that is NaN, from
// wherever it comes, reads as 0 (ReadScale).
//
// The record list holds at most kMaxRecords entries: when a new (face, size) would go past it,
// the least recently used record is given to it and the cells rendered for the old one are
// dropped from the caches, so an animated scale does not grow the list without bound. Ordinary
// use keeps the first-come index order.
//
// The atlas and the caches belong to the display's device: they are given back before the
// device goes (the display's device-release hook) and made again on the next use. When the
// device gives no page, fonts measure as usual and draw nothing from it. Main thread only; the
// shared state is not locked.
#include "src/core/font/MFont.h"
#include "src/core/font/MFontCache.h"

#include <iterator>
#include <string>

class MTextureRecord;

/// A size of the system font's atlas cells, with its own cache and pages.
struct MSystemFontCellClass {
    int edge; // of a square cell, in pixels
    uint32_t cellsPerRow;
    uint32_t pageRows; // rows of cells on a page
    uint32_t pageCount;

    constexpr uint32_t CellsPerPage() const { return cellsPerRow * pageRows; }
    constexpr uint32_t CellCount() const { return CellsPerPage() * pageCount; }
    constexpr int PageHeight() const { return static_cast<int>(pageRows) * edge; }
    /// Clear texels around the ink in its cell, drawn with it.
    static constexpr int kMargin = 1;
    /// The ink a cell holds on each side: its edge less the clear margin around the ink.
    constexpr int InkRoom() const { return edge - 2 * kMargin; }
};

class MSystemFont : public MFont {
public:
    using CellClass = MSystemFontCellClass;
    /// The 48-pixel cells first, then the larger classes in growing size.
    static constexpr CellClass kCellClasses[] = {{48, 42, 6, 7}, {96, 21, 3, 7}, {192, 10, 2, 15}};
    static constexpr size_t kClassCount = std::size(kCellClasses);
    /// The colour classes: class kColorClass + c holds colour glyphs of class c's size, a page of
    /// each to begin with.
    static constexpr CellClass kColorCellClasses[] = {{48, 42, 6, 1}, {96, 21, 3, 1}, {192, 10, 2, 1}};
    static constexpr size_t kColorClass = kClassCount;
    static constexpr size_t kAllClasses = kClassCount + std::size(kColorCellClasses);
    /// The geometry of a class, coverage or colour.
    static constexpr const CellClass& KindOf(size_t cellClass)
    {
        return cellClass < kClassCount ? kCellClasses[cellClass] : kColorCellClasses[cellClass - kColorClass];
    }

    static constexpr int kAtlasSize = 2048; // the width of a page
    // The 48-pixel class.
    static constexpr int kCellSize = kCellClasses[0].edge;
    static constexpr uint32_t kCellsPerRow = kCellClasses[0].cellsPerRow;
    static constexpr uint32_t kCellCount = kCellClasses[0].CellCount();
    static constexpr uint32_t kPageRows = kCellClasses[0].pageRows;
    static constexpr int kPageHeight = kCellClasses[0].PageHeight();
    static constexpr uint32_t kCellsPerPage = kCellClasses[0].CellsPerPage();
    static constexpr uint32_t kPageCount = kCellClasses[0].pageCount;
    /// Edge of the largest cell.
    static constexpr int kLargestCell = kCellClasses[kClassCount - 1].edge;
    static constexpr int kCellMargin = CellClass::kMargin;
    /// Ink larger than this on a side is rendered smaller and magnified.
    static constexpr int kLargestInk = kCellClasses[kClassCount - 1].InkRoom();
    /// Pixel sizes are capped here (the rasteriser's own limit).
    static constexpr int kMaxPixelSize = 65535;
    static constexpr size_t kMaxRecords = 64;
    /// The most bytes the atlas's pages of every class may take together: with the designed
    /// counts (about 19 MiB) and growth, a 3840 x 2160 screen full of distinct glyphs of one class.
    static constexpr size_t kAtlasBudget = size_t{64} << 20;
    /// Pixel size at scale 1.0.
    static constexpr float kBaseSize = 24.0f;
    /// |sx - sy| below this counts as equal scales.
    static constexpr float kScaleTolerance = 1.1920929e-6f;

    /// `face` names the face (UTF-8, empty for the default Japanese face); `size` is the scale.
    MSystemFont(const std::string& face, float size);

    MFontSize GetMaxSize() override;
    MFontSize MeasureGlyph(const MGlyphItem& item) override { return MeasureText(item.text); }
    /// The whole text rendered as one string, as it is drawn.
    MFontSize MeasureText(const std::u16string& text) override;
    MFontSize MeasureUtf8(const std::string& utf8) override;
    MFontSize MeasureChar(char16_t unit) override { return MeasureText(std::u16string(1, unit)); }
    /// The item rendered at its scale, as DrawChar draws it.
    MFontSize MeasureItem(const MGlyphItem& item) override;
    /// The item rendered at its scale, and its whole ink with the clear margin, as DrawChar draws it.
    MGlyphInk MeasureItemInk(const MGlyphItem& item) override;
    bool HasGlyph(const MGlyphItem&) override { return true; }
    bool HasGlyph(const std::u16string&) override { return true; }
    bool HasGlyphUtf8(const std::string&) override { return true; }
    bool HasGlyph(char16_t) override { return true; }
    void SetSize(float scale) override;
    void SetSize(float scaleX, float scaleY) override;
    float GetSize() override { return m_scale; }
    /// The scales as they were set.
    MFontScale2D GetScale2D() override { return {m_scaleX, m_scaleY}; }
    /// Stored only.
    void SetFilter(uint32_t minFilter, uint32_t magFilter) override
    {
        m_minFilter = minFilter;
        m_magFilter = magFilter;
    }
    void DrawChar(float x, float y, const MGlyphItem& item) override;
    /// Its glyphs are rendered as they are asked for: text off the screen is left alone.
    bool CullsOffScreen() const override { return true; }
    /// Two ems at the items' largest scale (the base's), or as far as the face's ink reaches when
    /// that is further (FaceReach: a face may draw a glyph several ems wide, or far above its
    /// line), with two pixels more (the pen's whole pixels, the clear margin drawn with the ink); as
    /// far again as a stretch along one axis draws it. Only lines not yet measured are culled by it.
    float InkReach(const std::vector<MGlyphItem>& items) override;

    /// Finds or adds the record of the current face and pixel size.
    void RefreshFontInfo();
    /// The cell of `key`, rendered when no cache held it.
    MFontCacheCell& GetGlyphCell(const MFontGlyphKey& key);

    uint32_t GetFontInfo() const { return m_fontInfo; }
    float GetRatioX() const { return m_ratioX; }
    float GetRatioY() const { return m_ratioY; }
    /// How far the face's ink reaches past the glyphs' boxes, in ems: what the rasteriser says of
    /// it (asked once a face), or what the glyphs rendered so far showed when that is further.
    float FaceReach();
    float GetFactor() const { return m_factor; }
    const std::u16string& GetFace() const { return m_face; }

    /// What a cell describes: what its text measures, where its ink is drawn from the pen and
    /// the texels it fills, at the record's own size.
    struct CellMeasure {
        float width, height;
        float inkLeft, inkTop, inkWidth, inkHeight;
        float texelWidth, texelHeight;
    };
    static CellMeasure MeasureOf(const MFontCacheCell& cell);

    /// Where cell `index` of a class's cache lies: its page and its top-left pixel on the page
    /// (cells added to a grown cache on pages after the designed ones).
    struct CellPlacement {
        uint32_t page;
        int x, y;
    };
    static CellPlacement CellPlace(size_t cellClass, uint32_t index);
    /// The smallest (coverage) class whose cells hold ink of `width` x `height` within their clear
    /// margin, or kClassCount when none does.
    static size_t ClassFor(int width, int height);

    // The shared state, for the platform and for tests.
    /// The atlas's first page, or null (not made yet, or refused by the device).
    static MTextureRecord* SharedAtlas() { return SharedAtlasPage(0, 0); }
    /// Page `page` of the 48-pixel cells, or of a class's cells (colour ones too), or null (not made
    /// yet, or refused by the device).
    static MTextureRecord* SharedAtlasPage(uint32_t page) { return SharedAtlasPage(0, page); }
    static MTextureRecord* SharedAtlasPage(size_t cellClass, uint32_t page);
    /// The cache of the 48-pixel cells, or of a class's cells (made on first use).
    static MFontCache& SharedCache() { return SharedCache(0); }
    static MFontCache& SharedCache(size_t cellClass);
    /// Face and pixel size of record `index` (1-based); false when there is none.
    static bool RecordOf(uint32_t index, std::u16string& face, float& size);
    static size_t RecordCount();
    /// The bytes the atlas's pages of every class may take together (kAtlasBudget unless set;
    /// tests set a smaller one). Pages already made stay.
    static void SetAtlasBudget(size_t bytes);
    static size_t AtlasBudget();
    /// Gives the atlas back to its device and forgets the cache; the next use makes them again.
    static void ReleaseSharedAtlas();
    /// Forgets the records too (tests).
    static void ResetSharedState();

private:
    // Renders at the scale of the item being drawn (1.0 for measuring a text) from now on.
    void UseFactor(float factor);
    // The record of this font, checked against a record reused for another face or size.
    uint32_t CurrentFontInfo();
    // What `key` measures and where its ink is drawn, its cell needed by the frame being run.
    MGlyphInk MeasureKey(const MFontGlyphKey& key);
    // A cell's measure at this font's stretch.
    MGlyphInk InkOf(const CellMeasure& cell) const;
    // The cell holding `key`, moved to the front and marked as needed by `frame` (0: none), or
    // null; the class of the cell too.
    MFontCacheCell* HeldCell(const MFontGlyphKey& key, size_t& cellClass, uint32_t frame);
    // As the public form, telling the class of the cell too; `needed` marks the cell as needed by
    // the frame being drawn.
    MFontCacheCell& GetGlyphCell(const MFontGlyphKey& key, size_t& cellClass, bool needed);
    // Renders the key's text, takes a cell for it in the cache of the smallest class its ink fits
    // (a 48-pixel one for a text without ink; the class grown first when the frame `frame` needs
    // every cell it has), tells that class and copies the ink to the cell's place in the atlas; the
    // cell records the size the text measures, where its ink is drawn and the part of its place the
    // ink fills.
    MFontCacheCell& RenderGlyph(const MFontGlyphKey& key, size_t& cellClass, uint32_t frame);

    std::u16string m_face;
    float m_factor = 1.0f;
    float m_scale;            // the smaller of the two, at which glyphs are rendered
    float m_scaleX, m_scaleY; // as set
    float m_ratioX = 1.0f, m_ratioY = 1.0f;
    uint32_t m_fontInfo = 0;
    uint32_t m_fontInfoGeneration = 0;
    uint32_t m_minFilter = 0, m_magFilter = 0;
};
