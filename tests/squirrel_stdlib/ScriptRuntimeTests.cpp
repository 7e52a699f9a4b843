// The engine's script language: readers, exception class, error output, format/printf, the math,
// container, closure and string additions and number parsing.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>

#include "bind/core/script/ScriptRuntime.h"
#include "tests/squirrel_stdlib/ScriptTestVM.h"

using scripttest::ErrorOutput;
using scripttest::PrintOutput;
using scripttest::ScriptVM;

namespace {

// A script expression, and the text ScriptVM::Eval gives for it: the value's text, or "error: ..."
// when evaluation throws.
struct EvalCase {
    const char* expression;
    const char* expected;
};

// Every case is checked even after a failure, and the expression is attached to the message so the
// failing row is named.
void ExpectEvals(ScriptVM& vm, const EvalCase* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(vm.Eval(cases[i].expression), cases[i].expected) << cases[i].expression;
    }
}

// Deduces N from the array, so a test passes its table alone.
template <size_t N>
void ExpectEvals(ScriptVM& vm, const EvalCase (&cases)[N])
{
    ExpectEvals(vm, cases, N);
}

class ScriptRuntime : public ::testing::Test {
protected:
    ScriptVM vm{RegisterScriptRuntime};
};

// ---- readers -------------------------------------------------------------------------------

TEST_F(ScriptRuntime, NumberAndFlagReadersFollowTheEngineRule)
{
    // The integer, float and bool readers accept numbers and bools and refuse strings and null.
    // Each output is preset to a sentinel (77, 7.5, 2) that a refused read must leave untouched. A
    // float becomes an integer by truncation toward zero: -2.9 gives -2 and -0.7 gives 0. The bool
    // follows that truncated value, so 0.5 and -0.7 read false while -2.9 reads true.
    HSQUIRRELVM v = vm.vm();
    struct Case {
        const char* name;
        void (*push)(HSQUIRRELVM);
        bool intOk;
        SQInteger i;
        bool floatOk;
        SQFloat f;
        bool boolOk;
        SQBool b;
    };
    const Case cases[] = {
        {"0.5", [](HSQUIRRELVM v) { sq_pushfloat(v, 0.5f); }, true, 0, true, 0.5f, true, SQFalse},
        {"-0.7", [](HSQUIRRELVM v) { sq_pushfloat(v, -0.7f); }, true, 0, true, -0.7f, true, SQFalse},
        {"-2.9", [](HSQUIRRELVM v) { sq_pushfloat(v, -2.9f); }, true, -2, true, -2.9f, true, SQTrue},
        {"-1.0", [](HSQUIRRELVM v) { sq_pushfloat(v, -1.0f); }, true, -1, true, -1.0f, true, SQTrue},
        {"2", [](HSQUIRRELVM v) { sq_pushinteger(v, 2); }, true, 2, true, 2.0f, true, SQTrue},
        {"0", [](HSQUIRRELVM v) { sq_pushinteger(v, 0); }, true, 0, true, 0.0f, true, SQFalse},
        {"true", [](HSQUIRRELVM v) { sq_pushbool(v, SQTrue); }, true, 1, true, 1.0f, true, SQTrue},
        {"false", [](HSQUIRRELVM v) { sq_pushbool(v, SQFalse); }, true, 0, true, 0.0f, true, SQFalse},
        {"string", [](HSQUIRRELVM v) { sq_pushstring(v, "1", -1); }, false, 77, false, 7.5f, false, 2},
        {"null", [](HSQUIRRELVM v) { sq_pushnull(v); }, false, 77, false, 7.5f, false, 2},
    };
    // Push, read three ways, then pop, so each case reads its own value at the top of an otherwise
    // unchanged stack.
    for (const Case& c : cases) {
        c.push(v);
        SQInteger i = 77;
        SQFloat f = 7.5f;
        SQBool b = 2;
        EXPECT_EQ(SQ_SUCCEEDED(sq_getinteger(v, -1, &i)), c.intOk) << c.name;
        EXPECT_EQ(i, c.i) << c.name;
        EXPECT_EQ(SQ_SUCCEEDED(sq_getfloat(v, -1, &f)), c.floatOk) << c.name;
        EXPECT_EQ(f, c.f) << c.name;
        EXPECT_EQ(SQ_SUCCEEDED(sq_getbool(v, -1, &b)), c.boolOk) << c.name;
        EXPECT_EQ(b, c.b) << c.name;
        sq_poptop(v);
    }
}

// An index or position is a number in the integers: a float is truncated toward zero from the
// first float below -2^31 exclusive up to the last below 2^31; NaN, the infinities and floats past
// those ends are no index.
TEST_F(ScriptRuntime, IndexReaderRefusesWhatIsNoIndex)
{
    // At this magnitude floats are 256 apart below -2^31 and 128 apart below 2^31. So
    // -2147483904.0 is the first float below -2^31, and 2147483520.0 is 2^31 - 128, the last float
    // below 2^31. The first is refused and the second is kept whole.
    HSQUIRRELVM v = vm.vm();
    const struct Case {
        const char* name;
        void (*push)(HSQUIRRELVM);
        bool ok;
        SQInteger i;
    } cases[] = {
        {"-2^31, the lowest integer", [](HSQUIRRELVM v) { sq_pushfloat(v, -2147483648.0f); }, true, INT32_MIN},
        // (-2^31 - 1 is no single float: it is held as -2^31, the lowest integer)
        {"-2147483649.0", [](HSQUIRRELVM v) { sq_pushfloat(v, static_cast<SQFloat>(-2147483649.0)); }, true, INT32_MIN},
        {"the float below -2^31", [](HSQUIRRELVM v) { sq_pushfloat(v, -2147483904.0f); }, false, 77},
        {"-1.0", [](HSQUIRRELVM v) { sq_pushfloat(v, -1.0f); }, true, -1},
        {"the float below 2^31", [](HSQUIRRELVM v) { sq_pushfloat(v, 2147483520.0f); }, true, 2147483520},
        {"2^31", [](HSQUIRRELVM v) { sq_pushfloat(v, 2147483648.0f); }, false, 77},
        {"1e12", [](HSQUIRRELVM v) { sq_pushfloat(v, 1e12f); }, false, 77},
        {"NaN", [](HSQUIRRELVM v) { sq_pushfloat(v, std::numeric_limits<SQFloat>::quiet_NaN()); }, false, 77},
        {"infinity", [](HSQUIRRELVM v) { sq_pushfloat(v, std::numeric_limits<SQFloat>::infinity()); }, false, 77},
        {"-2.9", [](HSQUIRRELVM v) { sq_pushfloat(v, -2.9f); }, true, -2},
        {"2", [](HSQUIRRELVM v) { sq_pushinteger(v, 2); }, true, 2},
        {"true", [](HSQUIRRELVM v) { sq_pushbool(v, SQTrue); }, true, 1},
        {"string", [](HSQUIRRELVM v) { sq_pushstring(v, "1", -1); }, false, 77},
    };
    // i is reset to 77 before each read, so a refused index shows up as the sentinel.
    for (const Case& c : cases) {
        c.push(v);
        SQInteger i = 77;
        EXPECT_EQ(SQ_SUCCEEDED(sq_getindex(v, -1, &i)), c.ok) << c.name;
        EXPECT_EQ(i, c.i) << c.name;
        sq_poptop(v);
    }
}

// NaN and floats outside the integers as an index, a slice bound or a position fail or find
// nothing, as one past the end does (never the first element); counts and sizes read them by
// the saturating rule.
TEST_F(ScriptRuntime, NumbersThatAreNoIndex)
{
    // Both values are script globals. big is held as a single-precision float, which is why the
    // errors show 999999995904 rather than 10^12.
    ASSERT_EQ(vm.Run("nan <- 0.0 / 0.0; big <- 1.0e12;"), "");
    const EvalCase cases[] = {
        {"[1, 2, 3][nan]", "error: the index '-nan' does not exist"},
        {"[1, 2, 3][big]", "error: the index '999999995904' does not exist"},
        {"[1, 2, 3][-big]", "error: the index '-999999995904' does not exist"},
        {"\"abc\"[nan]", "error: the index '-nan' does not exist"},
        {"\"abc\"[big]", "error: the index '999999995904' does not exist"},
        {"(function() { local a = [1, 2, 3]; a[nan] = 9; return a[0] })()", "error: the index '-nan' does not exist"},
        {"[1, 2, 3].insert(nan, 9)", "error: index out of range"},
        {"[1, 2, 3].insert(big, 9)", "error: index out of range"},
        {"[1, 2, 3].remove(nan)", "error: idx out of range"},
        {"[1, 2, 3].remove(-big)", "error: idx out of range"},
        {"[1, 2, 3].slice(nan)", "error: wrong indexes"},
        {"[1, 2, 3].slice(0, nan)", "error: wrong indexes"},
        {"[1, 2, 3].slice(0, big)", "error: wrong indexes"},
        {"\"abc\".slice(nan)", "error: wrong indexes"},
        {"\"abc\".slice(-big)", "error: wrong indexes"},
        {"\"abc\".find(\"a\", nan) == null", "true"},
        {"\"abc\".find(\"c\", 2.9)", "2"},
        {"\"abc\".substr(nan)", "error: wrong indexes"},
        {"\"abc\".substr(big)", "error: wrong indexes"},
        {"\"abc\".charAt(nan)", "error: slice out of range"},
        {"\"abc\".rfind(\"a\", nan) == null", "true"},
        {"\"abc\".mbnext(nan)", "0"},
        {"\"abc\".mbsubstr(nan)", "error: wrong indexes"},
        {"[1, 2, 3].splice(nan)", "error: wrong indexes"},
        {"[1, 2, 3].splice(big)", "error: wrong indexes"},
        {"regexp(\"a\").search(\"aaa\", nan) == null", "true"},
        {"regexp(\"a\").capture(\"aaa\", big) == null", "true"},
        {"getstackinfos(nan) == null", "true"},
        {"(function(...) { return vargv[nan] })(7)", "error: vargv index out of range"},
        // counts and sizes
        {"(function() { local a = [1, 2, 3]; a.resize(nan); return a.len() })()", "0"},
        {"\"abc\".substr(1, nan).len()", "0"},
        {"[1, 2, 3].splice(1, big)", "error: slice out of range"},
    };
    // Each of these calls must fail or find nothing: none may fall back to index 0. resize and the
    // counts of substr and splice read the value as a count.
    ExpectEvals(vm, cases);
}

TEST(ScriptRuntimeApi, SetExceptionClassRefusesNonClassesAndLeavesTheStack)
{
    // Uses a bare VM opened with sq_open, without the runtime's registrations, to exercise the C
    // API on its own.
    HSQUIRRELVM v = sq_open(64);
    sq_pushinteger(v, 3);
    const SQInteger top = sq_gettop(v);
    // The integer on top is no class, so the call fails and leaves that integer where it was.
    EXPECT_TRUE(SQ_FAILED(sq_setexceptionclass(v)));
    EXPECT_EQ(sq_gettop(v), top);
    // sq_getlasterror pushes the error value above the integer, so two values are popped below.
    sq_getlasterror(v);
    const SQChar* msg = nullptr;
    sq_getstring(v, -1, &msg);
    EXPECT_STREQ(msg, "ivalid type");
    sq_pop(v, 2);
    sq_newclass(v, SQFalse);
    // On success the class is consumed: top was 1 and becomes 0.
    EXPECT_TRUE(SQ_SUCCEEDED(sq_setexceptionclass(v)));
    EXPECT_EQ(sq_gettop(v), top - 1);
    sq_close(v);
}

// Pushes the last error, copies its text, treating a missing string as empty, and pops it, so
// callers keep the stack balanced.
std::string LastErrorText(HSQUIRRELVM v)
{
    sq_getlasterror(v);
    const SQChar* msg = nullptr;
    sq_getstring(v, -1, &msg);
    std::string text = msg ? msg : "";
    sq_poptop(v);
    return text;
}

TEST(ScriptRuntimeApi, ArrayRemoveValueAndClosureEnvCheckTheirOperands)
{
    HSQUIRRELVM v = sq_open(64);
    // fewer than two values on the stack
    sq_newarray(v, 0);
    // Only the array is on the stack, so the value to remove is missing.
    EXPECT_TRUE(SQ_FAILED(sq_arrayremovevalue(v, -1, SQTrue)));
    EXPECT_EQ(LastErrorText(v), "not enough params in the stack");
    // not an array
    sq_pushinteger(v, 1);
    sq_pushinteger(v, 1);
    // Slot -2 is now the first of two integers, which is not an array. The stack is then cleared
    // to 0.
    EXPECT_TRUE(SQ_FAILED(sq_arrayremovevalue(v, -2, SQTrue)));
    EXPECT_EQ(LastErrorText(v), "wrong argument type, expected 'array' got 'integer'");
    sq_settop(v, 0);
    // [1, 2, 1] without the first 1, value popped
    sq_newarray(v, 0);
    for (SQInteger n : {1, 2, 1}) {
        // sq_arrayappend pops each pushed value into the array at -2.
        sq_pushinteger(v, n);
        sq_arrayappend(v, -2);
    }
    // The float 1.0 removes the integer 1, so values are compared numerically. SQFalse removes
    // only the first match, leaving [2, 1]. The value to remove is popped, so only the array
    // remains.
    sq_pushfloat(v, 1.0f);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayremovevalue(v, 1, SQFalse)));
    EXPECT_EQ(sq_gettop(v), 1);
    EXPECT_EQ(sq_getsize(v, 1), 2);
    sq_settop(v, 0);
    // the environment of slot 1 must belong to a closure
    sq_pushinteger(v, 5);
    EXPECT_TRUE(SQ_FAILED(sq_getclosureenv(v)));
    EXPECT_EQ(LastErrorText(v), "the target is not a closure");
    // The refused value stays on the stack.
    EXPECT_EQ(sq_gettop(v), 1);
    sq_close(v);
}

// ---- error output --------------------------------------------------------------------------

TEST_F(ScriptRuntime, ErrorChannelFunctionsWriteThroughTheErrorFunction)
{
    // errprint and errprintf go to the error function and print goes to the print function. Calls
    // add no separators, so "12", " x" and "|7|1" join into "12 x|7|1".
    ASSERT_EQ(vm.Run("errprint(12); errprint(\" x\"); errprintf(\"|%d|%s\", 7, [1].len()); print(\"p\");"), "");
    EXPECT_EQ(ErrorOutput(), "12 x|7|1");
    EXPECT_EQ(PrintOutput(), "p");
    // Cleared so the call stack text below has to begin at position 0.
    ErrorOutput().clear();
    ASSERT_EQ(vm.Run("function f() { local z = \"s\"; printCallStack(); } f();"), "");
    EXPECT_EQ(ErrorOutput().rfind("\nCALLSTACK\n*FUNCTION [f()] test.nut line [1]\n", 0), 0u) << ErrorOutput();
    EXPECT_NE(ErrorOutput().find("[z] \"s\"\n"), std::string::npos);
}

TEST_F(ScriptRuntime, CompileErrorsGoToTheErrorFunction)
{
    ErrorOutput().clear();
    // The run returns the error with a "compile error: " prefix. The error function separately
    // gets the file name, line and column.
    const std::string err = vm.Run("local x = ;");
    EXPECT_EQ(err.rfind("compile error: ", 0), 0u);
    EXPECT_EQ(ErrorOutput().rfind("test.nut line = (1) column = (", 0), 0u) << ErrorOutput();
    EXPECT_EQ(PrintOutput(), "");
}

TEST_F(ScriptRuntime, NotifyAllExceptionsReportsCaughtErrors)
{
    const char* caught = "try { throw \"c\"; } catch (e) {}";
    struct Case {
        const char* setting;
        bool reported;
    };
    // Any nonzero number or true turns reporting on, including 2.5. Zero, 0.0 and false turn it
    // off. Each setting is applied before the caught throw runs.
    const Case cases[] = {{"1", true}, {"0", false}, {"true", true}, {"0.0", false}, {"2.5", true}, {"false", false}};
    for (const Case& c : cases) {
        ASSERT_EQ(vm.Run(std::string("notifyAllExceptions(") + c.setting + ");"), "") << c.setting;
        ErrorOutput().clear();
        ASSERT_EQ(vm.Run(caught), "");
        EXPECT_EQ(ErrorOutput().find("AN ERROR HAS OCCURED [c]") != std::string::npos, c.reported) << c.setting;
    }
    // A string and a missing argument are both refused. The first is refused by the parameter type
    // check, which lists integer, float and bool.
    EXPECT_EQ(vm.Run("notifyAllExceptions(\"on\");"),
              "error: parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'");
    EXPECT_EQ(vm.Run("notifyAllExceptions();"), "error: wrong number of parameters");
}

// ---- format, printf ------------------------------------------------------------------------

TEST_F(ScriptRuntime, FormatConvertsEveryValueFirst)
{
    // Each argument is read for its specifier: %d truncates 2.9 to 2 and reads true as 1, while %s
    // takes any value's text, using an instance's _tostring. Errors name the missing argument, the
    // wrong type, an unknown specifier, or a width, precision or flag run past the allowed length.
    const EvalCase cases[] = {
        {"format(\"%s|%d|%5.2f|%%|%x\", true, 2.9, 3.14159, 255)", "true|2| 3.14|%|ff"},
        {"format(\"%s %s %s\", 1, 2.5, true)", "1 2.5 true"},
        {"format(\"%d %d\", true, false)", "1 0"},
        {"format(\"%s|%s\", [1].len(), \"\")", "1|"},
        {"format(\"%s\", class { function _tostring() { return \"T\"; } }())", "T"},
        {"format(\"%-4s|%c\", \"ab\", 65)", "ab  |A"},
        {"format(\"%d %d\", 1)", "error: not enough paramters for the given format string"},
        {"format(\"%f\", \"x\")", "error: float expected for the specified format"},
        {"format(\"%d\", \"x\")", "error: integer expected for the specified format"},
        {"format(\"%d\", null)", "error: integer expected for the specified format"},
        {"format(\"%z\", 1)", "error: invalid format"},
        {"format(\"%s %z\", 1, 2)", "error: invalid format"},
        {"format(\"%123d\", 1)", "error: width format too long"},
        {"format(\"%.123f\", 1.0)", "error: precision format too long"},
        {"format(\"%--------------------5d\", 1)", "error: format too long"},
        {"format(\"100%%\")", "100%"},
        {"format(5)", "error: parameter 1 has an invalid type 'integer' ; expected: 'string'"},
    };
    ExpectEvals(vm, cases);
}

TEST_F(ScriptRuntime, FormatFailuresLeaveTheStackAsItWas)
{
    // Each of the 50 calls converts two arguments before failing at %z. A top of 0 afterwards
    // shows the failure drops what it pushed; otherwise the stack would grow on every loop.
    ASSERT_EQ(vm.Run("for (local i = 0; i < 50; i++) { try { format(\"%s %s %z\", i, i, i); } catch (e) {} }"), "");
    EXPECT_EQ(sq_gettop(vm.vm()), 0);
}

// What RecordPrint last received. width stays -1 unless the format was "%*s".
struct PrintCall {
    std::string format;
    int width = -1;
    std::string text;
};
// Global because the print function is a plain function pointer with no user data to carry a
// target.
PrintCall g_printCall;

// The format is always recorded, but the variable arguments are read only for "%*s": first the int
// width, then the text pointer.
void RecordPrint(HSQUIRRELVM, const SQChar* fmt, ...)
{
    g_printCall.format = fmt;
    if (std::strcmp(fmt, "%*s") == 0) {
        va_list ap;
        va_start(ap, fmt);
        g_printCall.width = va_arg(ap, int);
        g_printCall.text = va_arg(ap, const char*);
        va_end(ap);
    }
}

TEST_F(ScriptRuntime, PrintfHandsTheTextWithItsWidth)
{
    sq_setprintfunc(vm.vm(), RecordPrint);
    ASSERT_EQ(vm.Run("printf(\"%d%%\", 5);"), "");
    EXPECT_EQ(g_printCall.format, "%*s");
    // printf hands over text that is already formatted, with a width of 2, equal to the length of
    // "5%".
    EXPECT_EQ(g_printCall.width, 2);
    EXPECT_EQ(g_printCall.text, "5%");
    // unset output functions drop the text, and format errors still fail
    sq_setprintfunc(vm.vm(), nullptr);
    sq_seterrorfunc(vm.vm(), nullptr);
    EXPECT_EQ(vm.Run("printf(\"%d\", 1); errprintf(\"x\"); errprint(1);"), "");
    EXPECT_EQ(vm.Run("printf(\"%d\");"), "error: not enough paramters for the given format string");
}

// ---- math ----------------------------------------------------------------------------------

TEST_F(ScriptRuntime, MathKeepsIntegersAndFloatsApart)
{
    // abs keeps the argument's type, and iabs truncates then returns an integer. min and max
    // return the first smallest or largest argument as is, so max(2, 2.0) gives the integer 2.
    // Mixed strings and numbers fail the comparison. A bool is refused as abs's argument.
    const EvalCase cases[] = {
        {"abs(-3) + \" \" + typeof abs(-3)", "3 integer"},
        {"abs(-2.5) + \" \" + typeof abs(-2.5)", "2.5 float"},
        {"abs(-2147483647 - 1)", "-2147483648"},
        {"iabs(-2.9) + \" \" + typeof iabs(-2.9)", "2 integer"},
        {"max(2, 2.0) + \" \" + typeof max(2, 2.0)", "2 integer"},
        {"min(3, 1.5, 1, 7)", "1"},
        {"min(3, 1.5, 7)", "1.5"},
        {"(function() { local a = \"a\", b = \"a\"; return min(\"b\", a, b); })()", "a"},
        {"max(5)", "5"},
        {"min()", "error: wrong number of parameters"},
        {"max(1, \"x\")", "error: comparsion between 'x' and '1'"},
        {"abs(true)", "error: parameter 1 has an invalid type 'bool' ; expected: 'integer|float'"},
        {"PI + \" \" + typeof PI", "3.14159 float"},
        {"PI == 3.1415927", "true"},
        {"RAND_MAX", "32767"},
        {"typeof floor(2.5) + \" \" + floor(2.5) + \" \" + pow(2, 10) + \" \" + sqrt(16)", "float 2 1024 4"},
        {"(function() { srand(1); return rand() + \" \" + rand() + \" \" + rand() + \" \" + rand(); })()",
         "41 18467 6334 26500"},
    };
    ExpectEvals(vm, cases);
}

TEST_F(ScriptRuntime, MinReturnsTheFirstSmallestArgumentItself)
{
    // Strings are interned, so identity cannot be told apart; tables can.
    ASSERT_EQ(vm.Run("a <- \"a\"; b <- \"a\"; r <- min(\"b\", a, b);"), "");
    // strings are interned, so identity cannot be told apart; tables can
    ASSERT_EQ(vm.Run(R"SQ(
class V { n = 0; constructor(x) { n = x; } function _cmp(o) { return n - o.n; } }
p <- V(1); q <- V(1); big <- V(3);
r <- min(big, p, q);)SQ"),
              "");
    // p and q compare equal through _cmp, and r is p, the first one. Likewise max keeps big ahead
    // of the equal V(3).
    EXPECT_EQ(vm.Eval("r == p"), "true");
    EXPECT_EQ(vm.Eval("max(p, big, V(3)) == big"), "true");
}

// ---- containers and closures ---------------------------------------------------------------

TEST_F(ScriptRuntime, ArrayAndTableSearches)
{
    // find and includes compare numerically, so 2 finds 2.0 at index 1 but not "2".
    // includeCount(1) counts 1 and 1.0 but not "1" or true. On a table, find and findall give keys
    // rather than positions.
    const EvalCase cases[] = {
        {"[1, 2.0, \"2\"].find(2)", "1"},
        {"[1, 2].find(3) == null", "true"},
        {"[1, 2, 2].findall(2).len() + \":\" + [1, 2, 2].findall(2)[0] + \",\" + [1, 2, 2].findall(2)[1]", "2:1,2"},
        {"[].includes(null)", "false"},
        {"[null].includes(null)", "true"},
        {"[1, \"1\", 1.0, true].includeCount(1)", "2"},
        {"{a = 1, b = 2, c = 1}.includeCount(1)", "2"},
        {"{a = 1, b = 2}.find(2)", "b"},
        {"{a = 1}.find(5) == null", "true"},
        {"{x = 9}.findall(9)[0]", "x"},
        {"{x = 9}.includes(9.0)", "true"},
        {"{x = 1, y = 2}.keys().len()", "2"},
        {"[1, 2].find()", "error: wrong number of parameters"},
    };
    ExpectEvals(vm, cases);
    // keys come in iteration order
    ASSERT_EQ(vm.Run("t <- {k1 = 1, k2 = 2, k3 = 3}\n s1 <- \"\"; foreach (k, v in t) s1 += k; s2 <- \"\";"
                     "foreach (k in t.keys()) s2 += k;"),
              "");
    EXPECT_EQ(vm.Eval("s1 == s2"), "true");
}

TEST_F(ScriptRuntime, ArrayRemoveSpliceJoin)
{
    // removeValue removes every match unless its second argument is false. splice(start, count,
    // items...) returns the removed part and inserts the items in its place. A negative start
    // counts from the end, and a count of 0 with items is refused. splice() with no arguments
    // empties the array. In join, an empty first element adds no separator, while an empty middle
    // one still does.
    const EvalCase cases[] = {
        {"(function() { local a = [1, 2, 1, 3]; a.removeValue(1); return a.join(\",\"); })()", "2,3"},
        {"(function() { local a = [1, 2, 1, 3]; a.removeValue(1, false); return a.join(\",\"); })()", "2,1,3"},
        {"(function() { local a = [1, \"1\", 1.0]; a.removeValue(1); return a.len(); })()", "1"},
        {"[1].removeValue(1, true, 3)", "error: wrong number of parameters"},
        {"[1].removeValue(1, 3)", "error: parameter 2 has an invalid type 'integer' ; expected: 'bool'"},
        {"(function() { local a = [0, 1, 2, 3, 4]; local r = a.splice(1, 2, \"x\", \"y\"); "
         "return r.join(\",\") + \"|\" + a.join(\",\"); })()",
         "1,2|0,x,y,3,4"},
        {"(function() { local a = [0, 1, 2, 3, 4]; local r = a.splice(-2); return r.join(\",\") + \"|\" + "
         "a.join(\",\"); })()",
         "3,4|0,1,2"},
        {"[0, 1, 2, 3, 4].splice(5)", "error: wrong indexes"},
        {"[0, 1, 2, 3, 4].splice(3, 5)", "error: slice out of range"},
        {"[0, 1, 2, 3, 4].splice(1, 0, 9)", "error: wrong indexes"},
        {"[0, 1, 2].splice(-5, 1)", "error: wrong indexes"},
        {"(function() { local a = [0, 1, 2]; a.splice(); return a.len(); })()", "0"},
        {"[1, 2.5, true].join(\"-\")", "1-2.5-true"},
        {"[].join(\",\")", ""},
        {"[\"\", \"a\"].join(\",\")", "a"},
        {"[\"a\", \"\", \"b\"].join(\",\")", "a,,b"},
        {"[\"a\", \"b\"].join(\"\")", "ab"},
        {"(function() { local t = {}; return [t.weakref()].join(\"\") == t.tostring(); })()", "true"},
        {"(function() { local a = [5, 6, 7]; local r = a.erase(1); return r + \"|\" + a.join(\",\"); })()", "6|5,7"},
        {"[1].erase(4)", "error: idx out of range"},
    };
    ExpectEvals(vm, cases);
}

TEST_F(ScriptRuntime, ClosureEnvironment)
{
    // getenv gives null when no environment was bound, and a weak reference to the bound table
    // otherwise. A native function such as print has none.
    const EvalCase cases[] = {
        {"(function() {}).getenv() == null", "true"},
        {"(function() { local t = {}; local f = (function() {}).bindenv(t); "
         "local e = f.getenv(); return typeof e + \" \" + (e.ref() == t); })()",
         "weakref true"},
        {"print.getenv() == null", "true"},
    };
    ExpectEvals(vm, cases);

    HSQUIRRELVM v = vm.vm();
    ASSERT_EQ(vm.Run("plain <- function() {}\n bound <- plain.bindenv({});"), "");
    struct Case {
        const char* global;
        SQBool hasEnv;
    };
    const Case cases2[] = {{"plain", SQFalse}, {"bound", SQTrue}, {"print", SQFalse}};
    for (const Case& c : cases2) {
        // sq_get replaces the key with the global's value. sq_closurehasenv then checks the top
        // value, and both the value and the root table are popped.
        sq_pushroottable(v);
        sq_pushstring(v, c.global, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        EXPECT_EQ(sq_closurehasenv(v), c.hasEnv) << c.global;
        sq_pop(v, 2);
    }
    sq_pushinteger(v, 1);
    // A value that is no closure reports no environment.
    EXPECT_EQ(sq_closurehasenv(v), SQFalse);
    sq_poptop(v);
}

// ---- strings and numbers -------------------------------------------------------------------

TEST_F(ScriptRuntime, StringsReadAsNumbers)
{
    // tointeger reads 0x and 0b prefixes and stops at the first byte that does not fit, so "1e3"
    // gives 1 and a leading space gives 0. Values past the integer range saturate to the nearer
    // end, so "0xFFFFFFFF" gives 2147483647. tonumber keeps an integer or float type as written
    // and gives 0 for any value that holds no number.
    const EvalCase cases[] = {
        {"\"0x1F\".tointeger()", "31"},
        {"\"0b101\".tointeger()", "5"},
        {"\"3.5\".tofloat()", "3.5"},
        {"\"42\".tointeger()", "42"},
        {"\"-7\".tointeger()", "-7"},
        {"\"0xFFFFFFFF\".tointeger()", "2147483647"},
        {"\"99999999999\".tointeger()", "2147483647"},
        {"\"-99999999999\".tointeger()", "-2147483648"},
        {"\"3.9\".tointeger()", "3"},
        // A float past the integers, as a float is read everywhere: the nearer end.
        {"\"1.0e12\".tointeger()", "2147483647"},
        {"\"-3000000000.5\".tointeger()", "-2147483648"},
        {"\"0x10\".tofloat()", "16"},
        {"\" 0x10\".tointeger()", "0"},
        {"\"1e3\".tointeger()", "1"},
        {"\"abc\".tointeger()", "error: cannot convert the string"},
        {"\"0x\".tofloat()", "error: cannot convert the string"},
        {"\"abc\".tonumber()", "0"},
        {"\"2.5\".tonumber() + \" \" + typeof \"2.5\".tonumber()", "2.5 float"},
        {"\"0x10\".tonumber() + \" \" + typeof \"0x10\".tonumber()", "16 integer"},
        {"true.tonumber() + \" \" + typeof true.tonumber()", "1 integer"},
        {"(2.5).tonumber()", "2.5"},
        {"[1].tonumber()", "0"},
        {"{}.tonumber()", "0"},
        {"(function() {}).tonumber()", "0"},
        {"print.tonumber()", "0"},
        {"(class {}).tonumber()", "0"},
        {"(5).tointeger() + (2.9).tointeger() + true.tointeger()", "8"},
    };
    ExpectEvals(vm, cases);
}

TEST_F(ScriptRuntime, StringAdditions)
{
    // rfind gives the last match, overlaps included ("aaa" gives 1), and the empty string matches
    // at the length, 6. substr takes a start and a length, where a negative start counts from the
    // end. replace works left to right without overlaps and leaves the text alone for an empty
    // pattern. split keeps empty fields and returns the whole string for an empty separator.
    const EvalCase cases[] = {
        {"\"abcabc\".rfind(\"bc\")", "4"},
        {"\"abcabc\".rfind(\"bc\", 5) == null", "true"},
        {"\"abcabc\".rfind(\"\")", "6"},
        {"\"abcabc\".rfind(\"bc\", -1) == null", "true"},
        {"\"aaa\".rfind(\"aa\")", "1"},
        {"\"hello\".substr(1, 3)", "ell"},
        {"\"hello\".substr(-3)", "llo"},
        {"\"hello\".substr(2, -1)", "error: wrong indexes"},
        {"\"hello\".substr(3, 5)", "error: slice out of range"},
        {"\"hello\".substr(-9)", "error: wrong indexes"},
        {"\"hello\".substr(-9, 5)", "error: wrong indexes"},
        {"\"hello\".substr(2147483647, 2147483647)", "error: slice out of range"},
        {"\"hello\".charAt(0)", "h"},
        {"\"hello\".charAt()", "h"},
        {"\"hello\".charAt(-1)", "o"},
        {"\"hello\".charAt(5)", "error: slice out of range"},
        {"\"hello\".charAt(-6)", "error: slice out of range"},
        {"\"\".charAt(0)", "error: slice out of range"},
        {"\"aaaa\".replace(\"aa\", \"b\")", "bb"},
        {"\"abc\".replace(\"x\", \"y\")", "abc"},
        {"\"a.b.c\".replace(\".\", \"::\")", "a::b::c"},
        {"\"abc\".replace(\"\", \"y\")", "abc"},
        {"\"a,,b\".split(\",\").len() + \":\" + \"a,,b\".split(\",\")[1].len()", "3:0"},
        {"\",a\".split(\",\")[0] + \"|\" + \",a\".split(\",\")[1]", "|a"},
        {"\"\".split(\",\").len()", "1"},
        {"\"a--b\".split(\"--\")[1]", "b"},
        {"\"abc\".split(\"\").len() + \" \" + \"abc\".split(\"\")[0]", "1 abc"},
    };
    ExpectEvals(vm, cases);
}

TEST_F(ScriptRuntime, Utf8CharacterFunctions)
{
    // two three-byte characters (U+3042 U+3044) and "a"
    ASSERT_EQ(vm.Run("s <- \"\xE3\x81\x82\xE3\x81\x84"
                     "a\";"),
              "");
    // s is 7 bytes and 3 characters. mbnext(i) gives the byte length of the character at byte i,
    // and 0 at or outside either end. mbsubstr counts characters, not bytes.
    const EvalCase cases[] = {
        {"s.mblen()", "3"},
        {"s.mbnext(0)", "3"},
        {"s.mbnext(6)", "1"},
        {"s.mbnext(7)", "0"},
        {"s.mbnext(-1)", "0"},
        {"s.mbnext(1)", "2"}, // a run of continuation bytes counts as one character
        {"s.mbsubstr(1) == \"\xE3\x81\x84"
         "a\"",
         "true"},
        {"s.mbsubstr(-1)", "a"},
        {"s.mbsubstr(1, 5)", "error: slice out of range"},
        {"s.mbsubstr(2, -1)", "error: wrong indexes"},
        {"s.mbsubstr(-9, 7).len()", "3"},
        {"\"\".mblen()", "0"},
        // a last lead byte that claims more bytes than remain counts as one character
        {"\"a\\xE3\".mblen()", "2"},
        {"\"a\\xE3\".mbsubstr(1).len()", "1"},
        {"\"a\\xE3\".mbnext(1)", "3"},
    };
    ExpectEvals(vm, cases);
}

} // namespace
