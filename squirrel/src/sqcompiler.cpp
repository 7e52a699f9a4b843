/*
 * Turns script source into FuncProtoData trees by recursive descent, emitting instructions while
 * each construct is parsed rather than building a syntax tree. The Compiler pulls tokens from a
 * Lexer that is fed one byte at a time through a callback, and writes into the FuncState of the
 * function being compiled. A nested function gets a child FuncState; its finished prototype is
 * appended to the parent's function list, and a CLOSURE instruction refers to it by index.
 * Operands move between parse levels as slots on the FuncState's target stack, while the
 * Compiler's ExpState tells an assignment, call or increment which place the last operand names.
 * Errors throw CompileFailure, which CompileSource turns into a CompileError with a line and
 * column; `const` and `enum` declarations go to a ConstTableAccess, and LocalConstTable is a
 * list-backed implementation of it.
 */
#include "squirrel/src/sqcompiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "squirrel/src/sqlexer.h"

namespace sq {
namespace {

// GetConstant fails once the next index would reach this value, so a literal index fits in a
// non-negative 32-bit operand.
constexpr int32_t kMaxLiterals = 0x7FFFFFFF;
// Nesting of statements and expressions beyond this fails cleanly instead of exhausting the
// C stack (no real script comes near it).
constexpr int32_t kMaxNesting = 1000;

// Formats the message printf-style into a 512-byte buffer, cutting longer text short, and throws
// it without setting a position. Unless the failure's line is positive, CompileSource falls back
// to the lexer's current line and column.
[[noreturn]] void Fail(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    throw CompileFailure{buf};
}

// Where the lexer stood on a token, for failures found only after reading past it.
struct SourcePos {
    // A line of 0 means no position: CompileSource uses a failure's position only when its line is
    // positive.
    int32_t line = 0;
    int32_t column = 0;
};

// Reports at a position saved before the parser moved on. An error that only shows after the
// right-hand side is read, such as an assignment to a stale field, therefore still points at the
// operator.
[[noreturn]] void FailAt(SourcePos at, const char* message)
{
    CompileFailure f{message};
    f.line = at.line;
    f.column = at.column;
    throw f;
}

// Gives the float's raw 32-bit pattern. LOADFLOAT carries this pattern as its operand, and literal
// keys compare floats by it, so 0.0 and -0.0 remain distinct constants.
uint32_t FloatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Key under which a literal is shared inside one function: same type and raw value.
std::string LiteralKey(const ProtoLiteral& l)
{
    // The kind byte comes first, so an integer and a float whose four raw bytes agree still get
    // different keys; null needs nothing beyond that byte.
    std::string k(1, char(l.kind));
    switch (l.kind) {
    case ProtoLiteral::Null: break;
    case ProtoLiteral::Integer: k.append(reinterpret_cast<const char*>(&l.i), 4); break;
    case ProtoLiteral::Float: {
        uint32_t b = FloatBits(l.f);
        k.append(reinterpret_cast<const char*>(&b), 4);
        break;
    }
    case ProtoLiteral::String: k += l.s; break;
    case ProtoLiteral::External: {
        // An external value is keyed by the address it holds, so two externals share a literal
        // only when they point at the same object.
        const void* p = l.ext.get();
        k.append(reinterpret_cast<const char*>(&p), sizeof p);
        break;
    }
    }
    return k;
}

// A slot of the compile-time stack: a named local or an anonymous temporary.
struct LocalVar {
    std::string name;
    // Named entries are locals. Unnamed ones are temporaries, which PopTarget frees from the top,
    // whereas named ones stay until SetStackSize releases their scope.
    bool named = false;
    // start_op is the first instruction after the declaration, and end_op is filled in when the
    // slot is released; together they give the range that the debug information records.
    uint32_t start_op = 0;
    uint32_t end_op = 0;
    uint32_t pos = 0;
};

// Per-function compilation state: slots, literals, instructions and the peephole optimiser.
class FuncState {
public:
    // A null parent marks the main function: AddOuterValue then has no enclosing scope to search,
    // and AddInstruction never folds a return into a tail call.
    explicit FuncState(FuncState* parent) : m_parent(parent) {}

    FuncState* m_parent;
    std::vector<LocalVar> vlocals;
    // Slots of operands that have been produced but not yet consumed. Each operator pops its
    // operands' slots and pushes its result's slot, so the top entries are what the next
    // instruction reads.
    std::vector<int32_t> targetstack;
    // High-water mark of the slot count over the whole function, which becomes the prototype's
    // stack size; releasing slots does not lower it.
    int32_t stacksize = 0;
    // Cleared by SnoozeOpt, and after a MOVE is folded into the instruction before it, so that the
    // next AddInstruction appends without merging; every append sets it again.
    bool optimization = true;
    std::vector<ProtoLiteral> literals;
    // Maps each literal's LiteralKey to its index, so a repeated constant reuses one entry.
    std::unordered_map<std::string, int32_t> literalIndex;
    std::vector<std::string> parameters;
    std::vector<ProtoOuter> outers;
    std::vector<ProtoLocal> localvarinfos;
    std::vector<ProtoLine> lineinfos;
    // Line of the last lineinfos entry. AddLineInfos adds a new entry only when the line changes,
    // unless it is forced.
    int32_t lastline = 0;
    std::vector<int32_t> defaultparams;
    std::vector<SQInstruction> instructions;
    std::vector<std::unique_ptr<FuncProtoData>> functions;
    bool bgenerator = false;
    bool varparams = false;
    // Number of try blocks open at the current point of the function; a return first emits POPTRAP
    // with this count.
    int32_t traps = 0;
    // Index of the first instruction of the latest return's expression, or -1 after a bare return.
    // The tail-call fold converts only a CALL that lies after it.
    int32_t returnexp = 0;
    // One entry per enclosing breakable construct (continuetargets has entries only for loops).
    // Each entry counts the try blocks opened inside that construct, so a break or continue pops
    // those traps before jumping.
    std::vector<int32_t> breaktargets, continuetargets;
    // Indexes of break and continue jumps whose offsets are not yet known; each loop or switch
    // patches the entries it added.
    std::vector<int32_t> unresolvedbreaks, unresolvedcontinues;
    ProtoLiteral name;
    std::string sourcename;

    // Index of the last instruction, or -1 while there is none. Jump offsets are computed against
    // it: a jump at p with offset d lands at p + 1 + d.
    int32_t GetCurrentPos() const { return int32_t(instructions.size()) - 1; }
    int32_t GetStackSize() const { return int32_t(vlocals.size()); }

    // Looks the literal up by its key before adding it, so `"x"` used twice in one function gets
    // one index. Each FuncState has its own table, so indexes are per function.
    int32_t GetConstant(const ProtoLiteral& l)
    {
        std::string key = LiteralKey(l);
        auto it = literalIndex.find(key);
        if (it != literalIndex.end())
            return it->second;
        int32_t idx = int32_t(literals.size());
        if (idx >= kMaxLiterals)
            Fail("internal compiler error: too many literals");
        literals.push_back(l);
        literalIndex.emplace(std::move(key), idx);
        return idx;
    }
    int32_t GetStringConstant(const std::string& s) { return GetConstant(ProtoLiteral::MakeString(s)); }

    // Takes the next slot above all live ones for a temporary and raises stacksize when that sets
    // a new maximum. The limit is checked against the old maximum, before it grows.
    int32_t AllocStackPos()
    {
        int32_t npos = int32_t(vlocals.size());
        vlocals.emplace_back();
        if (int32_t(vlocals.size()) > stacksize) {
            if (stacksize > int32_t(kMaxFuncStackSize))
                Fail("internal compiler error: too many locals");
            stacksize = int32_t(vlocals.size());
        }
        return npos;
    }
    // With an explicit slot (a local's, or 0 for `this`) it only records that slot as an operand;
    // with none it allocates a fresh temporary.
    int32_t PushTarget(int32_t n = -1)
    {
        if (n != -1) {
            targetstack.push_back(n);
            return n;
        }
        n = AllocStackPos();
        targetstack.push_back(n);
        return n;
    }
    // Returns the top operand's slot. A temporary's slot is freed at once, so the next PushTarget
    // reuses it and a result can land in the slot of the operand it was computed from. Freeing
    // removes vlocals' top entry, which assumes that the popped temporary is the topmost slot.
    int32_t PopTarget()
    {
        // Every operator takes only operands it pushed; this holds the line should one ever not.
        if (targetstack.empty() || size_t(targetstack.back()) >= vlocals.size())
            Fail("internal compiler error: expression operands");
        int32_t npos = targetstack.back();
        if (!vlocals[size_t(npos)].named)
            vlocals.pop_back();
        targetstack.pop_back();
        return npos;
    }
    // Drops the top target whose slot its statement's scope has already released (the container
    // of a `foreach`, which lives as long as the loop's own locals).
    void DropReleasedTarget()
    {
        // Unlike PopTarget it leaves vlocals untouched, because CleanStack has already shrunk it
        // below the container's slot.
        if (targetstack.empty())
            Fail("internal compiler error: expression operands");
        targetstack.pop_back();
    }
    // Reads the top slot without freeing it. It is used where a slot must stay taken while more
    // code is emitted, such as an array being filled or a switch subject.
    int32_t TopTarget() const
    {
        if (targetstack.empty())
            Fail("internal compiler error: expression operands");
        return targetstack.back();
    }

    // Releases slots above n from the top down. Each named slot gets end_op set to the current
    // last instruction and is appended to localvarinfos, so an inner scope's entries come before
    // those of the outer scope.
    void SetStackSize(int32_t n)
    {
        int32_t size = int32_t(vlocals.size());
        while (size > n) {
            --size;
            LocalVar lv = vlocals.back();
            if (lv.named) {
                lv.end_op = uint32_t(GetCurrentPos());
                localvarinfos.push_back({lv.name, lv.pos, lv.start_op, lv.end_op});
            }
            vlocals.pop_back();
        }
    }
    // Counts only named locals. AddInstruction uses it so that a constant loaded into a local is
    // never folded away, since the local must actually hold that value.
    bool IsLocal(uint32_t stkpos) const { return stkpos < vlocals.size() && vlocals[stkpos].named; }

    // The local takes the next free slot. Callers evaluate its initial value into that same slot
    // first, so the declaration itself emits nothing; its debug range starts at the next
    // instruction emitted.
    int32_t PushLocalVariable(const std::string& nm)
    {
        int32_t pos = int32_t(vlocals.size());
        // Slots are byte operands: a local past the last one would alias a low slot.
        if (pos > int32_t(kMaxFuncStackSize))
            Fail("internal compiler error: too many locals");
        LocalVar lv;
        lv.name = nm;
        lv.named = true;
        lv.start_op = uint32_t(GetCurrentPos() + 1);
        lv.pos = uint32_t(pos);
        vlocals.push_back(lv);
        if (int32_t(vlocals.size()) > stacksize)
            stacksize = int32_t(vlocals.size());
        return pos;
    }
    // Searches from the newest slot down, so an inner declaration shadows an outer one with the
    // same name.
    int32_t GetLocalVariable(const std::string& nm) const
    {
        for (size_t i = vlocals.size(); i-- > 0;) {
            if (vlocals[i].named && vlocals[i].name == nm)
                return int32_t(i);
        }
        return -1;
    }
    int32_t GetOuterVariable(const std::string& nm) const
    {
        for (size_t i = 0; i < outers.size(); ++i) {
            if (outers[i].name.s == nm)
                return int32_t(i);
        }
        return -1;
    }
    // Resolves a captured name one level up. A live local of the parent becomes a Local outer
    // holding that slot, and one of the parent's own outers becomes an Outer holding its index.
    // Any other name becomes a Symbol holding the name itself.
    void AddOuterValue(const std::string& nm)
    {
        ProtoOuter o;
        o.name = ProtoLiteral::MakeString(nm);
        int32_t pos = m_parent ? m_parent->GetLocalVariable(nm) : -1;
        if (pos != -1) {
            o.type = OuterType::Local;
            o.src = ProtoLiteral::MakeInt(pos);
        } else if (m_parent && (pos = m_parent->GetOuterVariable(nm)) != -1) {
            o.type = OuterType::Outer;
            o.src = ProtoLiteral::MakeInt(pos);
        } else {
            o.type = OuterType::Symbol;
            o.src = ProtoLiteral::MakeString(nm);
        }
        outers.push_back(std::move(o));
    }
    // Parameters are ordinary named locals in declaration order, placed after `this`, which every
    // function adds first into slot 0.
    void AddParameter(const std::string& nm)
    {
        PushLocalVariable(nm);
        parameters.push_back(nm);
    }

    // Records that code from the next instruction on belongs to `line`; with lineop it also emits
    // a LINE instruction there. A function's end forces an entry, so its closing line is recorded
    // even when it is unchanged.
    void AddLineInfos(int32_t line, bool lineop, bool force = false)
    {
        if (lastline != line || force) {
            ProtoLine li;
            li.line = line;
            li.op = GetCurrentPos() + 1;
            if (lineop)
                AddInstruction(_OP_LINE, 0, line);
            lineinfos.push_back(li);
            lastline = line;
        }
    }

    // arg0, arg2 and arg3 are stored as bytes, so values above 255 keep only their low byte. arg1
    // keeps all 32 bits, which holds jump offsets and literal indexes.
    void SetInstructionParams(int32_t pos, int32_t a0, int32_t a1, int32_t a2 = 0, int32_t a3 = 0)
    {
        SQInstruction& i = instructions[size_t(pos)];
        i._arg0 = uint8_t(a0);
        i._arg1 = a1;
        i._arg2 = uint8_t(a2);
        i._arg3 = uint8_t(a3);
    }
    void SetInstructionParam(int32_t pos, int arg, int32_t val)
    {
        SQInstruction& i = instructions[size_t(pos)];
        switch (arg) {
        case 0: i._arg0 = uint8_t(val); break;
        case 1: i._arg1 = val; break;
        case 2: i._arg2 = uint8_t(val); break;
        case 3: i._arg3 = uint8_t(val); break;
        }
    }
    // Stops the next instruction from merging with the current last one. A jump may land just
    // after that instruction, and a merge would move the new instruction's work into a place the
    // jump skips.
    void SnoozeOpt() { optimization = false; }

    void AddInstruction(uint8_t op, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0)
    {
        AddInstruction(SQInstruction(op, uint32_t(a0), a1, uint32_t(a2), uint32_t(a3)));
    }

    // Appends an instruction, folding it into the previous one where the combined forms allow.
    void AddInstruction(SQInstruction i)
    {
        // Folding looks only at the instruction emitted just before this one. Each case rewrites
        // that instruction in place and returns instead of appending.
        size_t size = instructions.size();
        if (size > 0 && optimization) {
            SQInstruction& pi = instructions[size - 1];
            switch (i.op) {
            case _OP_RETURN:
                // In a nested function, `return f(...)` whose CALL is the last instruction becomes
                // a tail call. The returnexp test requires the CALL to lie after the first
                // instruction of the return's own expression.
                if (m_parent && i._arg0 != kNoValue && pi.op == _OP_CALL && returnexp < int32_t(size) - 1) {
                    pi.op = _OP_TAILCALL;
                }
                break;
            case _OP_GET:
                // A GET whose key was just loaded from a literal into a temporary becomes GETK:
                // the literal index stays in arg1 and the object slot moves to arg2. For `t.x`,
                // LOAD tmp,"x" followed by GET dst,t,tmp becomes GETK dst,"x",t.
                if (pi.op == _OP_LOAD && pi._arg0 == i._arg2 && !IsLocal(pi._arg0)) {
                    pi._arg2 = uint8_t(i._arg1);
                    pi.op = _OP_GETK;
                    pi._arg0 = i._arg0;
                    return;
                }
                break;
            case _OP_PREPCALL:
                // The same fold for a method lookup: PREPCALLK keeps the key's literal index in
                // arg1 and takes the object slot and the `this` target from the PREPCALL.
                if (pi.op == _OP_LOAD && int32_t(pi._arg0) == i._arg1 && !IsLocal(pi._arg0)) {
                    pi.op = _OP_PREPCALLK;
                    pi._arg0 = i._arg0;
                    pi._arg2 = i._arg2;
                    pi._arg3 = i._arg3;
                    return;
                }
                break;
            case _OP_APPENDARRAY:
                // An appended constant is read from the literal table. arg1 keeps its literal
                // index and arg3 becomes kNoValue, while arg3 == 0 is the form in which arg1 is a
                // slot.
                if (pi.op == _OP_LOAD && int32_t(pi._arg0) == i._arg1 && !IsLocal(pi._arg0)) {
                    pi.op = _OP_APPENDARRAY;
                    pi._arg0 = i._arg0;
                    pi._arg2 = kNoValue;
                    pi._arg3 = kNoValue;
                    return;
                }
                break;
            case _OP_MOVE:
                // A move out of the result of a GET, ARITH or BITW retargets that instruction to
                // the move's destination, so `a = b + c` gives ARITH a,b,c. Folding is then paused
                // so that a following move out of `a`, as in `x = a = b + c`, cannot retarget it
                // again and leave `a` unwritten.
                if ((pi.op == _OP_GET || pi.op == _OP_ARITH || pi.op == _OP_BITW) && int32_t(pi._arg0) == i._arg1) {
                    pi._arg0 = i._arg0;
                    optimization = false;
                    return;
                }
                // Two moves in a row become one DMOVE: the first pair goes in arg0/arg1 and the
                // second in arg2/arg3, with the second source cut to a byte.
                if (pi.op == _OP_MOVE) {
                    pi.op = _OP_DMOVE;
                    pi._arg2 = i._arg0;
                    pi._arg3 = uint8_t(i._arg1);
                    return;
                }
                break;
            case _OP_LOAD:
                // Two constant loads merge into DLOAD only when the second literal index fits
                // arg3's byte; larger indexes keep two instructions.
                if (pi.op == _OP_LOAD && i._arg1 < 256) {
                    pi.op = _OP_DLOAD;
                    pi._arg2 = i._arg0;
                    pi._arg3 = uint8_t(i._arg1);
                    return;
                }
                break;
            case _OP_EQ:
            case _OP_NE:
                // In `x == "s"` the constant is the right operand, which BinExp places in arg1.
                // The comparison then takes the literal index there directly, with arg3 set to
                // kNoValue instead of the 0 used when arg1 is a slot.
                if (pi.op == _OP_LOAD && int32_t(pi._arg0) == i._arg1 && !IsLocal(pi._arg0)) {
                    pi.op = i.op;
                    pi._arg0 = i._arg0;
                    pi._arg2 = i._arg2;
                    pi._arg3 = kNoValue;
                    return;
                }
                break;
            case _OP_LOADNULLS:
                // A LOADNULLS for the slot right after an earlier LOADNULLS range extends that
                // range. `local a, b` emits LOADNULLS 3,1 and then LOADNULLS 4,1, which fold into
                // LOADNULLS 3,2.
                if (pi.op == _OP_LOADNULLS && int32_t(pi._arg0) + pi._arg1 == int32_t(i._arg0)) {
                    pi._arg1 = pi._arg1 + 1;
                    return;
                }
                break;
            case _OP_LINE:
                // A line that produced no instruction loses its LINE and the lineinfos entry
                // pushed with it, so only lines that have code keep a marker.
                if (pi.op == _OP_LINE) {
                    instructions.pop_back();
                    lineinfos.pop_back();
                }
                break;
            default: break;
            }
        }
        optimization = true;
        instructions.push_back(i);
    }

    // Moves the collected vectors into the prototype and leaves this FuncState emptied, so it is
    // built once, when its function is finished.
    std::unique_ptr<FuncProtoData> BuildProto()
    {
        auto f = std::make_unique<FuncProtoData>();
        f->sourcename = ProtoLiteral::MakeString(sourcename);
        f->name = name;
        f->literals = std::move(literals);
        f->parameters = std::move(parameters);
        f->outers = std::move(outers);
        f->localvarinfos = std::move(localvarinfos);
        f->lineinfos = std::move(lineinfos);
        f->defaultparams = std::move(defaultparams);
        f->instructions = std::move(instructions);
        f->functions = std::move(functions);
        f->stacksize = stacksize;
        f->bgenerator = bgenerator;
        f->varparams = varparams;
        return f;
    }
};

// ExpState::deref holds a local's slot (0 or more) when the expression names a local.
// kDerefNoDeref means it names no place, and kDerefField means the top two operands are an object
// and a key that have not been read.
constexpr int32_t kDerefNoDeref = -1;
constexpr int32_t kDerefField = -2;

// Describes the place that the last parsed operand names, for the operator that follows:
// assignment, call, increment and delete all read it. Expression and the constructs that parse a
// place save the caller's state and restore it on exit.
struct ExpState {
    // Set by class, delete and prefix increment. NeedGet then leaves the last field unread, so its
    // object and key slots remain available.
    bool class_or_delete = false;
    bool funcarg = false;
    // The value came from an outer variable or the const table; assignment and new-slot creation
    // reject such a value.
    bool freevar = false;
    int32_t deref = kDerefNoDeref;
    // `deref` names an earlier operand, not the value on top of the target stack: an operand
    // without a place of its own (a literal, a parenthesis, a postfix increment) keeps the place
    // of the operand before it. Assignments then apply to the temporary on top, as stored
    // scripts compiled by the original toolchain expect; a field kept this way has no object
    // and key slots left to assign through.
    bool stale = false;
};

// Recursive descent in precedence order from lowest: assignment and ?: in Expression, then ||, &&
// (with in and instanceof), |, ^, &, comparisons, shifts, + and -, * / %, and finally PrefixedExpr
// for postfix chains over Factor's operands. Each level parses its left operand and then loops, or
// recurses for || and &&, while its operator follows.
class Compiler {
public:
    // The source name goes into every prototype. lineinfo decides whether LINE instructions are
    // emitted along with the line entries.
    Compiler(const std::function<int32_t()>& feed, const std::string& sourcename, bool lineinfo,
             ConstTableAccess& consts)
        : m_lex(feed),
          m_sourcename(sourcename),
          m_lineinfo(lineinfo),
          m_consts(consts)
    {}

    // The main function gets `this` in slot 0 and runs statements until the lexer returns a token
    // of 0 or below. It ends with a bare return (arg0 0xFF, as `return;` emits), and
    // SetStackSize(0) closes every remaining local's debug range before the prototype is built.
    std::unique_ptr<FuncProtoData> Compile()
    {
        FuncState main(nullptr);
        main.name = ProtoLiteral::MakeString("main");
        m_fs = &main;
        m_fs->AddParameter("this");
        m_fs->sourcename = m_sourcename;
        int32_t stacksize = m_fs->GetStackSize();
        Lex();
        while (m_token > 0) {
            Statement();
            if (m_lex.prevtoken != '}')
                OptionalSemicolon();
        }
        CleanStack(stacksize);
        m_fs->AddLineInfos(m_lex.currentline, m_lineinfo, true);
        m_fs->AddInstruction(_OP_RETURN, 0xFF);
        m_fs->SetStackSize(0);
        return m_fs->BuildProto();
    }

    Lexer m_lex;

private:
    void Lex() { m_token = m_lex.Lex(); }
    SourcePos Here() const { return {m_lex.currentline, m_lex.currentcolumn}; }

    // Also accepts `constructor` as an ordinary name and returns the text the lexer stored for it.
    std::string ExpectIdentifier()
    {
        if (m_token != TK_IDENTIFIER && m_token != TK_CONSTRUCTOR)
            Expect(TK_IDENTIFIER);
        std::string s = m_lex.svalue;
        Lex();
        return s;
    }

    // Requires `tok`; for literal tokens the value is left in the lexer before moving on.
    void Expect(int32_t tok)
    {
        // For a multi-character token the message uses a fixed name for value tokens, or otherwise
        // the lexer's text for it; a single character is printed as the character itself.
        // TK_CONSTRUCTOR passes where an identifier is expected.
        if (m_token != tok) {
            if (!(m_token == TK_CONSTRUCTOR && tok == TK_IDENTIFIER)) {
                if (tok > 255) {
                    const char* name;
                    switch (tok) {
                    case TK_IDENTIFIER: name = "IDENTIFIER"; break;
                    case TK_STRING_LITERAL: name = "STRING_LITERAL"; break;
                    case TK_INTEGER: name = "INTEGER"; break;
                    case TK_FLOAT: name = "FLOAT"; break;
                    default: name = Lexer::TokenText(tok);
                    }
                    Fail("expected '%s'", name);
                }
                Fail("expected '%c'", int(tok));
            }
        }
        Lex();
    }

    // A line break before the current token ends a statement, which makes semicolons optional at
    // line ends; `}` and end of input also end one.
    bool IsEndOfStatement() const
    {
        return m_lex.prevtoken == '\n' || m_token == TK_EOB || m_token == '}' || m_token == ';';
    }
    void OptionalSemicolon()
    {
        if (m_token == ';') {
            Lex();
            return;
        }
        if (!IsEndOfStatement())
            Fail("end of statement expected (; or lf)");
    }
    // Releases block-local slots back to `stacksize`, recording their debug ranges; it does
    // nothing when no slot was added.
    void CleanStack(int32_t stacksize)
    {
        if (m_fs->GetStackSize() != stacksize)
            m_fs->SetStackSize(stacksize);
    }

    // Also stops at `case` and `default`, so a switch arm ends where the next label begins. A
    // statement closed by `}` or `;` needs no further separator.
    void Statements()
    {
        while (m_token != '}' && m_token != TK_DEFAULT && m_token != TK_CASE) {
            Statement();
            if (m_lex.prevtoken != '}' && m_lex.prevtoken != ';')
                OptionalSemicolon();
        }
    }

    // Counts recursion through statements and expressions.
    struct NestingGuard {
        // Raises the shared depth on entry and lowers it on exit, including when a failure
        // unwinds. With kMaxNesting at 1000, the 1001st level fails.
        explicit NestingGuard(int32_t& depth) : m_depth(depth)
        {
            if (++m_depth > kMaxNesting)
                Fail("script too deeply nested");
        }
        ~NestingGuard() { --m_depth; }
        int32_t& m_depth;
    };

    void Statement()
    {
        NestingGuard guard(m_nesting);
        // A statement leaves the operands as it found them: one left behind would be taken by an
        // enclosing statement (a `switch` pops its subject at its end) in place of its own. An
        // expression can leave one (a call's argument that is a name followed by a line break and
        // "++" is counted twice); its slot stays taken to the end of the block, as it always was.
        FuncState* const fs = m_fs;
        const size_t targets = fs->targetstack.size();
        // Each statement records its line, and emits LINE when debug information is on.
        // AddInstruction's LINE fold then drops markers for lines that emitted nothing.
        m_fs->AddLineInfos(m_lex.currentline, m_lineinfo);
        switch (m_token) {
        case ';': Lex(); break;
        case TK_IF: IfStatement(); break;
        case TK_WHILE: WhileStatement(); break;
        case TK_DO: DoWhileStatement(); break;
        case TK_FOR: ForStatement(); break;
        case TK_FOREACH: ForEachStatement(); break;
        case TK_SWITCH: SwitchStatement(); break;
        case TK_LOCAL: LocalDeclStatement(); break;
        case TK_RETURN:
        case TK_YIELD: {
            uint8_t op;
            if (m_token == TK_RETURN) {
                op = _OP_RETURN;
            } else {
                op = _OP_YIELD;
                // A single yield anywhere in the body makes the function a generator.
                m_fs->bgenerator = true;
            }
            Lex();
            if (!IsEndOfStatement()) {
                // First instruction of the returned expression, stored in returnexp for the
                // tail-call fold.
                int32_t retexp = m_fs->GetCurrentPos() + 1;
                CommaExpr();
                // Inside try blocks, the return first pops all of this function's traps, as
                // counted in traps.
                if (op == _OP_RETURN && m_fs->traps > 0)
                    m_fs->AddInstruction(_OP_POPTRAP, m_fs->traps, 0);
                m_fs->returnexp = retexp;
                int32_t v = m_fs->PopTarget();
                // arg0 of 1 marks that the value in slot v is returned; a bare return uses 0xFF.
                m_fs->AddInstruction(op, 1, v);
            } else {
                if (op == _OP_RETURN && m_fs->traps > 0)
                    m_fs->AddInstruction(_OP_POPTRAP, m_fs->traps, 0);
                m_fs->returnexp = -1;
                m_fs->AddInstruction(op, 0xFF);
            }
            break;
        }
        case TK_BREAK:
            if (m_fs->breaktargets.empty())
                Fail("'break' has to be in a loop block");
            // A break inside try blocks opened within the loop first pops those traps.
            if (m_fs->breaktargets.back() > 0)
                m_fs->AddInstruction(_OP_POPTRAP, m_fs->breaktargets.back(), 0);
            // -1234 is only a placeholder: ResolveBreaks rewrites this JMP's operands once the
            // loop or switch ends.
            m_fs->AddInstruction(_OP_JMP, 0, -1234);
            m_fs->unresolvedbreaks.push_back(m_fs->GetCurrentPos());
            Lex();
            break;
        case TK_CONTINUE:
            if (m_fs->continuetargets.empty())
                Fail("'continue' has to be in a loop block");
            if (m_fs->continuetargets.back() > 0)
                m_fs->AddInstruction(_OP_POPTRAP, m_fs->continuetargets.back(), 0);
            m_fs->AddInstruction(_OP_JMP, 0, -1234);
            m_fs->unresolvedcontinues.push_back(m_fs->GetCurrentPos());
            Lex();
            break;
        case TK_FUNCTION: FunctionStatement(); break;
        case TK_CLASS: ClassStatement(); break;
        case TK_ENUM: EnumStatement(); break;
        case '{': {
            // A block's locals are released at its `}`, which ends their debug ranges there.
            int32_t stacksize = m_fs->GetStackSize();
            Lex();
            Statements();
            Expect('}');
            m_fs->SetStackSize(stacksize);
            break;
        }
        case TK_TRY: TryCatchStatement(); break;
        case TK_THROW: {
            Lex();
            CommaExpr();
            int32_t v = m_fs->PopTarget();
            m_fs->AddInstruction(_OP_THROW, v);
            break;
        }
        case TK_CONST: {
            Lex();
            std::string id = ExpectIdentifier();
            Expect('=');
            // A const must be a literal scalar. It goes into the const table and emits no code;
            // later uses are inlined through Factor.
            ProtoLiteral val = ExpectScalar();
            OptionalSemicolon();
            m_consts.AddConst(id, val);
            break;
        }
        default:
            CommaExpr();
            // An expression statement discards its result slot.
            m_fs->PopTarget();
            break;
        }
        // Fewer operands than on entry means this statement consumed one that belongs to an
        // enclosing construct.
        if (fs->targetstack.size() < targets)
            Fail("internal compiler error: expression operands");
        fs->targetstack.resize(targets);
        // The next statement starts a separate instruction, because the last one here may end a
        // branch that a jump lands just after.
        m_fs->SnoozeOpt();
    }

    // Pops value, key and object in that order (they were pushed object first) and emits op dst,
    // object, key, value, with dst taking the first freed slot.
    void EmitDerefOp(uint8_t op)
    {
        int32_t val = m_fs->PopTarget();
        int32_t key = m_fs->PopTarget();
        int32_t src = m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(op, dst, src, key, val);
    }
    // Unlike BinExp, the operand pushed first goes to arg1: GET and DELETE get the object in arg1
    // and the key in arg2.
    void Emit2ArgsOP(uint8_t op, int32_t p3 = 0)
    {
        int32_t p2 = m_fs->PopTarget();
        int32_t p1 = m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(op, dst, p1, p2, p3);
    }
    void EmitCompoundArith(int32_t tok, bool deref)
    {
        // Maps the compound token to its operator character. Any other token gives 0, which
        // ToInternalForm leaves as the generic instruction.
        int32_t oper;
        switch (tok) {
        case TK_MINUSEQ: oper = '-'; break;
        case TK_PLUSEQ: oper = '+'; break;
        case TK_MULEQ: oper = '*'; break;
        case TK_DIVEQ: oper = '/'; break;
        case TK_MODEQ: oper = '%'; break;
        default: oper = 0; break;
        }
        if (deref) {
            int32_t val = m_fs->PopTarget();
            int32_t key = m_fs->PopTarget();
            int32_t src = m_fs->PopTarget();
            // arg1 packs two slots, with the object in the high 16 bits and the value in the low
            // 16, so object 3 and value 5 give 0x00030005.
            int32_t dst = m_fs->PushTarget();
            // The object and the value slot share arg1.
            m_fs->AddInstruction(_OP_COMPARITH, dst, int32_t((uint32_t(src) << 16) | uint32_t(val)), key, oper);
        } else {
            // For `a += 2` with a in slot 1, the constant's temporary is slot 2; it is freed and
            // taken again as the result, giving COMPARITHL 2,1,2,'+'.
            Emit2ArgsOP(_OP_COMPARITHL, oper);
        }
    }

    // Each expression except the last has its result popped. Through the recursion, `a, b, c`
    // leaves only c's slot.
    void CommaExpr()
    {
        for (Expression(); m_token == ',';) {
            m_fs->PopTarget();
            Lex();
            CommaExpr();
        }
    }

    // Saves the caller's place state, parses with a fresh one and restores the caller's before
    // returning. The value returned is that restored caller state, not this expression's own.
    ExpState Expression(bool funcarg = false)
    {
        ExpState es = m_exst;
        m_exst.deref = kDerefNoDeref;
        m_exst.stale = false;
        m_exst.freevar = false;
        m_exst.class_or_delete = false;
        m_exst.funcarg = funcarg;
        LogicalOrExp();
        switch (m_token) {
        case '=':
        case TK_NEWSLOT:
        case TK_MINUSEQ:
        case TK_PLUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ: {
            int32_t op = m_token;
            int32_t ds = m_exst.deref;
            bool freevar = m_exst.freevar;
            bool stale = m_exst.stale;
            // An expression that names no place, such as a call or an arithmetic result, cannot be
            // assigned.
            if (ds == kDerefNoDeref)
                Fail("can't assign expression");
            // Position of the operator, kept for the stale-field failure raised after the
            // right-hand side has been read.
            SourcePos at = Here();
            Lex();
            Expression();
            // A stale field, as in `t.x + 1 = 2`, had its object and key consumed when `t.x` was
            // read, so nothing is left to store through; the failure points at the `=`.
            if (stale && ds == kDerefField)
                FailAt(at, "can't assign expression");
            switch (op) {
            case TK_NEWSLOT:
                if (freevar)
                    Fail("free variables cannot be modified");
                if (ds == kDerefField) {
                    EmitDerefOp(_OP_NEWSLOT);
                } else {
                    Fail("can't 'create' a local slot");
                }
                break;
            case '=':
                if (freevar)
                    Fail("free variables cannot be modified");
                if (ds == kDerefField) {
                    EmitDerefOp(_OP_SET);
                } else {
                    // The slot on top (the local, or the temporary for a stale local place)
                    // receives the value through a MOVE and stays as the expression's result. That
                    // is what makes `a = b = c` chain.
                    int32_t p2 = m_fs->PopTarget();
                    int32_t p1 = m_fs->TopTarget();
                    m_fs->AddInstruction(_OP_MOVE, p1, p2);
                }
                break;
            default: EmitCompoundArith(op, ds == kDerefField); break;
            }
            break;
        }
        case '?': {
            Lex();
            // For `c ? x : y`, JZ on the condition skips the first branch and its JMP. Both
            // branches move their value into trg, which is allocated after the condition is freed
            // and so may take its slot.
            int32_t cond = m_fs->PopTarget();
            m_fs->AddInstruction(_OP_JZ, cond);
            int32_t jzpos = m_fs->GetCurrentPos();
            int32_t trg = m_fs->PushTarget();
            Expression();
            int32_t first_exp = m_fs->PopTarget();
            if (trg != first_exp)
                m_fs->AddInstruction(_OP_MOVE, trg, first_exp);
            int32_t endfirstexp = m_fs->GetCurrentPos();
            m_fs->AddInstruction(_OP_JMP, 0, 0);
            Expect(':');
            int32_t jmppos = m_fs->GetCurrentPos();
            Expression();
            int32_t second_exp = m_fs->PopTarget();
            if (trg != second_exp)
                m_fs->AddInstruction(_OP_MOVE, trg, second_exp);
            m_fs->SetInstructionParam(jmppos, 1, m_fs->GetCurrentPos() - jmppos);
            // The JMP lands after the second branch. JZ at j with offset endfirstexp - j + 1 lands
            // at endfirstexp + 2, the first instruction after the JMP.
            m_fs->SetInstructionParam(jzpos, 1, endfirstexp - jzpos + 1);
            m_fs->SnoozeOpt();
            break;
        }
        default: break;
        }
        m_exst = es;
        return es;
    }

    using SubExpr = void (Compiler::*)();
    // Parses the right operand with f after the operator. The right operand's slot goes to arg1
    // and the left one's to arg2, so with a in slot 1 and b in slot 2, `a - b` emits ARITH
    // dst,2,1,'-'.
    void BinExp(uint8_t op, SubExpr f, int32_t op3 = 0)
    {
        Lex();
        (this->*f)();
        int32_t op1 = m_fs->PopTarget();
        int32_t op2 = m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(op, dst, op1, op2, op3);
    }

    void LogicalOrExp()
    {
        NestingGuard guard(m_nesting); // the right operand recurses
        LogicalAndExp();
        if (m_token == TK_OR) {
            // For `a || b`, OR tests the left value and has its offset patched to land after the
            // last move, so taking that jump skips the right operand. Recursing on the right
            // groups `a || b || c` as `a || (b || c)`.
            int32_t first_exp = m_fs->PopTarget();
            int32_t trg = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_OR, trg, 0, first_exp, 0);
            int32_t jpos = m_fs->GetCurrentPos();
            if (trg != first_exp)
                m_fs->AddInstruction(_OP_MOVE, trg, first_exp);
            Lex();
            LogicalOrExp();
            m_fs->SnoozeOpt();
            int32_t second_exp = m_fs->PopTarget();
            if (trg != second_exp)
                m_fs->AddInstruction(_OP_MOVE, trg, second_exp);
            m_fs->SnoozeOpt();
            // A jump lands right after the last instruction, and the SnoozeOpt before this keeps a
            // following instruction from merging into it.
            m_fs->SetInstructionParam(jpos, 1, m_fs->GetCurrentPos() - jpos);
        }
    }
    void LogicalAndExp()
    {
        NestingGuard guard(m_nesting);
        BitwiseOrExp();
        for (;;) {
            switch (m_token) {
            // `&&` mirrors `||` using AND. `in` and `instanceof` share this level, so they bind
            // looser than `|`.
            case TK_AND: {
                int32_t first_exp = m_fs->PopTarget();
                int32_t trg = m_fs->PushTarget();
                m_fs->AddInstruction(_OP_AND, trg, 0, first_exp, 0);
                int32_t jpos = m_fs->GetCurrentPos();
                if (trg != first_exp)
                    m_fs->AddInstruction(_OP_MOVE, trg, first_exp);
                Lex();
                LogicalAndExp();
                m_fs->SnoozeOpt();
                int32_t second_exp = m_fs->PopTarget();
                if (trg != second_exp)
                    m_fs->AddInstruction(_OP_MOVE, trg, second_exp);
                m_fs->SnoozeOpt();
                m_fs->SetInstructionParam(jpos, 1, m_fs->GetCurrentPos() - jpos);
                break;
            }
            // `k in t` places the container's slot in arg1 and the key's slot in arg2.
            case TK_IN: BinExp(_OP_EXISTS, &Compiler::BitwiseOrExp); break;
            case TK_INSTANCEOF: BinExp(_OP_INSTANCEOF, &Compiler::BitwiseOrExp); break;
            default: return;
            }
        }
    }
    // The bitwise operators sit below comparisons, so `a & b == c` compares first.
    void BitwiseOrExp()
    {
        BitwiseXorExp();
        while (m_token == '|')
            BinExp(_OP_BITW, &Compiler::BitwiseXorExp, BW_OR);
    }
    void BitwiseXorExp()
    {
        BitwiseAndExp();
        while (m_token == '^')
            BinExp(_OP_BITW, &Compiler::BitwiseAndExp, BW_XOR);
    }
    void BitwiseAndExp()
    {
        CompExp();
        while (m_token == '&')
            BinExp(_OP_BITW, &Compiler::CompExp, BW_AND);
    }
    // Equality and ordering share one left-associative level.
    void CompExp()
    {
        ShiftExp();
        for (;;) {
            switch (m_token) {
            case TK_EQ: BinExp(_OP_EQ, &Compiler::ShiftExp); break;
            case TK_NE: BinExp(_OP_NE, &Compiler::ShiftExp); break;
            case '>': BinExp(_OP_CMP, &Compiler::ShiftExp, CMP_G); break;
            case '<': BinExp(_OP_CMP, &Compiler::ShiftExp, CMP_L); break;
            case TK_GE: BinExp(_OP_CMP, &Compiler::ShiftExp, CMP_GE); break;
            case TK_LE: BinExp(_OP_CMP, &Compiler::ShiftExp, CMP_LE); break;
            default: return;
            }
        }
    }
    void ShiftExp()
    {
        PlusExp();
        for (;;) {
            switch (m_token) {
            case TK_USHIFTR: BinExp(_OP_BITW, &Compiler::PlusExp, BW_USHIFTR); break;
            case TK_SHIFTL: BinExp(_OP_BITW, &Compiler::PlusExp, BW_SHIFTL); break;
            case TK_SHIFTR: BinExp(_OP_BITW, &Compiler::PlusExp, BW_SHIFTR); break;
            default: return;
            }
        }
    }
    void PlusExp()
    {
        MultExp();
        while (m_token == '+' || m_token == '-')
            BinExp(_OP_ARITH, &Compiler::MultExp, m_token);
    }
    void MultExp()
    {
        PrefixedExpr();
        while (m_token == '*' || m_token == '/' || m_token == '%')
            BinExp(_OP_ARITH, &Compiler::PrefixedExpr, m_token);
    }

    // Whether a field just parsed must be read now. It is not read when an assignment, call or
    // increment follows, since those need the object and key slots. Under class, delete or prefix
    // increment it is read only when another `.` or `[` follows, so that only the final field
    // stays unread.
    bool NeedGet() const
    {
        switch (m_token) {
        case '=':
        case '(':
        case TK_NEWSLOT:
        case TK_PLUSPLUS:
        case TK_MINUSMINUS:
        case TK_PLUSEQ:
        case TK_MINUSEQ:
        case TK_MULEQ:
        case TK_DIVEQ:
        case TK_MODEQ: return false;
        default: break;
        }
        return !m_exst.class_or_delete || m_token == '.' || m_token == '[';
    }

    // Parses an operand and its postfix chain. pos holds the local's slot from Factor and becomes
    // -1 after a member access, which selects the field forms of increment and call.
    void PrefixedExpr()
    {
        NestingGuard guard(m_nesting);
        int32_t pos = Factor();
        for (;;) {
            switch (m_token) {
            case '.': {
                pos = -1;
                Lex();
                if (m_token == TK_PARENT) {
                    Lex();
                    // `.parent` can only be read; there is no key slot to assign through.
                    if (!NeedGet())
                        Fail("parent cannot be set");
                    int32_t src = m_fs->PopTarget();
                    int32_t dst = m_fs->PushTarget();
                    m_fs->AddInstruction(_OP_GETPARENT, dst, src);
                } else {
                    // The member name is loaded as a key constant; when it is read at once,
                    // AddInstruction folds the LOAD and the GET into a GETK.
                    int32_t dst = m_fs->PushTarget();
                    std::string id = ExpectIdentifier();
                    m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetStringConstant(id));
                    if (NeedGet())
                        Emit2ArgsOP(_OP_GET);
                }
                m_exst.deref = kDerefField;
                m_exst.stale = false;
                m_exst.freevar = false;
                break;
            }
            case '[':
                // An index that opens a new line is refused instead of being joined to the
                // previous line's expression.
                if (m_lex.prevtoken == '\n')
                    Fail("cannot brake deref/or comma needed after [exp]=exp slot declaration");
                Lex();
                Expression();
                Expect(']');
                pos = -1;
                if (NeedGet())
                    Emit2ArgsOP(_OP_GET);
                m_exst.deref = kDerefField;
                m_exst.stale = false;
                m_exst.freevar = false;
                break;
            case TK_MINUSMINUS:
            case TK_PLUSPLUS:
                // Postfix applies only to a live place on the same line. After a line break, `++`
                // is left to start the next statement, as in `a` followed by `++b`.
                if (m_exst.deref != kDerefNoDeref && !m_exst.stale && !IsEndOfStatement()) {
                    int32_t tok = m_token;
                    Lex();
                    int32_t step = tok == TK_MINUSMINUS ? -1 : 1;
                    // A field is incremented through its object and key with PINC, and a local
                    // with PINCL; in both cases the result slot receives the old value.
                    if (pos < 0) {
                        Emit2ArgsOP(_OP_PINC, step);
                    } else {
                        int32_t src = m_fs->PopTarget();
                        int32_t dst = m_fs->PushTarget();
                        m_fs->AddInstruction(_OP_PINCL, dst, src, 0, step);
                    }
                    m_exst.stale = true; // the old value is a temporary now
                }
                // A postfix operator ends the chain. When it did not apply, its token is left for
                // the caller.
                return;
            case '(': {
                // A field that is still unread becomes a method call: PREPCALL places the callee
                // and its `this` object in two adjacent new slots.
                if (m_exst.deref != kDerefNoDeref && !m_exst.stale && pos < 0) {
                    int32_t key = m_fs->PopTarget();
                    int32_t table = m_fs->PopTarget();
                    int32_t closure = m_fs->PushTarget();
                    int32_t ttarget = m_fs->PushTarget();
                    m_fs->AddInstruction(_OP_PREPCALL, closure, key, table, ttarget);
                } else {
                    // Any other callee gets the caller's own `this`, copied from slot 0, as its
                    // first argument.
                    int32_t dst = m_fs->PushTarget();
                    m_fs->AddInstruction(_OP_MOVE, dst, 0);
                }
                // A call's result names no place.
                m_exst.deref = kDerefNoDeref;
                m_exst.stale = false;
                Lex();
                FunctionCallArgs();
                break;
            }
            default: return;
            }
        }
    }

    // Loads a const-table value using the same forms as literal tokens. deref points at the
    // temporary, so an assignment reaches the freevar check instead of failing as an unassignable
    // expression.
    void EmitConstant(const ProtoLiteral& v)
    {
        int32_t dst = m_fs->PushTarget();
        m_exst.deref = dst;
        // Only an integer with the sign bit clear fits LOADINT's inline operand; other integers go
        // through the literal table.
        if (v.kind == ProtoLiteral::Integer && (uint32_t(v.i) & ~0x7FFFFFFFu) == 0) {
            m_fs->AddInstruction(_OP_LOADINT, dst, v.i);
        } else if (v.kind == ProtoLiteral::Float) {
            m_fs->AddInstruction(_OP_LOADFLOAT, dst, int32_t(FloatBits(v.f)));
        } else {
            m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetConstant(v));
        }
    }

    // Parses one operand and pushes its slot. It returns the slot for a plain local and -1
    // otherwise, which lets PrefixedExpr choose between the local and field forms.
    int32_t Factor()
    {
        // An operand that names no place keeps the place of the one before it (see ExpState).
        m_exst.stale = m_exst.deref != kDerefNoDeref;
        switch (m_token) {
        case TK_STRING_LITERAL: {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetStringConstant(m_lex.svalue));
            Lex();
            break;
        }
        case TK_VARGC: {
            Lex();
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_VARGC, dst);
            break;
        }
        case TK_VARGV: {
            Lex();
            Expect('[');
            Expression();
            Expect(']');
            int32_t src = m_fs->PopTarget();
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_GETVARGV, dst, src);
            break;
        }
        case TK_IDENTIFIER:
        case TK_CONSTRUCTOR:
        case TK_THIS: {
            m_exst.freevar = false;
            m_exst.stale = false;
            std::string id = m_token == TK_IDENTIFIER ? m_lex.svalue : m_token == TK_THIS ? "this" : "constructor";
            Lex();
            // A local needs no instruction: its own slot becomes the operand.
            int32_t pos = m_fs->GetLocalVariable(id);
            if (pos != -1) {
                m_fs->PushTarget(pos);
                m_exst.deref = pos;
                return m_exst.deref;
            }
            // A captured variable is copied into a temporary, and freevar makes assignments to it
            // fail.
            if ((pos = m_fs->GetOuterVariable(id)) != -1) {
                m_exst.deref = m_fs->PushTarget();
                m_fs->AddInstruction(_OP_LOADFREEVAR, m_exst.deref, pos);
                m_exst.freevar = true;
                return m_exst.deref;
            }
            // A const-table name is inlined. An enum name must be followed by `.member`, which is
            // resolved at compile time.
            if (std::optional<ConstTableAccess::Value> c = m_consts.Lookup(id)) {
                ProtoLiteral val;
                if (c->isTable) {
                    Expect('.');
                    std::string member = ExpectIdentifier();
                    std::optional<ConstTableAccess::Value> m = m_consts.LookupMember(c->table, member);
                    if (!m)
                        Fail("invalid constant [%s.%s]", id.c_str(), member.c_str());
                    val = m->literal;
                } else {
                    val = c->literal;
                }
                EmitConstant(val);
                m_exst.freevar = true;
                return m_exst.deref;
            }
            // Any other name becomes a field lookup on slot 0, `this`, keyed by the name; it is
            // read at once unless a call, assignment or increment follows.
            m_fs->PushTarget(0);
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetStringConstant(id));
            if (NeedGet())
                Emit2ArgsOP(_OP_GET);
            m_exst.deref = kDerefField;
            return m_exst.deref;
        }
        case TK_PARENT: {
            Lex();
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_GETPARENT, dst, 0);
            break;
        }
        case TK_DOUBLE_COLON: {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOADROOTTABLE, dst);
            m_exst.deref = kDerefField;
            m_exst.stale = false;
            // The current token is replaced instead of lexed past, so PrefixedExpr's loop parses
            // `::x` as `.x` on the root table.
            m_token = '.'; // continue as a field access on the root table
            return -1;
        }
        case TK_NULL: {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOADNULLS, dst, 1);
            Lex();
            break;
        }
        case TK_INTEGER: {
            int32_t dst = m_fs->PushTarget();
            // Same split as in EmitConstant: a value with the sign bit clear goes inline and
            // anything else goes to the literal table.
            if ((uint32_t(m_lex.nvalue) & ~0x7FFFFFFFu) == 0) {
                m_fs->AddInstruction(_OP_LOADINT, dst, m_lex.nvalue);
            } else {
                m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetConstant(ProtoLiteral::MakeInt(m_lex.nvalue)));
            }
            Lex();
            break;
        }
        case TK_FLOAT: {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOADFLOAT, dst, int32_t(FloatBits(m_lex.fvalue)));
            Lex();
            break;
        }
        case TK_TRUE:
        case TK_FALSE: {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOADBOOL, dst, m_token == TK_TRUE ? 1 : 0);
            Lex();
            break;
        }
        case '[': {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_NEWARRAY, dst);
            // NEWARRAY's arg1 is patched to the element count once all elements are parsed. Commas
            // between elements are optional.
            int32_t apos = m_fs->GetCurrentPos();
            int32_t key = 0;
            Lex();
            while (m_token != ']') {
                Expression();
                if (m_token == ',')
                    Lex();
                int32_t val = m_fs->PopTarget();
                // The array stays on the target stack while each element is appended to it.
                int32_t array = m_fs->TopTarget();
                m_fs->AddInstruction(_OP_APPENDARRAY, array, val);
                ++key;
            }
            m_fs->SetInstructionParam(apos, 1, key);
            Lex();
            break;
        }
        case '{': {
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_NEWTABLE, dst);
            Lex();
            ParseTableOrClass(',');
            break;
        }
        case TK_FUNCTION: FunctionExp(); break;
        case TK_CLASS:
            Lex();
            ClassExp();
            break;
        case '-': UnaryOP(_OP_NEG); break;
        case '!': UnaryOP(_OP_NOT); break;
        case '~': UnaryOP(_OP_BWNOT); break;
        case TK_TYPEOF: UnaryOP(_OP_TYPEOF); break;
        case TK_RESUME: UnaryOP(_OP_RESUME); break;
        case TK_CLONE: UnaryOP(_OP_CLONE); break;
        case TK_MINUSMINUS:
        case TK_PLUSPLUS: PrefixIncDec(m_token); break;
        case TK_DELETE: DeleteExpr(); break;
        case TK_DELEGATE: DelegateExpr(); break;
        case '(':
            // The inner expressions save and restore the place state, so a parenthesised
            // expression names no place of its own.
            Lex();
            CommaExpr();
            Expect(')');
            break;
        default: Fail("expression expected");
        }
        return -1;
    }

    // The operand is a PrefixedExpr, so `-a.b` negates the field while `-a + b` negates only a.
    void UnaryOP(uint8_t op)
    {
        Lex();
        PrefixedExpr();
        int32_t src = m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(op, dst, src);
    }

    void FunctionCallArgs()
    {
        // On entry the target stack ends with the callee and `this` slots. Each argument is
        // evaluated into the next slot, with locals copied there, so arguments follow `this`
        // contiguously; for `f(a, 1)`, nargs is 3.
        int32_t nargs = 1; // this
        while (m_token != ')') {
            Expression(true);
            MoveIfCurrentTargetIsLocal();
            ++nargs;
            if (m_token == ',') {
                Lex();
                if (m_token == ')')
                    Fail("expression expected, found ')'");
            }
        }
        Lex();
        // The argument, `this` and callee slots are popped, so dst takes the first freed slot,
        // which is the callee's when the callee was a temporary.
        for (int32_t i = 0; i < nargs - 1; ++i)
            m_fs->PopTarget();
        int32_t stackbase = m_fs->PopTarget();
        int32_t closure = m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(_OP_CALL, dst, closure, stackbase, nargs);
    }

    void MoveIfCurrentTargetIsLocal()
    {
        // Copies a local argument into a fresh temporary so that each argument has its own slot in
        // the sequence.
        int32_t trg = m_fs->TopTarget();
        if (m_fs->IsLocal(uint32_t(trg))) {
            trg = m_fs->PopTarget();
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_MOVE, dst, trg);
        }
    }

    void LocalDeclStatement()
    {
        // For `local a = e`, e's result slot is freed and taken again as the local, with a MOVE
        // only when e left its value elsewhere, such as in another local. The name becomes visible
        // only after its initializer, so `local a = a` reads whatever `a` named before.
        do {
            Lex();
            std::string varname = ExpectIdentifier();
            if (m_token == '=') {
                Lex();
                Expression();
                int32_t src = m_fs->PopTarget();
                int32_t dest = m_fs->PushTarget();
                if (dest != src)
                    m_fs->AddInstruction(_OP_MOVE, dest, src);
            } else {
                int32_t dst = m_fs->PushTarget();
                m_fs->AddInstruction(_OP_LOADNULLS, dst, 1);
            }
            m_fs->PopTarget();
            m_fs->PushLocalVariable(varname);
        } while (m_token == ',');
    }

    void IfStatement()
    {
        bool haselse = false;
        Lex();
        Expect('(');
        CommaExpr();
        Expect(')');
        int32_t cond = m_fs->PopTarget();
        // JZ on the condition skips the then-branch, and when there is an else it also skips the
        // JMP that jumps over the else-branch.
        m_fs->AddInstruction(_OP_JZ, cond);
        int32_t jnepos = m_fs->GetCurrentPos();
        int32_t stacksize = m_fs->GetStackSize();
        Statement();
        if (m_token != '}' && m_token != TK_ELSE)
            OptionalSemicolon();
        CleanStack(stacksize);
        int32_t endifblock = m_fs->GetCurrentPos();
        if (m_token == TK_ELSE) {
            haselse = true;
            stacksize = m_fs->GetStackSize();
            m_fs->AddInstruction(_OP_JMP);
            int32_t jmppos = m_fs->GetCurrentPos();
            Lex();
            Statement();
            OptionalSemicolon();
            CleanStack(stacksize);
            m_fs->SetInstructionParam(jmppos, 1, m_fs->GetCurrentPos() - jmppos);
        }
        // Example: with JZ at 5 and the then-block ending at 9, the offset is 4 and the jump lands
        // at 10; with an else, the JMP sits at 10 and the offset 5 lands at 11.
        m_fs->SetInstructionParam(jnepos, 1, endifblock - jnepos + (haselse ? 1 : 0));
    }

    // Counts of unresolved break and continue jumps when the construct starts, so EndBreakable
    // patches only the jumps added inside it.
    struct BreakableBlock {
        size_t nbreaks, ncontinues;
    };
    BreakableBlock BeginBreakable()
    {
        BreakableBlock b{m_fs->unresolvedbreaks.size(), m_fs->unresolvedcontinues.size()};
        // A new loop starts with no try blocks inside it.
        m_fs->breaktargets.push_back(0);
        m_fs->continuetargets.push_back(0);
        return b;
    }
    void EndBreakable(const BreakableBlock& b, int32_t continueTarget)
    {
        size_t nbreaks = m_fs->unresolvedbreaks.size() - b.nbreaks;
        size_t ncontinues = m_fs->unresolvedcontinues.size() - b.ncontinues;
        if (ncontinues > 0)
            ResolveContinues(ncontinues, continueTarget);
        if (nbreaks > 0)
            ResolveBreaks(nbreaks);
        m_fs->breaktargets.pop_back();
        m_fs->continuetargets.pop_back();
    }
    void ResolveBreaks(size_t n)
    {
        while (n-- > 0) {
            int32_t pos = m_fs->unresolvedbreaks.back();
            m_fs->unresolvedbreaks.pop_back();
            // The offset lands just after the current last instruction: a JMP at 12 with the last
            // instruction at 20 gets offset 8 and lands at 21.
            m_fs->SetInstructionParams(pos, 0, m_fs->GetCurrentPos() - pos, 0);
        }
    }
    void ResolveContinues(size_t n, int32_t target)
    {
        while (n-- > 0) {
            int32_t pos = m_fs->unresolvedcontinues.back();
            m_fs->unresolvedcontinues.pop_back();
            m_fs->SetInstructionParams(pos, 0, target - pos, 0); // lands right after `target`
        }
    }

    void WhileStatement()
    {
        // Index just before the condition's code, so both the back jump and continue land on the
        // condition's first instruction.
        int32_t jmppos = m_fs->GetCurrentPos();
        Lex();
        Expect('(');
        CommaExpr();
        Expect(')');
        BreakableBlock bb = BeginBreakable();
        int32_t cond = m_fs->PopTarget();
        m_fs->AddInstruction(_OP_JZ, cond);
        int32_t jzpos = m_fs->GetCurrentPos();
        int32_t stacksize = m_fs->GetStackSize();
        Statement();
        CleanStack(stacksize);
        // The offset is computed for the JMP's own index: a JMP at q with offset jmppos - q lands
        // at jmppos + 1.
        m_fs->AddInstruction(_OP_JMP, 0, jmppos - m_fs->GetCurrentPos() - 1);
        m_fs->SetInstructionParam(jzpos, 1, m_fs->GetCurrentPos() - jzpos);
        EndBreakable(bb, jmppos);
    }

    void DoWhileStatement()
    {
        Lex();
        // The body starts at jzpos + 1, which is where the closing JNZ jumps back to.
        int32_t jzpos = m_fs->GetCurrentPos();
        int32_t stacksize = m_fs->GetStackSize();
        BreakableBlock bb = BeginBreakable();
        Statement();
        CleanStack(stacksize);
        Expect(TK_WHILE);
        // Continues land just after this index, at the condition's first instruction.
        int32_t continuetrg = m_fs->GetCurrentPos();
        Expect('(');
        CommaExpr();
        Expect(')');
        int32_t cond = m_fs->PopTarget();
        m_fs->AddInstruction(_OP_JNZ, cond, jzpos - m_fs->GetCurrentPos() - 1);
        EndBreakable(bb, continuetrg);
    }

    void ForStatement()
    {
        Lex();
        int32_t stacksize = m_fs->GetStackSize();
        Expect('(');
        // A `local` in the init clause lives until CleanStack after the loop, so its debug range
        // covers the whole loop.
        if (m_token == TK_LOCAL) {
            LocalDeclStatement();
        } else if (m_token != ';') {
            CommaExpr();
            m_fs->PopTarget();
        }
        Expect(';');
        // SnoozeOpt at each clause boundary keeps instructions from merging across clauses, so the
        // slice cut out below is exactly the increment clause.
        m_fs->SnoozeOpt();
        int32_t jmppos = m_fs->GetCurrentPos();
        int32_t jzpos = -1;
        if (m_token != ';') {
            CommaExpr();
            int32_t cond = m_fs->PopTarget();
            m_fs->AddInstruction(_OP_JZ, cond);
            jzpos = m_fs->GetCurrentPos();
        }
        Expect(';');
        m_fs->SnoozeOpt();
        int32_t expstart = m_fs->GetCurrentPos() + 1;
        if (m_token != ')') {
            CommaExpr();
            m_fs->PopTarget();
        }
        Expect(')');
        m_fs->SnoozeOpt();
        int32_t expend = m_fs->GetCurrentPos();
        int32_t expsize = (expend - expstart) + 1;
        // The increment clause is compiled here but placed after the body.
        std::vector<SQInstruction> exp;
        // The increment's instructions are removed here and appended again after the body, so the
        // loop runs body, increment and then a jump back to the condition.
        if (expsize > 0) {
            exp.assign(m_fs->instructions.begin() + expstart, m_fs->instructions.begin() + expstart + expsize);
            m_fs->instructions.resize(m_fs->instructions.size() - size_t(expsize));
        }
        BreakableBlock bb = BeginBreakable();
        Statement();
        // Continues land just after the body, at the increment's first instruction.
        int32_t continuetrg = m_fs->GetCurrentPos();
        for (const SQInstruction& i : exp)
            m_fs->AddInstruction(i);
        m_fs->AddInstruction(_OP_JMP, 0, jmppos - m_fs->GetCurrentPos() - 1, 0);
        // Without a condition, jzpos stays -1 and the loop ends only through break.
        if (jzpos > 0)
            m_fs->SetInstructionParam(jzpos, 1, m_fs->GetCurrentPos() - jzpos);
        CleanStack(stacksize);
        EndBreakable(bb, continuetrg);
    }

    void ForEachStatement()
    {
        Lex();
        Expect('(');
        // With one name it is the value, and the index gets the hidden local name "@INDEX@".
        std::string valname = ExpectIdentifier();
        std::string idxname;
        if (m_token == ',') {
            idxname = valname;
            Lex();
            valname = ExpectIdentifier();
        } else {
            idxname = "@INDEX@";
        }
        Expect(TK_IN);
        int32_t stacksize = m_fs->GetStackSize();
        Expression();
        Expect(')');
        int32_t container = m_fs->TopTarget();
        // Index, value and iterator take three consecutive slots above the container, each set to
        // null. FOREACH and POSTFOREACH get the container in arg0 and the index slot in arg2.
        int32_t indexpos = m_fs->PushLocalVariable(idxname);
        m_fs->AddInstruction(_OP_LOADNULLS, indexpos, 1);
        int32_t valuepos = m_fs->PushLocalVariable(valname);
        m_fs->AddInstruction(_OP_LOADNULLS, valuepos, 1);
        int32_t itrpos = m_fs->PushLocalVariable("@ITERATOR@");
        m_fs->AddInstruction(_OP_LOADNULLS, itrpos, 1);
        int32_t jmppos = m_fs->GetCurrentPos();
        m_fs->AddInstruction(_OP_FOREACH, container, 0, indexpos);
        int32_t foreachpos = m_fs->GetCurrentPos();
        m_fs->AddInstruction(_OP_POSTFOREACH, container, 0, indexpos);
        BreakableBlock bb = BeginBreakable();
        Statement();
        // The back jump lands at jmppos + 1, which is the FOREACH.
        m_fs->AddInstruction(_OP_JMP, 0, jmppos - m_fs->GetCurrentPos() - 1);
        // FOREACH's offset lands just after the back jump; POSTFOREACH receives the same distance.
        m_fs->SetInstructionParam(foreachpos, 1, m_fs->GetCurrentPos() - foreachpos);
        m_fs->SetInstructionParam(foreachpos + 1, 1, m_fs->GetCurrentPos() - foreachpos);
        CleanStack(stacksize);
        // The container's slot was allocated after stacksize was taken, so CleanStack has already
        // released it; only its target entry remains to be dropped.
        m_fs->DropReleasedTarget();
        // Continues land at foreachpos, the FOREACH itself.
        EndBreakable(bb, foreachpos - 1);
    }

    void SwitchStatement()
    {
        Lex();
        Expect('(');
        CommaExpr();
        Expect(')');
        Expect('{');
        // The subject stays on the target stack across all arms and is popped after the closing
        // `}`. Only a break target is pushed, so a continue inside refers to an enclosing loop.
        int32_t expr = m_fs->TopTarget();
        bool bfirst = true;
        int32_t tonextcondjmp = -1;
        int32_t skipcondjmp = -1;
        size_t nbreaks = m_fs->unresolvedbreaks.size();
        m_fs->breaktargets.push_back(0);
        while (m_token == TK_CASE) {
            if (!bfirst) {
                // Ends the previous arm with a JMP over this case's test, so execution falls
                // through into the next arm's body.
                m_fs->AddInstruction(_OP_JMP, 0, 0);
                skipcondjmp = m_fs->GetCurrentPos();
                // The previous case's failed JZ lands just after that JMP, at the start of this
                // case's test.
                m_fs->SetInstructionParam(tonextcondjmp, 1, m_fs->GetCurrentPos() - tonextcondjmp);
            }
            Lex();
            Expression();
            Expect(':');
            int32_t trg = m_fs->PopTarget();
            if (m_fs->IsLocal(uint32_t(trg))) {
                // A plain local as the case label: compare into a temporary so the local keeps its value.
                int32_t tmp = m_fs->PushTarget();
                m_fs->AddInstruction(_OP_EQ, tmp, trg, expr);
                m_fs->AddInstruction(_OP_JZ, tmp, 0);
                m_fs->PopTarget();
            } else {
                // A label that is not a local is in a temporary, which receives the comparison
                // result.
                m_fs->AddInstruction(_OP_EQ, trg, trg, expr);
                m_fs->AddInstruction(_OP_JZ, trg, 0);
            }
            if (skipcondjmp != -1)
                m_fs->SetInstructionParam(skipcondjmp, 1, m_fs->GetCurrentPos() - skipcondjmp);
            tonextcondjmp = m_fs->GetCurrentPos();
            int32_t stacksize = m_fs->GetStackSize();
            Statements();
            m_fs->SetStackSize(stacksize);
            bfirst = false;
        }
        // The last case's failed test lands at the default arm, or after the switch when there is
        // none.
        if (tonextcondjmp != -1)
            m_fs->SetInstructionParam(tonextcondjmp, 1, m_fs->GetCurrentPos() - tonextcondjmp);
        if (m_token == TK_DEFAULT) {
            Lex();
            Expect(':');
            int32_t stacksize = m_fs->GetStackSize();
            Statements();
            m_fs->SetStackSize(stacksize);
        }
        Expect('}');
        m_fs->PopTarget();
        nbreaks = m_fs->unresolvedbreaks.size() - nbreaks;
        if (nbreaks > 0)
            ResolveBreaks(nbreaks);
        m_fs->breaktargets.pop_back();
    }

    void FunctionStatement()
    {
        Lex();
        std::string id = ExpectIdentifier();
        // `function a::b::c()` creates slot c in `this.a.b`. GET is emitted only while another
        // `::` follows, so the last name remains an unread key for NEWSLOT.
        m_fs->PushTarget(0);
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetStringConstant(id));
        if (m_token == TK_DOUBLE_COLON)
            Emit2ArgsOP(_OP_GET);
        while (m_token == TK_DOUBLE_COLON) {
            Lex();
            id = ExpectIdentifier();
            int32_t d = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_LOAD, d, m_fs->GetStringConstant(id));
            if (m_token == TK_DOUBLE_COLON)
                Emit2ArgsOP(_OP_GET);
        }
        Expect('(');
        CreateFunction(ProtoLiteral::MakeString(id));
        int32_t c = m_fs->PushTarget();
        // arg1 is the index of the prototype CreateFunction just appended.
        m_fs->AddInstruction(_OP_CLOSURE, c, int32_t(m_fs->functions.size()) - 1, 0);
        EmitDerefOp(_OP_NEWSLOT);
        // The NEWSLOT result is discarded.
        m_fs->PopTarget();
    }

    void ClassStatement()
    {
        Lex();
        // class_or_delete leaves the final field unread, so only a field name, which still has its
        // object and key slots, can name the class.
        ExpState es = m_exst;
        m_exst.deref = kDerefNoDeref;
        m_exst.stale = false;
        m_exst.freevar = false;
        m_exst.class_or_delete = true;
        PrefixedExpr();
        if (m_exst.deref == kDerefField && m_exst.stale)
            Fail("invalid class name");
        if (m_exst.deref == kDerefField) {
            ClassExp();
            EmitDerefOp(_OP_NEWSLOT);
            m_fs->PopTarget();
        } else if (m_exst.deref == kDerefNoDeref) {
            Fail("invalid class name");
        } else {
            Fail("cannot create a class in a local with the syntax(class <local>)");
        }
        m_exst = es;
    }

    void ClassExp()
    {
        // -1 marks a missing base class or attribute table. Both are popped before dst is
        // allocated, so the class may take the base's freed slot.
        int32_t base = -1;
        int32_t attrs = -1;
        if (m_token == TK_EXTENDS) {
            Lex();
            Expression();
            base = m_fs->TopTarget();
        }
        if (m_token == TK_ATTR_OPEN) {
            Lex();
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_NEWTABLE, dst);
            ParseTableOrClass(',', TK_ATTR_CLOSE);
            attrs = m_fs->TopTarget();
        }
        Expect('{');
        if (attrs != -1)
            m_fs->PopTarget();
        if (base != -1)
            m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(_OP_CLASS, dst, base, attrs);
        ParseTableOrClass(';');
    }

    void ParseTableOrClass(int32_t separator, int32_t terminator = '}')
    {
        // The table or class instruction is the last one emitted, so tpos is its index. Tables use
        // ',' and class bodies ';', and attribute blocks end at TK_ATTR_CLOSE.
        int32_t tpos = m_fs->GetCurrentPos();
        int32_t nkeys = 0;
        while (m_token != terminator) {
            bool hasattrs = false;
            bool isstatic = false;
            if (separator == ';') {
                if (m_token == TK_ATTR_OPEN) {
                    // A member's attribute table is pushed before its key and popped after the key
                    // and value.
                    int32_t dst = m_fs->PushTarget();
                    m_fs->AddInstruction(_OP_NEWTABLE, dst);
                    Lex();
                    ParseTableOrClass(',', TK_ATTR_CLOSE);
                    hasattrs = true;
                }
                if (m_token == TK_STATIC) {
                    isstatic = true;
                    Lex();
                }
            }
            switch (m_token) {
            case TK_FUNCTION:
            case TK_CONSTRUCTOR: {
                int32_t tk = m_token;
                Lex();
                std::string id = tk == TK_FUNCTION ? ExpectIdentifier() : "constructor";
                Expect('(');
                int32_t dst = m_fs->PushTarget();
                m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetStringConstant(id));
                CreateFunction(ProtoLiteral::MakeString(id));
                int32_t c = m_fs->PushTarget();
                m_fs->AddInstruction(_OP_CLOSURE, c, int32_t(m_fs->functions.size()) - 1, 0);
                break;
            }
            case '[':
                Lex();
                CommaExpr();
                Expect(']');
                Expect('=');
                Expression();
                break;
            default: {
                int32_t dst = m_fs->PushTarget();
                std::string id = ExpectIdentifier();
                m_fs->AddInstruction(_OP_LOAD, dst, m_fs->GetStringConstant(id));
                Expect('=');
                Expression();
                break;
            }
            }
            // The separator after an entry is optional.
            if (m_token == separator)
                Lex();
            ++nkeys;
            int32_t val = m_fs->PopTarget();
            int32_t key = m_fs->PopTarget();
            if (hasattrs)
                m_fs->PopTarget();
            uint8_t flags = uint8_t((hasattrs ? NEW_SLOT_ATTRIBUTES_FLAG : 0) | (isstatic ? NEW_SLOT_STATIC_FLAG : 0));
            int32_t table = m_fs->TopTarget();
            // arg0 carries the flags rather than a slot, so the table stays on the target stack
            // for the next entry.
            m_fs->AddInstruction(_OP_NEWSLOTA, flags, table, key, val);
        }
        // Only tables receive the entry count as their size hint.
        if (separator == ',')
            m_fs->SetInstructionParam(tpos, 1, nkeys); // table size hint
        Lex();
    }

    void TryCatchStatement()
    {
        Lex();
        // PUSHTRAP's arg0 is later set to the catch variable's slot, and its arg1 to the distance
        // to the JMP, landing at the catch body's first instruction. The trap counts rise for the
        // try body so that a return, break or continue inside it pops the trap.
        m_fs->AddInstruction(_OP_PUSHTRAP, 0, 0);
        m_fs->traps++;
        if (!m_fs->breaktargets.empty())
            m_fs->breaktargets.back()++;
        if (!m_fs->continuetargets.empty())
            m_fs->continuetargets.back()++;
        int32_t trappos = m_fs->GetCurrentPos();
        Statement();
        m_fs->traps--;
        // Normal exit from the try body pops its trap and then jumps over the catch body.
        m_fs->AddInstruction(_OP_POPTRAP, 1, 0);
        if (!m_fs->breaktargets.empty())
            m_fs->breaktargets.back()--;
        if (!m_fs->continuetargets.empty())
            m_fs->continuetargets.back()--;
        m_fs->AddInstruction(_OP_JMP, 0, 0);
        int32_t jmppos = m_fs->GetCurrentPos();
        m_fs->SetInstructionParam(trappos, 1, m_fs->GetCurrentPos() - trappos);
        Expect(TK_CATCH);
        Expect('(');
        std::string exid = ExpectIdentifier();
        Expect(')');
        int32_t stacksize = m_fs->GetStackSize();
        int32_t ex_target = m_fs->PushLocalVariable(exid);
        m_fs->SetInstructionParam(trappos, 0, ex_target);
        Statement();
        // The JMP lands just after the catch body.
        m_fs->SetInstructionParams(jmppos, 0, m_fs->GetCurrentPos() - jmppos, 0);
        CleanStack(stacksize);
    }

    void FunctionExp()
    {
        Lex();
        Expect('(');
        CreateFunction(ProtoLiteral::MakeNull());
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(_OP_CLOSURE, dst, int32_t(m_fs->functions.size()) - 1, 0);
    }

    void DeleteExpr()
    {
        Lex();
        ExpState es = m_exst;
        m_exst.deref = kDerefNoDeref;
        m_exst.stale = false;
        m_exst.freevar = false;
        m_exst.class_or_delete = true;
        m_exst.funcarg = false;
        PrefixedExpr();
        // Only a field that still has its object and key can be deleted; DELETE takes them in arg1
        // and arg2.
        if (m_exst.deref == kDerefNoDeref || (m_exst.deref == kDerefField && m_exst.stale))
            Fail("can't delete an expression");
        if (m_exst.deref == kDerefField) {
            Emit2ArgsOP(_OP_DELETE);
        } else {
            Fail("cannot delete a local");
        }
        m_exst = es;
    }

    void DelegateExpr()
    {
        Lex();
        CommaExpr();
        Expect(':');
        CommaExpr();
        // `delegate d : t` puts t, the expression after ':', in arg1 and d in arg2.
        int32_t table = m_fs->PopTarget();
        int32_t delegate = m_fs->PopTarget();
        int32_t dst = m_fs->PushTarget();
        m_fs->AddInstruction(_OP_DELEGATE, dst, table, delegate);
    }

    // A field is incremented in place; anything else (a local, or a temporary such as `--67` or
    // `++(a + b)`) is incremented in its slot and gives the new value.
    void PrefixIncDec(int32_t token)
    {
        // A field becomes INC dst, object, key, step. A local or temporary becomes INCL with its
        // slot in arg1 and the step in arg3.
        int32_t diff = token == TK_MINUSMINUS ? -1 : 1;
        SourcePos at = Here();
        Lex();
        ExpState es = m_exst;
        m_exst.deref = kDerefNoDeref;
        m_exst.stale = false;
        m_exst.freevar = false;
        m_exst.class_or_delete = true; // the operand is a place: no read of the final field
        m_exst.funcarg = false;
        PrefixedExpr();
        if (m_exst.deref == kDerefField) {
            // `--t.x--`: the field was already taken by the postfix operator.
            if (m_exst.stale)
                FailAt(at, "can't assign expression");
            Emit2ArgsOP(_OP_INC, diff);
        } else {
            int32_t src = m_fs->PopTarget();
            int32_t dst = m_fs->PushTarget();
            m_fs->AddInstruction(_OP_INCL, dst, src, 0, diff);
        }
        m_exst = es;
    }

    ProtoLiteral ExpectScalar()
    {
        ProtoLiteral val;
        switch (m_token) {
        case TK_INTEGER: val = ProtoLiteral::MakeInt(m_lex.nvalue); break;
        case TK_FLOAT: val = ProtoLiteral::MakeFloat(m_lex.fvalue); break;
        case TK_STRING_LITERAL: val = ProtoLiteral::MakeString(m_lex.svalue); break;
        case '-':
            Lex();
            switch (m_token) {
            // Negation uses unsigned arithmetic, which keeps it defined for every 32-bit value.
            case TK_INTEGER: val = ProtoLiteral::MakeInt(int32_t(0u - uint32_t(m_lex.nvalue))); break;
            case TK_FLOAT: val = ProtoLiteral::MakeFloat(-m_lex.fvalue); break;
            default: Fail("scalar expected : integer,float");
            }
            break;
        default: Fail("scalar expected : integer,float or string");
        }
        Lex();
        return val;
    }

    void EnumStatement()
    {
        Lex();
        std::string id = ExpectIdentifier();
        Expect('{');
        std::vector<std::pair<std::string, ProtoLiteral>> members;
        int32_t nval = 0;
        while (m_token != '}') {
            std::string key = ExpectIdentifier();
            ProtoLiteral val;
            if (m_token == '=') {
                Lex();
                val = ExpectScalar();
            } else {
                // Only members without `=` advance the counter, so `enum E { A, B = 10, C }` gives
                // A=0, B=10 and C=1. Commas are optional, and the enum is registered as a whole at
                // its `}`.
                val = ProtoLiteral::MakeInt(nval++);
            }
            members.emplace_back(std::move(key), std::move(val));
            if (m_token == ',')
                Lex();
        }
        m_consts.AddEnum(id, members);
        Lex();
    }

    void CreateFunction(const ProtoLiteral& name)
    {
        // The child FuncState records the current one as its parent for resolving outers, and
        // takes `this` as slot 0 before the parameters.
        auto funcstate = std::make_unique<FuncState>(m_fs);
        funcstate->name = name;
        funcstate->AddParameter("this");
        funcstate->sourcename = m_sourcename;
        int32_t defparams = 0;
        while (m_token != ')') {
            if (m_token == TK_VARPARAMS) {
                if (defparams > 0)
                    Fail("function with default parameters cannot have variable number of parameters");
                funcstate->varparams = true;
                Lex();
                if (m_token != ')')
                    Fail("expected ')'");
                break;
            }
            std::string paramname = ExpectIdentifier();
            funcstate->AddParameter(paramname);
            if (m_token == '=') {
                Lex();
                // Default values are computed in the enclosing function, before the closure
                // exists. The child records their slots, which stay taken until all parameters are
                // parsed.
                Expression();
                funcstate->defaultparams.push_back(m_fs->TopTarget());
                ++defparams;
            } else if (defparams > 0) {
                Fail("expected '='");
            }
            if (m_token == ',') {
                Lex();
            } else if (m_token != ')') {
                Fail("expected ')' or ','");
            }
        }
        Expect(')');
        for (int32_t n = 0; n < defparams; ++n)
            m_fs->PopTarget();
        // `: (a, b)` lists the enclosing scope's names that the function captures.
        if (m_token == ':') {
            Lex();
            Expect('(');
            while (m_token != ')') {
                std::string paramname = ExpectIdentifier();
                funcstate->AddOuterValue(paramname);
                if (m_token == ',') {
                    Lex();
                } else if (m_token != ')') {
                    Fail("expected ')' or ','");
                }
            }
            Lex();
        }
        FuncState* currchunk = m_fs;
        // The body is one statement compiled with m_fs switched to the child, and the enclosing
        // state is restored afterwards.
        m_fs = funcstate.get();
        Statement();
        // Uses the line of the last token when a line break precedes the current one, so the
        // closing return belongs to the body's last line.
        funcstate->AddLineInfos(m_lex.prevtoken == '\n' ? m_lex.lasttokenline : m_lex.currentline, m_lineinfo, true);
        funcstate->AddInstruction(_OP_RETURN, -1);
        // Releasing every slot records the debug ranges of the parameters and of the remaining
        // locals.
        funcstate->SetStackSize(0);
        std::unique_ptr<FuncProtoData> func = funcstate->BuildProto();
        m_fs = currchunk;
        // The prototype's index in functions is what the following CLOSURE instruction uses.
        m_fs->functions.push_back(std::move(func));
    }

    std::string m_sourcename;
    bool m_lineinfo;
    ConstTableAccess& m_consts;
    FuncState* m_fs = nullptr;
    int32_t m_token = 0;
    int32_t m_nesting = 0;
    ExpState m_exst;
};

} // namespace

bool CompileSource(const std::function<int32_t()>& feed, const std::string& sourcename, bool lineinfo,
                   ConstTableAccess& consts, std::unique_ptr<FuncProtoData>& out, CompileError& err)
{
    std::unique_ptr<Compiler> c;
    try {
        c = std::make_unique<Compiler>(feed, sourcename, lineinfo, consts);
        out = c->Compile();
        return true;
    } catch (const CompileFailure& f) {
        err.message = f.message;
        err.line = f.line > 0 ? f.line : c ? c->m_lex.currentline : 1;
        err.column = f.line > 0 ? f.column : c ? c->m_lex.currentcolumn : 0;
        return false;
    }
}

bool CompileBuffer(const std::string& text, const std::string& sourcename, bool lineinfo, ConstTableAccess& consts,
                   std::unique_ptr<FuncProtoData>& out, CompileError& err)
{
    size_t pos = 0;
    // Each byte is passed as unsigned, so bytes above 0x7F stay positive; 0 is returned once the
    // text runs out.
    auto feed = [&]() -> int32_t {
        if (pos >= text.size())
            return 0;
        return int32_t(static_cast<unsigned char>(text[pos++]));
    };
    return CompileSource(feed, sourcename, lineinfo, consts, out, err);
}

std::optional<ConstTableAccess::Value> LocalConstTable::Lookup(const std::string& name)
{
    // Linear scan. Names are unique, because AddConst and AddEnum update an existing entry in
    // place.
    for (const Entry& e : m_entries) {
        if (e.name != name)
            continue;
        Value v;
        if (e.members) {
            v.isTable = true;
            v.table = e.members;
        } else {
            v.literal = e.scalar;
        }
        return v;
    }
    return std::nullopt;
}

std::optional<ConstTableAccess::Value> LocalConstTable::LookupMember(const std::shared_ptr<void>& table,
                                                                     const std::string& key)
{
    const auto* members = static_cast<const Members*>(table.get());
    // Searches from the back, so with a repeated member name the later one wins: in `enum E { A =
    // 1, A = 2 }`, E.A is 2.
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->first == key) {
            Value v;
            v.literal = it->second;
            return v;
        }
    }
    return std::nullopt;
}

void LocalConstTable::AddConst(const std::string& name, const ProtoLiteral& value)
{
    // Redefining a name as a scalar replaces its value and drops any enum members it had.
    for (Entry& e : m_entries) {
        if (e.name == name) {
            e.scalar = value;
            e.members.reset();
            return;
        }
    }
    m_entries.push_back({name, value, nullptr});
}

void LocalConstTable::AddEnum(const std::string& name, const std::vector<std::pair<std::string, ProtoLiteral>>& members)
{
    auto m = std::make_shared<Members>(members);
    // Redefining a name as an enum replaces its members and keeps the old scalar, which Lookup
    // ignores while members are set.
    for (Entry& e : m_entries) {
        if (e.name == name) {
            e.members = m;
            return;
        }
    }
    m_entries.push_back({name, ProtoLiteral{}, m});
}

} // namespace sq
