// The engine's additions to the base library and the default delegates: "setexceptionclass" and
// "errprint" in the root table; searching, splicing, joining and removing by value for arrays
// and tables; the keys of a table; the bound environment of a closure; "tonumber" for every type.
#pragma once

#include "squirrel/include/squirrel.h"

namespace ScriptLanguage {

// Creates "setexceptionclass" and "errprint" in the table on top of the stack (the root table).
void RegisterBaseFunctions(HSQUIRRELVM v);
// Adds the array, table, closure functions and "tonumber" to the default delegates of `v`'s
// shared state (they then serve every VM made from it, script threads included).
void RegisterDelegateFunctions(HSQUIRRELVM v);

} // namespace ScriptLanguage
