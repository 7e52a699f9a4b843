// Everything of the engine's script language on top of the stock runtime, in one call.
#pragma once

#include "squirrel/include/squirrel.h"

// With the root table on top of `v`'s stack: "setexceptionclass" and "errprint", the default
// delegate additions, the math library, the string library and the error handlers (compiler,
// runtime, "printCallStack", "notifyAllExceptions"). The print and error functions are the
// caller's to install (sq_setprintfunc, sq_seterrorfunc).
void RegisterScriptRuntime(HSQUIRRELVM v);
