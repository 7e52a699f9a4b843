// JOIN and the clip stream. JOIN keeps the pose of the "joinTarget" layers (and the running
// variables) of the clip that is playing under their label paths, so that the clip replacing it
// starts from that pose and tweens on; records are matched by path and type, never by index,
// since the two clips' layer trees differ. A stream is a clip whose draw items were baked per
// frame into the document: every read is bounds-checked, as the data comes from a file.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/core/base/MSaturatingInt.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MMotionStream.h"

namespace {
// Selects the layer types whose pose a join carries over; a node of any other type is skipped by
// JoinSnapshot even when it is marked joinTarget.
bool JoinsType(int32_t type)
{
    switch (type) {
    case kMotionLayerObj:
    case kMotionLayerLayout:
    case kMotionLayerMotion:
    case kMotionLayerParticle:
    case kMotionLayerClip:
    case kMotionLayerText:
    case kMotionLayerSourceOnly:
    case kMotionLayerStencilComposite: return true;
    default: return false;
    }
}

// The types whose frame source ApplyJoinSnapshot resolves again after it has written stored values
// into a non-blank frame.
bool ResolvesSource(int32_t type)
{
    return type == kMotionLayerObj || type == kMotionLayerSourceOnly || type == kMotionLayerStencilComposite;
}

// Little-endian and needs two readable bytes at p; for example, the bytes 0x34 0x12 give 0x1234.
uint32_t ReadU16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

// Two little-endian halves, low half first, so p must have four readable bytes.
uint32_t ReadU32(const uint8_t* p) { return ReadU16(p) | (ReadU16(p + 2) << 16); }

// The bits go through memcpy rather than a pointer cast, which is the well-defined way to
// reinterpret them as a float.
float ReadF32(const uint8_t* p)
{
    const uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Record `index` of `bytes` holds `size` bytes; null when it lies outside.
const uint8_t* Record(const MMotionStreamBytes& bytes, uint64_t index, uint64_t size)
{
    // A record is valid only if its last byte lies inside the data: with size 4, index 2 needs at
    // least 12 bytes. An empty buffer (null data) rejects every index.
    if (!bytes.data || (index + 1) * size > bytes.size)
        return nullptr;
    return bytes.data + index * size;
}

// Any value that is not a resource gives null data and size 0, so Record later rejects every read
// from it instead of failing here.
MMotionStreamBytes ReadBytes(const PSBValueRef& stream, const char* key)
{
    const PSBValueRef value = stream.GetKey(key);
    MMotionStreamBytes bytes;
    if (value.Kind() == kPSBKindResource) {
        bytes.data = value.ResourceData();
        bytes.size = bytes.data ? value.ResourceSize() : 0;
    }
    return bytes;
}

// Only the bits under 0xFF0F are compared. Items whose masked word is 2, 3 or 5 keep their corner
// colours when BuildStreamDrawList applies the tint colour.
bool IgnoresWeight(uint32_t blendMode)
{
    const uint32_t word = blendMode & 0xFF0F;
    return word == 2 || word == 3 || word == 5;
}

} // namespace

// Resetting the snapshot also destroys whatever it still holds, such as nested players or
// particles that no layer took.
void MMotionPlayer::ClearJoinSnapshot() { m_join.reset(); }

void MMotionPlayer::JoinSnapshot()
{
    // The counter grows on every call, including the calls that return at once because of m_hold.
    ++m_joinSnapshots;
    // 1. A player that has not been evaluated since its time was set has no pose to give.
    if (m_hold)
        return;
    // This runs only after the hold check, so a held player keeps any snapshot it already had.
    ClearJoinSnapshot();
    // The layers are evaluated first, so node.local holds the tweened pose at the current time
    // rather than the raw keyframe values.
    RecalcAllLayers();
    auto snapshot = std::make_unique<MMotionJoinSnapshot>();
    // 2.
    for (const MMotionVariableTimeline& timeline : m_variableTimelines) {
        const MMotionVariableFrame& frame = timeline.frames[timeline.current];
        if (frame.end)
            continue;
        // A variable's running value is preferred; the current frame's value is used only when no
        // running value is stored under that name.
        const auto value = m_variableValues.find(timeline.name);
        snapshot->variables.emplace(timeline.name, value != m_variableValues.end() ? value->second : frame.value);
    }
    // 3.
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        if (!node.joinTarget || !JoinsType(node.type))
            continue;
        std::string path = GetLabelPath(static_cast<int32_t>(i));
        // When two layers share a label path, only the one with the lowest index is stored.
        if (snapshot->layers.count(path))
            continue;
        MMotionJoinState state;
        const MMotionFrameState& frame = node.frames[node.currentFrame];
        state.type = node.type;
        // The nested player moves out of the node into the snapshot, so this node loses it. The
        // next clip receives it, or it is destroyed together with the snapshot.
        if (auto* nested = node.As<MMotionNestedPayload>())
            state.player = std::move(nested->player);
        if (auto* particles = node.As<MMotionParticlePayload>()) {
            // Swapping with a default state leaves the node with the empty list that the state had
            // before.
            state.particles.swap(particles->particles);
            if (!frame.blank) {
                state.hasEmitter = true;
                state.emitter = particles->ranges;
            }
        }
        // Mesh points are kept only for layers with meshTransform 1 whose current frame has a
        // mesh.
        if (node.meshTransform == 1 && frame.mesh) {
            state.hasMesh = true;
            state.meshPoints = frame.mesh->points;
        }
        state.blank = frame.blank;
        // A blank frame stores no transform, colour or blend values, and ApplyJoinSnapshot then
        // writes none of them.
        if (!state.blank) {
            const MMotionLayerTransform& v = node.local;
            state.flipX = v.flipX, state.flipY = v.flipY;
            state.x = v.x, state.y = v.y, state.z = v.z;
            state.angle = v.angle;
            state.zoomX = v.zoomX, state.zoomY = v.zoomY;
            state.slantX = v.slantX, state.slantY = v.slantY;
            state.opacity = v.opacity;
            std::copy(std::begin(node.cornerColors), std::end(node.cornerColors), state.colors);
            state.uniformColor = node.uniformColor;
            state.noColorKey = node.noColorKey;
            state.mask = frame.mask;
            state.blendMode = frame.blendMode;
            state.originX = frame.originX, state.originY = frame.originY;
        }
        snapshot->layers.emplace(std::move(path), std::move(state));
    }
    // The caches are cleared because nested players have just been moved out of their layers.
    ClearAllPlayersCache();
    m_join = std::move(snapshot);
}

// Consumes the snapshot. Each stored record is matched by label path and type, and is handed to at
// most one layer.
void MMotionPlayer::ApplyJoinSnapshot()
{
    if (!m_join)
        return;
    // 1.
    if (!m_join->variables.empty()) {
        for (MMotionVariableTimeline& timeline : m_variableTimelines) {
            MMotionVariableFrame& frame = timeline.frames[timeline.current];
            const auto stored = m_join->variables.find(timeline.name);
            // Only the current, non-end frame of a timeline whose name was stored is overwritten;
            // evaluation then continues from that value.
            if (!frame.end && stored != m_join->variables.end())
                frame.value = stored->second;
        }
    }
    // 2.
    for (size_t i = 1; i < m_nodes.size() && !m_join->layers.empty(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        const auto found = m_join->layers.find(GetLabelPath(static_cast<int32_t>(i)));
        if (found == m_join->layers.end() || !node.joinTarget || found->second.type != node.type)
            continue;
        MMotionJoinState& state = found->second;
        MMotionFrameState& frame = node.frames[node.currentFrame];
        if (state.hasMesh && frame.mesh)
            frame.mesh->points = state.meshPoints;
        // The stored player replaces the node's own player, even when the stored one is empty.
        if (auto* nested = node.As<MMotionNestedPayload>())
            nested->player = std::move(state.player);
        if (auto* particles = node.As<MMotionParticlePayload>()) {
            // After the swap, the new clip's own particles sit in the record and are destroyed
            // with the snapshot.
            particles->particles.swap(state.particles);
            if (!state.blank && state.hasEmitter)
                particles->ranges = state.emitter;
        }
        // Stored values are written into the current keyframe, not into node.local, so the layer
        // tweens from the old pose toward its next key. This happens only when both the old and
        // the new frame are non-blank.
        if (!frame.blank && !state.blank) {
            frame.mask = state.mask;
            frame.blendMode = state.blendMode;
            frame.originX = state.originX, frame.originY = state.originY;
            frame.opacity = state.opacity;
            std::copy(std::begin(state.colors), std::end(state.colors), frame.colors);
            frame.uniformColor = state.uniformColor;
            frame.noColorKey = state.noColorKey;
            frame.x = state.x, frame.y = state.y, frame.z = state.z;
            frame.flipX = state.flipX, frame.flipY = state.flipY;
            frame.angle = state.angle;
            frame.zoomX = state.zoomX, frame.zoomY = state.zoomY;
            frame.slantX = state.slantX, frame.slantY = state.slantY;
        }
        // UpdateModels reads this flag to decide whether a model restarts.
        node.framesChanged = true;
        if (ResolvesSource(node.type) && !frame.blank)
            ResolveFrameSource(node, node.source, frame);
        // Erasing the record means a later node with the same path and type finds nothing.
        m_join->layers.erase(found);
    }
    ClearAllPlayersCache();
    // 3. What found no layer is destroyed with the snapshot.
    ClearJoinSnapshot();
}

void MMotionPlayer::LoadStream(const PSBValueRef& clip)
{
    // The draw version is bumped on both paths, with or without a stream.
    BumpDrawVersion();
    // 1.
    PSBValueRef value;
    // The stream object is kept but emptied, so UpdateStream and BuildStreamDrawList then see a
    // count of 0.
    if (!clip.FindKey("stream", &value) || value.IsNull()) {
        // Its items go with it: a clip without a stream does not count them.
        if (m_stream) {
            m_stream->enabled = false;
            m_stream->count = 0;
            m_stream->items = {};
            m_stream->grids = {};
        }
        return;
    }
    // 2.
    if (!m_stream)
        m_stream = std::make_unique<MMotionStream>();
    MMotionStream& stream = *m_stream;
    stream.enabled = true;
    stream.count = 0;
    // A negative count becomes 0, and a count above kMotionMaxStreamEntries is cut to that limit.
    stream.maxLayerCount = std::clamp(value.GetKey("maxLayerCount").ToInt(), 0, kMotionMaxStreamEntries);
    stream.vtx = ReadBytes(value, "vtx");
    stream.mesh = ReadBytes(value, "mesh");
    stream.color = ReadBytes(value, "color");
    stream.z = ReadBytes(value, "z");
    stream.layer = ReadBytes(value, "layer");
    stream.frameIdx = ReadBytes(value, "frameIdx");
    stream.frame = ReadBytes(value, "frame");
    const PSBValueRef sources = value.GetKey("src");
    // "src" is a flat list of source and icon pairs; an odd trailing item is ignored, so 5 items
    // give 2 icons.
    stream.icons.assign(sources.Count() / 2, MMotionSourceIcon());
    for (size_t i = 0; i < stream.icons.size(); ++i) {
        const char* source = sources.Item(static_cast<uint32_t>(2 * i)).ToString();
        const char* icon = sources.Item(static_cast<uint32_t>(2 * i + 1)).ToString();
        // A pair that fails to resolve still takes its slot as a default icon, so layer records
        // index the icons by their position in the list.
        if (!m_host->ResolveSourceIcon(source, icon, &stream.icons[i], m_document))
            stream.icons[i] = MMotionSourceIcon();
    }
    // 3.
    const auto count = static_cast<size_t>(stream.maxLayerCount);
    // Each item points into grids, so after grids is assigned again the pointers must be set
    // again, as the loop below does.
    stream.grids.assign(count, MMotionVertexGrid());
    stream.items.assign(count, MMotionDrawItem());
    for (size_t k = 0; k < count; ++k)
        stream.items[k].grid = &stream.grids[k];
}

void MMotionPlayer::UpdateStream()
{
    // Dereferences m_stream, so LoadStream must have created it.
    MMotionStream& stream = *m_stream;
    const MMotionLayerNode& root = m_nodes[0];
    // 1.
    stream.count = 0;
    // A hidden root, or a root with opacity 0, leaves count at 0, and nothing is drawn.
    if (!root.script.visible || root.script.opacity == 0)
        return;
    // 2. Times before the clip's start read frame 0. A time past every int (a script's tick count,
    // a parameter's range) is held at the largest, which no frame table reaches either.
    const float last = std::min(m_time, m_lastTime - 1.0f);
    const int64_t f = std::isfinite(last) && last > 0.0f ? SaturatingInt(last) : 0;
    // A frameIdx record is 4 bytes, holding the first entry and the end entry of the half-open
    // range of frame entries for that frame.
    const uint8_t* index = Record(stream.frameIdx, static_cast<uint64_t>(f), 4);
    if (!index)
        return;
    const uint32_t first = ReadU16(index), end = ReadU16(index + 2);
    if (end <= first)
        return;
    // The count is capped at maxLayerCount, the size of items and grids, so no index below runs
    // past them.
    const int32_t count = std::min(static_cast<int32_t>(end - first), stream.maxLayerCount);
    const float* clip = root.clipRect;
    MMotionDrawItem* mask = StencilSourceItem(0);
    // 3. An entry whose records lie outside the data is blank: neither drawn nor measured.
    for (int32_t k = 0; k < count; ++k) {
        // Every item is reset to blank first, so an entry that fails a check below cannot show
        // values left over from an earlier frame.
        MMotionDrawItem& item = stream.items[k];
        MMotionVertexGrid& grid = stream.grids[k];
        item.priority = m_priority;
        item.filterType = m_colorFilterType;
        item.filterColor = m_filterColor;
        item.blendParam = 0.0f;
        item.clip = clip;
        item.maskItem = mask;
        item.blank = true;
        grid.points.clear();
        grid.boundsValid = false;
        // A frame entry is a 2-byte index to a 14-byte layer record. The record holds the source
        // at byte 0, the blend mode at 2, mesh at 6, colour at 8, z at 10 and opacity at 12.
        const uint8_t* entry = Record(stream.frame, first + static_cast<uint32_t>(k), 2);
        const uint8_t* r = entry ? Record(stream.layer, ReadU16(entry), 14) : nullptr;
        if (!r)
            continue;
        const uint32_t sourceIndex = ReadU16(r), meshIndex = ReadU16(r + 6), colorIndex = ReadU16(r + 8),
                       zIndex = ReadU16(r + 10);
        // A mesh record is 8 bytes: first vertex, end vertex, columns and rows. A colour record is
        // four 32-bit corners, and a z record is one float.
        const uint8_t* mesh = Record(stream.mesh, meshIndex, 8);
        const uint8_t* colors = Record(stream.color, colorIndex, 16);
        const uint8_t* z = Record(stream.z, zIndex, 4);
        if (!mesh || !colors || !z || sourceIndex >= stream.icons.size())
            continue;
        const uint32_t vertexBegin = ReadU16(mesh), vertexEnd = ReadU16(mesh + 2);
        const int32_t columns = static_cast<int32_t>(ReadU16(mesh + 4)), rows = static_cast<int32_t>(ReadU16(mesh + 6));
        // The vertex count must equal (columns+1)×(rows+1); for example, 2×1 cells need 6
        // vertices. Checking that the last vertex (two floats, 8 bytes) lies in vtx covers every
        // earlier vertex of the range.
        if (columns < 1 || rows < 1 || vertexEnd <= vertexBegin ||
            vertexEnd - vertexBegin != static_cast<uint32_t>((columns + 1) * (rows + 1)) ||
            !Record(stream.vtx, vertexEnd - 1, 8))
            continue;
        item.blank = false;
        item.blendMode = ReadU16(r + 2);
        // Opacity is capped at 255.
        item.opacity = static_cast<int32_t>(std::min<uint32_t>(ReadU16(r + 12), 255));
        item.z = ReadF32(z);
        for (int c = 0; c < 4; ++c)
            item.corners[c] = ReadU32(colors + 4 * c);
        const MMotionSourceIcon& icon = stream.icons[sourceIndex];
        item.textureSlot = icon.textureSlot;
        item.iconLeft = static_cast<float>(icon.left);
        item.iconTop = static_cast<float>(icon.top);
        item.iconWidth = static_cast<float>(icon.width);
        item.iconHeight = static_cast<float>(icon.height);
        grid.columns = columns;
        grid.rows = rows;
        for (uint32_t v = vertexBegin; v < vertexEnd; ++v) {
            const uint8_t* p = stream.vtx.data + static_cast<size_t>(v) * 8;
            grid.points.push_back({ReadF32(p), ReadF32(p + 4)});
        }
    }
    // The count includes entries that stayed blank; those items keep blank set.
    stream.count = count;
    // 4. The root's placement.
    const float* m = root.matrix;
    const float factor = m_host->depthOffsetFactor;
    // The root's z is folded into y by depthOffsetFactor: with a factor of 0.5 and a z of 10, ty
    // is y + 5.
    const float tx = root.local.x, ty = root.local.y + root.local.z * factor;
    // An identity 2×2 matrix skips the multiply and only translates.
    const bool identity = m[0] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[3] == 1.0f;
    for (int32_t k = 0; k < count; ++k) {
        for (MotionPoint& p : stream.grids[k].points) {
            if (identity) {
                p.x += tx, p.y += ty;
            } else {
                const float x = p.x, y = p.y;
                p.x = m[0] * x + m[1] * y + tx;
                p.y = m[2] * x + m[3] * y + ty;
            }
            // Each item's own z is then added to y with the same factor.
            if (factor != 0.0f)
                p.y += stream.items[k].z * factor;
        }
    }
}

// Scales the item values in place, so it needs fresh values from UpdateStream each time; calling
// it twice on the same values scales them twice.
void MMotionPlayer::BuildStreamDrawList(uint32_t color, std::vector<MMotionDrawItem*>* list, DrawSink& sink)
{
    MMotionStream& stream = *m_stream;
    // 1.
    if (stream.count == 0)
        return;
    const int32_t opacity = std::clamp(m_nodes[0].script.opacity, 0, 255);
    if (opacity != 255) {
        for (int32_t k = 0; k < stream.count; ++k) {
            MMotionDrawItem& item = stream.items[k];
            // With an item opacity of 200 and a root opacity of 128, the result is 200×128/255 =
            // 100. The lowest byte of each corner is scaled the same way.
            item.opacity = item.opacity * opacity / 255;
            for (uint32_t& corner : item.corners)
                corner = (corner & 0xFFFFFF00u) | ((corner & 0xFFu) * static_cast<uint32_t>(opacity) / 255);
        }
    }
    // 2.
    if (color != kMotionNeutralColor)
        for (int32_t k = 0; k < stream.count; ++k)
            if (!IgnoresWeight(stream.items[k].blendMode))
                for (uint32_t& corner : stream.items[k].corners)
                    corner = MotionColorMultiply(corner, color, &m_colorMemo);
    // 3.
    for (int32_t k = 0; k < stream.count; ++k) {
        // Every counted item goes to the sink, blank ones included, and also to the list when one
        // is given.
        sink.host->push_back(&stream.items[k]);
        if (list)
            list->push_back(&stream.items[k]);
    }
}
