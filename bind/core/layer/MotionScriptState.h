#pragma once
// Writes and reads of one layer's script state (the modifiers evaluation applies on top of its
// key frames), shared by "Motion" (its root layer) and "MotionLayerSetter" (any layer). A null
// state (the layer or its player has gone) changes nothing and reads the fallback.
#include "src/core/motion/MMotionLayerNode.h"

namespace motion_script {

// Writes one field when the value differs (a NaN always does) and marks the state modified.
template <class T>
void Write(MMotionLayerTransform* state, T MMotionLayerTransform::*field, T value)
{
    if (!state)
        return;
    if (state->*field == value)
        return;
    state->*field = value;
    state->changed = true;
}

// Two fields with one modified mark.
template <class T>
void WritePair(MMotionLayerTransform* state, T MMotionLayerTransform::*a, T MMotionLayerTransform::*b, T x, T y)
{
    if (!state)
        return;
    if (state->*a == x && state->*b == y)
        return;
    state->*a = x;
    state->*b = y;
    state->changed = true;
}

template <class T>
T Read(const MMotionLayerTransform* state, T MMotionLayerTransform::*field, T fallback)
{
    return state ? state->*field : fallback;
}

} // namespace motion_script
