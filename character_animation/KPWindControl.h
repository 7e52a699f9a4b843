#pragma once
// The wind across a character: gusts start at one horizontal position and travel to another at a
// fixed speed; while they pass they push the hair and parts pendulums sideways. Whether a gust
// starts is drawn from the shared random source (KPSharedRandom.h).
//
// Owned by its player (at most one), stepped on the thread that steps it; pendulums of the same
// player read it.

#include <cstdint>

namespace kinra {

class KPWindControl {
public:
    static constexpr int kGustSlots = 128;
    // The chance of a gust per whole frame.
    static constexpr float kSpawnChance = 0.0625f;

    struct Gust {
        bool active = false;
        float position = 0.0f;
        float strength = 0.0f;
    };

    // Positions already in the character's unscaled coordinates.
    KPWindControl(float start, float end) : start(start), end(end) {}
    virtual ~KPWindControl() = default;

    // Spends whole frames on spawn attempts (two in the first frame after a start, one per frame
    // after that) and moves every gust; a gust that passes the end strictly goes out.
    void Step(float dt);
    // The push on a mass at horizontal position x: the strength of the first active gust whose
    // reach (twice its strength) holds x, signed by the direction of travel; 0 when none does.
    float PushAt(float x) const;

    float start;
    float end;
    bool enabled = false;
    float strengthBound = 1.0f;
    float strengthBase = 0.0f;
    float speed = 0.0f;
    float accumulator = 0.0f;
    Gust gusts[kGustSlots];
};

} // namespace kinra
