#pragma once
// Plain geometry records of the motion system (single precision, as the evaluation computes).

struct MotionPoint {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const MotionPoint&) const = default;
};

struct MotionVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    bool operator==(const MotionVector3&) const = default;
};
