#pragma once
// Colour filter kind of a motion layer; it reaches the device as the filter kind of a draw,
// with an ARGB filter colour whose alpha is the filter's strength.
enum class MMotionColorFilterType : int {
    NONE = 0,
    BLEND = 1,
    ADD = 2,
    SUBTRACT = 3,
    NEGATE = 4,
};
