#pragma once
// Compiles one script held in memory into a closure: compiled scripts begin with FA FA; text is
// UTF-8 with or without the mark EF BB BF, or UCS-2 with FF FE / FE FF (turned into UTF-8).
#include <cstdint>
#include <string>
#include "squirrel/include/squirrel.h"

namespace sqobject {

// Pushes the closure and returns true, or returns false with the machine's last error set.
bool CompileScriptBuffer(HSQUIRRELVM v, const uint8_t* data, uint32_t size, const std::string& name,
                         bool raiseError);

}  // namespace sqobject
