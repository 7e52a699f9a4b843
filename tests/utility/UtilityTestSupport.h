#pragma once
// Helpers of the utility class tests: documents and bytes made for scripts by test natives, and
// a folder of packed files as the one search directory and the web data folder.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "squirrel/include/squirrel.h"
#include "tests/host/ScriptHostHarness.h"

// Binds the test natives on the root table:
//   psb(json)        a new PSBObject owning the document the JSON describes
//   binary([bytes])  a new Binary owning the bytes of an array of integers
//   hex(binary)      the bytes of a Binary as lower-case hexadecimal text
void BindTestNatives(HSQUIRRELVM v);

// The value of a script as text, "error: ..." when it raised: statements, then after the last ";"
// the expression whose value is wanted ("local f = FileInfo(); f.getPath()"). Keep ";" out of the
// strings of the script.
std::string Value(ScriptHost& host, const std::string& script);

// One script case: its value (see Value) must read as `result`.
struct ScriptCase {
    const char* name;
    const char* script;
    const char* result;
};
// Checks the cases in order on one host (later cases see what earlier ones did).
void ExpectValues(ScriptHost& host, std::initializer_list<ScriptCase> cases);

// The text of the value at `idx` of `v` ("null" for null).
std::string TextAt(HSQUIRRELVM v, SQInteger idx);

// Calls the native of a metamethod with `self` and `arg` (script expressions; an empty `arg` for
// none) as the machine would, and gives its result as text or "error: ...". Scripts reach
// metamethods only through operators, and the machine hands those only some operands (comparisons
// only values of the same type).
template <class T>
std::string CallMetamethod(ScriptHost& host, const std::string& self, SQInteger (T::*method)(HSQUIRRELVM),
                           const std::string& arg);

// The PSB document a JSON description makes (the test fails on a bad description).
std::vector<uint8_t> EncodeDocument(const std::string& json);

// A fresh folder that is the first search directory and, through its "web" subfolder, the web data
// folder; removed again with every directory setting.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // Writes `name` + ".m" in the packed form the game ships files in.
    void WritePacked(const std::string& name, const std::vector<uint8_t>& bytes);
    // Writes a plain file at `relative` below the folder.
    void WritePlain(const std::string& relative, const std::string& text);
    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

template <class T>
std::string CallMetamethod(ScriptHost& host, const std::string& self, SQInteger (T::*method)(HSQUIRRELVM),
                           const std::string& arg)
{
    const std::string error =
        host.Run("::__self <- (" + self + "); ::__arg <- (" + (arg.empty() ? "null" : arg) + ");");
    if (!error.empty())
        return "error: " + error;
    HSQUIRRELVM v = sqobject::GetVM();
    const SQInteger top = sq_gettop(v);
    HSQUIRRELVM call = sq_newthread(v, 64);
    for (const char* name : {"__self", "__arg"}) {
        if (name == std::string("__arg") && arg.empty())
            break;
        sq_pushroottable(call);
        sq_pushstring(call, name, -1);
        sq_get(call, -2);
        sq_remove(call, -2);
    }
    std::string text = "error: no native";
    if (T* native = sqobject::ThisNative<T>(call)) {
        const SQInteger results = (native->*method)(call);
        if (results < 0) {
            sq_getlasterror(call);
            text = "error: " + TextAt(call, -1);
        } else {
            text = results ? TextAt(call, -1) : "null";
        }
    }
    sq_settop(v, top);
    host.Run("::__self <- null; ::__arg <- null;");
    return text;
}
