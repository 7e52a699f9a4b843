/*
 * Adapts the language layer's buffer loader to take a byte pointer, an unsigned size and a
 * std::string name.
 */
#include "bind/core/sqbind/ScriptBuffer.h"

#include "bind/core/script/LoadScriptBuffer.h"

namespace sqobject {

bool CompileScriptBuffer(HSQUIRRELVM v, const uint8_t* data, uint32_t size, const std::string& name, bool raiseError)
{
    // With null data, the loader gets this byte's address and length 0, whatever size says.
    static const uint8_t kEmpty = 0;
    return SQ_SUCCEEDED(LoadScriptBuffer(v, data ? static_cast<const void*>(data) : &kEmpty,
                                         data ? static_cast<SQInteger>(size) : 0, name.c_str(),
                                         raiseError ? SQTrue : SQFalse));
}

} // namespace sqobject
