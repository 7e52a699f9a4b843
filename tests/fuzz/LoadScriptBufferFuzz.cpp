// Fuzz target: a script buffer as the engine loads scripts from memory: a compiled closure after
// FA FA, UTF-8 text after EF BB BF, UCS-2 after either byte-order mark, or plain bytes. Whatever
// the bytes, the call either pushes one closure or fails with the stack unchanged.

#include <cstdint>

#include "bind/core/script/LoadScriptBuffer.h"
#include "squirrel/include/squirrel.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM v = sq_open(64);
    const SQInteger top = sq_gettop(v);
    if (LoadScriptBuffer(v, data, static_cast<SQInteger>(size), "fuzz.nut", SQFalse) == 0) {
        FuzzRequire(sq_gettop(v) == top + 1 && sq_gettype(v, -1) == OT_CLOSURE, "a loaded script is not pushed");
        sq_pop(v, 1);
    } else {
        FuzzRequire(sq_gettop(v) == top, "a failed load leaves the stack changed");
    }
    sq_close(v);
    return 0;
}
