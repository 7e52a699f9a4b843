// A VM with its print output captured, for the virtual machine tests.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "squirrel/include/squirrel.h"

namespace sqvmtest {

inline std::string& Captured()
{
    static std::string out;
    return out;
}

inline void CapturePrint(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char buf[4096];
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    if (n > 0)
        Captured().append(buf, (size_t)(n < (int)sizeof(buf) ? n : (int)sizeof(buf) - 1));
}

// Sets the root table's slot `name` to a native closure of `f` named `name`, with the parameter
// check `nparams` and `mask` when either is given.
inline void SetGlobal(HSQUIRRELVM v, const char* name, SQFUNCTION f, SQInteger nparams = 0, const char* mask = nullptr)
{
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newclosure(v, f, 0);
    if (nparams || mask)
        sq_setparamscheck(v, nparams, mask);
    sq_setnativeclosurename(v, -1, name);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

class Vm {
public:
    Vm()
    {
        v = sq_open(1024);
        sq_setprintfunc(v, CapturePrint);
        Captured().clear();
    }
    ~Vm() { sq_close(v); }
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;

    // Compiles and runs `src` with the root table as `this`. Returns the printed text, followed by
    // "ERROR: <last error>" when the script fails, and then "UNBALANCED" when the call, ended
    // well or not, leaves more or less on the stack than the closure it called.
    std::string Run(const std::string& src)
    {
        Captured().clear();
        SQInteger top = sq_gettop(v);
        if (SQ_FAILED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), "test", SQFalse))) {
            std::string r = Captured() + "COMPILE: " + LastError();
            sq_settop(v, top);
            return r;
        }
        sq_pushroottable(v);
        std::string r;
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)))
            r = Captured() + "ERROR: " + LastError();
        else
            r = Captured();
        if (sq_gettop(v) != top + 1)
            r += "UNBALANCED";
        sq_settop(v, top);
        return r;
    }

    std::string LastError()
    {
        sq_getlasterror(v);
        std::string r;
        if (sq_gettype(v, -1) == OT_STRING) {
            const SQChar* s;
            sq_getstring(v, -1, &s);
            r = s;
        } else {
            sq_tostring(v, -1);
            const SQChar* s;
            sq_getstring(v, -1, &s);
            r = s;
            sq_pop(v, 1);
        }
        sq_pop(v, 1);
        return r;
    }

    HSQUIRRELVM v;
};

} // namespace sqvmtest
