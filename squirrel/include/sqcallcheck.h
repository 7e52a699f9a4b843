// Additions to the runtime's interface for engine code that calls script functions: whether a
// call with a given number of values would pass the function's parameter count check, so that a
// caller can tell a call that failed before the function ran from one that failed inside it, and
// the script's name of a value's type for the errors it raises about arguments.
#pragma once

#include "squirrel/include/squirrel.h"

// True when the closure or native closure at `idx` takes `nvalues` values (this included) without
// failing its parameter count check; false for any other value.
SQBool sq_closureacceptscount(HSQUIRRELVM v, SQInteger idx, SQInteger nvalues);

// The runtime's own name of a value type ("integer", "function", "instance", ...); "unknown" for a
// value that is no type.
const SQChar* sq_typenameof(SQObjectType type);
