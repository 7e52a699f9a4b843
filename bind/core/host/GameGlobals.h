#pragma once
// The game host's script globals (root table).
#include "squirrel/include/squirrel.h"

void RegisterGameHostGlobals(HSQUIRRELVM v);

// The typed globals, callable from native code.
float CalcPitch(float percent);
int32_t ARGB2RGBA(int32_t colour);
int32_t RGBA2ARGB(int32_t colour);
