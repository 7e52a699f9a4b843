// The auxiliary library: the compiler and runtime error handlers and the call-stack dump.
#include "squirrel/stdlib/sqstdlib.h"

namespace sqstd {

namespace {

constexpr SQInteger kLocalLevels = 10; // levels 0..9 list their locals

// A text of the scripts as the dump shows it.
std::string Shown(SQSHOWNTEXT shown, std::string_view text)
{
    // Without `shown`, the text is cut at its first zero byte, which is where a "%s" conversion
    // would stop anyway; for example "ab\0cd" becomes "ab".
    return shown ? shown(text) : std::string(text.substr(0, text.find('\0')));
}

void PrintLocal(HSQUIRRELVM v, SQPRINTFUNCTION out, const SQChar* localName, SQSHOWNTEXT shown)
{
    const std::string shownName = Shown(shown, localName);
    const char* name = shownName.c_str();
    // Reads the value on top of the stack, which the caller pushed and pops again afterwards; a
    // type not listed below prints nothing.
    switch (sq_gettype(v, -1)) {
    case OT_NULL: out(v, "[%s] NULL\n", name); break;
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(v, -1, &i);
        out(v, "[%s] %d\n", name, static_cast<int>(i));
        break;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, -1, &f);
        out(v, "[%s] %.14g\n", name, static_cast<double>(f));
        break;
    }
    case OT_USERPOINTER: out(v, "[%s] USERPOINTER\n", name); break;
    case OT_STRING: {
        const SQChar* s = nullptr;
        sq_getstring(v, -1, &s);
        // The length comes from sq_getsize, not from a zero byte, so a string with embedded zero
        // bytes reaches `shown` whole.
        const std::string value = Shown(shown, std::string_view(s, static_cast<size_t>(sq_getsize(v, -1))));
        out(v, "[%s] \"%s\"\n", name, value.c_str());
        break;
    }
    case OT_TABLE: out(v, "[%s] TABLE\n", name); break;
    case OT_ARRAY: out(v, "[%s] ARRAY\n", name); break;
    case OT_CLOSURE: out(v, "[%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: out(v, "[%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: out(v, "[%s] GENERATOR\n", name); break;
    case OT_USERDATA: out(v, "[%s] USERDATA\n", name); break;
    case OT_THREAD: out(v, "[%s] THREAD\n", name); break;
    case OT_CLASS: out(v, "[%s] CLASS\n", name); break;
    case OT_INSTANCE: out(v, "[%s] INSTANCE\n", name); break;
    case OT_WEAKREF: out(v, "[%s] WEAKREF\n", name); break;
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, -1, &b);
        out(v, "[%s] %s\n", name, b ? "true" : "false");
        break;
    }
    default: break;
    }
}

void CompilerErrorThroughPrint(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line,
                               SQInteger column)
{
    // When no print function is set, the compiler error is dropped.
    if (SQPRINTFUNCTION pf = sq_getprintfunc(v)) {
        pf(v, "%s line = (%d) column = (%d) : error %s\n", source, static_cast<int>(line), static_cast<int>(column),
           desc);
    }
}

// The runtime error handler, run as a native closure: parameter 1 is `this` and parameter 2 the
// error, and it returns 0 values.
SQInteger RuntimeErrorThroughPrint(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_getprintfunc(v);
    if (!pf)
        return 0;
    const SQChar* err = nullptr;
    // An error that is missing or is not a string is reported as "unknown".
    if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &err))) {
        pf(v, "\nAN ERROR HAS OCCURED [%s]\n", err);
    } else {
        pf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
    }
    DumpCallStack(v, pf);
    return 0;
}

} // namespace

void DumpCallStack(HSQUIRRELVM v, SQPRINTFUNCTION out, SQSHOWNTEXT shown)
{
    if (!out)
        return;
    SQStackInfos si;
    out(v, "\nCALLSTACK\n");
    // Levels are walked outwards until sq_stackinfos fails, which is the first level with no
    // frame.
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); ++level) {
        const std::string function = Shown(shown, si.funcname ? si.funcname : "unknown");
        const std::string source = Shown(shown, si.source ? si.source : "unknown");
        out(v, "*FUNCTION [%s()] %s line [%d]\n", function.c_str(), source.c_str(), static_cast<int>(si.line));
    }
    out(v, "\nLOCALS\n");
    for (SQInteger level = 0; level < kLocalLevels; ++level) {
        // Indices are walked until sq_getlocal returns null; each hit pushes the local's value,
        // and the pop after PrintLocal keeps the stack balanced.
        for (SQUnsignedInteger seq = 0;; ++seq) {
            const SQChar* name = sq_getlocal(v, static_cast<SQUnsignedInteger>(level), seq);
            if (!name)
                break;
            PrintLocal(v, out, name, shown);
            sq_pop(v, 1);
        }
    }
}

// With no `shown`, each name and string here is cut at its first zero byte.
void PrintCallStack(HSQUIRRELVM v) { DumpCallStack(v, sq_getprintfunc(v)); }

void SetErrorHandlers(HSQUIRRELVM v)
{
    sq_setcompilererrorhandler(v, CompilerErrorThroughPrint);
    // sq_seterrorhandler takes the closure from the top of the stack.
    sq_newclosure(v, RuntimeErrorThroughPrint, 0);
    sq_seterrorhandler(v);
}

} // namespace sqstd
