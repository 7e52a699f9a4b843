#pragma once
// Compiles one script held in memory into a closure (the language layer's loader: compiled
// scripts begin with FA FA; text is UTF-8, UCS-2 with a byte-order mark, or bytes).
#include <cstdint>
#include <string>
#include "squirrel/include/squirrel.h"

namespace sqobject {

// Pushes the closure and returns true, or returns false with the machine's last error set.
bool CompileScriptBuffer(HSQUIRRELVM v, const uint8_t* data, uint32_t size, const std::string& name, bool raiseError);

} // namespace sqobject
