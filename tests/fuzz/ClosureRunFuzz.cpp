// Fuzz target: a compiled closure stream loaded by sq_readclosure and run, with the root table as
// `this`, on the fuzzing build of the runtime, which ends a run after a fixed number of
// instructions. Whatever the loaded code does ends in a result or a script error; the VM stays
// usable (the stack is as it was) and closes cleanly. The closure is loaded and run twice, with
// the forms that rest on a slot nothing reads marked (chains of additions, calls that move their
// closure) and without: both runs give the same result (a plain value, or an error), unless one
// of them ran out of instructions.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <string>

#include "squirrel/include/squirrel.h"
#include "squirrel/src/sqproto.h"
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

// What a run gave, as text: a plain value (its type and bits) or the error; empty for a value of
// another type (whose text would name its address) and when there was no run.
struct Outcome {
    bool ran = false;
    std::string text;
    bool outOfSteps = false;
};

std::string PlainText(HSQUIRRELVM v, SQInteger idx)
{
    switch (sq_gettype(v, idx)) {
    case OT_NULL: return "null";
    case OT_BOOL:
    case OT_INTEGER:
    case OT_FLOAT: {
        HSQOBJECT o;
        sq_getstackobj(v, idx, &o);
        return std::to_string(o._type) + ":" + std::to_string(o._unVal.nInteger);
    }
    case OT_STRING: {
        const SQChar* s = nullptr;
        sq_getstring(v, idx, &s);
        return "s:" + std::string(s, static_cast<size_t>(sq_getsize(v, idx)));
    }
    default: return std::string();
    }
}

Outcome Error(HSQUIRRELVM v)
{
    Outcome out;
    sq_getlasterror(v);
    out.text = PlainText(v, -1);
    out.outOfSteps = out.text == "s:instruction limit reached";
    out.text = "error " + out.text;
    sq_pop(v, 1);
    return out;
}

// Loads and runs the closure once (and what it returns, when that is a function); the outcome of
// each call.
void RunOnce(const uint8_t* data, size_t size, bool mark, Outcome outcomes[2])
{
    HSQUIRRELVM v = sq_open(64);
    sq_setprintfunc(v, Discard);
    Input input{data, size};
    const SQInteger top = sq_gettop(v);
    sq::g_markDeadSlotForms = mark;
    const bool loaded = SQ_SUCCEEDED(sq_readclosure(v, Read, &input));
    sq::g_markDeadSlotForms = true;
    if (loaded) {
        sq::g_stepsLeft = kSteps;
        sq_pushroottable(v);
        const bool ran = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse));
        FuzzRequire(sq_gettop(v) == top + (ran ? 2 : 1), "a run leaves the stack changed");
        outcomes[0] = ran ? Outcome{true, PlainText(v, -1)} : Error(v);
        // What the run returned is called too when it is a function: most of a script's code
        // lives in the functions it makes.
        if (ran && sq_gettype(v, -1) == OT_CLOSURE) {
            sq::g_stepsLeft = kSteps;
            sq_pushroottable(v);
            const bool again = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse));
            FuzzRequire(sq_gettop(v) == top + (again ? 3 : 2), "a second run leaves the stack changed");
            outcomes[1] = again ? Outcome{true, PlainText(v, -1)} : Error(v);
        }
        sq_settop(v, top);
        sq::g_stepsLeft = kSteps;
    }
    sq_close(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Outcome marked[2], unmarked[2];
    RunOnce(data, size, true, marked);
    RunOnce(data, size, false, unmarked);
    for (int i = 0; i < 2; ++i) {
        if (marked[i].outOfSteps || unmarked[i].outOfSteps)
            break; // a chain runs as one step: the two runs end at different places
        // A text naming an object's address differs between two runs whatever they did.
        const bool addresses =
            marked[i].text.find("0x") != std::string::npos || unmarked[i].text.find("0x") != std::string::npos;
        FuzzRequire(addresses ? marked[i].ran == unmarked[i].ran : marked[i].text == unmarked[i].text,
                    "a form marked on a slot nothing reads changes what the code gives");
    }
    return 0;
}
