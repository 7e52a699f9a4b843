// Compiler and closure-file tests that need no virtual machine: byte equality with the
// original compiler's closures, compile error texts and positions, and the reader's
// behaviour on damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "squirrel/src/sqclosurefile.h"
#include "squirrel/src/sqcompiler.h"

namespace {

namespace fs = std::filesystem;
using sq::FuncProtoData;

std::string CasesDir() { return ORVEK_SQUIRREL_CASES; }

// Reads a whole file in binary mode so closure bytes pass through unchanged. A file that cannot be
// opened yields an empty string rather than an error, and the size comparison in the byte-equality
// test then reports it.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Serializes a prototype into a string through WriteClosureData. The sink appends each block it is
// given and reports the full count as written, so the writer never sees a short write from this
// helper.
std::string Write(const FuncProtoData& f)
{
    std::string out, err;
    bool ok = sq::WriteClosureData(
        f,
        [&](const void* b, int32_t n) {
            out.append(static_cast<const char*>(b), size_t(n));
            return n;
        },
        err);
    // A writer failure is recorded as a test failure with the writer's message, but whatever bytes
    // were appended before it are still returned, so the caller keeps going.
    EXPECT_TRUE(ok) << err;
    return out;
}

// Reads a closure from bytes; returns the reader's message ("" on success).
std::string Read(const std::string& bytes, std::unique_ptr<FuncProtoData>* out = nullptr)
{
    // pos counts how much of bytes the source callback has already handed out. Each call copies at
    // most n bytes and returns that count, so a truncated string returns short counts, down to
    // zero, which the reader has to detect itself.
    size_t pos = 0;
    std::unique_ptr<FuncProtoData> f;
    std::string err;
    bool ok = sq::ReadClosureData(
        [&](void* b, int32_t n) -> int32_t {
            // The subtraction cannot go below zero, because pos only ever grows by take, and take
            // is bounded by what remains.
            size_t take = std::min(bytes.size() - pos, size_t(n));
            std::memcpy(b, bytes.data() + pos, take);
            pos += take;
            return int32_t(take);
        },
        f, err);
    // The prototype is moved out only when the read succeeds, so on failure *out keeps whatever it
    // held before.
    if (ok && out)
        *out = std::move(f);
    return ok ? "" : err;
}

// Compiles with debug line instructions off (the false argument) and a fresh constant table per
// call, so constants from one source never reach another. On failure the message, line and column
// are reported, but the null prototype is still returned, so callers ASSERT on it.
std::unique_ptr<FuncProtoData> Compile(const std::string& src, const std::string& name = "test.nut")
{
    sq::LocalConstTable consts;
    std::unique_ptr<FuncProtoData> f;
    sq::CompileError e;
    EXPECT_TRUE(sq::CompileBuffer(src, name, false, consts, f, e)) << e.message << " at " << e.line << ":" << e.column;
    return f;
}

// Lists only the .nut sources; callers derive the matching .cnut closure by replacing the
// extension. A missing directory gives an empty list, which the tests turn into a skip.
std::vector<fs::path> ReferenceCases()
{
    std::vector<fs::path> v;
    if (!fs::is_directory(CasesDir()))
        return v;
    for (const auto& e : fs::directory_iterator(CasesDir())) {
        if (e.path().extension() == ".nut")
            v.push_back(e.path());
    }
    // The list is sorted because directory_iterator promises no order, and sorting keeps the order
    // of traced failures the same on every file system.
    std::sort(v.begin(), v.end());
    return v;
}

// Each reference source must compile to exactly the bytes of the .cnut file stored next to it.
TEST(SquirrelCompiler, ReferenceCasesCompileToTheOriginalBytes)
{
    auto cases = ReferenceCases();
    if (cases.empty())
        GTEST_SKIP() << "reference cases not found in " << CasesDir();
    for (const fs::path& nut : cases) {
        SCOPED_TRACE(nut.filename().string());
        fs::path cnut = nut;
        cnut.replace_extension(".cnut");
        // Passing the file name instead of the default test.nut keeps any recorded source name
        // equal to the one the reference bytes were made with.
        auto f = Compile(ReadFile(nut), nut.filename().string());
        ASSERT_TRUE(f);
        std::string mine = Write(*f);
        std::string theirs = ReadFile(cnut);
        // Sizes are compared first so that a length mismatch gives a short failure, and the
        // comparison stops before the contents are compared.
        ASSERT_EQ(mine.size(), theirs.size());
        // EXPECT_TRUE on == is used instead of EXPECT_EQ so that a mismatch does not print both
        // binary buffers.
        EXPECT_TRUE(mine == theirs);
    }
}

// This is the reverse direction of the byte-equality test. Each reference closure must be accepted
// by the reader and written back byte for byte, so reader and writer agree on every field the
// reference files use.
TEST(SquirrelClosureFile, ReferenceClosuresReadAndWriteBackIdentically)
{
    auto cases = ReferenceCases();
    if (cases.empty())
        GTEST_SKIP() << "reference cases not found in " << CasesDir();
    // p is taken by value so that replace_extension changes the copy and not the list of cases.
    for (fs::path p : cases) {
        p.replace_extension(".cnut");
        SCOPED_TRACE(p.filename().string());
        std::string bytes = ReadFile(p);
        std::unique_ptr<FuncProtoData> f;
        // An empty message means the read succeeded and f is set. ASSERT stops this case before
        // the null prototype would be dereferenced.
        ASSERT_EQ(Read(bytes, &f), "");
        EXPECT_TRUE(Write(*f) == bytes);
    }
}

// Small programs whose instruction sequences show each code pattern and combined form.
TEST(SquirrelCompiler, CodePatterns)
{
    // code lists the expected instructions in order. Every value is compared exactly, including
    // negative jump offsets and character operators such as '+'.
    struct Case {
        const char* name;
        const char* src;
        std::vector<std::vector<int32_t>> code; // op, a0, a1, a2, a3 (RETURN 255 at the end left out)
    };
    const Case kCases[] = {
        {"local with nulls folded", "local a = 1, b, c;", {{0x02, 1, 1, 0, 0}, {0x14, 2, 2, 0, 0}}},
        {"if else",
         "local a = 1, b; if (a) b = 2; else b = 3;",
         {{0x02, 1, 1, 0, 0},
          {0x14, 2, 1, 0, 0},
          {0x1A, 1, 3, 0, 0},
          {0x02, 3, 2, 0, 0},
          {0x0A, 2, 3, 0, 0},
          {0x18, 0, 2, 0, 0},
          {0x02, 3, 3, 0, 0},
          {0x0A, 2, 3, 0, 0}}},
        {"get folds into GETK and call into PREPCALLK",
         "print(x.y);",
         {{0x08, 1, 0, 0, 2}, {0x09, 3, 1, 0, 0}, {0x09, 3, 2, 3, 0}, {0x06, 1, 1, 2, 2}}},
        {"and or",
         "local a, b; local c = a && b || a;",
         {{0x14, 1, 2, 0, 0},
          {0x2B, 3, 2, 1, 0},
          {0x0A, 3, 1, 0, 0},
          {0x0A, 3, 2, 0, 0},
          {0x2C, 3, 1, 3, 0},
          {0x0A, 3, 1, 0, 0}}},
        {"compound and increments",
         "local a = 0; a += 3; a--; --a;",
         {{0x02, 1, 0, 0, 0}, {0x02, 2, 3, 0, 0}, {0x23, 2, 1, 2, '+'}, {0x27, 2, 1, 0, 0xFF}, {0x25, 2, 1, 0, 0xFF}}},
        {"field increments and delete",
         "local t = {}\nt.x++; ++t.x; delete t.x;",
         {{0x1E, 1, 0, 0, 0},
          {0x01, 2, 0, 0, 0},
          {0x26, 2, 1, 2, 1},
          {0x01, 2, 0, 0, 0},
          {0x24, 2, 1, 2, 1},
          {0x01, 2, 0, 0, 0},
          {0x0C, 2, 1, 2, 0}}},
        {"string case label folds into EQ with literal",
         "local a; switch (a) { case \"x\": a = 1; }",
         {{0x14, 1, 1, 0, 0}, {0x0F, 2, 0, 1, 0xFF}, {0x1A, 2, 2, 0, 0}, {0x02, 2, 1, 0, 0}, {0x0A, 1, 2, 0, 0}}},
        // A local as a case label is compared in a temporary and keeps its own value.
        {"local case label compares into a temporary",
         "local a, b; switch (a) { case b: a = 1; }",
         {{0x14, 1, 2, 0, 0}, {0x0F, 3, 2, 1, 0}, {0x1A, 3, 2, 0, 0}, {0x02, 3, 1, 0, 0}, {0x0A, 1, 3, 0, 0}}},
        {"array literal of strings",
         "local a = [\"p\", \"q\"];",
         {{0x1F, 1, 2, 0, 0}, {0x20, 1, 0, 0xFF, 0xFF}, {0x20, 1, 1, 0xFF, 0xFF}}},
        {"negative and large integers become literals",
         "local a = 0x80000000, b = 2147483647;",
         {{0x01, 1, 0, 0, 0}, {0x02, 2, 0x7FFFFFFF, 0, 0}}},
        {"float literal bits", "local f = 1.5;", {{0x03, 1, 0x3FC00000, 0, 0}}},
        // continue jumps to the condition of a while loop, not to the code before it.
        {"continue in while",
         "local w = 0; while (w) { continue; }",
         {{0x02, 1, 0, 0, 0}, {0x1A, 1, 2, 0, 0}, {0x18, 0, -2, 0, 0}, {0x18, 0, -3, 0, 0}}},
        {"continue in for runs the increment",
         "for (local i = 0; i; i++) continue;",
         {{0x02, 1, 0, 0, 0}, {0x1A, 1, 3, 0, 0}, {0x18, 0, 0, 0, 0}, {0x27, 2, 1, 0, 1}, {0x18, 0, -4, 0, 0}}},
        {"continue in do while tests the condition",
         "local d; do { continue; } while (d)",
         {{0x14, 1, 1, 0, 0}, {0x18, 0, 0, 0, 0}, {0x19, 1, -2, 0, 0}}},
        // A prefix increment of a temporary increments it in its slot.
        {"prefix increment of temporaries",
         "local a = --67, b = ++(3 + 4);",
         {{0x02, 1, 67, 0, 0},
          {0x25, 1, 1, 0, 0xFF},
          {0x02, 2, 3, 0, 0},
          {0x02, 3, 4, 0, 0},
          {0x11, 2, 3, 2, '+'},
          {0x25, 2, 2, 0, 1}}},
        {"prefix increment of a postfix increment of a local",
         "local p = 5; local q = --p--;",
         {{0x02, 1, 5, 0, 0}, {0x27, 2, 1, 0, 0xFF}, {0x25, 2, 2, 0, 0xFF}}},
        // A compound assignment whose target ends a binary expression applies to its temporary.
        {"compound assignment after a binary expression",
         "local x = 1; local y = (x + 1 += 2);",
         {{0x02, 1, 1, 0, 0}, {0x02, 2, 1, 0, 0}, {0x11, 2, 2, 1, '+'}, {0x02, 3, 2, 0, 0}, {0x23, 2, 2, 3, '+'}}},
        // A foreach over an expression leaves no operand of its own behind: the switch that
        // holds it takes its own subject at its end, and the code is the original's.
        {"foreach over a member in a switch case",
         "local state, total, items; switch (state) { case 1: foreach (v in items.list) total += v; break; }",
         {{0x14, 1, 3, 0, 0},
          {0x02, 4, 1, 0, 0},
          {0x0F, 4, 4, 1, 0},
          {0x1A, 4, 7, 0, 0},
          {0x09, 4, 0, 3, 0},
          {0x14, 5, 3, 0, 0},
          {0x33, 4, 3, 5, 0},
          {0x34, 4, 3, 5, 0},
          {0x23, 8, 2, 6, '+'},
          {0x18, 0, -4, 0, 0},
          {0x18, 0, 0, 0, 0}}},
        {"enum member is a load",
         "enum E { A, B = -4 } local x = E.B, y = E.A;",
         {{0x01, 1, 0, 0, 0}, {0x02, 2, 0, 0, 0}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto f = Compile(c.src);
        ASSERT_TRUE(f);
        // The expected list leaves out the final return, hence the +1. A length mismatch stops the
        // case before the loop indexes past either list.
        ASSERT_EQ(f->instructions.size(), c.code.size() + 1);
        for (size_t i = 0; i < c.code.size(); ++i) {
            const sq::SQInstruction& in = f->instructions[i];
            // All five fields are packed into one vector so that a mismatch shows the whole
            // instruction at once, with the opcode's name in the message.
            std::vector<int32_t> got = {in.op, in._arg0, in._arg1, in._arg2, in._arg3};
            EXPECT_EQ(got, c.code[i]) << "instruction " << i << " " << sq::OpcodeName(in.op);
        }
        // This checks the trailing return that every case leaves out of its list: its opcode, and
        // a first argument of 0xFF.
        EXPECT_EQ(f->instructions.back().op, sq::_OP_RETURN);
        EXPECT_EQ(f->instructions.back()._arg0, 0xFF);
    }
}

// The same call h(...) appears in return position twice. Inside function g it becomes a tail call,
// while at script top level it stays an ordinary call.
TEST(SquirrelCompiler, TailCallOnlyInNestedFunctions)
{
    auto f = Compile("function g(a) { return h(a); }\nreturn h(1);");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->functions.size(), 1u);
    // functions[0] is g, the only nested prototype in this source.
    const auto& inner = f->functions[0]->instructions;
    ASSERT_GE(inner.size(), 3u);
    // Counting from the end, the tail call must be third and a return second; the last instruction
    // is not checked.
    EXPECT_EQ(inner[inner.size() - 3].op, sq::_OP_TAILCALL);
    EXPECT_EQ(inner[inner.size() - 2].op, sq::_OP_RETURN);
    const auto& outer = f->instructions;
    // For the top-level script only the ordinary call's place, third from the end, is checked.
    EXPECT_EQ(outer[outer.size() - 3].op, sq::_OP_CALL);
}

TEST(SquirrelCompiler, FunctionMetadata)
{
    // The source declares a local k, an anonymous function with a default parameter, the
    // free-variable list (k, z) and a yield, and a named varargs function v.
    auto f = Compile("local k = 3;\nlocal g = function(p, q = 5) : (k, z) { yield p; }\nfunction v(...) {}\n");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->functions.size(), 2u);
    const FuncProtoData& g = *f->functions[0];
    // The function expression assigned to g has no name of its own, so its name literal is null.
    EXPECT_EQ(g.name.kind, sq::ProtoLiteral::Null);
    // "this" always comes first in the parameter list, which makes p and q entries 1 and 2.
    EXPECT_EQ(g.parameters, (std::vector<std::string>{"this", "p", "q"}));
    // q is the only parameter with a default, so there is exactly one entry here.
    EXPECT_EQ(g.defaultparams, (std::vector<int32_t>{2}));
    ASSERT_EQ(g.outers.size(), 2u);
    // k is a local of the enclosing script and is captured from its slot, 1. z is declared
    // nowhere, so it becomes a Symbol outer looked up by its name.
    EXPECT_EQ(g.outers[0].type, sq::OuterType::Local);
    EXPECT_EQ(g.outers[0].src.i, 1);
    EXPECT_EQ(g.outers[1].type, sq::OuterType::Symbol);
    EXPECT_EQ(g.outers[1].src.s, "z");
    // The yield in the body is what marks g as a generator.
    EXPECT_TRUE(g.bgenerator);
    const FuncProtoData& v = *f->functions[1];
    EXPECT_EQ(v.name.s, "v");
    // The ... adds no named parameter; it only sets varparams, leaving "this" alone in the list.
    EXPECT_TRUE(v.varparams);
    EXPECT_EQ(v.parameters, (std::vector<std::string>{"this"}));
    // Line info: one entry per statement line, the last one for the end of the script.
    std::vector<int32_t> lines;
    for (const auto& li : f->lineinfos)
        lines.push_back(li.line);
    EXPECT_EQ(lines, (std::vector<int32_t>{1, 2, 3, 4}));
}

// With the debug flag set, a LINE instruction precedes each statement and one more precedes the
// closing return.
TEST(SquirrelCompiler, DebugInfoAddsLineInstructions)
{
    sq::LocalConstTable consts;
    std::unique_ptr<FuncProtoData> f;
    sq::CompileError e;
    ASSERT_TRUE(sq::CompileBuffer("local a = 1;\nlocal b = 2;\n", "d.nut", true, consts, f, e));
    std::vector<int32_t> ops;
    for (const auto& i : f->instructions)
        ops.push_back(i.op);
    EXPECT_EQ(ops, (std::vector<int32_t>{sq::_OP_LINE, sq::_OP_LOADINT, sq::_OP_LINE, sq::_OP_LOADINT, sq::_OP_LINE,
                                         sq::_OP_RETURN}));
    // instructions[2] is the LINE before the second statement, and its second argument carries
    // that statement's line, 2.
    EXPECT_EQ(f->instructions[2]._arg1, 2);
}

// The constant and enum declarations go into the caller's LocalConstTable rather than the
// prototype, so the table outlives the compilation that filled it.
TEST(SquirrelCompiler, ConstantsLandInTheConstTable)
{
    sq::LocalConstTable consts;
    std::unique_ptr<FuncProtoData> f;
    sq::CompileError e;
    ASSERT_TRUE(sq::CompileBuffer("const A = -7;\nenum E { X, Y = \"s\", Z }", "c.nut", false, consts, f, e));
    auto a = consts.Lookup("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->literal.i, -7);
    auto en = consts.Lookup("E");
    // An enum is stored as one table entry, and its members are reached through LookupMember on
    // that table.
    ASSERT_TRUE(en && en->isTable);
    EXPECT_EQ(consts.LookupMember(en->table, "Z")->literal.i, 1); // the counter skips explicit members
    EXPECT_EQ(consts.LookupMember(en->table, "Y")->literal.s, "s");
    // A later compilation with the same table sees them.
    ASSERT_TRUE(sq::CompileBuffer("local v = A;", "d.nut", false, consts, f, e));
    ASSERT_EQ(f->literals.size(), 1u);
    EXPECT_EQ(f->literals[0].i, -7);
}

// Each case compiles one broken source and checks the exact message, line and column. Columns are
// 1-based: "x = ;" fails at 1:5, the semicolon. For "local a = 1 local b = 2" the column is 17,
// the last letter of the second local.
TEST(SquirrelCompiler, ErrorsReportMessageLineAndColumn)
{
    struct Case {
        const char* src;
        const char* message;
        int32_t line, column;
    };
    const Case kCases[] = {
        {"x = ;", "expression expected", 1, 5},
        {"local 5 = 1;", "expected 'IDENTIFIER'", 1, 7},
        {"local a = 1 local b = 2", "end of statement expected (; or lf)", 1, 17},
        {"\n\n  a = b c", "end of statement expected (; or lf)", 3, 10},
        {"foreach (a b) {}", "expected 'in'", 1, 12},
        {"f(1,)", "expression expected, found ')'", 1, 5},
        {"local t = {}; print(1)", "end of statement expected (; or lf)", 1, 19},
        {"1 = 2;", "can't assign expression", 1, 3},
        {"local a; a <- 1;", "can't 'create' a local slot", 1, 16},
        {"function f() : (a) { a = 1; }", "free variables cannot be modified", 1, 27},
        {"delete 5;", "can't delete an expression", 1, 9},
        {"local a; delete a;", "cannot delete a local", 1, 18},
        {"x.parent = 1;", "parent cannot be set", 1, 10},
        {"x = y\n[1]", "cannot brake deref/or comma needed after [exp]=exp slot declaration", 2, 2},
        {"break;", "'break' has to be in a loop block", 1, 5},
        {"continue;", "'continue' has to be in a loop block", 1, 8},
        {"local C; class C {}", "cannot create a class in a local with the syntax(class <local>)", 1, 18},
        {"enum E { A } x = E.B;", "invalid constant [E.B]", 1, 21},
        {"const X = [1];", "scalar expected : integer,float or string", 1, 11},
        {"const Y = -\"s\";", "scalar expected : integer,float", 1, 14},
        {"function f(a = 1, b) {}", "expected '='", 1, 20},
        {"function f(a = 1, ...) {}", "function with default parameters cannot have variable number of parameters", 1,
         21},
        {"function f(a b) {}", "expected ')' or ','", 1, 14},
        {"function f(..., a) {}", "expected ')'", 1, 15},
        {"x = a..b;", "invalid token '..'", 1, 7},
        {"x = @'a';", "string expected", 1, 5},
        {"x = \"abc", "unfinished string", 1, 8},
        {"x = \"a\nb\";", "newline in a constant", 1, 6},
        {"x = \"\\q\";", "unrecognised escaper char", 1, 6},
        {"x = \"\\xg\";", "hexadecimal number expected", 1, 7},
        {"x = '';", "empty constant", 1, 6},
        {"x = 'ab';", "constant too long", 1, 8},
        {"x = 1e5;", "invalid numeric format", 1, 5},
        {"x = 1.5e;", "exponent expected", 1, 8},
        {"x = 019;", "invalid octal number", 1, 6},
        {"x = 0x123456789;", "too many digits for an Hex number", 1, 15},
        {"/* never closed", "missing \"*/\" in comment", 1, 15},
        {"x = \x01;", "unexpected character(control)", 1, 4},
        {"if (1) {", "expression expected", 1, 8},
        {"class A extends {}", "expected '{'", 1, 18},
        {"try {} catch e {}", "expected '('", 1, 14},
        // A field taken by a postfix operator or already read is no place to assign: reported at
        // the outer operator.
        {"local t = {}\n--t.p--", "can't assign expression", 2, 3},
        {"x = ++t.x++;", "can't assign expression", 1, 6},
        {"--p--", "can't assign expression", 1, 2},
        {"f(--e--)", "can't assign expression", 1, 4},
        {"local t = {a = ++e--}", "can't assign expression", 1, 17},
        {"local t = [1, --e--]", "can't assign expression", 1, 16},
        {"t.x++ = 1", "can't assign expression", 1, 7},
        {"g + 1 += 2;", "can't assign expression", 1, 8},
        {"t.x + 1 <- 2;", "can't assign expression", 1, 10},
        {"delete t.x++", "can't delete an expression", 1, 12},
        {"class t.x++ {}", "invalid class name", 1, 13},
        // The right-hand side is read before the target is judged.
        {"local x; x + 1 *= )", "expression expected", 1, 19},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.src);
        sq::LocalConstTable consts;
        std::unique_ptr<FuncProtoData> f;
        sq::CompileError e;
        // A fresh table, prototype and error per case keep one case's state from reaching the
        // next.
        EXPECT_FALSE(sq::CompileBuffer(c.src, "e.nut", false, consts, f, e));
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.column, c.column);
    }
}

// Every mix of increments, assignments and operands in every kind of place either compiles to a
// closure that writes and reads back, or fails with a message: none may leave the compiler's
// operand bookkeeping short (the sanitizer build catches a read past it).
TEST(SquirrelCompiler, OperatorsOnAnyOperandNeverBreakTheCompiler)
{
    // The operands are locals, an undeclared global, fields and an index, a root lookup, the
    // constant C, a literal, bracketed and bare binary expressions, a call, and a postfix
    // increment. Each form places one operand where % stands.
    const char* operands[] = {"x", "g", "t.p", "t[1]", "::r", "C", "67", "(x + 1)", "f()", "x + 1", "t.p + 1", "x++"};
    const char* forms[] = {"--%--", "++%++", "++%", "%--", "% += 2", "% = 2", "% <- 2", "delete %", "-%++", "++-%"};
    const char* places[] = {"%",
                            "local v = %",
                            "f(%)",
                            "f(1, %)",
                            "local w = {a = %}",
                            "local w = [1, %]",
                            "x + (%)",
                            "return %",
                            "class % {}",
                            "function h() { return %; }"};
    int compiled = 0;
    for (const char* place : places) {
        for (const char* form : forms) {
            for (const char* operand : operands) {
                // First the form takes the operand, then the place takes the whole expression. For
                // example, "x" in "--%--" in "f(%)" gives "f(--x--)".
                std::string expr = form;
                expr.replace(expr.find('%'), 1, operand);
                std::string text = place;
                text.replace(text.find('%'), 1, expr);
                // The prefix declares C, x and t so that those operands resolve as a constant and
                // locals; the other names in the operands are never declared.
                const std::string src = "const C = 3\nlocal x = 1, t = {p = 1}\n" + text + "\n";
                SCOPED_TRACE(src);
                sq::LocalConstTable consts;
                std::unique_ptr<FuncProtoData> f;
                sq::CompileError e;
                // On success the closure must survive a write and a read. On failure there must be
                // a message that is not an internal compiler error, the kind the locals limit
                // reports.
                if (sq::CompileBuffer(src, "mix.nut", false, consts, f, e)) {
                    ++compiled;
                    std::unique_ptr<FuncProtoData> back;
                    EXPECT_EQ(Read(Write(*f), &back), "");
                } else {
                    EXPECT_FALSE(e.message.empty());
                    EXPECT_EQ(e.message.find("internal"), std::string::npos) << e.message;
                }
            }
        }
    }
    // The 1200 combinations must not all fail, or the round-trip check above would never run.
    EXPECT_GT(compiled, 0);
}

// Nesting that would exhaust the C stack fails with an error; ordinary depths compile.
TEST(SquirrelCompiler, DeepNestingFailsCleanly)
{
    // Depth 200 must compile, and depth 50000 must fail with the nesting message rather than
    // exhausting the stack.
    struct Case {
        int depth;
        bool ok;
    };
    for (const Case& c : {Case{200, true}, Case{50000, false}}) {
        SCOPED_TRACE(c.depth);
        // Each depth is tried in two shapes: nested parentheses inside an expression, and nested
        // blocks as statements. Depth 2 gives "x = ((1));" and "{{}}".
        std::string parens = "x = " + std::string(size_t(c.depth), '(') + "1" + std::string(size_t(c.depth), ')') + ";";
        std::string blocks = std::string(size_t(c.depth), '{') + std::string(size_t(c.depth), '}');
        for (const std::string& src : {parens, blocks}) {
            sq::LocalConstTable consts;
            std::unique_ptr<FuncProtoData> f;
            sq::CompileError e;
            EXPECT_EQ(sq::CompileBuffer(src, "n.nut", false, consts, f, e), c.ok);
            // Only the failing depth checks the message.
            if (!c.ok) {
                EXPECT_EQ(e.message, "script too deeply nested");
            }
        }
    }
}

// Every slot must fit a byte operand, whether it is a named local or a temporary.
TEST(SquirrelCompiler, TooManyLocals)
{
    struct Case {
        int locals;
        bool ok;
    };
    // The loop declares locals - 1 named locals, and one further slot is counted, so stacksize
    // equals c.locals. For 256 there are 255 declarations and the script still fits; for 257 there
    // are 256 declarations and it fails.
    for (const Case& c : {Case{250, true}, Case{256, true}, Case{257, false}, Case{400, false}}) {
        SCOPED_TRACE(c.locals);
        std::string src;
        for (int i = 1; i < c.locals; ++i)
            src += "local v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
        sq::LocalConstTable consts;
        std::unique_ptr<FuncProtoData> f;
        sq::CompileError e;
        EXPECT_EQ(sq::CompileBuffer(src, "l.nut", false, consts, f, e), c.ok);
        if (!c.ok) {
            EXPECT_EQ(e.message, "internal compiler error: too many locals");
        } else {
            EXPECT_EQ(f->stacksize, c.locals);
        }
    }
    // Temporaries on top of many locals hit the same limit.
    std::string src;
    for (int i = 1; i < 255; ++i)
        src += "local v" + std::to_string(i) + ";\n";
    src += "print(1, 2, 3);\n";
    sq::LocalConstTable consts;
    std::unique_ptr<FuncProtoData> f;
    sq::CompileError e;
    EXPECT_FALSE(sq::CompileBuffer(src, "t.nut", false, consts, f, e));
    EXPECT_EQ(e.message, "internal compiler error: too many locals");
}

// CompileSource pulls characters one at a time from a callback. The first call returns 'x' and
// every later call returns 0x263A, a value above the byte range, which the compiler rejects.
TEST(SquirrelCompiler, FeedAboveByteRangeIsAnInvalidCharacter)
{
    sq::LocalConstTable consts;
    std::unique_ptr<FuncProtoData> f;
    sq::CompileError e;
    int n = 0;
    EXPECT_FALSE(sq::CompileSource([&]() -> int32_t { return n++ == 0 ? 'x' : 0x263A; }, "u.nut", false, consts, f, e));
    EXPECT_EQ(e.message, "Invalid character");
}

TEST(SquirrelCompiler, LexicalValues)
{
    struct Case {
        const char* src;
        sq::ProtoLiteral::Kind kind;
        int32_t i;
        const char* s;
    };
    // Each source assigns a value that the compiler keeps as literal 1 (literal 0 is "x").
    const Case kCases[] = {
        {"x = 0xFFFFFFFF;", sq::ProtoLiteral::Integer, -1, ""},
        {"x = 4294967297 + 0x80000000;", sq::ProtoLiteral::Integer, int32_t(0x80000000u), ""},
        {"x = \"\\x263A\\t\";", sq::ProtoLiteral::String, 0, ":\t"},
        {"x = @\"a\\b\"\"c\";", sq::ProtoLiteral::String, 0, "a\\b\"c"},
        {"x = \"a\\0b\";", sq::ProtoLiteral::String, 0, std::string("a\0b", 3).c_str()},
    };
    // The loop checks only the kind of literal 1, and the value only for integers. String contents
    // are checked separately below.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.src);
        auto f = Compile(c.src);
        ASSERT_TRUE(f);
        ASSERT_GE(f->literals.size(), 2u);
        EXPECT_EQ(f->literals[1].kind, c.kind);
        if (c.kind == sq::ProtoLiteral::Integer) {
            EXPECT_EQ(f->literals[1].i, c.i);
        }
    }
    // String contents are compared as std::string, so the embedded zero byte of "a\0b" counts and
    // the expected length is 3.
    auto f = Compile("x = \"a\\0b\";");
    EXPECT_EQ(f->literals[1].s, std::string("a\0b", 3));
    f = Compile("x = @\"a\\b\"\"c\";");
    EXPECT_EQ(f->literals[1].s, "a\\b\"c");
    f = Compile("x = \"\\x263A\\t\";");
    EXPECT_EQ(f->literals[1].s, ":\t");
    // Character constants are signed and octal/hex/decimal integers wrap at 32 bits.
    struct IntCase {
        const char* src;
        int32_t value;
    };
    // '\xff' is a signed character constant, so it gives -1. 017 is read as octal, 15, and
    // 4294967296, which is 2 to the 32nd, wraps to 0.
    const IntCase kInts[] = {{"local v = '\\xff';", -1},
                             {"local v = 017;", 15},
                             {"local v = 08;", 8},
                             {"local v = 4294967296;", 0},
                             {"local v = 0x;", 0}};
    for (const IntCase& c : kInts) {
        SCOPED_TRACE(c.src);
        f = Compile(c.src);
        ASSERT_TRUE(f);
        const sq::SQInstruction& i = f->instructions[0];
        // A value may be loaded directly as LOADINT with the value in its second argument, or as
        // LOAD from the literal table at that index. Either is accepted as long as the value
        // matches.
        if (i.op == sq::_OP_LOADINT) {
            EXPECT_EQ(i._arg1, c.value);
        } else {
            ASSERT_EQ(i.op, sq::_OP_LOAD);
            EXPECT_EQ(f->literals[size_t(i._arg1)].i, c.value);
        }
    }
}

TEST(SquirrelClosureFile, RoundTripKeepsEverything)
{
    // The source covers a float local, a negative constant used as a default, a captured local, a
    // class with attributes, a static string with an embedded zero, a null member, and a varargs
    // constructor that yields.
    auto f = Compile(
        "local a = 1.25; const K = -3;\nfunction f(x, y = K) : (a) { return x * y + a; }\n"
        "class C </ n = 1 /> { </ m = 2 /> static s = \"\\0z\"; v = null; constructor(...) { yield vargv[0]; } }\n");
    ASSERT_TRUE(f);
    std::string bytes = Write(*f);
    std::unique_ptr<FuncProtoData> g;
    ASSERT_EQ(Read(bytes, &g), "");
    // Writing the read prototype again and comparing the bytes shows that reading lost nothing,
    // without comparing field by field.
    EXPECT_TRUE(Write(*g) == bytes);
    EXPECT_EQ(g->functions.size(), 2u);
    // The first nested function's outer keeps its name, a, the local it captures.
    EXPECT_EQ(g->functions[0]->outers[0].name.s, "a");
}

// The prototype holds only a source name and one External literal. The same prototype is written
// twice, with a sink that accepts everything and then with one that accepts nothing.
TEST(SquirrelClosureFile, WriterRefusesValuesThatAreNotScalars)
{
    FuncProtoData f;
    f.sourcename = sq::ProtoLiteral::MakeString("x");
    sq::ProtoLiteral ext;
    ext.kind = sq::ProtoLiteral::External;
    ext.extType = 0x0A000020;
    f.literals.push_back(ext);
    std::string err;
    EXPECT_FALSE(sq::WriteClosureData(
        f, [](const void*, int32_t n) { return n; }, err));
    EXPECT_EQ(err, "cannot serialize a table");
    // A sink that reports 0 bytes written makes the writer stop with its io error instead of the
    // literal's message.
    EXPECT_FALSE(sq::WriteClosureData(
        f, [](const void*, int32_t) { return 0; }, err));
    EXPECT_EQ(err, "io error");
}

// Every prefix of a valid file fails cleanly, and so does each specific kind of damage.
TEST(SquirrelClosureFile, DamagedStreamsFailWithTheReadersError)
{
    // The source yields a nested function g with a foreach, a slot creation, a field read and a
    // return, and the top level adds a table literal and a call.
    auto f = Compile("local t = {a = 1};\nfunction g(p) { foreach (k, v in p) t[k] <- v; return t.a; }\ng([3]);\n");
    ASSERT_TRUE(f);
    const std::string good = Write(*f);
    ASSERT_EQ(Read(good), "");
    const std::string kIo = "io error, read function failure, the origin stream could be corrupted/trucated";
    const std::string kBad = "invalid or corrupted closure stream";
    // Every strict prefix must fail. Fewer than 2 bytes gives the short io error, and from 2 bytes
    // on the reader's longer message.
    for (size_t n = 0; n < good.size(); ++n) {
        std::string err = Read(good.substr(0, n));
        if (n < 2) {
            EXPECT_EQ(err, "io error") << n;
        } else {
            EXPECT_EQ(err, kIo) << n;
        }
    }
    // patched overwrites bytes in place from offset at, keeping the stream's length unchanged.
    auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string s = good;
        size_t i = at;
        for (uint8_t b : bytes)
            s[i++] = char(b);
        return s;
    };
    EXPECT_EQ(Read(patched(0, {0xFA, 0xFB})), "invalid stream");
    EXPECT_EQ(Read(patched(2, {'X'})), kBad); // head tag
    EXPECT_EQ(Read(patched(6, {2})), kBad);   // character size
    EXPECT_EQ(Read(patched(14, {0x20, 0, 0, 0x0A})), "cannot serialize a table");
    EXPECT_EQ(Read(patched(14, {0x77, 0, 0, 0})), "cannot serialize a (null)");
    // Only the final byte is replaced, so the stream is whole up to its closing tag.
    EXPECT_EQ(Read(good.substr(0, good.size() - 1) + "X"), kBad); // tail tag

    // Structural damage inside the instruction stream of the nested function is caught by
    // validation. Locate it by writing a modified prototype.
    struct Damage {
        const char* name;
        std::function<void(FuncProtoData&)> apply;
    };
    const Damage kDamages[] = {
        {"literal index", [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_LOAD, 0, 999); }},
        {"stack slot", [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_MOVE, 200, 0); }},
        {"jump target", [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_JMP, 0, 1000); }},
        {"backward jump", [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_JMP, 0, -5); }},
        {"unknown opcode", [](FuncProtoData& g) { g.instructions[0].op = 0x3D; }},
        {"arith operator",
         [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_ARITH, 0, 0, 0, '^'); }},
        {"function index", [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_CLOSURE, 0, 3); }},
        {"free variable", [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_LOADFREEVAR, 0, 0); }},
        // (arguments past the frame are what the compiler can write: the stack base is checked)
        {"call stack base",
         [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_CALL, 0, 0, 200, 1); }},
        {"call without this",
         [](FuncProtoData& g) { g.instructions[0] = sq::SQInstruction(sq::_OP_CALL, 0, 0, 1, 0); }},
        {"missing final return", [](FuncProtoData& g) { g.instructions.back().op = sq::_OP_JMP; }},
        {"stack size", [](FuncProtoData& g) { g.stacksize = 0; }},
        {"default slot", [](FuncProtoData& g) { g.defaultparams.push_back(300); }},
    };
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        // The source is compiled again for each damage, so no damage carries over into the next
        // case.
        auto copy =
            Compile("local t = {a = 1};\nfunction g(p) { foreach (k, v in p) t[k] <- v; return t.a; }\ng([3]);\n");
        d.apply(*copy->functions[0]);
        EXPECT_EQ(Read(Write(*copy)), kBad);
    }
    // Flipping any single byte never crashes the reader; whatever it accepts is valid again.
    for (size_t at = 0; at < good.size(); ++at) {
        std::string s = good;
        s[at] = char(s[at] ^ 0x5A);
        std::unique_ptr<FuncProtoData> g;
        if (Read(s, &g).empty()) {
            EXPECT_EQ(Read(Write(*g)), "") << at;
        }
    }
}

} // namespace
