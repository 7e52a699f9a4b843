// The engine's error reporting: compiler errors, the runtime error report with the call-stack
// dump, "printCallStack" and "notifyAllExceptions", all writing through the error function.
#pragma once

#include "squirrel/include/squirrel.h"

namespace ScriptAux {

// Installs on `v`, in order: the compiler error handler, the runtime error handler, and the root
// functions "printCallStack" and "notifyAllExceptions".
void RegisterHandlers(HSQUIRRELVM v);
// Writes the call-stack dump of `v` through the error function (nothing when it is unset).
void PrintCallStack(HSQUIRRELVM v);

} // namespace ScriptAux
