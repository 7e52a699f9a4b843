// The per-type passes that turn evaluated layers of special types into results: anchors shift
// the clip, stencil sources, the camera, clip rectangles, hit-test shapes, model state and the
// screen-feedback layers that redraw the host's capture.
//
// Target layers are found by label through the clip's "layerIndexMap"; a label that is not there
// is logged once and never followed.

#include <cfloat>
#include <cmath>

#include "src/core/base/DebugLog.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionColor.h"
#include "src/core/motion/MotionEase.h"

namespace {
// The anchor codes: per axis an upper bound, an exact value and a lower bound.
constexpr int32_t kAnchorCodeCount = 9;

// The layer's local position, before any mesh mapping.
MotionVector3 PositionOf(const MMotionLayerNode& node) { return {node.local.x, node.local.y, node.local.z}; }

// The position the camera pass reads: the mesh pass keeps the mapped position of SHAPE and
// CAMERA layers; any other layer is not carried through meshes there, so its own position is the
// mapped one.
MotionVector3 MappedPositionOf(const MMotionLayerNode& node)
{
    if (node.type == kMotionLayerShape || node.type == kMotionLayerCamera)
        return node.meshMappedPosition;
    return PositionOf(node);
}

// Axis 0 is x, axis 1 is y, and any other value is z.
float Component(const MotionVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Half away from zero, as the camera offset is rounded.
float RoundOffset(float v) { return v >= 0.0f ? std::floor(v + 0.5f) : std::ceil(v - 0.5f); }

// (px, py) = M·(x, y) with a node's matrix.
void Transform(const MMotionLayerNode& node, float x, float y, float* px, float* py)
{
    *px = node.matrix[0] * x + node.matrix[1] * y;
    *py = node.matrix[2] * x + node.matrix[3] * y;
}

// One screen-feedback fraction of a colour channel or the opacity: (c / d)^k × d × carry,
// limited to 0..255 and truncated. The carry keeps what truncation lost for the next frame; a
// value that truncates to 0 has nothing to divide by and carries nothing.
int32_t FeedbackChannel(int32_t value, float d, float k, float* carry)
{
    // A value of 0 is treated as 1. For example, value 200, d 255, k 0.5 and carry 1 give about
    // 225.8, which returns 225 and leaves a carry of about 1.0037.
    const float c = value == 0 ? 1.0f : static_cast<float>(value);
    float limited = std::pow(c / d, k) * d * *carry;
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(limited >= 0.0f))
        limited = 0.0f;
    limited = std::min(limited, 255.0f);
    const int32_t truncated = static_cast<int32_t>(limited);
    *carry = truncated != 0 ? limited / static_cast<float>(truncated) : 1.0f;
    return truncated;
}
} // namespace

// Returns a node index, or -1 for a null, empty or unknown label. The map's value is shifted by
// one because node 0 is the root; callers follow the result only when it is above 0.
int32_t MMotionPlayer::FindTargetLayer(const char* label)
{
    if (!label || !*label)
        return -1;
    PSBValueRef index;
    if (!m_layerIndexMap.IsNull() && m_layerIndexMap.FindKey(label, &index))
        return index.ToInt() + 1;
    // The set keeps the log to one line per label.
    if (m_reportedTargets.insert(label).second)
        DebugLog(1, __FILE__, __LINE__, __func__, "motion: layer '%s' is not in the clip; the reference is ignored.\n",
                 ShownInLog(label).c_str());
    return -1;
}

// Gathers per-axis constraints from the anchor layers and shifts every non-root layer by the
// strongest one. A code's axis is code/3 and its kind is code%3. With code 0, a layer at x 120 and
// a target at 100, d is -20, and the clip moves left by 20.
void MMotionPlayer::UpdateAnchors()
{
    float upper[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float lower[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    float exact[3] = {};
    bool hasUpper[3] = {}, hasLower[3] = {}, hasExact[3] = {};
    for (int32_t index : m_typeLists[kMotionLayerAnchor]) {
        MMotionLayerNode& node = m_nodes[index];
        const MMotionFrameState& frame = node.frames[node.currentFrame];
        if (frame.blank)
            continue;
        const auto* content = std::get_if<MMotionAnchorFrame>(frame.typeContent.get());
        const int32_t target = FindTargetLayer(content ? content->target : nullptr);
        // An anchor without a target layer measures against the root's position.
        const MotionVector3 t = PositionOf(m_nodes[target > 0 ? target : 0]);
        const MotionVector3 l = PositionOf(node);
        int32_t code = node.As<MMotionAnchorPayload>()->anchor;
        // flipX swaps codes 0 and 2, and flipY swaps codes 3 and 5.
        if (node.local.flipX && (code == 0 || code == 2))
            code = 2 - code;
        if (node.local.flipY && (code == 3 || code == 5))
            code = 8 - code;
        if (code < 0 || code >= kAnchorCodeCount)
            continue;
        const int axis = code / 3;
        const float lv = Component(l, axis), tv = Component(t, axis);
        const float d = tv - lv;
        switch (code % 3) {
        case 0:
            if (lv > tv)
                upper[axis] = std::min(upper[axis], d), hasUpper[axis] = true;
            break;
        // For exact values, the last anchor in the list wins.
        case 1: exact[axis] = d, hasExact[axis] = true; break;
        default:
            if (lv < tv)
                lower[axis] = std::max(lower[axis], d), hasLower[axis] = true;
            break;
        }
    }
    float shift[3] = {};
    bool marked = false;
    for (int axis = 0; axis < 3; ++axis) {
        // Per axis, an exact value takes precedence over a lower bound, which takes precedence
        // over an upper bound.
        if (hasExact[axis])
            shift[axis] = exact[axis];
        else if (hasLower[axis])
            shift[axis] = lower[axis];
        else if (hasUpper[axis])
            shift[axis] = upper[axis];
        marked = marked || hasExact[axis] || hasLower[axis] || hasUpper[axis];
    }
    if (!marked || (shift[0] == 0.0f && shift[1] == 0.0f && shift[2] == 0.0f))
        return;
    // The shifted values hold for this frame only: the next Calc evaluates every layer again.
    m_forceRecalc = true;
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        m_nodes[i].local.x += shift[0];
        m_nodes[i].local.y += shift[1];
        m_nodes[i].local.z += shift[2];
    }
}

// A node's owner is its parent when the parent's stencil is active, and otherwise the parent's
// owner. The parent's values are read as they stand when the node is reached.
void MMotionPlayer::UpdateStencils()
{
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        const MMotionLayerNode& parent = m_nodes[node.parent];
        node.stencilOwner = parent.activeStencil ? &parent : parent.stencilOwner;
        bool active = !node.frames[node.currentFrame].blank && node.stencilType != 0 && node.local.drawable;
        if (active && (node.type == kMotionLayerObj || node.type == kMotionLayerSourceOnly ||
                       node.type == kMotionLayerStencilComposite))
            active = node.source.resolved;
        if (active && node.type == kMotionLayerStencilComposite) {
            const MMotionStencilPayload* stencil = node.As<MMotionStencilPayload>();
            if (stencil && stencil->active)
                active = !(static_cast<double>(stencil->bias) - 1.0 > -static_cast<double>(FLT_EPSILON)) &&
                         stencil->scale + stencil->bias >= FLT_EPSILON;
        }
        node.activeStencil = active;
    }
}

void MMotionPlayer::UpdateCamera()
{
    // Only the first drawable camera in the type list is used.
    m_cameraAlive = false;
    const MMotionLayerNode* camera = nullptr;
    for (int32_t index : m_typeLists[kMotionLayerCamera]) {
        if (m_nodes[index].local.drawable) {
            camera = &m_nodes[index];
            break;
        }
    }
    if (!camera)
        return;
    const MMotionFrameState& frame = camera->frames[camera->currentFrame];
    const auto* content = std::get_if<MMotionCameraFrame>(frame.typeContent.get());
    const int32_t target = FindTargetLayer(content ? content->target : nullptr);
    const MMotionLayerNode& focus = target > 0 ? m_nodes[target] : *camera;
    m_cameraAlive = true;
    const MotionVector3 f = MappedPositionOf(focus);
    const MotionVector3 r = PositionOf(m_nodes[0]);
    // Offsets are the root's position minus the focus position, with z folded into y, then rounded
    // half away from zero: -10.4 gives -10, and -10.5 gives -11.
    m_cameraOffset[0] = RoundOffset(-(f.x - r.x));
    m_cameraOffset[1] = RoundOffset(-((f.y + f.z) - (r.y + r.z)));
    m_cameraFov = camera->As<MMotionCameraPayload>()->fov;
    const MotionVector3 position = MappedPositionOf(*camera);
    m_cameraPosition[0] = position.x, m_cameraPosition[1] = position.y, m_cameraPosition[2] = position.z;
    // Without a target, m_cameraTarget keeps its earlier values.
    if (target > 0)
        m_cameraTarget[0] = f.x, m_cameraTarget[1] = f.y, m_cameraTarget[2] = f.z;
}

void MMotionPlayer::UpdateClips()
{
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        MMotionLayerNode& node = m_nodes[i];
        const MMotionLayerNode& parent = m_nodes[node.parent];
        MMotionClipPayload* clip = node.As<MMotionClipPayload>();
        if (node.type != kMotionLayerClip || !clip || !node.local.drawable) {
            // A node that is not a drawable clip layer shares its parent's rectangle pointer.
            node.clipRect = parent.clipRect;
            continue;
        }
        const MMotionFrameState& frame = node.frames[node.currentFrame];
        const float ox = frame.originX, oy = frame.originY;
        float ax, ay, bx, by;
        // Two opposite corners of a 32-unit square around the origin are mapped, and their
        // bounding box forms the rectangle. With an identity matrix, a zero origin and a position
        // of (100, 50, 10), the rect is [84, 44, 116, 76].
        Transform(node, -16.0f - ox, -16.0f - oy, &ax, &ay);
        Transform(node, 16.0f - ox, 16.0f - oy, &bx, &by);
        ax += node.local.x, ay += node.local.y, bx += node.local.x, by += node.local.y;
        float* rect = clip->rect;
        rect[0] = std::min(ax, bx);
        rect[2] = std::max(ax, bx);
        rect[1] = std::min(ay, by) + node.local.z;
        rect[3] = std::max(ay, by) + node.local.z;
        // The rectangle is then intersected with the enclosing clip's rectangle.
        if (const float* outer = parent.clipRect) {
            rect[0] = std::max(rect[0], outer[0]);
            rect[1] = std::max(rect[1], outer[1]);
            rect[2] = std::min(rect[2], outer[2]);
            rect[3] = std::min(rect[3], outer[3]);
        }
        // The pointer refers into the payload, so children read this node's rect directly.
        node.clipRect = rect;
    }
}

void MMotionPlayer::UpdateShapes()
{
    for (int32_t index : m_typeLists[kMotionLayerShape]) {
        MMotionLayerNode& node = m_nodes[index];
        MotionShape* shape = node.As<MotionShape>();
        // Only layers marked modified are rebuilt; the others keep last frame's shape.
        if (!shape || !node.modified)
            continue;
        const float x = node.meshMappedPosition.x, y = node.meshMappedPosition.y;
        float* p = shape->p;
        switch (shape->type) {
        case kMotionShapePoint: p[0] = x, p[1] = y; break;
        // The radius is zoomX×8, which is half of the 16-unit size; the rect below uses the same
        // half-size on each axis.
        case kMotionShapeCircle: p[0] = x, p[1] = y, p[2] = node.local.zoomX * 16.0f * 0.5f; break;
        case kMotionShapeRect: {
            const float hx = node.local.zoomX * 8.0f, hy = node.local.zoomY * 8.0f;
            p[0] = x - hx, p[1] = y - hy, p[2] = x + hx, p[3] = y + hy;
            break;
        }
        case kMotionShapeQuad: {
            const MMotionFrameState& frame = node.frames[node.currentFrame];
            float cx, cy;
            // The quad's corners are shifted so that the transformed origin lands on the mapped
            // position.
            Transform(node, frame.originX, frame.originY, &cx, &cy);
            const float corners[4][2] = {{-8.0f, -8.0f}, {8.0f, -8.0f}, {8.0f, 8.0f}, {-8.0f, 8.0f}};
            for (int k = 0; k < 4; ++k) {
                float qx, qy;
                Transform(node, corners[k][0], corners[k][1], &qx, &qy);
                p[2 * k] = x + qx - cx;
                p[2 * k + 1] = y + qy - cy;
            }
            break;
        }
        default: break;
        }
    }
}

void MMotionPlayer::UpdateModels()
{
    for (int32_t index : m_typeLists[kMotionLayerModel]) {
        MMotionLayerNode& node = m_nodes[index];
        MMotionModelPayload* model = node.As<MMotionModelPayload>();
        if (!model)
            continue;
        MMotionFrameState& c = node.frames[node.currentFrame];
        // The other of the two frame states serves as the next key.
        MMotionFrameState& n = node.frames[node.currentFrame ^ 1];
        const auto* content = std::get_if<MMotionModelFrame>(c.typeContent.get());
        // Missing content, a blank frame, an empty source or a hidden layer resets the model.
        if (!node.local.drawable || c.blank || !c.src || !*c.src || !content) {
            model->active = false;
            model->modelName.clear();
            model->modelTime = 0.0f;
            continue;
        }
        // A model restarts only on a frame change that brings a new name or follows an inactive
        // state. With time 30, c.time 20 and timeOffset 5, it starts at 15.
        if (node.framesChanged && (!model->active || model->modelName != c.src)) {
            model->active = true;
            model->modelName = c.src;
            const float time = node.parameter ? node.parameter->value : m_time;
            model->modelTime = time - c.time + content->timeOffset;
        } else {
            model->modelTime += m_step;
        }
        model->hasDirection = false;
        auto setDirection = [model](float x, float y, float z) {
            model->direction[0] = x, model->direction[1] = y, model->direction[2] = z;
            model->hasDirection = true;
        };
        auto pathDirection = [&] {
            if (!c.tween || n.blank)
                return;
            const float span = n.time - c.time;
            float u = (m_targetTime - c.time) / span;
            // A zero span gives a non-finite u, which falls back to 0.
            if (!std::isfinite(u))
                u = 0.0f;
            float u2 = u + 0.0001f;
            // Near the end, u is pulled back so that both samples lie in 0..1.
            if (u2 >= 1.0f)
                u = 0.9999f, u2 = 1.0f;
            MotionVector3 a, b;
            MotionPathPosition(&a, node.coordinate, {c.x, c.y, c.z}, {n.x, n.y, n.z}, u, c.path, c.coordEasing);
            MotionPathPosition(&b, node.coordinate, {c.x, c.y, c.z}, {n.x, n.y, n.z}, u2, c.path, c.coordEasing);
            setDirection(b.x - a.x, b.y - a.y, b.z - a.z);
        };
        // Mode 4 points toward the target layer, and mode 3 follows the tween path. Mode 2 uses
        // previousPosition as it is, except on a fresh start or at a model time of 0, when it
        // falls back to the path. Any other mode sets no direction.
        switch (content->dt) {
        case 4:
            if (const int32_t target = FindTargetLayer(content->dtgt); target > 0) {
                const MMotionLayerTransform& t = m_nodes[target].local;
                setDirection(t.x - node.local.x, t.y - node.local.y, t.z - node.local.z);
            }
            break;
        case 2:
            if (!m_fresh && model->modelTime != 0.0f) {
                const MotionVector3& d = node.previousPosition;
                setDirection(d.x, d.y, d.z);
            } else {
                pathDirection();
            }
            break;
        case 3: pathDirection(); break;
        default: break;
        }
    }
}

void MMotionPlayer::UpdateFeedback()
{
    const MMotionLayerNode& root = m_nodes[0];
    for (int32_t index : m_typeLists[kMotionLayerFeedback]) {
        MMotionLayerNode& node = m_nodes[index];
        MMotionFeedbackPayload* feedback = node.As<MMotionFeedbackPayload>();
        if (!feedback || !node.local.drawable)
            continue;
        // 1., 2. The capture asked for now is drawn from the frame after.
        m_host->RequestScreenCapture();
        // While the step is 0 or no capture is ready, the layer has no resolved source.
        if (m_step == 0.0f || !m_host->IsScreenCaptureReady()) {
            node.source.resolved = false;
            continue;
        }
        // 3.
        m_host->GetScreenSource(&node.source.picture);
        node.source.resolved = true;
        // 4. A timespan of 0, a root that stands still or anything not finite gives no k: the
        // layer is drawn with its values as they are.
        const float dt = m_rootPlayer->m_step / m_rootPlayer->m_speed;
        const float s = m_step / dt;
        const float k = s * dt * s / 60.0f / feedback->timespan;
        if (!std::isfinite(k))
            continue;
        // 5. The fractions are taken of the layer's evaluated values every frame, never of last
        // frame's fractions: the layer is evaluated again in the next Calc.
        node.script.changed = true;
        MMotionLayerTransform& v = node.local;
        // The angle is pulled toward 0 below 180 and toward 360 otherwise: 300 with a k of 0.5
        // gives 330.
        v.angle = v.angle < 180.0f ? v.angle * k : 360.0f - (360.0f - v.angle) * k;
        const float* bounds = feedback->screenBounds;
        // The zoom compares the layer's 32-unit size with the capture bounds; zero-width bounds
        // give a non-finite result, which leaves the zoom as it was.
        const float zoomX = std::pow(v.zoomX * 32.0f / (bounds[2] - bounds[0]), k);
        const float zoomY = std::pow(v.zoomY * 32.0f / (bounds[3] - bounds[1]), k);
        if (std::isfinite(zoomX))
            v.zoomX = zoomX;
        if (std::isfinite(zoomY))
            v.zoomY = zoomY;
        v.slantX *= k;
        v.slantY *= k;
        // The matrix is rebuilt after the angle, zoom and slant change, and is then premultiplied
        // by the root's matrix unless layers inherit independently.
        MotionBuildLayerMatrix(node);
        if (!m_independentLayerInherit) {
            const float* r = root.matrix;
            const float m[4] = {node.matrix[0], node.matrix[1], node.matrix[2], node.matrix[3]};
            node.matrix[0] = r[0] * m[0] + r[1] * m[2];
            node.matrix[1] = r[0] * m[1] + r[1] * m[3];
            node.matrix[2] = r[2] * m[0] + r[3] * m[2];
            node.matrix[3] = r[2] * m[1] + r[3] * m[3];
        }
        // 6.
        v.opacity = FeedbackChannel(v.opacity, 255.0f, k, &feedback->factors[0]);
        // 7.
        v.x = (v.x - root.local.x) * k + root.local.x;
        v.y = (v.y - root.local.y) * k + root.local.y;
        v.z = (v.z - root.local.z) * k + root.local.z;
        // 8.
        const int32_t blendMode = node.frames[node.currentFrame].blendMode;
        // Blend bits 0x10 in the 0xF0 nibble mean half-scale colours: kMotionNeutralColor is
        // neutral and 128 is the divisor; otherwise they are 0xFFFFFFFF and 255.
        const bool halfScale = (blendMode & 0xF0) == 0x10;
        const uint32_t neutral = halfScale ? kMotionNeutralColor : 0xFFFFFFFFu;
        // A uniform colour already at neutral is left alone; the opacity and position above still
        // apply.
        if (node.uniformColor && node.cornerColors[0] == neutral)
            continue;
        const float d = halfScale ? 128.0f : 255.0f;
        const int corners = node.uniformColor ? 1 : 4;
        for (int corner = 0; corner < corners; ++corner) {
            uint32_t& colour = node.cornerColors[corner];
            float* carry = &feedback->factors[1 + 4 * corner];
            uint32_t result = 0;
            for (int channel = 0; channel < 4; ++channel) {
                const int shift = 24 - 8 * channel;
                const int32_t value = static_cast<int32_t>((colour >> shift) & 0xFF);
                // Channel 3 is the lowest byte, and it is always divided by 255.
                const int32_t out = FeedbackChannel(value, channel == 3 ? 255.0f : d, k, &carry[channel]);
                result |= static_cast<uint32_t>(out) << shift;
            }
            colour = result;
        }
        // A uniform colour is computed once and then copied to the other three corners.
        if (node.uniformColor)
            std::fill(std::begin(node.cornerColors) + 1, std::end(node.cornerColors), node.cornerColors[0]);
    }
}
