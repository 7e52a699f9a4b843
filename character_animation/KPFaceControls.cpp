// Eye, eyebrow and mouth controls and their loaders.
//
// Eye and eyebrow follow a route of their strip's graph: the route is eased as a whole over the
// target's time, each pair of the route moved continuously and the cuts between pairs taken at
// once. The eye blinks on top of its frame.
#include <algorithm>
#include <cmath>
#include <utility>

#include "character_animation/KPControls.h"
#include "character_animation/KPNumeric.h"
#include "character_animation/KPSharedRandom.h"
#include "character_animation/MKinraPlayer.h"
#include "src/core/base/DebugLog.h"

namespace kinra {

namespace {
constexpr float kArriveTolerance = 0.0001f;

// A curve power the easing can use: a power that is not a positive finite number reads as 1
// (a straight line).
float UsablePower(float power) { return std::isfinite(power) && power > 0.0f ? power : 1.0f; }

// The share of the time spent and of the distance covered are both in [0, 1]; a base outside it
// (the route's distance counter falls back after a pair's end is passed) would give pow a negative
// base, and NaN a base of NaN.
float UnitBase(float value) { return value > 1.0f ? 1.0f : (value >= 0.0f ? value : 0.0f); }

float Power(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

// The share of a route's time already spent, from the distance covered.
template <class Control>
float RouteShare(const Control& c)
{
    if (!(c.pathLength > 0.0f) || !std::isfinite(c.pathLength))
        return 1.0f;
    return Power(UnitBase(c.travelled / c.pathLength), 1.0f / c.power);
}

// The route following of eye and eyebrow: one call may finish a pair, cut, start the next pair
// and the next queued target, each moved by the whole dt.
template <class Control>
void FollowRoute(Control& c, float dt)
{
    for (;;) {
        if (c.moveState == 0) {
            if (c.targets.empty())
                return;
            const KPFrameTarget target = c.targets.front();
            c.targets.pop_front();
            c.graph.FindPath(&c.path, c.frame, target.value);
            c.pathLength = c.graph.pathLength;
            c.travelled = 0.0f;
            c.speed = 1.0f / target.time;
            c.power = target.power;
            c.moveState = 1;
            continue;
        }
        if (c.moveState == 1) {
            if (c.path.empty()) {
                c.moveState = 0;
                continue;
            }
            const KPFramePair pair = c.path.front();
            c.path.pop_front();
            if (pair.from == pair.to) {
                c.frame = pair.to;
                continue;
            }
            c.frame = pair.from;
            c.pairEnd = pair.to;
            c.direction = pair.to - pair.from >= 0.0f ? 1.0f : -1.0f;
            c.moveState = 2;
            continue;
        }
        // Moving along a pair. A route without length (or with a length beyond float) has no
        // easing to follow: it arrives at once.
        bool arrived = true;
        if (c.pathLength > 0.0f && std::isfinite(c.pathLength)) {
            const float spent = RouteShare(c);
            const float next = UnitBase(spent + c.speed * dt);
            const float delta = c.pathLength * Power(next, c.power) - c.travelled;
            c.frame += c.direction * delta;
            arrived =
                c.direction > 0.0f ? c.frame - c.pairEnd >= -kArriveTolerance : c.frame - c.pairEnd <= kArriveTolerance;
            if (!arrived) {
                c.travelled += delta;
                return;
            }
            // Falls back by the distance by which the move passed the pair's end.
            c.travelled += (c.pairEnd - c.frame) * c.direction;
        }
        c.frame = c.pairEnd;
        c.moveState = 1;
    }
}

// SetTarget of eye and eyebrow.
template <class Control>
void SetRouteTarget(Control& c, float value, float time, float power, bool queued)
{
    // A frame that is no number has no place on the strip.
    if (!std::isfinite(value))
        return;
    power = UsablePower(power);
    if (!std::isfinite(time) || time <= 0.0f) {
        c.targets.clear();
        c.path.clear();
        c.moveState = 0;
        c.frame = value;
        return;
    }
    if (queued) {
        c.targets.push_back({value, time, power});
        return;
    }
    if (c.moveState != 0) {
        const float heading = c.path.empty() ? c.pairEnd : c.path.back().to;
        if (heading == value && time > (1.0f - RouteShare(c)) / c.speed)
            return;
    }
    c.targets.clear();
    c.path.clear();
    c.moveState = 0;
    c.targets.push_back({value, time, power});
}

template <class Control>
void SkipRoute(Control& c)
{
    if (!c.targets.empty()) {
        c.moveState = 0;
        c.frame = c.targets.back().value;
        c.targets.clear();
        c.path.clear();
    } else if (c.moveState != 0) {
        if (!c.path.empty()) {
            c.frame = c.path.back().to;
            c.path.clear();
        } else {
            c.frame = c.pairEnd;
        }
        c.moveState = 0;
    }
}

template <class Control>
void CopyRoute(Control& c, const Control& source)
{
    c.moveState = source.moveState;
    c.frame = source.frame;
    c.speed = source.speed;
    c.direction = source.direction;
    c.pairEnd = source.pairEnd;
    c.pathLength = source.pathLength;
    c.travelled = source.travelled;
    c.power = source.power;
    c.targets = source.targets;
    c.path = source.path;
}
} // namespace

KPEyeControl::KPEyeControl(int32_t openFrame, int32_t closedFrame, float intervalMin, float intervalMax,
                           float frameCount, bool blinks, KPGraph strip)
    : beginFrame(openFrame),
      endFrame(closedFrame),
      blinkIntervalMin(FiniteOrZero(intervalMin)),
      blinkIntervalMax(FiniteOrZero(intervalMax)),
      blinkFrameCount(FiniteOrZero(frameCount)),
      graph(std::move(strip)),
      frame(static_cast<float>(openFrame)),
      blinkPosition(static_cast<float>(openFrame)),
      blinkEnabled(blinks ? 1.0f : 0.0f)
{
    blinkTimer = blinkIntervalMin + (blinkIntervalMax - blinkIntervalMin) * SharedRandom::Instance().NextFloat();
}

void KPEyeControl::SetTarget(float value, float time, float requested, bool queued)
{
    SetRouteTarget(*this, value, time, requested, queued);
}

void KPEyeControl::Skip() { SkipRoute(*this); }

float KPEyeControl::Step(float dt)
{
    FollowRoute(*this, dt);
    StepBlink(dt);
    const float begin = static_cast<float>(beginFrame);
    const float end = static_cast<float>(endFrame);
    if (begin <= frame && frame <= end && begin != end)
        return frame + (blinkPosition - begin) * (end - frame) / (end - begin);
    return frame;
}

void KPEyeControl::StepBlink(float dt)
{
    // Open and closed on the same frame, or a blink without duration, has nothing to show and
    // would divide by zero: the eye does not blink.
    if (!CanBlink())
        return;
    const float begin = static_cast<float>(beginFrame);
    const float end = static_cast<float>(endFrame);
    const float range = end - begin;
    // Each state hands the rest of the step on to the next; at most one blink starts per call, so
    // waits of 0 or less cannot cycle without end.
    bool started = false;
    for (;;) {
        switch (blinkState) {
        case kBlinkWaiting:
            if (blinkEnabled == 0.0f || SaturatingInt(blinkPosition) != beginFrame)
                return;
            blinkTimer -= dt;
            if (blinkTimer > 0.0f || started)
                return;
            started = true;
            blinkState = kBlinkClosing;
            break;
        case kBlinkClosing:
            blinkPosition += range * (dt * 2.5f / blinkFrameCount);
            if (blinkPosition < end)
                return;
            blinkPosition = end;
            blinkTimer = blinkFrameCount / 5.0f;
            blinkState = kBlinkClosed;
            break;
        case kBlinkClosed:
            blinkTimer -= dt;
            if (blinkTimer > 0.0f)
                return;
            blinkState = kBlinkOpening;
            blinkTimer =
                blinkIntervalMin + (blinkIntervalMax - blinkIntervalMin) * SharedRandom::Instance().NextFloat();
            break;
        case kBlinkOpening:
            blinkPosition -= (dt * 2.5f / blinkFrameCount) * range;
            if (blinkPosition > begin)
                return;
            blinkPosition = begin;
            blinkState = kBlinkWaiting;
            break;
        default: return;
        }
    }
}

void KPEyeControl::CopyMovementFrom(const KPEyeControl& source) { CopyRoute(*this, source); }

KPEyebrowControl::KPEyebrowControl(int32_t beginFrame, KPGraph strip)
    : graph(std::move(strip)),
      frame(static_cast<float>(beginFrame))
{}

void KPEyebrowControl::SetTarget(float value, float time, float requested, bool queued)
{
    SetRouteTarget(*this, value, time, requested, queued);
}

float KPEyebrowControl::Step(float dt)
{
    FollowRoute(*this, dt);
    return frame;
}

void KPEyebrowControl::Skip() { SkipRoute(*this); }

void KPEyebrowControl::CopyMovementFrom(const KPEyebrowControl& source) { CopyRoute(*this, source); }

void KPMouthControl::SetTarget(float value, float time, float requested, bool queued)
{
    if (!std::isfinite(value))
        return;
    requested = UsablePower(requested);
    if (!std::isfinite(time) || time <= 0.0f) {
        targets.clear();
        moveState = 0;
        talk = value;
        return;
    }
    if (queued) {
        targets.push_back({value, time, requested});
        return;
    }
    if (moveState != 0 && to == value && time > (1.0f - progress) / speed)
        return;
    targets.clear();
    moveState = 0;
    targets.push_back({value, time, requested});
}

void KPMouthControl::Step(float dt, float* shapeOut, float* talkOut)
{
    for (;;) {
        if (moveState == 0) {
            if (targets.empty())
                break;
            const KPFrameTarget target = targets.front();
            targets.pop_front();
            to = target.value;
            speed = 1.0f / target.time;
            from = talk;
            progress = 0.0f;
            power = target.power;
            moveState = 1;
            continue;
        }
        progress += speed * dt;
        if (progress - 1.0f >= -kArriveTolerance) {
            progress = 1.0f;
            talk = to;
            moveState = 0;
            continue;
        }
        talk = from + (to - from) * Power(UnitBase(progress), power);
        break;
    }
    *shapeOut = static_cast<float>(shape);
    *talkOut = talk;
}

void KPMouthControl::Skip()
{
    if (!targets.empty()) {
        moveState = 0;
        talk = targets.back().value;
        targets.clear();
    } else if (moveState != 0) {
        talk = to;
        moveState = 0;
    }
}

void KPMouthControl::CopyMovementFrom(const KPMouthControl& source)
{
    targets = source.targets;
    moveState = source.moveState;
    shape = source.shape;
    talk = source.talk;
    from = source.from;
    to = source.to;
    power = source.power;
    progress = source.progress;
    speed = source.speed;
}

} // namespace kinra

using namespace kinra;

namespace {
// What the route graph of an eye or eyebrow item makes, counted up to just past `limit`: its
// moves, its poses and their frames.
uint64_t GraphObjects(const PSBValueRef& item, uint64_t limit)
{
    uint64_t count = item.GetKey("edge").Count();
    const PSBValueRef nodeList = item.GetKey("node");
    for (uint32_t i = 0; i < nodeList.Count() && count <= limit; ++i)
        count += 1 + uint64_t(nodeList.Item(i).Count());
    return count;
}

// The route graph of an eye or eyebrow item: "edge" pairs of frames, "node" lists of frames.
KPGraph LoadGraph(MKinraPlayer& player, const PSBValueRef& item, const std::string& section)
{
    std::vector<KPFramePair> edges;
    const PSBValueRef edgeList = item.GetKey("edge");
    for (uint32_t i = 0; i < edgeList.Count(); ++i) {
        const PSBValueRef edge = edgeList.Item(i);
        if (edge.Count() < 2) {
            // No stretch without both its ends; reading past the item would be reading the next.
            if (player.MayWarnOfItem())
                DebugLog(1, __FILE__, __LINE__, __func__, "kinra: %s edge %u has fewer than two frames; skipped.\n",
                         section.c_str(), i);
            continue;
        }
        edges.push_back({static_cast<float>(edge.Item(0).ToInt()), static_cast<float>(edge.Item(1).ToInt())});
    }
    std::vector<std::vector<float>> nodes;
    const PSBValueRef nodeList = item.GetKey("node");
    for (uint32_t i = 0; i < nodeList.Count(); ++i) {
        const PSBValueRef node = nodeList.Item(i);
        std::vector<float> frames;
        for (uint32_t j = 0; j < node.Count(); ++j)
            frames.push_back(static_cast<float>(node.Item(j).ToInt()));
        nodes.push_back(std::move(frames));
    }
    return KPGraph(std::move(edges), std::move(nodes));
}
} // namespace

void MKinraPlayer::LoadEyeControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        const int32_t beginFrame = item.GetKey("beginFrame").ToInt();
        const int32_t endFrame = item.GetKey("endFrame").ToInt();
        const float intervalMin = item.GetKey("blinkIntervalMin").ToFloat();
        const float intervalMax = item.GetKey("blinkIntervalMax").ToFloat();
        const float frameCount = item.GetKey("blinkFrameCount").ToFloat();
        const bool blinkEnabled = item.GetKey("blinkEnabled").ToBool();
        if (!TakeDocumentObjects(1 + GraphObjects(item, kMostDocumentObjects), "eyeControl"))
            return;
        KPGraph graph = LoadGraph(*this, item, "eyeControl");
        KPEyeEntry entry;
        entry.control = std::make_unique<KPEyeControl>(beginFrame, endFrame, intervalMin, intervalMax, frameCount,
                                                       blinkEnabled, std::move(graph));
        entry.label = item.GetKey("label").ToString();
        if (!entry.control->CanBlink() && blinkEnabled && MayWarnOfItem())
            DebugLog(1, __FILE__, __LINE__, __func__,
                     "kinra: eye '%s' has no blink (open and closed frame equal or no blink duration).\n",
                     ShownInLog(entry.label).c_str());
        RegisterOwner(entry.label, kOwnerEye, static_cast<uint32_t>(m_eyes.size()));
        m_eyes.push_back(std::move(entry));
    }
}

void MKinraPlayer::LoadEyebrowControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        const int32_t beginFrame = item.GetKey("beginFrame").ToInt();
        if (!TakeDocumentObjects(1 + GraphObjects(item, kMostDocumentObjects), "eyebrowControl"))
            return;
        KPGraph graph = LoadGraph(*this, item, "eyebrowControl");
        KPEyebrowEntry entry;
        entry.control = std::make_unique<KPEyebrowControl>(beginFrame, std::move(graph));
        entry.label = item.GetKey("label").ToString();
        RegisterOwner(entry.label, kOwnerEyebrow, static_cast<uint32_t>(m_eyebrows.size()));
        m_eyebrows.push_back(std::move(entry));
    }
}

void MKinraPlayer::LoadMouthControl(const PSBValueRef& list)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const PSBValueRef item = list.Item(i);
        if (!item.GetKey("enabled").ToBool())
            continue;
        if (!TakeDocumentObjects(1, "mouthControl"))
            return;
        KPMouthEntry entry;
        entry.control = std::make_unique<KPMouthControl>(item.GetKey("beginFrame").ToInt());
        entry.label = item.GetKey("label").ToString();
        entry.talkLabel = item.GetKey("talkLabel").ToString();
        const uint32_t index = static_cast<uint32_t>(m_mouths.size());
        RegisterOwner(entry.label, kOwnerMouth, index);
        RegisterOwner(entry.talkLabel, kOwnerMouth, index);
        m_mouths.push_back(std::move(entry));
    }
}

void MKinraPlayer::StepMouthControls(float dt)
{
    for (KPMouthEntry& entry : m_mouths) {
        float shape = 0.0f;
        float talk = 0.0f;
        entry.control->Step(dt, &shape, &talk);
        m_values[entry.label] = shape;
        m_values[entry.talkLabel] = talk;
    }
}
