#pragma once
// The game host's script globals (root table).
#include "squirrel/include/squirrel.h"

void RegisterGameHostGlobals(HSQUIRRELVM v);

// The typed globals, callable from native code.
/// The pitch of a playback speed of `percent` per cent, in octaves: log2(percent / 100), so 200
/// gives 1.0, 50 gives −1.0 and 100 gives 0.0 (as does 0 or less).
float CalcPitch(float percent);
/// `colour` given as 0xAARRGGBB, rewritten as 0xRRGGBBAA.
int32_t ARGB2RGBA(int32_t colour);
/// `colour` given as 0xRRGGBBAA, rewritten as 0xAARRGGBB.
int32_t RGBA2ARGB(int32_t colour);
