#pragma once
// The eased value of the character runtime: one to four floats that move from where they stand
// to a target over a time in frames along progress^power, with a first-in first-out queue of
// further targets. The character's coordinate, scale and colour, the variables of the transition
// control, the filter amount, the body velocities and the timelines' blend ratios are each one.
//
// Owned by the control or player that uses it; stepped on the thread that steps its player.

#include <cstdint>
#include <deque>
#include <vector>

namespace kinra {

// A script easing number as the curve's power: 0 -> 1, e > 0 -> e + 1, otherwise 1 / (1 - e).
// A non-finite easing reads as 0 (a straight line).
float EasingToPower(float easing);

// One queued target; the first `count` values are used.
struct KPTransitionSegment {
    float values[4] = {};
    float time = 0.0f;
    float power = 1.0f;
};

// The whole state of a control, for copying it onto another of the same size.
struct KPTransitionState {
    uint32_t state = 0;
    std::vector<float> current;
    std::vector<float> from;
    std::vector<float> to;
    float power = 0.0f;
    float progress = 0.0f;
    float speed = 0.0f;
    std::deque<KPTransitionSegment> queue;
};

class KPTransitionControl {
public:
    static constexpr uint32_t kIdle = 0;
    static constexpr uint32_t kRunning = 1;

    // `count` is clamped to 1..4.
    explicit KPTransitionControl(uint32_t count);
    virtual ~KPTransitionControl() = default;

    // Time <= 0 (or not a number) applies `values` at once and drops the queue; `queued` appends
    // behind the running and waiting targets; asking again for the running target with a longer
    // time than it still needs changes nothing; anything else replaces the queue.
    void SetTarget(const float* values, bool queued, float time, float power);
    // Advances by dt frames (a finished segment hands over to the next within the same call) and
    // writes the current values into `out` (may be null).
    void Step(float* out, float dt);
    // Lands on the newest queued target, else on the running one.
    void Skip();
    void GetState(KPTransitionState* record) const;
    void SetState(const KPTransitionState& record);

    uint32_t Count() const { return m_count; }
    uint32_t State() const { return m_state; }
    bool IsRunning() const { return m_state == kRunning; }
    bool HasQueue() const { return !m_queue.empty(); }
    // Running or waiting targets.
    bool IsMoving() const { return IsRunning() || HasQueue(); }
    float Current(uint32_t i) const { return m_current[i]; }
    const float* CurrentValues() const { return m_current; }
    float Progress() const { return m_progress; }

private:
    uint32_t m_count;
    uint32_t m_state = kIdle;
    float m_current[4] = {};
    float m_from[4] = {};
    float m_to[4] = {};
    float m_power = 0.0f;
    float m_progress = 0.0f;
    float m_speed = 0.0f;
    std::deque<KPTransitionSegment> m_queue;
};

} // namespace kinra
