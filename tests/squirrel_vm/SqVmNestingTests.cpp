// Every statement form inside every other, and every expression form inside every other, through
// the compiler and the machine: what the grammar takes compiles and computes what it says, and what
// it refuses fails with its own message, never with an internal error of the compiler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/squirrel_vm/SqVmTestSupport.h"

namespace {

using sqvmtest::Vm;

// Globals every program may read: ::o.k is 1, ::o.list1 is [1], ::one() returns [1], ::id(x)
// returns x, ::KX is an empty class.
constexpr const char* kPrelude =
    "::L <- \"\"\n"
    "::o <- { list1 = [1], k = 1 }\n"
    "::one <- function() { return [1] }\n"
    "::id <- function(x) { return x }\n"
    "class ::KX {}\n";

// The text the program leaves in ::L (read after it, as a `return` or `yield` of its own top level
// ends or never starts it), or what made it fail.
std::string RunProgram(const std::string& body)
{
    Vm vm;
    EXPECT_EQ(vm.Run(kPrelude), "");
    const std::string out = vm.Run(body);
    if (!out.empty())
        return out;
    return vm.Run("print(::L)");
}

// How an inner statement leaves the place it stands in.
enum class Leaves { kOn, kBreak, kContinue, kReturn, kYield, kRefused };

struct Inner {
    const char* code;   // one statement
    const char* output; // what it adds to ::L
    Leaves leaves;
};

// `@` is the place of the inner statement (on a line of its own). Each form adds "<" before the
// construct that holds the place and ">" after it, and runs the place once.
struct Outer {
    const char* name;
    const char* code;
    bool loop;      // a loop of the same function encloses the place
    bool breakable; // a loop or a switch does
    bool function;  // the place is in a function that is called; "return" leaves only it
    bool generator; // that function is resumed as a generator (its place runs)
};

const Inner kInnerStatements[] = {
    {"::L += \"a\"", "a", Leaves::kOn},
    {"local z = ::L += \"z\"", "z", Leaves::kOn},
    {"if (::o.k) ::L += \"i\"; else ::L += \"x\"", "i", Leaves::kOn},
    {"switch (::o.k) { case 1: foreach (v in ::o.list1) ::L += v; break; default: ::L += \"x\" }", "1", Leaves::kOn},
    {"{ local st = 1; switch (st) { case 1: foreach (k, v in ::one()) ::L += \"f\" + v; break; } }", "f1", Leaves::kOn},
    {"switch (::o.k + 0) { case 0: break; default: foreach (v in [::o.k]) { switch (v) { case 1: ::L += \"n\" } } }",
     "n", Leaves::kOn},
    {"switch (2) { case 1 + 1: foreach (v in [\"p\", \"q\"]) ::L += v }", "pq", Leaves::kOn},
    {"foreach (v in [\"e\"]) ::L += v", "e", Leaves::kOn},
    {"foreach (v in (function() { yield \"g\"; yield \"h\" })()) ::L += v", "gh", Leaves::kOn},
    {"for (local i = 0; i < 2; i++) ::L += i", "01", Leaves::kOn},
    {"{ local w = 0; while (w < 2) ::L += w++ }", "01", Leaves::kOn},
    {"{ local d = 0; do { ::L += d++ } while (d < 2) }", "01", Leaves::kOn},
    {"try { throw \"t\" } catch (e) { ::L += e }", "t", Leaves::kOn},
    {"try { foreach (v in ::o.list1) throw v } catch (e) { ::L += e }", "1", Leaves::kOn},
    {"::L += (function(x) { return x * 2 })(3)", "6", Leaves::kOn},
    {"::L += ::o.k ? \"y\" : \"n\"", "y", Leaves::kOn},
    {"{ ::o.c <- 1; ::o.c += 2; ::o.c *= 3; ::L += ::o.c; delete ::o.c }", "9", Leaves::kOn},
    {"{ local n = 1; n++; ++n; n -= 1; n *= 2; ::L += n }", "4", Leaves::kOn},
    {"::L += typeof clone ::o.list1 + (\"k\" in ::o) + (::KX() instanceof ::KX)", "arraytruetrue", Leaves::kOn},
    {"::L += [1, 2, {a = 3}.a].len()", "3", Leaves::kOn},
    {"::L += (delegate {d = \"g\"} : {}).d", "g", Leaves::kOn},
    {"{ local g = (function() { yield \"y1\"; yield \"y2\" })(); ::L += resume g; ::L += resume g }", "y1y2",
     Leaves::kOn},
    {"{ class ::KI { v = \"c\"; function m() { return v } } ::L += ::KI().m() }", "c", Leaves::kOn},
    {"{ function fst() { return \"s\" } ::L += fst() }", "s", Leaves::kOn},
    {"{ ::o.tmp <- 1; delete ::o.tmp; ::L += (\"tmp\" in ::o) }", "false", Leaves::kOn},
    {"::L += \"s\" + 1 + \",\" + (2 * 3)", "s1,6", Leaves::kOn},
    // A call's argument that is a member's name followed by a line break and "++" is counted
    // twice, which leaves an operand of the expression behind (and makes the call's value the
    // table, as the language has it); the statement drops the operand, so that a switch holding
    // it still takes its own subject at its end.
    {"try { ::id(::o.k\n++::o.k) } catch (e) { ::L += e }", "attempt to call 'table'", Leaves::kOn},
    {"{ const CC5 = 5; ::L += CC5 }", "5", Leaves::kOn},
    {"{ ::L += \"b\"; break }", "b", Leaves::kBreak},
    {"{ ::L += \"c\"; continue }", "c", Leaves::kContinue},
    {"{ ::L += \"r\"; return }", "r", Leaves::kReturn},
    {"{ ::L += \"v\"; return ::o.k + 1 }", "v", Leaves::kReturn},
    {"{ ::L += \"y\"; yield }", "y", Leaves::kYield},
    // Not the language (the grammar has no `local function`).
    {"local function lf() {}", "", Leaves::kRefused},
};

const Outer kOuterStatements[] = {
    {"the top level", "::L += \"<\";\n@\n::L += \">\"", false, false, false, false},
    {"a switch on a local, in a case",
     "::L += \"<\";\nlocal s0 = 1\nswitch (s0) {\ncase 1:\n@\nbreak\ndefault: ::L += \"x\"\n}\n::L += \">\"", false,
     true, false, false},
    {"a switch on a temporary, in its default",
     "::L += \"<\";\nswitch (::o.k + 5) {\ncase 1: ::L += \"x\"; break\ndefault:\n@\n}\n::L += \">\"", false, true,
     false, false},
    {"a foreach over a member, in a case of a switch, the break after it",
     "::L += \"<\";\nswitch (::o.k) {\ncase 1: foreach (v in ::o.list1)\n@\nbreak\n}\n::L += \">\"", true, true, false,
     false},
    {"a foreach over a member", "::L += \"<\";\nforeach (v in ::o.list1) {\n@\n}\n::L += \">\"", true, true, false,
     false},
    {"a foreach over a call's result", "::L += \"<\";\nforeach (k, v in ::one())\n@\n::L += \">\"", true, true, false,
     false},
    {"a foreach over an array literal", "::L += \"<\";\nforeach (v in [1]) {\n@\n}\n::L += \">\"", true, true, false,
     false},
    {"a switch in a foreach in a switch",
     "::L += \"<\";\nswitch (::o.k) {\ncase 1:\nforeach (v in ::o.list1) {\nswitch (v + 0) {\ncase 1:\n@\n}\n}\n}\n::L "
     "+= "
     "\">\"",
     true, true, false, false},
    {"a for", "::L += \"<\";\nfor (local i = 0; i < 1; i++)\n@\n::L += \">\"", true, true, false, false},
    {"a while", "::L += \"<\";\nlocal w0 = 0\nwhile (w0++ < 1) {\n@\n}\n::L += \">\"", true, true, false, false},
    {"a do-while", "::L += \"<\";\ndo {\n@\n} while (false)\n::L += \">\"", true, true, false, false},
    {"an if", "::L += \"<\";\nif (::o.k)\n@\n::L += \">\"", false, false, false, false},
    {"an else", "::L += \"<\";\nif (!::o.k) ::L += \"x\"\nelse {\n@\n}\n::L += \">\"", false, false, false, false},
    {"a try", "::L += \"<\";\ntry {\n@\n} catch (e) { ::L += \"x\" + e }\n::L += \">\"", false, false, false, false},
    {"a catch", "::L += \"<\";\ntry { throw \"t\" } catch (e) {\n@\n}\n::L += \">\"", false, false, false, false},
    {"a block", "::L += \"<\";\n{\nlocal bl = 1\n@\n}\n::L += \">\"", false, false, false, false},
    {"a function literal", "::L += \"<\";\n(function(p) {\n@\n})(1)\n::L += \">\"", false, false, true, false},
    {"a class's method", "::L += \"<\";\nclass ::KO { function m() {\n@\n} }\n::KO.m.call({})\n::L += \">\"", false,
     false, true, false},
    {"a class member's function literal",
     "::L += \"<\";\nclass ::KP { f = function() {\n@\n} }\n::KP().f.call({})\n::L += \">\"", false, false, true,
     false},
    {"a table literal's function", "::L += \"<\";\nlocal tb = { f = function() {\n@\n} }\ntb.f()\n::L += \">\"", false,
     false, true, false},
    {"a delegate's function",
     "::L += \"<\";\nlocal dd = delegate { h = function() {\n@\n} } : {}\ndd.h()\n::L += \">\"", false, false, true,
     false},
    {"a ternary's function literal", "::L += \"<\";\n(::o.k ? function() {\n@\n} : null)()\n::L += \">\"", false, false,
     true, false},
    {"a resumed generator", "::L += \"<\";\nlocal g0 = (function() {\n@\nyield 0\n})()\nresume g0\n::L += \">\"", false,
     false, true, true},
    {"a generator a foreach drives", "::L += \"<\";\nforeach (x in (function() {\n@\nyield 0\n})()) {}\n::L += \">\"",
     false, false, true, true},
    {"a foreach in a function literal in a switch",
     "::L += \"<\";\nswitch (::o.k) {\ncase 1:\n(function() {\nforeach (v in ::o.list1)\n@\n})()\n}\n::L += \">\"",
     true, true, true, false},
};

// What a program of `outer` holding `inner` prints, or the start of its compile error.
std::string Expected(const Outer& outer, const Inner& inner)
{
    const std::string all = std::string("<") + inner.output + ">";
    switch (inner.leaves) {
    case Leaves::kOn: return all;
    case Leaves::kBreak: return outer.breakable ? all : "COMPILE: 'break' has to be in a loop block";
    case Leaves::kContinue: return outer.loop ? all : "COMPILE: 'continue' has to be in a loop block";
    case Leaves::kReturn: return outer.function ? all : std::string("<") + inner.output;
    case Leaves::kYield:
        // A yield makes its function a generator: a call only makes it, and the top level's
        // function made so runs nothing.
        if (outer.generator)
            return all;
        return outer.function ? "<>" : "";
    case Leaves::kRefused: return "COMPILE:";
    }
    return "";
}

std::string Place(const char* outer, const std::string& inner)
{
    std::string program = outer;
    program.replace(program.find('@'), 1, inner);
    return program;
}

TEST(SqVmNesting, EveryStatementInsideEveryOther)
{
    int programs = 0;
    for (const Outer& outer : kOuterStatements) {
        for (const Inner& inner : kInnerStatements) {
            const std::string program = Place(outer.code, inner.code);
            SCOPED_TRACE(std::string(outer.name) + " holding: " + inner.code);
            const std::string got = RunProgram(program);
            const std::string want = Expected(outer, inner);
            EXPECT_EQ(got.find("internal"), std::string::npos) << got << "\n" << program;
            if (inner.leaves == Leaves::kRefused)
                EXPECT_EQ(got.rfind(want, 0), 0u) << got << "\n" << program;
            else
                EXPECT_EQ(got, want) << program;
            ++programs;
        }
    }
    EXPECT_EQ(programs, int(std::size(kOuterStatements) * std::size(kInnerStatements)));
}

// `#` is the place of an inner expression; each outer form makes "<" + its value + ">" of it.
const char* const kOuterExpressions[] = {
    "::L += \"<\" + (#) + \">\"",
    "::L += \"<\" + [#][0] + \">\"",
    "::L += \"<\" + [0, #, 2][1] + \">\"",
    "::L += \"<\" + {k = #}.k + \">\"",
    "::L += \"<\" + {[\"k\"] = #}[\"k\"] + \">\"",
    "::L += \"<\" + (::o.k ? # : null) + \">\"",
    "::L += \"<\" + (!::o.k ? null : #) + \">\"",
    "::L += \"<\" + ((::o.k && (#)) || null) + \">\"",
    "{ local t = {x = \"<\"}; t.x += #; t.x += \">\"; ::L += t.x }",
    "{ local q = \"<\"; q += #; ::L += q + \">\" }",
    "{ local a = [#]; a[0] += \"\"; ::L += \"<\" + a[0] + \">\" }",
    "::L += \"<\" + (function(a) { return a })(#) + \">\"",
    "::L += \"<\" + ::id(::id(#)) + \">\"",
    "::L += \"<\" + (clone [#])[0] + \">\"",
    "::L += \"<\" + (delegate {} : {m = #}).m + \">\"",
    "::L += \"<\" + resume (function() { yield # })() + \">\"",
    "{ ::o.dv <- #; ::L += \"<\" + delete ::o.dv + \">\" }",
    "::L += \"<\" + ((#) in {[#] = 1} ? # : \"-\") + \">\"",
    "::L += \"<\" + (typeof (#) == \"null\" ? \"-\" : #) + ((#, ::KX()) instanceof ::KX ? \"\" : \"-\") + \">\"",
    "switch (#) { case #: ::L += \"<\" + (#) + \">\" }",
    "foreach (v in [#]) ::L += \"<\" + v + \">\"",
    "::L += \"<\" + (function() { return # })() + \">\"",
    "class ::KE { m = #; function f() { return m } } ::L += \"<\" + ::KE().f() + \">\"",
};

struct InnerExpression {
    const char* code;
    const char* value; // as text
};

const InnerExpression kInnerExpressions[] = {
    {"\"e\"", "e"},
    {"::o.k + 5", "6"},
    {"::o.k ? \"t\" : \"f\"", "t"},
    {"typeof ::o", "table"},
    {"(\"k\" in ::o) ? \"in\" : \"out\"", "in"},
    {"(clone ::o).k * 7", "7"},
    {"(function() { return \"f\" })()", "f"},
    {"[3, 4].len() * 10", "20"},
    {"{z = \"z\"}.z", "z"},
    {"(delegate {dz = \"d\"} : {}).dz", "d"},
    {"resume (function() { yield \"r\" })()", "r"},
    {"::o.k << 3", "8"},
    {"\"s\" + 1 + \",\" + (2 * 3)", "s1,6"},
    {"(::KX() instanceof ::KX) ? \"i\" : \"n\"", "i"},
    {"(::o.tmpv <- \"m\", delete ::o.tmpv)", "m"},
    {"(::o.cav <- 1, ::o.cav += 2, ::o.cav *= 3)", "9"},
    {"~0 & 7", "7"},
    {"-(-5)", "5"},
    {"::id(::o.list1)[0] + ::o.list1.len()", "2"},
};

TEST(SqVmNesting, EveryExpressionInsideEveryOther)
{
    int programs = 0;
    for (const char* outer : kOuterExpressions) {
        for (const InnerExpression& inner : kInnerExpressions) {
            std::string program = outer;
            for (size_t at = program.find('#'); at != std::string::npos; at = program.find('#', at))
                program.replace(at, 1, inner.code), at += std::string(inner.code).size();
            SCOPED_TRACE(program);
            EXPECT_EQ(RunProgram(program), std::string("<") + inner.value + ">");
            ++programs;
        }
    }
    EXPECT_EQ(programs, int(std::size(kOuterExpressions) * std::size(kInnerExpressions)));
}

} // namespace
