// The math library: C math functions over single-precision script floats, rand/srand and the
// constants RAND_MAX and PI.
#include <cmath>
#include <cstdlib>

#include "squirrel/include/sqlibraryrecord.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace sqstd {

namespace {

thread_local uint32_t g_randState = 1;

SQFloat FloatArg(HSQUIRRELVM v, SQInteger idx)
{
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

// Every function computes in double and hands back a float rounded to single precision.
template <double (*F)(double)>
SQInteger Unary(HSQUIRRELVM v)
{
    sq_pushfloat(v, static_cast<SQFloat>(F(static_cast<double>(FloatArg(v, 2)))));
    return 1;
}

template <double (*F)(double, double)>
SQInteger Binary(HSQUIRRELVM v)
{
    sq_pushfloat(v, static_cast<SQFloat>(F(static_cast<double>(FloatArg(v, 2)), static_cast<double>(FloatArg(v, 3)))));
    return 1;
}

double Sqrt(double x) { return std::sqrt(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Asin(double x) { return std::asin(x); }
double Acos(double x) { return std::acos(x); }
double Log(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
double Tan(double x) { return std::tan(x); }
double Atan(double x) { return std::atan(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }
double Pow(double x, double y) { return std::pow(x, y); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Exp(double x) { return std::exp(x); }
double Fabs(double x) { return std::fabs(x); }

SQInteger MathSrand(HSQUIRRELVM v)
{
    SQInteger seed = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &seed)))
        return sq_throwerror(v, "invalid param");
    CRuntimeSrand(static_cast<uint32_t>(seed));
    return 0;
}

SQInteger MathRand(HSQUIRRELVM v)
{
    sq_pushinteger(v, CRuntimeRand());
    return 1;
}

// The stock "abs" answers an integer: the argument truncated, then its absolute value.
SQInteger MathAbs(HSQUIRRELVM v)
{
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    // Wrapping negation: the absolute value of the smallest integer stays itself, as in C on x86.
    sq_pushinteger(v, n < 0 ? static_cast<SQInteger>(0u - static_cast<uint32_t>(n)) : n);
    return 1;
}

const SQRegFunction kMathFunctions[] = {
    /// sqrt(x: number) -> float
    /// The square root; a negative number gives nan.
    {"sqrt", Unary<Sqrt>, 2, ".n"},
    /// sin(angle: number) -> float
    /// The sine of an angle in radians.
    {"sin", Unary<Sin>, 2, ".n"},
    /// cos(angle: number) -> float
    /// The cosine of an angle in radians.
    {"cos", Unary<Cos>, 2, ".n"},
    /// asin(x: number) -> float
    /// The angle in radians, from -PI/2 to PI/2, whose sine is `x`; outside -1 to 1 it gives nan.
    {"asin", Unary<Asin>, 2, ".n"},
    /// acos(x: number) -> float
    /// The angle in radians, from 0 to PI, whose cosine is `x`; outside -1 to 1 it gives nan.
    {"acos", Unary<Acos>, 2, ".n"},
    /// log(x: number) -> float
    /// The natural logarithm; 0 gives -inf and a negative number nan.
    {"log", Unary<Log>, 2, ".n"},
    /// log10(x: number) -> float
    /// The logarithm to base 10; 0 gives -inf and a negative number nan.
    {"log10", Unary<Log10>, 2, ".n"},
    /// tan(angle: number) -> float
    /// The tangent of an angle in radians.
    {"tan", Unary<Tan>, 2, ".n"},
    /// atan(x: number) -> float
    /// The angle in radians, from -PI/2 to PI/2, whose tangent is `x`.
    {"atan", Unary<Atan>, 2, ".n"},
    /// atan2(y: number, x: number) -> float
    /// The angle in radians, from -PI to PI, of the point (`x`, `y`) seen from (0, 0); `y` comes first.
    {"atan2", Binary<Atan2>, 3, ".nn"},
    /// pow(x: number, y: number) -> float
    /// `x` to the power `y`.
    {"pow", Binary<Pow>, 3, ".nn"},
    /// floor(x: number) -> float
    /// The largest whole number not above `x`, as a float (floor(2.5) is 2.0, floor(-2.5) is -3.0).
    {"floor", Unary<Floor>, 2, ".n"},
    /// ceil(x: number) -> float
    /// The smallest whole number not below `x`, as a float (ceil(2.5) is 3.0).
    {"ceil", Unary<Ceil>, 2, ".n"},
    /// exp(x: number) -> float
    /// e to the power `x`.
    {"exp", Unary<Exp>, 2, ".n"},
    /// srand(seed: number)
    /// Starts the sequence of `rand` anew from the seed, a float truncated; the same seed gives the same numbers.
    {"srand", MathSrand, 2, ".n"},
    /// rand() -> integer
    /// The next number of the sequence, from 0 to RAND_MAX (32767); without `srand` the sequence starts from seed 1,
    /// the same at every run.
    {"rand", MathRand, 1, nullptr},
    /// fabs(x: number) -> float
    /// The absolute value, as a float.
    {"fabs", Unary<Fabs>, 2, ".n"},
    // The engine replaces it with one that keeps floats (bind/core/script/ScriptMath.cpp).
    {"abs", MathAbs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

int32_t CRuntimeRand()
{
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int32_t>((g_randState >> 16) & 0x7FFFu);
}

void CRuntimeSrand(uint32_t seed) { g_randState = seed; }

namespace {

void AddFunction(HSQUIRRELVM v, const SQRegFunction& function)
{
    sq_pushstring(v, function.name, -1);
    sq_newclosure(v, function.f, 0);
    sq_setparamscheck(v, function.nparamscheck, function.typemask);
    sq_setnativeclosurename(v, -1, function.name);
    sq_newslot(v, -3, SQFalse);
}

void Record(HSQUIRRELVM v, const SQRegFunction* functions, SQInteger count, const char* file, unsigned line)
{
    if (!sq::RecordingLibrary())
        return;
    HSQOBJECT target;
    sq_getstackobj(v, -1, &target);
    sq::RecordLibraryRegistration(target._unVal.pRefCounted, functions, count, file, line);
}

} // namespace

void RegisterFunction(HSQUIRRELVM v, const SQRegFunction& function, const char* file, unsigned line)
{
    Record(v, &function, 1, file, line);
    AddFunction(v, function);
}

void RegisterFunctions(HSQUIRRELVM v, const SQRegFunction* functions, const char* file, unsigned line)
{
    Record(v, functions, -1, file, line);
    for (const SQRegFunction* f = functions; f->name; ++f)
        AddFunction(v, *f);
}

void RegisterMathLib(HSQUIRRELVM v)
{
    RegisterFunctions(v, kMathFunctions);
    /// The largest number `rand` gives.
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, kRandMax);
    sq_newslot(v, -3, SQFalse);
    /// Pi, as a float (3.1415927).
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
    sq_newslot(v, -3, SQFalse);
}

} // namespace sqstd
