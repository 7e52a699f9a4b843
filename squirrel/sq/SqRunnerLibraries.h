// The libraries the stand-alone runner offers scripts on top of the base library.
#pragma once

#include "squirrel/include/squirrel.h"

// Registers the standard libraries (math, string with format and regexp) into the root table
// of `v` and installs the auxiliary error handlers (compile errors and the runtime report with
// the call-stack dump). This is the only place the runner wires libraries in.
void RegisterRunnerLibraries(HSQUIRRELVM v);
