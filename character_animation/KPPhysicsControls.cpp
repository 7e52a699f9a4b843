// Bust and pendulum physics and the player's lists of them.
#include "character_animation/KPPhysicsControls.h"

#include <algorithm>
#include <cmath>

#include "character_animation/KPWindControl.h"
#include "character_animation/MKinraPlayer.h"
#include "src/core/base/DebugLog.h"

namespace kinra {

namespace {
// Sub-steps are at most this long; times at or below the tolerance run none.
constexpr float kMaxSubStep = 1.1f;
constexpr float kTimeTolerance = 1.1920929e-07f;
constexpr float kFullTurn = 6.2831855f;
// Bend strength builds and decays by this much per frame.
constexpr float kBendRate = 0.03125f;
// Compared against |ud|, which PhysicsAngle keeps inside ±40, so only the upper part of the
// up-down range builds a bend.
constexpr float kBendThreshold = 28.0f;
// Outputs this small are written as 0.
constexpr float kSnap = 0.01f;

// The gravity direction for a body angle a: (0, 1) turned by a.
void Gravity(float angle, float* gx, float* gy)
{
    // The angle is turned into double for cos and sin, then narrowed. For angle 0 the direction is
    // (0, 1), straight down in y-down coordinates; for angle pi/2, c is 0 and s is -1, which gives
    // (1, 0).
    const float c = static_cast<float>(std::cos(-static_cast<double>(angle)));
    const float s = static_cast<float>(std::sin(-static_cast<double>(angle)));
    *gx = 0.0f * c - 1.0f * s;
    *gy = 1.0f * c + 0.0f * s;
}

// The anchor keeps where the document put it relative to where the base layer was first seen.
void Capture(bool* captureAnchor, KPVector3* anchor, float* offset, float x, float y)
{
    // The first call after a reset records how far the loaded anchor lies from the base layer.
    // Later calls move the anchor rigidly with the layer. For example, anchor.x 100 and a first x
    // of 40 give an offset of 60, so a later x of 45 puts anchor.x at 105. z is never touched.
    if (*captureAnchor) {
        offset[0] = anchor->x - x;
        offset[1] = anchor->y - y;
        *captureAnchor = false;
    } else {
        anchor->x = offset[0] + x;
        anchor->y = offset[1] + y;
    }
}
} // namespace

// Near zero the slope is gain (1.15), and the result flattens toward the bound for large inputs.
// For v = 10: 10 * 1.15 * k ≈ 0.4516, atan of that ≈ 0.4242, and dividing by k gives ≈ 10.80.
float PhysicsAngle(float v)
{
    constexpr float k = 0.03926991f;
    constexpr float gain = 1.15f;
    return static_cast<float>(std::atan(static_cast<double>(v * gain * k))) / k;
}

KPBustControl::KPBustControl(float gravity, float spring, float friction, float scaleX, float scaleY)
    : gravity(gravity),
      spring(spring),
      friction(friction),
      scaleX(scaleX),
      scaleY(scaleY)
{}

void KPBustControl::ResetState(const KPBustState& state)
{
    anchor = state.op;
    position = state.p;
    velocity = state.pv;
    ofs = state.ofs;
    // This makes the next Step re-record the anchor's offset from wherever the base layer is then,
    // instead of snapping the anchor onto it.
    captureAnchor = true;
}

// Semi-implicit Euler: velocity takes spring, gravity and friction first, then position moves by
// the new velocity. With dt 0 nothing moves and the angles come from the state as it stands. lr is
// the scaled x displacement from the anchor. ud scales the y displacement by scale, subtracts ofs,
// then multiplies by scaleY. For example, scaleX 2, scale 1 and a 5-unit x displacement give
// PhysicsAngle(10) ≈ 10.8.
void KPBustControl::Step(float anchorX, float anchorY, float* lr, float* ud, float dt, float scale, float angle)
{
    Capture(&captureAnchor, &anchor, captureOffset, anchorX, anchorY);
    float gx, gy;
    Gravity(angle, &gx, &gy);
    // The spring pull is proportional to the distance from the anchor on all three axes.
    velocity.x += spring * dt * (anchor.x - position.x);
    velocity.y += spring * dt * (anchor.y - position.y);
    velocity.z += spring * dt * (anchor.z - position.z);
    // Gravity acts only in the x-y plane, so z is moved only by the spring and damped by friction.
    velocity.x += gravity * dt * gx;
    velocity.y += gravity * dt * gy;
    // Friction scales each velocity component by (1 - friction * dt).
    velocity.x -= velocity.x * friction * dt;
    velocity.y -= velocity.y * friction * dt;
    velocity.z -= velocity.z * friction * dt;
    // The position uses the velocity just updated, not the one the step began with.
    position.x += velocity.x * dt;
    position.y += velocity.y * dt;
    position.z += velocity.z * dt;
    *lr = PhysicsAngle(scaleX * scale * (position.x - anchor.x));
    *ud = PhysicsAngle((scale * (position.y - anchor.y) - ofs) * scaleY);
}

KPPendulumControl::KPPendulumControl(float gravity, float frictionX, float frictionY, float bRate, float vBound,
                                     int32_t udEft, const float length[2], const float scaleX[2], const float scaleY[2],
                                     float bendSpd, float bendVol)
    : gravity(gravity),
      frictionX(frictionX),
      frictionY(frictionY),
      bRate(bRate),
      vBound(vBound),
      udEft(udEft),
      length{length[0], length[1]},
      scaleX{scaleX[0], scaleX[1]},
      scaleY{scaleY[0], scaleY[1]},
      bendSpd(bendSpd),
      bendVol(bendVol)
{
    // anchor is still (0, 0, 0) here, so mass 0 rests at y = length[0] and mass 1 at length[0] +
    // length[1]. The loader's ResetState then replaces these.
    restPoint[0] = {anchor.x, anchor.y + length[0], anchor.z};
    restPoint[1] = {restPoint[0].x, restPoint[0].y + length[1], restPoint[0].z};
    position[0] = restPoint[0];
    position[1] = restPoint[1];
}

void KPPendulumControl::ResetState(const KPPendChain& chain)
{
    anchor = chain.op;
    for (int m = 0; m < 2; ++m) {
        // Step recomputes restPoint from the anchor before using it, so the loaded rest points
        // last only until the next step.
        restPoint[m] = chain.bp[m];
        position[m] = chain.p[m];
        velocity[m] = chain.pv[m];
    }
    ofs = chain.ofs;
    bendR = chain.bendR;
    bendS = chain.bendS;
    captureAnchor = true;
}

void KPPendulumControl::Step(float anchorX, float anchorY, float* middle, float* tip, float* ud, float dt, float scale,
                             float angle)
{
    Capture(&captureAnchor, &anchor, captureOffset, anchorX, anchorY);
    // The rest points hang along +y from the anchor whatever the body angle, while gravity turns
    // with it.
    restPoint[0] = {anchor.x, anchor.y + length[0], anchor.z};
    restPoint[1] = {restPoint[0].x, restPoint[0].y + length[1], restPoint[0].z};
    float gx, gy;
    Gravity(angle, &gx, &gy);
    *ud = 0.0f;
    for (int m = 0; m < 2; ++m) {
        // Mass 0 hangs from the anchor and mass 1 from mass 0. Because mass 0 is advanced first in
        // this loop, mass 1 follows mass 0's position from the same sub-step.
        const KPVector3& parent = m == 0 ? anchor : position[0];
        KPVector3& p = position[m];
        KPVector3& v = velocity[m];
        const float dx = parent.x - p.x;
        const float dy = parent.y - p.y;
        const float dz = parent.z - p.z;
        const float squared = dx * dx + dy * dy + dz * dz;
        // The link resists only stretching: a mass nearer its parent than length[m] is left to
        // gravity and wind.
        if (squared > length[m] * length[m]) {
            const float distance = std::sqrt(squared);
            // Normalising needs a distance clearly above zero. This matters only when length[m] is
            // itself below this bound.
            if (distance > 0.015625f) {
                const float nx = dx / distance;
                const float ny = dy / distance;
                const float nz = dz / distance;
                const float excess = distance - length[m];
                if (m == 0) {
                    // Mass 0 is pulled softly through its velocity. For example, an excess of 2
                    // with bRate 0.5 and dt 1 adds 1 along the unit vector toward the anchor.
                    const float pull = excess * bRate * dt;
                    v.x += pull * nx;
                    v.y += pull * ny;
                    v.z += pull * nz;
                } else {
                    // Mass 1 is moved straight back onto its length. At length 10 and distance 12
                    // it moves 2 toward mass 0.
                    p.x += excess * nx;
                    p.y += excess * ny;
                    p.z += excess * nz;
                    // n points from the mass toward its parent. This removes the vBound * dt share
                    // of the velocity along the link; at vBound * dt = 1 the whole radial
                    // component goes.
                    const float along = (v.x * nx + v.y * ny + v.z * nz) * vBound * dt;
                    v.x -= along * nx;
                    v.y -= along * ny;
                    v.z -= along * nz;
                }
            }
        }
        v.x += gravity * dt * gx;
        v.y += gravity * dt * gy;
        // The push is sampled at the mass's x before it moves. A null wind pointer adds nothing.
        if (wind)
            v.x += wind->PushAt(p.x);
        // x and y have separate friction terms, and z velocity gets none here.
        v.x -= frictionX * v.x * dt;
        v.y -= v.y * frictionY * dt;
        p.x += v.x * dt;
        p.y += v.y * dt;
        p.z += v.z * dt;
        // The left-right angle is measured from this mass's rest point. Mass 0 feeds middle and
        // mass 1 feeds tip.
        const float lr = PhysicsAngle(scaleX[m] * scale * (p.x - restPoint[m].x));
        *(m == 0 ? middle : tip) = lr;
        // ud changes from the 0 set before the loop only when udEft is 0 or 1. Unlike the bust,
        // ofs is added before scaling, and scale multiplies the whole term.
        if (m == udEft)
            *ud = PhysicsAngle((ofs + p.y - restPoint[m].y) * scaleY[m] * scale);
    }
}

// Runs after each Step with that sub-step's ud. bendS is clamped to [0, 1], so 32 frames above the
// threshold take it from 0 to full strength. For example, bendS 0.5, bendR pi/2 and bendVol 4 give
// a sway of 2: middle drops by 2 and tip rises by 2.
void KPPendulumControl::ApplyBend(float dt, float ud, float* middle, float* tip)
{
    if (std::fabs(ud) > kBendThreshold)
        bendS = std::min(1.0f, bendS + dt * kBendRate);
    else
        bendS = std::max(0.0f, bendS - dt * kBendRate);
    // fmod keeps the phase within one turn, so sin gets a small argument over long runs. A
    // negative bendSpd leaves the phase negative, since fmod keeps the sign.
    bendR = std::fmod(bendR + bendSpd * bendS * dt, kFullTurn);
    const float sway = static_cast<float>(std::sin(static_cast<double>(bendR))) * bendS * bendVol;
    *middle -= sway;
    *tip += sway;
}

} // namespace kinra

using namespace kinra;

namespace {
KPVector3 ReadVector(const PSBValueRef& value)
{
    KPVector3 v;
    v.x = value.GetKey("x").ToFloat();
    v.y = value.GetKey("y").ToFloat();
    v.z = value.GetKey("z").ToFloat();
    return v;
}

// A per-mass list needs an item for each of the two masses.
bool HasTwoItems(MKinraPlayer& player, const PSBValueRef& list, const char* key, const char* section, uint32_t index)
{
    // Lists longer than two pass, and items past the second are never read.
    if (list.Count() >= 2)
        return true;
    if (player.MayWarnOfItem())
        DebugLog(1, __FILE__, __LINE__, __func__, "kinra: %s item %u skipped: '%s' has fewer than two items.\n",
                 section, index, key);
    return false;
}

// Runs the sub-steps of one physics entry over the step time t: a zero-time sub-step on the
// first step, else sub-steps of at most 1.1 frames whose anchor moves from the previous base
// position to `anchor` in proportion to the time spent. `step(x, y, dt)` runs one. Returns false
// when no sub-step ran.
template <class Entry, class SubStep>
bool RunSubSteps(Entry& entry, float t, const float anchor[2], SubStep step)
{
    // On the first step there is no earlier base position to blend from. So one zero-time sub-step
    // runs at the current anchor: it captures the anchor offset and yields angles without moving
    // anything.
    if (entry.firstStep) {
        entry.firstStep = false;
        step(anchor[0], anchor[1], 0.0f);
        return true;
    }
    // Written as a negated test so that a NaN t also runs nothing, as does any t at or below the
    // tolerance.
    if (!(t - kTimeTolerance > 0.0f))
        return false;
    float elapsed = 0.0f;
    do {
        // For example, t = 2.5 runs sub-steps of 1.1, 1.1 and about 0.3, with anchor blend factors
        // of about 0.44, 0.88 and 1.
        const float dt = std::min(kMaxSubStep, t - elapsed);
        const float before = elapsed;
        elapsed += dt;
        // Past 2^24 frames a sub-step no longer adds to the elapsed time: stop rather than spin.
        if (elapsed == before)
            break;
        const float f = elapsed / t;
        step((1.0f - f) * entry.previous[0] + f * anchor[0], (1.0f - f) * entry.previous[1] + f * anchor[1], dt);
    } while (elapsed < t - kTimeTolerance);
    return true;
}

float Snapped(float v, bool snap) { return snap ? 0.0f : v; }
} // namespace

// Disabled items are skipped. When the object budget refuses an item, the rest of the list is not
// loaded.
void MKinraPlayer::LoadBustControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        if (!TakeDocumentObjects(1, "bustControl"))
            return;
        KPBustEntry entry;
        const PSBValueRef param = item.GetKey("param");
        entry.loaded.op = ReadVector(param.GetKey("op"));
        entry.loaded.p = ReadVector(param.GetKey("p"));
        entry.loaded.pv = ReadVector(param.GetKey("pv"));
        entry.loaded.ofs = param.GetKey("ofs").ToFloat();
        const float gravity = item.GetKey("gravity").ToFloat();
        const float spring = item.GetKey("spring").ToFloat();
        const float friction = item.GetKey("friction").ToFloat();
        const float scaleX = item.GetKey("scale_x").ToFloat();
        const float scaleY = item.GetKey("scale_y").ToFloat();
        entry.control = std::make_unique<KPBustControl>(gravity, spring, friction, scaleX, scaleY);
        // The loaded state stays in the entry so that ResetBust can return to it.
        entry.control->ResetState(entry.loaded);
        entry.baseLayer = item.GetKey("baseLayer").ToString();
        entry.varLR = item.GetKey("var_lr").ToString();
        entry.varUD = item.GetKey("var_ud").ToString();
        // Owners carry the item's index in the document list, which differs from its place in
        // m_bust once a disabled item has been skipped.
        RegisterOwner(entry.varLR, kOwnerBust, i);
        RegisterOwner(entry.varUD, kOwnerBust, i);
        m_bust.push_back(std::move(entry));
    }
}

void MKinraPlayer::LoadPendControl(const PSBValueRef& list, int32_t ownerKind)
{
    // Any ownerKind other than kOwnerHair is loaded and logged as parts.
    const char* section = ownerKind == kOwnerHair ? "hairControl" : "partsControl";
    std::vector<KPPendulumEntry>& entries = Pendulums(ownerKind);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        if (!TakeDocumentObjects(1, section))
            return;
        KPPendulumEntry entry;
        const PSBValueRef param = item.GetKey("param");
        entry.loaded.op = ReadVector(param.GetKey("op"));
        entry.loaded.ofs = param.GetKey("ofs").ToFloat();
        entry.loaded.bendR = param.GetKey("bendR").ToFloat();
        entry.loaded.bendS = param.GetKey("bendS").ToFloat();
        const PSBValueRef bp = param.GetKey("bp");
        const PSBValueRef p = param.GetKey("p");
        const PSBValueRef pv = param.GetKey("pv");
        // A strand needs both masses; a short list would leave a mass unread.
        if (!HasTwoItems(*this, bp, "bp", section, i) || !HasTwoItems(*this, p, "p", section, i) ||
            !HasTwoItems(*this, pv, "pv", section, i))
            continue;
        // Safe to read items 0 and 1 here, because the three lists passed the two-item checks
        // above.
        for (uint32_t m = 0; m < 2; ++m) {
            entry.loaded.bp[m] = ReadVector(bp.Item(m));
            entry.loaded.p[m] = ReadVector(p.Item(m));
            entry.loaded.pv[m] = ReadVector(pv.Item(m));
        }
        const float gravity = item.GetKey("gravity").ToFloat();
        const float frictionX = item.GetKey("friction_x").ToFloat();
        const float frictionY = item.GetKey("friction_y").ToFloat();
        const float bRate = item.GetKey("b_rate").ToFloat();
        const float vBound = item.GetKey("v_bound").ToFloat();
        const int32_t udEft = item.GetKey("ud_eft").ToInt();
        const float bendSpd = item.GetKey("bend_spd").ToFloat();
        const float bendVol = item.GetKey("bend_vol").ToFloat();
        const PSBValueRef lengthList = item.GetKey("length");
        const PSBValueRef scaleXList = item.GetKey("scale_x");
        const PSBValueRef scaleYList = item.GetKey("scale_y");
        if (!HasTwoItems(*this, lengthList, "length", section, i) ||
            !HasTwoItems(*this, scaleXList, "scale_x", section, i) ||
            !HasTwoItems(*this, scaleYList, "scale_y", section, i))
            continue;
        float length[2], scaleX[2], scaleY[2];
        for (uint32_t m = 0; m < 2; ++m) {
            length[m] = lengthList.Item(m).ToFloat();
            scaleX[m] = scaleXList.Item(m).ToFloat();
            scaleY[m] = scaleYList.Item(m).ToFloat();
        }
        entry.control = std::make_unique<KPPendulumControl>(gravity, frictionX, frictionY, bRate, vBound, udEft, length,
                                                            scaleX, scaleY, bendSpd, bendVol);
        entry.control->ResetState(entry.loaded);
        entry.baseLayer = item.GetKey("baseLayer").ToString();
        entry.varLR = item.GetKey("var_lr").ToString();
        entry.varLRM = item.GetKey("var_lrm").ToString();
        entry.varUD = item.GetKey("var_ud").ToString();
        RegisterOwner(entry.varLR, ownerKind, i);
        RegisterOwner(entry.varLRM, ownerKind, i);
        RegisterOwner(entry.varUD, ownerKind, i);
        entries.push_back(std::move(entry));
    }
}

// Every kind other than kOwnerHair maps to the parts list.
std::vector<KPPendulumEntry>& MKinraPlayer::Pendulums(int32_t ownerKind)
{
    return ownerKind == kOwnerHair ? m_hair : m_parts;
}

void MKinraPlayer::ClearBust() { m_bust.clear(); }

void MKinraPlayer::ClearPendulums(int32_t ownerKind) { Pendulums(ownerKind).clear(); }

void MKinraPlayer::ResetBust()
{
    for (KPBustEntry& entry : m_bust) {
        entry.control->ResetState(entry.loaded);
        // The next step then runs the zero-time sub-step, recapturing the anchor offset from the
        // base layer's position at that time.
        entry.firstStep = true;
    }
}

void MKinraPlayer::ResetPendulums(int32_t ownerKind)
{
    for (KPPendulumEntry& entry : Pendulums(ownerKind)) {
        entry.control->ResetState(entry.loaded);
        entry.firstStep = true;
    }
}

void MKinraPlayer::StepBust(float t)
{
    const float* offset = m_bodyOffset[0];
    for (KPBustEntry& entry : m_bust) {
        float base[2] = {entry.previous[0], entry.previous[1]};
        float x, y;
        // When the base layer's position is not available, the last stored base position is used
        // instead.
        if (GetLayerPosition(entry.baseLayer, &x, &y)) {
            base[0] = x;
            base[1] = y;
        }
        const float anchor[2] = {base[0] + offset[0], base[1] + offset[1]};
        float lr = 0.0f;
        float ud = 0.0f;
        const bool stepped = RunSubSteps(entry, t, anchor, [&](float ax, float ay, float dt) {
            // The angle is read on every sub-step: the body angle plus the rotation control's
            // current angle.
            const float angle = GetBodyAngle() + m_bodyRotation->Angle();
            entry.control->Step(ax, ay, &lr, &ud, dt, m_bustScale, angle);
        });
        // This is updated even when no sub-step ran, so the next call blends from here.
        entry.previous[0] = anchor[0] - offset[0];
        entry.previous[1] = anchor[1] - offset[1];
        // Without a sub-step, the variables keep their values from the last step that ran.
        if (!stepped)
            continue;
        // Both angles are zeroed together or neither is. For example, lr 0.005 with ud 0.2 writes
        // both unchanged.
        const bool snap = std::fabs(lr) <= kSnap && std::fabs(ud) <= kSnap;
        m_values[entry.varLR] = Snapped(lr, snap);
        m_values[entry.varUD] = Snapped(ud, snap);
    }
}

void MKinraPlayer::StepPendulums(int32_t ownerKind, float t)
{
    // The body offset table's row 0 is used for the bust, row 1 for hair and row 2 for parts.
    const int list = ownerKind == kOwnerHair ? 1 : 2;
    const float* offset = m_bodyOffset[list];
    const float scale = ownerKind == kOwnerHair ? m_hairScale : m_partsScale;
    for (KPPendulumEntry& entry : Pendulums(ownerKind)) {
        float base[2] = {entry.previous[0], entry.previous[1]};
        float x, y;
        if (GetLayerPosition(entry.baseLayer, &x, &y)) {
            base[0] = x;
            base[1] = y;
        }
        const float anchor[2] = {base[0] + offset[0], base[1] + offset[1]};
        KPPendulumControl& control = *entry.control;
        // The wind is refreshed on every call and is null when the player has none, which Step
        // then ignores.
        control.wind = m_wind.get();
        float middle = 0.0f;
        float tip = 0.0f;
        float ud = 0.0f;
        const bool stepped = RunSubSteps(entry, t, anchor, [&](float ax, float ay, float dt) {
            const float angle = GetBodyAngle() + m_bodyRotation->Angle();
            control.Step(ax, ay, &middle, &tip, &ud, dt, scale, angle);
            // The bend phase and strength build over every sub-step. Only the last sub-step's
            // middle and tip, with its sway, reach the variables.
            control.ApplyBend(dt, ud, &middle, &tip);
        });
        entry.previous[0] = anchor[0] - offset[0];
        entry.previous[1] = anchor[1] - offset[1];
        if (!stepped)
            continue;
        const bool snap = std::fabs(tip) <= kSnap && std::fabs(middle) <= kSnap && std::fabs(ud) <= kSnap;
        // The tip angle goes to var_lr and the middle angle to var_lrm.
        m_values[entry.varLR] = Snapped(tip, snap);
        m_values[entry.varLRM] = Snapped(middle, snap);
        m_values[entry.varUD] = Snapped(ud, snap);
    }
}
