// Fuzz target: a compiled closure stream loaded by sq_readclosure and run, with the root table as
// `this`, on the fuzzing build of the runtime, which ends a run after a fixed number of
// instructions. Whatever the loaded code does ends in a result or a script error; the VM stays
// usable (the stack is as it was) and closes cleanly.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "squirrel/include/squirrel.h"
#include "squirrel/src/sqvm.h"
#include "tests/fuzz/FuzzSupport.h"

#ifndef SQ_STEP_LIMIT
#error "the closure run target needs the step-limited runtime"
#endif

namespace {

// Enough for every loop of the seeds to finish, few enough for thousands of runs a second.
constexpr SQInteger kSteps = 20000;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

SQInteger Read(SQUserPointer up, SQUserPointer out, SQInteger want)
{
    auto* input = static_cast<Input*>(up);
    const size_t take = std::min(input->size - input->position, static_cast<size_t>(want));
    if (take == 0)
        return -1;
    std::memcpy(out, input->data + input->position, take);
    input->position += take;
    return static_cast<SQInteger>(take);
}

void Discard(HSQUIRRELVM, const SQChar*, ...) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM v = sq_open(64);
    sq_setprintfunc(v, Discard);
    Input input{data, size};
    const SQInteger top = sq_gettop(v);
    if (SQ_SUCCEEDED(sq_readclosure(v, Read, &input))) {
        sq::g_stepsLeft = kSteps;
        sq_pushroottable(v);
        const bool ran = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse));
        FuzzRequire(sq_gettop(v) == top + (ran ? 2 : 1), "a run leaves the stack changed");
        // What the run returned is called too when it is a function: most of a script's code
        // lives in the functions it makes.
        if (ran && sq_gettype(v, -1) == OT_CLOSURE) {
            sq_pushroottable(v);
            const bool again = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
            (void)again;
            FuzzRequire(sq_gettop(v) == top + 2, "a second run leaves the stack changed");
        }
        sq_settop(v, top);
        sq::g_stepsLeft = kSteps;
    }
    sq_close(v);
    return 0;
}
