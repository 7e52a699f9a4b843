#pragma once
// The one seam between a character and the motion players that draw it: the few operations of a
// motion player the character runtime uses, and nothing else. KPMotionPlayerPort adapts a real
// MMotionPlayer; KPFakeMotionPort (KPFakeMotionPort.h) records every write so tests and benches
// can read what a character asked of its players (clamps, mirroring, stereo pairs and timeline
// differences show only there).
//
// Ownership: a port owns its player. Threads: a port is used by the thread that steps its
// character (the main thread or one worker of the per-frame pool), and drawn on the main thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/core/motion/MotionShape.h"

class MMotionPlayer;

namespace kinra {

// The root layer's transform as the character writes it.
struct KPRootTransform {
    float x = 0.0f, y = 0.0f;
    // Degrees.
    float angle = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f;
    bool flipX = false, flipY = false;
    bool visible = true;
    bool operator==(const KPRootTransform&) const = default;
};

class KPMotionPort {
public:
    virtual ~KPMotionPort() = default;

    // An independent copy with the present state (the stereovision view's second player).
    virtual std::unique_ptr<KPMotionPort> Clone() const = 0;
    // Marks the player as a character's (changes how it reads key-frame colours).
    virtual void SetCharacterFlag() = 0;
    virtual void SetChara(const std::string& name, int32_t flags) = 0;
    virtual void Play(const std::string& name, int32_t flags) = 0;
    // Advances by dt frames (0 evaluates at once) and delivers the player's events.
    virtual void Progress(float dt) = 0;

    virtual void SetVariable(const std::string& name, float value) = 0;
    virtual float GetVariable(const std::string& name) const = 0;
    // The union of the ranges of the parameters with that id; true when max > min.
    virtual bool GetVariableRange(const std::string& name, float* min, float* max) const = 0;
    // Labels of the layers that begin with the prefix, in the player's order.
    virtual void GetLayerNames(std::vector<std::string>* out, const std::string& prefix) = 0;
    // The shape of the SHAPE layer with that label (nested players included) as last evaluated;
    // false when there is no such layer or it has no shape.
    virtual bool FindLayerShape(const std::string& name, MotionShape* out) = 0;

    // The root transform. SetRoot writes every field and marks the root changed; callers write
    // only when something differs.
    virtual KPRootTransform GetRoot() const = 0;
    virtual void SetRoot(const KPRootTransform& root) = 0;
    // The colour word (0x808080ff neutral), the parent colour of drawing.
    virtual uint32_t GetColor() const = 0;
    virtual void SetColor(uint32_t color) = 0;
    // Clip selection by angle (degrees in [0, 360)).
    virtual bool SelectsByAngle() const = 0;
    virtual float SelectionAngle() const = 0;
    // Stores the selection angle and starts the slot's motion with `flags` when the slot changed.
    virtual void SelectByAngle(float degrees, int32_t flags) = 0;
    // The angle kept for a selector clip, else the root angle; degrees.
    virtual float GetAngleDegrees() const = 0;
    virtual void SetColorFilter(int32_t type, uint32_t value) = 0;
    virtual float MeshDivisionRatio() const = 0;
    virtual void SetMeshDivisionRatio(float ratio) = 0;
    // Puts the visible layers into the host's draw list with `parentColor`.
    virtual void BuildDrawList(uint32_t parentColor) = 0;

    // The real player behind the port; null for the fake.
    virtual MMotionPlayer* Player() { return nullptr; }
};

} // namespace kinra
