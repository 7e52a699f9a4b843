// An addition to the runtime's interface for engine code that calls script functions: whether a
// call with a given number of values would pass the function's parameter count check, so that a
// caller can tell a call that failed before the function ran from one that failed inside it.
#pragma once

#include "squirrel/include/squirrel.h"

// True when the closure or native closure at `idx` takes `nvalues` values (this included) without
// failing its parameter count check; false for any other value.
SQBool sq_closureacceptscount(HSQUIRRELVM v, SQInteger idx, SQInteger nvalues);
