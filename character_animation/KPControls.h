#pragma once
// The expression, selector, loop, physics, wind and timeline controls a character player owns.
// Each control keeps its own state and is stepped by its player (MKinraPlayer's Step* member of
// its kind), which stores the control's output as the current value of the control's variable in
// the player's variable values; ApplyVariables then writes every value into the motion players.
//
// The classes here are the shapes the player routes to; their behaviour lives in the files of
// their kind (KPFaceControls.cpp, KPSelectControls.cpp, KPPhysicsControls.cpp, KPWindControl.cpp,
// KPTimeline.cpp). Owned by their player, stepped on the thread that steps it.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "character_animation/KPFrameTarget.h"
#include "character_animation/KPTransitionControl.h"

namespace kinra {

// The eye frame: walks its variable to a target frame and blinks on its own.
class KPEyeControl {
public:
    virtual ~KPEyeControl() = default;
    // Takes the source's movement state (the state copy between characters).
    void CopyMovementFrom(const KPEyeControl& source);
    void SetTarget(float value, float time, float power, bool queued);
    // Moves (and blinks); returns the frame to write.
    float Step(float dt);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }

    std::deque<KPFrameTarget> targets;
    int32_t moveState = 0;
    float frame = 0.0f;
};

// The eyebrow frame: moved as the eye frame, without blinking.
class KPEyebrowControl {
public:
    virtual ~KPEyebrowControl() = default;
    // Takes the source's movement state (the state copy between characters).
    void CopyMovementFrom(const KPEyebrowControl& source);
    void SetTarget(float value, float time, float power, bool queued);
    float Step(float dt);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }

    std::deque<KPFrameTarget> targets;
    int32_t moveState = 0;
    float frame = 0.0f;
};

// A mouth shape number set directly, and a talk amount eased to its targets.
class KPMouthControl {
public:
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
};

// Chooses one of its options, easing the options' transition variables on and off.
class KPSelectorControl {
public:
    virtual ~KPSelectorControl() = default;
    // Takes the source's movement state (the state copy between characters).
    void CopyMovementFrom(const KPSelectorControl& source);
    void SetTarget(float value, float time, float power, bool queued);
    // Returns float(selected).
    float Step(float dt);
    void Skip();
    bool IsMoving() const { return moveState != 0 || !targets.empty(); }

    std::deque<KPFrameTarget> targets;
    int32_t selected = 0;
    int32_t moveState = 0;
};

// Cycles its variable through (from, to, time) segments.
class KPLoopControl {
public:
    virtual ~KPLoopControl() = default;
    float Step(float dt);
};

// The bust spring and the two-mass pendulums of hair and loose parts.
class KPBustControl {
public:
    virtual ~KPBustControl() = default;
};
class KPPendulumControl {
public:
    virtual ~KPPendulumControl() = default;
};

// Gusts travelling across the character.
class KPWindControl {
public:
    virtual ~KPWindControl() = default;
    void Step(float dt);
    bool enabled = false;
};

// A pre-authored animation of variables, played by label.
class KPTimeline {
public:
    virtual ~KPTimeline() = default;
    // Whether it does not loop (a loop begin below 0).
    bool IsLoop() const { return false; }
    KPTransitionControl blendRatio{1};
    uint32_t playFlags = 0;
    bool stopWhenFaded = false;
    float time = 0.0f;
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
