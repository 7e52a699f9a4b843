#include "bind/core/script/ScriptMath.h"

#include <cmath>
#include <cstdint>

#include "squirrel/src/sqvm.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace ScriptMath {

namespace {

SQFloat FloatArg(HSQUIRRELVM v, SQInteger idx)
{
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

// Absolute value with 32-bit wrapping: the smallest integer stays itself.
SQInteger IntAbs(SQInteger n) { return n < 0 ? static_cast<SQInteger>(0u - static_cast<uint32_t>(n)) : n; }

SQInteger MathIAbs(HSQUIRRELVM v)
{
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    sq_pushinteger(v, IntAbs(n));
    return 1;
}

// An integer stays an integer, a float stays a float.
SQInteger MathAbs(HSQUIRRELVM v)
{
    if (sq_gettype(v, 2) == OT_FLOAT) {
        sq_pushfloat(v, std::fabs(FloatArg(v, 2)));
    } else {
        SQInteger n = 0;
        sq_getinteger(v, 2, &n);
        sq_pushinteger(v, IntAbs(n));
    }
    return 1;
}

// The first of the smallest (wantLess) or largest arguments by the generic comparison. A pair the
// comparison cannot order raises its error rather than giving an arbitrary answer.
SQInteger Extreme(HSQUIRRELVM v, bool wantLess)
{
    const SQInteger top = sq_gettop(v);
    SQInteger best = 2;
    for (SQInteger i = 3; i <= top; ++i) {
        SQInteger res = 0;
        // Copies: a "_cmp" metamethod may grow (and move) the stack.
        const sq::SQObjectPtr candidate = v->GetAt(v->_stackbase + i - 1);
        const sq::SQObjectPtr current = v->GetAt(v->_stackbase + best - 1);
        if (!v->ObjCmp(candidate, current, res))
            return SQ_ERROR;
        if (wantLess ? res < 0 : res > 0)
            best = i;
    }
    sq_push(v, best);
    return 1;
}

SQInteger MathMin(HSQUIRRELVM v) { return Extreme(v, true); }
SQInteger MathMax(HSQUIRRELVM v) { return Extreme(v, false); }

// The engine's changes over the stock math library: "abs" keeps floats, plus iabs, min and max.
const SQRegFunction kFunctions[] = {
    /// iabs(x: number) -> integer
    /// The absolute value of the number truncated to an integer (iabs(-2.9) is 2); the smallest integer,
    /// -2147483648, stays itself.
    {"iabs", MathIAbs, 2, ".n"},
    /// abs(x: number) -> integer or float
    /// The absolute value, an integer for an integer and a float for a float (abs(-2.5) is 2.5); the smallest
    /// integer, -2147483648, stays itself. In `sq`, the stock form, it is always an integer, a float truncated
    /// first (abs(-2.5) is 2).
    {"abs", MathAbs, 2, ".n"},
    /// min(value: any, ...) -> any
    /// The smallest of the arguments as `<` compares them, the first of equal ones (min(2, 2.0) is the integer
    /// 2); two values `<` cannot compare fail with its error.
    {"min", MathMin, -2, nullptr},
    /// max(value: any, ...) -> any
    /// The largest of the arguments as `>` compares them, the first of equal ones; two values `>` cannot compare
    /// fail with its error.
    {"max", MathMax, -2, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void RegisterLibrary(HSQUIRRELVM v)
{
    sqstd::RegisterMathLib(v);
    sqstd::RegisterFunctions(v, kFunctions);
}

} // namespace ScriptMath
