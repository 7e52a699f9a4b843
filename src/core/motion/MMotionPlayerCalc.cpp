// Layer evaluation: the root's placement and velocity, the variable timelines, key-frame
// interpolation, inheritance along the layer tree, the transform matrices and positions.
//
// Divisions whose divisor can be zero (equal key-frame times, a root zoom of 0, a stencil scale)
// keep the value they would change instead of writing NaN or infinity into the nodes.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "src/core/base/MSaturatingInt.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MMotionStream.h"
#include "src/core/motion/MotionColor.h"
#include "src/core/motion/MotionEase.h"

namespace {
// Inheritance mask bits: a set bit makes the layer take that value from its source layer.
constexpr int32_t kInheritFlipX = 0x4;
constexpr int32_t kInheritFlipY = 0x8;
constexpr int32_t kInheritAngle = 0x10;
constexpr int32_t kInheritZoomX = 0x20;
constexpr int32_t kInheritZoomY = 0x40;
constexpr int32_t kInheritSlantX = 0x80;
constexpr int32_t kInheritSlantY = 0x100;
constexpr int32_t kInheritOpacity = 0x400;
// SourceOf skips any non-root ancestor that has this bit, so its children inherit from the nearest
// ancestor without it.
constexpr int32_t kInheritPassOver = 0x400000;
// The union of the seven bits from flip X to slant Y: 0x4 + 0x8 + 0x10 + 0x20 + 0x40 + 0x80 +
// 0x100 = 0x1fc. EvaluateLayer takes its short path only when all seven are set.
constexpr int32_t kInheritTransform = 0x1fc;

// A row-major 2×2 matrix that starts as the identity. Its fields follow the order of
// node.matrix[0..3]: m00, m01, m10, m11.
struct Matrix2 {
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
};

// a x b.
Matrix2 Multiply(const Matrix2& a, const Matrix2& b)
{
    // For a column vector, (a × b)v applies b first and then a. Multiply(step, m) therefore
    // applies step after what m already holds.
    return {a.m00 * b.m00 + a.m01 * b.m10, a.m00 * b.m01 + a.m01 * b.m11, a.m10 * b.m00 + a.m11 * b.m10,
            a.m10 * b.m01 + a.m11 * b.m11};
}

// Reads the node's stored matrix in the same row-major order that StoreMatrix writes.
Matrix2 MatrixOf(const MMotionLayerNode& node)
{
    return {node.matrix[0], node.matrix[1], node.matrix[2], node.matrix[3]};
}

void StoreMatrix(MMotionLayerNode& node, const Matrix2& m)
{
    node.matrix[0] = m.m00;
    node.matrix[1] = m.m01;
    node.matrix[2] = m.m10;
    node.matrix[3] = m.m11;
}

// The fraction t / span of the way from a key frame to the next, held within [0, 1]: a time or
// parameter value before the earlier frame or past the later one (a timeline that does not reach
// it, a damaged document) gives that frame's values instead of values extrapolated out of every
// field's range. 0 when the quotient is not a number (a span of zero at the frame's own time).
float Fraction(float t, float span)
{
    // Example: t = 5 and span = 10 give 0.5. t = -2 gives 0, and t = 15 gives 1. A span of 0 with
    // t > 0 gives infinity, which is held to 1.
    const float u = t / span;
    return u > 0.0f ? std::min(u, 1.0f) : 0.0f;
}

// Opacity from an interpolated value: rounded half away from zero and held within 0..255.
int32_t OpacityOf(float value) { return std::clamp(SaturatingInt(std::round(value)), 0, 255); }

// opacity × share / 255, truncated. Scripts set opacities to any int, so the product is taken in
// 64 bits and the result held within the int range.
int32_t ScaleOpacity(int32_t opacity, int32_t share)
{
    // Example: opacity 200 and share 128 give 25600 / 255 = 100. A share of 255 returns the
    // opacity unchanged. Integer division truncates toward zero, also for negative values.
    const int64_t scaled = int64_t{opacity} * share / 255;
    return static_cast<int32_t>(
        std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Snaps an elapsed time down to a whole multiple of step, toward zero. A step of 0 keeps time
// continuous. Example: 17 with step 5 gives trunc(3.4) × 5 = 15, and -7 gives -5.
float Quantise(float t, int32_t step)
{
    if (step == 0)
        return t;
    return std::trunc(t / static_cast<float>(step)) * static_cast<float>(step);
}

// Copies every evaluated value of a transform record but the flags the caller sets itself.
void CopyValues(MMotionLayerTransform& to, const MMotionLayerTransform& from)
{
    // The drawable, visible and changed flags are left untouched.
    to.flipX = from.flipX;
    to.flipY = from.flipY;
    to.x = from.x;
    to.y = from.y;
    to.z = from.z;
    to.angle = from.angle;
    to.zoomX = from.zoomX;
    to.zoomY = from.zoomY;
    to.slantX = from.slantX;
    to.slantY = from.slantY;
    to.opacity = from.opacity;
}

// Null when the frame has no mesh or no points, so that Tween can put the default control grid in
// its place.
const std::vector<MotionPoint>* GridOf(const MMotionFrameState& frame)
{
    return frame.mesh && !frame.mesh->points.empty() ? &frame.mesh->points : nullptr;
}
} // namespace

// Rebuilds the node's 2×2 matrix from identity, using only its local values. Each step in
// transformOrder is applied after the steps before it, so the order in that list decides, for
// example, whether a zoom stretches before or after a rotation. Steps whose values are neutral
// leave the matrix as it is. The result overwrites node.matrix.
void MotionBuildLayerMatrix(MMotionLayerNode& node)
{
    const MMotionLayerTransform& v = node.local;
    Matrix2 m;
    for (int32_t step : node.transformOrder) {
        switch (step) {
        case kMotionStepFlip:
            // Negating a whole row mirrors the output's x (or y) component, including everything
            // the earlier steps produced.
            if (v.flipX)
                m.m00 = -m.m00, m.m01 = -m.m01;
            if (v.flipY)
                m.m10 = -m.m10, m.m11 = -m.m11;
            break;
        case kMotionStepAngle:
            if (v.angle != 0.0f) {
                // Degrees to radians. Example: 90 gives π/2, where c ≈ 0 and s = 1, so the step is
                // [[0, -1], [1, 0]].
                const float r = v.angle * 3.14159265f * 2.0f / 360.0f;
                const float c = std::cos(r), s = std::sin(r);
                m = Multiply({c, -s, s, c}, m);
            }
            break;
        case kMotionStepZoom:
            if (v.zoomX != 1.0f || v.zoomY != 1.0f)
                m = Multiply({v.zoomX, 0.0f, 0.0f, v.zoomY}, m);
            break;
        case kMotionStepSlant:
            if (v.slantX != 0.0f || v.slantY != 0.0f)
                m = Multiply({1.0f, v.slantX, v.slantY, 1.0f}, m);
            break;
        default:
            // Steps that name nothing known are skipped.
            break;
        }
    }
    StoreMatrix(node, m);
}

// Walks up the parents past every pass-over node, but the loop stops at index 0, so the root is
// returned even if it has the pass-over bit. Example: the parent is 3, node 3 has pass-over and
// its parent 1 does not, so the result is 1.
int32_t MMotionPlayer::SourceOf(int32_t index) const
{
    int32_t source = m_nodes[index].parent;
    while (source > 0 && (m_nodes[source].inheritMask & kInheritPassOver))
        source = m_nodes[source].parent;
    return source;
}

// Calc adds m_step × velocity to the root's script position on each axis, then scales the velocity
// by decay^(m_step / 60).
void MMotionPlayer::SetRootVelocity(float x, float y, float z, float decay)
{
    m_rootVelocity[0] = x;
    m_rootVelocity[1] = y;
    m_rootVelocity[2] = z;
    m_velocityDecay = decay;
}

// Each timeline holds two frames, and the pair is chosen with current ^ 1. A timeline whose
// current frame is marked as its end writes nothing. Without a tween, with an ended next frame or
// with equal values, the current value is held. Example: 0 at time 10 and 100 at time 20, a target
// time of 15 and interval 0 give a fraction of 0.5. If the ease returns 0.5, the variable becomes
// 50.
void MMotionPlayer::EvaluateVariables()
{
    for (MMotionVariableTimeline& timeline : m_variableTimelines) {
        MMotionVariableFrame& c = timeline.frames[timeline.current];
        const MMotionVariableFrame& n = timeline.frames[timeline.current ^ 1];
        if (c.end)
            continue;
        float value = c.value;
        if (c.tween && !n.end && c.value != n.value) {
            const float t = Quantise(m_targetTime - c.time, c.interval);
            const float e = MotionEase(c.easing, Fraction(t, n.time - c.time));
            value = c.value * (1.0f - e) + n.value * e;
        }
        SetVariable(timeline.name, 0, value);
    }
}

// Returns without writing when the layer has no stencil payload or the frame has no stencil
// content. An absent stencil only clears active. The next frame is eased toward only when it
// carries a present stencil; otherwise the current frame's values are used as they are.
void MMotionPlayer::EvaluateStencil(MMotionLayerNode& node, MMotionFrameState& c, MMotionFrameState* n, float u)
{
    // The payload first: the frame's type content lies in a line of the record that layers of
    // other types need not read.
    MMotionStencilPayload* payload = node.As<MMotionStencilPayload>();
    if (!payload)
        return;
    MMotionStencilFrame* from = std::get_if<MMotionStencilFrame>(c.typeContent.get());
    if (!from)
        return;
    if (!from->present) {
        payload->active = false;
        return;
    }
    payload->active = true;
    payload->reverse = from->wrv;
    float wrt = from->wrt, wsf = from->wsf;
    if (n) {
        if (MMotionStencilFrame* to = std::get_if<MMotionStencilFrame>(n->typeContent.get()); to && to->present) {
            wrt = MotionEaseLerp(from->wcc, from->wrt, to->wrt, u);
            wsf = MotionEaseLerp(from->wcc, from->wsf, to->wsf, u);
        }
    }
    // Example: wsf = 0 gives 1024 / 1 = 1024, and wsf = 1 gives 1024 / 1024 = 1. A non-finite
    // quotient keeps the previous scale and bias, though active and reverse have already been
    // updated.
    const float scale = 1024.0f / (1023.0f * wsf + 1.0f);
    if (!std::isfinite(scale))
        return;
    payload->scale = scale;
    // Example: scale 1 with wrt 0 gives bias 1, and with wrt 1 gives bias -1. EvaluateLayer hides
    // the children of an active stencil composite when scale + bias falls below FLT_EPSILON.
    payload->bias = 1.0f - (scale + 1.0f) * wrt;
}

// Writes the key frame's values without easing. A type payload is updated only when the layer has
// that payload and the frame's content holds the matching variant. The mesh grid is copied only
// when the layer has a patch and the frame has a mesh.
void MMotionPlayer::HoldCopy(MMotionLayerNode& node, MMotionFrameState& c)
{
    MMotionLayerTransform& v = node.local;
    v.flipX = c.flipX;
    v.flipY = c.flipY;
    v.angle = c.angle;
    v.zoomX = c.zoomX;
    v.zoomY = c.zoomY;
    v.slantX = c.slantX;
    v.slantY = c.slantY;
    v.x = c.x;
    v.y = c.y;
    v.z = c.z;
    std::copy(std::begin(c.colors), std::end(c.colors), node.cornerColors);
    v.opacity = c.opacity;
    node.uniformColor = c.uniformColor;
    node.noColorKey = c.noColorKey;
    if (node.mesh && node.mesh->patch && c.mesh)
        node.mesh->patch->grid = c.mesh->points;
    if (auto* particle = node.As<MMotionParticlePayload>())
        if (auto* ranges = std::get_if<MMotionParticleFrame>(c.typeContent.get()))
            particle->ranges = *ranges;
    if (auto* camera = node.As<MMotionCameraPayload>())
        if (auto* frame = std::get_if<MMotionCameraFrame>(c.typeContent.get()))
            camera->fov = frame->fov;
    if (auto* feedback = node.As<MMotionFeedbackPayload>())
        if (auto* frame = std::get_if<MMotionFeedbackFrame>(c.typeContent.get()))
            feedback->timespan = frame->timespan;
    EvaluateStencil(node, c, nullptr, 0.0f);
}

// Fills the layer's local values u of the way from c to n, using c's easing for each group of
// values. The flips are not interpolated and come from c.
void MMotionPlayer::Tween(MMotionLayerNode& node, MMotionFrameState& c, MMotionFrameState& n, float u)
{
    MMotionLayerTransform& v = node.local;
    v.flipX = c.flipX;
    v.flipY = c.flipY;
    v.angle = MotionEaseAngle(c.angleEasing, c.angle, n.angle, u);
    v.zoomX = MotionEaseLerp(c.zoomEasing, c.zoomX, n.zoomX, u);
    v.zoomY = MotionEaseLerp(c.zoomEasing, c.zoomY, n.zoomY, u);
    v.slantX = MotionEaseLerp(c.slantEasing, c.slantX, n.slantX, u);
    v.slantY = MotionEaseLerp(c.slantEasing, c.slantY, n.slantY, u);
    MotionVector3 position;
    // The position follows c's path in the layer's coordinate plane rather than a straight line.
    MotionPathPosition(&position, node.coordinate, {c.x, c.y, c.z}, {n.x, n.y, n.z}, u, c.path, c.coordEasing);
    v.x = position.x;
    v.y = position.y;
    v.z = position.z;
    // Opacity is linear, with no easing. Example: 255 to 0 at u = 0.3 gives 178.5, which rounds to
    // 179.
    v.opacity = OpacityOf(static_cast<float>(c.opacity) * (1.0f - u) + static_cast<float>(n.opacity) * u);
    // The colour counts as uniform only when both frames are uniform. Only then is the single
    // colour eased once and written to all four corners.
    node.uniformColor = c.uniformColor && n.uniformColor;
    node.noColorKey = c.noColorKey && n.noColorKey;
    if (node.uniformColor) {
        const uint32_t colour = MotionColorLerp(c.colors[0], n.colors[0], c.opacityEasing, u);
        std::fill(std::begin(node.cornerColors), std::end(node.cornerColors), colour);
    } else {
        for (int k = 0; k < 4; ++k)
            node.cornerColors[k] = MotionColorLerp(c.colors[k], n.colors[k], c.opacityEasing, u);
    }
    // A frame without points borrows the default control grid, so a mesh can ease in from or out
    // to it. When neither frame has points, the grid is emptied. c.mesh must be present because
    // its cc easing is used.
    if (node.mesh && node.mesh->patch && c.mesh) {
        const std::vector<MotionPoint>* from = GridOf(c);
        const std::vector<MotionPoint>* to = n.mesh ? GridOf(n) : nullptr;
        std::vector<MotionPoint>& grid = node.mesh->patch->grid;
        if (!from && !to) {
            grid.clear();
        } else {
            const MotionControlGrid& unit = MotionDefaultControlGrid();
            const std::vector<MotionPoint> defaultGrid(unit.begin(), unit.end());
            MotionLerpPoints(&grid, from ? *from : defaultGrid, to ? *to : defaultGrid, c.mesh->cc, u);
        }
    }
    // The type payloads are eased linearly. Each is updated only when both frames carry its
    // variant, and otherwise it keeps its last values.
    auto lerp = [u](float a, float b) { return a * (1.0f - u) + b * u; };
    if (auto* particle = node.As<MMotionParticlePayload>()) {
        auto* a = std::get_if<MMotionParticleFrame>(c.typeContent.get());
        auto* b = std::get_if<MMotionParticleFrame>(n.typeContent.get());
        if (a && b) {
            MMotionParticleFrame& r = particle->ranges;
            // The trigger is not interpolated; it is taken from the current frame.
            r.trigger = a->trigger;
            r.fmin = lerp(a->fmin, b->fmin), r.fmax = lerp(a->fmax, b->fmax);
            r.vmin = lerp(a->vmin, b->vmin), r.vmax = lerp(a->vmax, b->vmax);
            r.amin = lerp(a->amin, b->amin), r.amax = lerp(a->amax, b->amax);
            r.zmin = lerp(a->zmin, b->zmin), r.zmax = lerp(a->zmax, b->zmax);
            r.range = lerp(a->range, b->range);
        }
    }
    if (auto* camera = node.As<MMotionCameraPayload>()) {
        auto* a = std::get_if<MMotionCameraFrame>(c.typeContent.get());
        auto* b = std::get_if<MMotionCameraFrame>(n.typeContent.get());
        if (a && b)
            camera->fov = lerp(a->fov, b->fov);
    }
    if (auto* feedback = node.As<MMotionFeedbackPayload>()) {
        auto* a = std::get_if<MMotionFeedbackFrame>(c.typeContent.get());
        auto* b = std::get_if<MMotionFeedbackFrame>(n.typeContent.get());
        if (a && b)
            feedback->timespan = lerp(a->timespan, b->timespan);
    }
    EvaluateStencil(node, c, &n, u);
}

// Returns whether EvaluateLayer must go on with the layer. A blank current frame writes nothing
// but still reports a forced or changed state, so the blank branch in EvaluateLayer can copy the
// layer's source.
bool MMotionPlayer::InterpolateLayer(MMotionLayerNode& node, bool force)
{
    bool changed = force || node.framesChanged;
    MMotionFrameState& c = node.frames[node.currentFrame];
    // The two frames form a pair: the current one and the next one, chosen with currentFrame ^ 1.
    MMotionFrameState& n = node.frames[node.currentFrame ^ 1];
    if (c.blank)
        return changed;
    if (!c.tween || n.blank) {
        if (changed)
            HoldCopy(node, c);
        return changed;
    }
    // A layer bound to a parameter is driven by that parameter's value instead of the clip time.
    const float time = node.parameter ? node.parameter->value : m_targetTime;
    const float u = Fraction(Quantise(time - c.time, c.ti), n.time - c.time);
    // At the start of a span the key frame is copied exactly. A fraction that has just dropped
    // back to 0 also counts as a change.
    if (std::fabs(u) < FLT_EPSILON) {
        changed = changed || std::fabs(node.lastFraction - u) >= FLT_EPSILON;
        node.lastFraction = u;
        if (changed)
            HoldCopy(node, c);
        return changed;
    }
    // When the fraction matches the last one and nothing forces an update, the values from the
    // last Calc stand and the layer is skipped.
    if (!changed && std::fabs(node.lastFraction - u) < FLT_EPSILON)
        return false;
    node.lastFraction = u;
    Tween(node, c, n, u);
    return true;
}

// previousPosition holds the position from before this Calc, written in step 2 of Calc. A
// groundState of -1 makes the previous position equal to the current one, so the host sees no
// movement on the first correction. The host may rewrite the position and the state, and the
// position is stored back.
void MMotionPlayer::ApplyGroundCorrection(MMotionLayerNode& source, MMotionLayerNode& node)
{
    MMotionLayerTransform& v = node.local;
    float previous[3] = {node.previousPosition.x, node.previousPosition.y, node.previousPosition.z};
    float position[3] = {v.x, v.y, v.z};
    if (node.groundState == -1)
        std::copy(std::begin(position), std::end(position), previous);
    float sourcePosition[3] = {source.local.x, source.local.y, source.local.z};
    m_host->CorrectGround(previous, position, sourcePosition, &node.groundState);
    v.x = position[0];
    v.y = position[1];
    v.z = position[2];
}

// Reads the source's and parent's matrix and changed flag as they stand. Calc evaluates layers in
// index order, so only lower-indexed layers have this Calc's values. A forced update comes from a
// global flag, ground correction, or a change in the source, the parent or the layer's script.
void MMotionPlayer::EvaluateLayer(int32_t index)
{
    MMotionLayerNode& node = m_nodes[index];
    MMotionLayerNode& source = m_nodes[SourceOf(index)];
    const MMotionLayerNode& parent = m_nodes[node.parent];
    const bool force =
        m_forceRecalc || node.groundCorrection || source.local.changed || parent.local.changed || node.script.changed;
    if (!InterpolateLayer(node, force))
        return;
    node.script.changed = false;
    MMotionLayerTransform& v = node.local;
    const MMotionLayerTransform& s = node.script;
    const MMotionLayerTransform& src = source.local;
    // A blank frame turns the layer into a mirror of its source's values and matrix. It is never
    // drawn and is visible only when both the source and its script are.
    if (node.frames[node.currentFrame].blank) {
        CopyValues(v, src);
        std::copy(std::begin(source.matrix), std::end(source.matrix), node.matrix);
        v.changed = src.changed || node.framesChanged;
        v.drawable = false;
        v.visible = src.visible && s.visible;
        return;
    }
    // 6.
    v.changed = true;
    v.visible = s.visible && src.visible;
    // Uses the stencil rule from EvaluateStencil. Example: scale 1 with wrt 1 gives scale + bias =
    // 0, which hides the layer.
    if (const MMotionStencilPayload* stencil = parent.As<MMotionStencilPayload>();
        stencil && parent.type == kMotionLayerStencilComposite && stencil->active &&
        stencil->scale + stencil->bias < FLT_EPSILON)
        v.visible = false;
    v.drawable = s.drawable && v.visible;
    // 7.
    v.flipX = v.flipX != s.flipX;
    v.flipY = v.flipY != s.flipY;
    v.angle += s.angle;
    v.zoomX *= s.zoomX;
    v.zoomY *= s.zoomY;
    v.slantX += s.slantX;
    v.slantY += s.slantY;
    v.opacity = ScaleOpacity(v.opacity, s.opacity);
    v.x += s.x;
    v.y += s.y;
    v.z += s.z;
    // 8., 9.
    if (source.meshTransform != 0)
        MapPositionThroughMesh(source, node);
    // The local offset is turned by the source's matrix and then placed at the source's position.
    // Example: a 90° source matrix [[0, -1], [1, 0]], an offset (10, 0) and a source at (100, 50)
    // give (100, 60). In the XZ plane the matrix turns x and z, and y is only offset.
    const Matrix2 sm = MatrixOf(source);
    if (source.coordinate == kMotionCoordinateXZ) {
        const float x = sm.m00 * v.x + sm.m01 * v.z;
        const float z = sm.m10 * v.x + sm.m11 * v.z;
        v.x = src.x + x;
        v.y = src.y + v.y;
        v.z = src.z + z;
    } else {
        const float x = sm.m00 * v.x + sm.m01 * v.y;
        const float y = sm.m10 * v.x + sm.m11 * v.y;
        v.x = src.x + x;
        v.y = src.y + y;
        v.z = src.z + v.z;
    }
    // 10.
    if (node.groundCorrection)
        ApplyGroundCorrection(source, node);
    // 11.
    const MMotionLayerTransform& root = m_nodes[0].local;
    // With the opacity bit set, the source's opacity scales the layer. Otherwise, unless layers
    // inherit independently, the root's opacity does.
    if (node.inheritMask & kInheritOpacity)
        v.opacity = ScaleOpacity(v.opacity, src.opacity);
    else if (!m_independentLayerInherit)
        v.opacity = ScaleOpacity(v.opacity, root.opacity);
    // 12.
    const int32_t mask = node.inheritMask;
    auto combine = [&v, mask](const MMotionLayerTransform& with) {
        if (mask & kInheritFlipX)
            v.flipX = v.flipX != with.flipX;
        if (mask & kInheritFlipY)
            v.flipY = v.flipY != with.flipY;
        if (mask & kInheritAngle)
            v.angle += with.angle;
        if (mask & kInheritZoomX)
            v.zoomX *= with.zoomX;
        if (mask & kInheritZoomY)
            v.zoomY *= with.zoomY;
        if (mask & kInheritSlantX)
            v.slantX += with.slantX;
        if (mask & kInheritSlantY)
            v.slantY += with.slantY;
    };
    // With every transform bit set, the matrix is built from the layer's own values and then
    // premultiplied by the source's matrix. Combining comes after building, so local keeps the
    // running totals for children without counting them twice in the matrix.
    if ((mask & kInheritTransform) == kInheritTransform) {
        MotionBuildLayerMatrix(node);
        StoreMatrix(node, Multiply(sm, MatrixOf(node)));
        combine(src);
        return;
    }
    combine(src);
    // In independent mode the matrix comes from the combined values alone, with no root step.
    if (m_independentLayerInherit) {
        MotionBuildLayerMatrix(node);
        return;
    }
    // The root's share comes out of the combined values and back in through the root's matrix,
    // so that the root's placement reaches every layer whatever its mask. A root zoom of 0 has
    // no share to take out: the zoom is left as combined.
    const bool zoomX = (mask & kInheritZoomX) && root.zoomX != 0.0f;
    const bool zoomY = (mask & kInheritZoomY) && root.zoomY != 0.0f;
    if (mask & kInheritFlipX)
        v.flipX = v.flipX != root.flipX;
    if (mask & kInheritFlipY)
        v.flipY = v.flipY != root.flipY;
    if (mask & kInheritAngle)
        v.angle -= root.angle;
    if (zoomX)
        v.zoomX /= root.zoomX;
    if (zoomY)
        v.zoomY /= root.zoomY;
    if (mask & kInheritSlantX)
        v.slantX -= root.slantX;
    if (mask & kInheritSlantY)
        v.slantY -= root.slantY;
    // The values are restored after building, so children still combine the totals that include
    // the root's share.
    MotionBuildLayerMatrix(node);
    if (mask & kInheritFlipX)
        v.flipX = v.flipX != root.flipX;
    if (mask & kInheritFlipY)
        v.flipY = v.flipY != root.flipY;
    if (mask & kInheritAngle)
        v.angle += root.angle;
    if (zoomX)
        v.zoomX *= root.zoomX;
    if (zoomY)
        v.zoomY *= root.zoomY;
    if (mask & kInheritSlantX)
        v.slantX += root.slantX;
    if (mask & kInheritSlantY)
        v.slantY += root.slantY;
    StoreMatrix(node, Multiply(MatrixOf(m_nodes[0]), MatrixOf(node)));
}

void MMotionPlayer::Calc()
{
    BumpDrawVersion();
    // 1. Root velocity and its decay.
    MMotionLayerTransform& rootScript = m_nodes[0].script;
    float* offsets[3] = {&rootScript.x, &rootScript.y, &rootScript.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (m_rootVelocity[axis] != 0.0f) {
            *offsets[axis] += m_step * m_rootVelocity[axis];
            rootScript.changed = true;
        }
    }
    if (m_velocityDecay != 1.0f) {
        // Example: a decay of 0.5 and a step of 60 give 0.5, and a step of 30 gives about 0.707. A
        // non-finite result, such as a negative decay with a fractional exponent, leaves the
        // velocities unchanged.
        const float f = static_cast<float>(std::pow(static_cast<double>(m_velocityDecay), m_step / 60.0));
        if (std::isfinite(f))
            for (float& velocity : m_rootVelocity)
                velocity *= f;
    }
    // 2.
    for (MMotionLayerNode& node : m_nodes)
        node.previousPosition = {node.local.x, node.local.y, node.local.z};
    // 3.
    MMotionLayerNode& root = m_nodes[0];
    // The root has no key frames of its own here; its local values are its script's values.
    CopyValues(root.local, rootScript);
    root.local.drawable = rootScript.drawable;
    root.local.visible = rootScript.visible;
    root.local.changed = rootScript.changed;
    rootScript.changed = false;
    // 4., 5.
    EvaluateVariables();
    if (!m_nested)
        MotionBuildLayerMatrix(root);
    // 6.
    for (size_t i = 1; i < m_nodes.size(); ++i)
        EvaluateLayer(static_cast<int32_t>(i));
    // 7.
    for (MMotionLayerNode& node : m_nodes) {
        if (m_hold)
            node.previousPosition = {};
        else
            node.previousPosition = {node.local.x - node.previousPosition.x, node.local.y - node.previousPosition.y,
                                     node.local.z - node.previousPosition.z};
    }
    // 8. An anchor shift raises the flag again for the next Calc.
    m_forceRecalc = false;
    // 9. The per-type passes; those of types the clip lacks are skipped.
    auto has = [this](int32_t type) { return (m_typeSet & (1u << type)) != 0; };
    if (has(kMotionLayerAnchor))
        UpdateAnchors();
    UpdateMeshes();
    UpdateStencils();
    if (has(kMotionLayerCamera))
        UpdateCamera();
    UpdateClips();
    if (has(kMotionLayerShape))
        UpdateShapes();
    if (has(kMotionLayerMotion))
        UpdateMotionLayers();
    if (has(kMotionLayerModel))
        UpdateModels();
    if (has(kMotionLayerParticle))
        UpdateParticles();
    if (has(kMotionLayerFeedback))
        UpdateFeedback();
    // 10.
    for (MMotionLayerNode& node : m_nodes) {
        node.framesChanged = false;
        node.local.changed = false;
    }
    for (const auto& parameter : m_parameters)
        parameter->flags = 0;
    m_hold = false;
    m_fresh = false;
    if (m_stream && m_stream->enabled)
        UpdateStream();
}

// Re-interpolates every layer's local values, without inheritance, matrices or per-type passes.
// framesChanged stays set, so the next Calc evaluates every layer in full.
void MMotionPlayer::RecalcAllLayers()
{
    BumpDrawVersion();
    EvaluateVariables();
    for (size_t i = 1; i < m_nodes.size(); ++i) {
        m_nodes[i].framesChanged = true;
        InterpolateLayer(m_nodes[i], true);
    }
}
