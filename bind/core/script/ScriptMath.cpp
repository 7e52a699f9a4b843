#include "bind/core/script/ScriptMath.h"

#include <cmath>
#include <cstdint>

#include "squirrel/src/sqvm.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace ScriptMath {

namespace {

SQFloat FloatArg(HSQUIRRELVM v, SQInteger idx) {
  SQFloat f = 0;
  sq_getfloat(v, idx, &f);
  return f;
}

template <double (*F)(double)>
SQInteger Unary(HSQUIRRELVM v) {
  sq_pushfloat(v, static_cast<SQFloat>(F(static_cast<double>(FloatArg(v, 2)))));
  return 1;
}

template <double (*F)(double, double)>
SQInteger Binary(HSQUIRRELVM v) {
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

// Absolute value with 32-bit wrapping: the smallest integer stays itself.
SQInteger IntAbs(SQInteger n) { return n < 0 ? static_cast<SQInteger>(0u - static_cast<uint32_t>(n)) : n; }

SQInteger MathSrand(HSQUIRRELVM v) {
  SQInteger seed = 0;
  if (SQ_FAILED(sq_getinteger(v, 2, &seed))) return sq_throwerror(v, "invalid param");
  sqstd::CRuntimeSrand(static_cast<uint32_t>(seed));
  return 0;
}

SQInteger MathRand(HSQUIRRELVM v) {
  sq_pushinteger(v, sqstd::CRuntimeRand());
  return 1;
}

SQInteger MathIAbs(HSQUIRRELVM v) {
  SQInteger n = 0;
  sq_getinteger(v, 2, &n);
  sq_pushinteger(v, IntAbs(n));
  return 1;
}

// An integer stays an integer, a float stays a float.
SQInteger MathAbs(HSQUIRRELVM v) {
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
SQInteger Extreme(HSQUIRRELVM v, bool wantLess) {
  const SQInteger top = sq_gettop(v);
  SQInteger best = 2;
  for (SQInteger i = 3; i <= top; ++i) {
    SQInteger res = 0;
    // Copies: a "_cmp" metamethod may grow (and move) the stack.
    const sq::SQObjectPtr candidate = v->GetAt(v->_stackbase + i - 1);
    const sq::SQObjectPtr current = v->GetAt(v->_stackbase + best - 1);
    if (!v->ObjCmp(candidate, current, res)) return SQ_ERROR;
    if (wantLess ? res < 0 : res > 0) best = i;
  }
  sq_push(v, best);
  return 1;
}

SQInteger MathMin(HSQUIRRELVM v) { return Extreme(v, true); }
SQInteger MathMax(HSQUIRRELVM v) { return Extreme(v, false); }

const SQRegFunction kFunctions[] = {
    {"sqrt", Unary<Sqrt>, 2, ".n"},
    {"sin", Unary<Sin>, 2, ".n"},
    {"cos", Unary<Cos>, 2, ".n"},
    {"asin", Unary<Asin>, 2, ".n"},
    {"acos", Unary<Acos>, 2, ".n"},
    {"log", Unary<Log>, 2, ".n"},
    {"log10", Unary<Log10>, 2, ".n"},
    {"tan", Unary<Tan>, 2, ".n"},
    {"atan", Unary<Atan>, 2, ".n"},
    {"atan2", Binary<Atan2>, 3, ".nn"},
    {"pow", Binary<Pow>, 3, ".nn"},
    {"floor", Unary<Floor>, 2, ".n"},
    {"ceil", Unary<Ceil>, 2, ".n"},
    {"exp", Unary<Exp>, 2, ".n"},
    {"srand", MathSrand, 2, ".n"},
    {"rand", MathRand, 1, nullptr},
    {"fabs", Unary<Fabs>, 2, ".n"},
    {"iabs", MathIAbs, 2, ".n"},
    {"abs", MathAbs, 2, ".n"},
    {"min", MathMin, -2, nullptr},
    {"max", MathMax, -2, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void RegisterLibrary(HSQUIRRELVM v) {
  sqstd::RegisterFunctions(v, kFunctions);
  sq_pushstring(v, "RAND_MAX", -1);
  sq_pushinteger(v, sqstd::kRandMax);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "PI", -1);
  sq_pushfloat(v, static_cast<SQFloat>(3.14159265358979323846));
  sq_newslot(v, -3, SQFalse);
}

}  // namespace ScriptMath
