#pragma once
// The expression, selector, loop, physics, wind and timeline controls a character player owns.
// Each control keeps its own state and is stepped by its player (MKinraPlayer's Step* member of
// its kind), which stores the control's output as the current value of the control's variable in
// the player's variable values; ApplyVariables then writes every value into the motion players.
//
// The classes here are the shapes the player routes to; their behaviour lives in the files of
// their kind (KPFaceControls.cpp, KPSelectControls.cpp); the physics, wind and timelines have
// headers of their own. Owned by their player, stepped on the thread that steps it.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "character_animation/KPFrameTarget.h"
#include "character_animation/KPGraph.h"
#include "character_animation/KPPhysicsControls.h"
#include "character_animation/KPTimeline.h"
#include "character_animation/KPTransitionControl.h"
#include "character_animation/KPWindControl.h"

namespace kinra {

// The eye frame: walks its variable to a target frame along a route of the eye strip's graph,
// eased over the target's time as a whole, and blinks on its own at random intervals on top.
class KPEyeControl {
public:
    // Blink states.
    static constexpr int32_t kBlinkWaiting = 0;
    static constexpr int32_t kBlinkClosing = 10;
    static constexpr int32_t kBlinkClosed = 11;
    static constexpr int32_t kBlinkOpening = 12;

    KPEyeControl() = default;
    // Draws the first wait between blinks from the shared random source. Non-finite blink numbers
    // read as 0.
    KPEyeControl(int32_t beginFrame, int32_t endFrame, float blinkIntervalMin, float blinkIntervalMax,
                 float blinkFrameCount, bool blinkEnabled, KPGraph graph);
    virtual ~KPEyeControl() = default;
    // Takes the source's movement state (the state copy between characters); the blink stays.
    void CopyMovementFrom(const KPEyeControl& source);
    // Time <= 0 lands at once; `queued` waits behind the others; asking again for the frame the
    // running route heads for with a longer time than it still needs changes nothing.
    void SetTarget(float value, float time, float power, bool queued);
    // Moves (and blinks); returns the frame to write.
    float Step(float dt);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }
    // Whether the document's numbers make a blink: a closed frame apart from the open one and a
    // positive duration.
    bool CanBlink() const { return endFrame != beginFrame && blinkFrameCount > 0.0f; }

    int32_t beginFrame = 0;
    float speed = 0.0f;
    int32_t endFrame = 0;
    float blinkIntervalMin = 0.0f;
    float blinkIntervalMax = 0.0f;
    float blinkFrameCount = 0.0f;
    KPGraph graph;
    std::deque<KPFrameTarget> targets;
    // 0 idle, 1 take the next route pair, 2 moving along a pair.
    int32_t moveState = 0;
    float frame = 0.0f;
    float direction = 0.0f;
    float pairEnd = 0.0f;
    float pathLength = 0.0f;
    float travelled = 0.0f;
    float power = 1.0f;
    int32_t blinkState = kBlinkWaiting;
    float blinkPosition = 0.0f;
    float blinkTimer = 0.0f;
    float blinkEnabled = 0.0f;
    std::deque<KPFramePair> path;

private:
    void StepBlink(float dt);
};

// The eyebrow frame: moved along its own graph as the eye frame is, without blinking.
class KPEyebrowControl {
public:
    KPEyebrowControl() = default;
    KPEyebrowControl(int32_t beginFrame, KPGraph graph);
    virtual ~KPEyebrowControl() = default;
    // Takes the source's movement state (the state copy between characters).
    void CopyMovementFrom(const KPEyebrowControl& source);
    void SetTarget(float value, float time, float power, bool queued);
    float Step(float dt);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }

    KPGraph graph;
    std::deque<KPFrameTarget> targets;
    int32_t moveState = 0;
    float frame = 0.0f;
    float speed = 0.0f;
    float direction = 0.0f;
    float pairEnd = 0.0f;
    float pathLength = 0.0f;
    float travelled = 0.0f;
    float power = 1.0f;
    std::deque<KPFramePair> path;
};

// A mouth shape number set directly, and a talk amount eased to its targets.
class KPMouthControl {
public:
    KPMouthControl() = default;
    explicit KPMouthControl(int32_t beginShape) : shape(beginShape) {}
    virtual ~KPMouthControl() = default;
    // Takes the source's movement state (the state copy between characters).
    void CopyMovementFrom(const KPMouthControl& source);
    void SetTarget(float value, float time, float power, bool queued);
    // Eases talk; writes float(shape) and talk.
    void Step(float dt, float* shapeOut, float* talkOut);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }

    std::deque<KPFrameTarget> targets;
    int32_t moveState = 0;
    int32_t shape = 0;
    float talk = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    float power = 1.0f;
    float progress = 0.0f;
    float speed = 0.0f;
};

// One option of a selector: its transition variable (not owned; null when the document names
// none) and the values it takes off and on.
struct KPSelectorOption {
    KPTransitionControl* control = nullptr;
    float offValue = 0.0f;
    float onValue = 0.0f;
};

// Chooses one of its options, easing the options' transition variables on and off. Queued
// selections are spaced by their times; the option variables ease in their own transitions.
class KPSelectorControl {
public:
    KPSelectorControl() = default;
    // Selects option 0 at once.
    explicit KPSelectorControl(std::vector<KPSelectorOption> options);
    virtual ~KPSelectorControl() = default;
    // Takes the source's movement state (the state copy between characters); the options stay.
    void CopyMovementFrom(const KPSelectorControl& source);
    // Makes `index` the selection: its option heads for onValue, the others for offValue, each
    // over the share of `time` it still has to go.
    void Select(int32_t index, float time, float power);
    void SetTarget(float value, float time, float power, bool queued);
    // Returns float(selected).
    float Step(float dt);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }

    std::deque<KPFrameTarget> targets;
    int32_t selected = 0;
    int32_t moveState = 0;
    float speed = 0.0f;
    float progress = 0.0f;
    std::vector<KPSelectorOption> options;
};

// One straight ramp of a loop: from, to, over time frames.
struct KPLoopSegment {
    float from = 0.0f;
    float to = 0.0f;
    float time = 0.0f;
};

// Cycles its variable through its segments forever. The loader builds one only with at least one
// segment, every time positive.
class KPLoopControl {
public:
    explicit KPLoopControl(std::vector<KPLoopSegment> segments) : segments(std::move(segments)) {}
    virtual ~KPLoopControl() = default;
    float Step(float dt);

    uint32_t index = 0;
    float time = 0.0f;
    std::vector<KPLoopSegment> segments;
};

struct KPEyeEntry {
    std::unique_ptr<KPEyeControl> control;
    std::string label;
};
struct KPEyebrowEntry {
    std::unique_ptr<KPEyebrowControl> control;
    std::string label;
};
struct KPMouthEntry {
    std::unique_ptr<KPMouthControl> control;
    std::string label;
    std::string talkLabel;
};
struct KPTransitionEntry {
    std::unique_ptr<KPTransitionControl> control;
    std::string label;
    // False once a selector has taken the variable over.
    bool settable = true;
};
struct KPSelectorEntry {
    std::unique_ptr<KPSelectorControl> control;
    std::string label;
};
struct KPLoopEntry {
    std::unique_ptr<KPLoopControl> control;
    std::string label;
};
struct KPClampEntry {
    int32_t type = 0;
    float min = 0.0f;
    float max = 0.0f;
    std::string varLR;
    std::string varUD;
};

} // namespace kinra
