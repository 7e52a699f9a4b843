#pragma once
// The small records the eased controls share: a queued target and a pair of frames of a route.

#include <cstdint>

namespace kinra {

// One queued target of an eased control: value (a frame, an angle or a talk amount), time in
// frames and the curve's power.
struct KPFrameTarget {
    float value = 0.0f;
    float time = 0.0f;
    float power = 1.0f;
};

// One step of a route through a control's graph: from frame, to frame.
struct KPFramePair {
    float from = 0.0f;
    float to = 0.0f;
};

} // namespace kinra
