// The mesh pass: Bezier patches of meshed layers placed in the clip's space, the vertex grids of
// drawn layers, descendants carried along the meshes above them and the layers' modified flags;
// and the mapping of a child's position through its source's patch during the evaluation.
//
// Sizes taken from nodes are checked before use: a patch whose control grid has fewer than 16
// points, a picture without size and a placement without inverse leave the layer undeformed.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionEase.h"

namespace {
// These are bits of meshSyncChildMask: the deforming layer's mesh carries its children's position,
// angle and zoom, or deforms them.
constexpr int32_t kSyncPosition = 0x1;
constexpr int32_t kSyncAngle = 0x2;
constexpr int32_t kSyncZoom = 0x4;
constexpr int32_t kSyncDeform = 0x8;
// A node whose inheritMask has this bit does not ride its mesh source (see the meshFlags[1] rule
// in UpdateMeshes).
constexpr int32_t kInheritDeformed = 0x2000000;
// This is the size of the 4 by 4 control grid of a bicubic patch. Smaller grids are treated as
// unusable.
constexpr size_t kGridPoints = 16;
// This is the offset, in patch coordinates, of the probes used for finite differences.
constexpr float kProbe = 0.0001f;

// meshFlags[0] is "deforms descendants" and meshFlags[1] is "rides the mesh source". Both are set
// by UpdateMeshes.
bool Deforms(const MMotionLayerNode& node) { return node.meshFlags[0] != 0; }
bool Rides(const MMotionLayerNode& node) { return node.meshFlags[1] != 0; }
int32_t SyncMask(const MMotionLayerNode& node) { return node.mesh ? node.mesh->meshSyncChildMask : 0; }

// The clip-space point is moved by the placement's negated translation and turned into patch
// coordinates (u, v) by the inverse 2 by 2 placement. The moved grid is then evaluated there. This
// needs inverse, negTranslation and movedGrid from the same UpdateMeshes pass.
MotionPoint MapThroughPatch(const MMotionMeshPatch& patch, MotionPoint p)
{
    const float x = p.x + patch.negTranslation.x;
    const float y = p.y + patch.negTranslation.y;
    const float u = patch.inverse[0] * x + patch.inverse[1] * y;
    const float v = patch.inverse[2] * x + patch.inverse[3] * y;
    return MotionBezierPatchPoint(patch.movedGrid.data(), u, v);
}

// trunc(division x ratio), limited to 0..1024 (NaN gives 0).
int64_t DivisionBudget(int32_t division, float ratio)
{
    const float n = static_cast<float>(division) * ratio;
    return n > 0.0f ? static_cast<int64_t>(std::min(n, 1024.0f)) : 0;
}

float Cross(MotionPoint a, MotionPoint b) { return a.x * b.y - a.y * b.x; }
MotionPoint Minus(MotionPoint a, MotionPoint b) { return {a.x - b.x, a.y - b.y}; }
} // namespace

// Every point is replaced in place by its image through the patch.
void MotionMeshMapVertices(const MMotionMeshPatch& patch, std::vector<MotionPoint>* points)
{
    for (MotionPoint& point : *points)
        point = MapThroughPatch(patch, point);
}

// The box is cached until boundsValid is cleared, which UpdateMeshes does whenever it refills the
// points. With no points the result stays {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX}.
const float* MMotionVertexGrid::Bounds()
{
    if (!boundsValid) {
        bounds[0] = bounds[1] = FLT_MAX;
        bounds[2] = bounds[3] = -FLT_MAX;
        for (const MotionPoint& p : points) {
            bounds[0] = std::min(bounds[0], p.x);
            bounds[1] = std::min(bounds[1], p.y);
            bounds[2] = std::max(bounds[2], p.x);
            bounds[3] = std::max(bounds[3], p.y);
        }
        boundsValid = true;
    }
    return bounds;
}

// The child position is normalized by the source picture's size, with the origin added, evaluated
// on the source's own grid and scaled back. Example: w = 100, x0 = 0 and x = 25 give u = 0.25; a
// grid that moves that point to 0.3 yields x = 30.
void MMotionPlayer::MapPositionThroughMesh(MMotionLayerNode& source, MMotionLayerNode& node)
{
    if (source.meshTransform != 1 || !source.mesh || !source.mesh->patch || !source.local.drawable ||
        !source.source.resolved || !(source.mesh->meshSyncChildMask & kSyncPosition))
        return;
    const std::vector<MotionPoint>& grid = source.mesh->patch->grid;
    const float w = static_cast<float>(source.source.picture.width);
    const float h = static_cast<float>(source.source.picture.height);
    if (grid.size() < kGridPoints || w == 0.0f || h == 0.0f)
        return;
    const MMotionFrameState& frame = source.frames[source.currentFrame];
    const float x0 = frame.originX + source.source.picture.originX;
    const float y0 = frame.originY + source.source.picture.originY;
    MMotionLayerTransform& v = node.local;
    // This is a reference to y or z by the source's plane, so the writes below change the right
    // field.
    float& second = source.coordinate == kMotionCoordinateXZ ? v.z : v.y;
    const float u = (x0 + v.x) / w;
    const float t = (y0 + second) / h;
    const MotionPoint p = MotionBezierPatchPoint(grid.data(), u, t);
    v.x = p.x * w - x0;
    second = p.y * h - y0;

    const int32_t sync = source.mesh->meshSyncChildMask;
    // Angle follows only with bit 0x10 of inheritMask. Zoom follows when 0x20 (x) or 0x40 (y) is
    // set.
    const bool angle = (sync & kSyncAngle) && (node.inheritMask & 0x10);
    const bool zoom = (sync & kSyncZoom) && (node.inheritMask & 0x60);
    if (!angle && !zoom)
        return;
    // Four probes around (u, t) give the patch's local stretch and turn.
    const MotionPoint pa = MotionBezierPatchPoint(grid.data(), u - kProbe, t);
    const MotionPoint pb = MotionBezierPatchPoint(grid.data(), u + kProbe, t);
    const MotionPoint pc = MotionBezierPatchPoint(grid.data(), u, t - kProbe);
    const MotionPoint pd = MotionBezierPatchPoint(grid.data(), u, t + kProbe);
    if (angle) {
        // The angle is the mean of the horizontal tangent's direction and the vertical tangent's
        // direction turned back by a quarter turn, converted to degrees.
        const float radians = (std::atan2(pb.y - pa.y, pb.x - pa.x) + std::atan2(-(pd.x - pc.x), pd.y - pc.y)) * 0.5f;
        v.angle += radians * 360.0f / 6.2831855f;
    }
    if (zoom) {
        // This is the area of the two probe triangles. For a grid whose probes land on their own
        // coordinates it is 2·kProbe², so s = sqrt(4·kProbe²) / (2·kProbe) = 1.
        const float area = std::fabs(Cross(Minus(pd, pa), Minus(pb, pa))) * 0.5f +
                           std::fabs(Cross(Minus(pc, pa), Minus(pb, pa))) * 0.5f;
        const float s = std::sqrt(2.0f * area) / (2.0f * kProbe);
        if (node.inheritMask & 0x20)
            v.zoomX *= s;
        if (node.inheritMask & 0x40)
            v.zoomY *= s;
    }
}

namespace {
// The nearest mesh source above `index` that deforms its descendants, or 0.
int32_t DeformingSource(const std::vector<MMotionLayerNode>& nodes, int32_t index)
{
    // The walk ends at 0 because the root's index is 0.
    for (int32_t s = nodes[index].meshSource; s > 0; s = nodes[s].meshSource)
        if (Deforms(nodes[s]))
            return s;
    return 0;
}

// The combined control grid of a "meshCombine" layer: its own offsets (when it deforms) plus
// those of the combined parents above it that deform. A combined parent that is the layer's mesh
// source passes the layer on to its own mesh source, so it is not applied twice.
void CombineGrids(std::vector<MMotionLayerNode>& nodes, int32_t index)
{
    // secondPoints starts as the layer's own grid, or empty when it does not deform. An empty list
    // gets the default grid before the first offset is added, and gridInUse then points at the
    // combined list.
    MMotionLayerNode& node = nodes[index];
    MMotionMeshPatch* patch = node.mesh ? node.mesh->patch.get() : nullptr;
    if (patch) {
        patch->secondPoints = Deforms(node) ? patch->grid : std::vector<MotionPoint>();
        patch->gridInUse = &patch->secondPoints;
    }
    for (int32_t walked = node.parent; walked > 0 && nodes[walked].meshCombine; walked = nodes[walked].parent) {
        MMotionLayerNode& above = nodes[walked];
        if (patch && Deforms(above) && above.mesh && above.mesh->patch) {
            if (patch->secondPoints.empty())
                patch->secondPoints.assign(MotionDefaultControlGrid().begin(), MotionDefaultControlGrid().end());
            MotionMeshAddOffset(above.mesh->patch->grid, &patch->secondPoints);
        }
        // Moving meshSource past the combined parent keeps the carrying step from mapping through
        // that parent's patch again.
        if (node.meshSource == walked)
            node.meshSource = above.meshSource;
    }
}
} // namespace

// Nodes are visited in array order, and parents precede children. Each parent's meshSource, flags
// and modified state are therefore already this pass's values when its children read them.
void MMotionPlayer::UpdateMeshes()
{
    const float depthFactor = m_host->depthOffsetFactor;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        const MMotionLayerNode& parent = m_nodes[node.parent];
        // 1.
        const int32_t meshSource = (Deforms(parent) || Rides(parent)) ? node.parent : parent.meshSource;
        // The source's id is stored in meshWord, so a change of source is seen even when its index
        // stays the same.
        const uint32_t meshSourceId = meshSource > 0 ? static_cast<uint32_t>(m_nodes[meshSource].id) : 0;
        const MMotionFrameState& frame = node.frames[node.currentFrame];
        MMotionMeshPatch* patch = node.mesh ? node.mesh->patch.get() : nullptr;
        // 2.
        if (meshSourceId == node.meshWord && !node.local.changed &&
            (meshSource == 0 || !m_nodes[meshSource].modified)) {
            node.modified = false;
            node.meshSource = meshSource;
            if (node.meshCombine && Deforms(node))
                CombineGrids(m_nodes, static_cast<int32_t>(i));
            continue;
        }
        // 3.
        node.modified = true;
        node.meshSource = meshSource;
        node.meshWord = meshSourceId;
        node.meshFlags[1] = meshSource > 0 && !(node.inheritMask & kInheritDeformed);
        // A layer deforms descendants only with a visible frame, a mesh transform, a full control
        // grid, a resolved source and the deform bit of its own sync mask.
        node.meshFlags[0] = !frame.blank && node.meshTransform != 0 && patch && patch->grid.size() >= kGridPoints &&
                            node.source.resolved && (SyncMask(node) & kSyncDeform);
        // 4.
        if (node.type == kMotionLayerShape || node.type == kMotionLayerCamera) {
            MotionPoint p{node.local.x, node.local.y};
            for (int32_t s = node.meshSource; s > 0; s = m_nodes[s].meshSource)
                if (Deforms(m_nodes[s]))
                    p = MapThroughPatch(*m_nodes[s].mesh->patch, p);
            node.meshMappedPosition = {p.x, p.y, node.local.z};
            continue;
        }
        // 5.
        const int32_t type = node.type;
        // Only these four types place patches or build vertex grids.
        if ((type != kMotionLayerObj && type != kMotionLayerFeedback && type != kMotionLayerSourceOnly &&
             type != kMotionLayerStencilComposite) ||
            frame.blank || !node.source.resolved)
            continue;
        if (patch) {
            // The layer's own grid is restored before any combining, so a combined grid from an
            // earlier pass is not reused.
            patch->gridInUse = &patch->grid;
            if (node.meshCombine)
                CombineGrids(m_nodes, static_cast<int32_t>(i));
        }
        const MMotionSourceIcon& picture = node.source.picture;
        const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
        const float m00 = node.matrix[0], m01 = node.matrix[1], m10 = node.matrix[2], m11 = node.matrix[3];
        const float x0 = node.local.x, y0 = node.local.y + depthFactor * node.local.z;
        const float ox = picture.originX + frame.originX, oy = picture.originY + frame.originY;
        // t places the picture origin on the layer position. Example: an identity matrix with ox =
        // 10, oy = 20, x0 = 100 and y0 = 50 gives t = (90, 30).
        const MotionPoint t{x0 - (m00 * ox + m01 * oy), y0 - (m10 * ox + m11 * oy)};
        // a, b, c and d map the unit square of the patch onto the placed picture.
        const float a = w * m00, b = h * m01, c = w * m10, d = h * m11;
        const bool usableGrid = patch && patch->gridInUse->size() >= kGridPoints;
        if (node.meshTransform == 1 && patch && Deforms(node)) {
            const float det = a * d - b * c;
            const float inverse[4] = {d / det, -b / det, -c / det, a / det};
            // Clearing the flag here also stops the children later in this pass from being carried
            // by this layer.
            if (det == 0.0f || !std::isfinite(inverse[0]) || !std::isfinite(inverse[1]) || !std::isfinite(inverse[2]) ||
                !std::isfinite(inverse[3]) || !usableGrid) {
                // No placement to invert: the layer carries nothing.
                node.meshFlags[0] = 0;
            } else {
                std::copy(std::begin(inverse), std::end(inverse), patch->inverse);
                patch->a = a, patch->b = b, patch->c = c, patch->d = d;
                patch->negTranslation = {-t.x, -t.y};
                for (size_t k = 0; k < kGridPoints; ++k) {
                    const MotionPoint q = (*patch->gridInUse)[k];
                    // movedGrid is the control grid placed in clip space. MapThroughPatch
                    // evaluates it.
                    patch->movedGrid[k] = {a * q.x + b * q.y + t.x, c * q.x + d * q.y + t.y};
                }
            }
        }
        // Source-only layers and blank pictures stop after placing the patch and build no
        // vertices.
        if (type == kMotionLayerSourceOnly || node.source.blank)
            continue;
        if (!node.meshBuffer)
            node.meshBuffer = std::make_unique<MMotionVertexGrid>();
        MMotionVertexGrid& grid = *node.meshBuffer;
        grid.points.clear();
        grid.boundsValid = false;
        if (usableGrid && patch->columnTable.Table() && patch->rowTable.Table()) {
            grid.columns = patch->columnTable.Division();
            grid.rows = patch->rowTable.Division();
            MotionMeshDeform(*patch, &grid.points, a, b, c, d, t.x, t.y);
        } else {
            // The corners are the origin corner, the end of the width edge, the end of the height
            // edge and the opposite corner.
            const MotionPoint corners[4] = {t,
                                            {t.x + m00 * w, t.y + m10 * w},
                                            {t.x + m01 * h, t.y + m11 * h},
                                            {t.x + m00 * w + m01 * h, t.y + m10 * w + m11 * h}};
            grid.columns = grid.rows = 1;
            const int32_t deforming = node.meshSource > 0 ? DeformingSource(m_nodes, static_cast<int32_t>(i)) : 0;
            const int64_t width = std::max(picture.width, 0), height = std::max(picture.height, 0);
            // Only carried layers are subdivided; the others stay one quad.
            if (node.meshSource > 0 && width + height > 0) {
                int64_t n = 0;
                const float ratio = m_rootPlayer->m_meshDivisionRatio;
                if (node.meshTransform != 0 && node.mesh) {
                    n = DivisionBudget(node.mesh->meshDivision, ratio);
                } else if (deforming > 0) {
                    const MMotionLayerNode& s = m_nodes[deforming];
                    const int64_t sw = std::max(s.source.picture.width, 0), sh = std::max(s.source.picture.height, 0);
                    const int64_t sn = DivisionBudget(s.mesh->meshDivision, ratio);
                    // The source's budget is scaled by the ratio of perimeters. Example: budget 20
                    // for a 100 by 100 source gives 10 for a 50 by 50 layer.
                    n = sw + sh > 0 ? sn * (width + height) / (sw + sh) : 0;
                }
                n = std::min<int64_t>(n, 1024);
                // Example: n = 10, width 30 and height 10 give 10·30/40 = 7, so 8 columns, and 10
                // − 7 = 3, so 4 rows.
                grid.columns = static_cast<int32_t>(std::max<int64_t>(n * width / (width + height), 1) + 1);
                grid.rows = static_cast<int32_t>(std::max<int64_t>(n - n * width / (width + height), 1) + 1);
            }
            MotionBuildQuadGrid(corners, grid.columns, grid.rows, &grid.points);
        }
        // Carrying along the meshes above.
        MotionPoint anchor{x0, y0};
        int32_t second = Rides(node) ? node.meshSource : -1;
        if (!Rides(node)) {
            // A layer that does not ride is deformed by each deforming source up to the first
            // source that rides. From there, the chain only moves it.
            for (int32_t s = node.meshSource; s > 0; s = m_nodes[s].meshSource) {
                if (Deforms(m_nodes[s])) {
                    MotionMeshMapVertices(*m_nodes[s].mesh->patch, &grid.points);
                    anchor = MapThroughPatch(*m_nodes[s].mesh->patch, anchor);
                }
                if (Rides(m_nodes[s])) {
                    second = m_nodes[s].meshSource;
                    break;
                }
            }
        }
        // Past a riding source, the grid is shifted rigidly by how far the anchor moves through
        // the remaining deforming sources.
        if (second > 0) {
            const MotionPoint start = anchor;
            for (int32_t s = second; s > 0; s = m_nodes[s].meshSource)
                if (Deforms(m_nodes[s]))
                    anchor = MapThroughPatch(*m_nodes[s].mesh->patch, anchor);
            // The shift is skipped when the anchor did not move.
            if (!(anchor == start))
                for (MotionPoint& p : grid.points)
                    p = {p.x + anchor.x - start.x, p.y + anchor.y - start.y};
        }
    }
}
