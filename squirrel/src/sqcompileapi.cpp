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

// Whether the addition at `k` (into slot X) starts or goes on with a chain (see kMaxChainSteps):
// the next addition on X follows after steps that neither read nor write X, or `local += X`
// follows at once. A chain's run reads every operand and writes every slot as the instructions
// one by one would, but X, which never holds an intermediate text. So when the next addition puts
// its result elsewhere (the compiler's `s = s + a + b`, whose last addition writes the local
// itself), X must be a temporary that no instruction reads again, not a local.
static bool ContinuesChain(const std::vector<SQInstruction>& code, size_t k, const std::vector<ProtoLocal>& locals)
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
                for (const ProtoLocal& l : locals) {
                    if (l.pos == x && l.start_op <= p && l.end_op >= k)
                        return false;
                }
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

void ToInternalForm(std::vector<SQInstruction>& code, const std::vector<ProtoLocal>& locals)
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
    for (size_t k = 0; k < code.size(); k++) {
        if (code[k].op == kOpAdd && ContinuesChain(code, k, locals))
            code[k].op = kOpAddChain;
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
    ToInternalForm(f->_instructions, d.localvarinfos);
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
