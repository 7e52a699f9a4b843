#include "bind/core/script/ScriptAux.h"

#include "squirrel/stdlib/sqstdlib.h"

#include "src/core/base/DebugLog.h"

namespace ScriptAux {

namespace {

// The error output is the log: the reports keep their layout, and every text in them that comes
// from a script (a thrown text, a file's, a function's or a local's name, a string's value) is
// escaped as every other log line's names are, so that none can start a line of its own or reach
// the terminal as an escape.
void CompilerError(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    if (SQPRINTFUNCTION ef = sq_geterrorfunc(v)) {
        ef(v, "%s line = (%d) column = (%d) : error %s\n", ShownInLog(source).c_str(), static_cast<int>(line),
           static_cast<int>(column), ShownInLog(desc).c_str());
    }
}

// The error is shown as text whatever its type: an exception instance through its "_tostring".
SQInteger RuntimeError(HSQUIRRELVM v)
{
    SQPRINTFUNCTION ef = sq_geterrorfunc(v);
    if (!ef)
        return 0;
    if (sq_gettop(v) >= 2) {
        const SQChar* text = nullptr;
        sq_tostring(v, 2);
        const std::string shown = SQ_SUCCEEDED(sq_getstring(v, -1, &text))
                                      ? ShownInLog(std::string_view(text, static_cast<size_t>(sq_getsize(v, -1))))
                                      : std::string();
        ef(v, "\nAN ERROR HAS OCCURED [%s]\n", shown.c_str());
        sq_poptop(v);
    }
    sqstd::DumpCallStack(v, ef, &ShownInLog);
    return 0;
}

SQInteger PrintCallStackFunction(HSQUIRRELVM v)
{
    PrintCallStack(v);
    return 0;
}

SQInteger NotifyAllExceptions(HSQUIRRELVM v)
{
    SQBool on = SQFalse;
    sq_getbool(v, 2, &on);
    sq_notifyallexceptions(v, on);
    return 0;
}

} // namespace

void PrintCallStack(HSQUIRRELVM v) { sqstd::DumpCallStack(v, sq_geterrorfunc(v), &ShownInLog); }

void RegisterHandlers(HSQUIRRELVM v)
{
    sq_setcompilererrorhandler(v, CompilerError);
    sq_newclosure(v, RuntimeError, 0);
    sq_seterrorhandler(v);
    sq_pushroottable(v);
    /// printCallStack()
    /// Writes the calls on the stack, innermost first, and then their local variables to the error output.
    sqstd::RegisterFunction(v, {"printCallStack", PrintCallStackFunction, 0, nullptr});
    /// notifyAllExceptions(on: number or bool)
    /// With true (or a number other than 0) the error handler sees every error, also those a `try` catches; with
    /// false, as at the start, only those that no `try` catches.
    sqstd::RegisterFunction(v, {"notifyAllExceptions", NotifyAllExceptions, 2, ".n|b"});
    sq_poptop(v);
}

} // namespace ScriptAux
