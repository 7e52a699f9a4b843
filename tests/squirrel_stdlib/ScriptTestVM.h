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
    explicit ScriptVM(void (*registerLibraries)(HSQUIRRELVM)) : m_v(sq_open(1024))
    {
        PrintOutput().clear();
        ErrorOutput().clear();
        sq_setprintfunc(m_v, CapturePrint);
        sq_seterrorfunc(m_v, CaptureError);
        sq_pushroottable(m_v);
        registerLibraries(m_v);
        sq_poptop(m_v);
    }
    ~ScriptVM() { sq_close(m_v); }
    ScriptVM(const ScriptVM&) = delete;
    ScriptVM& operator=(const ScriptVM&) = delete;

    HSQUIRRELVM vm() const { return m_v; }

    // Compiles and runs `source`; returns "" on success, else "error: " + the last error as text.
    std::string Run(const std::string& source)
    {
        const SQInteger top = sq_gettop(m_v);
        std::string result;
        if (SQ_FAILED(
                sq_compilebuffer(m_v, source.c_str(), static_cast<SQInteger>(source.size()), "test.nut", SQTrue))) {
            result = "compile " + LastError();
        } else {
            sq_pushroottable(m_v);
            if (SQ_FAILED(sq_call(m_v, 1, SQTrue, SQTrue))) {
                result = LastError();
            } else {
                sq_tostring(m_v, -1);
                const SQChar* s = nullptr;
                sq_getstring(m_v, -1, &s);
                m_lastResult = s ? s : "";
            }
        }
        sq_settop(m_v, top);
        return result;
    }

    // Runs "return <expression>;" and gives its text, or "error: <message>".
    std::string Eval(const std::string& expression)
    {
        const std::string err = Run("return " + expression + ";");
        return err.empty() ? m_lastResult : err;
    }

    std::string LastError()
    {
        sq_getlasterror(m_v);
        sq_tostring(m_v, -1);
        const SQChar* s = nullptr;
        sq_getstring(m_v, -1, &s);
        std::string text = std::string("error: ") + (s ? s : "");
        sq_pop(m_v, 2);
        return text;
    }

private:
    HSQUIRRELVM m_v;
    std::string m_lastResult;
};

} // namespace scripttest
