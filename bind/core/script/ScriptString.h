// The engine's string library and string functions: "format" that converts every value first
// (so "%s" takes any value), "printf"/"errprintf" through the print and error functions, the
// functions added to the string default delegate, and reading strings as numbers.
#pragma once

#include <string>
#include <string_view>

#include "squirrel/include/squirrel.h"

namespace ScriptString {

// Creates, in the table on top of the stack (the root table): the class "regexp", "printf",
// "errprintf", "format", "strip", "lstrip", "rstrip" and "split".
void RegisterLibrary(HSQUIRRELVM v);
// Adds "rfind", "substr", "charAt", "replace", "split", "mbnext", "mblen", "mbsubstr" to the
// string default delegate and replaces its "tointeger"/"tofloat" with the engine's parsing.
void RegisterDelegateFunctions(HSQUIRRELVM v);

// Formats the string at stack index `fmtIndex` with the values after it. Returns false with the
// VM error set ("not enough paramters for the given format string", "invalid format", ...); the
// stack is back at its height either way.
bool Format(HSQUIRRELVM v, SQInteger fmtIndex, std::string& out);

// A string read as a number: "0x"/"0X" base 16, "0b"/"0B" base 2, text holding "." a float,
// else base 10; leading blanks and a sign allowed, the rest ignored, integers clamped to 32 bits.
// False when no digit was read.
struct ParsedNumber {
    bool isFloat = false;
    SQInteger integer = 0;
    SQFloat real = 0;
};
bool ParseNumber(const SQChar* text, ParsedNumber& out);

// Byte length of the UTF-8 character at `pos` (a run of continuation bytes counts as one
// character; 0 at a zero byte or the end of the text).
SQInteger MbCharLength(std::string_view text, SQInteger pos);
// Number of characters in the first `count` bytes (a sequence running past them counts as one).
SQInteger MbCharCount(std::string_view text, SQInteger count);

} // namespace ScriptString
