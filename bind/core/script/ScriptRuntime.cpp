/*
 * Installs the engine's script layer onto the root table on top of the stack: base and delegate
 * additions, then math and string libraries, then error handlers.
 */
#include "bind/core/script/ScriptRuntime.h"

#include "bind/core/script/ScriptAux.h"
#include "bind/core/script/ScriptLanguage.h"
#include "bind/core/script/ScriptMath.h"
#include "bind/core/script/ScriptString.h"

void RegisterScriptRuntime(HSQUIRRELVM v)
{
    ScriptLanguage::RegisterBaseFunctions(v);
    ScriptLanguage::RegisterDelegateFunctions(v);
    // Pushes the string default delegate and pops it again, so the root table is back on top for
    // the library registrations below.
    ScriptString::RegisterDelegateFunctions(v);
    ScriptMath::RegisterLibrary(v);
    ScriptString::RegisterLibrary(v);
    ScriptAux::RegisterHandlers(v);
}
