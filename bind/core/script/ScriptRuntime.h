// Everything of the engine's script language on top of the stock runtime, in one call.
//
// The module (orvek_script) is the engine's script-language layer laid over the stock libraries of
// squirrel/stdlib, which the sq runner uses alone: the changed "format", "printf"/"errprintf" and
// string additions (ScriptString.h), error output and handlers (ScriptAux.h), math (ScriptMath.h),
// the base-library and delegate additions (ScriptLanguage.h) and LoadScriptBuffer
// (LoadScriptBuffer.h).
#pragma once

#include "squirrel/include/squirrel.h"

// With the root table on top of `v`'s stack: "setexceptionclass" and "errprint", the default
// delegate additions, the math library, the string library and the error handlers (compiler,
// runtime, "printCallStack", "notifyAllExceptions"). The print and error functions are the
// caller's to install (sq_setprintfunc, sq_seterrorfunc).
void RegisterScriptRuntime(HSQUIRRELVM v);
