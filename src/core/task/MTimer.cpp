/*
 * Counts the remaining frames down by the frame step and finishes once below zero.
 */
#include "src/core/task/MTimer.h"

#include "src/core/task/MLooper.h"

void MTimer::Update()
{
    remainingFrames -= GetFrameStep();
    if (remainingFrames < 0.0f)
        SetState(kFinished);
}
