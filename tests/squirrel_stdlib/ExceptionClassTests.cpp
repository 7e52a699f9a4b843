// The per-VM exception class: string errors reaching a script function's error path become
// instances of the class, in the VM (script thread) that set it.
#include <gtest/gtest.h>

#include <string>

#include "bind/core/script/ScriptRuntime.h"
#include "tests/squirrel_stdlib/ScriptTestVM.h"

using scripttest::ErrorOutput;
using scripttest::PrintOutput;
using scripttest::ScriptVM;

namespace {

struct EvalCase {
    const char* expression;
    const char* expected;
};

class ScriptExceptionClass : public ::testing::Test {
protected:
    ScriptVM vm{RegisterScriptRuntime};
};

// ---- exception class -----------------------------------------------------------------------

constexpr const char* kExceptionClass = R"SQ(
class Ex {
  msg = null;
  constructor(m) { msg = m; }
  function _tostring() { return "Ex(" + msg + ")"; }
}
setexceptionclass(Ex);
)SQ";

TEST_F(ScriptExceptionClass, TurnsStringErrorsIntoInstances)
{
    ASSERT_EQ(vm.Run(kExceptionClass), "");
    const EvalCase cases[] = {
        // a thrown string arrives as an instance whose constructor got the string
        {"(function() { try { throw \"boom\"; } catch (e) { return (e instanceof Ex) + \" \" + e.msg; } })()",
         "true boom"},
        // other values pass unchanged
        {"(function() { try { throw 42; } catch (e) { return typeof e + \" \" + e; } })()", "integer 42"},
        // an error raised by a native function is converted too
        {"(function() { try { [].push(1, 2); } catch (e) { return e.msg; } })()", "wrong number of parameters"},
        // an error raised by an instruction
        {"(function() { try { local t = {}; t.nofield; } catch (e) { return e.msg; } })()",
         "the index 'nofield' does not exist"},
        // converted once: a rethrown instance stays the same instance
        {"(function() { try { try { throw \"x\"; } catch (e) { throw e; } } catch (e2) { return e2.msg; } })()", "x"},
        // null cannot remove the class
        {"(function() { try { setexceptionclass(null); } catch (e) { return e.msg; } })()", "ivalid type"},
    };
    for (const EvalCase& c : cases)
        EXPECT_EQ(vm.Eval(c.expression), c.expected) << c.expression;
}

TEST_F(ScriptExceptionClass, ConstructorFailureStillGivesTheInstance)
{
    ASSERT_EQ(vm.Run("class Bad { constructor(m) { throw \"inner\"; } } setexceptionclass(Bad);"), "");
    EXPECT_EQ(vm.Eval("(function() { try { throw \"outer\"; } catch (e) { return typeof e; } })()"), "instance");
}

TEST_F(ScriptExceptionClass, UncaughtExceptionInstanceIsReportedByItsText)
{
    ASSERT_EQ(vm.Run(kExceptionClass), "");
    ErrorOutput().clear();
    EXPECT_EQ(vm.Run("function leaf() { local q = 5; throw \"deep\"; } leaf();"), "error: Ex(deep)");
    const std::string& err = ErrorOutput();
    EXPECT_NE(err.find("\nAN ERROR HAS OCCURED [Ex(deep)]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nCALLSTACK\n*FUNCTION [leaf()] test.nut line [1]\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nLOCALS\n[q] 5\n"), std::string::npos) << err;
    EXPECT_EQ(PrintOutput(), "");
}

TEST_F(ScriptExceptionClass, BelongsToOneThread)
{
    const std::string script = std::string(R"SQ(
class Ex { msg = null; constructor(m) { msg = m; } }
function catchType() { try { throw "t"; } catch (e) { return typeof e; } }
local a = newthread(function() { setexceptionclass(Ex); return catchType(); });
local b = newthread(function() { return catchType(); });
result <- a.call() + " " + b.call() + " " + catchType();
)SQ");
    ASSERT_EQ(vm.Run(script), "");
    EXPECT_EQ(vm.Eval("result"), "instance string string");
}

} // namespace
