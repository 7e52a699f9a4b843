// The stock libraries as the stand-alone interpreter offers them, where they differ from the
// engine's or mend a fault.
#include <gtest/gtest.h>

#include <string>

#include "squirrel/stdlib/sqstdlib.h"
#include "tests/squirrel_stdlib/ScriptTestVM.h"

using scripttest::ErrorOutput;
using scripttest::PrintOutput;
using scripttest::ScriptVM;

namespace {

// Adds the math and string libraries and the error handlers to the root table, which ScriptVM
// keeps on top of the stack while this runs; printf is not among what they add, as a case below
// checks.
void RegisterStock(HSQUIRRELVM v)
{
    sqstd::RegisterMathLib(v);
    sqstd::RegisterStringLib(v);
    sqstd::SetErrorHandlers(v);
}

// expected is the text Eval gives: the value turned to a string, or "error: " and the message.
struct EvalCase {
    const char* expression;
    const char* expected;
};

TEST(StockLibraries, BehaveAsShipped)
{
    // Each test builds its own VM, and the constructor clears the captured print and error text
    // shared by every ScriptVM.
    ScriptVM vm(RegisterStock);
    // The cases run in order in one VM, so globals such as the rand seed carry from one case to
    // the next.
    const EvalCase cases[] = {
        {"abs(-7.9) + \" \" + typeof abs(-7.9)", "7 integer"},
        {"format(\"%s\", 1)", "error: string expected for the specified format"},
        {"format(\"%d\", true)", "error: integer expected for the specified format"},
        {"format(\"%d\", 2.9)", "2"},
        {"format(\"%d\")", "error: not enough paramters for the given format string"},
        {"format(\"%\", 1)", "error: invalid format"},
        {"format(\"[%c]\", 0).len()", "3"},
        {"format(\"%u|%x\", -1, -1)", "4294967295|ffffffff"},
        {"RAND_MAX", "32767"},
        {"(function() { srand(1); return rand() + \" \" + rand(); })()", "41 18467"},
        {"PI == 3.1415927", "true"},
        {"typeof printf", "error: the index 'printf' does not exist"},
        // a string of white space strips to nothing from either side
        {"\"[\" + rstrip(\"   \") + \"][\" + strip(\" \\t\\n\") + \"][\" + lstrip(\"  \") + \"]\"", "[][][]"},
        {"\"[\" + rstrip(\" a \") + \"]\"", "[ a]"},
        {"split(\"a b\\x00 z d\", \" \").len()", "2"},
        {"split(\"a\", \"\")", "error: empty separators string"},
    };
    // Streaming the expression names the failing case in the report.
    for (const EvalCase& c : cases)
        EXPECT_EQ(vm.Eval(c.expression), c.expected) << c.expression;
}

TEST(StockLibraries, RegexpRefusesWhatWouldReadOutsideItsData)
{
    ScriptVM vm(RegisterStock);
    // Run gives "" on success; r and u are new root-table slots, so later Eval calls see them, and
    // u is made without running the constructor, so it has no compiled pattern.
    ASSERT_EQ(vm.Run("r <- regexp(\"o\"); u <- regexp.instance();"), "");
    const EvalCase cases[] = {
        {"r.search(\"foo\", -1) == null", "true"},
        {"r.search(\"foo\", 3) == null", "true"},
        {"r.search(\"foo\", 99) == null", "true"},
        {"r.capture(\"foo\", -5) == null", "true"},
        {"r.search(\"foo\", 2).begin", "2"},
        {"u.search(\"foo\")", "error: the regexp has no compiled pattern"},
        {"u.match(\"foo\")", "error: the regexp has no compiled pattern"},
        {"u.capture(\"foo\")", "error: the regexp has no compiled pattern"},
        {"u.subexpcount()", "error: the regexp has no compiled pattern"},
        {"typeof u", "regexp"},
        {"r.search.call({}, \"o\")", "error: parameter 0 has an invalid type 'table' ; expected: 'instance'"},
        {"(function() { local c = class {}; return r.match.call(c(), \"o\"); })()",
         "error: the regexp has no compiled pattern"},
        {"regexp(\"(\")", "error: letter expected"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(vm.Eval(c.expression), c.expected) << c.expression;
    // compiling again replaces the pattern
    ASSERT_EQ(vm.Run("r.constructor(\"x+\");"), "");
    // "x+" on "axxb" matches the x at index 1 and the x at index 2, so the match ends at index 3.
    EXPECT_EQ(vm.Eval("r.search(\"axxb\").end"), "3");
}

// A pattern too deep to compile, or a match that would go too deep, throws its error into the
// script like a syntax error does; long flat patterns, and the same regexp on a shallow subject,
// work as before.
TEST(StockLibraries, RegexpTooDeepIsAScriptError)
{
    ScriptVM vm(RegisterStock);
    // rep builds n copies by doubling s and adding it for each set bit: for n = 5 (binary 101) r
    // gets s, then s grows to four copies, and r ends with five.
    ASSERT_EQ(vm.Run("function rep(s, n) { local r = \"\"; while (n > 0) { if (n & 1) r += s; s += s; n = n >> 1; }"
                     " return r; }\n"
                     "chain <- regexp(rep(\"a+\", 5000)); deepText <- rep(\"a\", 5000);"),
              "");
    // 1000 nested groups still compile, and their capture gives the whole match plus 1000 groups,
    // 1001 entries; chain needs at least 5000 letters, so "aaa" finds no match instead of going
    // too deep.
    const EvalCase cases[] = {
        {"regexp(rep(\"(\", 1001) + \"a\" + rep(\")\", 1001))", "error: regexp: pattern too deep"},
        {"regexp(rep(\"(\", 1000) + \"a\" + rep(\")\", 1000)).capture(\"a\").len()", "1001"},
        {"regexp(rep(\"a\", 300000)).match(rep(\"a\", 300000))", "true"},
        {"chain.match(deepText)", "error: regexp: pattern too deep"},
        {"chain.search(deepText)", "error: regexp: pattern too deep"},
        {"chain.capture(deepText, 1)", "error: regexp: pattern too deep"},
        {"chain.search(\"aaa\") == null", "true"},
        {"(function() { try { chain.match(deepText); } catch (e) { return \"caught \" + e; } })()",
         "caught regexp: pattern too deep"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(vm.Eval(c.expression), c.expected) << c.expression;
}

TEST(StockLibraries, ErrorReportGoesThroughThePrintFunction)
{
    ScriptVM vm(RegisterStock);
    // rfind with position 0 tests that the text starts with "error: ".
    EXPECT_EQ(vm.Run("function f(n) { local fl = 1.5, b = true; throw {}; } f(3);").rfind("error: ", 0), 0u);
    // The thrown table is not a string, so the report shows [unknown]; locals are listed for f's
    // frame and then main's, and each frame has its own this.
    const std::string expected =
        "\nAN ERROR HAS OCCURED [unknown]\n"
        "\nCALLSTACK\n"
        "*FUNCTION [f()] test.nut line [1]\n"
        "*FUNCTION [main()] test.nut line [1]\n"
        "\nLOCALS\n"
        "[b] true\n"
        "[fl] 1.5\n"
        "[n] 3\n"
        "[this] TABLE\n"
        "[this] TABLE\n";
    // The whole report reaches the print function and none of it reaches the error function.
    EXPECT_EQ(PrintOutput(), expected);
    EXPECT_EQ(ErrorOutput(), "");
    // PrintOutput is one static string, so it is cleared here to leave only the next run's report.
    PrintOutput().clear();
    EXPECT_EQ(vm.Run("throw \"plain\";").rfind("error: plain", 0), 0u);
    EXPECT_EQ(PrintOutput().rfind("\nAN ERROR HAS OCCURED [plain]\n\nCALLSTACK\n*FUNCTION [main()]", 0), 0u)
        << PrintOutput();
}

} // namespace
