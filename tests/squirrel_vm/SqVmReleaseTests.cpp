// Releasing what a script built, of any length, on a native stack of constant depth: a chain of
// objects each holding the next is released by an assignment, by the collector and at the
// machine's end (and a chain of delegates is read and written through), on a thread with a small
// stack (as a game's script thread may have), in a process of its own so that a stack overflow
// fails the test instead of the run.
#include <gtest/gtest.h>

#include <string>

#include "tests/squirrel_vm/SqVmRunner.h"
#include "tests/squirrel_vm/SqVmTestSupport.h"

namespace {

// Far less than a chain's nested release would take: a few hundred bytes per object.
const std::string kSmallStack = "--stack=256";

// A chain of `count` objects, each made by the statement `link` from the one before (`h`) into
// `head`, released by assignment, then one more left in a global for the machine's end.
std::string ChainScript(const std::string& link, int count)
{
    return "class Node { next = null; constructor(n) { next = n; } }\n"
           "function Chain() {\n"
           "  local head = null;\n"
           "  for (local i = 0; i < " +
           std::to_string(count) + "; i++) {\n" + "    local h = head;\n    " + link + "\n" +
           "  }\n"
           "  return head;\n"
           "}\n"
           "local chain = Chain();\n"
           "chain = null;\n"
           "print(\"released \");\n"
           "::kept <- Chain();\n"
           "print(\"left\");\n";
}

TEST(SqVmRelease, AMillionObjectsInAChainGoWithoutTheStackGrowing)
{
    // Tables, arrays, instances and closures in turn: a million in all, each kind holding the next
    // object its own way (a slot, an element, a field, an outer value).
    const std::string link =
        "switch (i % 4) {\n"
        "    case 0: head = {next = h}; break;\n"
        "    case 1: head = [h]; break;\n"
        "    case 2: head = Node(h); break;\n"
        "    default: head = function():(h) { return h; };\n"
        "    }";
    EXPECT_EQ(sqvmtest::RunRunner(kSmallStack, ChainScript(link, 1000000)), "released left");
}

TEST(SqVmRelease, EveryKindThatHoldsAReferenceReleasesWithoutNesting)
{
    struct Case {
        const char* name;
        const char* link;
    };
    // Ten thousand of each: a nested release would take some megabytes of stack.
    const Case cases[] = {
        {"table", "head = {next = h};"},
        {"table delegate", "head = delegate (h == null ? {} : h) : {};"},
        {"array", "head = [h];"},
        {"instance field", "head = Node(h);"},
        {"closure outer value", "head = function():(h) { return h; };"},
        {"closure default parameter", "head = function(x = h) { return x; };"},
        {"generator", "head = (function(x) { yield x; })(h);"},
        {"class member", "head = class { n = h; };"},
        {"class attributes", "head = class </ n = h /> {};"},
        {"suspended thread", "head = newthread(function(x) { suspend(); }); head.call(h);"},
        {"native closure free variable", "head = newNativeClosure(h);"},
        {"userdata delegate", "head = newUserData({next = h});"},
        {"weak reference beside", "head = {next = h, self = h == null ? null : h.weakref()};"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqvmtest::RunRunner(kSmallStack, ChainScript(c.link, 10000)), "released left") << c.name;
}

// A long cycle is unreachable after the assignment and goes with the collector.
TEST(SqVmRelease, ACollectedCycleGoesWithoutTheStackGrowing)
{
    EXPECT_EQ(sqvmtest::RunRunner(kSmallStack, R"(
        local first = {next = null};
        local head = first;
        for (local i = 0; i < 200000; i++)
            head = [head];
        first.next = head;
        head = null;
        first = null;
        print(collectgarbage() > 200000);
    )"),
              "true");
}

// "Probe"(name): an instance whose release hook calls the root function "released" with its name,
// as the engine's hooks run the script method "destructor".
HSQUIRRELVM g_probeVm = nullptr;

SQInteger ProbeReleased(SQUserPointer p, SQInteger)
{
    auto* name = static_cast<std::string*>(p);
    const SQInteger top = sq_gettop(g_probeVm);
    sq_pushroottable(g_probeVm);
    sq_pushstring(g_probeVm, "released", -1);
    if (SQ_SUCCEEDED(sq_get(g_probeVm, -2))) {
        sq_pushroottable(g_probeVm);
        sq_pushstring(g_probeVm, name->c_str(), -1);
        sq_call(g_probeVm, 2, SQFalse, SQTrue);
    }
    sq_settop(g_probeVm, top);
    delete name;
    return 0;
}

SQInteger ProbeConstructor(HSQUIRRELVM v)
{
    const SQChar* name = nullptr;
    sq_getstring(v, 2, &name);
    sq_setinstanceup(v, 1, new std::string(name));
    sq_setreleasehook(v, 1, ProbeReleased);
    return 0;
}

class ProbeVm : public sqvmtest::Vm {
public:
    ProbeVm()
    {
        g_probeVm = v;
        sq_pushroottable(v);
        sq_pushstring(v, "Probe", -1);
        sq_newclass(v, SQFalse);
        sq_pushstring(v, "constructor", -1);
        sq_newclosure(v, ProbeConstructor, 0);
        sq_newslot(v, -3, SQFalse);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
    ~ProbeVm() { Run("::released <- null;"); }
};

// What a release queues behind the object being destroyed goes in the order a nested release
// takes: each object before those it held, a container's elements in their order, and what a
// release hook's code lets go after the hook.
TEST(SqVmRelease, ObjectsGoInTheOrderOfANestedRelease)
{
    ProbeVm vm;
    EXPECT_EQ(vm.Run(R"(
        class Node extends Probe { child = null; other = null; }
        ::released <- function(name) { print(name + " "); if (name == "b") ::later = null; };
        ::later <- Node("later");
        local a = Node("a");
        a.child = Node("a1");
        a.child.child = Node("a2");
        a.other = Node("a3");
        local list = [a, Node("b"), Node("c")];
        a = null;
        list = null;
        print("|");
    )"),
              "a a1 a2 a3 b later c |");
}

// Weak references read null from the moment the count reaches zero, also while the object waits
// behind another's release (a release hook's code sees it so), an instance with a hook of its own
// too; during its own hook it still reads.
TEST(SqVmRelease, AWeakReferenceReadsNullOnceTheLastReferenceWent)
{
    ProbeVm vm;
    EXPECT_EQ(vm.Run(R"(
        ::kept <- {};
        ::other <- Probe("other");
        local w = ::kept.weakref(), wo = ::other.weakref();
        ::released <- function(name):(w, wo) {
            if (name == "p") {
                ::kept = null;
                ::other = null;
                print((w.ref() == null) + " " + (wo.ref() == null) + " ");
            } else {
                print((wo.ref() != null) + " ");
            }
        };
        local p = Probe("p");
        p = null;
        print(w.ref() == null && wo.ref() == null);
    )"),
              "true true true true");
}

// Reading and writing through a long chain of delegates walks it in a loop too, as a nested
// walk would: the first table holding the key answers, past the last the default delegate, then
// each _get (_set) from the deepest up, with the table whose delegate it is, until one answers
// (one that throws hands on to the next).
TEST(SqVmRelease, ALongChainOfDelegatesIsReadAndWrittenWithoutTheStackGrowing)
{
    EXPECT_EQ(sqvmtest::RunRunner(kSmallStack, R"(
::log <- [];
local bottom = {deep = "deep"};
local head = bottom;
for (local i = 0; i < 10000; i++) {
    head = delegate head : {};
    if (i == 5000)
        head = delegate head : {middle = 1, _get = function(k) { ::log.append("middle " + this.rawin("upper")); if (k == "t") throw "thrown"; return k == "m" ? "got" : null; },
                                _set = function(k, v) { ::log.append("set middle " + k); ::stored <- v; }};
    if (i == 5001)
        head = delegate head : {upper = 1, _get = function(k) { ::log.append("upper"); return "upper"; },
                                _set = function(k, v) { ::log.append("set upper " + k); }};
}
local top = delegate head : {top = true};
print(top.deep + " " + top.middle + " " + top.len() + " " + ("deep" in top) + " " + ("none" in top) + "|");
print(top.m + " " + top.x + " " + ::log.len() + " " + ::log[0] + "|");
::log.clear();
top.deep = "changed";
print(bottom.deep + " " + top.rawin("deep") + "|");
top.other = 5;
print(::stored + " " + ::log.len() + " " + ::log[0] + "|");
try { print(top.rawget("deep")); } catch (e) { print(e + "|"); }
::log.clear();
try { print(top.t + "|"); } catch (e) { print(e + "|"); }
print(::log.len() + (::log.len() > 1 ? ::log[1] : "") + "|");
)"),
              "deep 1 1 true false|got (null : 0x(nil)) 2 middle false|changed false|5 1 set middle other|"
              "the index doesn't exist|upper|2upper|");
}

} // namespace
