// The engine's math library: the stock functions with an "abs" that keeps floats, "iabs",
// "min", "max" and the constants RAND_MAX and PI.
#pragma once

#include "squirrel/include/squirrel.h"

namespace ScriptMath {

// Creates the slots in the table on top of the stack (the root table).
void RegisterLibrary(HSQUIRRELVM v);

} // namespace ScriptMath
