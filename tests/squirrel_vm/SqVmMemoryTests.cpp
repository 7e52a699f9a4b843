// Memory a script asks for and cannot have: a size no script block can take, or an allocation the
// machine refuses, is the script error "not enough memory". `try` catches it, an uncaught one
// fails the call like any script error, and the machine goes on with its state intact.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "tests/squirrel_vm/SqVmRunner.h"
#include "tests/squirrel_vm/SqVmTestSupport.h"

namespace {

struct MemoryCase {
    const char* name;
    const char* src;
    const char* expected;
};

// Sizes refused before anything is allocated, so that they answer the same in every build and
// on every machine.
TEST(SqVmMemory, SizesNoScriptBlockCanTakeAreAScriptError)
{
    const MemoryCase cases[] = {
        {"array", "try { array(2000000000); } catch (e) { print(e + \" \" + array(3).len()); }", "not enough memory 3"},
        {"array with a fill value", "try { array(2000000000, 0); } catch (e) { print(e); }", "not enough memory"},
        {"the largest script integer", "try { array(2147483647); } catch (e) { print(e); }", "not enough memory"},
        // The array is left as it was.
        {"resize",
         "local a = [1, \"two\"];\n"
         "try { a.resize(2000000000); } catch (e) { print(e + \" \" + a.len() + \" \" + a[1]); }",
         "not enough memory 2 two"},
        {"resize with a fill value",
         "local a = [1]; try { a.resize(2000000000, 0); } catch (e) { print(e + a.len()); }", "not enough memory1"},
        // Uncaught, it fails the call as any script error does.
        {"uncaught", "print(\"before \"); local a = array(2000000000); print(\"after\");",
         "before ERROR: not enough memory"},
    };
    sqvmtest::Vm vm;
    for (const MemoryCase& c : cases)
        EXPECT_EQ(vm.Run(c.src), c.expected) << c.name;
}

// A native whose allocation fails (by the allocator, or text longer than a script string can
// be) raises the error of its call; the frames and the stack are as after any failed call.
SQInteger FailingAllocation(HSQUIRRELVM v)
{
    sq_pushstring(v, "pushed before the failure", -1);
    throw std::bad_alloc();
}
SQInteger TooLongText(HSQUIRRELVM v)
{
    static const char text[] = "x";
    sq_pushstring(v, text, sq_checkedlength(static_cast<size_t>(INT32_MAX) + 1));
    return 1;
}
// Calls its argument back and passes on what it gave, or its error.
SQInteger CallBack(HSQUIRRELVM v)
{
    sq_push(v, 2);
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)))
        return SQ_ERROR;
    return 1;
}

TEST(SqVmMemory, AFailedAllocationInANativeIsTheErrorOfItsCall)
{
    sqvmtest::Vm vm;
    sqvmtest::SetGlobal(vm.v, "failingAllocation", FailingAllocation);
    sqvmtest::SetGlobal(vm.v, "tooLongText", TooLongText);
    sqvmtest::SetGlobal(vm.v, "callBack", CallBack);
    const MemoryCase cases[] = {
        {"allocator", "try { failingAllocation(); } catch (e) { print(e); }", "not enough memory"},
        {"text too long", "try { tooLongText(); } catch (e) { print(e); }", "not enough memory"},
        {"through a script called back",
         "try { callBack(function() { return tooLongText(); }); } catch (e) { print(e); }", "not enough memory"},
        // Locals declared around the failed calls keep their values, and the failures leave no
        // count of nested native calls behind (more than 100 would refuse the next call).
        {"frame intact",
         "local before = \"b\";\n"
         "for (local i = 0; i < 200; i++) { try { failingAllocation(); } catch (e) {} }\n"
         "local after = \"a\";\n"
         "print(before + after + callBack(function() { return 7; }));",
         "ba7"},
        {"uncaught", "failingAllocation();", "ERROR: not enough memory"},
    };
    const SQInteger top = sq_gettop(vm.v);
    for (const MemoryCase& c : cases) {
        EXPECT_EQ(vm.Run(c.src), c.expected) << c.name;
        EXPECT_EQ(sq_gettop(vm.v), top) << c.name;
    }

    // Called by the host, outside any script.
    sq_pushroottable(vm.v);
    sq_pushstring(vm.v, "failingAllocation", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(vm.v, -2)));
    sq_pushroottable(vm.v);
    EXPECT_TRUE(SQ_FAILED(sq_call(vm.v, 1, SQFalse, SQFalse)));
    EXPECT_EQ(vm.LastError(), "not enough memory");
    sq_settop(vm.v, top);
}

// Maps `size` zero bytes (a multiple of 2 MiB) that take 2 MiB of memory however the kernel
// serves reads of untouched pages: one zeroed memory file, mapped over and over.
void MapZeros(size_t size, const char*& zeros)
{
    constexpr size_t kPiece = size_t{2} << 20;
    const int fd = memfd_create("zeros", 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kPiece), 0);
    void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    for (size_t at = 0; at < size; at += kPiece)
        ASSERT_NE(mmap(static_cast<char*>(region) + at, kPiece, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0), MAP_FAILED);
    close(fd);
    zeros = static_cast<const char*>(region);
}

// The sum of two lengths past the largest script integer is refused before it is formed. Takes
// a string of 1 GiB, made by the host from mapped zeros without the runtime's scratch buffer:
// the copy the string table keeps is the only gigabyte of memory used.
TEST(SqVmMemory, ConcatenationLongerThanAScriptStringIsAScriptError)
{
    sqvmtest::Vm vm;
    {
        const size_t gib = size_t{1} << 30;
        const char* zeros = nullptr;
        ASSERT_NO_FATAL_FAILURE(MapZeros(gib, zeros));
        sq_pushroottable(vm.v);
        sq_pushstring(vm.v, "big", -1);
        sq_pushstring(vm.v, zeros, static_cast<SQInteger>(gib));
        sq_newslot(vm.v, -3, SQFalse);
        sq_pop(vm.v, 1);
        munmap(const_cast<char*>(zeros), gib);
    }
    EXPECT_EQ(vm.Run("try { local s = big + big; } catch (e) { print(e + \" \" + big.len()); }"),
              "not enough memory 1073741824");
    EXPECT_EQ(vm.Run("local s = big; try { s += big; } catch (e) { print(e + \" \" + s.len()); }"),
              "not enough memory 1073741824");
}

std::string RunLimited(int headroomMiB, const std::string& script)
{
    return sqvmtest::RunRunner(std::to_string(headroomMiB), script);
}

// More than the machine can give, asked for through sizes, growth and string building: each
// request goes to the allocator, fails there, and the script catches it and goes on.
TEST(SqVmMemory, MoreThanTheMachineGivesIsAScriptError)
{
    struct LimitedCase {
        const char* name;
        int headroomMiB;
        const char* src;
        const char* expected;
    };
    const LimitedCase cases[] = {
        {"array", 256,
         "try { array(50000000); } catch (e) { print(e + \" \"); }\n"
         "print(array(3, 1).len());",
         "not enough memory 3"},
        {"array with a fill value", 256, "try { array(50000000, \"x\"); } catch (e) { print(e); }",
         "not enough memory"},
        {"resize", 256,
         "local a = [1, 2];\n"
         "try { a.resize(50000000, 7); } catch (e) { print(e + \" \"); }\n"
         "a.push(3);\n"
         "print(a.len() + \" \" + a[1] + a[2]);",
         "not enough memory 3 23"},
        // The failed step leaves the array at its last size, a power of two, all of it zeros.
        {"extend", 64,
         "local a = [0];\n"
         "try { while (true) a.extend(a); } catch (e) { print(e + \" \"); }\n"
         "local n = a.len();\n"
         "print((n >= 65536) + \" \" + ((n & (n - 1)) == 0) + \" \" + a[n - 1]);",
         "not enough memory true true 0"},
        // Room for the array given, not for both: the extended one stays as it was.
        {"extend by another", 80,
         "local big = array(3000000, 0), a = [1];\n"
         "try { a.extend(big); } catch (e) { print(e + \" \"); }\n"
         "print(a.len() + \" \" + a[0]);",
         "not enough memory 1 1"},
        {"push", 32,
         "local a = [];\n"
         "try { while (true) a.push(a.len()); } catch (e) { print(e + \" \"); }\n"
         "print((a.len() >= 65536) + \" \" + (a.top() == a.len() - 1));",
         "not enough memory true true"},
        {"string building", 64,
         "local s = \"x\";\n"
         "try { while (true) s += s; } catch (e) { print(e + \" \"); }\n"
         "local n = s.len();\n"
         "print((n >= 65536) + \" \" + ((n & (n - 1)) == 0) + \" \" + s.slice(n - 2));",
         "not enough memory true true xx"},
        // The key whose slot could not be made is not in the table, and the count agrees.
        {"table growth", 32,
         "local t = {}, i = 0;\n"
         "try { for (;; i++) t[i] <- i; } catch (e) { print(e + \" \"); }\n"
         "print((i >= 10000) + \" \" + (i in t) + \" \" + (t.len() == i) + \" \" + (t[i - 1] == i - 1));\n"
         "t = null;\n"
         "print(\" \" + {more = 1}.more);",
         "not enough memory true false true true 1"},
        // Keys that cannot have a slot after a table is full leave its nodes as they were, in each
        // way a key is placed: in its free main position, after the key holding it, or in it with
        // that key moved out. Keys 0 to i - 2 sit in their main positions of i + 1 nodes, and the
        // last node is free; i + 1 and i + 2 collide with keys 0 and 1, and 2 * i + 1 with i + 1
        // once that has taken the last node, which leaves the node of i - 1 to take.
        {"table growth, then keys placed every way", 32,
         "local t = {}, i = 0, failed = 0;\n"
         "try { for (;; i++) t[i] <- i; } catch (e) {}\n"
         "try { t[i + 1] <- 0; } catch (e) { failed++; }\n"
         "delete t[i - 1];\n"
         "t[i + 1] <- 1;\n"
         "try { t[2 * i + 1] <- 2; } catch (e) { failed++; }\n"
         "try { t[i + 2] <- 3; } catch (e) { failed++; }\n"
         "try { t[i - 1] <- 4; } catch (e) { failed++; }\n"
         "local n = 0, last = null, all = true;\n"
         "foreach (k, v in t) { n++; last = k; }\n"
         "for (local k = 0; k < i - 1; k++) all = all && t[k] == k;\n"
         "print(failed + \" \" + (n == i) + \" \" + (t.len() == i) + \" \" + all + \" \");\n"
         "print(t[i + 1] + \" \" + (last == i + 1) + \" \");\n"
         "print(((2 * i + 1) in t) + \" \" + ((i + 2) in t) + \" \" + ((i - 1) in t));",
         "4 true true true 1 true false false false"},
        // A class member whose entry cannot be made leaves no key naming it. With this headroom it
        // is the list of entries that cannot grow, just after the table of keys has.
        {"class members", 41,
         "class C {\n}\n"
         "local i = 0;\n"
         "try { for (;; i++) C[i] <- i; } catch (e) { print(e + \" \"); }\n"
         "print((i in C) + \" \" + (C[i - 1] == i - 1));",
         "not enough memory false true"},
        {"uncaught", 256, "print(\"before \"); array(50000000); print(\"after\");", "before ERROR: not enough memory"},
    };
    for (const LimitedCase& c : cases)
        EXPECT_EQ(RunLimited(c.headroomMiB, c.src), c.expected) << c.name;
}

// The largest size a script may ask for in one go is the largest whose slots' bytes fit a script
// integer: that size goes to the allocator (here made to fail at once), one more is refused before
// anything is allocated.
TEST(SqVmMemory, OneSlotPastTheLargestSizeIsRefusedBeforeAnyAllocation)
{
    const MemoryCase cases[] = {
        {"array", "array(134217728)", "not enough memory false"},
        {"array of the largest size", "array(134217727)", "not enough memory true"},
        {"resize", "a.resize(134217728)", "not enough memory false"},
        {"resize to the largest size", "a.resize(134217727)", "not enough memory true"},
    };
    for (const MemoryCase& c : cases) {
        const std::string script = std::string("local a = [];\n") + "failAllocation(1);\n" + "try { " + c.src +
                                   "; } catch (e) { local asked = allocationFailed(); print(e + \" \" + asked); }";
        EXPECT_EQ(sqvmtest::RunRunner("--run", script), c.expected) << c.name;
    }
}

// Each allocation made while a derived class is made fails in turn: the class statement then
// fails with the memory error and leaves no class behind, or makes the whole class. Every run
// then collects its garbage and closes its VM, which free what a class half made would still
// have held.
TEST(SqVmMemory, AClassMadeWhileMemoryRunsOutIsWholeOrAnError)
{
    const std::string whole = "made: f1 g42 3 true fgsxyz";
    const std::string printed = sqvmtest::RunRunner("--sweep", R"(
class B {
    x = 1;
    y = [2];
    function f() { return "f" + x; }
    static s = 3;
}
failAllocation(step);
local result;
try {
    class D extends B {
        z = 4;
        function g() { return "g" + z + y[0]; }
    }
    result = "made";
} catch (e) {
    result = e;
}
allocationFailed();
collectgarbage();
if ("D" in this) {
    local d = D(), names = [], joined = "";
    foreach (name, value in D)
        names.push(name);
    names.sort();
    foreach (name in names)
        joined += name;
    print(result + ": " + d.f() + " " + d.g() + " " + D.s + " " + (D.parent == B) + " " + joined);
} else {
    print(result + ": no class");
}
)");
    std::istringstream lines(printed);
    std::string line, last;
    int failed = 0;
    while (std::getline(lines, line)) {
        if (line == "not enough memory: no class")
            failed++;
        else
            EXPECT_EQ(line, whole) << "run " << failed + 1;
        last = line;
    }
    EXPECT_EQ(last, whole) << printed;
    EXPECT_GE(failed, 5) << printed;
}

// Patterns and scripts whose making fails part-way, each allocation in turn and over and over,
// give back all they took: the memory held after is what it was before.
TEST(SqVmMemory, FailedRegexpsAndCompiledScriptsHoldNoMemory)
{
    const MemoryCase cases[] = {
        {"regexp", R"(regexp("(a|b)*c[0-9]+\\w{2,5}$"))", "0 made"},
        {"regexp that does not compile", R"(regexp("(a|b"))", "0 expected paren"},
        {"compilestring",
         R"(compilestring("local t = {a = 1}\nlocal f = function(x, y = 2) : (t) { return x + t.a + y; }"))", "0 made"},
        {"compilestring with a class and nested functions",
         R"(compilestring("class C {\n v = [1, \"two\"]\n function m() { return function() { return 3; }; }\n}"))",
         "0 made"},
        {"compilestring that does not compile", R"(compilestring("local x = function() { return 1; "))",
         "0 expression expected"},
    };
    for (const MemoryCase& c : cases) {
        // Fails each allocation of the operation in turn until it runs through; then tells how it
        // ended. The first round leaves made what stays made (interned names, grown stacks and
        // tables).
        const std::string script = "function op() { " + std::string(c.src) + "; }\n" + R"(
function failEach() {
    for (local n = 1;; n++) {
        failAllocation(n);
        local ended = "made";
        try { op(); } catch (e) { ended = e; }
        if (!allocationFailed())
            return n > 3 ? ended : "too few allocations";
    }
}
failEach();
collectgarbage();
local before = heldAllocations(), ended;
for (local i = 0; i < 20; i++)
    ended = failEach();
collectgarbage();
print((heldAllocations() - before) + " " + ended);
)";
        EXPECT_EQ(sqvmtest::RunRunner("--run", script), c.expected) << c.name;
    }
}

// The first allocation after a `try` begins, whether the trap record's room for the next trap or
// the body's own, fails inside that `try`, which catches it, at any depth of nested traps: also in
// a generator resumed inside them, whose own traps come back with it.
TEST(SqVmMemory, ATryCatchesTheFailureOfItsFirstAllocation)
{
    const std::string printed = sqvmtest::RunRunner("--run", R"(
function nest(depth) {
    if (depth == 0) {
        failAllocation(1);
        try {
            local t = {};
            return "-";
        } catch (e) {
            return "c";
        }
    }
    try {
        return nest(depth - 1);
    } catch (e) {
        return "o";
    }
}
local caught = "";
for (local depth = 0; depth < 40; depth++)
    caught += nest(depth);
print(caught);
)");
    EXPECT_EQ(printed, std::string(40, 'c'));

    const std::string resumed = sqvmtest::RunRunner("--run", R"(
function g() {
    try {
        yield "started";
        failAllocation(1);
        try {
            local t = {};
            yield "-";
        } catch (e) {
            yield "c";
        }
    } catch (e) {
        yield "o";
    }
}
function resumeIn(depth, gen) {
    if (depth == 0)
        return resume gen;
    try {
        return resumeIn(depth - 1, gen);
    } catch (e) {
        return "x";
    }
}
local caught = "";
for (local depth = 0; depth < 40; depth++) {
    local gen = g();
    resume gen;
    caught += resumeIn(depth, gen);
}
print(caught);
)");
    EXPECT_EQ(resumed, std::string(40, 'c'));
}

// The string table grows before a new string goes in: when it cannot, the string is not made
// and the table holds no string nobody has. A concatenation's string, written in its own block
// first, is freed when the table cannot grow to take it. Strings that are never asked for again
// fail at every size the table passes while others fill it.
TEST(SqVmMemory, AStringTableThatCannotGrowKeepsNoStringBehind)
{
    EXPECT_EQ(sqvmtest::RunRunner("--run", R"(
kept <- null;
function fill(from, to) {
    kept = [];
    for (local i = from; i < to; i++) {
        // The first allocations of a concatenation: its block, the table's growth when it is full.
        for (local n = 1; n <= 2; n++) {
            failAllocation(n);
            try { "c" + -(i * 2 + n); } catch (e) {}
            allocationFailed();
        }
        // The first allocations of a string: the table's growth when it is full, its own block.
        for (local n = 1; n <= 2; n++) {
            failAllocation(n);
            try { (-(i * 2 + n)).tostring(); } catch (e) {}
            allocationFailed();
        }
        kept.push(i.tostring());
    }
}
fill(1, 10);
kept = null;
collectgarbage();
local before = heldAllocations();
fill(10, 5000);
kept = null;
collectgarbage();
print(heldAllocations() - before);
)"),
              "0");
}

// A collection that runs out of memory while it marks leaves no mark behind: the next one visits
// everything in use again and frees none of it.
TEST(SqVmMemory, ACollectionThatRunsOutLeavesEverythingInUse)
{
    EXPECT_EQ(sqvmtest::RunRunner("--run", R"(
local data = [];
for (local i = 0; i < 300; i++)
    data.push({v = [i, "s" + i]});
local failures = 0, intact = true;
for (local n = 1;; n++) {
    failAllocation(n);
    try { collectgarbage(); } catch (e) {}
    if (!allocationFailed())
        break;
    failures++;
    collectgarbage();
    local sum = 0;
    foreach (t in data)
        sum += t.v[0] + t.v[1].len();
    intact = intact && sum == 45940;
}
print((failures > 5) + " " + intact);
)"),
              "true true");
}

} // namespace
