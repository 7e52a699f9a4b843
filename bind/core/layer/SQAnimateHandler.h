#pragma once
// Animate handlers: the task that drives one eased animation (MAnime) of a script object's
// property once per frame, inside a task set of that object (a layer's animation set, a view's
// or a motion's handler set, a picture's own set). The handler owns its animation, ends itself
// when the animation ends, and carries a kind code naming the animated property, so that a new
// animation of a property ends the one running on it (AttachTo).
#include <cstdint>
#include <memory>
#include <string>

#include "src/core/task/MAnime.h"
#include "src/core/task/MTaskSet.h"

// The animated properties. Methods of one class that share a code replace each other's
// animations (the two angle methods of "LayerBase", and of "Motion").
enum class SQAnimateKind : int32_t {
    CapturedOpacity = 0,  // "Captured" "animateOpacity"
    ConsoleOpacity = 1,   // "Console" "animateOpacity"
    IndicatorOpacity = 2, // "Indicator" "animateOpacity"
    LayerOffset = 3,      // "LayerBase" "animateOffset"
    LayerCenter = 4,      // "LayerBase" "animateCenter"
    LayerScale = 5,       // "LayerBase" "animateScale"
    LayerAngle = 6,       // "LayerBase" "animateAngleDeg", "animateAngleRad"
    ViewCoord = 7,        // "LayerView" "animateCoord"
    MotionCoord = 8,      // "Motion" "animateCoord"
    Unused = 9,           // no method makes a handler of this kind
    MotionZoom = 10,      // "Motion" "animateZoom"
    MotionSlant = 11,     // "Motion" "animateSlant"
    MotionAngle = 12,     // "Motion" "animateAngleRad", "animateAngleDeg"
    MotionOpacity = 13,   // "Motion" "animateOpacity"
    MotionColorFilter = 14,
    MotionColorWeight = 15,
    MotionEmissiveColor = 16,
    MotionVariable = 17, // "Motion" "animateVariable": one named variable (SQMotionVariableAnimateHandler)
    PictureOpacity = 18, // "LayerPicture" and "Picture" "animateOpacity"
    RawTexOpacity = 19,  // "RawTex" "animateOpacity"
    RawTexColor = 20,    // "RawTex" "animateColor"
    MovieOpacity = 21,   // "Movie" "animateOpacity"
};

class SQAnimateHandler : public MTask {
public:
    // Owns `anim`; the task starts active, shown and off the worker pool.
    SQAnimateHandler(SQAnimateKind kind, MAnime* anim);
    // Deletes the animation; nothing is written to the property.
    ~SQAnimateHandler() override;

    // Runs the animation while it is active (queued on the worker pool when it asks to run
    // there); at the first update after the animation has finished, finishes the handler. An
    // animation in any other state is left alone and keeps the handler alive.
    void Update() override;
    void Draw(int) override {}

    virtual bool IsSameKind(const SQAnimateHandler& other) const { return other.m_kind == m_kind; }

    // Ends (state finished) every handler of `set` of the same kind as `handler`, then appends
    // `handler` at the tail; the set owns it from then on. The walk and the append are made under
    // the set's mutex when the set is locked. The ended handlers stay in the set until its next
    // update, which deletes them with their animations.
    static void AttachTo(SQAnimateHandler* handler, MParallelTaskSet& set);

    SQAnimateKind GetKind() const { return m_kind; }
    MAnime* GetAnime() const { return m_anim.get(); }

private:
    SQAnimateKind m_kind;
    std::unique_ptr<MAnime> m_anim;
};

// The handler of one named motion variable: it replaces only a running animation of the same
// variable, so animations of different variables run side by side.
class SQMotionVariableAnimateHandler : public SQAnimateHandler {
public:
    SQMotionVariableAnimateHandler(std::string name, MAnime* anim);
    bool IsSameKind(const SQAnimateHandler& other) const override;
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};
