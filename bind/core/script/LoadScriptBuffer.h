// Compiling or loading one script held in memory into a closure.
#pragma once

#include <cstdint>

#include "squirrel/include/squirrel.h"

// The memory stream the compiler feeds and the closure reader read from.
struct ScriptBufferReader {
    const uint8_t* data = nullptr; // not owned, not changed
    int32_t size = 0;
    int32_t position = 0; // next byte to read; never passes size
};

// Turns `size` bytes at `data` into a closure pushed on `v`'s stack: a compiled closure when they
// start with FA FA, otherwise script text: UTF-8 after the mark EF BB BF, UCS-2 after FF FE
// (little-endian) or FE FF (big-endian), else read byte by byte. `sourcename` is what compile
// errors and call stacks show; with `raiseerror` a compile error also goes to the compiler error
// handler. Returns 0 on success, -1 with the VM's error set and nothing pushed on failure.
SQInteger LoadScriptBuffer(HSQUIRRELVM v, const void* data, SQInteger size, const SQChar* sourcename,
                           SQBool raiseerror);
