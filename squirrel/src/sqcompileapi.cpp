// Glue between the compiler / closure-file code (which work on plain prototype data) and the VM:
// prototype conversion, the const table seen by the compiler, and the compile/serialise API.
#include <cstring>

#include "squirrel/src/sqclosurefile.h"
#include "squirrel/src/sqcompiler.h"
#include "squirrel/src/sqproto.h"
#include "squirrel/src/sqvm.h"

using namespace sq;

namespace sq {

static SQObjectPtr LiteralToValue(SQSharedState* ss, const ProtoLiteral& l)
{
    switch (l.kind) {
    case ProtoLiteral::Integer: return SQObjectPtr((SQInteger)l.i);
    case ProtoLiteral::Float: return SQObjectPtr((SQFloat)l.f);
    case ProtoLiteral::String: return SQObjectPtr(SQString::Create(ss, l.s.data(), (SQInteger)l.s.size()));
    case ProtoLiteral::External:
        if (l.ext)
            return *static_cast<SQObjectPtr*>(l.ext.get());
        return SQObjectPtr();
    default: return SQObjectPtr();
    }
}

static ProtoLiteral ValueToLiteral(const SQObjectPtr& o)
{
    switch (o._type) {
    case OT_NULL: return ProtoLiteral::MakeNull();
    case OT_INTEGER: return ProtoLiteral::MakeInt(_integer(o));
    case OT_FLOAT: return ProtoLiteral::MakeFloat(_float(o));
    case OT_STRING: return ProtoLiteral::MakeString(std::string(_stringval(o), (size_t)_string(o)->_len));
    default: {
        ProtoLiteral l;
        l.kind = ProtoLiteral::External;
        l.ext = std::shared_ptr<void>(new SQObjectPtr(o), [](void* p) { delete static_cast<SQObjectPtr*>(p); });
        l.extType = (uint32_t)o._type;
        return l;
    }
    }
}

bool g_markDeadSlotForms = true;

namespace {

// Whether instruction `i` may read slot `x` before it writes anything (the instruction set's
// opcode; see DeadAfter). An instruction not known here reads every slot.
bool ReadsSlot(const SQInstruction& i, uint8_t x, const FuncProtoData& data)
{
    const int32_t a1 = i._arg1;
    switch (StockOpcode(i.op)) {
    case _OP_LINE:
    case _OP_LOAD:
    case _OP_LOADINT:
    case _OP_LOADFLOAT:
    case _OP_DLOAD:
    case _OP_LOADNULLS:
    case _OP_LOADROOTTABLE:
    case _OP_LOADBOOL:
    case _OP_LOADFREEVAR:
    case _OP_VARGC:
    case _OP_NEWTABLE:
    case _OP_NEWARRAY:
    case _OP_JMP:
    case _OP_PUSHTRAP:
    case _OP_POPTRAP: return false;
    case _OP_MOVE:
    case _OP_GETVARGV:
    case _OP_GETPARENT:
    case _OP_NEG:
    case _OP_NOT:
    case _OP_BWNOT:
    case _OP_CLONE:
    case _OP_TYPEOF:
    case _OP_INCL:
    case _OP_PINCL:
    case _OP_RESUME: return a1 == x;
    case _OP_GETK:
    case _OP_PREPCALLK:
    case _OP_AND:
    case _OP_OR: return i._arg2 == x;
    case _OP_PREPCALL:
    case _OP_GET:
    case _OP_DELETE:
    case _OP_ARITH:
    case _OP_BITW:
    case _OP_CMP:
    case _OP_EXISTS:
    case _OP_INSTANCEOF:
    case _OP_COMPARITHL:
    case _OP_INC:
    case _OP_PINC:
    case _OP_DELEGATE: return a1 == x || i._arg2 == x;
    case _OP_SET:
    case _OP_NEWSLOT: return a1 == x || i._arg2 == x || i._arg3 == x;
    case _OP_NEWSLOTA: return a1 == x || i._arg2 == x || i._arg3 == x || i._arg2 - 1 == x;
    case _OP_EQ:
    case _OP_NE: return i._arg2 == x || (i._arg3 == 0 && a1 == x);
    case _OP_APPENDARRAY: return i._arg0 == x || (i._arg3 == 0 && a1 == x);
    case _OP_RETURN:
    case _OP_YIELD: return i._arg0 != kNoValue && a1 == x;
    case _OP_JZ:
    case _OP_JNZ:
    case _OP_THROW:
    case _OP_POSTFOREACH: return i._arg0 == x;
    case _OP_DMOVE: return a1 == x || i._arg3 == x;
    case _OP_COMPARITH: return ((uint32_t)a1 >> 16) == x || (a1 & 0xFFFF) == x || i._arg2 == x;
    case _OP_FOREACH: return i._arg0 == x || (x >= i._arg2 && x <= i._arg2 + 2);
    case _OP_CLASS: return (a1 != -1 && a1 == x) || (i._arg2 != kNoValue && i._arg2 == x);
    // The callee's frame starts at arg2: it may read any slot from there on.
    case _OP_CALL: return a1 == x || x >= i._arg2;
    case _OP_CLOSURE: {
        // The new closure takes the values of the slots its outer locals and default
        // parameters name (and `this` for a symbol of it).
        if (a1 < 0 || (size_t)a1 >= data.functions.size())
            return true;
        const FuncProtoData& f = *data.functions[(size_t)a1];
        for (const ProtoOuter& o : f.outers) {
            if (o.type == OuterType::Symbol && x == 0)
                return true;
            if (o.type == OuterType::Local && (o.src.kind != ProtoLiteral::Integer || o.src.i == x))
                return true;
        }
        for (int32_t slot : f.defaultparams) {
            if (slot == x)
                return true;
        }
        return false;
    }
    default: return true; // a tail call reuses the frame; nothing else is known
    }
}

// Whether instruction `i` writes slot `x` once it has run (after its reads).
bool WritesSlot(const SQInstruction& i, uint8_t x)
{
    switch (StockOpcode(i.op)) {
    case _OP_LOAD:
    case _OP_LOADINT:
    case _OP_LOADFLOAT:
    case _OP_LOADBOOL:
    case _OP_LOADROOTTABLE:
    case _OP_LOADFREEVAR:
    case _OP_VARGC:
    case _OP_NEWTABLE:
    case _OP_NEWARRAY:
    case _OP_MOVE:
    case _OP_GETK:
    case _OP_GET:
    case _OP_SET:
    case _OP_NEWSLOT:
    case _OP_DELETE:
    case _OP_EQ:
    case _OP_NE:
    case _OP_ARITH:
    case _OP_BITW:
    case _OP_CMP:
    case _OP_GETVARGV:
    case _OP_GETPARENT:
    case _OP_COMPARITH:
    case _OP_COMPARITHL:
    case _OP_INC:
    case _OP_INCL:
    case _OP_PINC:
    case _OP_PINCL:
    case _OP_EXISTS:
    case _OP_INSTANCEOF:
    case _OP_NEG:
    case _OP_NOT:
    case _OP_BWNOT:
    case _OP_CLOSURE:
    case _OP_DELEGATE:
    case _OP_CLONE:
    case _OP_TYPEOF:
    case _OP_CLASS:
    case _OP_CALL: return i._arg0 == x;
    case _OP_DLOAD:
    case _OP_DMOVE: return i._arg0 == x || i._arg2 == x;
    case _OP_PREPCALL:
    case _OP_PREPCALLK: return i._arg0 == x || i._arg3 == x;
    case _OP_LOADNULLS: return x >= i._arg0 && (int64_t)x < (int64_t)i._arg0 + i._arg1;
    default: return false;
    }
}

// Whether a slot is dead at an instruction: on every way the code can go from there (each jump,
// and the handler of every try of the function, which any failure may reach), an instruction
// writes the slot before any reads it, or the function returns first. Decided from the code
// alone, so that what the function computes never depends on its debug information.
class DeadSlots {
public:
    DeadSlots(const std::vector<SQInstruction>& code, const FuncProtoData& data) : m_code(code), m_data(data) {}

    bool DeadAt(size_t from, uint8_t x) { return DeadFrom(&from, x); }

    // Whether slot `x` is dead where a failure at instruction `at` goes on (the handler of each
    // try; a failure no try catches leaves the function), and the debug information names it
    // neither there nor after (the call-stack dump of a call made there shows the named slots).
    bool DeadOnFailure(size_t at, uint8_t x)
    {
        if (Named(at, x) || Named(at + 1, x))
            return false;
        return DeadFrom(nullptr, x);
    }

private:
    // DeadAt from `*from` and every handler, or from the handlers alone.
    bool DeadFrom(const size_t* from, uint8_t x)
    {
        if (m_seen.empty()) { // made at the first query: most functions have no chain
            m_seen.assign(m_code.size(), 0);
            for (size_t p = 0; p < m_code.size(); p++) {
                if (StockOpcode(m_code[p].op) == _OP_PUSHTRAP)
                    m_handlers.push_back(p + 1 + (size_t)(int64_t)m_code[p]._arg1);
            }
        }
        ++m_pass; // marks what this query has seen
        m_work.assign(m_handlers.begin(), m_handlers.end());
        if (from)
            m_work.push_back(*from);
        size_t steps = 0;
        while (!m_work.empty()) {
            const size_t p = m_work.back();
            m_work.pop_back();
            if (p >= m_code.size())
                return false; // off the code (only a damaged closure jumps there)
            if (m_seen[p] == m_pass)
                continue;
            m_seen[p] = m_pass;
            if (++steps > kMaxDeadSteps)
                return false;
            const SQInstruction& i = m_code[p];
            if (ReadsSlot(i, x, m_data) || Named(p, x))
                return false;
            if (WritesSlot(i, x))
                continue;
            const size_t to = (size_t)((int64_t)p + 1 + i._arg1);
            switch (StockOpcode(i.op)) {
            case _OP_RETURN:
            case _OP_THROW: break;
            case _OP_JMP: m_work.push_back(to); break;
            case _OP_JZ:
            case _OP_JNZ:
            case _OP_AND:
            case _OP_OR: m_work.insert(m_work.end(), {p + 1, to}); break;
            case _OP_FOREACH: m_work.insert(m_work.end(), {p + 1, p + 2, to}); break;
            case _OP_POSTFOREACH: m_work.insert(m_work.end(), {p + 1, to - 1}); break;
            default: m_work.push_back(p + 1); break;
            }
        }
        return true;
    }

    // Whether the debug information names slot `x` at instruction `p`: what the call-stack dump
    // and getstackinfos show there is the slot's value, so a point inside the range reads it.
    bool Named(size_t p, uint8_t x) const
    {
        for (const ProtoLocal& l : m_data.localvarinfos) {
            if (l.pos == x && l.start_op <= p && p <= l.end_op)
                return true;
        }
        return false;
    }

    // The most instructions one query looks at; past them the slot counts as read.
    static constexpr size_t kMaxDeadSteps = 256;
    const std::vector<SQInstruction>& m_code;
    const FuncProtoData& m_data;
    std::vector<size_t> m_handlers, m_work;
    std::vector<uint32_t> m_seen;
    uint32_t m_pass = 0;
};

// Whether the addition at `k` (into slot X) starts or goes on with a chain (see kMaxChainSteps):
// the next addition on X follows after steps that neither read nor write X, or `local += X`
// follows at once. A chain's run reads every operand and writes every slot as the instructions
// one by one would, but X, which never holds an intermediate text. So when the next addition puts
// its result elsewhere (the compiler's `s = s + a + b`, whose last addition writes the local
// itself), the code after it must never read X before writing it (a temporary). A local that the
// debug information names there, or anywhere the code after it reaches before writing X, is kept
// whole too, for the call-stack dump: the ranges can only withhold a chain, never make one.
bool ContinuesChain(const std::vector<SQInstruction>& code, size_t k, const FuncProtoData& data, DeadSlots& dead)
{
    const uint8_t x = code[k]._arg0;
    if (k + 1 < code.size() && IsChainEnd(code[k + 1], x))
        return true;
    for (size_t p = k + 1; p < code.size() && p <= k + 1 + kMaxChainSteps; p++) {
        const SQInstruction& s = code[p];
        if (IsChainAddition(s, x)) {
            if (s._arg1 == (int32_t)x)
                return false;
            if (s._arg0 != x) {
                for (const ProtoLocal& l : data.localvarinfos) {
                    if (l.pos == x && l.start_op <= p && l.end_op >= k)
                        return false;
                }
                return dead.DeadAt(p + 1, x);
            }
            return true;
        }
        if (s._arg0 == x)
            return false;
        if (IsChainLoad(s.op))
            continue;
        if (!IsChainOperation(s.op) || s._arg1 == (int32_t)x || s._arg2 == x)
            return false;
    }
    return false;
}

} // namespace

void ToInternalForm(std::vector<SQInstruction>& code, const FuncProtoData& data)
{
    for (auto& ins : code) {
        if (ins.op == _OP_ARITH) {
            switch (ins._arg3) {
            case '+': ins.op = kOpAdd; break;
            case '-': ins.op = kOpSub; break;
            case '*': ins.op = kOpMul; break;
            case '/': ins.op = kOpDiv; break;
            case '%': ins.op = kOpMod; break;
            default: break;
            }
        } else if (ins.op == _OP_CMP) {
            switch (ins._arg3) {
            case CMP_G: ins.op = kOpCmpG; break;
            case CMP_GE: ins.op = kOpCmpGE; break;
            case CMP_L: ins.op = kOpCmpL; break;
            case CMP_LE: ins.op = kOpCmpLE; break;
            default: break;
            }
        } else if (ins.op == _OP_COMPARITHL) {
            switch (ins._arg3) {
            case '+': ins.op = kOpCompAddL; break;
            case '-': ins.op = kOpCompSubL; break;
            case '*': ins.op = kOpCompMulL; break;
            case '/': ins.op = kOpCompDivL; break;
            default: break;
            }
        } else if (ins.op == _OP_BITW) {
            switch (ins._arg3) {
            case BW_AND: ins.op = kOpBitAnd; break;
            case BW_OR: ins.op = kOpBitOr; break;
            case BW_XOR: ins.op = kOpBitXor; break;
            case BW_SHIFTL: ins.op = kOpShiftL; break;
            case BW_SHIFTR: ins.op = kOpShiftR; break;
            case BW_USHIFTR: ins.op = kOpUShiftR; break;
            default: break;
            }
        }
    }
    for (size_t i = 0; i + 1 < code.size(); i++) {
        SQInstruction& ins = code[i];
        const SQInstruction& next = code[i + 1];
        // A constant loaded into a temporary that the next operation takes as its right operand
        // (and not as its left one too).
        const bool constOperand =
            next.op >= kOpAdd && next.op <= kOpUShiftR && next._arg1 == (int32_t)ins._arg0 && next._arg2 != ins._arg0;
        if (ins.op == _OP_LOADINT && constOperand) {
            // Dividing by 0 or -1 keeps its own checks in the plain operation.
            if ((next.op == kOpDiv || next.op == kOpMod) && (ins._arg1 == 0 || ins._arg1 == -1))
                continue;
            ins.op = uint8_t(kOpIntAdd + (next.op - kOpAdd));
            // The comparison's result goes to the constant's temporary, which the jump tests.
            if (next.op >= kOpCmpG && next.op <= kOpCmpLE && next._arg0 == ins._arg0 && i + 2 < code.size() &&
                code[i + 2].op == _OP_JZ && code[i + 2]._arg0 == next._arg0)
                ins.op = uint8_t(kOpIntCmpGJz + (next.op - kOpCmpG));
        } else if (ins.op == _OP_LOADINT && (next.op == _OP_EQ || next.op == _OP_NE) && next._arg3 == 0 &&
                   next._arg1 == (int32_t)ins._arg0 && next._arg2 != ins._arg0 && next._arg0 == ins._arg0 &&
                   i + 2 < code.size() && code[i + 2].op == _OP_JZ && code[i + 2]._arg0 == next._arg0) {
            ins.op = next.op == _OP_EQ ? kOpIntEqJz : kOpIntNeJz;
        } else if (ins.op == _OP_LOADFLOAT && constOperand && next.op <= kOpDiv) {
            ins.op = uint8_t(kOpFloatAdd + (next.op - kOpAdd));
        } else if ((ins.op == _OP_INCL || ins.op == _OP_PINCL) && next.op == _OP_JMP) {
            ins.op = ins.op == _OP_INCL ? kOpIncLJmp : kOpPIncLJmp;
        }
    }
    if (!g_markDeadSlotForms)
        return;
    DeadSlots dead(code, data);
    for (size_t k = 0; k < code.size(); k++) {
        if (code[k].op == kOpAdd && ContinuesChain(code, k, data, dead))
            code[k].op = kOpAddChain;
        // (a closure slot among the arguments would be the callee's to write)
        const SQInstruction& i = code[k];
        if (i.op == _OP_CALL && i._arg1 == (int32_t)i._arg0 && i._arg0 < i._arg2 && dead.DeadOnFailure(k, i._arg0))
            code[k].op = kOpCallMove;
    }
}

SQObjectPtr SQFunctionProto::FromData(SQSharedState* ss, const FuncProtoData& d)
{
    // Counted from the start: a value or nested function that cannot be made frees the prototype
    // with all it holds so far.
    SQFunctionProto* f = new SQFunctionProto();
    SQObjectPtr proto(f);
    f->_sourcename = LiteralToValue(ss, d.sourcename);
    f->_name = LiteralToValue(ss, d.name);
    for (auto& l : d.literals)
        f->_literals.push_back(LiteralToValue(ss, l));
    for (auto& p : d.parameters)
        f->_parameters.push_back(SQObjectPtr(SQString::Create(ss, p.data(), (SQInteger)p.size())));
    for (auto& o : d.outers) {
        f->_outervalues.push_back(SQOuterVar{(uint32_t)o.type, LiteralToValue(ss, o.src), LiteralToValue(ss, o.name)});
    }
    for (auto& l : d.localvarinfos) {
        f->_localvarinfos.push_back(SQLocalVarInfo{
            SQObjectPtr(SQString::Create(ss, l.name.data(), (SQInteger)l.name.size())), l.pos, l.start_op, l.end_op});
    }
    f->_lineinfos = d.lineinfos;
    f->_defaultparams = d.defaultparams;
    f->_instructions = d.instructions;
    ToInternalForm(f->_instructions, d);
    for (auto& sub : d.functions)
        f->_functions.push_back(FromData(ss, *sub));
    f->_stacksize = d.stacksize;
    f->_bgenerator = d.bgenerator;
    f->_varparams = d.varparams;
    f->_callnargs = d.bgenerator ? -1 : (int32_t)f->_parameters.size();
    return proto;
}

std::unique_ptr<FuncProtoData> SQFunctionProto::ToData(SQObjectType& badtype) const
{
    auto d = std::make_unique<FuncProtoData>();
    auto scalar = [&](const SQObjectPtr& o, ProtoLiteral& out) {
        if (o._type != OT_NULL && o._type != OT_INTEGER && o._type != OT_FLOAT && o._type != OT_STRING) {
            badtype = o._type;
            return false;
        }
        out = ValueToLiteral(o);
        return true;
    };
    if (!scalar(_sourcename, d->sourcename) || !scalar(_name, d->name))
        return nullptr;
    for (auto& l : _literals) {
        ProtoLiteral pl;
        if (!scalar(l, pl))
            return nullptr;
        d->literals.push_back(std::move(pl));
    }
    for (auto& p : _parameters)
        d->parameters.emplace_back(_stringval(p), (size_t)_string(p)->_len);
    for (auto& o : _outervalues) {
        ProtoOuter po;
        po.type = (OuterType)o._type;
        if (!scalar(o._src, po.src) || !scalar(o._name, po.name))
            return nullptr;
        d->outers.push_back(std::move(po));
    }
    for (auto& l : _localvarinfos) {
        d->localvarinfos.push_back(ProtoLocal{std::string(_stringval(l._name), (size_t)_string(l._name)->_len), l._pos,
                                              l._start_op, l._end_op});
    }
    d->lineinfos = _lineinfos;
    d->defaultparams = _defaultparams;
    d->instructions = _instructions;
    for (auto& ins : d->instructions)
        ins.op = StockOpcode(ins.op);
    for (auto& sub : _functions) {
        auto sd = _funcproto(sub)->ToData(badtype);
        if (!sd)
            return nullptr;
        d->functions.push_back(std::move(sd));
    }
    d->stacksize = _stacksize;
    d->bgenerator = _bgenerator;
    d->varparams = _varparams;
    return d;
}

// The compiler's view of the shared const table.
class VMConstTable final : public ConstTableAccess {
public:
    explicit VMConstTable(SQVM* v) : m_v(v) {}
    std::optional<Value> Lookup(const std::string& name) override
    {
        if (_ss(m_v)->_consts._type != OT_TABLE)
            return std::nullopt;
        return Find(_table(_ss(m_v)->_consts), name);
    }
    std::optional<Value> LookupMember(const std::shared_ptr<void>& table, const std::string& key) override
    {
        SQObjectPtr* t = static_cast<SQObjectPtr*>(table.get());
        if (!t || t->_type != OT_TABLE)
            return std::nullopt;
        auto r = Find(_table(*t), key);
        if (r && r->isTable) {
            Value v;
            v.literal = ValueToLiteral(*static_cast<SQObjectPtr*>(r->table.get()));
            return v;
        }
        return r;
    }
    void AddConst(const std::string& name, const ProtoLiteral& value) override
    {
        if (_ss(m_v)->_consts._type != OT_TABLE)
            return;
        _table(_ss(m_v)->_consts)->NewSlot(Str(name), LiteralToValue(_ss(m_v), value));
    }
    void AddEnum(const std::string& name, const std::vector<std::pair<std::string, ProtoLiteral>>& members) override
    {
        if (_ss(m_v)->_consts._type != OT_TABLE)
            return;
        SQObjectPtr t(SQTable::Create(_ss(m_v), 0));
        for (auto& m : members)
            _table(t)->NewSlot(Str(m.first), LiteralToValue(_ss(m_v), m.second));
        _table(_ss(m_v)->_consts)->NewSlot(Str(name), t);
    }

private:
    SQObjectPtr Str(const std::string& s)
    {
        return SQObjectPtr(SQString::Create(_ss(m_v), s.data(), (SQInteger)s.size()));
    }
    std::optional<Value> Find(SQTable* t, const std::string& name)
    {
        SQObjectPtr val;
        if (!t->Get(Str(name), val))
            return std::nullopt;
        Value v;
        if (val._type == OT_TABLE) {
            v.isTable = true;
            v.table = std::shared_ptr<void>(new SQObjectPtr(val), [](void* p) { delete static_cast<SQObjectPtr*>(p); });
        } else {
            v.literal = ValueToLiteral(val);
        }
        return v;
    }
    SQVM* m_v;
};

} // namespace sq

static SQRESULT FinishCompile(HSQUIRRELVM v, bool ok, std::unique_ptr<FuncProtoData>& out, const CompileError& err,
                              const SQChar* sourcename, SQBool raiseerror)
{
    if (!ok) {
        if (raiseerror && _ss(v)->_compilererrorhandler) {
            _ss(v)->_compilererrorhandler(v, err.message.c_str(), sourcename ? sourcename : "", err.line, err.column);
        }
        v->_lasterror = SQString::Create(_ss(v), err.message.data(), (SQInteger)err.message.size());
        return SQ_ERROR;
    }
    SQObjectPtr proto = SQFunctionProto::FromData(_ss(v), *out);
    v->Push(SQObjectPtr(SQClosure::Create(_ss(v), _funcproto(proto))));
    return SQ_OK;
}

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror)
{
    VMConstTable consts(v);
    std::unique_ptr<FuncProtoData> out;
    CompileError err;
    bool ok = CompileSource([&]() -> int32_t { return (int32_t)read(p); }, sourcename ? sourcename : "",
                            _ss(v)->_debuginfo, consts, out, err);
    return FinishCompile(v, ok, out, err, sourcename, raiseerror);
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror)
{
    VMConstTable consts(v);
    std::unique_ptr<FuncProtoData> out;
    CompileError err;
    SQInteger pos = 0;
    bool ok = CompileSource(
        [&]() -> int32_t {
            if (pos >= size)
                return 0;
            return (int32_t)(unsigned char)s[pos++];
        },
        sourcename ? sourcename : "", _ss(v)->_debuginfo, consts, out, err);
    return FinishCompile(v, ok, out, err, sourcename, raiseerror);
}

SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up)
{
    if (v->_top - v->_stackbase < 1)
        return v->Raise_Error("not enough params in the stack"), SQ_ERROR;
    SQObjectPtr& o = v->Top();
    if (o._type != OT_CLOSURE) {
        v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", "function", GetTypeName(o._type));
        return SQ_ERROR;
    }
    SQObjectType bad = OT_NULL;
    auto data = _funcproto(_closure(o)->_function)->ToData(bad);
    if (!data) {
        v->Raise_Error("cannot serialize a %s", GetTypeName(bad));
        return SQ_ERROR;
    }
    std::string err;
    if (!WriteClosureData(
            *data,
            [&](const void* buf, int32_t size) -> int32_t { return (int32_t)writef(up, const_cast<void*>(buf), size); },
            err)) {
        v->Raise_Error("%s", err.c_str());
        return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up)
{
    std::unique_ptr<FuncProtoData> data;
    std::string err;
    if (!ReadClosureData([&](void* buf, int32_t size) -> int32_t { return (int32_t)readf(up, buf, size); }, data,
                         err)) {
        v->Raise_Error("%s", err.c_str());
        return SQ_ERROR;
    }
    SQObjectPtr proto = SQFunctionProto::FromData(_ss(v), *data);
    v->Push(SQObjectPtr(SQClosure::Create(_ss(v), _funcproto(proto))));
    return SQ_OK;
}
