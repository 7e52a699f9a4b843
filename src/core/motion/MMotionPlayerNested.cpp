// The two layer types that own players: a MOTION layer plays the chara and motion of its key
// frame in a nested player placed on the layer, and a PARTICLE layer emits particles, each a
// player launched from the layer with random offset, speed, direction, angle and zoom.
//
// Both advance their players with this player's step inside Calc and move the players' queued
// events into this player's queue. Random numbers come from this player's xorshift generator in
// a fixed order, so a tree stepped by a fixed step emits the same particles on every run.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>

#include "src/core/base/DebugLog.h"
#include "src/core/motion/MMotionPlayer.h"
#include "src/core/motion/MotionEase.h"

namespace {
constexpr float kTwoPi = 6.2831855f;
// The most particles one layer emits in one frame when "particleMaxNum" does not bound it.
constexpr int64_t kMaxEmissionPerFrame = 4096;

float Degrees(float radians) { return radians * 360.0f / kTwoPi; }
float Radians(float degrees) { return degrees * 3.14159265f * 2.0f / 360.0f; }

// [0, 360) by whole turns (MotionNormalizeAngle also bounds huge values).
float Normalize(float degrees) { return MotionNormalizeAngle(degrees); }

// Sets a script value and raises the modified flag when it changes.
template <class T>
void Assign(MMotionLayerTransform& script, T& field, T value)
{
    if (field != value) {
        field = value;
        script.changed = true;
    }
}

// The (first, second) coordinates of a layer's plane: x, y for XY and x, z for XZ.
float PlaneSecond(const MotionVector3& v, int32_t coordinate) { return coordinate == kMotionCoordinateXZ ? v.z : v.y; }

// u at `time` between two key frames; 0 when the frames share their time.
float FrameFraction(const MMotionFrameState& c, const MMotionFrameState& n, float time)
{
    const float u = (time - c.time) / (n.time - c.time);
    return std::isfinite(u) ? u : 0.0f;
}

// The direction of the layer's key-frame path at u, in degrees in the layer's plane; false when
// the frame does not tween into a next frame.
bool PathAngle(MMotionLayerNode& node, float time, float* degrees)
{
    MMotionFrameState& c = node.frames[node.currentFrame];
    MMotionFrameState& n = node.frames[node.currentFrame ^ 1];
    if (!c.tween || n.blank)
        return false;
    float u = FrameFraction(c, n, time);
    float u2 = u + 0.0001f;
    if (u2 >= 1.0f)
        u = 0.9999f, u2 = 1.0f;
    MotionVector3 a, b;
    MotionPathPosition(&a, node.coordinate, {c.x, c.y, c.z}, {n.x, n.y, n.z}, u, c.path, c.coordEasing);
    MotionPathPosition(&b, node.coordinate, {c.x, c.y, c.z}, {n.x, n.y, n.z}, u2, c.path, c.coordEasing);
    *degrees = Degrees(std::atan2(PlaneSecond(b, node.coordinate) - PlaneSecond(a, node.coordinate), b.x - a.x));
    return true;
}
} // namespace

float MMotionPlayer::RandomBetween(float a, float b) { return a == b ? a : a + Random01() * (b - a); }

void MMotionPlayer::StepChildPlayer(const MMotionLayerNode& node, MMotionPlayer& child)
{
    MMotionLayerNode& root = child.m_nodes[0];
    root.clipRect = node.clipRect;
    root.stencilOwner = node.stencilOwner;
    child.Progress(m_step);
    m_events.insert(m_events.end(), child.m_events.begin(), child.m_events.end());
    child.m_events.clear();
}

// A nested player whose layer names nothing, or whose chara or motion is unknown, forgets its
// clip: it keeps no layers of an earlier motion, so it has nothing to show.
void MMotionPlayer::ForgetClip()
{
    m_playing = false;
    m_startPending = false;
    m_variableTimelines.clear();
    for (auto& [key, scoped] : m_scopedVariables) {
        scoped.nodes.clear();
        scoped.resolvePending = 1.0f;
    }
    m_effectiveChara.clear();
    m_publicChara.clear();
    m_effectiveMotion.clear();
    m_publicMotion.clear();
    m_drawOrder.clear();
    ClearLayers();
    // Its layers and timelines are gone; its parameters stay registered, and counted.
    DischargeTree(m_layerCharge);
    m_layerCharge = 0;
    m_clip = PSBValueRef();
}

bool MMotionPlayer::NestedAngle(MMotionLayerNode& node, MMotionPlayer& nested, float time, float* angle)
{
    MMotionFrameState& c = node.frames[node.currentFrame];
    MMotionFrameState& n = node.frames[node.currentFrame ^ 1];
    const auto* content = std::get_if<MMotionNestedFrame>(c.typeContent.get());
    if (!content || content->dt == 0)
        return false;
    float offset = content->dofst;
    if (content->docmpl && c.tween && !n.blank) {
        const auto* next = std::get_if<MMotionNestedFrame>(n.typeContent.get());
        if (next && next->dt != 0)
            offset = MotionEaseAngle(c.angleEasing, content->dofst, next->dofst, FrameFraction(c, n, time));
    }
    float degrees = 0.0f;
    switch (content->dt) {
    case 1: degrees = node.local.angle; break;
    case 2:
        if (nested.IsFresh()) {
            if (!PathAngle(node, time, &degrees))
                return false;
        } else {
            const MotionVector3& d = node.previousPosition;
            degrees = Degrees(std::atan2(PlaneSecond(d, node.coordinate), d.x));
        }
        break;
    case 3:
        if (!PathAngle(node, time, &degrees))
            return false;
        break;
    case 4: {
        const int32_t target = FindTargetLayer(content->dtgt);
        if (target <= 0)
            return false;
        const MMotionLayerTransform& t = m_nodes[target].local;
        const MotionVector3 d{t.x - node.local.x, t.y - node.local.y, t.z - node.local.z};
        degrees = Degrees(std::atan2(PlaneSecond(d, node.coordinate), d.x));
        break;
    }
    default: return false;
    }
    *angle = Normalize(degrees + offset);
    return true;
}

void MMotionPlayer::PlaceNestedPlayer(MMotionLayerNode& node, MMotionPlayer& nested)
{
    const MMotionFrameState& c = node.frames[node.currentFrame];
    const MMotionLayerTransform& v = node.local;
    MMotionLayerNode& root = nested.m_nodes[0];
    MMotionLayerTransform& s = root.script;
    float x = v.x, y = v.y, z = v.z;
    if (c.originX != 0.0f || c.originY != 0.0f) {
        const float dx = node.matrix[0] * -c.originX + node.matrix[1] * -c.originY;
        const float dy = node.matrix[2] * -c.originX + node.matrix[3] * -c.originY;
        x += dx;
        (node.coordinate == kMotionCoordinateXZ ? z : y) += dy;
    }
    Assign(s, s.x, x);
    Assign(s, s.y, y);
    Assign(s, s.z, z);
    Assign(s, s.flipX, v.flipX);
    Assign(s, s.flipY, v.flipY);
    Assign(s, s.zoomX, v.zoomX);
    Assign(s, s.zoomY, v.zoomY);
    Assign(s, s.slantX, v.slantX);
    Assign(s, s.slantY, v.slantY);
    Assign(s, s.opacity, v.opacity);
    Assign(s, s.visible, v.drawable);
    nested.SetColorWeight(node.cornerColors[0]);
}

void MMotionPlayer::UpdateMotionLayers()
{
    for (int32_t index : m_typeLists[kMotionLayerMotion]) {
        MMotionLayerNode& node = m_nodes[index];
        MMotionPlayer* nested = node.NestedPlayer();
        if (!nested)
            continue;
        // 1.
        MMotionParameter* parameter = node.parameter ? node.parameter : m_clipParameter;
        const int32_t parameterFlags = parameter ? parameter->flags : 0;
        const float startTime = node.parameter ? node.parameter->value : m_time;
        const float fractionTime = node.parameter ? node.parameter->value : m_targetTime;
        // 2.
        if (node.local.changed || parameterFlags != 0) {
            const MMotionFrameState& c = node.frames[node.currentFrame];
            const auto* content = std::get_if<MMotionNestedFrame>(c.typeContent.get());
            if (c.blank || !c.src || !*c.src || !content) {
                nested->ForgetClip();
                continue;
            }
            if (node.framesChanged || (parameterFlags & (kMotionPlayForce | kMotionPlayAsCan))) {
                nested->SetChara(c.src, 0);
                nested->Play(c.icon ? c.icon : "", content->flags | parameterFlags);
                if (nested->m_document.IsNull()) {
                    nested->ForgetClip();
                } else if (nested->m_playing && nested->m_hold) {
                    float start = (startTime - c.time) + content->timeOffset;
                    const float loop = nested->m_loopTime, last = nested->m_lastTime;
                    // Backward play enters the clip from its end, wrapped into the loop.
                    if (m_step < 0.0f && loop >= 0.0f && last > loop && start >= last)
                        start = loop + std::fmod(start - loop, last - loop);
                    nested->SetTickCount(start);
                    // After a jump of this player the nested one is placed, not played through.
                    if (!m_hold)
                        nested->SetJumpPending(true);
                }
            }
            float angle = 0.0f;
            const bool turned = NestedAngle(node, *nested, fractionTime, &angle);
            PlaceNestedPlayer(node, *nested);
            if (turned)
                nested->SetAngle(angle);
            // The root's matrix: the layer's, turned by what the direction adds to its angle.
            MMotionLayerNode& root = nested->m_nodes[0];
            std::copy(std::begin(node.matrix), std::end(node.matrix), root.matrix);
            if (turned && angle != node.local.angle && !nested->IsSelector()) {
                float r = Radians(angle - node.local.angle);
                if (node.local.flipX != node.local.flipY)
                    r = -r;
                const float cr = std::cos(r), sr = std::sin(r);
                const float* m = node.matrix;
                root.matrix[0] = m[0] * cr + m[1] * sr;
                root.matrix[1] = -m[0] * sr + m[1] * cr;
                root.matrix[2] = m[2] * cr + m[3] * sr;
                root.matrix[3] = -m[2] * sr + m[3] * cr;
            }
            root.script.changed = true;
        }
        // 3.
        StepChildPlayer(node, *nested);
    }
}

void MMotionPlayer::FollowEmitter(MMotionLayerNode& node, MMotionParticlePayload& payload)
{
    const MMotionLayerTransform& v = node.local;
    const MotionVector3& d = node.previousPosition;
    const bool xz = node.coordinate == kMotionCoordinateXZ;
    const float* m = node.matrix;
    float* saved = payload.savedMatrix;
    const bool turned = !node.frames[node.currentFrame].blank && payload.particleInheritAngle &&
                        std::memcmp(m, saved, sizeof payload.savedMatrix) != 0;
    if (!turned) {
        for (MMotionParticle& particle : payload.particles) {
            MMotionLayerTransform& s = particle.player->m_nodes[0].script;
            s.x += d.x, s.y += d.y, s.z += d.z;
            s.changed = true;
        }
        return;
    }
    // R = M × S⁻¹; a saved matrix that cannot be inverted turns nothing.
    const float det = saved[0] * saved[3] - saved[1] * saved[2];
    float r[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const float inverse[4] = {saved[3] / det, -saved[1] / det, -saved[2] / det, saved[0] / det};
    if (det != 0.0f && std::isfinite(inverse[0]) && std::isfinite(inverse[1]) && std::isfinite(inverse[2]) &&
        std::isfinite(inverse[3])) {
        r[0] = m[0] * inverse[0] + m[1] * inverse[2];
        r[1] = m[0] * inverse[1] + m[1] * inverse[3];
        r[2] = m[2] * inverse[0] + m[3] * inverse[2];
        r[3] = m[2] * inverse[1] + m[3] * inverse[3];
    }
    std::copy(m, m + 4, saved);
    const float previousFirst = v.x - d.x;
    const float previousSecond = xz ? v.z - d.z : v.y - d.y;
    float turn = v.angle - payload.savedAngle;
    if (v.flipX != v.flipY)
        turn = -turn;
    payload.savedAngle = v.angle;
    for (MMotionParticle& particle : payload.particles) {
        MMotionPlayer& player = *particle.player;
        const float current = player.IsSelector() ? player.SelectorAngle() : player.m_nodes[0].script.angle;
        player.SetAngle(Normalize(current + turn));
        MMotionLayerTransform& s = player.m_nodes[0].script;
        float& second = xz ? s.z : s.y;
        float& third = xz ? s.y : s.z;
        const float a = s.x - previousFirst, b = second - previousSecond;
        Assign(s, s.x, v.x + r[0] * a + r[1] * b);
        Assign(s, second, (xz ? v.z : v.y) + r[2] * a + r[3] * b);
        Assign(s, third, third + (xz ? d.y : d.z));
        float* velocity = player.m_rootVelocity;
        float& vSecond = xz ? velocity[2] : velocity[1];
        const float va = velocity[0], vb = vSecond;
        velocity[0] = r[0] * va + r[1] * vb;
        vSecond = r[2] * va + r[3] * vb;
    }
}

int64_t MMotionPlayer::EmissionCount(MMotionLayerNode& node, MMotionParticlePayload& payload)
{
    const MMotionFrameState& c = node.frames[node.currentFrame];
    const MMotionParticleFrame& ranges = payload.ranges;
    const auto* content = std::get_if<MMotionParticleFrame>(c.typeContent.get());
    const int32_t trigger = content ? content->trigger : ranges.trigger;
    if (!node.local.drawable) {
        payload.active = false;
        return 0;
    }
    if (c.blank || (trigger == 0 && ranges.fmin == 0.0f))
        return 0;
    const uint32_t maxNum = static_cast<uint32_t>(payload.particleMaxNum);
    const int64_t cap = maxNum == 0 || maxNum > kMaxEmissionPerFrame ? kMaxEmissionPerFrame : maxNum;
    // Intervals between continuous emissions; one that is not a positive finite number would
    // never move the timer forward, so such a layer emits nothing.
    const float shortest = 60.0f / ranges.fmin, longest = 60.0f / ranges.fmax;
    const bool intervalsValid = std::isfinite(shortest) && std::isfinite(longest) && shortest > 0.0f && longest > 0.0f;
    if (!payload.active) {
        payload.active = true;
        if (trigger == 0 && intervalsValid)
            payload.timer = std::max(payload.timer + RandomBetween(shortest, longest), 0.0f);
    }
    int64_t n = 0;
    if (trigger == 0) {
        if (!intervalsValid)
            return 0;
        payload.timer -= m_step;
        while (payload.timer <= 0.0f) {
            ++n;
            payload.timer += RandomBetween(shortest, longest);
            if (n >= cap) {
                // A tiny interval with a long step: the frame emits its bound and starts over.
                payload.timer = RandomBetween(shortest, longest);
                break;
            }
        }
        if (ranges.fmin > 0.0f)
            payload.timer = std::min(payload.timer, 60.0f / ranges.fmin);
    } else if (trigger == 1 && node.framesChanged) {
        const float count = std::trunc(RandomBetween(ranges.fmin, ranges.fmax));
        // The newest "particleMaxNum" of a burst remain; the bound only keeps a damaged count
        // from allocating without end.
        n = count > 0.0f ? static_cast<int64_t>(std::min(count, static_cast<float>(kMaxEmissionPerFrame))) : 0;
    }
    return n;
}

bool MMotionPlayer::MakeRoomForParticle(MMotionParticlePayload& payload, const char* chara, const char* motion)
{
    // What the particle's clip makes is counted by its set-up; here it is only looked at, to let
    // the oldest particles go for it, once the tree is half full (a tree far from its bound has
    // room for any clip but one larger than half of it, whose set-up is then refused). A
    // selector clip's choice is counted when it is made.
    if (TreeHasRoom(kMostTreeObjects / 2))
        return true;
    uint64_t need = 1;
    PSBValueRef clip;
    if (m_host->FindMotion(chara, motion, &clip, m_document)) {
        PSBValueRef type;
        if (clip.FindKey("type", &type) && type.Kind() == kPSBKindInt && type.ToInt() == 0)
            need += ClipObjects(clip, m_depth + 1, kMostTreeObjects);
    }
    if (TreeHasRoom(need))
        return true;
    SayTreeIsFull(payload.particleMotionList.Document(), "the particles it emits");
    while (!TreeHasRoom(need) && !payload.particles.empty())
        payload.particles.pop_front();
    return TreeHasRoom(need);
}

void MMotionPlayer::EmitParticle(MMotionLayerNode& node, MMotionParticlePayload& payload, bool make)
{
    const PSBValueRef& list = payload.particleMotionList;
    const uint32_t m = list.Kind() == kPSBKindList ? list.Count() : 0;
    if (m == 0)
        return;
    const uint32_t k = std::min(static_cast<uint32_t>(Random01() * static_cast<float>(m)), m - 1);
    const PSBValueRef entry = list.Item(k);
    if (entry.Kind() != kPSBKindList || entry.Count() < 2 || entry.Item(0).Kind() != kPSBKindString ||
        entry.Item(1).Kind() != kPSBKindString)
        return;
    const MMotionFrameState& c = node.frames[node.currentFrame];
    const MMotionLayerTransform& v = node.local;
    const MMotionParticleFrame& ranges = payload.ranges;

    // A particle pushed out again in the frame it is emitted in is not made; it takes its draws
    // of this player's generator all the same, so that the particles that stay are the ones the
    // whole emission would have left. (The host's draw that seeds a player made is not taken.)
    std::unique_ptr<MMotionPlayer> particle;
    if (make) {
        if (!MakeRoomForParticle(payload, entry.Item(0).ToString(), entry.Item(1).ToString()))
            return;
        particle.reset(new MMotionPlayer(*this));
        MMotionPlayer& p = *particle;
        p.SetPriority(m_priority);
        p.SetColorFilter(m_colorFilterType, m_filterColor);
        p.SetEmissiveColor(m_emissiveColor);
        p.SetAmbient(m_ambient);
        p.SetColorWeight(node.cornerColors[0]);
        p.m_document = m_document;
        p.SetChara(entry.Item(0).ToString(), 0);
        p.Play(entry.Item(1).ToString(), 0);
        MMotionLayerTransform& s = p.m_nodes[0].script;
        Assign(s, s.visible, true);
        if (payload.particleInheritOpacity >= 1)
            Assign(s, s.opacity, v.opacity);
    }

    // Launch offset by the emission shape.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (payload.particle == 1 && payload.particleTriVolume) {
        const float a = Random01() * kTwoPi;
        const float b = Random01() * kTwoPi;
        const float d = std::pow(Random01(), 1.0f / 3.0f) * 16.0f;
        x = std::cos(a) * std::cos(b) * d, y = std::sin(a) * std::cos(b) * d, z = std::sin(b) * d;
    } else if (payload.particle == 1) {
        const float a = Random01() * kTwoPi;
        const float d = std::sqrt(Random01()) * 16.0f;
        x = std::cos(a) * d, y = std::sin(a) * d;
    } else if (payload.particle == 2) {
        x = Random01() * 32.0f - 16.0f;
        y = Random01() * 32.0f - 16.0f;
        if (payload.particleTriVolume)
            z = Random01() * 32.0f - 16.0f;
    }
    const float* mx = node.matrix;
    const float px = mx[0] * (x - c.originX) + mx[1] * (y - c.originY);
    const float py = mx[2] * (x - c.originX) + mx[3] * (y - c.originY);
    if (z != 0.0f)
        z *= std::sqrt(std::fabs(mx[0] * mx[3] - mx[1] * mx[2]));

    // Speed and direction.
    float speed = RandomBetween(ranges.vmin, ranges.vmax);
    float base;
    const int32_t fly = payload.particleFlyDirection;
    if (fly == 1) {
        base = Degrees(std::atan2(py, px));
    } else if (fly == 2) {
        base = Degrees(std::atan2(py, px)) + 180.0f;
        // Inward: fast enough to reach the emitter's centre when the particle's clip ends.
        const float t = particle ? particle->m_lastTime / 60.0f : 0.0f;
        const float dist = std::sqrt(px * px + py * py + z * z);
        const float a = payload.particleAccelRatio;
        speed = a == 1.0f ? dist / t / 60.0f : std::log(a) * dist / (std::pow(a, t) - 1.0f) / 60.0f;
        if (!std::isfinite(speed))
            speed = 0.0f;
    } else {
        base = Degrees(std::atan2(mx[2], mx[0]));
    }
    const float direction = Radians(base + RandomBetween(-ranges.range, ranges.range));
    float fh = 1.0f, fz = 0.0f;
    if ((fly == 1 || fly == 2) && (px != 0.0f || py != 0.0f) && z != 0.0f) {
        const float h = std::sqrt(px * px + py * py);
        const float length = std::sqrt(h * h + z * z);
        fh = h / length;
        fz = fly == 2 ? -z / length : z / length;
    }
    const bool xz = node.coordinate == kMotionCoordinateXZ;
    const float position[3] = {v.x + px, xz ? v.y + z : v.y + py, xz ? v.z + py : v.z + z};
    const float across = std::cos(direction) * speed * fh, along = std::sin(direction) * speed * fh;
    float velocity[3] = {across, xz ? fz * speed : along, xz ? along : fz * speed};

    // Angle and zoom.
    float angle = RandomBetween(ranges.amin, ranges.amax);
    if (v.flipX != v.flipY)
        angle = -angle;
    if (payload.particleInheritAngle)
        angle += Degrees(direction + (v.flipX ? 3.14159265f : 0.0f));
    const float zoom = RandomBetween(ranges.zmin, ranges.zmax);
    if (!particle)
        return;
    if (fly != 2 && payload.particleApplyZoomToVelocity == 1)
        for (float& component : velocity)
            component *= zoom;
    else if (fly != 2 && payload.particleApplyZoomToVelocity == 2)
        for (float& component : velocity)
            component /= zoom;
    if (payload.particleInheritVelocity == 1 && m_step != 0.0f) {
        const MotionVector3& d = node.previousPosition;
        velocity[0] += d.x / m_step;
        velocity[1] += d.y / m_step;
        velocity[2] += d.z / m_step;
    }
    for (float& component : velocity)
        if (!std::isfinite(component))
            component = 0.0f;

    MMotionPlayer& p = *particle;
    MMotionLayerTransform& s = p.m_nodes[0].script;
    Assign(s, s.x, position[0]);
    Assign(s, s.y, position[1]);
    Assign(s, s.z, position[2]);
    Assign(s, s.flipX, v.flipX);
    Assign(s, s.flipY, v.flipY);
    p.SetAngle(Normalize(angle));
    Assign(s, s.zoomX, m_nodes[0].local.zoomX * zoom);
    Assign(s, s.zoomY, m_nodes[0].local.zoomY * zoom);
    p.SetRootVelocity(velocity[0], velocity[1], velocity[2], payload.particleAccelRatio);

    payload.particles.push_back(MMotionParticle{MMotionChildPlayer(std::move(particle))});
    if (payload.particles.size() > static_cast<uint32_t>(payload.particleMaxNum))
        payload.particles.pop_front();
}

void MMotionPlayer::UpdateParticles()
{
    for (int32_t index : m_typeLists[kMotionLayerParticle]) {
        MMotionLayerNode& node = m_nodes[index];
        MMotionParticlePayload* payload = node.As<MMotionParticlePayload>();
        if (!payload)
            continue;
        // 1., 2.
        if (payload->particleInheritVelocity == 2)
            FollowEmitter(node, *payload);
        if (payload->particleInheritOpacity == 2)
            for (MMotionParticle& particle : payload->particles) {
                MMotionLayerTransform& s = particle.player->m_nodes[0].script;
                Assign(s, s.opacity, node.local.opacity);
            }
        // 3., 4. A clip that nests particles in themselves stops at the depth limit.
        const int64_t n = EmissionCount(node, *payload);
        if (n > 0 && m_depth + 1 > kMaxNestingDepth) {
            SayTreeLimit(node.layer.Document(), "its layer '" + ShownInLog(node.label) +
                                                    "' nests particles deeper than " +
                                                    std::to_string(kMaxNestingDepth) + " levels; it emits nothing");
        } else {
            // Of a frame's emissions only the newest stay: those past "particleMaxNum" and the
            // tree's particles of a frame are only drawn for.
            uint32_t& made = m_rootPlayer->m_particlesThisFrame;
            const int64_t asked = std::min<int64_t>(n, static_cast<uint32_t>(payload->particleMaxNum));
            const int64_t kept = std::min<int64_t>(asked, int64_t(kMostParticlesAFrame) - made);
            if (kept < asked)
                SayTreeLimit(node.layer.Document(), "its particles would be more than " +
                                                        std::to_string(kMostParticlesAFrame) +
                                                        " made in a frame; the newest are made");
            for (int64_t i = 0; i < n; ++i) {
                const bool make = i >= n - kept;
                EmitParticle(node, *payload, make);
                made += make;
            }
        }
        // 5.
        std::deque<MMotionParticle>& particles = payload->particles;
        particles.erase(std::remove_if(particles.begin(), particles.end(),
                                       [](const MMotionParticle& particle) { return !particle.player->IsPlaying(); }),
                        particles.end());
        // 6. A particle launched off the screen lives until it has been on it once.
        if (payload->particleDeleteOutsideScreen) {
            const float* screen = payload->screenRect;
            const float* outer = payload->deleteRect;
            particles.erase(std::remove_if(particles.begin(), particles.end(),
                                           [screen, outer](MMotionParticle& particle) {
                                               const MMotionPlayer& p = *particle.player;
                                               const MMotionLayerTransform& s = p.m_nodes[0].script;
                                               const float* b = p.m_bounds;
                                               const float l = b[0] + s.x, t = b[1] + s.y;
                                               const float r = b[2] + s.x, bottom = b[3] + s.y;
                                               if (!particle.enteredScreen)
                                                   particle.enteredScreen = screen[0] < r && l < screen[2] &&
                                                                            screen[1] < bottom && t < screen[3];
                                               else if (r <= outer[0] || l >= outer[2] || bottom <= outer[1] ||
                                                        t >= outer[3])
                                                   return true;
                                               return false;
                                           }),
                            particles.end());
        }
        // 7.
        for (MMotionParticle& particle : particles)
            StepChildPlayer(node, *particle.player);
    }
}
