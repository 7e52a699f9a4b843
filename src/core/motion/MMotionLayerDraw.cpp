// The plane's drawing of its sorted draw list: mask groups prepared on the device's mask steps,
// clips per item within the group's rectangle, texture, blend and filter state changed only
// when an item needs another one, and destination blurs split into bounded submissions.

#include <algorithm>
#include <cmath>

#include "src/core/display/MBlendMode.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayViews.h"
#include "src/core/display/MDisplayDevice.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/motion/MMotionMesh.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MCapture.h"

namespace {
// Right is less than left, so Valid rejects this rectangle; it stands for "no rectangle" in clips,
// unions and group bounds.
constexpr MRectF kEmptyRect{0.0f, 0.0f, -1.0f, -1.0f};

bool Valid(const MRectF& r) { return r.right >= r.left && r.bottom >= r.top; }

MRectF Intersect(const MRectF& a, const MRectF& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

MRectF Union(const MRectF& a, const MRectF& b)
{
    // An invalid first operand returns `b` unchanged, which lets kEmptyRect act as the start value
    // when collecting bounds.
    if (!Valid(a))
        return b;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// A grid's box; an empty grid has none.
MRectF GridBox(MMotionVertexGrid* grid)
{
    if (!grid || grid->points.empty())
        return kEmptyRect;
    // Bounds recomputes the box only when boundsValid has been cleared, so repeated calls within
    // one frame reuse it.
    const float* b = grid->Bounds();
    return {b[0], b[1], b[2], b[3]};
}

// 0xRRGGBBAA to the device's 0xAARRGGBB.
uint32_t DeviceColor(uint32_t c) { return (c >> 8) | (c << 24); }

// Blank items and fully transparent ones are left out of drawing, out of group changes and out of
// group content bounds.
bool Skipped(const MMotionDrawItem& item) { return item.blank || item.opacity == 0; }

// Kind 1 items are drawn in the mask write pass and kind 2 in the test pass; kind 2 is also left
// out of the group rectangle. Bit 4 marks a composite, which is drawn through its members.
uint32_t MaskKind(const MMotionDrawItem& item) { return item.stencilType & 3; }

// The colour-filter state shared by the planes, which draw one after another on the main thread.
struct SharedDrawState {
    MTextureRecord* texture = nullptr;
    uint32_t blend = 0;
    float parameter = 0.0f;
    int32_t filterType = 0;
    uint32_t filterColor = 0;
};
// Reset at the start of each list and at each new mask group, so it mirrors only what has been
// submitted since then.
SharedDrawState g_shared;

constexpr float kBlurSteps[5] = {1, 2, 3, 6, 9};

// The largest number of cells of a grid side the plane draws: a strip's vertex count must stay
// far inside what one draw may take.
constexpr int kMaxGridCells = 4096;
} // namespace

bool MotionDrawItemLess(const MMotionDrawItem* a, const MMotionDrawItem* b)
{
    // For example, items at z 0 with priorities 2 and 1 come out priority 1 first; any z of -1
    // comes before both.
    if (a->z != b->z)
        return a->z < b->z;
    return a->priority < b->priority;
}

bool MotionIntersectClip(const MRectF& item, const MRectF& group, MRectF* out)
{
    const bool itemValid = Valid(item), groupValid = Valid(group);
    // Item (0,0,100,100) and group (50,50,200,200) give (50,50,100,100); disjoint rectangles give
    // an invalid intersection and the item is not drawable.
    if (itemValid && groupValid) {
        const MRectF r = Intersect(item, group);
        if (!Valid(r))
            return false;
        *out = r;
        return true;
    }
    if (!itemValid && !groupValid)
        return false;
    *out = itemValid ? item : group;
    return true;
}

std::vector<int> MotionBlurSteps(float parameter, float screenWidth, float screenHeight)
{
    std::vector<int> steps;
    const float size = std::max(screenWidth, screenHeight);
    if (!std::isfinite(parameter) || !std::isfinite(size) || size <= 0.0f)
        return steps;
    const float scaled = size * parameter + 0.5f;
    // Below 1 (NaN included) there is nothing to draw; e.g. size 1920 and parameter 0.0001 give
    // 0.692.
    if (!(scaled >= 1.0f))
        return steps;
    // With size 1920 and parameter 0.01: scaled 19.7, remaining 19, split as 9, 9, 1, so the
    // result is indices 4, 4, 0.
    int remaining = static_cast<int>(std::min(scaled, size));
    while (remaining > 0) {
        int k = 4;
        // Picks the largest step not above what is left; step 1 (index 0) always fits, so the loop
        // ends.
        while (k > 0 && kBlurSteps[k] > static_cast<float>(remaining))
            --k;
        remaining -= static_cast<int>(kBlurSteps[k]);
        steps.push_back(k);
    }
    return steps;
}

struct MMotionLayer::DrawContext {
    MDisplay* display;
    MDisplayDevice* device;
    MRectF view;
    // Slot and texture of the last bind; -1 with a null texture forces the next BindSlot to bind.
    int32_t slot = -1;
    MTextureRecord* texture = nullptr;
    float textureWidth = 0.0f, textureHeight = 0.0f;
    bool blendSet = false;
    uint32_t blend = 0;
    float parameter = 0.0f;
    bool filterSet = false;
    int32_t filterType = 0;
    uint32_t filterColor = 0;
    // The item rectangle comes from the current clip pointer, cached in lastClip, so consecutive
    // items sharing one clip skip the projection.
    MRectF itemRect{};
    bool haveClip = false;
    const float* lastClip = nullptr;
    // The scissor of the current mask group, or kEmptyRect when there is no group or region
    // clipping is off.
    MRectF groupRect = kEmptyRect;
    bool drawable = true;
};

void MMotionLayer::Draw(int /*arg*/)
{
    // The items belong to this frame only: the players build them again before the next draw.
    std::vector<MMotionDrawItem*>& items = DrawItems();
    // Null entries are dropped before sorting, so the comparator and DrawList can dereference
    // every item.
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    if (!items.empty()) {
        // A stable sort keeps insertion order among items with equal z and priority.
        std::stable_sort(items.begin(), items.end(), MotionDrawItemLess);
        DrawList();
        items.clear();
    }
    // A request made while this frame was evaluated is ready during the next one; without a
    // request both flags drop, so a capture stays ready only while it is asked for every frame.
    if (m_captureRequested)
        CaptureScreen();
    // The ready flag for the next frame is the request flag of this one.
    m_captureReady = m_captureRequested;
    m_captureRequested = false;
}

void MMotionLayer::EndMaskGroup()
{
    MDisplay* display = MDisplay::Instance();
    MDisplayDevice* device = display ? display->GetDevice() : nullptr;
    if (!device)
        return;
    if (device->GetMaskMode() == 0) {
        device->SetStencilEnabled(false);
    } else {
        device->UnbindSampler(1);
        device->SetMaskActive(false);
        device->ResetVertexShader();
    }
}

void MMotionLayer::UpdateScissor(DrawContext& c, const MMotionDrawItem& item)
{
    // Comparing pointers, not contents: a different clip pointer holding the same values still
    // recomputes the rectangle.
    if (c.haveClip && item.clip == c.lastClip)
        return;
    c.haveClip = true;
    c.lastClip = item.clip;
    c.itemRect = c.view;
    // A null clip leaves the item rectangle at the whole view.
    if (item.clip)
        c.itemRect = Intersect(c.display->ProjectRect(item.clip[0], item.clip[1], item.clip[2], item.clip[3]), c.view);
    MRectF clip;
    // Clip rectangles come out as in MotionIntersectClip: with no group rectangle the item
    // rectangle is used alone.
    c.drawable = MotionIntersectClip(c.itemRect, c.groupRect, &clip);
    if (c.drawable)
        c.display->SetClipRect(clip);
}

MRectF MMotionLayer::GroupRect(DrawContext& c, size_t first, const std::vector<const MMotionDrawItem*>& chain)
{
    const std::vector<MMotionDrawItem*>& items = DrawItems();
    // Region clipping off: the whole view, and an empty group rectangle so items clip only to
    // themselves.
    if (!maskRegionClipping) {
        c.display->SetClipRect(c.view);
        return kEmptyRect;
    }
    const MMotionDrawItem* group = items[first]->maskItem;
    MRectF content = kEmptyRect;
    // The group's content is the run of following drawable items sharing this mask item; skipped
    // items neither extend nor end the run.
    for (size_t i = first; i < items.size(); ++i) {
        if (Skipped(*items[i]))
            continue;
        if (items[i]->maskItem != group)
            break;
        content = Union(content, GridBox(items[i]->grid));
    }
    bool taken = false;
    MRectF mask = kEmptyRect;
    // Mask bounds are the intersection of every drawing mask in the chain. Subtracting masks (kind
    // 2) only remove area, so they cannot widen it and are left out.
    for (const MMotionDrawItem* item : chain) {
        if (MaskKind(*item) == 2)
            continue;
        MRectF box = kEmptyRect;
        if (item->stencilType & 4) {
            for (const MMotionDrawItem* member : item->members)
                if (!member->blank)
                    box = Union(box, GridBox(member->grid));
            // A composite with no visible member adds nothing to the intersection.
            if (!Valid(box))
                continue;
        } else if (!item->blank) {
            box = GridBox(item->grid);
        } else {
            continue;
        }
        mask = taken ? Intersect(mask, box) : box;
        taken = true;
    }
    const MRectF shared = Intersect(mask, content);
    // If there is no mask, an empty side or no overlap, the clip falls back to the whole view and
    // the group adds no limit.
    if (!taken || !Valid(mask) || !Valid(content) || !Valid(shared)) {
        c.display->SetClipRect(c.view);
        return kEmptyRect;
    }
    const MRectF p = c.display->ProjectRect(shared);
    // The rectangle is widened to whole pixels plus a 2-pixel margin: a projected (10.4, 20.6,
    // 99.2, 150.0) becomes (8, 18, 102, 152).
    const MRectF r{std::floor(p.left) - 2.0f, std::floor(p.top) - 2.0f, std::ceil(p.right) + 2.0f,
                   std::ceil(p.bottom) + 2.0f};
    const MRectF inView = Intersect(r, c.view);
    c.display->SetClipRect(Valid(inView) ? inView : c.view);
    // The unclipped rectangle is returned; UpdateScissor intersects it with each item rectangle,
    // which already lies inside the view.
    return r;
}

bool MMotionLayer::BindSlot(DrawContext& c, int32_t slot)
{
    // Binding the same slot again is skipped, but the cache only holds while a texture is set.
    if (slot == c.slot && c.texture)
        return true;
    if (slot == kScreenCaptureSlot) {
        MTextureRecord* record = m_capture ? m_capture->GetTexture() : nullptr;
        if (!record)
            return false;
        // The plane's smoothing is applied on every bind, so a pair changed between draws reaches
        // the capture texture too.
        record->minFilter = static_cast<int>(m_smoothing[0]);
        record->magFilter = static_cast<int>(m_smoothing[1]);
        c.device->SetTexture(record);
        c.texture = record;
        c.textureWidth = static_cast<float>(m_capture->GetTextureWidth());
        c.textureHeight = static_cast<float>(m_capture->GetTextureHeight());
    } else {
        MPSBTexture* texture = GetTexture(slot);
        if (!texture || !texture->texture)
            return false;
        texture->minFilter = static_cast<int>(m_smoothing[0]);
        texture->magFilter = static_cast<int>(m_smoothing[1]);
        texture->Bind();
        c.texture = texture->texture;
        c.textureWidth = static_cast<float>(texture->width);
        c.textureHeight = static_cast<float>(texture->height);
    }
    // The slot is cached only after a successful bind; a failed bind leaves the previous one in
    // place.
    c.slot = slot;
    g_shared.texture = c.texture;
    return true;
}

void MMotionLayer::CaptureScreen()
{
    if (!m_capture) {
        // Over the whole screen, unless a size was given for it.
        if (!(m_captureWidth > 0.0f) || !(m_captureHeight > 0.0f)) {
            MDisplay* display = MDisplay::Instance();
            SetScreenCaptureSize(display ? display->GetScreenWidth() : 0.0f,
                                 display ? display->GetScreenHeight() : 0.0f);
        }
        m_capture = std::make_unique<MCapture>(0.0f, 0.0f, m_captureWidth, m_captureHeight);
        m_capture->Show();
        m_captured = std::make_unique<MCaptured>(m_capture.get());
        m_captured->minFilter = m_smoothing[0];
        m_captured->magFilter = m_smoothing[1];
    }
    // The capture copies whatever the screen holds at this point, which is after this plane's own
    // list has been drawn.
    if (!m_capture->hidden && !m_capture->IsFinished())
        m_capture->Draw(0);
}

void MMotionLayer::DrawItemMesh(DrawContext& c, const MMotionVertexGrid& grid, const uint32_t corners[4],
                                const MMotionDrawItem& item, uint32_t blend, float parameter)
{
    const float w = c.textureWidth, h = c.textureHeight;
    // A texture without a size would make the coordinates divide by zero, so nothing is drawn.
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Icon rectangles are in pixels; for a 256-wide texture, left 64 and width 128 give u from
    // 0.25 to 0.75.
    const float u0 = item.iconLeft / w, v0 = item.iconTop / h;
    const float u1 = (item.iconLeft + item.iconWidth) / w, v1 = (item.iconTop + item.iconHeight) / h;
    // A 1 x 1 grid holds its points row by row (0 top-left, 1 top-right, 2 bottom-left, 3
    // bottom-right), and `corners` is indexed the same way.
    if (grid.columns == 1 && grid.rows == 1) {
        // Top-left, top-right, bottom-right, bottom-left.
        static constexpr int kOrder[4] = {0, 1, 3, 2};
        const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
        MDrawVertex v[4];
        for (int k = 0; k < 4; ++k) {
            const MotionPoint& p = grid.points[kOrder[k]];
            v[k].x = p.x, v[k].y = p.y, v[k].z = 0.0f;
            v[k].color = DeviceColor(corners[kOrder[k]]);
            v[k].u = us[k], v[k].v = vs[k];
        }
        DrawInEachView([&] {
            c.device->DrawTexturedQuad(v, c.texture, blend, parameter, c.filterType, DeviceColor(c.filterColor));
        });
        return;
    }
    // One strip per row: point (j, i) then point (j + 1, i) for every column line i.
    const int columns = grid.columns, rows = grid.rows;
    if (columns > kMaxGridCells || rows > kMaxGridCells)
        return;
    // One colour per grid point, spread from the four corners; if the count differs from the point
    // count, the grid is not drawn.
    MotionMeshColorGradient(corners, &m_colorScratch, columns, rows);
    if (m_colorScratch.size() != grid.points.size())
        return;
    const auto stride = static_cast<size_t>(columns) + 1;
    m_stripScratch.resize(2 * stride);
    for (int j = 0; j < rows; ++j) {
        // Each row takes an equal share of the icon height: with 4 rows, row 1 spans a quarter to
        // a half of it.
        const float va = (item.iconTop + static_cast<float>(j) * item.iconHeight / static_cast<float>(rows)) / h;
        const float vb = (item.iconTop + static_cast<float>(j + 1) * item.iconHeight / static_cast<float>(rows)) / h;
        for (int i = 0; i <= columns; ++i) {
            const float u = (item.iconLeft + static_cast<float>(i) * item.iconWidth / static_cast<float>(columns)) / w;
            for (int side = 0; side < 2; ++side) {
                // For 2 columns (stride 3), row 0 visits points 0, 3, 1, 4, 2, 5: row j and row j
                // + 1 alternate at each column line.
                const size_t point = static_cast<size_t>(j + side) * stride + static_cast<size_t>(i);
                MDrawVertex& vertex = m_stripScratch[2 * static_cast<size_t>(i) + static_cast<size_t>(side)];
                vertex.x = grid.points[point].x, vertex.y = grid.points[point].y, vertex.z = 0.0f;
                vertex.color = DeviceColor(m_colorScratch[point]);
                vertex.u = u, vertex.v = side ? vb : va;
            }
        }
        DrawInEachView([&] {
            c.device->DrawTexturedStrip(m_stripScratch.data(), 2 * columns, c.texture, blend, parameter, c.filterType,
                                        DeviceColor(c.filterColor));
        });
    }
}

void MMotionLayer::DrawMaskItem(DrawContext& c, const MMotionDrawItem& item)
{
    MMotionVertexGrid* grid = item.grid;
    // A grid needs (columns + 1) x (rows + 1) points, e.g. 12 for 2 x 3; any other count is
    // rejected before indexing.
    if (!grid || grid->columns < 1 || grid->rows < 1 ||
        grid->points.size() != static_cast<size_t>(grid->columns + 1) * static_cast<size_t>(grid->rows + 1))
        return;
    if (!BindSlot(c, item.textureSlot))
        return;
    UpdateScissor(c, item);
    if (!Valid(c.itemRect))
        return;
    static constexpr uint32_t kWhite[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const int32_t filterType = c.filterType;
    const uint32_t filterColor = c.filterColor;
    // Mask shapes are drawn white, with blend 0 and no filter; the context's filter is put back so
    // the filter cache still matches what items last set.
    c.filterType = 0, c.filterColor = 0;
    DrawItemMesh(c, *grid, kWhite, item, 0, 0.0f);
    c.filterType = filterType, c.filterColor = filterColor;
}

void MMotionLayer::DrawItem(DrawContext& c, const MMotionDrawItem& item)
{
    MMotionVertexGrid* grid = item.grid;
    // Items without a usable grid or texture are skipped.
    if (!grid || grid->columns < 1 || grid->rows < 1 ||
        grid->points.size() != static_cast<size_t>(grid->columns + 1) * static_cast<size_t>(grid->rows + 1))
        return;
    if (!BindSlot(c, item.textureSlot))
        return;
    // Blend changes are recorded only when mode or parameter differ from the last item.
    if (!c.blendSet || item.blendMode != c.blend || item.blendParam != c.parameter) {
        c.blendSet = true;
        c.blend = item.blendMode;
        c.parameter = item.blendParam;
        g_shared.blend = c.blend, g_shared.parameter = c.parameter;
    }
    // Destination blends get the grid's screen box so the device knows which region they read.
    if ((item.blendMode & 0xF00) == kBlendDestination) {
        const MRectF box = GridBox(grid);
        c.device->SetDestinationBounds(box.left, box.top, box.right, box.bottom);
    }
    if (!c.filterSet || item.filterType != c.filterType || item.filterColor != c.filterColor) {
        c.filterSet = true;
        c.filterType = item.filterType;
        c.filterColor = item.filterColor;
        g_shared.filterType = c.filterType, g_shared.filterColor = c.filterColor;
    }
    if (BlendSelectionWord(item.blendMode) == kBlendDestBlur) {
        // Each step is submitted twice, as index k and as k + 5; e.g. steps 4, 4, 0 give
        // parameters 4, 9, 4, 9, 0, 5.
        for (int k : MotionBlurSteps(item.blendParam, c.display->GetScreenWidth(), c.display->GetScreenHeight())) {
            DrawItemMesh(c, *grid, item.corners, item, item.blendMode, static_cast<float>(k));
            DrawItemMesh(c, *grid, item.corners, item, item.blendMode, static_cast<float>(k + 5));
        }
        return;
    }
    DrawItemMesh(c, *grid, item.corners, item, item.blendMode, item.blendParam);
}

void MMotionLayer::DrawList()
{
    MDisplay* display = MDisplay::Instance();
    if (!display || !display->GetDevice())
        return;
    // itemRect starts as the view, so a group change before any item has set a clip still has a
    // valid rectangle.
    DrawContext c{display, display->GetDevice(), display->GetViewRect()};
    c.itemRect = c.view;
    g_shared = SharedDrawState();
    const std::vector<MMotionDrawItem*>& items = DrawItems();
    const MMotionDrawItem* group = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        const MMotionDrawItem& item = *items[i];
        if (Skipped(item))
            continue;
        // Groups change on the mask pointer of consecutive drawable items; sorting can split one
        // mask's items into several runs, and each run prepares the mask again.
        if (item.maskItem != group) {
            group = item.maskItem;
            if (!group) {
                // Leaving a group: clip back to the current item rectangle and mask state off.
                c.groupRect = kEmptyRect;
                MRectF clip;
                c.drawable = MotionIntersectClip(c.itemRect, c.groupRect, &clip);
                if (c.drawable)
                    display->SetClipRect(clip);
                EndMaskGroup();
            } else {
                // The mask chain: the group's item, its own mask and so on (bounded: links come
                // from players and must not loop the plane).
                std::vector<const MMotionDrawItem*> chain;
                for (const MMotionDrawItem* m = group; m && chain.size() <= items.size() + 64; m = m->maskItem)
                    chain.push_back(m);
                // The group rectangle is set before the masks are drawn, so the mask items' own
                // scissors are limited by it too.
                c.groupRect = GroupRect(c, i, chain);
                // Mask drawing changes device state, so the blend and filter caches are emptied
                // and the group's first item sets them anew.
                c.blendSet = c.filterSet = false;
                c.blend = 0, c.parameter = 0.0f, c.filterType = 0, c.filterColor = 0;
                g_shared = SharedDrawState();
                const bool hasSubtract =
                    std::any_of(chain.begin(), chain.end(), [](const MMotionDrawItem* m) { return MaskKind(*m) == 2; });
                c.device->BeginDepthStencilMask(hasSubtract);
                // Pass 0 writes the kind 1 masks; pass 1 tests the kind 2 masks against them.
                for (uint32_t pass = 0; pass < 2; ++pass) {
                    for (const MMotionDrawItem* m : chain) {
                        if (MaskKind(*m) != pass + 1)
                            continue;
                        c.device->SetMaskParameter(m->active, m->scale,
                                                   pass == 0 ? m->bias : 1.0f - m->scale - m->bias);
                        if (pass == 0)
                            c.device->DrawMaskWrite(hasSubtract);
                        else
                            c.device->DrawMaskTest(hasSubtract);
                        if (m->stencilType & 4) {
                            for (const MMotionDrawItem* member : m->members)
                                if (!member->blank)
                                    DrawMaskItem(c, *member);
                        } else if (!m->blank) {
                            DrawMaskItem(c, *m);
                        }
                    }
                }
                c.device->EndDepthStencilMask(hasSubtract);
                MRectF clip;
                c.drawable = MotionIntersectClip(c.itemRect, c.groupRect, &clip);
                if (c.drawable)
                    display->SetClipRect(clip);
                // The mask items have bound their textures, so the slot cache is emptied and the
                // group's first item binds its own texture.
                c.slot = -1;
                c.texture = nullptr;
            }
        }
        UpdateScissor(c, item);
        // Items are skipped when their clip lies off the view or misses the group rectangle.
        if (!Valid(c.itemRect) || !c.drawable)
            continue;
        DrawItem(c, item);
    }
    if (group)
        EndMaskGroup();
    // The device is left with neutral mask parameters, a full-view clip and no stencil test for
    // whatever draws next.
    c.device->SetMaskParameter(false, 1.0f, 0.0f);
    display->SetClipRect(c.view);
    c.device->SetStencilEnabled(false);
}
