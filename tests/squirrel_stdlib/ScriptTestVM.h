// A VM for library tests: print and error output captured into strings, scripts run from text.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "squirrel/include/squirrel.h"

namespace scripttest {

inline std::string& PrintOutput()
{
    static std::string s;
    return s;
}
inline std::string& ErrorOutput()
{
    static std::string s;
    return s;
}

inline void AppendV(std::string& out, const SQChar* fmt, va_list ap)
{
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0)
        return;
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), fmt, ap);
    out.append(buf.data(), static_cast<size_t>(n));
}

inline void CapturePrint(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    AppendV(PrintOutput(), fmt, ap);
    va_end(ap);
}

inline void CaptureError(HSQUIRRELVM, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    AppendV(ErrorOutput(), fmt, ap);
    va_end(ap);
}

// Owns a VM with both output functions installed; `registerLibraries` runs with the root table on
// top of the stack.
class ScriptVM {
public:
    explicit ScriptVM(void (*registerLibraries)(HSQUIRRELVM)) : v_(sq_open(1024))
    {
        PrintOutput().clear();
        ErrorOutput().clear();
        sq_setprintfunc(v_, CapturePrint);
        sq_seterrorfunc(v_, CaptureError);
        sq_pushroottable(v_);
        registerLibraries(v_);
        sq_poptop(v_);
    }
    ~ScriptVM() { sq_close(v_); }
    ScriptVM(const ScriptVM&) = delete;
    ScriptVM& operator=(const ScriptVM&) = delete;

    HSQUIRRELVM vm() const { return v_; }

    // Compiles and runs `source`; returns "" on success, else "error: " + the last error as text.
    std::string Run(const std::string& source)
    {
        const SQInteger top = sq_gettop(v_);
        std::string result;
        if (SQ_FAILED(
                sq_compilebuffer(v_, source.c_str(), static_cast<SQInteger>(source.size()), "test.nut", SQTrue))) {
            result = "compile " + LastError();
        } else {
            sq_pushroottable(v_);
            if (SQ_FAILED(sq_call(v_, 1, SQTrue, SQTrue))) {
                result = LastError();
            } else {
                sq_tostring(v_, -1);
                const SQChar* s = nullptr;
                sq_getstring(v_, -1, &s);
                lastResult_ = s ? s : "";
            }
        }
        sq_settop(v_, top);
        return result;
    }

    // Runs "return <expression>;" and gives its text, or "error: <message>".
    std::string Eval(const std::string& expression)
    {
        const std::string err = Run("return " + expression + ";");
        return err.empty() ? lastResult_ : err;
    }

    std::string LastError()
    {
        sq_getlasterror(v_);
        sq_tostring(v_, -1);
        const SQChar* s = nullptr;
        sq_getstring(v_, -1, &s);
        std::string text = std::string("error: ") + (s ? s : "");
        sq_pop(v_, 2);
        return text;
    }

private:
    HSQUIRRELVM v_;
    std::string lastResult_;
};

} // namespace scripttest
