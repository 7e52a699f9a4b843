#pragma once
// A task that finishes after a number of frames: each update subtracts the frame step
// (GetFrameStep) and the timer finishes once the remainder is below zero. So N frames at
// step 1 finish on the (N+1)-th update, and 0 frames on the first.

#include "src/core/task/MTask.h"

class MTimer : public MTask {
public:
    explicit MTimer(float frames) : remainingFrames(frames) {}
    void Update() override;

    float remainingFrames;
};
