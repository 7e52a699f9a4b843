#include "bind/core/script/ScriptAux.h"

#include "squirrel/stdlib/sqstdlib.h"

namespace ScriptAux {

namespace {

void CompilerError(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    if (SQPRINTFUNCTION ef = sq_geterrorfunc(v)) {
        ef(v, "%s line = (%d) column = (%d) : error %s\n", source, static_cast<int>(line), static_cast<int>(column),
           desc);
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
        if (SQ_FAILED(sq_getstring(v, -1, &text)))
            text = "";
        ef(v, "\nAN ERROR HAS OCCURED [%s]\n", text);
        sq_poptop(v);
    }
    sqstd::DumpCallStack(v, ef);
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

void PrintCallStack(HSQUIRRELVM v) { sqstd::DumpCallStack(v, sq_geterrorfunc(v)); }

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
