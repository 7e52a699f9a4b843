// The math library: C math functions over single-precision script floats, rand/srand and the
// constants RAND_MAX and PI.
#include <cmath>
#include <cstdlib>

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
    {"sqrt", Unary<Sqrt>, 2, ".n"},     {"sin", Unary<Sin>, 2, ".n"},   {"cos", Unary<Cos>, 2, ".n"},
    {"asin", Unary<Asin>, 2, ".n"},     {"acos", Unary<Acos>, 2, ".n"}, {"log", Unary<Log>, 2, ".n"},
    {"log10", Unary<Log10>, 2, ".n"},   {"tan", Unary<Tan>, 2, ".n"},   {"atan", Unary<Atan>, 2, ".n"},
    {"atan2", Binary<Atan2>, 3, ".nn"}, {"pow", Binary<Pow>, 3, ".nn"}, {"floor", Unary<Floor>, 2, ".n"},
    {"ceil", Unary<Ceil>, 2, ".n"},     {"exp", Unary<Exp>, 2, ".n"},   {"srand", MathSrand, 2, ".n"},
    {"rand", MathRand, 1, nullptr},     {"fabs", Unary<Fabs>, 2, ".n"}, {"abs", MathAbs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

int32_t CRuntimeRand()
{
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int32_t>((g_randState >> 16) & 0x7FFFu);
}

void CRuntimeSrand(uint32_t seed) { g_randState = seed; }

void RegisterFunction(HSQUIRRELVM v, const SQRegFunction& function)
{
    sq_pushstring(v, function.name, -1);
    sq_newclosure(v, function.f, 0);
    sq_setparamscheck(v, function.nparamscheck, function.typemask);
    sq_setnativeclosurename(v, -1, function.name);
    sq_newslot(v, -3, SQFalse);
}

void RegisterFunctions(HSQUIRRELVM v, const SQRegFunction* functions)
{
    for (const SQRegFunction* f = functions; f->name; ++f)
        RegisterFunction(v, *f);
}

void RegisterMathLib(HSQUIRRELVM v)
{
    RegisterFunctions(v, kMathFunctions);
    sq_pushstring(v, "RAND_MAX", -1);
    sq_pushinteger(v, kRandMax);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "PI", -1);
    sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
    sq_newslot(v, -3, SQFalse);
}

} // namespace sqstd
