#pragma once
// Eased animations: a task that moves one or more numbers from a start to an end value over a
// duration in frames, in `resolution` discrete steps (0 .. resolution-1), with an easing code,
// a loop count and an optional one-frame hold of the last value. MAnime does the stepping; each
// kind supplies Apply(step), which turns a step index into its values.
//
// Easing codes: 0 linear; 1..10 ease in (x^(e+1)); -1..-10 ease out; above 10 ease in over the
// first half and out over the second (order e-10); below -10 ease out then in (order -10-e).

#include <cstdint>

#include "src/core/task/MTask.h"

class MAnime : public MTask {
public:
    static constexpr uint32_t kForever = 0xFFFFFFFF;

    /// Steps once per frame by the whole part of GetFrameStep(); finishes after the last loop.
    void Update() override;
    /// Turns a step (0 .. resolution-1) into the kind's values.
    virtual void Apply(int32_t step) = 0;

    /// Maps a linear step to the eased step for this animation's resolution and easing code.
    int32_t Ease(uint32_t step) const { return static_cast<int32_t>(Ease(step, resolution, easing)); }
    /// The easing formulas. Intermediate products are 64-bit, so long animations do not wrap;
    /// a resolution too small for the code (where a formula would divide by zero) eases linearly.
    static uint32_t Ease(uint32_t step, uint32_t resolution, int32_t easing);
    /// x^(n+1) / T^n, in truncating integer steps. T 0 gives x.
    static uint32_t EaseIn(uint32_t x, uint32_t T, int n);
    /// T - (T-x)^(n+1) / T^n, in truncating integer steps. T 0 gives x.
    static uint32_t EaseOut(uint32_t x, uint32_t T, int n);

    /// Replaces the resolution by 16 x duration (1 when the duration is 0) while
    /// automaticResolution is set. The concrete kinds call it from their constructors.
    void ApplyAutomaticResolution();

    bool started = false;
    bool finishPending = false;
    bool automaticResolution = true;
    int32_t currentStep = -1;
    uint32_t resolution = 1;
    uint32_t elapsed = 0;
    /// Frames per loop; 0 jumps straight to the end value.
    uint32_t duration = 0xFFFFFFFF;
    uint32_t loopsLeft = 0;
    /// Number of loops; kForever loops forever.
    uint32_t loops = 1;
    int32_t easing = 0;
    /// Stay alive one more update after the last step.
    bool holdLastFrame = false;

protected:
    MAnime() = default;
    /// Sets duration, loops, easing and hold, then the automatic resolution.
    void Configure(uint32_t duration, uint32_t loops, int32_t easing, bool hold);
    /// step / (resolution - 1) as a float; only called for steps below resolution - 1.
    float Fraction(int32_t step) const;
    bool IsLastStep(int32_t step) const { return static_cast<uint32_t>(step) + 1 == resolution; }
    /// A float distance turned into a step count: truncate(d + 1), kept within 1 .. 2^32-1.
    static uint32_t ResolutionFromDistance(float distance);

private:
    void ApplyIfChanged(int32_t step);
};

/// One float.
class MValueAnime : public MAnime {
public:
    MValueAnime(float from, float to, uint32_t duration, uint32_t loops = 1, int32_t easing = 0, bool hold = false);
    void Apply(int32_t step) override;
    float current, from, to;
};

/// Two floats (a point).
class MPointAnime : public MAnime {
public:
    MPointAnime(float fromX, float fromY, float toX, float toY, uint32_t duration, uint32_t loops = 1,
                int32_t easing = 0, bool hold = false);
    void Apply(int32_t step) override;
    float currentX, currentY, fromX, fromY, toX, toY;
};

/// Three floats; z does not count for the resolution.
class MVectorAnime : public MAnime {
public:
    MVectorAnime(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, uint32_t duration,
                 uint32_t loops = 1, int32_t easing = 0, bool hold = false);
    void Apply(int32_t step) override;
    float currentX, currentY, currentZ, fromX, fromY, fromZ, toX, toY, toZ;
};

/// Three float colour channels (1.0 each until the first step).
class MColor3fAnime : public MAnime {
public:
    MColor3fAnime(float fromR, float fromG, float fromB, float toR, float toG, float toB, uint32_t duration,
                  uint32_t loops = 1, int32_t easing = 0, bool hold = false);
    void Apply(int32_t step) override;
    float currentR = 1.0f, currentG = 1.0f, currentB = 1.0f, fromR, fromG, fromB, toR, toG, toB;
};

/// A packed 32-bit colour; each 8-bit channel is interpolated and rounded half away from zero.
class MColorAnime : public MAnime {
public:
    MColorAnime(uint32_t from, uint32_t to, uint32_t duration, uint32_t loops = 1, int32_t easing = 0,
                bool hold = false, uint32_t resolution = 256);
    void Apply(int32_t step) override { Interpolate(step); }
    void Interpolate(int32_t step);
    uint32_t current, from, to;
};
