// The frame step of a character and its variable operations.
#include <algorithm>
#include <cmath>
#include <limits>

#include "character_animation/KPNumeric.h"
#include "character_animation/MKinraPlayer.h"

using namespace kinra;

namespace {
// The longest sub-step, in frames.
constexpr float kMaxSubStep = 1.1f;
// The most sub-steps one call runs. A step far longer than a frame (a long pause summed by the
// round robin, a huge time from a script) must not cost work in proportion to its length: the
// last allowed sub-step takes the whole rest, so eased controls still land where the full time
// takes them, and the physics simulates only the last stretch of that length (it has long
// settled by then, and a spring stepped by more than a sub-step at once is unstable).
constexpr int kMaxSubSteps = 1000;
constexpr float kMaxPhysicsTime = kMaxSubSteps * kMaxSubStep;

// Sends every face, selector and transition control straight to the end of its route.
template <typename Entries>
void SkipEach(Entries& entries)
{
    for (auto& entry : entries)
        entry.control->Skip();
}

// Steps the controls whose step answers the one value written under their label.
template <typename Entries>
void StepEach(Entries& entries, float dt, std::map<std::string, float>& values)
{
    for (auto& entry : entries)
        values[entry.label] = entry.control->Step(dt);
}
} // namespace

void MKinraPlayer::Step(float dt)
{
    // The round robin's sum of two finite steps may overflow: keep it the largest float.
    const float t = std::min(FiniteOrZero(dt) + m_accumulatedTime, std::numeric_limits<float>::max());
    m_roundRobinCounter = (m_roundRobinCounter + 1) % m_roundRobinCount;
    if (m_roundRobinCounter != m_roundRobinPhase) {
        m_accumulatedTime = t;
        return;
    }
    m_accumulatedTime = 0.0f;
    StepStereovision();
    StepTimelines(t);
    float rest = t;
    for (int subStep = 1; rest > 0.0f || m_forceStep; ++subStep) {
        const float d = subStep == kMaxSubSteps ? rest : std::max(0.0f, std::min(kMaxSubStep, rest));
        m_forceStep = false;
        StepEach(m_eyes, d, m_values);
        StepEach(m_eyebrows, d, m_values);
        StepMouthControls(d);
        StepEach(m_selectors, d, m_values);
        StepTransitionControls(d);
        StepEach(m_loops, d, m_values);
        StepTransforms(d);
        if (m_wind && m_wind->enabled)
            m_wind->Step(d);
        rest -= d;
        if (d == 0.0f || subStep == kMaxSubSteps)
            break;
    }
    ApplyVariables();
    for (auto& player : m_motionPlayers)
        player->Progress(t);
    if (t != 0.0f) {
        StepBodyMotion(t);
        const float physicsTime = std::min(t, kMaxPhysicsTime);
        StepBust(physicsTime);
        StepPendulums(kOwnerHair, physicsTime);
        StepPendulums(kOwnerParts, physicsTime);
    }
}

void MKinraPlayer::SetRoundRobin(uint32_t count, uint32_t phase)
{
    // A count of 0 has no cycle (the counter is taken modulo it): it plays as 1.
    m_roundRobinCount = count == 0 ? 1 : count;
    m_roundRobinPhase = phase;
    m_roundRobinCounter = 0;
    m_accumulatedTime = 0.0f;
}

void MKinraPlayer::SetVariable(const std::string& name, float value, float time, float easing)
{
    m_forceStep = true;
    time = FiniteOrZero(time);
    const float power = EasingToPower(easing);
    auto owner = m_owners.find(name);
    if (owner == m_owners.end()) {
        m_values[name] = value;
        return;
    }
    const uint32_t index = owner->second.index;
    switch (owner->second.kind) {
    case kOwnerEye:
        if (index < m_eyes.size())
            m_eyes[index].control->SetTarget(value, time, power, m_queuing);
        break;
    case kOwnerEyebrow:
        if (index < m_eyebrows.size())
            m_eyebrows[index].control->SetTarget(value, time, power, m_queuing);
        break;
    case kOwnerMouth:
        if (index < m_mouths.size()) {
            KPMouthEntry& mouth = m_mouths[index];
            if (name == mouth.label)
                mouth.control->shape = SaturatingInt(value);
            else if (name == mouth.talkLabel)
                mouth.control->SetTarget(value, time, power, m_queuing);
        }
        break;
    case kOwnerTransition:
        if (index < m_transitions.size() && m_transitions[index].settable)
            m_transitions[index].control->SetTarget(&value, m_queuing, time, power);
        break;
    case kOwnerSelector:
        if (index < m_selectors.size())
            m_selectors[index].control->SetTarget(value, time, power, m_queuing);
        break;
    default:
        // Physics outputs and loops own their variables: the value is dropped.
        break;
    }
}

float MKinraPlayer::GetVariable(const std::string& name) const
{
    auto it = m_values.find(name);
    return it != m_values.end() ? it->second : MainMotion().GetVariable(name);
}

void MKinraPlayer::ApplyVariables()
{
    for (const auto& [name, value] : m_values) {
        float v = value + AddTimelineDifferences(name);
        if (IsMirroredName(name))
            v = -v;
        WriteVariable(name, v);
    }
    ApplyClampControls();
}

void MKinraPlayer::WriteVariable(const std::string& name, float value)
{
    if (!m_stereoEnabled) {
        MainMotion().SetVariable(name, value);
        return;
    }
    auto match = m_stereoMatches.find(name);
    if (match == m_stereoMatches.end()) {
        for (auto& player : m_motionPlayers)
            player->SetVariable(name, value);
        return;
    }
    const auto& pairs = match->second.pairs;
    const size_t k = pairs.size();
    for (size_t i = 0; i < k; ++i) {
        const size_t target = m_mirrored ? k - 1 - i : i;
        if (target < m_motionPlayers.size())
            m_motionPlayers[target]->SetVariable(name, pairs[i].first * value + pairs[i].second);
    }
}

void MKinraPlayer::SetCoord(float x, float y, float time, float easing)
{
    m_forceStep = true;
    const float values[2] = {x, y};
    m_coord->SetTarget(values, m_queuing, FiniteOrZero(time), EasingToPower(easing));
}

void MKinraPlayer::SetScale(float scale, float time, float easing)
{
    m_forceStep = true;
    m_scale->SetTarget(&scale, m_queuing, FiniteOrZero(time), EasingToPower(easing));
}

void MKinraPlayer::SetColor(uint32_t color, float time, float easing)
{
    m_forceStep = true;
    const float bytes[4] = {static_cast<float>(color & 0xff), static_cast<float>((color >> 8) & 0xff),
                            static_cast<float>((color >> 16) & 0xff), static_cast<float>(color >> 24)};
    m_color->SetTarget(bytes, m_queuing, FiniteOrZero(time), EasingToPower(easing));
}

void MKinraPlayer::SetRotation(float angle, float time, float easing)
{
    m_forceStep = true;
    m_rotation->SetTarget(angle, FiniteOrZero(time), EasingToPower(easing), m_queuing);
}

float MKinraPlayer::GetBodyAngle() const { return MainMotion().GetAngleDegrees() * 6.2831855f / 360.0f; }

void MKinraPlayer::Skip()
{
    SkipTimelines();
    SkipBodyMotion();
    ResetBust();
    ResetPendulums(kOwnerHair);
    ResetPendulums(kOwnerParts);
    SkipEach(m_eyes);
    SkipEach(m_eyebrows);
    SkipEach(m_mouths);
    SkipEach(m_selectors);
    SkipEach(m_transitions);
    m_coord->Skip();
    m_scale->Skip();
    m_rotation->Skip();
    m_color->Skip();
}

bool MKinraPlayer::IsAnimating() const
{
    if (m_coord->IsMoving() || m_scale->IsMoving() || m_rotation->IsMoving() || m_bodyRotation->IsMoving())
        return true;
    std::set<std::string> driven;
    for (const std::string& label : m_playingTimelines) {
        auto it = m_timelines.find(label);
        if (it == m_timelines.end())
            continue;
        CollectTimelineVariables(label, &driven);
        if (it->second->blendRatio.IsMoving() || !it->second->IsLoop())
            return true;
    }
    auto free = [&](const std::string& name) { return driven.count(name) == 0; };
    for (const KPSelectorEntry& entry : m_selectors)
        if (entry.control->IsMoving() && free(entry.label))
            return true;
    for (const KPTransitionEntry& entry : m_transitions)
        if (entry.control->IsMoving() && free(entry.label))
            return true;
    for (const KPEyeEntry& entry : m_eyes)
        if (entry.control->IsMoving() && free(entry.label))
            return true;
    for (const KPEyebrowEntry& entry : m_eyebrows)
        if (entry.control->IsMoving() && free(entry.label))
            return true;
    for (const KPMouthEntry& entry : m_mouths)
        if (entry.control->IsMoving() && free(entry.label) && free(entry.talkLabel))
            return true;
    return false;
}
