/*
 * Implements the eased value. SetTarget either lands values at once or puts a segment on the
 * queue. When idle, Step takes the front segment, records where it starts and where it goes with
 * speed 1/time, and moves progress by speed × dt along progress^power. A finished segment snaps to
 * its target, and the next one starts within the same call. Skip lands without stepping, and
 * GetState/SetState copy every field.
 */
#include "character_animation/KPTransitionControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kinra {

// Example: easing 2 gives power 3, a slow start. Easing -2 gives 1/3, a fast start.
float EasingToPower(float easing)
{
    if (!std::isfinite(easing) || easing == 0.0f)
        return 1.0f;
    if (easing > 0.0f)
        return easing + 1.0f;
    return 1.0f / (1.0f - easing);
}

// Example: a count of 0 becomes 1, and 9 becomes 4.
KPTransitionControl::KPTransitionControl(uint32_t count) : m_count(std::clamp<uint32_t>(count, 1, 4)) {}

void KPTransitionControl::SetTarget(const float* values, bool queued, float time, float power)
{
    // A time that is not finite would run a segment whose speed is NaN or 0 and spread NaN into
    // every value or never arrive; it reads as 0 and lands at once.
    if (!std::isfinite(time) || time <= 0.0f) {
        m_queue.clear();
        m_state = kIdle;
        std::copy(values, values + m_count, m_current);
        return;
    }
    KPTransitionSegment segment;
    std::copy(values, values + m_count, segment.values);
    segment.time = time;
    segment.power = std::isfinite(power) ? power : 1.0f;
    if (queued) {
        m_queue.push_back(segment);
        return;
    }
    // The targets are compared bit for bit. Example: running toward 1 at progress 0.5 and speed
    // 0.1 needs 5 more frames. Asking for 1 over 8 frames keeps the current run, while asking over
    // 3 frames restarts from the current values.
    if (m_state == kRunning && std::memcmp(values, m_to, m_count * sizeof(float)) == 0) {
        if (time > (1.0f - m_progress) / m_speed)
            return;
    }
    m_queue.clear();
    m_state = kIdle;
    m_queue.push_back(segment);
}

void KPTransitionControl::Step(float* out, float dt)
{
    for (;;) {
        if (m_state == kIdle) {
            if (m_queue.empty())
                break;
            const KPTransitionSegment segment = m_queue.front();
            m_queue.pop_front();
            std::copy(m_current, m_current + m_count, m_from);
            std::copy(segment.values, segment.values + m_count, m_to);
            // SetTarget only queues times above 0.
            m_speed = 1.0f / segment.time;
            m_progress = 0.0f;
            m_power = segment.power;
            m_state = kRunning;
            continue;
        }
        if (m_state != kRunning)
            break;
        m_progress += m_speed * dt;
        // Progress within 0.0001 of 1 counts as done, so float rounding cannot leave a segment a
        // hair short.
        if (m_progress - 1.0f >= -0.0001f) {
            m_progress = 1.0f;
            std::copy(m_to, m_to + m_count, m_current);
            m_state = kIdle;
            continue;
        }
        const float p = static_cast<float>(std::pow(static_cast<double>(m_progress), static_cast<double>(m_power)));
        for (uint32_t i = 0; i < m_count; ++i)
            m_current[i] = (m_to[i] - m_from[i]) * p + m_from[i];
        break;
    }
    if (out)
        std::copy(m_current, m_current + m_count, out);
}

void KPTransitionControl::Skip()
{
    if (!m_queue.empty()) {
        m_state = kIdle;
        // Lands on the newest queued target and discards the ones before it.
        std::copy(m_queue.back().values, m_queue.back().values + m_count, m_current);
        m_queue.clear();
    } else if (m_state == kRunning) {
        m_state = kIdle;
        std::copy(m_to, m_to + m_count, m_current);
    }
}

void KPTransitionControl::GetState(KPTransitionState* record) const
{
    record->state = m_state;
    record->current.assign(m_current, m_current + m_count);
    record->from.assign(m_from, m_from + m_count);
    record->to.assign(m_to, m_to + m_count);
    record->power = m_power;
    record->progress = m_progress;
    record->speed = m_speed;
    record->queue = m_queue;
}

void KPTransitionControl::SetState(const KPTransitionState& record)
{
    m_state = record.state;
    m_power = record.power;
    m_progress = record.progress;
    m_speed = record.speed;
    m_queue = record.queue;
    for (uint32_t i = 0; i < m_count; ++i) {
        if (i < record.current.size())
            m_current[i] = record.current[i];
        if (i < record.from.size())
            m_from[i] = record.from[i];
        if (i < record.to.size())
            m_to[i] = record.to[i];
    }
}

} // namespace kinra
