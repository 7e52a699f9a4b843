// Key frames of a motion player: decoding layer frames and their content, resolving picture
// sources, priority frames and the variable timelines.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionColor.h"
#include "src/core/motion/MotionPSB.h"
#include "src/core/motion/MotionText.h"

namespace {
// Mesh divisions beyond this make Bernstein tables and grids of no visible use and unbounded
// size; a document asking for more gets this many.
constexpr int64_t kMaxMeshDivision = 1024;

// Only layers of these types take "src" and "icon" from each frame's content; ReadFrameContent
// reads the pair for them whatever the frame's mask says.
bool ReadsSource(int32_t type)
{
    return type == kMotionLayerObj || type == kMotionLayerMotion || type == kMotionLayerModel ||
           type == kMotionLayerSourceOnly || type == kMotionLayerStencilComposite;
}

// Null and empty count as the same text, so SameText(nullptr, "") is true; identical pointers
// return before any comparison.
bool SameText(const char* a, const char* b)
{
    if (a == b)
        return true;
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// True when any one of the given bits is set, not all of them: Has(mask, kMotionMaskFlipX |
// kMotionMaskFlipY) holds when either flip bit is present.
bool Has(int32_t mask, uint32_t bits) { return (static_cast<uint32_t>(mask) & bits) != 0; }

// The easing references of both frames of a layer.
std::array<const MMotionEasingRef*, 12> LayerEasings(const MMotionLayerNode& node)
{
    // Each frame gives six references, so two frames fill the twelve slots. The sixth is the
    // mesh's cc easing, or the coordinate easing again when the frame has no mesh, so no slot is
    // null.
    std::array<const MMotionEasingRef*, 12> refs;
    size_t n = 0;
    for (const MMotionFrameState& frame : node.frames) {
        for (const MMotionEasingRef* ref :
             {&frame.coordEasing, &frame.opacityEasing, &frame.angleEasing, &frame.zoomEasing, &frame.slantEasing})
            refs[n++] = ref;
        refs[n++] = frame.mesh ? &frame.mesh->cc : &frame.coordEasing;
    }
    return refs;
}
} // namespace

// The mesh and type-content boxes survive the reset, so their allocations and variant kind carry
// over to the next frame read. The mesh's cc easing is released, but its points stay until
// ReadMeshContent clears them.
void MMotionFrameState::ClearDecoded()
{
    MotionBox<MMotionMeshFrame> keptMesh = std::move(mesh);
    MotionBox<MMotionTypeContent> keptContent = std::move(typeContent);
    if (keptMesh)
        keptMesh->cc.Reset();
    *this = MMotionFrameState();
    blank = false;
    mesh = std::move(keptMesh);
    typeContent = std::move(keptContent);
}

// Reads only the header: time, type, mask and action. The content is read later by
// ReadFrameContent, which finds the item again through frame.index. A blank frame returns before
// its mask is read, so the mask stays at its reset value.
void MMotionPlayer::ReadFrame(MMotionFrameState& frame, int32_t index, const PSBValueRef& frameList)
{
    frame.ClearDecoded();
    frame.index = index;
    const PSBValueRef item = MotionRequiredItem(frameList, static_cast<uint32_t>(index), "frameList");
    frame.time = item.GetKey("time").ToFloat();
    switch (item.GetKey("type").ToInt()) {
    case kMotionFrameBlank: frame.blank = true; return;
    case kMotionFrameTween: frame.tween = true; break;
    default: break;
    }
    const PSBValueRef content = item.GetKey("content");
    frame.mask = content.GetKey("mask").ToInt();
    if (Has(frame.mask, kMotionMaskAction))
        frame.action = content.GetKey("act").ToString();
}

// Only keys whose mask bit is set are read. Every other field keeps the default that
// ReadFrameContent set just before.
void MMotionPlayer::ReadColors(MMotionFrameState& frame, const PSBValueRef& content)
{
    const int32_t mask = frame.mask;
    if (Has(mask, kMotionMaskOpacity))
        frame.opacity = content.GetKey("opa").ToInt() & 0xFF;
    if (Has(mask, kMotionMaskBlendMode))
        frame.blendMode = content.GetKey("bm").ToInt();
    if (Has(mask, kMotionMaskBlendParam))
        frame.blendParam = content.GetKey("bp").ToFloat();
    if (Has(mask, kMotionMaskColor)) {
        const PSBValueRef color = content.GetKey("color");
        // A list must hold four corner colours and makes the colour non-uniform. A single value
        // fills all four corners and leaves uniformColor as it was.
        if (color.Kind() == kPSBKindList) {
            MotionRequireCount(color, 4, "color");
            for (uint32_t i = 0; i < 4; ++i)
                frame.colors[i] = static_cast<uint32_t>(color.Item(i).ToInt());
            frame.uniformColor = false;
        } else {
            std::fill(std::begin(frame.colors), std::end(frame.colors), static_cast<uint32_t>(color.ToInt()));
        }
        frame.noColorKey = false;
    }
    // With none of the four colour-related bits, no colour is touched, and the default blend mode
    // and colours stay as set.
    if (!Has(mask, kMotionMaskOpacity | kMotionMaskBlendMode | kMotionMaskBlendParam | kMotionMaskColor))
        return;
    // The blend mode counts as without colour when bits 4 to 7 are clear. The default 16 has bit 4
    // set, so this applies only when a "bm" key cleared it. Corners are then forced to white
    // unless a colour key was read.
    const bool blendWithoutColor = (frame.blendMode & 0xF0) == 0;
    if (!Has(mask, kMotionMaskColor) && blendWithoutColor)
        std::fill(std::begin(frame.colors), std::end(frame.colors), 0xFFFFFFFFu);
    // The character runtime draws with half-range colours: red, green and blue halved, alpha kept.
    if (IsDrivenByCharacterRuntime() && blendWithoutColor) {
        // Bit 4 is set on the blend mode, then each colour is halved. For example, 0xFF8040C0
        // shifts to 0x7FC02060, masks to 0x7F402000, and takes back its low byte to give
        // 0x7F4020C0.
        frame.blendMode |= 0x10;
        for (uint32_t& c : frame.colors)
            c = ((c >> 1) & 0x7F7F7F00u) | (c & 0xFFu);
    }
}

void MMotionPlayer::ReadFrameContent(MMotionLayerNode& node, MMotionFrameState& frame, const PSBValueRef& frameList)
{
    // The flag is set before the blank check, so blank frames also count as read and are not
    // decoded again.
    frame.contentRead = true;
    if (frame.blank)
        return;
    const PSBValueRef content =
        MotionRequiredItem(frameList, static_cast<uint32_t>(frame.index), "frameList").GetKey("content");
    // These defaults stand for every key the mask leaves out: neutral colours, full opacity, unit
    // zoom and blend mode 16.
    std::fill(std::begin(frame.colors), std::end(frame.colors), kMotionNeutralColor);
    frame.uniformColor = true;
    frame.noColorKey = true;
    frame.opacity = 255;
    frame.zoomX = 1.0f;
    frame.zoomY = 1.0f;
    frame.blendMode = 16;

    const int32_t mask = frame.mask;
    if (ReadsSource(node.type)) {
        frame.src = content.GetKey("src").ToString();
        frame.icon = content.GetKey("icon").ToString();
    }
    if (Has(mask, kMotionMaskOrigin)) {
        frame.originX = content.GetKey("ox").ToFloat();
        frame.originY = content.GetKey("oy").ToFloat();
    }
    if (Has(mask, kMotionMaskCoord)) {
        const PSBValueRef coord = content.GetKey("coord");
        // Coordinates are exactly three numbers: x, y and z.
        MotionRequireCount(coord, 3, "coord");
        frame.x = coord.Item(0).ToFloat();
        frame.y = coord.Item(1).ToFloat();
        frame.z = coord.Item(2).ToFloat();
    }
    ReadColors(frame, content);
    if (Has(mask, kMotionMaskFlipX | kMotionMaskFlipY)) {
        frame.flipX = content.GetKey("fx").ToBool();
        frame.flipY = content.GetKey("fy").ToBool();
    }
    if (Has(mask, kMotionMaskAngle))
        frame.angle = content.GetKey("angle").ToFloat();
    if (Has(mask, kMotionMaskZoomX | kMotionMaskZoomY)) {
        frame.zoomX = content.GetKey("zx").ToFloat();
        frame.zoomY = content.GetKey("zy").ToFloat();
    }
    if (Has(mask, kMotionMaskSlantX | kMotionMaskSlantY)) {
        frame.slantX = content.GetKey("sx").ToFloat();
        frame.slantY = content.GetKey("sy").ToFloat();
    }
    MMotionCaches& caches = MotionSharedCaches();
    // Easings and the tween interval are read only for tween frames; a hold frame with these bits
    // set ignores them.
    if (frame.tween) {
        if (Has(mask, kMotionMaskTweenInterval))
            frame.ti = content.GetKey("ti").ToInt();
        const struct {
            uint32_t bit;
            const char* key;
            MMotionEasingRef* ref;
        } easings[] = {
            {kMotionMaskCoordEasing, "ccc", &frame.coordEasing},
            {kMotionMaskOpacityEasing, "occ", &frame.opacityEasing},
            {kMotionMaskAngleEasing, "acc", &frame.angleEasing},
            {kMotionMaskZoomEasing, "zcc", &frame.zoomEasing},
            {kMotionMaskSlantEasing, "scc", &frame.slantEasing},
        };
        // A layer's frames mostly name the same few easings: a use is taken from the layer's
        // references that hold the curve already, without the cache's lock.
        const auto holders = LayerEasings(node);
        for (const auto& easing : easings)
            if (Has(mask, easing.bit))
                easing.ref->AcquireShared(content.GetKey(easing.key), &caches.easings, holders);
    }
    if (Has(mask, kMotionMaskPath)) {
        // Paths likewise reuse a curve already held by either frame of the layer before going to
        // the shared cache.
        const MMotionPathRef* const holders[] = {&node.frames[0].path, &node.frames[1].path};
        frame.path.AcquireShared(content.GetKey("cp"), &caches.paths, holders);
    }
    // The mesh bit alone is not enough: the frame must also own a mesh box, which gives
    // ReadMeshContent its target.
    if (Has(mask, kMotionMaskMesh) && frame.mesh)
        ReadMeshContent(node, frame, content);
    ReadTypeContent(node, frame, content);
}

// Points are cleared first. A null "bp" leaves a mesh with only its cc easing and no control
// points; otherwise 32 numbers become 16 (x, y) points, with items 6 and 7 giving point 3.
void MMotionPlayer::ReadMeshContent(MMotionLayerNode& node, MMotionFrameState& frame, const PSBValueRef& content)
{
    const PSBValueRef mesh = content.GetKey("mesh");
    MMotionMeshFrame& target = *frame.mesh;
    target.points.clear();
    target.cc.AcquireShared(mesh.GetKey("cc"), &MotionSharedCaches().easings, LayerEasings(node));
    const PSBValueRef points = mesh.GetKey("bp");
    if (points.IsNull())
        return;
    MotionRequireCount(points, 32, "bp");
    for (uint32_t k = 0; k < 16; ++k)
        target.points.push_back({points.Item(2 * k).ToFloat(), points.Item(2 * k + 1).ToFloat()});
}

// A type content bit on a layer of another type has nowhere to go and is ignored.
void MMotionPlayer::ReadTypeContent(MMotionLayerNode& node, MMotionFrameState& frame, const PSBValueRef& content)
{
    // The variant held in typeContent picks the branch, and the matching mask bit must also be
    // set. The stencil branch is chosen by layer type instead: without its bit, it clears present
    // and releases wcc.
    if (!frame.typeContent)
        return;
    const int32_t mask = frame.mask;
    MMotionTypeContent& type = *frame.typeContent;
    if (auto* nested = std::get_if<MMotionNestedFrame>(&type); nested && Has(mask, kMotionMaskMotion)) {
        const PSBValueRef motion = content.GetKey("motion");
        const int32_t inner = motion.GetKey("mask").ToInt();
        *nested = MMotionNestedFrame{};
        if (inner & 0x1)
            nested->flags = motion.GetKey("flags").ToInt();
        if (inner & 0x2)
            nested->dt = motion.GetKey("dt").ToInt();
        if (inner & 0x8)
            nested->dofst = motion.GetKey("dofst").ToFloat();
        if (inner & 0x4)
            nested->docmpl = motion.GetKey("docmpl").ToBool();
        if (inner & 0x10)
            nested->dtgt = motion.GetKey("dtgt").ToString();
        nested->timeOffset = motion.GetKey("timeOffset").ToFloat();
    } else if (auto* model = std::get_if<MMotionModelFrame>(&type); model && Has(mask, kMotionMaskModel)) {
        const PSBValueRef value = content.GetKey("model");
        model->timeOffset = value.GetKey("timeOffset").ToFloat();
        model->loop = value.GetKey("loop").ToBool();
        model->dt = value.GetKey("dt").ToInt();
        model->dtgt = value.GetKey("dtgt").ToString();
    } else if (auto* particle = std::get_if<MMotionParticleFrame>(&type); particle && Has(mask, kMotionMaskParticle)) {
        const PSBValueRef prt = content.GetKey("prt");
        const int32_t inner = prt.GetKey("mask").ToInt();
        *particle = MMotionParticleFrame{};
        auto pair = [&prt](const char* a, const char* b, float* x, float* y) {
            *x = prt.GetKey(a).ToFloat();
            *y = prt.GetKey(b).ToFloat();
        };
        if (inner & 0x1)
            particle->trigger = prt.GetKey("trigger").ToInt();
        if (inner & 0x2)
            pair("fmin", "fmax", &particle->fmin, &particle->fmax);
        if (inner & 0x4)
            pair("vmin", "vmax", &particle->vmin, &particle->vmax);
        if (inner & 0x8)
            pair("amin", "amax", &particle->amin, &particle->amax);
        if (inner & 0x10)
            pair("zmin", "zmax", &particle->zmin, &particle->zmax);
        if (inner & 0x20)
            particle->range = prt.GetKey("range").ToFloat();
    } else if (auto* camera = std::get_if<MMotionCameraFrame>(&type); camera && Has(mask, kMotionMaskCamera)) {
        const PSBValueRef value = content.GetKey("camera");
        camera->fov = value.GetKey("fov").ToFloat();
        camera->target = value.GetKey("target").ToString();
    } else if (auto* anchor = std::get_if<MMotionAnchorFrame>(&type); anchor && Has(mask, kMotionMaskAnchor)) {
        anchor->target = content.GetKey("anchor").GetKey("target").ToString();
    } else if (auto* feedback = std::get_if<MMotionFeedbackFrame>(&type); feedback && Has(mask, kMotionMaskFeedback)) {
        feedback->timespan = content.GetKey("feedback").GetKey("timespan").ToFloat();
    } else if (auto* stencil = std::get_if<MMotionStencilFrame>(&type);
               stencil && node.type == kMotionLayerStencilComposite) {
        if (Has(mask, kMotionMaskStencil)) {
            const PSBValueRef stc = content.GetKey("stc");
            stencil->present = true;
            stencil->wrv = stc.GetKey("wrv").ToBool();
            // Unlike the other easings, wcc goes straight to the shared cache, with no layer
            // holders to borrow from.
            stencil->wcc.Acquire(stc.GetKey("wcc"), &MotionSharedCaches().easings);
            stencil->wrt = stc.GetKey("wrt").ToFloat();
            stencil->wsf = stc.GetKey("wsf").ToFloat();
        } else {
            stencil->present = false;
            stencil->wcc.Reset();
        }
    }
}

// A blank frame, or one naming the same src and icon as before, leaves the source and its mesh
// patch as they were. Otherwise the source keeps the frame's text pointers.
void MMotionPlayer::ResolveFrameSource(MMotionLayerNode& node, MMotionLayerSource& source,
                                       const MMotionFrameState& frame)
{
    if (frame.blank)
        return;
    if (SameText(frame.src, source.src) && SameText(frame.icon, source.icon))
        return;
    source.src = frame.src;
    source.icon = frame.icon;
    const char* src = frame.src ? frame.src : "";
    const char* icon = frame.icon ? frame.icon : "";
    // A "blank" source takes its size and origin from icon as "width:height:originX:originY"; for
    // example, "64:32" gives 64 by 32 with origin 0, 0.
    if (std::strcmp(src, "blank") == 0) {
        // Missing fields read as 0.
        const std::vector<std::string> fields = MotionSplitText(icon, ":");
        auto field = [&fields](size_t i) { return i < fields.size() ? fields[i].c_str() : "0"; };
        source.picture.width = static_cast<int32_t>(std::strtol(field(0), nullptr, 10));
        source.picture.height = static_cast<int32_t>(std::strtol(field(1), nullptr, 10));
        source.picture.originX = std::strtof(field(2), nullptr);
        source.picture.originY = std::strtof(field(3), nullptr);
        source.picture.attr = 0;
        source.resolved = true;
        source.blank = true;
    } else {
        // Any other source is looked up by the host, and resolved reports whether it succeeded.
        source.resolved = m_host->ResolveSourceIcon(src, icon, &source.picture, m_document);
        source.blank = false;
    }
    // A grid is laid out only for mesh transform 1 with a patch and a resolved picture.
    if (node.meshTransform != 1 || !node.mesh || !node.mesh->patch || !source.resolved)
        return;
    // The division is shared between the axes in proportion to the picture's sides; a picture
    // without size gives no division.
    const int64_t width = std::max<int64_t>(source.picture.width, 0);
    const int64_t height = std::max<int64_t>(source.picture.height, 0);
    if (width + height == 0)
        return;
    // Example: division 10 with ratio 2 gives n = 20. A 300 by 100 picture then gets divX =
    // 20·300/400 = 15 and divY = 5. A scaled value of zero, a negative one or NaN gives n = 0, and
    // both axes fall to 1; anything at or above the limit is clamped to it.
    const float scaled = static_cast<float>(node.mesh->meshDivision) * m_rootPlayer->m_meshDivisionRatio;
    const int64_t n = scaled >= static_cast<float>(kMaxMeshDivision) ? kMaxMeshDivision
                      : scaled > 0.0f                                ? static_cast<int64_t>(scaled)
                                                                     : 0;
    const int64_t divX = std::max<int64_t>(n * width / (width + height), 1);
    const int64_t divY = std::max<int64_t>(n - n * width / (width + height), 1);
    MMotionMeshPatch& patch = *node.mesh->patch;
    // Columns and rows count grid lines, one more than the divisions: 16 by 6 in the example
    // above.
    patch.columns = static_cast<int32_t>(divX + 1);
    patch.rows = static_cast<int32_t>(divY + 1);
    patch.columnTable.SetDivision(static_cast<int>(divX));
    patch.rowTable.SetDivision(static_cast<int>(divY));
}

// Replaces the draw order with the integers of the current priority frame. BuildDrawList walks
// them from the last, adding 1 to each to get a layer index.
void MMotionPlayer::ReadPriorityFrame()
{
    const PSBValueRef frame = MotionRequiredItem(m_priorityFrames, static_cast<uint32_t>(m_priorityFrame), "priority");
    const PSBValueRef content = frame.GetKey("content");
    m_drawOrder.clear();
    const uint32_t count = content.Count();
    for (uint32_t i = 0; i < count; ++i)
        m_drawOrder.push_back(content.Item(i).ToInt());
}

void MMotionPlayer::ReadVariables()
{
    m_variableTimelines.clear();
    const PSBValueRef list = m_clip.GetKey("variable");
    const uint32_t count = list.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const PSBValueRef entry = list.Item(i);
        MMotionVariableTimeline timeline;
        const std::string label = entry.GetKey("label").ToString();
        timeline.frameList = entry.GetKey("frameList");
        const std::string scope = entry.GetKey("scope").ToString();
        // A scoped variable is named "scope::label", so scope "eye" with label "open" gives
        // "eye::open"; an empty scope leaves the bare label.
        timeline.name = scope.empty() ? label : scope + "::" + label;
        m_variableTimelines.push_back(std::move(timeline));
    }
}

// Only the time is read. contentRead is cleared so that the content is read on demand for this
// index.
void MMotionPlayer::ReadVariableFrameTime(MMotionVariableFrame& frame, int32_t index, const PSBValueRef& frameList)
{
    frame.index = index;
    frame.time = MotionRequiredItem(frameList, static_cast<uint32_t>(index), "frameList").GetKey("time").ToFloat();
    frame.contentRead = false;
}

void MMotionPlayer::ReadVariableFrameContent(MMotionVariableTimeline& timeline, MMotionVariableFrame& frame)
{
    // Easings are borrowed from the timeline's two current frames before the shared cache is
    // consulted.
    const MMotionEasingRef* const holders[] = {&timeline.frames[0].easing, &timeline.frames[1].easing};
    ReadVariableFrameContent(frame, timeline.frameList, holders);
}

void MMotionPlayer::ReadVariableFrameContent(MMotionVariableFrame& frame, const PSBValueRef& frameList,
                                             std::span<const MMotionEasingRef* const> holders)
{
    frame.contentRead = true;
    const PSBValueRef item = MotionRequiredItem(frameList, static_cast<uint32_t>(frame.index), "frameList");
    // A blank frame marks the end of the timeline and returns with its interval, value and easing
    // unread.
    switch (item.GetKey("type").ToInt()) {
    case kMotionFrameBlank: frame.end = true; return;
    case kMotionFrameHold:
        frame.end = false;
        frame.tween = false;
        break;
    case kMotionFrameTween:
        frame.end = false;
        frame.tween = true;
        break;
    default:
        // Other types keep the flags of the frame read before.
        break;
    }
    const PSBValueRef content = item.GetKey("content");
    // Interval, value and easing are read for every frame that is not blank, whatever its type.
    frame.interval = content.GetKey("interval").ToInt();
    frame.value = content.GetKey("value").ToFloat();
    frame.easing.AcquireShared(content.GetKey("easing"), &MotionSharedCaches().easings, holders);
}
