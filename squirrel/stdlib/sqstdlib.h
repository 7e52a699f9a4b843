// The standard libraries scripts get besides the base library: math, string (format, strip,
// split and the "regexp" class) and the auxiliary error handlers with the call-stack dump.
//
// These are the stock libraries as the stand-alone interpreter offers them. The engine layers its
// own changes over them (bind/core/script) and reuses the pieces declared here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "squirrel/include/squirrel.h"

namespace sqstd {

// Each Register* call creates its slots in the table on top of the stack of `v` (usually the
// root table) and leaves the stack as it was.
void RegisterMathLib(HSQUIRRELVM v);
void RegisterStringLib(HSQUIRRELVM v);
// The class "regexp" alone (part of the string library).
void RegisterRegexpClass(HSQUIRRELVM v);
// Creates one native closure slot per entry (name, function, parameter check, mask). The script
// reference notes where each table was registered, the caller's file and line (sqlibraryrecord.h).
void RegisterFunctions(HSQUIRRELVM v, const SQRegFunction* functions, const char* file = __builtin_FILE(),
                       unsigned line = __builtin_LINE());
void RegisterFunction(HSQUIRRELVM v, const SQRegFunction& function, const char* file = __builtin_FILE(),
                      unsigned line = __builtin_LINE());

// Installs the compiler error handler and the runtime error handler (report plus call-stack dump),
// both writing through the print function.
void SetErrorHandlers(HSQUIRRELVM v);
// Everything the stand-alone runner `sq` gives its scripts besides the base library: the math and
// string libraries and the error handlers, in the table on top of the stack (the root table).
// The engine's script reference compares its own library with this one to mark what `sq` lacks.
void RegisterRunnerLibraries(HSQUIRRELVM v);
// How a dump shows a text that comes from scripts (a function's, a file's or a local's name, a
// string's value, all of it): the text whole, NUL and all, as the output may show it.
using SQSHOWNTEXT = std::string (*)(std::string_view text);
// The call-stack dump of `v` ("CALLSTACK" levels from 1 outwards, then "LOCALS" of levels 0..9)
// written through `out`; nothing when `out` is null. With `shown`, each name and string value goes
// through it (an output that escapes control bytes); without, each is written up to a zero byte.
void DumpCallStack(HSQUIRRELVM v, SQPRINTFUNCTION out, SQSHOWNTEXT shown = nullptr);
// The dump through the print function.
void PrintCallStack(HSQUIRRELVM v);

// The command-line arguments a script is run with, as the stand-alone runner gives them (and the
// engine gives its main script): the slot "ARGS" of the table on top of the stack (the root
// table), an array of the arguments as strings in their order, without the program's own options
// and the script's path. An earlier "ARGS" is replaced; the stack is left as it was.
void SetScriptArguments(HSQUIRRELVM v, const std::vector<std::string>& arguments);
// Whether the closure at `idx` can take `count` arguments as its parameters: it declares exactly
// that many besides `this`. A script file's main function declares none, so it is called without
// them and its script reads ARGS.
bool TakesArguments(HSQUIRRELVM v, SQInteger idx, size_t count);

// The generator behind "rand"/"srand": the classic C runtime's linear congruential generator
// (state * 214013 + 2531011, result bits 16..30), one state per thread, starting at 1. Engine
// code that promises "the same generator as the script's rand" calls these.
constexpr int32_t kRandMax = 32767;
int32_t CRuntimeRand();
void CRuntimeSrand(uint32_t seed);

// One "%" conversion of a format string: flags, width, precision and conversion letter.
struct FormatSpec {
    std::string text;    // "%" + flags + width + precision + conversion, as given to printf
    char conversion = 0; // the conversion character
};
enum class FormatKind { Integer, Float, String, Invalid };
// Reads the conversion starting at the '%' at `pos` of `fmt` (length `len`) and moves `pos`
// past it. Returns the error message ("width format too long", "precision format too long",
// "format too long") or null. The conversion character is not judged here.
const char* ReadFormatSpec(const char* fmt, size_t len, size_t& pos, FormatSpec& spec);
FormatKind FormatKindOf(char conversion);
// Append one formatted value (C printf rules, floats printed as double, 32-bit integers).
void AppendFormattedInteger(std::string& out, const FormatSpec& spec, SQInteger value);
void AppendFormattedFloat(std::string& out, const FormatSpec& spec, SQFloat value);
void AppendFormattedString(std::string& out, const FormatSpec& spec, const SQChar* value);

// The library's "strip", "lstrip", "rstrip" (2, ".s") and "split" (3, ".ss") natives.
SQInteger StringStrip(HSQUIRRELVM v);
SQInteger StringLStrip(HSQUIRRELVM v);
SQInteger StringRStrip(HSQUIRRELVM v);
SQInteger StringSplit(HSQUIRRELVM v);

} // namespace sqstd
