#pragma once
// Keeps script values alive until the driver's game tasks next run, which is outside every
// layer's update and draw. A native object whose script hooks run while its layer updates or
// draws holds its own and its layer's instances this way: a hook that drops the last reference
// to either must not free the layer (and the view under it) while the layer is still at work.
//
// One hold at a time per holder; the holder and the pending task unlink each other, so either may
// go first (the script machine may close before the task tree is deleted). Main thread only.
#include <vector>

#include "bind/core/sqbind/ObjectInfo.h"

class SQFrameHold {
public:
    SQFrameHold() = default;
    ~SQFrameHold();
    SQFrameHold(const SQFrameHold&) = delete;
    SQFrameHold& operator=(const SQFrameHold&) = delete;

    /// Holds `values` (weak references resolved, nulls skipped) until the driver's game tasks next
    /// run. Does nothing while a hold is pending or when there is no driver with a game task set.
    void Hold(const std::vector<sqobject::ObjectInfo>& values);
    bool IsHolding() const { return m_task != nullptr; }

private:
    class Task;
    Task* m_task = nullptr; // owned by the driver's game task set
};
