#include "src/core/font/MSystemFont.h"

#include "src/core/base/MTextEncoding.h"
#include "src/core/display/MDeviceReleaseHook.h"
#include "src/core/display/MDisplay.h"
#include "src/core/font/MGlyphQuad.h"
#include "src/core/font/MGlyphRasterizer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

struct Record {
    std::u16string face;
    float size = 0.0f;    // pixels
    uint64_t lastUse = 0; // of the use clock
    uint32_t generation = 0;
};

struct SharedState {
    std::vector<Record> records;
    uint64_t useClock = 0;
    uint32_t generations = 0;
    std::unique_ptr<MFontCache> cache;
    std::array<MTextureRecord*, MSystemFont::kPageCount> pages{}; // made on first use
    std::array<bool, MSystemFont::kPageCount> asked{};            // of `device` (it may have refused)
    MDisplayDevice* device = nullptr;                             // the device that holds the pages
    bool made = false;                                            // the cache was set up for `device`
    bool hookAdded = false;
};

SharedState& Shared()
{
    static SharedState state;
    return state;
}

MFontCache& Cache()
{
    SharedState& state = Shared();
    if (!state.cache)
        state.cache = std::make_unique<MFontCache>(MSystemFont::kCellCount, static_cast<float>(MSystemFont::kCellSize));
    return *state.cache;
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
    Cache().Reset();
    state.device = device;
    state.made = true;
}

// The page holding `placement`, made when it is first needed; null when the device refused it.
MTextureRecord* AtlasPage(const MSystemFont::CellPlacement& placement)
{
    SharedState& state = Shared();
    if (!state.asked[placement.page] && state.device) {
        state.asked[placement.page] = true;
        state.pages[placement.page] =
            state.device->CreateTexture(MSystemFont::kAtlasSize, MSystemFont::kPageHeight, D3DFMT_A8, false, 1);
    }
    return state.pages[placement.page];
}

} // namespace

// The shared atlas is made by the first glyph rendered, not by the font: a font that only
// measures or is never drawn keeps no texture.
MSystemFont::MSystemFont(const std::string& face, float size) : m_face(Utf8ToWide(face)), m_scale(size)
{
    RefreshFontInfo();
}

MFontSize MSystemFont::GetMaxSize()
{
    const float edge = m_scale * static_cast<float>(kCellSize);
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
        Cache().ForgetIndex(static_cast<uint32_t>(index + 1));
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
    m_scale = scale;
    m_ratioX = m_ratioY = 1.0f;
    RefreshFontInfo();
}

void MSystemFont::SetSize(float scaleX, float scaleY)
{
    if (std::abs(scaleX - scaleY) < kScaleTolerance) {
        m_scale = scaleX;
        m_ratioX = m_ratioY = 1.0f;
    } else if (scaleX > scaleY) {
        m_scale = scaleY;
        m_ratioX = scaleX / scaleY;
        m_ratioY = 1.0f;
    } else {
        m_scale = scaleX;
        m_ratioX = 1.0f;
        m_ratioY = scaleY / scaleX;
    }
    RefreshFontInfo();
}

MFontSize MSystemFont::MeasureText(const std::u16string& text)
{
    if (m_factor != 1.0f) {
        m_factor = 1.0f;
        RefreshFontInfo();
    }
    const MFontCacheCell& cell = GetGlyphCell({text, CurrentFontInfo()});
    return {cell.width * m_ratioX, cell.height * m_ratioY};
}

MFontSize MSystemFont::MeasureUtf8(const std::string& utf8) { return MeasureText(Utf8ToWide(utf8)); }

MFontCacheCell& MSystemFont::GetGlyphCell(const MFontGlyphKey& key)
{
    EnsureAtlas();
    bool isNew = false;
    MFontCacheCell& cell = Cache().Acquire(key, isNew);
    if (isNew)
        RenderGlyph(cell, key);
    return cell;
}

void MSystemFont::RenderGlyph(MFontCacheCell& cell, const MFontGlyphKey& key)
{
    std::u16string face;
    float size = 0.0f;
    MGlyphRasterizer* rasterizer = GetGlyphRasterizer();
    if (!rasterizer || !RecordOf(key.fontIndex, face, size)) {
        cell.width = cell.height = 0.0f;
        return;
    }
    uint8_t coverage[kCellSize * kCellSize];
    const MRenderedTextSize measured =
        rasterizer->RenderText(WideToUtf8(face), static_cast<int>(size), key.text, coverage);
    const int w = std::clamp(measured.width, 0, kCellSize), h = std::clamp(measured.height, 0, kCellSize);
    SharedState& state = Shared();
    const CellPlacement place = CellPlace(cell.index);
    // Without a page (or with nothing to copy) the size is still what measuring needs.
    MTextureRecord* page = w == 0 || h == 0 ? nullptr : AtlasPage(place);
    if (!page || !state.device) {
        cell.width = static_cast<float>(w);
        cell.height = static_cast<float>(h);
        return;
    }
    int pitch = 0;
    void* bits = nullptr;
    // A refused lock leaves the cell with the size it had.
    if (!state.device->LockTextureDiscard(page, MRect{place.x, place.y, place.x + w, place.y + h}, pitch, bits))
        return;
    for (int row = 0; row < h; ++row)
        std::copy_n(coverage + row * kCellSize, w, static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(row) * pitch);
    state.device->UnlockTexture(page);
    cell.width = static_cast<float>(w);
    cell.height = static_cast<float>(h);
}

void MSystemFont::DrawChar(float x, float y, const MGlyphItem& item)
{
    if (m_factor != item.scale) {
        m_factor = item.scale;
        RefreshFontInfo();
    }
    const MFontCacheCell& cell = GetGlyphCell({item.text, CurrentFontInfo()});
    const CellPlacement place = CellPlace(cell.index);
    MTextureRecord* atlas = Shared().pages[place.page];
    if (!atlas || atlas->width <= 0 || atlas->height <= 0)
        return;
    const float atlasW = static_cast<float>(atlas->width), atlasH = static_cast<float>(atlas->height);
    const float cellX = static_cast<float>(place.x), cellY = static_cast<float>(place.y);
    MGlyphQuad quad;
    quad.left = x;
    quad.top = y;
    quad.right = x + cell.width * m_ratioX;
    quad.bottom = y + cell.height * m_ratioY;
    quad.u0 = cellX / atlasW;
    quad.v0 = cellY / atlasH;
    quad.u1 = (cellX + cell.width) / atlasW;
    quad.v1 = (cellY + cell.height) / atlasH;
    quad.argb = RgbaToArgb(item.color);
    DrawGlyphQuad(quad, atlas);
}

MSystemFont::CellPlacement MSystemFont::CellPlace(uint32_t index)
{
    // The cache takes its highest index first: that cell is the first of the first page.
    const uint32_t slot = kCellCount - 1 - std::min(index, kCellCount - 1);
    const uint32_t onPage = slot % kCellsPerPage;
    return {slot / kCellsPerPage, static_cast<int>(onPage % kCellsPerRow) * kCellSize,
            static_cast<int>(onPage / kCellsPerRow) * kCellSize};
}

MTextureRecord* MSystemFont::SharedAtlasPage(uint32_t page)
{
    return page < kPageCount ? Shared().pages[page] : nullptr;
}

MFontCache& MSystemFont::SharedCache() { return Cache(); }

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

void MSystemFont::ReleaseSharedAtlas()
{
    SharedState& state = Shared();
    for (MTextureRecord*& page : state.pages) {
        if (page && state.device)
            state.device->ReleaseTexture(page);
        page = nullptr;
    }
    state.asked = {};
    state.device = nullptr;
    state.made = false;
    Cache().Reset();
}

void MSystemFont::ResetSharedState()
{
    ReleaseSharedAtlas();
    Shared().records.clear();
}
