#pragma once
// The eased angle of a character (radians, always within [0, 2pi)), which always turns the
// shorter way round. Owned by its player; stepped on the thread that steps the player.

#include <cstdint>
#include <deque>

#include "character_animation/KPFrameTarget.h"

namespace kinra {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// Brings an angle into [0, 2pi). A huge angle is reduced with fmod first so that the loops stay
// short; a non-finite one cannot be placed and reads as 0.
float NormalizeRadians(float angle);

// The whole state of a rotation, for the state copy.
struct KPRotateState {
    std::deque<KPFrameTarget> targets;
    int32_t moveState = 0;
    float angle = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    float power = 1.0f;
    float progress = 0.0f;
    float speed = 0.0f;
};

class KPRotateControl {
public:
    virtual ~KPRotateControl() = default;

    // A non-finite value is ignored; a non-finite time reads as 0 (the angle lands at once).
    void SetTarget(float value, float time, float power, bool queued);
    // Advances by dt; returns the angle.
    float Step(float dt);
    void Skip();
    float Angle() const { return m_state.angle; }
    bool IsMoving() const { return m_state.moveState != 0 || !m_state.targets.empty(); }
    const KPRotateState& GetState() const { return m_state; }
    void SetState(const KPRotateState& state) { m_state = state; }

private:
    KPRotateState m_state;
};

} // namespace kinra
