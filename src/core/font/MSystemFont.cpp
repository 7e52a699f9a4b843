#include "src/core/font/MSystemFont.h"

#include "src/core/base/MTextEncoding.h"
#include "src/core/display/MDeviceReleaseHook.h"
#include "src/core/display/MDisplay.h"
#include "src/core/font/MGlyphQuad.h"
#include "src/core/font/MGlyphRasterizer.h"
#include "src/core/task/MLooper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace {

struct Record {
    std::u16string face;
    float size = 0.0f;    // pixels
    uint64_t lastUse = 0; // of the use clock
    uint32_t generation = 0;
};

// One class of cells: its cache (made on first use, at its designed count) and its pages (made as
// their cells are taken; more of them once the cache has grown).
struct ClassState {
    std::unique_ptr<MFontCache> cache;
    std::vector<MTextureRecord*> pages;
    std::vector<bool> asked; // of `device` (it may have refused)
};

struct SharedState {
    std::vector<Record> records;
    size_t budget = MSystemFont::kAtlasBudget; // of the atlas's pages, every class's together
    uint64_t useClock = 0;
    uint32_t generations = 0;
    std::array<ClassState, MSystemFont::kAllClasses> classes;
    MDisplayDevice* device = nullptr; // the device that holds the pages
    bool made = false;                // the caches were set up for `device`
    bool hookAdded = false;
    std::vector<uint8_t> coverage; // a rendering, kLargestInk rows of kLargestInk bytes
    std::vector<uint32_t> color;   // or its colours, as many texels
    // What the texts rendered into an overrun cache's last cell measure (MakeRoom), which that
    // cell no longer holds by the time the same frame's text measures them again; at most
    // kMaxOverrunSizes of them, forgotten all at once past it.
    std::map<MFontGlyphKey, MSystemFont::CellMeasure> overrunSizes;
    // What the rasteriser `reachOf` says of each face's ink reach, in ems.
    std::map<std::u16string, float> faceReach;
    // How far the ink of the glyphs rendered so far reached past their boxes, in ems, for each
    // face: what a face says of itself is not taken on trust.
    std::map<std::u16string, float> seenReach;
    const MGlyphRasterizer* reachOf = nullptr;
};

constexpr size_t kMaxOverrunSizes = 32768;

SharedState& Shared()
{
    static SharedState state;
    return state;
}

MFontCache& Cache(size_t cellClass)
{
    ClassState& state = Shared().classes[cellClass];
    if (!state.cache) {
        const MSystemFont::CellClass& kind = MSystemFont::KindOf(cellClass);
        state.cache = std::make_unique<MFontCache>(kind.CellCount(), static_cast<float>(kind.edge));
        state.pages.assign(kind.pageCount, nullptr);
        state.asked.assign(kind.pageCount, false);
    }
    return *state.cache;
}

bool IsColor(size_t cellClass) { return cellClass >= MSystemFont::kColorClass; }

// The bytes of a page of a class: a byte a texel, four for colour.
size_t PageBytes(size_t cellClass)
{
    const MSystemFont::CellClass& kind = MSystemFont::KindOf(cellClass);
    return static_cast<size_t>(MSystemFont::kAtlasSize) * static_cast<size_t>(kind.PageHeight()) *
           (IsColor(cellClass) ? 4u : 1u);
}

// The bytes of the pages that every class's cells lie on, made or not.
size_t AtlasBytes()
{
    size_t bytes = 0;
    for (size_t c = 0; c < MSystemFont::kAllClasses; ++c) {
        const MSystemFont::CellClass& kind = MSystemFont::KindOf(c);
        bytes += (Cache(c).GetCount() + kind.CellsPerPage() - 1) / kind.CellsPerPage() * PageBytes(c);
    }
    return bytes;
}

// The frame being drawn, as the loop counts it (0: no loop, no frames).
uint32_t CurrentFrame()
{
    const MLooper* looper = MLooper::Instance();
    return looper ? looper->frameCounter + 1 : 0;
}

// Before a glyph of frame `frame` takes a cell of a class: when the cell it would take is one
// that frame has already needed (every cell of the class is on this frame's text), the class's
// cache grows by a page's cells, unless that would take the pages past the budget. True when it
// could not: the cache is overrun, and the glyph takes that cell but leaves it the next one taken,
// so that every glyph past what the cells hold takes it in turn and the others keep theirs (a
// frame needing N glyphs of a class of C cells renders N - C + 1 of them, not all N).
bool MakeRoom(size_t cellClass, uint32_t frame)
{
    MFontCache& cache = Cache(cellClass);
    const MFontCacheCell& next = cache.Next();
    if (frame == 0 || !next.bound || next.frame != frame)
        return false;
    const MSystemFont::CellClass& kind = MSystemFont::KindOf(cellClass);
    if (AtlasBytes() + PageBytes(cellClass) > Shared().budget)
        return true;
    cache.Grow(kind.CellsPerPage());
    ClassState& state = Shared().classes[cellClass];
    state.pages.push_back(nullptr);
    state.asked.push_back(false);
    return false;
}

void ReleaseWithDevice(MDisplayDevice& device)
{
    if (Shared().device == &device)
        MSystemFont::ReleaseSharedAtlas();
}

// The atlas on the current display's device, set up when that device has none yet; the cells
// start empty with every new atlas. Its pages are made as cells on them are taken (AtlasPage).
void EnsureAtlas()
{
    SharedState& state = Shared();
    if (!state.hookAdded) {
        AddDeviceReleaseHook(&ReleaseWithDevice);
        state.hookAdded = true;
    }
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (state.made && state.device == device)
        return;
    for (size_t c = 0; c < MSystemFont::kAllClasses; ++c)
        Cache(c).Reset();
    state.device = device;
    state.made = true;
}

// The page of class `cellClass` holding `placement`, made when it is first needed; null when the
// device refused it.
MTextureRecord* AtlasPage(size_t cellClass, const MSystemFont::CellPlacement& placement)
{
    SharedState& state = Shared();
    Cache(cellClass);
    ClassState& kind = state.classes[cellClass];
    if (!kind.asked[placement.page] && state.device) {
        kind.asked[placement.page] = true;
        kind.pages[placement.page] =
            state.device->CreateTexture(MSystemFont::kAtlasSize, MSystemFont::KindOf(cellClass).PageHeight(),
                                        IsColor(cellClass) ? D3DFMT_A8R8G8B8 : D3DFMT_A8, false, 1);
    }
    return kind.pages[placement.page];
}

// The pixel size of a record's size: whole pixels, none below one (or for NaN), at most the
// rasteriser's limit.
int PixelsOf(float size)
{
    if (!(size >= 1.0f))
        return 0;
    if (size >= static_cast<float>(MSystemFont::kMaxPixelSize))
        return MSystemFont::kMaxPixelSize;
    return static_cast<int>(size);
}

} // namespace

// The shared atlas is made by the first glyph rendered, not by the font: a font that only
// measures or is never drawn keeps no texture.
MSystemFont::MSystemFont(const std::string& face, float size)
    : m_face(Utf8ToWide(face)),
      m_scale(ReadScale(size)),
      m_scaleX(m_scale),
      m_scaleY(m_scale)
{
    RefreshFontInfo();
}

// Twice the pixel size, which is held at the largest one as the glyphs' is.
MFontSize MSystemFont::GetMaxSize()
{
    const float edge = std::min(m_scale * kBaseSize, static_cast<float>(kMaxPixelSize)) * 2.0f;
    return {edge, edge};
}

void MSystemFont::RefreshFontInfo()
{
    SharedState& state = Shared();
    const float size = m_scale * kBaseSize * m_factor;
    for (size_t i = 0; i < state.records.size(); ++i) {
        Record& record = state.records[i];
        if (record.face == m_face && record.size == size) {
            record.lastUse = ++state.useClock;
            m_fontInfo = static_cast<uint32_t>(i + 1);
            m_fontInfoGeneration = record.generation;
            return;
        }
    }
    size_t index = state.records.size();
    if (index < kMaxRecords) {
        state.records.emplace_back();
    } else {
        // The least recently used record stands for the new face and size from now on; what
        // was rendered for the old one must not be found under its index.
        index = 0;
        for (size_t i = 1; i < state.records.size(); ++i)
            if (state.records[i].lastUse < state.records[index].lastUse)
                index = i;
        for (size_t c = 0; c < kAllClasses; ++c)
            Cache(c).ForgetIndex(static_cast<uint32_t>(index + 1));
        std::erase_if(state.overrunSizes,
                      [index](const auto& held) { return held.first.fontIndex == static_cast<uint32_t>(index + 1); });
    }
    Record& record = state.records[index];
    record.face = m_face;
    record.size = size;
    record.lastUse = ++state.useClock;
    record.generation = ++state.generations;
    m_fontInfo = static_cast<uint32_t>(index + 1);
    m_fontInfoGeneration = record.generation;
}

uint32_t MSystemFont::CurrentFontInfo()
{
    SharedState& state = Shared();
    if (m_fontInfo == 0 || m_fontInfo > state.records.size() ||
        state.records[m_fontInfo - 1].generation != m_fontInfoGeneration) {
        RefreshFontInfo();
    } else {
        state.records[m_fontInfo - 1].lastUse = ++state.useClock;
    }
    return m_fontInfo;
}

void MSystemFont::SetSize(float scale)
{
    m_scale = m_scaleX = m_scaleY = ReadScale(scale);
    m_ratioX = m_ratioY = 1.0f;
    RefreshFontInfo();
}

namespace {

// How much the quad is stretched along the axis of the larger scale. A smaller scale of 0 draws
// and measures nothing, so no stretch: its infinite quotient would make the measures NaN.
float Stretch(float larger, float smaller) { return smaller == 0.0f ? 1.0f : larger / smaller; }

} // namespace

// Glyphs are rendered at the smaller scale and stretched along the other axis. Both scales are
// kept as they were set, so that setting one axis again (a label growing from a width of 0) finds
// the other one whole rather than worked back from a stretch.
void MSystemFont::SetSize(float scaleX, float scaleY)
{
    m_scaleX = scaleX = ReadScale(scaleX);
    m_scaleY = scaleY = ReadScale(scaleY);
    if (scaleX == scaleY || std::abs(scaleX - scaleY) < kScaleTolerance) {
        m_scale = m_scaleY = scaleX;
        m_ratioX = m_ratioY = 1.0f;
    } else if (scaleX > scaleY) {
        m_scale = scaleY;
        m_ratioX = Stretch(scaleX, scaleY);
        m_ratioY = 1.0f;
    } else {
        m_scale = scaleX;
        m_ratioX = 1.0f;
        m_ratioY = Stretch(scaleY, scaleX);
    }
    RefreshFontInfo();
}

MFontSize MSystemFont::MeasureText(const std::u16string& text)
{
    UseFactor(1.0f);
    return MeasureKey({text, CurrentFontInfo()}).size;
}

// An item scaled by a tag is rendered at the font's scale times its own, and measures as it is
// drawn: as the font at that scale measures it, the largest pixel size applying the same way.
MFontSize MSystemFont::MeasureItem(const MGlyphItem& item)
{
    UseFactor(item.scale);
    return MeasureKey({item.text, CurrentFontInfo()}).size;
}

MGlyphInk MSystemFont::MeasureItemInk(const MGlyphItem& item)
{
    UseFactor(item.scale);
    return MeasureKey({item.text, CurrentFontInfo()});
}

// A text is measured to be drawn, most often in the same frame (a box measures its lines before it
// draws them, a label is laid out when its text is set): its cell is needed by the frame, and a
// text that an overrun cache rendered into its last cell measures as it did then, not rendered
// again for its size alone.
MGlyphInk MSystemFont::MeasureKey(const MFontGlyphKey& key)
{
    size_t cellClass = 0;
    const MFontCacheCell* cell = HeldCell(key, cellClass, CurrentFrame());
    if (!cell) {
        const SharedState& state = Shared();
        auto known = state.overrunSizes.find(key);
        if (known != state.overrunSizes.end())
            return InkOf(known->second);
        cell = &GetGlyphCell(key, cellClass, true);
    }
    return InkOf(MeasureOf(*cell));
}

MSystemFont::CellMeasure MSystemFont::MeasureOf(const MFontCacheCell& cell)
{
    return {cell.width,    cell.height,    cell.inkLeft,    cell.inkTop,
            cell.inkWidth, cell.inkHeight, cell.texelWidth, cell.texelHeight};
}

// The whole ink at its place from the pen: left of it, past the advance, above or below the line
// wherever the face puts it, with the clear margin around it that the quad takes too: the atlas is
// sampled without smoothing, and where an edge falls on a pixel's centre (text at a half pixel,
// which a centred label of odd width is) the sample there may round to the texel on either side;
// with the margin drawn, the rounding moves the ink by a pixel at most and never drops its outer
// column or row.
MGlyphInk MSystemFont::InkOf(const CellMeasure& cell) const
{
    MGlyphInk ink{{cell.width * m_ratioX, cell.height * m_ratioY}};
    // A glyph without ink (a space) draws nothing.
    if (cell.texelWidth <= 0.0f || cell.texelHeight <= 0.0f)
        return ink;
    const float texelX = cell.inkWidth * m_ratioX / cell.texelWidth; // screen units a texel
    const float texelY = cell.inkHeight * m_ratioY / cell.texelHeight;
    const float m = static_cast<float>(kCellMargin);
    ink.left = cell.inkLeft * m_ratioX - m * texelX;
    ink.top = cell.inkTop * m_ratioY - m * texelY;
    ink.right = (cell.inkLeft + cell.inkWidth) * m_ratioX + m * texelX;
    ink.bottom = (cell.inkTop + cell.inkHeight) * m_ratioY + m * texelY;
    ink.inked = true;
    return ink;
}

void MSystemFont::UseFactor(float factor)
{
    factor = ReadScale(factor);
    if (m_factor != factor) {
        m_factor = factor;
        RefreshFontInfo();
    }
}

MFontSize MSystemFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

MFontCacheCell& MSystemFont::GetGlyphCell(const MFontGlyphKey& key)
{
    size_t cellClass = 0;
    return GetGlyphCell(key, cellClass, false);
}

MFontCacheCell* MSystemFont::HeldCell(const MFontGlyphKey& key, size_t& cellClass, uint32_t frame)
{
    EnsureAtlas(); // every class's cache is made
    // A key is held by one class at most: the one its rendering fitted.
    SharedState& state = Shared();
    MFontCacheCell* cell = nullptr;
    for (cellClass = 0; cellClass < kAllClasses && !cell; ++cellClass)
        cell = state.classes[cellClass].cache->Touch(key);
    if (!cell)
        return nullptr;
    --cellClass;
    if (frame != 0)
        cell->frame = frame;
    return cell;
}

MFontCacheCell& MSystemFont::GetGlyphCell(const MFontGlyphKey& key, size_t& cellClass, bool needed)
{
    const uint32_t frame = needed ? CurrentFrame() : 0;
    if (MFontCacheCell* held = HeldCell(key, cellClass, frame))
        return *held;
    MFontCacheCell& cell = RenderGlyph(key, cellClass, frame);
    if (frame != 0)
        cell.frame = frame;
    return cell;
}

size_t MSystemFont::ClassFor(int width, int height)
{
    for (size_t c = 0; c < kClassCount; ++c)
        if (width <= kCellClasses[c].InkRoom() && height <= kCellClasses[c].InkRoom())
            return c;
    return kClassCount;
}

namespace {

// What a cell holds: the text's line (what it measures) and its ink's box where it is drawn, from
// the rendering at the record's own size, and the part of its place that the rendering kept fills
// (smaller than the ink's box when the rendering was made smaller to fit the largest cell).
MSystemFont::CellMeasure Describe(const MRenderedTextSize& measured, int texelWidth, int texelHeight)
{
    return {static_cast<float>(std::max(measured.width, 0)),
            static_cast<float>(std::max(measured.height, 0)),
            static_cast<float>(measured.inkLeft),
            static_cast<float>(measured.inkTop),
            static_cast<float>(std::max(measured.inkWidth, 0)),
            static_cast<float>(std::max(measured.inkHeight, 0)),
            static_cast<float>(texelWidth),
            static_cast<float>(texelHeight)};
}

void DescribeCell(MFontCacheCell& cell, const MSystemFont::CellMeasure& measure)
{
    cell.width = measure.width;
    cell.height = measure.height;
    cell.inkLeft = measure.inkLeft;
    cell.inkTop = measure.inkTop;
    cell.inkWidth = measure.inkWidth;
    cell.inkHeight = measure.inkHeight;
    cell.texelWidth = measure.texelWidth;
    cell.texelHeight = measure.texelHeight;
}

// How far a rendering's ink reaches past the box it measures, in ems of `pixels`.
float ReachPast(const MRenderedTextSize& measured, int pixels)
{
    if (pixels <= 0 || measured.inkWidth <= 0 || measured.inkHeight <= 0)
        return 0.0f;
    const int most = std::max({-measured.inkLeft, measured.inkLeft + measured.inkWidth - measured.width,
                               -measured.inkTop, measured.inkTop + measured.inkHeight - measured.height, 0});
    return static_cast<float>(most) / static_cast<float>(pixels);
}

} // namespace

MFontCacheCell& MSystemFont::RenderGlyph(const MFontGlyphKey& key, size_t& cellClass, uint32_t frame)
{
    SharedState& state = Shared();
    state.coverage.resize(static_cast<size_t>(kLargestInk) * kLargestInk);
    state.color.resize(static_cast<size_t>(kLargestInk) * kLargestInk);
    uint8_t* coverage = state.coverage.data();
    uint32_t* color = state.color.data();
    MRenderedTextSize measured, held;
    std::u16string face;
    float size = 0.0f;
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    // The rasteriser writes the ink's box only, so the coverage of the largest cell costs a small
    // glyph nothing more, and a glyph of any class is rendered once. A glyph of its own colours
    // comes as colour texels.
    const int stride = kLargestInk; // of the rows in `coverage`
    if (rasterizer && RecordOf(key.fontIndex, face, size)) {
        const std::string name = WideToUtf8(face);
        int pixels = PixelsOf(size);
        measured = held = rasterizer->RenderColorText(name, pixels, key.text, coverage, color, stride);
        float& seen = state.seenReach[face];
        seen = std::max(seen, ReachPast(measured, pixels));
        // Larger than the largest cell (the rasteriser only measured it): rendered again at the
        // largest size whose ink fits (a few tries, as sizes do not scale exactly), to be drawn
        // magnified to its ink's box at its own size.
        for (int tries = 0; ClassFor(held.inkWidth, held.inkHeight) == kClassCount && tries < 8; ++tries) {
            const double fit = std::min(static_cast<double>(kLargestInk) / std::max(held.inkWidth, 1),
                                        static_cast<double>(kLargestInk) / std::max(held.inkHeight, 1));
            pixels = std::min(pixels - 1, static_cast<int>(pixels * fit));
            if (pixels < 1)
                break;
            held = rasterizer->RenderColorText(name, pixels, key.text, coverage, color, stride);
        }
        // Nothing fitted (a text far wider than it is high, measured rather than drawn): it
        // measures its size and draws nothing.
        if (ClassFor(held.inkWidth, held.inkHeight) == kClassCount)
            held = {};
    }
    const int w = std::max(held.inkWidth, 0), h = std::max(held.inkHeight, 0);
    cellClass = ClassFor(w, h) + (held.colored ? kColorClass : 0);
    const CellMeasure described = Describe(measured, w, h);
    const bool overrun = MakeRoom(cellClass, frame);
    if (overrun) {
        if (state.overrunSizes.size() >= kMaxOverrunSizes)
            state.overrunSizes.clear();
        state.overrunSizes[key] = described;
    }
    bool isNew = false;
    MFontCacheCell& cell = Cache(cellClass).Acquire(key, isNew, overrun);
    const CellPlacement place = CellPlace(cellClass, cell.index);
    // Without a page (or with nothing to copy) the size is still what measuring needs.
    MTextureRecord* page = w == 0 || h == 0 ? nullptr : AtlasPage(cellClass, place);
    if (!page || !state.device) {
        DescribeCell(cell, described);
        return cell;
    }
    // The ink with its clear margin, which a quad edge on a pixel's centre samples rather than
    // the ink's outer column or row (DrawChar).
    constexpr int m = kCellMargin;
    int pitch = 0;
    void* bits = nullptr;
    // A refused lock leaves the cell with the size it had.
    if (!state.device->LockTextureDiscard(page, MRect{place.x, place.y, place.x + w + 2 * m, place.y + h + 2 * m},
                                          pitch, bits))
        return cell;
    uint8_t* const out = static_cast<uint8_t*>(bits);
    for (int row = 0; row < h + 2 * m; ++row) {
        uint8_t* line = out + static_cast<ptrdiff_t>(row) * pitch;
        const bool ink = row >= m && row < h + m;
        if (held.colored) {
            uint32_t* texels = reinterpret_cast<uint32_t*>(line);
            std::fill_n(texels, w + 2 * m, 0u);
            if (ink)
                std::copy_n(color + static_cast<ptrdiff_t>(row - m) * stride, w, texels + m);
        } else {
            std::fill_n(line, w + 2 * m, uint8_t{0});
            if (ink)
                std::copy_n(coverage + static_cast<ptrdiff_t>(row - m) * stride, w, line + m);
        }
    }
    state.device->UnlockTexture(page);
    DescribeCell(cell, described);
    return cell;
}

void MSystemFont::DrawChar(float x, float y, const MGlyphItem& item)
{
    UseFactor(item.scale);
    size_t cellClass = 0;
    const MFontCacheCell& cell = GetGlyphCell({item.text, CurrentFontInfo()}, cellClass, true);
    // A glyph without ink (a space) draws nothing.
    if (cell.texelWidth <= 0.0f || cell.texelHeight <= 0.0f)
        return;
    const ClassState& kind = Shared().classes[cellClass];
    const CellPlacement place = CellPlace(cellClass, cell.index);
    MTextureRecord* atlas = kind.pages[place.page];
    if (!atlas || atlas->width <= 0 || atlas->height <= 0)
        return;
    const float atlasW = static_cast<float>(atlas->width), atlasH = static_cast<float>(atlas->height);
    const float cellX = static_cast<float>(place.x), cellY = static_cast<float>(place.y);
    const float m = static_cast<float>(kCellMargin);
    const MGlyphInk ink = InkOf(MeasureOf(cell));
    MGlyphQuad quad;
    quad.left = x + ink.left;
    quad.top = y + ink.top;
    quad.right = x + ink.right;
    quad.bottom = y + ink.bottom;
    quad.u0 = cellX / atlasW;
    quad.v0 = cellY / atlasH;
    quad.u1 = (cellX + cell.texelWidth + 2.0f * m) / atlasW;
    quad.v1 = (cellY + cell.texelHeight + 2.0f * m) / atlasH;
    // A glyph of its own colours keeps them: the item gives it its alpha alone.
    quad.argb = IsColor(cellClass) ? (item.color & 0xFFu) << 24 | 0x00FFFFFFu : RgbaToArgb(item.color);
    DrawGlyphQuad(quad, atlas);
}

MSystemFont::CellPlacement MSystemFont::CellPlace(size_t cellClass, uint32_t index)
{
    const CellClass& kind = KindOf(std::min(cellClass, kAllClasses - 1));
    // A cache takes its highest designed index first: that cell is the first of the first page.
    // Cells added to it lie after the designed ones, in their own order.
    const uint32_t designed = kind.CellCount();
    const uint32_t slot = index < designed ? designed - 1 - index : index;
    const uint32_t onPage = slot % kind.CellsPerPage();
    return {slot / kind.CellsPerPage(), static_cast<int>(onPage % kind.cellsPerRow) * kind.edge,
            static_cast<int>(onPage / kind.cellsPerRow) * kind.edge};
}

MTextureRecord* MSystemFont::SharedAtlasPage(size_t cellClass, uint32_t page)
{
    if (cellClass >= kAllClasses)
        return nullptr;
    const ClassState& kind = Shared().classes[cellClass];
    return page < kind.pages.size() ? kind.pages[page] : nullptr;
}

MFontCache& MSystemFont::SharedCache(size_t cellClass) { return Cache(std::min(cellClass, kAllClasses - 1)); }

bool MSystemFont::RecordOf(uint32_t index, std::u16string& face, float& size)
{
    const SharedState& state = Shared();
    if (index == 0 || index > state.records.size())
        return false;
    face = state.records[index - 1].face;
    size = state.records[index - 1].size;
    return true;
}

size_t MSystemFont::RecordCount() { return Shared().records.size(); }

void MSystemFont::SetAtlasBudget(size_t bytes) { Shared().budget = bytes; }

size_t MSystemFont::AtlasBudget() { return Shared().budget; }

void MSystemFont::ReleaseSharedAtlas()
{
    SharedState& state = Shared();
    // The caches go too: the next use makes them again at their designed counts.
    for (ClassState& kind : state.classes) {
        for (MTextureRecord* page : kind.pages)
            if (page && state.device)
                state.device->ReleaseTexture(page);
        kind.pages.clear();
        kind.asked.clear();
        kind.cache.reset();
    }
    state.overrunSizes.clear();
    state.device = nullptr;
    state.made = false;
}

void MSystemFont::ResetSharedState()
{
    ReleaseSharedAtlas();
    Shared().records.clear();
    Shared().faceReach.clear();
    Shared().seenReach.clear();
}

float MSystemFont::FaceReach()
{
    SharedState& state = Shared();
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    if (state.reachOf != rasterizer) {
        state.faceReach.clear();
        state.seenReach.clear();
        state.reachOf = rasterizer;
    }
    auto known = state.faceReach.find(m_face);
    if (known == state.faceReach.end()) {
        const double ems = rasterizer ? rasterizer->InkReach(WideToUtf8(m_face)) : 0.0;
        known = state.faceReach.emplace(m_face, ems > 0.0 ? static_cast<float>(std::min(ems, 1.0e6)) : 0.0f).first;
    }
    const auto seen = state.seenReach.find(m_face);
    return std::max(known->second, seen == state.seenReach.end() ? 0.0f : seen->second);
}

float MSystemFont::InkReach(const std::vector<MGlyphItem>& items)
{
    float largestScale = 0.0f;
    for (const MGlyphItem& item : items)
        largestScale = std::max(largestScale, std::abs(ReadScale(item.scale)));
    const float pixels = std::min(std::abs(m_scale) * kBaseSize * largestScale, static_cast<float>(kMaxPixelSize));
    const float faceReach = FaceReach();
    const float face = faceReach > 0.0f ? pixels * faceReach + 2.0f : 0.0f;
    return std::max(MFont::InkReach(items), face) * std::max(m_ratioX, m_ratioY);
}
