// The interpreter: call frames, operators, slot access and the dispatch loop.
#include "squirrel/src/sqvm.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "squirrel/src/sqproto.h"

using namespace sq;

// The last live slot: `_top` counts the slots in use, so it must be at least 1 wherever this is
// read (CallNative reads it for a native's returned value).
#define TOP() (_stack[_top - 1])

namespace sq {
#ifdef SQ_STEP_LIMIT
// Per-thread instruction budget, lowered by one on every dispatch. Once it drops below zero it is
// held at zero and the run raises "instruction limit reached", so each later instruction on this
// thread fails the same way; nothing in these lines raises it again.
thread_local SQInteger g_stepsLeft = 0x7FFFFFFF;
#endif

// Formats into a new script string in two passes. The first vsnprintf, given no buffer, measures
// the text. The shared state's scratch pad is then taken at n + 1 bytes, leaving room for the
// terminator that vsnprintf writes, and the second pass fills it. The va_list copy is needed
// because the measuring pass consumes `ap`. Example: "%d" with 1234 gives n = 4, a 5-byte pad and
// a string of length 4.
SQString* PrintToString(SQSharedState* ss, const SQChar* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    SQChar* buf = ss->GetScratchPad(n + 1);
    vsnprintf(buf, (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    return SQString::Create(ss, buf, n);
}

SQInteger SQFunctionProto::GetLine(const SQInstruction* curr) const
{
    SQInteger nextidx = (SQInteger)(curr - _instructions.data());
    SQInteger line = -1;
    for (const auto& li : _lineinfos) {
        if (li.op < nextidx)
            line = li.line;
        else
            break;
    }
    if (line == -1 && !_lineinfos.empty())
        line = _lineinfos[0].line;
    return line;
}
} // namespace sq

// ---------------------------------------------------------------------------------------------
SQVM::SQVM(SQSharedState* ss) : _sharedstate(ss) { AddToChain(ss); }

// Drops every reference the machine holds before RemoveFromChain undoes the constructor's
// AddToChain.
SQVM::~SQVM()
{
    Finalize();
    RemoveFromChain();
}

// Frees with `delete`, so the machine must have been made with `new`.
void SQVM::Destroy() { delete this; }

// Drops every object reference the machine holds so the objects can be freed, and resets the frame
// state to "no frame running". The stack and call-record vectors keep their length: slots are only
// nulled, and each record keeps its fields other than the closure.
void SQVM::Finalize()
{
    _roottable.Null();
    _lasterror.Null();
    _errorhandler.Null();
    _debughook.Null();
    _exceptionclass.Null();
    for (auto& s : _stack)
        s.Null();
    _vargsstack.clear();
    for (auto& c : _callsstack)
        c._closure.Null();
    _callsstacksize = 0;
    ci = nullptr;
    _etraps.clear();
    _top = _stackbase = 0;
}

// Marks the collector's roots held by this machine. Only the call records in use, those below
// `_callsstacksize`, are marked. A frame's generator is held by a raw pointer rather than an
// SQObjectPtr, so it is marked with MarkCollectable.
void SQVM::Mark(SQGC& gc)
{
    gc.MarkObj(_roottable);
    gc.MarkObj(_lasterror);
    gc.MarkObj(_errorhandler);
    gc.MarkObj(_debughook);
    gc.MarkObj(_exceptionclass);
    // Only the live part of the stack: dead temporaries above the top do not keep objects alive.
    for (SQInteger i = 0; i < _top && i < (SQInteger)_stack.size(); i++)
        gc.MarkObj(_stack[(size_t)i]);
    for (auto& s : _vargsstack)
        gc.MarkObj(s);
    for (SQInteger i = 0; i < _callsstacksize; i++) {
        gc.MarkObj(_callsstack[i]._closure);
        if (_callsstack[i]._generator)
            gc.MarkCollectable(_callsstack[i]._generator);
    }
}

void sq_base_register(HSQUIRRELVM v);

// Sizes the machine with at least 16 slots and sets `_framelimit` 16 below the end. The
// interpreter's fast call paths can then check a new frame's top against that limit alone and
// still have 16 spare slots; for example, 1024 slots give a limit of 1008. Without `friendvm` a
// new root table is made. With one, its root table, error handler and debug hook are shared. The
// base library is registered last, once the root table exists.
bool SQVM::Init(SQVM* friendvm, SQInteger stacksize)
{
    if (stacksize < 16)
        stacksize = 16;
    _stack.resize((size_t)stacksize);
    _framelimit = stacksize - 16;
    _callsstack.resize(16);
    _callsstacksize = 0;
    _etraps.reserve(4); // room for a first trap (see ReserveTrap)
    ci = nullptr;
    _top = _stackbase = 0;
    if (!friendvm) {
        _roottable = SQTable::Create(_sharedstate, 0);
    } else {
        _roottable = friendvm->_roottable;
        _errorhandler = friendvm->_errorhandler;
        _debughook = friendvm->_debughook;
    }
    UpdateCallsLimit();
    sq_base_register(this);
    return true;
}

// Makes room for one more trap record ahead of time, so that the next op_PUSHTRAP cannot fail.
void SQVM::ReserveNextTrap() { ReserveTrap(); }

// Grows to twice the size, or to `needed` + 16 when that is larger. A 1024-slot stack asked for
// 3000 becomes 3016 slots; one asked for 1500 becomes 2048. The resize may reallocate, so every
// pointer or reference into `_stack` held across this call is invalid afterwards. The
// interpreter's RELOAD_STK and the callers' copies of their operands exist for this reason.
void SQVM::GrowStack(SQInteger needed)
{
    size_t ns = _stack.size() * 2;
    if (ns < (size_t)needed + 16)
        ns = (size_t)needed + 16;
    _stack.resize(ns);
    _framelimit = (SQInteger)ns - 16;
}

// Removes one slot and closes the gap. A non-negative `n` counts from the frame base, with 1 as
// the base slot; a negative one counts from the top, with -1 as the last slot. With base 10 and
// top 15, n = 2 removes slot 11 and n = -1 removes slot 14. The slots above move down one, and the
// freed top slot is nulled so it keeps no reference.
void SQVM::Remove(SQInteger n)
{
    n = (n >= 0) ? n + _stackbase - 1 : _top + n;
    for (SQInteger i = n; i < _top - 1; i++)
        _stack[i] = std::move(_stack[i + 1]);
    _stack[_top - 1].Null();
    _top--;
}

// ---------------------------------------------------------------------------------------------
// Errors

bool SQVM::Raise_Error(const SQChar* fmt, ...)
{
    // Uses the same two passes as PrintToString, but into a buffer of its own. It always returns
    // false, so a failing operation can end with `return Raise_Error(...)`.
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::vector<SQChar> buf((size_t)n + 1);
    vsnprintf(buf.data(), (size_t)n + 1, fmt, ap2);
    va_end(ap2);
    _lasterror = SQString::Create(_sharedstate, buf.data(), n);
    return false;
}

bool SQVM::Raise_Error(const SQObjectPtr& desc)
{
    _lasterror = desc;
    return false;
}

// Stores the shared state's memory-error value as it is, so raising it asks for no new string. It
// is used where an allocation has just failed.
bool SQVM::Raise_MemoryError()
{
    _lasterror = _sharedstate->_notenoughmemory;
    return false;
}

// Gives the text used in error messages: a string as it is, a number formatted ("%d", or "%.14g"
// for a float), and any other value only its type name. No metamethod runs while an error is being
// built.
SQObjectPtr SQVM::PrintObjString(const SQObjectPtr& o)
{
    switch (o._type) {
    case OT_STRING: return o;
    case OT_INTEGER: return SQObjectPtr(PrintToString(_sharedstate, "%d", _integer(o)));
    case OT_FLOAT: return SQObjectPtr(PrintToString(_sharedstate, "%.14g", (double)_float(o)));
    default: return _sharedstate->TypeName(o._type);
    }
}

// `%.50s` keeps at most 50 characters of the key in the message.
bool SQVM::Raise_IdxError(const SQObjectPtr& o)
{
    SQObjectPtr oval = PrintObjString(o);
    return Raise_Error("the index '%.50s' does not exist", _stringval(oval));
}

bool SQVM::Raise_CompareError(const SQObject& o1, const SQObject& o2)
{
    SQObjectPtr oval1 = PrintObjString(SQObjectPtr(o1)), oval2 = PrintObjString(SQObjectPtr(o2));
    return Raise_Error("comparsion between '%.50s' and '%.50s'", _stringval(oval1), _stringval(oval2));
}

// Lists the expected types by walking the low 16 bits of `typemask` and naming each set bit's
// type, joined by "|". A mask of 0x5 gives the name of type 0x1, a "|", then the name of type 0x4.
// `nparam` is the 0-based argument index that CallNative passes, where 0 is the `this` slot.
bool SQVM::Raise_ParamTypeError(SQInteger nparam, SQInteger typemask, SQInteger type)
{
    std::string exptypes;
    bool first = true;
    for (SQInteger i = 0; i < 16; i++) {
        SQInteger mask = 1 << i;
        if (typemask & mask) {
            if (!first)
                exptypes += "|";
            first = false;
            exptypes += GetTypeName((SQObjectType)mask);
        }
    }
    return Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", nparam,
                       GetTypeName((SQObjectType)type), exptypes.c_str());
}

// ---------------------------------------------------------------------------------------------
// Conversions and operators

namespace {

// Room for the text of any integer or float ("%g" of a single float takes at most 13 bytes).
constexpr size_t kNumberTextSize = 32;

// The text of a value whose conversion to a string runs no script (a string, an integer, a
// float, a bool): its bytes, a number's written into `buf`. False for every other value.
bool PlainText(const SQObject& o, char (&buf)[kNumberTextSize], const SQChar*& text, SQInteger& len)
{
    switch (o._type) {
    case OT_STRING:
        // A string's text points into the string object itself, so it stays valid only while that
        // value is held.
        text = _stringval(o);
        len = _string(o)->_len;
        return true;
    case OT_INTEGER: {
        // decimal digits written backwards (the hot case of string building)
        char* end = buf + kNumberTextSize;
        char* p = end;
        // The magnitude is taken in unsigned arithmetic so the most negative integer works:
        // -2147483648 gives u = 2147483648, which has no positive signed counterpart. Example: -45
        // writes '5', then '4', then '-', leaving the text "-45" of length 3 at the end of `buf`.
        uint32_t u = _integer(o) < 0 ? 0u - (uint32_t)_integer(o) : (uint32_t)_integer(o);
        do {
            *--p = (char)('0' + u % 10);
            u /= 10;
        } while (u);
        if (_integer(o) < 0)
            *--p = '-';
        text = p;
        len = (SQInteger)(end - p);
        return true;
    }
    case OT_FLOAT:
        // snprintf returns the length it wrote, which kNumberTextSize bounds. "%g" keeps six
        // significant digits, so 1.0 / 3 prints as "0.333333".
        len = snprintf(buf, kNumberTextSize, "%g", (double)_float(o));
        text = buf;
        return true;
    case OT_BOOL:
        // Bools point at static literals; `buf` is not used.
        text = _integer(o) ? "true" : "false";
        len = _integer(o) ? 4 : 5;
        return true;
    default: return false;
    }
}

} // namespace

// Converts any value to a string and always succeeds. A string returns the same object, with no
// new string made from its text. Tables, userdata and instances use their _tostring result only
// when the call succeeds and gives a string. Otherwise those values, and every value PlainText
// does not handle, print as "(typename : 0xaddress)" using the value's pointer. A failing
// _tostring is not reported, although its error stays in `_lasterror`.
bool SQVM::ToString(const SQObjectPtr& o, SQObjectPtr& res)
{
    if (o._type == OT_STRING) {
        res = o;
        return true;
    }
    char buf[kNumberTextSize];
    const SQChar* text;
    SQInteger len;
    if (PlainText(o, buf, text, len)) {
        res = SQString::Create(_sharedstate, text, len);
        return true;
    }
    switch (o._type) {
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr mm;
        if (GetDelegateMetaMethod(o, MT_TOSTRING, mm)) {
            // _tostring takes the value as its only argument; CallMetaMethod pops it again.
            Push(o);
            SQObjectPtr r;
            if (CallMetaMethod(mm, 1, r) && r._type == OT_STRING) {
                res = r;
                return true;
            }
        }
        break;
    }
    default: break;
    }
    res = PrintToString(_sharedstate, "(%s : 0x%p)", GetTypeName(o._type), (void*)o._unVal.pRefCounted);
    return true;
}

// One side of a concatenation: a plain value's bytes as they are (see PlainText), any other
// value's text through ToString (which may run its _tostring), held until the result is made.
struct SQVM::ConcatText {
    // The text of a plain integer or float is written here, so `text` may point into this struct.
    // It must not be copied or moved while `text` is in use.
    char buf[kNumberTextSize];
    // Keeps alive the string that ToString gave, while `text` points into it.
    SQObjectPtr held;
    const SQChar* text = nullptr;
    SQInteger len = 0;
};

// Reads plain values without making a string. Anything else goes through ToString, whose result
// `held` keeps. Returns false only when ToString does.
bool SQVM::ReadConcatText(const SQObjectPtr& o, ConcatText& out)
{
    if (PlainText(o, out.buf, out.text, out.len))
        return true;
    if (!ToString(o, out.held))
        return false;
    out.text = _stringval(out.held);
    out.len = _string(out.held)->_len;
    return true;
}

namespace {

// The constant a step that IsChainLoad() puts in its slot.
SQObject ChainLoadValue(const SQInstruction& load, const SQObjectPtr* lits)
{
    // _OP_LOAD takes its constant from the literals; every other load carries its constant in arg1
    // itself.
    if (load.op == _OP_LOAD)
        return lits[load._arg1];
    SQObject o;
    // A float constant, whether loaded alone or used as the constant of a float-operand operation,
    // is stored as the bit pattern of a single float in arg1. memcpy reinterprets those bits
    // without breaking type aliasing.
    if (load.op == _OP_LOADFLOAT || (load.op >= kOpFloatAdd && load.op <= kOpFloatDiv)) {
        SQFloat f;
        int32_t bits = load._arg1;
        memcpy(&f, &bits, 4);
        o._type = OT_FLOAT;
        StoreFloatWord(o._unVal, f);
    } else {
        // An integer constant is the value of arg1.
        o._type = OT_INTEGER;
        o._unVal.pUserPointer = IntWord(load._arg1);
    }
    return o;
}

} // namespace

// A step of a chain that IsChainOperation() on the values `l` and `r` of its slots arg2 and arg1:
// false when it would not give a number by itself (an operand that is not a number, which could
// run a metamethod or be a concatenation of its own; a division by zero; a bitwise operation on a
// float), for the step to run alone, where it raises its errors.
bool SQVM::ChainOperation(const SQInstruction& step, const SQObject& l, const SQObject& r, SQObject& out)
{
    // Bitwise steps accept only two integers. Arithmetic steps accept any pair of numbers, both of
    // whose types carry the numeric bit.
    const bool bitwise = step.op >= kOpBitAnd && step.op <= kOpUShiftR;
    if (bitwise ? l._type != OT_INTEGER || r._type != OT_INTEGER : !(l._type & r._type & SQOBJECT_NUMERIC))
        return false;
    // Integer division or modulo by zero would raise an error, so the step is left to run alone
    // and the error comes from its own instruction. Float division by zero gives an infinity and
    // stays in the chain.
    if (!bitwise && (step._arg3 == '/' || step._arg3 == '%') && l._type == OT_INTEGER && r._type == OT_INTEGER &&
        _integer(r) == 0)
        return false;
    // ArithOp and BitwOp on two numbers run no script, so the chain's buffered slots are not
    // disturbed.
    SQObjectPtr a(l), b(r), res;
    if (bitwise)
        BitwOp(step._arg3, res, a, b);
    else
        ArithOp(step._arg3, res, a, b);
    out = res;
    return true;
}

// Runs the chain of additions (see kMaxChainSteps) from `first` as far as each right operand and
// each step is plain: a number, bool or string whose text is had without running a script, steps
// on numbers. The text is written once, in the result, instead of in a string per addition. The
// slots are then as after those instructions one by one, but the chain's own temporary X, which
// never held an intermediate text: `trg`, which the interpreter stores in X, is the result when
// the chain ends on X, or null when its last addition writes another slot. The frame's ip is put
// past the last instruction run. False, with nothing done, when the first addition is not a plain
// concatenation or the text would be too long for a string, for the addition to run alone. A
// failed allocation throws with every slot as it was, as when the first addition fails alone.
bool SQVM::ConcatChain(const SQInstruction* first, SQObjectPtr& trg)
{
    // `stk` stays valid for the whole function: nothing here runs script or grows the stack, and
    // only the final allocation can throw, before any slot is written.
    SQObjectPtr* stk = _stack.data() + _stackbase;
    const SQObjectPtr* lits = ci->_literals;
    // Room for the operands of most chains written in a script; a longer chain goes on from the
    // addition where this run stops.
    constexpr int kMaxPieces = 16, kMaxWrites = 32;
    struct Piece {
        const SQChar* text;
        SQInteger len;
        char buf[kNumberTextSize];
    };
    // pieces[0] is kept for the local of `local += X`. The chain's own pieces start at 1, so there
    // are 16 of them plus that one.
    Piece pieces[kMaxPieces + 1];
    // The slots the steps write, in order; read back from here until they are stored at the end.
    struct Write {
        uint8_t slot;
        SQObject value;
    };
    Write writes[kMaxWrites];
    int nwrites = 0;
    // A right operand's slot is the full arg1 (a loaded closure's slots go past 255); the slots
    // written are arg0s.
    auto read = [&](int32_t slot) -> const SQObject& {
        // Later writes shadow earlier ones: the search runs from the newest entry back, and reads
        // the frame's slot only when no step of the chain has written it.
        for (int i = nwrites; i-- > 0;) {
            if (writes[i].slot == slot)
                return writes[i].value;
        }
        return stk[slot];
    };
    // pieces[0] is for the text of `local += X`, before the chain's.
    const SQObjectPtr& l = stk[first->_arg2];
    const SQObjectPtr& r = stk[first->_arg1];
    // The first addition qualifies only when at least one side is a string and both sides are
    // plain. Two numbers are arithmetic, not concatenation, and a table or instance could run
    // _tostring or _add.
    if ((l._type != OT_STRING && r._type != OT_STRING) || !PlainText(l, pieces[1].buf, pieces[1].text, pieces[1].len) ||
        !PlainText(r, pieces[2].buf, pieces[2].text, pieces[2].len))
        return false;
    // `n` is the index of the next piece; pieces 1 and 2 hold the first addition's operands.
    int n = 3;
    int64_t total = (int64_t)pieces[1].len + pieces[2].len;
    // `x` is the temporary the chain accumulates into; each later addition of the chain reads it
    // as its left side.
    const uint8_t x = first->_arg0;
    const SQInstruction* last = first;
    // Each round takes the steps that compute the next right operand (loads and number
    // operations), then the addition after them. The loop stops when the pieces are full, when the
    // next instruction ends the chain, or (below) when an addition writes a slot other than `x`.
    while (last->op == kOpAddChain && n <= kMaxPieces && !IsChainEnd(last[1], x)) {
        const int before = nwrites;
        const SQInstruction* p = last + 1;
        bool plain = true;
        // Runs the operand's steps, at most kMaxChainSteps of them and no more writes than the
        // buffer holds, buffering each result. A step that cannot be done without script marks the
        // round as not plain.
        for (int steps = 0; plain && !IsChainAddition(*p, x); steps++, p++) {
            SQObject v;
            if (steps == kMaxChainSteps || nwrites == kMaxWrites)
                plain = false;
            else if (IsChainLoad(p->op))
                v = ChainLoadValue(*p, lits);
            else
                plain = ChainOperation(*p, read(p->_arg2), read(p->_arg1), v);
            if (plain)
                writes[nwrites++] = Write{p->_arg0, v};
        }
        Piece& piece = pieces[n];
        // When an operand cannot be had without script, the writes of this round are dropped and
        // the chain ends before that addition. Execution resumes at the instruction after `last`,
        // which recomputes the operand and runs the addition normally.
        if (!plain || !PlainText(read(p->_arg1), piece.buf, piece.text, piece.len)) {
            nwrites = before;
            break;
        }
        n++;
        total += piece.len;
        last = p;
        // An addition into another slot is the chain's last; its result goes to that slot.
        if (p->_arg0 != x)
            break;
    }
    // `local += X`: the local's text before the chain's, when it is plain too.
    int from = 1;
    // `end` is the instruction after the chain when the last addition wrote `x` and that
    // instruction closes the chain; its arg1 is the local. When the local is not plain, `end` is
    // dropped and that instruction runs alone afterwards, adding X to the local as usual.
    const SQInstruction* end =
        last->op == kOpAddChain && last->_arg0 == x && IsChainEnd(last[1], x) ? last + 1 : nullptr;
    if (end && PlainText(read(end->_arg1), pieces[0].buf, pieces[0].text, pieces[0].len)) {
        from = 0;
        total += pieces[0].len;
    } else {
        end = nullptr;
    }
    // Longer than a string can be: the instructions one by one raise the error where it arises.
    if (total > INT32_MAX)
        return false;
    // `total` sums the piece lengths in 64 bits, so 17 pieces near the limit cannot overflow the
    // sum itself.
    SQStringTable* strings = _sharedstate->_stringtable;
    // The string is allocated at its final length and filled in place. No slot has been written
    // yet, so a throw here leaves every slot as it was.
    SQString* made = strings->NewString((SQInteger)total);
    SQChar* at = made->_val;
    for (int i = from; i < n; i++) {
        memcpy(at, pieces[i].text, (size_t)pieces[i].len);
        at += pieces[i].len;
    }
    SQObjectPtr result(strings->Intern(made));
    // In the order the instructions would have written them.
    stk[x].Null();
    // The writes are replayed in buffer order, so a slot written twice ends with its last value,
    // as the instructions run one by one would leave it.
    for (int i = 0; i < nwrites; i++)
        stk[writes[i].slot] = writes[i].value;
    // For `local += X` the result goes both to the local and to `trg`, and the ip also passes the
    // instruction that closes the chain.
    if (end) {
        stk[end->_arg1] = result;
        trg = std::move(result);
        last = end;
    } else if (last->_arg0 == x) {
        trg = std::move(result);
    } else {
        // The last addition wrote another slot, so the result is placed there directly. `trg` is
        // nulled, so the caller's store of `trg` into `x` leaves `x` empty.
        trg.Null();
        stk[last->_arg0] = std::move(result);
    }
    // op_ARITH reloads its ip from here after ArithOp returns.
    ci->_ip = last + 1;
    return true;
}

// Builds the text of `str` followed by `obj`. Either side may run _tostring, in that order, before
// anything is allocated. Example: "n=" and 42 give "n=42" of length 4; 1.5 and "x" give "1.5x".
bool SQVM::StringCat(const SQObjectPtr& str, const SQObjectPtr& obj, SQObjectPtr& dest)
{
    ConcatText a, b;
    if (!ReadConcatText(str, a) || !ReadConcatText(obj, b))
        return false;
    // A string's length is a script integer: text longer than that cannot be made at all.
    if ((int64_t)a.len + b.len > INT32_MAX)
        return Raise_MemoryError();
    // Written once, in the new string itself, which is then interned.
    SQStringTable* strings = _sharedstate->_stringtable;
    SQString* s = strings->NewString(a.len + b.len);
    memcpy(s->_val, a.text, (size_t)a.len);
    memcpy(s->_val + a.len, b.text, (size_t)b.len);
    dest = strings->Intern(s);
    return true;
}

// Always succeeds. Whatever a successful _typeof returns becomes the result, whether it is a
// string or not.
bool SQVM::TypeOf(const SQObjectPtr& obj, SQObjectPtr& dest)
{
    switch (obj._type) {
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr mm;
        // A failing _typeof is passed over: the value is then named by its type.
        if (GetDelegateMetaMethod(obj, MT_TYPEOF, mm)) {
            Push(obj);
            if (CallMetaMethod(mm, 1, dest))
                return true;
        }
        break;
    }
    default: break;
    }
    // The name object the shared state keeps for this type.
    dest = _sharedstate->TypeName(obj._type);
    return true;
}

// An instance always counts as having a delegate, through its class. Tables and userdata count
// only when a delegate table is set; other types never do.
bool SQVM::HasDelegate(const SQObjectPtr& self)
{
    switch (self._type) {
    case OT_TABLE: return _table(self)->_delegate != nullptr;
    case OT_USERDATA: return _userdata(self)->_delegate != nullptr;
    case OT_INSTANCE: return true;
    default: return false;
    }
}

// Looks a metamethod up by name in the value's own delegate table only, not in that delegate's
// delegates; instances ask their class. Returns false for every other type and when the name is
// absent.
bool SQVM::GetDelegateMetaMethod(const SQObjectPtr& self, SQMetaMethod mm, SQObjectPtr& res)
{
    SQTable* del = nullptr;
    switch (self._type) {
    case OT_TABLE: del = _table(self)->_delegate; break;
    case OT_USERDATA: del = _userdata(self)->_delegate; break;
    case OT_INSTANCE: return _instance(self)->GetMetaMethod(mm, res);
    default: return false;
    }
    if (!del)
        return false;
    // The names are indexed by SQMetaMethod in the shared state.
    SQTable::Node* n = del->GetStr(_string(_sharedstate->_metamethodnames[mm]));
    if (!n)
        return false;
    res = n->val;
    return true;
}

// Only the left operand's metamethod is tried: for `1 + obj` with an _add on obj, the error is
// raised. Every failure, including one raised inside the metamethod, ends in the same "arith op"
// message, which replaces the metamethod's own error.
bool SQVM::ArithMetaMethod(SQInteger op, const SQObjectPtr& o1, const SQObjectPtr& o2, SQObjectPtr& dest)
{
    SQMetaMethod mm;
    switch (op) {
    case '+': mm = MT_ADD; break;
    case '-': mm = MT_SUB; break;
    case '/': mm = MT_DIV; break;
    case '*': mm = MT_MUL; break;
    case '%': mm = MT_MODULO; break;
    // Any operator not listed maps to _add.
    default: mm = MT_ADD; break;
    }
    SQObjectPtr closure;
    if (GetDelegateMetaMethod(o1, mm, closure)) {
        Push(o1);
        Push(o2);
        if (CallMetaMethod(closure, 2, dest))
            return true;
    }
    return Raise_Error("arith op %c on between '%s' and '%s'", (int)op, GetTypeName(o1._type), GetTypeName(o2._type));
}

// The slot a string key names in an instance (field value or method), or null when the class has
// no such member. The interpreter's fast paths for member reads and calls start here.
static inline SQObjectPtr* InstanceMemberSlot(SQInstance* inst, const SQObjectPtr& key)
{
    // A member's entry in the class holds a tag. Fields index the instance's own values; methods
    // index the class's method list, so the same kind of name reads either per-instance data or
    // shared code. The returned pointer is into those vectors and is valid only until one of them
    // changes.
    SQTable::Node* n = inst->_class->_members->GetStr(_string(key));
    if (!n)
        return nullptr;
    return _isfield(n->val) ? &inst->_values[(size_t)_member_idx(n->val)]
                            : &inst->_class->_methods[(size_t)_member_idx(n->val)].val;
}

// Whether `i` is a JZ testing register `reg` (op and arg0 are adjacent: one 16-bit compare).
static SQ_ALWAYS_INLINE bool IsJzOn(const SQInstruction* i, uint8_t reg)
{
    static_assert(offsetof(SQInstruction, _arg0) == offsetof(SQInstruction, op) + 1, "op and arg0 adjacent");
    static_assert(std::endian::native == std::endian::little, "op is the low byte");
    uint16_t opreg;
    // Example: a JZ testing register 5 matches `_OP_JZ | 5 << 8`; any other op or register differs
    // in one of the two bytes.
    memcpy(&opreg, &i->op, 2);
    return opreg == (uint16_t)(_OP_JZ | (unsigned)reg << 8);
}

// '%' and any other operator character fall to fmod, which keeps the sign of `a`: fmod(-7, 3) is
// -1.
static inline SQFloat FloatOp(SQInteger op, SQFloat a, SQFloat b)
{
    switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return a / b;
    default: return (SQFloat)fmod((double)a, (double)b);
    }
}

// Division by a constant. When it is a power of two (of a normal reciprocal) the quotient is
// the product with the reciprocal, bit for bit (both are the one rounding of the same exact
// value), and a multiplication takes a fraction of a division's time.
static SQ_ALWAYS_INLINE SQFloat FloatDivConst(SQFloat a, SQFloat k)
{
    // Reads k in the IEEE single-precision layout, where a zero mantissa means a power of two.
    // Exponent fields 1 to 253 keep the reciprocal normal, and 254 - exp mirrors the exponent
    // around the bias. Example: k = 8.0 has field 130; the reciprocal's field is 124, which is
    // 0.125, and a * 0.125 is exactly a / 8. Zero, subnormal, very large (field 254), infinite and
    // NaN divisors take the division.
    uint32_t bits;
    memcpy(&bits, &k, 4);
    const uint32_t exp = (bits >> 23) & 0xFF;
    if ((bits & 0x7FFFFF) == 0 && exp >= 1 && exp <= 253) {
        const uint32_t rbits = (bits & 0x80000000u) | ((254 - exp) << 23);
        SQFloat r;
        memcpy(&r, &rbits, 4);
        return a * r;
    }
    return a / k;
}

// Applies an arithmetic operator, trying in order: two integers; two numbers as floats (3 / 2.0 is
// 1.5, while 3 / 2 is 1); '+' with a string on either side as concatenation; otherwise the left
// operand's metamethod. `at`, when given, is the instruction being run, which lets an addition
// chain be done in one pass.
bool SQVM::ArithOp(SQInteger op, SQObjectPtr& trg, const SQObjectPtr& o1, const SQObjectPtr& o2,
                   const SQInstruction* at)
{
    if (o1._type == OT_INTEGER && o2._type == OT_INTEGER) {
        uint32_t a = (uint32_t)_integer(o1), b = (uint32_t)_integer(o2);
        SQInteger ia = _integer(o1), ib = _integer(o2);
        switch (op) {
        // Integer +, - and * wrap at 32 bits through unsigned arithmetic, so 2147483647 + 1 gives
        // -2147483648 without undefined behaviour.
        case '+': trg.SetInteger((SQInteger)(a + b)); return true;
        case '-': trg.SetInteger((SQInteger)(a - b)); return true;
        case '*': trg.SetInteger((SQInteger)(a * b)); return true;
        // Division and modulo by -1 are special-cased because the most negative integer divided by
        // -1 overflows; the quotient is the wrapped negation and the remainder is 0. Otherwise C++
        // truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1.
        case '/':
            if (ib == 0)
                return Raise_Error("division by zero");
            if (ib == -1)
                trg.SetInteger((SQInteger)(0u - a));
            else
                trg.SetInteger(ia / ib);
            return true;
        case '%':
            if (ib == 0)
                return Raise_Error("modulo by zero");
            if (ib == -1)
                trg.SetInteger(0);
            else
                trg.SetInteger(ia % ib);
            return true;
        default: return Raise_Error("internal vm error");
        }
    }
    if ((o1._type & SQOBJECT_NUMERIC) && (o2._type & SQOBJECT_NUMERIC)) {
        trg.SetFloat(FloatOp(op, tofloat(o1), tofloat(o2)));
        return true;
    }
    // Concatenation: the whole chain from `at` when it qualifies (which also moves the frame's
    // ip), otherwise just the two operands.
    if (op == '+' && (o1._type == OT_STRING || o2._type == OT_STRING)) {
        if (at && at->op == kOpAddChain && ConcatChain(at, trg))
            return true;
        // Copies hold the operands, which may be stack slots; a _tostring run by StringCat can
        // grow the stack and move them.
        SQObjectPtr a = o1, b = o2;
        return StringCat(a, b, trg);
    }
    // The same holds for the metamethod call: the copies outlive any move of the stack.
    SQObjectPtr a = o1, b = o2, r;
    if (!ArithMetaMethod(op, a, b, r))
        return false;
    trg = r;
    return true;
}

// Shift counts use only their low 5 bits, so `1 << 33` is 2. `>>` keeps the sign (-16 >> 2 is -4),
// while `>>>` shifts in zeros (-1 >>> 28 is 15). Floats are refused: `1.0 & 1` raises the error.
bool SQVM::BitwOp(SQInteger op, SQObjectPtr& trg, const SQObjectPtr& o1, const SQObjectPtr& o2)
{
    if (o1._type == OT_INTEGER && o2._type == OT_INTEGER) {
        uint32_t a = (uint32_t)_integer(o1), b = (uint32_t)_integer(o2);
        SQInteger r;
        switch (op) {
        case BW_AND: r = (SQInteger)(a & b); break;
        case BW_OR: r = (SQInteger)(a | b); break;
        case BW_XOR: r = (SQInteger)(a ^ b); break;
        case BW_SHIFTL: r = (SQInteger)(a << (b & 31)); break;
        case BW_SHIFTR: r = _integer(o1) >> (b & 31); break;
        case BW_USHIFTR: r = (SQInteger)(a >> (b & 31)); break;
        default: return Raise_Error("internal vm error bitwise op failed");
        }
        trg.SetInteger(r);
        return true;
    }
    return Raise_Error("bitwise op between '%s' and '%s'", GetTypeName(o1._type), GetTypeName(o2._type));
}

// Integer negation wraps, so the most negative integer negates to itself. A failing or absent _unm
// gives the "attempt to negate" error.
bool SQVM::NegOp(SQObjectPtr& trg, const SQObjectPtr& o)
{
    switch (o._type) {
    case OT_INTEGER: trg.SetInteger((SQInteger)(0u - (uint32_t)_integer(o))); return true;
    case OT_FLOAT: trg.SetFloat(-_float(o)); return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr closure;
        if (GetDelegateMetaMethod(o, MT_UNM, closure)) {
            Push(o);
            SQObjectPtr r;
            if (CallMetaMethod(closure, 1, r)) {
                trg = r;
                return true;
            }
        }
        break;
    }
    default: break;
    }
    return Raise_Error("attempt to negate a %s", GetTypeName(o._type));
}

// Three-way comparison into `res`: -1, 0 or 1, or any integer a _cmp returns. Values of one type
// with the same payload are equal at once. Strings compare byte by byte with strcmp. Tables,
// userdata and instances use a successful _cmp; without one they are ordered by address, so the
// order of two tables is stable but arbitrary.
bool SQVM::ObjCmp(const SQObjectPtr& o1, const SQObjectPtr& o2, SQInteger& res)
{
    SQObjectType t1 = o1._type, t2 = o2._type;
    if (t1 == t2) {
        if (o1._unVal.pUserPointer == o2._unVal.pUserPointer) {
            res = 0;
            return true;
        }
        switch (t1) {
        case OT_STRING: {
            int r = strcmp(_stringval(o1), _stringval(o2));
            res = r < 0 ? -1 : (r > 0 ? 1 : 0);
            return true;
        }
        case OT_INTEGER: res = _integer(o1) < _integer(o2) ? -1 : (_integer(o1) > _integer(o2) ? 1 : 0); return true;
        // Floats whose payloads differ are ordered by `<`; every other case counts as greater.
        case OT_FLOAT: res = (_float(o1) < _float(o2)) ? -1 : 1; return true;
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE: {
            SQObjectPtr closure;
            if (GetDelegateMetaMethod(o1, MT_CMP, closure)) {
                Push(o1);
                Push(o2);
                SQObjectPtr r;
                if (CallMetaMethod(closure, 2, r)) {
                    // A _cmp that returns a non-integer is a comparison error, not a fallback to
                    // addresses.
                    if (r._type != OT_INTEGER)
                        return Raise_CompareError(o1, o2);
                    res = _integer(r);
                    return true;
                }
            }
        }
            // With no _cmp, or one that failed, the addresses order the values.
            [[fallthrough]];
        default: res = (o1._unVal.pUserPointer < o2._unVal.pUserPointer) ? -1 : 1; return true;
        }
    }
    // A mixed integer and float compare in double, where every 32-bit integer is exact. 16777217
    // against 16777216.0 gives 1, whereas converting the integer to a single float would round it
    // to 16777216 and give 0.
    if ((t1 & SQOBJECT_NUMERIC) && (t2 & SQOBJECT_NUMERIC)) {
        SQFloat f1 = tofloat(o1), f2 = tofloat(o2);
        if (t1 == OT_INTEGER) {
            // compare the exact integer with the float
            double d1 = (double)_integer(o1), d2 = (double)f2;
            res = d1 == d2 ? 0 : (d1 < d2 ? -1 : 1);
        } else {
            double d1 = (double)f1, d2 = (double)_integer(o2);
            res = d1 == d2 ? 0 : (d1 < d2 ? -1 : 1);
        }
        return true;
    }
    // Null sorts below every other value. Any other pair of different types is an error.
    if (t1 == OT_NULL) {
        res = -1;
        return true;
    }
    if (t2 == OT_NULL) {
        res = 1;
        return true;
    }
    return Raise_CompareError(o1, o2);
}

// Turns the three-way result into the boolean for `>`, `>=`, `<` or `<=`; any other code is an
// internal error.
bool SQVM::CmpOp(SQInteger op, const SQObjectPtr& o1, const SQObjectPtr& o2, SQObjectPtr& res)
{
    SQInteger r;
    if (!ObjCmp(o1, o2, r))
        return false;
    switch (op) {
    case CMP_G: res.SetBool(r > 0); return true;
    case CMP_GE: res.SetBool(r >= 0); return true;
    case CMP_L: res.SetBool(r < 0); return true;
    case CMP_LE: res.SetBool(r <= 0); return true;
    }
    return Raise_Error("internal vm error");
}

// Equality never runs a metamethod. Values of the same type are equal when their payloads are
// identical. An integer and a float compare by value, so 1 == 1.0 is true. Any other mixed pair is
// unequal, so 0 == null is false.
bool SQVM::IsEqual(const SQObjectPtr& o1, const SQObjectPtr& o2, bool& res)
{
    if (o1._type == o2._type) {
        res = o1._unVal.pUserPointer == o2._unVal.pUserPointer;
    } else if ((o1._type & SQOBJECT_NUMERIC) && (o2._type & SQOBJECT_NUMERIC)) {
        SQInteger cmpres;
        if (!ObjCmp(o1, o2, cmpres))
            return false;
        res = cmpres == 0;
    } else {
        res = false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Slot access

bool SQVM::Get(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw, bool fetchroot)
{
    switch (self._type) {
    case OT_TABLE:
        if (_table(self)->Get(key, dest)) {
            DerefWeak(dest);
            return true;
        }
        break;
    case OT_ARRAY:
        if (key._type & SQOBJECT_NUMERIC) {
            SQInteger idx = -1;
            if (ToIndex(key, idx) && idx >= 0 && idx < _array(self)->Size()) {
                dest = _array(self)->_values[(size_t)idx];
                // Values found in tables and arrays pass through DerefWeak; the interpreter's fast
                // paths skip weak references so that this step handles them.
                DerefWeak(dest);
                return true;
            }
            return false;
        }
        break;
    case OT_INSTANCE:
        if (_instance(self)->Get(key, dest))
            return true;
        break;
    default: break;
    }
    if (FallBackGet(self, key, dest, raw))
        return true;
    if (fetchroot && _stackbase < (SQInteger)_stack.size()) {
        const SQObjectPtr& t = _stack[_stackbase];
        if (t._type == self._type && t._unVal.pUserPointer == self._unVal.pUserPointer &&
            _roottable._type == OT_TABLE) {
            if (_table(_roottable)->Get(key, dest)) {
                DerefWeak(dest);
                return true;
            }
        }
    }
    return false;
}

namespace {

// The delegates met on a walk down a chain, held until the walk is done (a metamethod's code may
// let them go); the first few in place, as most chains are short.
class DelegateChain {
public:
    // The first four tables go into fixed slots and the rest into the vector, so a chain of four
    // or fewer allocates nothing. Each entry is a counted reference.
    void Add(SQTable* t)
    {
        if (_count < kInPlace)
            _inplace[_count] = SQObjectPtr(t);
        else
            _more.emplace_back(t);
        ++_count;
    }
    SQInteger Size() const { return _count; }
    // Indexes below kInPlace read the fixed slots; the rest index the vector from 0.
    const SQObjectPtr& At(SQInteger i) const { return i < kInPlace ? _inplace[i] : _more[(size_t)(i - kInPlace)]; }

private:
    static constexpr SQInteger kInPlace = 4;
    SQObjectPtr _inplace[kInPlace];
    std::vector<SQObjectPtr> _more;
    SQInteger _count = 0;
};

} // namespace

// Reached when no table of the chain holds the key: the delegates' _get (or _set) are tried, the
// deepest first, each called with the object whose delegate it is, until one succeeds (one that
// fails hands on to the next). For a userdata's _set only its own delegate's. The chain is held
// while they run, as their code may let its tables go.
bool SQVM::DelegateMetaMethods(SQMetaMethod mm, const SQObjectPtr& self, SQTable* del, const SQObjectPtr& key,
                               const SQObjectPtr* val, SQObjectPtr& dest)
{
    DelegateChain chain;
    // `whole`: _get is looked for along the whole chain, and so is _set for a table. A userdata's
    // _set uses only its first delegate.
    const bool whole = mm == MT_GET || self._type == OT_TABLE;
    for (SQTable* t = del; t; t = whole ? t->_delegate : nullptr)
        chain.Add(t);
    // Example: a table T with delegate D1, whose own delegate is D2. The chain holds D1, D2, so
    // D2's metamethod runs first, called with D1, and then D1's, called with T.
    for (SQInteger k = chain.Size() - 1; k >= 0; --k) {
        SQTable::Node* n = _table(chain.At(k))->GetStr(_string(_sharedstate->_metamethodnames[mm]));
        if (!n)
            continue;
        const SQObjectPtr owner = k == 0 ? self : chain.At(k - 1); // kept alive across the call
        SQObjectPtr closure = n->val;
        Push(owner);
        Push(key);
        if (val)
            Push(*val);
        // The metamethod gets (owner, key) or (owner, key, value). On failure the loop tries the
        // next shallower delegate. When all fail, the last failure's error is left in
        // `_lasterror`.
        if (CallMetaMethod(closure, val ? 3 : 2, dest))
            return true;
    }
    return false;
}

// The second stage of Get, for keys the object itself lacks. Each type has a default delegate
// table in the shared state, which is consulted here unless `raw`. Tables and userdata first
// search their delegate chain, and instances try _get before the instance default delegate.
// Classes answer from their own members alone.
bool SQVM::FallBackGet(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& dest, bool raw)
{
    switch (self._type) {
    case OT_CLASS: return _class(self)->Get(key, dest);
    case OT_TABLE:
    case OT_USERDATA: {
        SQTable* del = self._type == OT_TABLE ? _table(self)->_delegate : _userdata(self)->_delegate;
        if (!del) {
            // A table without delegates still sees the table default delegate; a userdata without
            // one sees nothing.
            if (self._type == OT_TABLE && !raw)
                return _table(_sharedstate->_table_default_delegate)->Get(key, dest);
            return false;
        }
        // Down the chain of delegates, the first that holds the key answers; past the last, the
        // table's default delegate; then the delegates' _get (see DelegateMetaMethods). A loop, not a call
        // per delegate, so that a chain of any length takes no more native stack. It runs no
        // script, so the tables stay without being held.
        for (SQTable* t = del; t; t = t->_delegate) {
            if (t->Get(key, dest)) {
                DerefWeak(dest);
                return true;
            }
        }
        // `raw` lookups, as `in` uses, stop after the delegate tables and skip the default
        // delegate and _get.
        if (raw)
            return false;
        if (_table(_sharedstate->_table_default_delegate)->Get(key, dest))
            return true;
        return DelegateMetaMethods(MT_GET, self, del, key, nullptr, dest);
    }
    case OT_ARRAY:
        if (!raw)
            return _table(_sharedstate->_array_default_delegate)->Get(key, dest);
        return false;
    case OT_STRING:
        // Indexing a string gives the byte as a signed number: "abc"[1] is 98, and a byte 0xE9
        // reads as -23.
        if (key._type & SQOBJECT_NUMERIC) {
            SQInteger n = -1;
            if (ToIndex(key, n) && n >= 0 && n < _string(self)->_len) {
                dest.SetInteger((SQInteger)(signed char)_stringval(self)[n]);
                return true;
            }
            return false;
        }
        if (!raw)
            return _table(_sharedstate->_string_default_delegate)->Get(key, dest);
        return false;
    case OT_INSTANCE:
        if (!raw) {
            SQObjectPtr mm;
            if (_instance(self)->GetMetaMethod(MT_GET, mm)) {
                Push(self);
                Push(key);
                // A counted copy of `self` keeps the instance alive through the call, even if the
                // slot `self` refers to is overwritten or moved.
                SQObjectPtr tmp = self;
                if (CallMetaMethod(mm, 2, dest))
                    return true;
            }
            return _table(_sharedstate->_instance_default_delegate)->Get(key, dest);
        }
        return false;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
        if (!raw)
            return _table(_sharedstate->_number_default_delegate)->Get(key, dest);
        return false;
    case OT_GENERATOR:
        if (!raw)
            return _table(_sharedstate->_generator_default_delegate)->Get(key, dest);
        return false;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
        if (!raw)
            return _table(_sharedstate->_closure_default_delegate)->Get(key, dest);
        return false;
    case OT_THREAD:
        if (!raw)
            return _table(_sharedstate->_thread_default_delegate)->Get(key, dest);
        return false;
    case OT_WEAKREF:
        if (!raw)
            return _table(_sharedstate->_weakref_default_delegate)->Get(key, dest);
        return false;
    default: return false;
    }
}

// Writes `self[key] = val`. Tables and instances try their own slots first; userdata go straight
// to the delegates. An array accepts only a numeric index within range; anything else returns
// false without an error, for the caller to raise one. For every other type the error is raised
// here.
bool SQVM::Set(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool fetchroot)
{
    switch (self._type) {
    case OT_TABLE:
        if (_table(self)->Set(key, val))
            return true;
        break;
    case OT_INSTANCE:
        if (_instance(self)->Set(key, val))
            return true;
        break;
    case OT_USERDATA: break;
    case OT_ARRAY:
        if (key._type & SQOBJECT_NUMERIC) {
            SQInteger idx = -1;
            if (ToIndex(key, idx) && idx >= 0 && idx < _array(self)->Size()) {
                _array(self)->_values[(size_t)idx] = val;
                _array(self)->Stored(idx, val);
                return true;
            }
        }
        return false;
    default: return Raise_Error("trying to set '%s'", GetTypeName(self._type));
    }
    if (FallBackSet(self, key, val))
        return true;
    // As in Get, the root table is tried only when `self` is the running frame's slot 0.
    if (fetchroot) {
        const SQObjectPtr& t = _stack[_stackbase];
        if (t._type == self._type && t._unVal.pUserPointer == self._unVal.pUserPointer &&
            _roottable._type == OT_TABLE) {
            return _table(_roottable)->Set(key, val);
        }
    }
    return false;
}

bool SQVM::FallBackSet(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val)
{
    switch (self._type) {
    case OT_TABLE:
    case OT_USERDATA: {
        SQTable* del = self._type == OT_TABLE ? _table(self)->_delegate : _userdata(self)->_delegate;
        if (!del)
            return false;
        // A table's delegates in turn take the value into a slot they have (a userdata's is not
        // searched); then the delegates' _set (see DelegateMetaMethods). A loop, as for reading (see
        // FallBackGet).
        if (self._type == OT_TABLE) {
            for (SQTable* t = del; t; t = t->_delegate) {
                if (t->Set(key, val))
                    return true;
            }
        }
        SQObjectPtr ignored;
        return DelegateMetaMethods(MT_SET, self, del, key, &val, ignored);
    }
    case OT_INSTANCE: {
        SQObjectPtr mm, t;
        if (_instance(self)->GetMetaMethod(MT_SET, mm)) {
            Push(self);
            Push(key);
            Push(val);
            return CallMetaMethod(mm, 3, t);
        }
        return false;
    }
    default: return false;
    }
}

// Creates or sets a slot with `<-`. A table takes the key directly, except that when the key is
// absent and its direct delegate defines _newslot, that metamethod runs instead. Instances accept
// new slots only through a successful _newslot. A class adds a member (static with `bstatic`) and
// refuses once it has been instantiated or when the name already exists.
bool SQVM::NewSlot(const SQObjectPtr& self, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic)
{
    if (key._type == OT_NULL)
        return Raise_Error("null cannot be used as index");
    switch (self._type) {
    case OT_TABLE: {
        bool rawcall = true;
        SQTable* del = _table(self)->_delegate;
        if (del) {
            SQObjectPtr res;
            if (!_table(self)->Get(key, res)) {
                SQTable::Node* n = del->GetStr(_string(_sharedstate->_metamethodnames[MT_NEWSLOT]));
                if (n) {
                    SQObjectPtr mm = n->val;
                    Push(self);
                    Push(key);
                    Push(val);
                    // A failing _newslot is passed over: `rawcall` then stays true and the table
                    // gets the slot anyway.
                    rawcall = !CallMetaMethod(mm, 3, res);
                }
            }
        }
        if (rawcall)
            _table(self)->NewSlot(key, val);
        // Always true for a table.
        return true;
    }
    case OT_INSTANCE: {
        SQObjectPtr mm, res;
        if (_instance(self)->GetMetaMethod(MT_NEWSLOT, mm)) {
            Push(self);
            Push(key);
            Push(val);
            if (CallMetaMethod(mm, 3, res))
                return true;
        }
        return Raise_Error("class instances do not support the new slot operator");
    }
    case OT_CLASS:
        if (!_class(self)->NewSlot(_sharedstate, key, val, bstatic)) {
            if (_class(self)->_locked)
                return Raise_Error("trying to modify a class that has already been instantiated");
            SQObjectPtr oval = PrintObjString(key);
            return Raise_Error("the property '%s' already exists", _stringval(oval));
        }
        return true;
    default: return Raise_Error("indexing %s with %s", GetTypeName(self._type), GetTypeName(key._type));
    }
}

// Removes `self[key]` and puts the removed value in `res`. A successful _delslot replaces the
// delete entirely, and its result becomes `res`. Without one, only a table can lose a slot, and
// only one it holds itself; a missing key is an index error.
bool SQVM::DeleteSlot(const SQObjectPtr& self, const SQObjectPtr& key, SQObjectPtr& res)
{
    switch (self._type) {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA: {
        SQObjectPtr t, closure;
        // A failing _delslot is passed over like every metamethod but _call: the delete then
        // does what it does without one.
        if (GetDelegateMetaMethod(self, MT_DELSLOT, closure)) {
            Push(self);
            Push(key);
            if (CallMetaMethod(closure, 2, res))
                return true;
        }
        if (self._type == OT_TABLE) {
            if (_table(self)->Get(key, t)) {
                _table(self)->Remove(key);
            } else {
                return Raise_IdxError(key);
            }
        } else {
            return Raise_Error("cannot delete a slot from %s", GetTypeName(self._type));
        }
        res = t;
        return true;
    }
    default: return Raise_Error("attempt to delete a slot from a %s", GetTypeName(self._type));
    }
}

// Arrays are copied without any metamethod. Tables and instances are copied, then _cloned, looked
// up on the copy, is called with (copy, original). Its result and any failure are ignored; the
// copy is the result either way.
bool SQVM::Clone(const SQObjectPtr& self, SQObjectPtr& target)
{
    SQObjectPtr newobj;
    switch (self._type) {
    case OT_TABLE: newobj = _table(self)->Clone(); break;
    case OT_INSTANCE: newobj = _instance(self)->Clone(_sharedstate); break;
    case OT_ARRAY: target = _array(self)->Clone(); return true;
    default: return Raise_Error("cloning a %s", GetTypeName(self._type));
    }
    SQObjectPtr closure;
    if (GetDelegateMetaMethod(newobj, MT_CLONED, closure)) {
        Push(newobj);
        Push(self);
        SQObjectPtr r;
        CallMetaMethod(closure, 2, r);
    }
    target = newobj;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Calls

bool SQVM::CallMetaMethod(const SQObjectPtr& mm, SQInteger nparams, SQObjectPtr& outres)
{
    // Calls a metamethod whose `nparams` arguments the caller has already pushed at the top of the
    // stack. They are popped again whether the call succeeds or not, so the stack ends as it was.
    // `raiseerror` is false, so a failure is not handed to the error handler (unless every
    // exception is notified), and the caller decides what it means. `mm` is copied because it may
    // refer to a table node or slot the call changes.
    SQObjectPtr closure = mm;
    SQObjectPtr res;
    bool ok = Call(closure, nparams, _top - nparams, res, SQFalse);
    Pop(nparams);
    if (ok)
        outres = res;
    return ok;
}

// Calls any callable value whose arguments start at `stackbase`. A script function runs through
// Execute, and a native through CallNative, whose suspension is ignored here. A class makes an
// instance and, when it has a constructor, calls it with the instance in the `this` slot; `outres`
// is the instance and the constructor's own result is dropped.
bool SQVM::Call(SQObjectPtr& closure, SQInteger nparams, SQInteger stackbase, SQObjectPtr& outres, SQBool raiseerror)
{
    switch (closure._type) {
    case OT_CLOSURE: return Execute(closure, -1, nparams, stackbase, outres, raiseerror);
    case OT_NATIVECLOSURE: {
        bool suspend;
        return CallNative(_nativeclosure(closure), nparams, stackbase, outres, suspend);
    }
    case OT_CLASS: {
        SQObjectPtr constr, temp;
        if (!CreateClassInstance(_class(closure), outres, constr))
            return false;
        if (constr._type != OT_NULL) {
            _stack[stackbase] = outres;
            return Call(constr, nparams, stackbase, temp, raiseerror);
        }
        return true;
    }
    default: return Raise_Error("attempt to call '%s'", GetTypeName(closure._type));
    }
}

// Always succeeds; `constructor` is null when the class has no member at the constructor key.
bool SQVM::CreateClassInstance(SQClass* theclass, SQObjectPtr& inst, SQObjectPtr& constructor)
{
    inst = theclass->CreateInstance();
    if (!theclass->Get(_sharedstate->_constructoridx, constructor))
        constructor.Null();
    return true;
}

// Moves the frame window without pushing a call record, growing the stack so that 16 slots remain
// above the new top.
bool SQVM::EnterFrame(SQInteger newbase, SQInteger newtop, bool tailcall)
{
    (void)tailcall;
    if (newtop + 16 > (SQInteger)_stack.size())
        GrowStack(newtop + 16);
    _stackbase = newbase;
    _top = newtop;
    return true;
}

// Sets up a script function's frame at `stackbase`, where the caller placed `this` and the
// arguments; `args` counts both. Missing arguments are filled from the closure's default values,
// and extra ones move to the varargs stack when the function takes them; any other count is an
// error. Without `tailcall` a call record is pushed, storing the caller's base and top relative to
// the caller's base for the return to restore. With it the running record is reused, and `_ncalls`
// counts the calls it stands for.
bool SQVM::StartCall(SQClosure* closure, SQInteger target, SQInteger args, SQInteger stackbase, bool tailcall)
{
    SQFunctionProto* func = _funcproto(closure->_function);
    SQInteger paramssize = (SQInteger)func->_parameters.size();
    SQInteger newtop = stackbase + func->_stacksize;
    SQInteger nargs = args;
    SQInteger nvargs = 0;
    if (newtop + 16 > (SQInteger)_stack.size())
        GrowStack(newtop + 16);
    if (paramssize != nargs) {
        SQInteger ndef = (SQInteger)func->_defaultparams.size();
        // Defaults cover the last parameters. Example: 4 parameters, 2 defaults and 3 arguments
        // give diff 1, so defaults[1] goes to slot 3. With 1 argument diff is 3, more than the 2
        // defaults, so the call goes on to the varargs test.
        if (ndef && nargs < paramssize && (paramssize - nargs) <= ndef) {
            SQInteger diff = paramssize - nargs;
            for (SQInteger n = ndef - diff; n < ndef; n++)
                _stack[stackbase + nargs++] = closure->_defaultparams[(size_t)n];
        } else if (func->_varparams) {
            if (nargs < paramssize)
                return Raise_Error("wrong number of parameters");
            // Example: 2 parameters and 5 arguments move the last 3 to the varargs stack. Their
            // slots are nulled so the frame does not also reference them.
            nvargs = nargs - paramssize;
            // Room first: a call that fails for memory has moved no argument yet.
            _vargsstack.reserve(_vargsstack.size() + (size_t)nvargs);
            // A tail call pushes no record, so only a new call needs the reserved room.
            if (!tailcall)
                ReserveCallInfo();
            for (SQInteger n = 0; n < nvargs; n++) {
                _vargsstack.push_back(std::move(_stack[stackbase + paramssize + n]));
                _stack[stackbase + paramssize + n].Null();
            }
        } else {
            return Raise_Error("wrong number of parameters");
        }
    }
    // A closure bound to a weak-reference environment gets that reference's target as its `this`.
    if (closure->_env._type == OT_WEAKREF) {
        _stack[stackbase] = WeakRefTarget(_weakref(closure->_env));
    }
    if (!tailcall) {
        if (_callsstacksize >= kMaxCallDepth) {
            // On overflow the varargs just moved are removed again, so the varargs stack is as it
            // was before the call.
            if (nvargs)
                _vargsstack.resize(_vargsstack.size() - (size_t)nvargs);
            return Raise_Error("stack overflow");
        }
        SQInteger prevbase = _stackbase, prevtop = _top;
        SQCallInfo& c = PushCallInfo();
        c._prevstkbase = stackbase - prevbase;
        c._prevtop = prevtop - prevbase;
        c._target = target;
        c._ncalls = 1;
        c._root = false;
        c._etraps = 0;
        c._generator = nullptr;
    } else {
        ci->_ncalls++;
    }
    // The frame's varargs are the last `nvargs` entries of the varargs stack.
    ci->_vargs_size = nvargs;
    ci->_vargs_base = (SQInteger)_vargsstack.size() - nvargs;
    ci->_closure = SQObjectPtr(closure);
    ci->_literals = func->_literals.data();
    ci->_ip = func->_instructions.data();
    _stackbase = stackbase;
    _top = newtop;
    // The 'c' hook runs with the new frame already current.
    if (_debughook._type != OT_NULL && !_in_debughook)
        CallDebugHook('c');
    return true;
}

// Calls a native function with `nargs` values, `this` first, at `stackbase`. A positive
// `_nparamscheck` must equal `nargs`, and a negative one is a minimum (-3 means at least 3). Each
// argument's type is then checked against its mask, where -1 accepts any type. The native returns
// a count: above 0 its result is at the top, 0 gives null, SQ_SUSPEND_FLAG suspends the machine
// with the top value, and any other negative value is an error the native has raised.
bool SQVM::CallNative(SQNativeClosure* nclosure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& retval,
                      bool& suspend)
{
    suspend = false;
    SQInteger nparamscheck = nclosure->_nparamscheck;
    // Native-level nesting is counted together with Execute runs, so recursion through natives and
    // nested runs is bounded.
    if (_nnativecalls + 1 > kMaxNativeCalls)
        return Raise_Error("Native stack overflow");
    if (nparamscheck && ((nparamscheck > 0 && nparamscheck != nargs) || (nparamscheck < 0 && nargs < -nparamscheck))) {
        return Raise_Error("wrong number of parameters");
    }
    SQInteger tcs = (SQInteger)nclosure->_typecheck.size();
    if (tcs) {
        for (SQInteger i = 0; i < nargs && i < tcs; i++) {
            SQInteger tc = nclosure->_typecheck[(size_t)i];
            if (tc != -1 && !(_stack[stackbase + i]._type & tc)) {
                return Raise_ParamTypeError(i, tc, _stack[stackbase + i]._type);
            }
        }
    }
    SQObjectPtr hold(nclosure);
    const SQInteger entrycalls = _callsstacksize;
    SQInteger ret;
    // A native that cannot get the memory it asks for (a size a script gave, a string or array
    // grown too far) throws; the failure becomes the script error of this call, which `try`
    // catches, instead of ending the program.
    try {
        // The stack grows before the frame is entered, so that a failure leaves nothing to undo.
        const SQInteger needed = stackbase + nargs + 16 + (SQInteger)nclosure->_outervalues.size();
        if (needed > (SQInteger)_stack.size())
            GrowStack(needed);
        SQInteger prevbase = _stackbase, prevtop = _top;
        SQCallInfo& c = PushCallInfo();
        _nnativecalls++;
        c._prevstkbase = stackbase - prevbase;
        c._prevtop = prevtop - prevbase;
        c._target = -1;
        c._ncalls = 1;
        c._root = false;
        c._etraps = 0;
        c._generator = nullptr;
        c._vargs_size = 0;
        c._vargs_base = (SQInteger)_vargsstack.size();
        c._closure = hold;
        c._literals = nullptr;
        c._ip = nullptr;
        _stackbase = stackbase;
        _top = stackbase + nargs;
        // The closure's outer values are pushed after the arguments, where the native finds them
        // as extra stack values.
        for (auto& ov : nclosure->_outervalues)
            Push(ov);
        if (nclosure->_env._type == OT_WEAKREF)
            _stack[stackbase] = WeakRefTarget(_weakref(nclosure->_env));
        ret = nclosure->_function(this);
    } catch (const std::bad_alloc&) {
        ret = NativeMemoryFailure(entrycalls);
    } catch (const std::length_error&) {
        ret = NativeMemoryFailure(entrycalls);
    }
    if (_callsstacksize == entrycalls)
        return false; // failed before its frame was entered
    // The native's frame exists, so the nesting count taken for it is given back whatever the
    // result.
    _nnativecalls--;
    if (ret == SQ_SUSPEND_FLAG)
        suspend = true;
    SQObjectPtr result;
    // The result is read before LeaveFrame moves `_top` back to the caller's top.
    if (ret > 0 || suspend)
        result = TOP();
    // What the native left above its arguments is dead now. The caller's frame can reach past
    // those slots (locals it declares later), and left there they would keep objects alive until
    // the slot is reused: weak references would not clear and native resources would stay held.
    const SQInteger nativetop = _top;
    LeaveFrame();
    if (nativetop > stackbase + nargs)
        ClearStackRange(stackbase + nargs, nativetop);
    if (ret < 0 && !suspend)
        return false;
    retval = result;
    return true;
}

// Returns SQ_ERROR with the memory error raised, leaving exactly the native's own frame for
// CallNative to leave.
SQInteger SQVM::NativeMemoryFailure(SQInteger entrycalls)
{
    // Calls the native made into scripts or other natives catch their own failures and leave
    // their frames; any frame still above the native's own is dropped with its slots all the same.
    while (_callsstacksize > entrycalls + 1)
        LeaveFrame();
    Raise_MemoryError();
    return SQ_ERROR;
}

// Calls the script's error handler with (root table, error). `_in_debughook` is set around the
// call, so an error inside the handler does not call the handler again and no debug hook runs
// meanwhile. The handler's result and any failure are ignored.
void SQVM::CallErrorHandler(SQObjectPtr& error)
{
    if (_errorhandler._type != OT_NULL && !_in_debughook) {
        SQObjectPtr out;
        SQObjectPtr eh = _errorhandler;
        SQObjectPtr err = error;
        _in_debughook = true;
        Push(_roottable);
        Push(err);
        Call(eh, 2, _top - 2, out, SQFalse);
        Pop(2);
        _in_debughook = false;
    }
}

// Calls the debug hook for a script frame with (root table, event, source name, line, function
// name). The events used here are 'c' on entry, 'l' per line and 'r' on return. A `forcedline` of
// 0 takes the line from the frame's saved ip. Native frames get no hook.
void SQVM::CallDebugHook(SQInteger type, SQInteger forcedline)
{
    if (!ci || ci->_closure._type != OT_CLOSURE)
        return;
    _in_debughook = true;
    SQFunctionProto* func = _funcproto(_closure(ci->_closure)->_function);
    SQObjectPtr temp_reg;
    SQInteger nparams = 5;
    SQObjectPtr hook = _debughook;
    Push(_roottable);
    Push(SQObjectPtr(type));
    Push(func->_sourcename);
    Push(SQObjectPtr(forcedline ? forcedline : func->GetLine(ci->_ip)));
    Push(func->_name);
    Call(hook, nparams, _top - nparams, temp_reg, SQFalse);
    Pop(nparams);
    _in_debughook = false;
}

// ---------------------------------------------------------------------------------------------
// Closures, classes, generators

bool SQVM::Closure(SQObjectPtr& target, SQFunctionProto* func)
{
    // Makes a closure of a nested function and captures its outer values now. Type 0 copies a slot
    // of the running frame; type 1 reads a name from the frame's slot 0, with the root table as
    // fallback; any other type copies one of the running closure's own outer values. Default
    // parameter values are copied from the frame slots the function lists. `ncp` holds the new
    // closure, so an early return frees it.
    SQClosure* nc = SQClosure::Create(_sharedstate, func);
    SQObjectPtr ncp(nc);
    SQObjectPtr* stk = &_stack[_stackbase];
    for (auto& v : func->_outervalues) {
        switch (v._type) {
        case 0: nc->_outervalues.push_back(stk[_integer(v._src)]); break;
        case 1: {
            SQObjectPtr val, self = stk[0];
            if (!Get(self, v._src, val, false, true))
                return Raise_IdxError(v._src);
            // Get may run a _get that grows the stack, so the frame pointer is taken again.
            stk = &_stack[_stackbase];
            nc->_outervalues.push_back(val);
            break;
        }
        default: nc->_outervalues.push_back(_closure(ci->_closure)->_outervalues[(size_t)_integer(v._src)]); break;
        }
    }
    for (auto slot : func->_defaultparams)
        nc->_defaultparams.push_back(stk[slot]);
    target = ncp;
    return true;
}

// Creates a class from the frame's slots. `baseclass` is the slot of the base class, or -1 for
// none; `attributes` is the slot of the attributes, or kNoValue for none. When the new class has
// an _inherited metamethod, it is called with (new class, attributes) before the attributes are
// set; its result and any failure are ignored.
bool SQVM::CreateClass(SQObjectPtr& dest, SQInteger baseclass, SQInteger attributes)
{
    SQClass* base = nullptr;
    SQObjectPtr attrs;
    if (baseclass != -1) {
        const SQObjectPtr& b = _stack[_stackbase + baseclass];
        if (b._type != OT_CLASS)
            return Raise_Error("trying to inherit from a %s", GetTypeName(b._type));
        base = _class(b);
    }
    if (attributes != kNoValue)
        attrs = _stack[_stackbase + attributes];
    SQClass* c = SQClass::Create(_sharedstate, base);
    SQObjectPtr cp(c);
    if (c->_metamethods[MT_INHERITED]._type != OT_NULL) {
        SQObjectPtr mm = c->_metamethods[MT_INHERITED], ret;
        Push(cp);
        Push(attrs);
        CallMetaMethod(mm, 2, ret);
    }
    c->_attributes = attrs;
    dest = cp;
    return true;
}

// Moves the running frame (slots, varargs, traps) into the generator.
static void SaveGeneratorFrame(SQVM* v, SQGenerator* gen)
{
    SQCallInfo* ci = v->ci;
    SQInteger size = v->_top - v->_stackbase;
    // Room first: a generator that fails for memory has taken nothing from the frame.
    gen->_stack.resize((size_t)size);
    gen->_vargsstack.reserve((size_t)ci->_vargs_size);
    gen->_etraps.reserve((size_t)ci->_etraps);
    // The slots move out, leaving nulls in the machine's stack, so the values belong to the
    // generator alone.
    for (SQInteger i = 0; i < size; i++) {
        gen->_stack[(size_t)i] = std::move(v->_stack[v->_stackbase + i]);
    }
    gen->_vargsstack.clear();
    for (SQInteger i = 0; i < ci->_vargs_size; i++) {
        gen->_vargsstack.push_back(std::move(v->_vargsstack[(size_t)(ci->_vargs_base + i)]));
    }
    if (ci->_vargs_size)
        v->_vargsstack.resize((size_t)ci->_vargs_base);
    gen->_etraps.clear();
    size_t ntraps = (size_t)ci->_etraps;
    // The frame's traps are the last `ci->_etraps` entries. They are saved relative to the frame
    // base so Resume can place them at any base: a trap at stack base 120 in a frame at 100 is
    // saved as 20.
    for (size_t i = v->_etraps.size() - ntraps; i < v->_etraps.size(); i++) {
        SQExceptionTrap t = v->_etraps[i];
        t._stackbase -= v->_stackbase;
        t._stacksize -= v->_stackbase;
        gen->_etraps.push_back(t);
    }
    v->_etraps.resize(v->_etraps.size() - ntraps);
    // The saved record has no generator link or trap count of its own; Resume sets those and the
    // varargs base anew. Zeroing the running record's counts stops LeaveFrame from dropping the
    // moved traps and varargs a second time.
    gen->_ci = *ci;
    gen->_ci._generator = nullptr;
    gen->_ci._etraps = 0;
    gen->_ci._vargs_size = (SQInteger)gen->_vargsstack.size();
    ci->_etraps = 0;
    ci->_vargs_size = 0;
}

// Suspends the running generator frame into `gen`; the caller then leaves the frame and delivers
// the yielded value.
bool SQVM::Yield(SQGenerator* gen, SQObjectPtr* dest)
{
    (void)dest;
    SaveGeneratorFrame(this, gen);
    gen->_state = SQGenerator::eSuspended;
    return true;
}

// Continues a suspended generator in a new frame placed at the current top, above the caller's
// frame. The saved record is restored with the generator link and with `target`, the caller's slot
// for what the generator yields or returns. Then traps move back up by the new base, varargs are
// appended and the slots move in.
bool SQVM::Resume(SQGenerator* gen, SQInteger target)
{
    if (gen->_state == SQGenerator::eDead)
        return Raise_Error("resuming dead generator");
    if (gen->_state == SQGenerator::eRunning)
        return Raise_Error("resuming active generator");
    if (_callsstacksize >= kMaxCallDepth)
        return Raise_Error("stack overflow");
    SQInteger size = (SQInteger)gen->_stack.size();
    SQInteger newbase = _top;
    // Room first: a resume that fails for memory leaves the generator as it was.
    if (newbase + size + 16 > (SQInteger)_stack.size())
        GrowStack(newbase + size + 16);
    ReserveTrap(gen->_etraps.size());
    _vargsstack.reserve(_vargsstack.size() + gen->_vargsstack.size());
    ReserveCallInfo();
    SQInteger prevbase = _stackbase, prevtop = _top;
    SQCallInfo& c = PushCallInfo();
    c = gen->_ci;
    c._generator = gen;
    c._target = target;
    c._prevstkbase = newbase - prevbase;
    c._prevtop = prevtop - prevbase;
    c._root = false;
    c._etraps = (SQInteger)gen->_etraps.size();
    c._vargs_base = (SQInteger)_vargsstack.size();
    c._vargs_size = (SQInteger)gen->_vargsstack.size();
    for (auto& t : gen->_etraps) {
        SQExceptionTrap nt = t;
        // Example: a trap saved as 20, resumed in a frame at 300, returns to base 320.
        nt._stackbase += newbase;
        nt._stacksize += newbase;
        _etraps.push_back(nt);
    }
    gen->_etraps.clear();
    for (auto& a : gen->_vargsstack)
        _vargsstack.push_back(std::move(a));
    gen->_vargsstack.clear();
    for (SQInteger i = 0; i < size; i++)
        _stack[newbase + i] = std::move(gen->_stack[(size_t)i]);
    gen->_stack.clear();
    _stackbase = newbase;
    _top = newbase + size;
    gen->_state = SQGenerator::eRunning;
    return true;
}

// A generator function's call sets up the frame as a normal call would (arguments, defaults,
// varargs), then stores that frame in a new generator without running any instruction; the body
// runs when the generator is first resumed. `hold` keeps the closure alive across StartCall.
static bool CreateGenerator(SQVM* v, SQClosure* closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& out)
{
    SQObjectPtr hold(closure);
    if (!v->StartCall(closure, -1, nargs, stackbase, false))
        return false;
    SQGenerator* gen = SQGenerator::Create(v->_sharedstate, closure);
    SQObjectPtr genp(gen);
    SaveGeneratorFrame(v, gen);
    v->LeaveFrame();
    out = genp;
    return true;
}

// Performs one step of `foreach` over `o1`: `o2` receives the key, `o3` the value, and `o4` is the
// hidden position carried between steps. `jump` tells the interpreter where to go: `exitpos` when
// done, 1 to skip the instruction after FOREACH, or 0 for a generator, which the interpreter then
// resumes.
bool SQVM::ForeachOp(SQObjectPtr& o1, SQObjectPtr& o2, SQObjectPtr& o3, SQObjectPtr& o4, SQInteger arg_2, int exitpos,
                     int& jump)
{
    (void)arg_2;
    SQInteger nrefidx;
    // The hidden position slot holds null or what the last step stored; only a damaged compiled
    // closure puts anything else there.
    SQInteger pos = 0;
    if (o1._type != OT_USERDATA && o1._type != OT_INSTANCE && o4._type != OT_NULL) {
        if (o4._type != OT_INTEGER || _integer(o4) < 0)
            return Raise_Error("invalid iterator position");
        pos = _integer(o4);
    }
    switch (o1._type) {
    case OT_TABLE:
        // Next returns the position to carry to the next step, or -1 past the last slot.
        if ((nrefidx = _table(o1)->Next(pos, o2, o3)) == -1) {
            jump = exitpos;
            return true;
        }
        o4.SetInteger(nrefidx);
        jump = 1;
        return true;
    case OT_ARRAY: {
        // Arrays and strings carry the next index: the key is the position, and the position goes
        // up by one.
        SQInteger idx = pos;
        if (idx < _array(o1)->Size()) {
            o2.SetInteger(idx);
            o3 = _array(o1)->_values[(size_t)idx];
            DerefWeak(o3);
            o4.SetInteger(idx + 1);
            jump = 1;
            return true;
        }
        jump = exitpos;
        return true;
    }
    case OT_STRING: {
        SQInteger idx = pos;
        if (idx < _string(o1)->_len) {
            o2.SetInteger(idx);
            // Characters are signed bytes, as with string indexing.
            o3.SetInteger((SQInteger)(signed char)_stringval(o1)[idx]);
            o4.SetInteger(idx + 1);
            jump = 1;
            return true;
        }
        jump = exitpos;
        return true;
    }
    case OT_CLASS:
        if ((nrefidx = _class(o1)->Next(pos, o2, o3)) == -1) {
            jump = exitpos;
            return true;
        }
        o4.SetInteger(nrefidx);
        jump = 1;
        return true;
    case OT_USERDATA:
    case OT_INSTANCE: {
        SQObjectPtr closure, itr;
        if (GetDelegateMetaMethod(o1, MT_NEXTI, closure)) {
            SQObjectPtr self = o1;
            Push(self);
            Push(o4);
            if (CallMetaMethod(closure, 2, itr)) {
                SQInteger o4idx = &o4 - _stack.data();
                (void)o4idx;
                if (itr._type == OT_NULL) {
                    jump = exitpos;
                    return true;
                }
                SQObjectPtr val;
                if (!Get(self, itr, val, false, false))
                    return Raise_Error("_nexti returned an invalid idx");
                // the stack may have moved: the caller re-reads its slots
                o4 = itr;
                o2 = itr;
                o3 = val;
                jump = 1;
                return true;
            }
        }
        return Raise_Error("_nexti failed");
    }
    case OT_GENERATOR:
        if (_generator(o1)->_state == SQGenerator::eDead) {
            jump = exitpos;
            return true;
        }
        if (_generator(o1)->_state == SQGenerator::eSuspended) {
            // A suspended generator's key counts the values taken so far: 0, 1, 2, and so on.
            SQInteger idx = pos;
            o2.SetInteger(idx);
            o4.SetInteger(idx + 1);
            jump = 0; // resumed by the caller
            return true;
        }
        return Raise_Error("cannot iterate generator");
    default: return Raise_Error("cannot iterate %s", GetTypeName(o1._type));
    }
}

// Computes `self[key] op= incr`; the result is the old value when `postfix`, else the new one. The
// operands are copied first because each step may run script that moves the stack. A failed read
// or write is reported as an index error, replacing any other error.
bool SQVM::DerefInc(SQInteger op, SQObjectPtr& target, SQObjectPtr& self, SQObjectPtr& key, SQObjectPtr& incr,
                    bool postfix)
{
    SQObjectPtr tmp, tself = self, tkey = key, tincr = incr, res;
    if (!Get(tself, tkey, tmp, false, true))
        return Raise_IdxError(tkey);
    if (!ArithOp(op, res, tmp, tincr))
        return false;
    if (!Set(tself, tkey, res, true))
        return Raise_IdxError(tkey);
    target = postfix ? tmp : res;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The interpreter loop

namespace {
// Counts a run of the interpreter both as native nesting and as an execution, and gives both back
// when the run ends, including when an exception leaves it.
struct ExecGuard {
    SQVM* v;
    explicit ExecGuard(SQVM* vm) : v(vm)
    {
        v->_nnativecalls++;
        v->_nexecs++;
    }
    ~ExecGuard()
    {
        v->_nnativecalls--;
        v->_nexecs--;
    }
};
} // namespace

// Runs `closure`, or resumes the machine or a generator according to `et`, until the run's first
// frame returns or an error leaves it. The loop repeats only after an allocation failure. The
// error is raised and Interpret is entered again as ET_UNWIND, which goes straight to the trap
// search. The frame this run pushed is marked as its root first, so unwinding stops there and the
// run returns false to its caller.
bool SQVM::Execute(SQObjectPtr& closure, SQInteger target, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres,
                   SQBool raiseerror, ExecutionType et)
{
    (void)target;
    if (_nnativecalls + 1 > kMaxNativeCalls)
        return Raise_Error("Native stack overflow");
    ExecGuard guard(this);
    // The frames below this index belong to the callers of this run.
    const SQInteger ci_entry = et == ET_RESUME_VM || et == ET_RESUME_THROW_VM ? _suspended_entry : _callsstacksize;
    for (;;) {
        // An allocation the script's instructions asked for and the machine could not make (a
        // table or array grown past what it gives, a frame of a deep call) is the script error
        // of that instruction: the run goes on at its error path, where `try` catches it, instead
        // of the program ending. Natives report their own failures (CallNative).
        try {
            return Interpret(closure, nargs, stackbase, outres, raiseerror, et, ci_entry);
        } catch (const std::bad_alloc&) {
        } catch (const std::length_error&) {}
        Raise_MemoryError();
        if (_callsstacksize <= ci_entry)
            return false; // before this run had a frame of its own
        if (et == ET_CALL || et == ET_RESUME_GENERATOR)
            _callsstack[(size_t)ci_entry]._root = true;
        et = ET_UNWIND;
    }
}

// Starts a run according to `et`. ET_CALL starts the closure, except that a generator function
// returns its generator at once. ET_RESUME_GENERATOR resumes one; ET_UNWIND goes straight to the
// error path; a machine resume clears the suspension and, for a throw, raises at the trap. The
// frame each entry starts is marked `_root`, and its return ends this call of Interpret.
// `temp_reg` receives results of calls that may move the stack, which are stored to their slot
// after the pointer is reloaded.
bool SQVM::Interpret(SQObjectPtr& closure, SQInteger nargs, SQInteger stackbase, SQObjectPtr& outres, SQBool raiseerror,
                     ExecutionType et, SQInteger ci_entry)
{
    SQObjectPtr temp_reg;
    switch (et) {
    case ET_CALL: {
        SQClosure* c = _closure(closure);
        SQObjectPtr hold = closure;
        if (_funcproto(c->_function)->_bgenerator) {
            return CreateGenerator(this, c, nargs, stackbase, outres);
        }
        if (!StartCall(c, -1, nargs, stackbase, false)) {
            // StartCall failed before pushing a record, so nothing of this run exists to unwind.
            if (_callsstacksize == ci_entry)
                return false;
            ci->_root = true;
            goto exception_trap;
        }
        ci->_root = true;
        break;
    }
    case ET_RESUME_GENERATOR:
        if (!Resume(_generator(closure), -1))
            return false;
        ci->_root = true;
        break;
    case ET_UNWIND: goto exception_trap;
    case ET_RESUME_VM:
    case ET_RESUME_THROW_VM:
    default:
        _suspended = false;
        if (et == ET_RESUME_THROW_VM)
            goto exception_trap;
        break;
    }

// Entered at the start and again each time a trap catches an error; it loads the interpreter's
// copies of ip, stack and literals from the current record.
exception_restore : {
    const SQInstruction* ip = ci->_ip;
    SQObjectPtr* stk = _stack.data() + _stackbase;
    SQObjectPtr* lits = ci->_literals;
    const SQInstruction* _i_;

#define STK(a) stk[(a)]
// The slot named by arg0, the usual destination.
#define TARGET stk[_i_->_arg0]
#define arg0 (_i_->_arg0)
#define arg1 (_i_->_arg1)
#define arg2 (_i_->_arg2)
#define arg3 (_i_->_arg3)
// arg3 read as a signed byte: 0xFF is -1, so one byte holds increments from -128 to 127.
#define sarg3 ((SQInteger)(signed char)_i_->_arg3)
// Stores ip in the record before anything that may raise or run script, so errors, hooks, GetLine
// and traps see the right place.
#define SAVEIP() (ci->_ip = ip)
// After any call that may grow `_stack`, `stk` is recomputed; the old pointer may point into freed
// memory.
#define RELOAD_STK() (stk = _stack.data() + _stackbase)
// After the running record changes (call, return, resume, yield), all three copies are taken from
// the new current record.
#define RELOAD_FRAME()                                                                                                 \
    do {                                                                                                               \
        ip = ci->_ip;                                                                                                  \
        lits = ci->_literals;                                                                                          \
        RELOAD_STK();                                                                                                  \
    } while (0)
// With `_lasterror` already set, saves the place and goes to the trap search.
#define THROW_ERR()                                                                                                    \
    do {                                                                                                               \
        SAVEIP();                                                                                                      \
        goto exception_trap;                                                                                           \
    } while (0)
// Handlers whose scope holds counted values leave through the plain goto (which runs
// their destructors); the computed goto is used only where nothing needs destroying.
#define DISPATCH() goto next_instr
#ifdef SQ_STEP_LIMIT
#define COUNT_STEP()                                                                                                   \
    do {                                                                                                               \
        if (--g_stepsLeft < 0) {                                                                                       \
            g_stepsLeft = 0;                                                                                           \
            goto step_limit_reached;                                                                                   \
        }                                                                                                              \
    } while (0)
#else
#define COUNT_STEP() ((void)0)
#endif
// `_i_` is the instruction to run, and `ip` already points past it, so every jump offset counts
// from the next instruction: +0 goes on, and +2 skips two instructions.
#define FAST_DISPATCH()                                                                                                \
    do {                                                                                                               \
        COUNT_STEP();                                                                                                  \
        _i_ = ip++;                                                                                                    \
        goto* dispatch[_i_->op];                                                                                       \
    } while (0)

    // Indexed by opcode, so each entry must sit at its opcode's number, starting at 0. The table
    // is function-static: it is filled once and shared by every machine.
    static void* dispatch[256] = {&&op_LINE,        &&op_LOAD,          &&op_LOADINT,    &&op_LOADFLOAT,
                                  &&op_DLOAD,       &&op_TAILCALL,      &&op_CALL,       &&op_PREPCALL,
                                  &&op_PREPCALLK,   &&op_GETK,          &&op_MOVE,       &&op_NEWSLOT,
                                  &&op_DELETE,      &&op_SET,           &&op_GET,        &&op_EQ,
                                  &&op_NE,          &&op_ARITH,         &&op_BITW,       &&op_RETURN,
                                  &&op_LOADNULLS,   &&op_LOADROOTTABLE, &&op_LOADBOOL,   &&op_DMOVE,
                                  &&op_JMP,         &&op_JNZ,           &&op_JZ,         &&op_LOADFREEVAR,
                                  &&op_VARGC,       &&op_GETVARGV,      &&op_NEWTABLE,   &&op_NEWARRAY,
                                  &&op_APPENDARRAY, &&op_GETPARENT,     &&op_COMPARITH,  &&op_COMPARITHL,
                                  &&op_INC,         &&op_INCL,          &&op_PINC,       &&op_PINCL,
                                  &&op_CMP,         &&op_EXISTS,        &&op_INSTANCEOF, &&op_AND,
                                  &&op_OR,          &&op_NEG,           &&op_NOT,        &&op_BWNOT,
                                  &&op_CLOSURE,     &&op_YIELD,         &&op_RESUME,     &&op_FOREACH,
                                  &&op_POSTFOREACH, &&op_DELEGATE,      &&op_CLONE,      &&op_TYPEOF,
                                  &&op_PUSHTRAP,    &&op_POPTRAP,       &&op_THROW,      &&op_CLASS,
                                  &&op_NEWSLOTA};
    // The entries past kLastOpcode are filled on the first run. Every unassigned number goes to
    // op_INVALID, then the specialized opcodes get their handlers.
    static bool dispatch_init = false;
    if (!dispatch_init) {
        for (int i = kLastOpcode + 1; i < 256; i++)
            dispatch[i] = &&op_INVALID;
        dispatch[kOpAdd] = &&op_ADD;
        dispatch[kOpSub] = &&op_SUB;
        dispatch[kOpMul] = &&op_MUL;
        dispatch[kOpDiv] = &&op_DIV;
        dispatch[kOpMod] = &&op_MOD;
        dispatch[kOpCmpG] = &&op_CMPG;
        dispatch[kOpCmpGE] = &&op_CMPGE;
        dispatch[kOpCmpL] = &&op_CMPL;
        dispatch[kOpCmpLE] = &&op_CMPLE;
        dispatch[kOpBitAnd] = &&op_BITAND;
        dispatch[kOpBitOr] = &&op_BITOR;
        dispatch[kOpBitXor] = &&op_BITXOR;
        dispatch[kOpShiftL] = &&op_SHIFTL;
        dispatch[kOpShiftR] = &&op_SHIFTR;
        dispatch[kOpUShiftR] = &&op_USHIFTR;
        dispatch[kOpIntAdd] = &&op_INT_ADD;
        dispatch[kOpIntSub] = &&op_INT_SUB;
        dispatch[kOpIntMul] = &&op_INT_MUL;
        dispatch[kOpIntDiv] = &&op_INT_DIV;
        dispatch[kOpIntMod] = &&op_INT_MOD;
        dispatch[kOpIntCmpG] = &&op_INT_CMPG;
        dispatch[kOpIntCmpGE] = &&op_INT_CMPGE;
        dispatch[kOpIntCmpL] = &&op_INT_CMPL;
        dispatch[kOpIntCmpLE] = &&op_INT_CMPLE;
        dispatch[kOpIntBitAnd] = &&op_INT_BITAND;
        dispatch[kOpIntBitOr] = &&op_INT_BITOR;
        dispatch[kOpIntBitXor] = &&op_INT_BITXOR;
        dispatch[kOpIntShiftL] = &&op_INT_SHIFTL;
        dispatch[kOpIntShiftR] = &&op_INT_SHIFTR;
        dispatch[kOpIntUShiftR] = &&op_INT_USHIFTR;
        dispatch[kOpFloatAdd] = &&op_FLOAT_ADD;
        dispatch[kOpFloatSub] = &&op_FLOAT_SUB;
        dispatch[kOpFloatMul] = &&op_FLOAT_MUL;
        dispatch[kOpFloatDiv] = &&op_FLOAT_DIV;
        dispatch[kOpIncLJmp] = &&op_INCL_JMP;
        dispatch[kOpPIncLJmp] = &&op_PINCL_JMP;
        dispatch[kOpCompAddL] = &&op_COMPADDL;
        dispatch[kOpCompSubL] = &&op_COMPSUBL;
        dispatch[kOpCompMulL] = &&op_COMPMULL;
        dispatch[kOpCompDivL] = &&op_COMPDIVL;
        dispatch[kOpIntCmpGJz] = &&op_INT_CMPG_JZ;
        dispatch[kOpIntCmpGEJz] = &&op_INT_CMPGE_JZ;
        dispatch[kOpIntCmpLJz] = &&op_INT_CMPL_JZ;
        dispatch[kOpIntCmpLEJz] = &&op_INT_CMPLE_JZ;
        dispatch[kOpIntEqJz] = &&op_INT_EQ_JZ;
        dispatch[kOpIntNeJz] = &&op_INT_NE_JZ;
        // An addition chain runs as a plain addition: its numeric cases are done in op_ADD, and
        // only the string case reaches ConcatChain through op_ARITH.
        dispatch[kOpAddChain] = &&op_ADD;
        dispatch[kOpCallMove] = &&op_CALL_MOVE;
        dispatch_init = true;
    }

next_instr:
    FAST_DISPATCH();

// An opcode with no handler is an internal error.
op_INVALID:
    Raise_Error("internal vm error");
    THROW_ERR();

#ifdef SQ_STEP_LIMIT
step_limit_reached:
    Raise_Error("instruction limit reached");
    THROW_ERR();
#endif

op_LINE:
    // The hook may run script that grows the stack, hence the reload.
    if (_debughook._type != OT_NULL && !_in_debughook) {
        SAVEIP();
        CallDebugHook('l', arg1);
        RELOAD_STK();
    }
    DISPATCH();

op_LOAD:
    TARGET = lits[arg1];
    FAST_DISPATCH();

op_LOADINT:
    TARGET.SetInteger(arg1);
    FAST_DISPATCH();

op_LOADFLOAT : {
    SQFloat f;
    // arg1 holds a single float's bits, not its value.
    int32_t bits = arg1;
    memcpy(&f, &bits, 4);
    TARGET.SetFloat(f);
    FAST_DISPATCH();
}

// Loads two literals: arg1 into arg0 and arg3 into arg2.
op_DLOAD:
    TARGET = lits[arg1];
    STK(arg2) = lits[arg3];
    FAST_DISPATCH();

op_TAILCALL : {
    // Reuses the running frame for a call that is the function's last action. Only a script
    // function that is not a generator qualifies; any other callee falls out of this block into
    // op_CALL and is called normally with a new frame.
    ReachCallArguments(arg2, arg3, stk);
    SQObjectPtr& t = STK(arg1);
    if (t._type == OT_CLOSURE && !_funcproto(_closure(t)->_function)->_bgenerator) {
        // `clo` keeps the callee alive, since its slot is overwritten when the arguments move
        // down.
        SQObjectPtr clo = t;
        // The replaced frame gives up its varargs and traps, so an error in the callee is not
        // caught by a `try` of the function that made the tail call.
        if (ci->_vargs_size) {
            _vargsstack.resize((size_t)ci->_vargs_base);
            ci->_vargs_size = 0;
        }
        if (ci->_etraps) {
            _etraps.resize(_etraps.size() - (size_t)ci->_etraps);
            ci->_etraps = 0;
        }
        SQInteger n = arg3;
        // The arguments move down: their temporaries are dead once the frame is reused (they
        // lie above the arguments, so no argument is moved from a slot already written).
        SQObjectPtr* src = stk + arg2;
        // Argument 0, the `this` value, lands in slot 0. Example: arg2 = 6 and arg3 = 3 move slots
        // 6, 7 and 8 to 0, 1 and 2.
        for (SQInteger i = 0; i < n; i++)
            STK(i) = std::move(src[i]);
        SAVEIP();
        SQClosure* c = _closure(clo);
        SQFunctionProto* fp = _funcproto(c->_function);
        // Reusing the frame needs the exact argument count (no defaults or varargs to arrange), no
        // bound environment, and no debug hook, whose 'c' event StartCall would send.
        if (fp->_callnargs == n && c->_env._type == OT_NULL && _debughook._type == OT_NULL) {
            // The common case of StartCall's tail call: the frame is reused as it is.
            SQInteger newtop = _stackbase + fp->_stacksize;
            if (newtop > _framelimit)
                GrowStack(newtop + 16);
            ci->_ncalls++;
            ci->_vargs_size = 0;
            ci->_vargs_base = (SQInteger)_vargsstack.size();
            ci->_closure = std::move(clo);
            ci->_literals = fp->_literals.data();
            ci->_ip = fp->_instructions.data();
            _top = newtop;
            RELOAD_FRAME();
            DISPATCH();
        }
        // Otherwise StartCall sets up the reused frame, keeping the record's target so the return
        // still lands in the original caller's slot.
        if (!StartCall(_closure(clo), ci->_target, n, _stackbase, true))
            THROW_ERR();
        // clear what the previous function left above the new frame's arguments
        RELOAD_FRAME();
        DISPATCH();
    }
}
// The common call first: a script function called with its parameter count, without a bound
// environment, a debug hook or the depth near its limit, takes a fresh frame at once. Its stack
// size covers its parameters, so the stack grown for the frame holds the arguments too. MOVE: the
// call's record takes the closure's reference from its slot, which the result replaces (the slot
// is read by nothing else, see kOpCallMove), rather than counting one more. The record is unused,
// so its closure is null and its other fields are defaults (see PopCallInfo); `_vargs_base` only
// counts with varargs.
#define CALL_SCRIPT_FUNCTION(MOVE)                                                                                     \
    do {                                                                                                               \
        const SQObjectPtr& t = STK(arg1);                                                                              \
        if (!SQ_LIKELY(t._type == OT_CLOSURE))                                                                         \
            break;                                                                                                     \
        SQClosure* c = _closure(t);                                                                                    \
        SQFunctionProto* fp = _funcproto(c->_function);                                                                \
        if (!SQ_LIKELY(fp->_callnargs == arg3 && c->_env._type == OT_NULL && _callsstacksize < _callslimit))           \
            break;                                                                                                     \
        SAVEIP();                                                                                                      \
        SQInteger newbase = _stackbase + arg2;                                                                         \
        SQInteger newtop = newbase + fp->_stacksize;                                                                   \
        if (!SQ_LIKELY(newtop <= _framelimit)) {                                                                       \
            GrowStack(newtop + 16);                                                                                    \
            RELOAD_STK();                                                                                              \
        }                                                                                                              \
        SQCallInfo* nci = ci + 1;                                                                                      \
        _callsstacksize++;                                                                                             \
        nci->_prevstkbase = arg2;                                                                                      \
        nci->_prevtop = _top - _stackbase;                                                                             \
        nci->_target = arg0;                                                                                           \
        nci->_ncalls = 1;                                                                                              \
        nci->_closure._type = OT_CLOSURE; /* `c`, not `t`: growing the stack may have moved it */                      \
        nci->_closure._unVal.pClosure = c;                                                                             \
        if (MOVE) {                                                                                                    \
            SQObjectPtr& slot = STK(arg1);                                                                             \
            slot._type = OT_NULL;                                                                                      \
            slot._unVal.pUserPointer = nullptr;                                                                        \
        } else {                                                                                                       \
            c->_uiRef++;                                                                                               \
        }                                                                                                              \
        nci->_literals = fp->_literals.data();                                                                         \
        nci->_ip = fp->_instructions.data();                                                                           \
        ci = nci;                                                                                                      \
        _stackbase = newbase;                                                                                          \
        _top = newtop;                                                                                                 \
        ip = nci->_ip;                                                                                                 \
        lits = nci->_literals;                                                                                         \
        stk += arg2; /* the new base, in the stack as it is now */                                                     \
        FAST_DISPATCH();                                                                                               \
    } while (0)
// The inline call is tried first. CALL_SCRIPT_FUNCTION leaves with `break` when it does not apply,
// and the general call below takes over.
op_CALL:
    CALL_SCRIPT_FUNCTION(false);
    goto call_other;
// Same as op_CALL, except that the record takes the closure's reference from its slot instead of
// counting a new one.
op_CALL_MOVE:
    CALL_SCRIPT_FUNCTION(true);
call_other : {
    // Arguments start at arg2 with `this` first, arg3 counts them, arg1 is the callee's slot and
    // arg0 the slot for the result.
    ReachCallArguments(arg2, arg3, stk);
    SQObjectPtr& t = STK(arg1);
    switch (t._type) {
    case OT_CLOSURE: {
        SQClosure* c = _closure(t);
        SAVEIP();
        SQFunctionProto* fp = _funcproto(c->_function);
        // Calling a generator function stores the new generator at once; no new frame is left
        // running.
        if (fp->_bgenerator) {
            SQObjectPtr out;
            if (!CreateGenerator(this, c, arg3, _stackbase + arg2, out))
                THROW_ERR();
            RELOAD_STK();
            STK(arg0) = out;
            DISPATCH();
        }
        // A return from the new frame stores its value in slot arg0 of this frame.
        if (!StartCall(c, arg0, arg3, _stackbase + arg2, false))
            THROW_ERR();
        RELOAD_FRAME();
        FAST_DISPATCH();
    }
    case OT_NATIVECLOSURE: {
        SAVEIP();
        bool suspend;
        // `clo` keeps the native alive while it runs, whatever happens to its slot.
        SQObjectPtr clo = t;
        if (!CallNative(_nativeclosure(clo), arg3, _stackbase + arg2, temp_reg, suspend)) {
            RELOAD_STK();
            THROW_ERR();
        }
        RELOAD_STK();
        // A suspending native ends this run. The target, root flag and entry are kept for a later
        // resume of the machine, and the suspension's value goes to the host.
        if (suspend) {
            _suspended = true;
            _suspended_target = arg0;
            _suspended_root = ci->_root;
            _suspended_entry = ci_entry;
            outres = temp_reg;
            temp_reg.Null();
            return true;
        }
        STK(arg0) = std::move(temp_reg);
        DISPATCH();
    }
    case OT_CLASS: {
        SAVEIP();
        SQObjectPtr inst, ctor;
        SQObjectPtr cls = t;
        // Calling a class puts the new instance both in the result slot and in the arguments'
        // `this` slot, where the constructor receives it.
        CreateClassInstance(_class(cls), inst, ctor);
        STK(arg0) = inst;
        if (ctor._type == OT_CLOSURE) {
            STK(arg2) = inst;
            if (_funcproto(_closure(ctor)->_function)->_bgenerator) {
                SQObjectPtr out;
                if (!CreateGenerator(this, _closure(ctor), arg3, _stackbase + arg2, out))
                    THROW_ERR();
                RELOAD_STK();
                DISPATCH();
            }
            // Target -1 drops the constructor's return value, because arg0 already holds the
            // instance.
            if (!StartCall(_closure(ctor), -1, arg3, _stackbase + arg2, false))
                THROW_ERR();
            RELOAD_FRAME();
            DISPATCH();
        } else if (ctor._type == OT_NATIVECLOSURE) {
            STK(arg2) = inst;
            bool suspend;
            if (!CallNative(_nativeclosure(ctor), arg3, _stackbase + arg2, temp_reg, suspend)) {
                RELOAD_STK();
                THROW_ERR();
            }
            // A native constructor's result is dropped as well.
            temp_reg.Null();
            RELOAD_STK();
        } else if (ctor._type != OT_NULL) {
            Raise_Error("attempt to call '%s'", GetTypeName(ctor._type));
            THROW_ERR();
        }
        DISPATCH();
    }
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE: {
        SAVEIP();
        SQObjectPtr clo = t, mm;
        // Calling a table, userdata or instance goes through _call, which gets the object followed
        // by the call's arguments (`this` first). A failure is reported as "attempt to call",
        // replacing the metamethod's error.
        if (GetDelegateMetaMethod(clo, MT_CALL, mm)) {
            Push(clo);
            for (SQInteger i = 0; i < arg3; i++)
                Push(_stack[_stackbase + arg2 + i]);
            if (!CallMetaMethod(mm, arg3 + 1, temp_reg)) {
                RELOAD_STK();
                Raise_Error("attempt to call '%s'", GetTypeName(clo._type));
                THROW_ERR();
            }
            RELOAD_STK();
            STK(arg0) = std::move(temp_reg);
            DISPATCH();
        }
        Raise_Error("attempt to call '%s'", GetTypeName(clo._type));
        THROW_ERR();
    }
    default: Raise_Error("attempt to call '%s'", GetTypeName(t._type)); THROW_ERR();
    }
}
#undef CALL_SCRIPT_FUNCTION

op_PREPCALLK : {
    // A named function of `this` (a global function when `this` is the root table).
    const SQObjectPtr& o = STK(arg2);
    // A literal string key on a table is looked up through the cache. A weak reference found there
    // goes on to op_PREPCALL, whose Get resolves it.
    if (SQ_LIKELY(o._type == OT_TABLE && lits[arg1]._type == OT_STRING)) {
        SQTable::Node* n = _table(o)->GetStrCached(_string(lits[arg1]));
        if (SQ_LIKELY(n && n->val._type != OT_WEAKREF)) {
            // `this` keeps the table (and so the node) alive when arg0 overwrites it. Calls in a
            // row find it there already (a global function's root table): it is not counted anew.
            SQObjectPtr& self = STK(arg3);
            if (self._type != OT_TABLE || self._unVal.pTable != o._unVal.pTable)
                self = o;
            STK(arg0) = n->val;
            FAST_DISPATCH();
        }
    }
    // Not held by the table itself; it may be in a delegate or need a metamethod, so the general
    // path runs.
    goto op_PREPCALL;
}
op_PREPCALL : {
    // Puts the callee of `obj.name(...)` in arg0 and the object, as `this`, in arg3. Instance
    // members and table slots found directly take the fast path. Everything else goes through Get,
    // which also sees delegates, default delegates and the root table.
    const SQObjectPtr& key = _i_->op == _OP_PREPCALLK ? lits[arg1] : STK(arg1);
    SQObjectPtr& o = STK(arg2);
    if (key._type == OT_STRING) {
        if (o._type == OT_INSTANCE) {
            SQObjectPtr* v = InstanceMemberSlot(_instance(o), key);
            if (v && v->_type != OT_WEAKREF) {
                STK(arg3) = o;
                STK(arg0) = *v;
                FAST_DISPATCH();
            }
        } else if (o._type == OT_TABLE) {
            SQTable::Node* n = _table(o)->GetStr(_string(key));
            if (n && n->val._type != OT_WEAKREF) {
                STK(arg3) = o; // keeps the table (and so the node) alive when arg0 overwrites it
                STK(arg0) = n->val;
                FAST_DISPATCH();
            }
        }
    }
    SAVEIP();
    SQObjectPtr self = o, k = key;
    if (!Get(self, k, temp_reg, false, true)) {
        RELOAD_STK();
        // A name a class lacks is looked for in the class default delegate, with the class itself
        // as `this`.
        if (self._type == OT_CLASS && _table(_sharedstate->_class_default_delegate)->Get(k, temp_reg)) {
            STK(arg3) = self;
            STK(arg0) = std::move(temp_reg);
            DISPATCH();
        }
        Raise_IdxError(k);
        THROW_ERR();
    }
    RELOAD_STK();
    // A function found through a class is called with the running frame's slot 0 as `this`.
    if (self._type == OT_CLASS)
        STK(arg3) = STK(0);
    else
        STK(arg3) = self;
    STK(arg0) = std::move(temp_reg);
    DISPATCH();
}

op_GETK : {
    // Reads a literal key (arg1) from slot arg2 into arg0.
    const SQObjectPtr& key = lits[arg1];
    SQObjectPtr& o = STK(arg2);
    // The literal key is a string for names, but any constant for `t[0x80000000]`.
    if (o._type == OT_TABLE && key._type == OT_STRING) {
        SQTable* t = _table(o);
        SQTable::Node* n = t->GetStrCached(_string(key));
        // A key a delegate holds is read from there (the walk runs no script: FallBackGet).
        while (!n && (t = t->_delegate))
            n = t->GetStr(_string(key));
        if (n && n->val._type != OT_WEAKREF) {
            TARGET = n->val;
            FAST_DISPATCH();
        }
    } else if (o._type == OT_INSTANCE && key._type == OT_STRING) {
        SQObjectPtr* v = InstanceMemberSlot(_instance(o), key);
        if (v && v->_type != OT_WEAKREF) {
            // The value is counted into `temp_reg` before the target slot is written, because the
            // target may be the slot that holds the instance.
            temp_reg = *v;
            TARGET = std::move(temp_reg);
            FAST_DISPATCH();
        }
    }
    SAVEIP();
    SQObjectPtr self = o;
    if (!Get(self, key, temp_reg, false, true)) {
        // Raise_IdxError replaces whatever error Get left.
        Raise_IdxError(key);
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_MOVE:
    TARGET = STK(arg1);
    FAST_DISPATCH();

op_NEWSLOT : {
    SAVEIP();
    // The operands are copied because NewSlot may run a metamethod that grows the stack.
    SQObjectPtr self = STK(arg1), key = STK(arg2), val = STK(arg3);
    if (!NewSlot(self, key, val, false)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    // When arg0 is arg3, the value is already in place.
    if (arg0 != arg3)
        TARGET = val;
    DISPATCH();
}

op_DELETE : {
    SAVEIP();
    SQObjectPtr self = STK(arg1), key = STK(arg2);
    if (!DeleteSlot(self, key, temp_reg)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_SET : {
    SQObjectPtr& o = STK(arg1);
    const SQObjectPtr& key = STK(arg2);
    // Fast stores: an in-range array index, a key the table already holds, or an instance field.
    // Everything else, including an instance method's name, goes through Set, where delegates,
    // _set and the root table are tried.
    if (o._type == OT_ARRAY && key._type == OT_INTEGER) {
        SQArray* a = _array(o);
        if (_integer(key) >= 0 && _integer(key) < a->Size()) {
            a->_values[(size_t)_integer(key)] = STK(arg3);
            a->Stored(_integer(key), STK(arg3));
            if (arg0 != arg3)
                TARGET = STK(arg3);
            FAST_DISPATCH();
        }
    } else if (o._type == OT_TABLE && key._type == OT_STRING) {
        // Only an existing key qualifies: a key the table lacks must go through delegates and
        // _set, and is an error when none takes it.
        SQTable::Node* n = _table(o)->GetStr(_string(key));
        if (n) {
            n->val = STK(arg3);
            if (arg0 != arg3)
                TARGET = STK(arg3);
            FAST_DISPATCH();
        }
    } else if (o._type == OT_INSTANCE && key._type == OT_STRING) {
        SQInstance* inst = _instance(o);
        SQTable::Node* n = inst->_class->_members->GetStr(_string(key));
        if (n && _isfield(n->val)) {
            inst->_values[(size_t)_member_idx(n->val)] = STK(arg3);
            if (arg0 != arg3)
                TARGET = STK(arg3);
            FAST_DISPATCH();
        }
    }
    SAVEIP();
    SQObjectPtr self = o, k = key, val = STK(arg3);
    if (!Set(self, k, val, true)) {
        Raise_IdxError(k);
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    if (arg0 != arg3)
        TARGET = val;
    DISPATCH();
}

op_GET : {
    SQObjectPtr& o = STK(arg1);
    const SQObjectPtr& key = STK(arg2);
    // Fast reads for in-range array indexes, the table's own keys and instance members. A weak
    // reference found in any of them takes the slow path, so that Get can resolve it.
    if (o._type == OT_ARRAY && key._type == OT_INTEGER) {
        SQArray* a = _array(o);
        if (_integer(key) >= 0 && _integer(key) < a->Size()) {
            SQObjectPtr& v = a->_values[(size_t)_integer(key)];
            if (v._type != OT_WEAKREF) {
                temp_reg = v;
                TARGET = std::move(temp_reg);
                FAST_DISPATCH();
            }
        }
    } else if (o._type == OT_TABLE && key._type == OT_STRING) {
        SQTable::Node* n = _table(o)->GetStr(_string(key));
        if (n && n->val._type != OT_WEAKREF) {
            temp_reg = n->val;
            TARGET = std::move(temp_reg);
            FAST_DISPATCH();
        }
    } else if (o._type == OT_INSTANCE && key._type == OT_STRING) {
        SQObjectPtr* v = InstanceMemberSlot(_instance(o), key);
        if (v && v->_type != OT_WEAKREF) {
            temp_reg = *v;
            TARGET = std::move(temp_reg);
            FAST_DISPATCH();
        }
    }
    SAVEIP();
    SQObjectPtr self = o, k = key;
    if (!Get(self, k, temp_reg, false, true)) {
        Raise_IdxError(k);
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_EQ:
op_NE : {
    // Equality never fails or runs script. When arg3 is set, the right operand is literal arg1.
    // Values of the same type compare payloads directly; mixed types go to IsEqual for the
    // integer-and-float case.
    const SQObjectPtr& r = arg3 ? lits[arg1] : STK(arg1);
    const SQObjectPtr& l = STK(arg2);
    bool res = false;
    if (l._type == r._type) {
        res = l._unVal.pUserPointer == r._unVal.pUserPointer;
    } else {
        SAVEIP();
        IsEqual(l, r, res);
    }
    TARGET.SetBool(_i_->op == _OP_EQ ? res : !res);
    FAST_DISPATCH();
}

// One handler per arithmetic opcode with the operator fixed, so the common cases need no switch.
// `INTOK` guards the integer case; anything it refuses, and any non-number, goes to op_ARITH.
#define ARITH_HANDLER(label, INTEXPR, INTOK, FLOATEXPR)                                                                \
    label : {                                                                                                          \
        const SQObjectPtr& l = STK(arg2);                                                                              \
        const SQObjectPtr& r = STK(arg1);                                                                              \
        if (l._type == OT_INTEGER && r._type == OT_INTEGER) {                                                          \
            uint32_t a = (uint32_t)_integer(l), b = (uint32_t)_integer(r);                                             \
            (void)a;                                                                                                   \
            if (INTOK) {                                                                                               \
                TARGET.SetInteger((SQInteger)(INTEXPR));                                                               \
                FAST_DISPATCH();                                                                                       \
            }                                                                                                          \
        } else if (l._type & r._type & SQOBJECT_NUMERIC) {                                                             \
            SQFloat fa = tofloat(l), fb = tofloat(r);                                                                  \
            TARGET.SetFloat(FLOATEXPR);                                                                                \
            FAST_DISPATCH();                                                                                           \
        }                                                                                                              \
        goto op_ARITH;                                                                                                 \
    }
    // Division and modulo refuse divisor 0, which ArithOp reports as an error, and -1 (0xFFFFFFFF
    // unsigned), because the most negative integer divided by -1 overflows and ArithOp handles
    // that case.
    ARITH_HANDLER(op_ADD, a + b, true, fa + fb)
    ARITH_HANDLER(op_SUB, a - b, true, fa - fb)
    ARITH_HANDLER(op_MUL, a * b, true, fa * fb)
    ARITH_HANDLER(op_DIV, _integer(l) / _integer(r), (b != 0 && b != 0xFFFFFFFFu), fa / fb)
    ARITH_HANDLER(op_MOD, _integer(l) % _integer(r), (b != 0 && b != 0xFFFFFFFFu),
                  (SQFloat)fmod((double)fa, (double)fb))
#undef ARITH_HANDLER

// An integer comparison followed by a jump on its result (the usual loop and `if` test) is
// taken in one step; the boolean is still stored.
#define CMP_HANDLER(label, OP)                                                                                         \
    label : {                                                                                                          \
        const SQObjectPtr& l = STK(arg2);                                                                              \
        const SQObjectPtr& r = STK(arg1);                                                                              \
        if (l._type == OT_INTEGER && r._type == OT_INTEGER) {                                                          \
            bool res = _integer(l) OP _integer(r);                                                                     \
            TARGET.SetBool(res);                                                                                       \
            if (IsJzOn(ip, arg0)) {                                                                                    \
                const SQInstruction* j = ip++;                                                                         \
                if (!res)                                                                                              \
                    ip += j->_arg1;                                                                                    \
            }                                                                                                          \
            FAST_DISPATCH();                                                                                           \
        }                                                                                                              \
        goto op_CMP;                                                                                                   \
    }
    CMP_HANDLER(op_CMPG, >)
    CMP_HANDLER(op_CMPGE, >=)
    CMP_HANDLER(op_CMPL, <)
    CMP_HANDLER(op_CMPLE, <=)
#undef CMP_HANDLER

#define BITW_HANDLER(label, EXPR)                                                                                      \
    label : {                                                                                                          \
        const SQObjectPtr& l = STK(arg2);                                                                              \
        const SQObjectPtr& r = STK(arg1);                                                                              \
        if (l._type == OT_INTEGER && r._type == OT_INTEGER) {                                                          \
            uint32_t a = (uint32_t)_integer(l), b = (uint32_t)_integer(r);                                             \
            (void)a;                                                                                                   \
            TARGET.SetInteger((SQInteger)(EXPR));                                                                      \
            FAST_DISPATCH();                                                                                           \
        }                                                                                                              \
        goto op_BITW;                                                                                                  \
    }
    BITW_HANDLER(op_BITAND, a & b)
    BITW_HANDLER(op_BITOR, a | b)
    BITW_HANDLER(op_BITXOR, a ^ b)
    BITW_HANDLER(op_SHIFTL, a << (b & 31))
    BITW_HANDLER(op_SHIFTR, _integer(l) >> (b & 31))
    BITW_HANDLER(op_USHIFTR, a >> (b & 31))
#undef BITW_HANDLER

// A constant loaded for the next operation (the instruction at `ip`, with the constant as its
// right operand): the temporary still receives the constant, then a plain number on the left
// is combined here and the next instruction is skipped. Anything else runs the next
// instruction as usual, which also raises its errors from its own place. When the result goes
// to the constant's own temporary (`x - 1` into a new temporary), the constant would be
// overwritten in the same step, so it is stored only when the next instruction runs alone.
#define CONST_OPERAND_HANDLER(label, CONST, SETCONST, INTCASE, FLOATCASE)                                              \
    label : {                                                                                                          \
        CONST;                                                                                                         \
        const SQInstruction* n = ip;                                                                                   \
        const bool overwritten = n->_arg0 == arg0;                                                                     \
        if (!overwritten)                                                                                              \
            SETCONST;                                                                                                  \
        const SQObjectPtr& l = stk[n->_arg2];                                                                          \
        SQObjectPtr& dst = stk[n->_arg0];                                                                              \
        if (l._type == OT_INTEGER) {                                                                                   \
            INTCASE;                                                                                                   \
        } else if (l._type == OT_FLOAT) {                                                                              \
            FLOATCASE;                                                                                                 \
        }                                                                                                              \
        if (overwritten)                                                                                               \
            SETCONST;                                                                                                  \
        FAST_DISPATCH();                                                                                               \
    }
#define INT_CONST SQInteger k = arg1
#define SET_INT_CONST STK(arg0).SetInteger(k)
#define INT_RESULT(EXPR)                                                                                               \
    do {                                                                                                               \
        uint32_t a = (uint32_t)_integer(l), b = (uint32_t)k;                                                           \
        (void)a;                                                                                                       \
        (void)b;                                                                                                       \
        dst.SetInteger((SQInteger)(EXPR));                                                                             \
        ip++;                                                                                                          \
        FAST_DISPATCH();                                                                                               \
    } while (0)
#define FLOAT_RESULT(EXPR)                                                                                             \
    do {                                                                                                               \
        SQFloat fa = tofloat(l), fb = (SQFloat)k;                                                                      \
        dst.SetFloat(EXPR);                                                                                            \
        ip++;                                                                                                          \
        FAST_DISPATCH();                                                                                               \
    } while (0)
#define CMP_RESULT(OP)                                                                                                 \
    do {                                                                                                               \
        bool res = _integer(l) OP k;                                                                                   \
        dst.SetBool(res);                                                                                              \
        ip++;                                                                                                          \
        if (IsJzOn(ip, n->_arg0)) {                                                                                    \
            const SQInstruction* j = ip++;                                                                             \
            if (!res)                                                                                                  \
                ip += j->_arg1;                                                                                        \
        }                                                                                                              \
        FAST_DISPATCH();                                                                                               \
    } while (0)
    CONST_OPERAND_HANDLER(op_INT_ADD, INT_CONST, SET_INT_CONST, INT_RESULT(a + b), FLOAT_RESULT(fa + fb))
    CONST_OPERAND_HANDLER(op_INT_SUB, INT_CONST, SET_INT_CONST, INT_RESULT(a - b), FLOAT_RESULT(fa - fb))
    CONST_OPERAND_HANDLER(op_INT_MUL, INT_CONST, SET_INT_CONST, INT_RESULT(a * b), FLOAT_RESULT(fa * fb))
    CONST_OPERAND_HANDLER(op_INT_DIV, INT_CONST, SET_INT_CONST, INT_RESULT(_integer(l) / k),
                          FLOAT_RESULT(FloatDivConst(fa, fb)))
    CONST_OPERAND_HANDLER(op_INT_MOD, INT_CONST, SET_INT_CONST, INT_RESULT(_integer(l) % k),
                          FLOAT_RESULT((SQFloat)fmod((double)fa, (double)fb)))
    CONST_OPERAND_HANDLER(op_INT_CMPG, INT_CONST, SET_INT_CONST, CMP_RESULT(>), (void)0)
    CONST_OPERAND_HANDLER(op_INT_CMPGE, INT_CONST, SET_INT_CONST, CMP_RESULT(>=), (void)0)
    CONST_OPERAND_HANDLER(op_INT_CMPL, INT_CONST, SET_INT_CONST, CMP_RESULT(<), (void)0)
    CONST_OPERAND_HANDLER(op_INT_CMPLE, INT_CONST, SET_INT_CONST, CMP_RESULT(<=), (void)0)
    CONST_OPERAND_HANDLER(op_INT_BITAND, INT_CONST, SET_INT_CONST, INT_RESULT(a & b), (void)0)
    CONST_OPERAND_HANDLER(op_INT_BITOR, INT_CONST, SET_INT_CONST, INT_RESULT(a | b), (void)0)
    CONST_OPERAND_HANDLER(op_INT_BITXOR, INT_CONST, SET_INT_CONST, INT_RESULT(a ^ b), (void)0)
    CONST_OPERAND_HANDLER(op_INT_SHIFTL, INT_CONST, SET_INT_CONST, INT_RESULT(a << (b & 31)), (void)0)
    CONST_OPERAND_HANDLER(op_INT_SHIFTR, INT_CONST, SET_INT_CONST, INT_RESULT(_integer(l) >> (b & 31)), (void)0)
    CONST_OPERAND_HANDLER(op_INT_USHIFTR, INT_CONST, SET_INT_CONST, INT_RESULT(a >> (b & 31)), (void)0)
#undef INT_RESULT
#undef INT_CONST
#undef SET_INT_CONST
#define FLOAT_CONST                                                                                                    \
    SQFloat k;                                                                                                         \
    {                                                                                                                  \
        int32_t bits = arg1;                                                                                           \
        memcpy(&k, &bits, 4);                                                                                          \
    }
#define SET_FLOAT_CONST STK(arg0).SetFloat(k)
    CONST_OPERAND_HANDLER(op_FLOAT_ADD, FLOAT_CONST, SET_FLOAT_CONST, FLOAT_RESULT(fa + fb), FLOAT_RESULT(fa + fb))
    CONST_OPERAND_HANDLER(op_FLOAT_SUB, FLOAT_CONST, SET_FLOAT_CONST, FLOAT_RESULT(fa - fb), FLOAT_RESULT(fa - fb))
    CONST_OPERAND_HANDLER(op_FLOAT_MUL, FLOAT_CONST, SET_FLOAT_CONST, FLOAT_RESULT(fa * fb), FLOAT_RESULT(fa * fb))
    CONST_OPERAND_HANDLER(op_FLOAT_DIV, FLOAT_CONST, SET_FLOAT_CONST, FLOAT_RESULT(FloatDivConst(fa, fb)),
                          FLOAT_RESULT(FloatDivConst(fa, fb)))
#undef FLOAT_CONST
#undef SET_FLOAT_CONST
#undef FLOAT_RESULT
#undef CMP_RESULT
#undef CONST_OPERAND_HANDLER

// A constant, the comparison or equality test at `ip` into the constant's temporary and the
// JZ after it testing that temporary (checked when the code was loaded): with an integer on
// the left the boolean is stored and the jump taken in one step. Anything else loads the
// constant and leaves the test and the jump to run alone.
#define CMP_JZ_HANDLER(label, OP)                                                                                      \
    label : {                                                                                                          \
        const SQObjectPtr& l = stk[ip->_arg2];                                                                         \
        if (l._type == OT_INTEGER) {                                                                                   \
            bool res = _integer(l) OP arg1;                                                                            \
            TARGET.SetBool(res);                                                                                       \
            ip += 2;                                                                                                   \
            if (!res)                                                                                                  \
                ip += ip[-1]._arg1;                                                                                    \
            FAST_DISPATCH();                                                                                           \
        }                                                                                                              \
        TARGET.SetInteger(arg1);                                                                                       \
        FAST_DISPATCH();                                                                                               \
    }
    CMP_JZ_HANDLER(op_INT_CMPG_JZ, >)
    CMP_JZ_HANDLER(op_INT_CMPGE_JZ, >=)
    CMP_JZ_HANDLER(op_INT_CMPL_JZ, <)
    CMP_JZ_HANDLER(op_INT_CMPLE_JZ, <=)
    CMP_JZ_HANDLER(op_INT_EQ_JZ, ==)
    CMP_JZ_HANDLER(op_INT_NE_JZ, !=)
#undef CMP_JZ_HANDLER

// A local's increment at the end of a loop body, and the jump back to the loop's test.
op_INCL_JMP : {
    // Fused `local += k` followed by the loop's JMP, which is taken here: ip moves past the JMP
    // and then by its offset. The signed arg3 increment wraps, so 2147483647 + 1 is -2147483648.
    // Only the payload word is written, since the type stays integer.
    SQObjectPtr& a = STK(arg1);
    if (a._type == OT_INTEGER) {
        SQInteger res = (SQInteger)((uint32_t)a._unVal.nInteger + (uint32_t)sarg3);
        a._unVal.pUserPointer = IntWord(res);
        TARGET.SetInteger(res);
        ip += 1 + ip->_arg1;
        FAST_DISPATCH();
    }
    // A non-integer goes to op_INCL, after which the JMP runs as its own instruction.
    goto op_INCL;
}

op_PINCL_JMP : {
    // The postfix form: the local goes up, and the target receives its value from before.
    SQObjectPtr& a = STK(arg1);
    if (a._type == OT_INTEGER) {
        SQInteger old = a._unVal.nInteger;
        a._unVal.pUserPointer = IntWord((SQInteger)((uint32_t)old + (uint32_t)sarg3));
        TARGET.SetInteger(old);
        ip += 1 + ip->_arg1;
        FAST_DISPATCH();
    }
    goto op_PINCL;
}

op_ARITH : {
    // The generic arithmetic handler, reached directly or when a specialized one gives up.
    // Integers are done inline except division and modulo by 0 or -1. Mixed or float operands are
    // done inline except '%'. Everything else, strings and metamethods included, goes through
    // ArithOp.
    const SQObjectPtr& l = STK(arg2);
    const SQObjectPtr& r = STK(arg1);
    if (l._type == OT_INTEGER && r._type == OT_INTEGER) {
        uint32_t a = (uint32_t)_integer(l), b = (uint32_t)_integer(r);
        switch (arg3) {
        case '+': TARGET.SetInteger((SQInteger)(a + b)); FAST_DISPATCH();
        case '-': TARGET.SetInteger((SQInteger)(a - b)); FAST_DISPATCH();
        case '*': TARGET.SetInteger((SQInteger)(a * b)); FAST_DISPATCH();
        case '/':
            if (b != 0 && b != 0xFFFFFFFFu) {
                TARGET.SetInteger(_integer(l) / _integer(r));
                FAST_DISPATCH();
            }
            break;
        case '%':
            if (b != 0 && b != 0xFFFFFFFFu) {
                TARGET.SetInteger(_integer(l) % _integer(r));
                FAST_DISPATCH();
            }
            break;
        default: break;
        }
    } else if ((l._type & r._type & SQOBJECT_NUMERIC) && (l._type == OT_FLOAT || r._type == OT_FLOAT)) {
        SQFloat fa = tofloat(l), fb = tofloat(r);
        if (arg3 != '%') {
            TARGET.SetFloat(FloatOp(arg3, fa, fb));
            FAST_DISPATCH();
        }
    }
    SAVEIP();
    SQObjectPtr a = l, b = r;
    if (!ArithOp(arg3, temp_reg, a, b, _i_)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    ip = ci->_ip; // past the additions ArithOp ran with this one (see ConcatChain)
    TARGET = std::move(temp_reg);
    DISPATCH();
}

// BitwOp runs no script, so the stack needs no reload; its only failure is a type error.
op_BITW:
    SAVEIP();
    if (!BitwOp(arg3, temp_reg, STK(arg2), STK(arg1)))
        THROW_ERR();
    TARGET = std::move(temp_reg);
    DISPATCH();

op_RETURN:
    // The fast return applies when the frame has no generator, varargs or traps, is not the run's
    // root, and no debug hook is set. OR-ing the fields tests them all against zero at once.
    if (((uintptr_t)ci->_generator | (uintptr_t)(ci->_vargs_size | ci->_etraps | (SQInteger)ci->_root)) == 0 &&
        _debughook._type == OT_NULL) {
        // Common return to a script caller: the value changes hands without being counted twice.
        SQObject rv;
        // A `return` without a value (arg0 == kNoValue) gives null.
        if (arg0 != kNoValue) {
            SQObjectPtr& src = STK(arg1);
            rv = src;
            src._type = OT_NULL;
            src._unVal.pUserPointer = nullptr;
        } else {
            rv._type = OT_NULL;
            rv._unVal.pUserPointer = nullptr;
        }
        SQCallInfo* done = ci;
        SQInteger tgt = done->_target;
        SQInteger last_top = _top;
        // The record's fields are relative. Example: a callee at base 106 called with arg2 = 6
        // restores the caller's base 100 and top 100 + prevtop.
        SQInteger base = _stackbase - done->_prevstkbase;
        SQInteger top = base + done->_prevtop;
        _stackbase = base;
        _top = top;
        // A frame that is not the root always has its caller's frame below it.
        _callsstacksize--;
        ci = done - 1;
        {
            // A script frame's closure (only script frames return here).
            SQClosure* c = done->_closure._unVal.pClosure;
            done->_closure._type = OT_NULL;
            done->_closure._unVal.pUserPointer = nullptr;
            if (--c->_uiRef == 0)
                c->Release();
        }
        // Slots of the finished frame above the caller's top are cleared so they keep nothing
        // alive. ClearFrameTail serves tails within the frame limit, ClearStackRange the rest.
        if (last_top > top) {
            if (last_top <= _framelimit)
                ClearFrameTail(top, last_top);
            else
                ClearStackRange(top, last_top);
        }
        RELOAD_FRAME();
        if (tgt != -1) {
            SQObjectPtr& d = STK(tgt);
            // The result is stored first and the old value released afterwards, so releasing,
            // which may free objects, happens once the slot already holds its new value.
            SQObject old = d;
            d._type = rv._type;
            d._unVal = rv._unVal;
            __Release(old._type, old._unVal);
        } else {
            // With no target, the value is released at once.
            __Release(rv._type, rv._unVal);
        }
        FAST_DISPATCH();
    }
    {
        // The general return: a generator that returns dies, a record standing for `_ncalls` tail
        // calls reports that many returns to the hook, and a root frame ends the run with its
        // value in `outres`.
        SQObjectPtr retval;
        if (arg0 != kNoValue)
            retval = std::move(STK(arg1));
        SAVEIP();
        if (ci->_generator)
            ci->_generator->Kill();
        if (_debughook._type != OT_NULL && !_in_debughook) {
            for (SQInteger i = 0; i < ci->_ncalls; i++)
                CallDebugHook('r');
        }
        bool root = ci->_root;
        SQInteger tgt = ci->_target;
        LeaveFrame();
        if (root) {
            outres = std::move(retval);
            return true;
        }
        RELOAD_FRAME();
        if (tgt != -1)
            STK(tgt) = std::move(retval);
        DISPATCH();
    }

op_LOADNULLS:
    // Nulls arg1 slots from arg0 on: arg0 = 3 and arg1 = 2 null slots 3 and 4.
    for (SQInteger n = 0; n < arg1; n++)
        STK(arg0 + n).Null();
    FAST_DISPATCH();

op_LOADROOTTABLE:
    TARGET = _roottable;
    FAST_DISPATCH();

op_LOADBOOL:
    TARGET.SetBool(arg1 != 0);
    FAST_DISPATCH();

op_DMOVE:
    // Two moves in one instruction; slot arg0 is written before slot arg3 is read.
    STK(arg0) = STK(arg1);
    STK(arg2) = STK(arg3);
    FAST_DISPATCH();

op_JMP:
    // Offsets count from the next instruction and are negative for jumps back.
    ip += arg1;
    FAST_DISPATCH();

op_JNZ:
    // sq_isfalse decides truth; the jump is taken on a true value.
    if (!sq_isfalse(STK(arg0)))
        ip += arg1;
    FAST_DISPATCH();

op_JZ:
    if (sq_isfalse(STK(arg0)))
        ip += arg1;
    FAST_DISPATCH();

op_LOADFREEVAR:
    // arg1 indexes the running closure's captured outer values.
    TARGET = _closure(ci->_closure)->_outervalues[(size_t)arg1];
    FAST_DISPATCH();

op_VARGC:
    TARGET.SetInteger(ci->_vargs_size);
    FAST_DISPATCH();

op_GETVARGV : {
    // Reads `vargv[i]` in a function with varargs: a numeric index through ToIndex, in the range 0
    // to vargc - 1.
    const SQObjectPtr& inx = STK(arg1);
    if (ci->_vargs_size == 0) {
        Raise_Error("the function doesn't have var args");
        THROW_ERR();
    }
    if (!(inx._type & SQOBJECT_NUMERIC)) {
        Raise_Error("indexing 'vargv' with %s", GetTypeName(inx._type));
        THROW_ERR();
    }
    SQInteger idx = -1;
    if (!ToIndex(inx, idx) || idx < 0 || idx >= ci->_vargs_size) {
        Raise_Error("vargv index out of range");
        THROW_ERR();
    }
    TARGET = _vargsstack[(size_t)(ci->_vargs_base + idx)];
    DISPATCH();
}

op_NEWTABLE:
    // arg1 sizes the table in advance.
    TARGET = SQTable::Create(_sharedstate, arg1);
    DISPATCH();

op_NEWARRAY : {
    // Starts empty with room for arg1 values, which APPENDARRAY then adds.
    SQArray* a = SQArray::Create(_sharedstate, 0);
    a->_values.reserve((size_t)(arg1 > 0 ? arg1 : 0));
    TARGET = a;
    DISPATCH();
}

op_APPENDARRAY:
    // Only a damaged compiled closure appends to anything but the array it has just made.
    if (STK(arg0)._type != OT_ARRAY) {
        Raise_Error("appending to a %s", GetTypeName(STK(arg0)._type));
        THROW_ERR();
    }
    // With arg3 nonzero the value comes from literal arg1; otherwise it comes from slot arg1.
    _array(STK(arg0))->_values.push_back(arg3 != 0 ? lits[arg1] : STK(arg1));
    _array(STK(arg0))->Stored(_array(STK(arg0))->Size() - 1, arg3 != 0 ? lits[arg1] : STK(arg1));
    FAST_DISPATCH();

op_GETPARENT : {
    // A table's delegate or a class's base, or null when there is none.
    const SQObjectPtr& c = STK(arg1);
    switch (c._type) {
    case OT_TABLE:
        if (_table(c)->_delegate)
            temp_reg = _table(c)->_delegate;
        else
            temp_reg.Null();
        break;
    case OT_CLASS:
        if (_class(c)->_base)
            temp_reg = _class(c)->_base;
        else
            temp_reg.Null();
        break;
    default: Raise_Error("the %s type doesn't have a parent slot", GetTypeName(c._type)); THROW_ERR();
    }
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_COMPARITH : {
    {
        // Computes `obj[key] op= val`. arg1 packs two slots: the object in its high 16 bits and
        // the value in its low 16; the key is in arg2. Example: arg1 = 0x00030005 puts the object
        // in slot 3 and the value in slot 5. When the stored slot can be reached directly and both
        // values are numbers, the result is written in place. Otherwise Get, ArithOp and Set run
        // one after another.
        SQObjectPtr& obj = STK((((SQUnsignedInteger)arg1) & 0xFFFF0000) >> 16);
        const SQObjectPtr& key = STK(arg2);
        const SQObjectPtr& rv = STK(arg1 & 0x0000FFFF);
        SQObjectPtr* slot = nullptr;
        if (obj._type == OT_ARRAY && key._type == OT_INTEGER) {
            SQArray* arr = _array(obj);
            if (_integer(key) >= 0 && _integer(key) < arr->Size())
                slot = &arr->_values[(size_t)_integer(key)];
        } else if (key._type == OT_STRING) {
            if (obj._type == OT_INSTANCE) {
                SQInstance* inst = _instance(obj);
                SQTable::Node* n = inst->_class->_members->GetStr(_string(key));
                if (n && _isfield(n->val))
                    slot = &inst->_values[(size_t)_member_idx(n->val)];
            } else if (obj._type == OT_TABLE) {
                SQTable::Node* n = _table(obj)->GetStr(_string(key));
                if (n)
                    slot = &n->val;
            }
        }
        // In-place update needs both the slot's type and the value's type to carry the numeric
        // bit.
        if (slot && (slot->_type & rv._type & SQOBJECT_NUMERIC)) {
            if (slot->_type == OT_INTEGER && rv._type == OT_INTEGER) {
                uint32_t a = (uint32_t)_integer(*slot), b = (uint32_t)_integer(rv);
                bool done = true;
                switch (arg3) {
                case '+': a = a + b; break;
                case '-': a = a - b; break;
                case '*': a = a * b; break;
                case '/':
                case '%':
                    if (b == 0 || b == 0xFFFFFFFFu) {
                        done = false;
                        break;
                    }
                    a = (uint32_t)(arg3 == '/' ? _integer(*slot) / _integer(rv) : _integer(*slot) % _integer(rv));
                    break;
                default: done = false; break;
                }
                if (done) {
                    // An integer result over an integer changes only the payload.
                    slot->_unVal.pUserPointer = IntWord((SQInteger)a);
                    TARGET.SetInteger((SQInteger)a);
                    FAST_DISPATCH();
                }
            } else if (arg3 != '%') {
                // The float result, with '%' excluded, is written over the slot.
                SQFloat r = FloatOp(arg3, tofloat(*slot), tofloat(rv));
                slot->SetFloat(r);
                TARGET.SetFloat(r);
                FAST_DISPATCH();
            }
        }
    }
    SAVEIP();
    // Same unpacking as above; the operands are copied because each step may run script.
    SQInteger selfidx = (((SQUnsignedInteger)arg1) & 0xFFFF0000) >> 16;
    SQObjectPtr self = STK(selfidx), key = STK(arg2), val = STK(arg1 & 0x0000FFFF), tmp, res;
    if (!Get(self, key, tmp, false, true)) {
        Raise_IdxError(key);
        RELOAD_STK();
        THROW_ERR();
    }
    if (!ArithOp(arg3, res, tmp, val)) {
        RELOAD_STK();
        THROW_ERR();
    }
    if (!Set(self, key, res, true)) {
        Raise_IdxError(key);
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = res;
    DISPATCH();
}

// Compound assignment to a local, one operator per handler. The local holds a number before
// and after, so it is stored without counting.
#define COMPARITHL_HANDLER(label, INTEXPR, INTOK, FLOATEXPR)                                                           \
    label : {                                                                                                          \
        SQObjectPtr& l = STK(arg1);                                                                                    \
        const SQObjectPtr& r = STK(arg2);                                                                              \
        if (l._type == OT_INTEGER && r._type == OT_INTEGER) {                                                          \
            uint32_t a = (uint32_t)_integer(l), b = (uint32_t)_integer(r);                                             \
            (void)a;                                                                                                   \
            if (INTOK) {                                                                                               \
                SQInteger res = (SQInteger)(INTEXPR);                                                                  \
                l._unVal.pUserPointer = IntWord(res);                                                                  \
                TARGET.SetInteger(res);                                                                                \
                FAST_DISPATCH();                                                                                       \
            }                                                                                                          \
        } else if (l._type & r._type & SQOBJECT_NUMERIC) {                                                             \
            SQFloat fa = tofloat(l), fb = tofloat(r);                                                                  \
            SQFloat res = FLOATEXPR;                                                                                   \
            l._type = OT_FLOAT;                                                                                        \
            StoreFloatWord(l._unVal, res);                                                                             \
            TARGET.SetFloat(res);                                                                                      \
            FAST_DISPATCH();                                                                                           \
        }                                                                                                              \
        goto op_COMPARITHL;                                                                                            \
    }
    // There is no specialized handler for modulo, so `%=` on a local is done by op_COMPARITHL.
    COMPARITHL_HANDLER(op_COMPADDL, a + b, true, fa + fb)
    COMPARITHL_HANDLER(op_COMPSUBL, a - b, true, fa - fb)
    COMPARITHL_HANDLER(op_COMPMULL, a * b, true, fa * fb)
    COMPARITHL_HANDLER(op_COMPDIVL, _integer(l) / _integer(r), (b != 0 && b != 0xFFFFFFFFu), fa / fb)
#undef COMPARITHL_HANDLER

op_COMPARITHL : {
    // The generic compound assignment to local arg1, with the value in arg2 and the operator in
    // arg3. Integers and floats are done in place; everything else goes through ArithOp, whose
    // result is stored into both the local and the target.
    SQObjectPtr& l = STK(arg1);
    const SQObjectPtr& r = STK(arg2);
    if (l._type == OT_INTEGER && r._type == OT_INTEGER) {
        uint32_t a = (uint32_t)_integer(l), b = (uint32_t)_integer(r);
        bool done = true;
        switch (arg3) {
        case '+': a = a + b; break;
        case '-': a = a - b; break;
        case '*': a = a * b; break;
        case '/':
        case '%':
            if (b == 0 || b == 0xFFFFFFFFu) {
                done = false;
                break;
            }
            a = (uint32_t)(arg3 == '/' ? _integer(l) / _integer(r) : _integer(l) % _integer(r));
            break;
        default: done = false; break;
        }
        if (done) {
            l._unVal.pUserPointer = IntWord((SQInteger)a);
            TARGET.SetInteger((SQInteger)a);
            FAST_DISPATCH();
        }
    } else if ((l._type & r._type & SQOBJECT_NUMERIC) && arg3 != '%') {
        SQFloat res = FloatOp(arg3, tofloat(l), tofloat(r));
        l.SetFloat(res);
        TARGET.SetFloat(res);
        FAST_DISPATCH();
    }
    SAVEIP();
    SQObjectPtr a = l, b = r;
    if (!ArithOp(arg3, temp_reg, a, b)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    STK(arg1) = std::move(temp_reg);
    TARGET = STK(arg1);
    DISPATCH();
}

op_INC:
op_PINC : {
    // Handles `obj[key]++` and `++obj[key]` through DerefInc with increment sarg3; PINC yields the
    // old value.
    SAVEIP();
    SQObjectPtr o = STK(arg1), key = STK(arg2), incr((SQInteger)sarg3);
    if (!DerefInc('+', temp_reg, o, key, incr, _i_->op == _OP_PINC)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_INCL : {
    // `++local`: an integer is changed in place; anything else, such as a float or a value with
    // _add, goes through ArithOp.
    SQObjectPtr& a = STK(arg1);
    if (a._type == OT_INTEGER) {
        SQInteger res = (SQInteger)((uint32_t)a._unVal.nInteger + (uint32_t)sarg3);
        a._unVal.pUserPointer = IntWord(res);
        TARGET.SetInteger(res);
        FAST_DISPATCH();
    }
    SAVEIP();
    SQObjectPtr o = a, incr((SQInteger)sarg3);
    if (!ArithOp('+', temp_reg, o, incr)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    STK(arg1) = std::move(temp_reg);
    TARGET = STK(arg1);
    DISPATCH();
}

op_PINCL : {
    SQObjectPtr& a = STK(arg1);
    if (a._type == OT_INTEGER) {
        SQInteger old = a._unVal.nInteger;
        a._unVal.pUserPointer = IntWord((SQInteger)((uint32_t)old + (uint32_t)sarg3));
        TARGET.SetInteger(old);
        FAST_DISPATCH();
    }
    SAVEIP();
    SQObjectPtr o = a, incr((SQInteger)sarg3);
    if (!ArithOp('+', temp_reg, o, incr)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    STK(arg1) = std::move(temp_reg);
    // `o` is the copy of the old value, so the target gets the value from before the increment.
    TARGET = o;
    DISPATCH();
}

op_CMP : {
    const SQObjectPtr& l = STK(arg2);
    const SQObjectPtr& r = STK(arg1);
    if (l._type == OT_INTEGER && r._type == OT_INTEGER) {
        SQInteger a = _integer(l), b = _integer(r);
        bool res;
        // The default case is `<=`.
        switch (arg3) {
        case CMP_G: res = a > b; break;
        case CMP_GE: res = a >= b; break;
        case CMP_L: res = a < b; break;
        default: res = a <= b; break;
        }
        TARGET.SetBool(res);
        FAST_DISPATCH();
    }
    // Other operands go through CmpOp: mixed numbers, strings, _cmp and null.
    SAVEIP();
    SQObjectPtr a = l, b = r;
    if (!CmpOp(arg3, a, b, temp_reg)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_EXISTS : {
    // `key in obj` is a raw lookup: the object's own slots and its delegate tables count, but not
    // default delegates, _get or the root table. The value found is dropped.
    SAVEIP();
    SQObjectPtr self = STK(arg1), key = STK(arg2);
    bool b = Get(self, key, temp_reg, true, false);
    temp_reg.Null();
    RELOAD_STK();
    TARGET.SetBool(b);
    DISPATCH();
}

op_INSTANCEOF : {
    const SQObjectPtr& c = STK(arg1);
    const SQObjectPtr& in = STK(arg2);
    // Requires a class on the right and an instance on the left; anything else is an error, not
    // false.
    if (c._type != OT_CLASS || in._type != OT_INSTANCE) {
        Raise_Error("cannot apply instanceof between a %s and a %s", GetTypeName(c._type), GetTypeName(in._type));
        THROW_ERR();
    }
    TARGET.SetBool(_instance(in)->InstanceOf(_class(c)));
    DISPATCH();
}

op_AND:
    // Short-circuit: a false left operand becomes the result and the right operand's code is
    // jumped over; otherwise the right operand's code computes the result.
    if (sq_isfalse(STK(arg2))) {
        TARGET = STK(arg2);
        ip += arg1;
    }
    FAST_DISPATCH();

op_OR:
    // The mirror of AND: a true left operand is the result.
    if (!sq_isfalse(STK(arg2))) {
        TARGET = STK(arg2);
        ip += arg1;
    }
    FAST_DISPATCH();

op_NEG : {
    SAVEIP();
    // Copied because a _unm may move the stack.
    SQObjectPtr o = STK(arg1);
    if (!NegOp(temp_reg, o)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_NOT:
    // True exactly when sq_isfalse holds for the operand.
    TARGET.SetBool(sq_isfalse(STK(arg1)));
    FAST_DISPATCH();

op_BWNOT:
    // Integers only, negated bit by bit: ~5 is -6.
    if (STK(arg1)._type == OT_INTEGER) {
        TARGET.SetInteger(~_integer(STK(arg1)));
        DISPATCH();
    }
    Raise_Error("attempt to perform a bitwise op on a %s", GetTypeName(STK(arg1)._type));
    THROW_ERR();

op_CLOSURE : {
    SAVEIP();
    SQClosure* c = _closure(ci->_closure);
    SQFunctionProto* fp = _funcproto(c->_function);
    // arg1 indexes the running function's nested function prototypes.
    if (!Closure(temp_reg, _funcproto(fp->_functions[(size_t)arg1]))) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_YIELD : {
    SAVEIP();
    // Only a generator's frame can yield. The frame is saved into the generator and left, and the
    // value goes to the slot of whoever resumed it, or to the host when the resume was a run of
    // its own.
    if (ci->_generator) {
        SQObjectPtr val;
        if (arg0 != kNoValue)
            val = STK(arg1);
        SQGenerator* gen = ci->_generator;
        Yield(gen, nullptr);
        bool root = ci->_root;
        SQInteger tgt = ci->_target;
        LeaveFrame();
        if (root) {
            outres = std::move(val);
            return true;
        }
        RELOAD_FRAME();
        if (tgt != -1)
            STK(tgt) = std::move(val);
        DISPATCH();
    }
    Raise_Error("trying to yield a '%s',only genenerator can be yielded", GetTypeName(ci->_closure._type));
    THROW_ERR();
}

op_RESUME : {
    SAVEIP();
    // `resume gen` places the generator's frame on top and makes it current; its next yield or
    // return stores into slot arg0.
    if (STK(arg1)._type != OT_GENERATOR) {
        Raise_Error("trying to resume a '%s',only genenerator can be resumed", GetTypeName(STK(arg1)._type));
        THROW_ERR();
    }
    SQGenerator* gen = _generator(STK(arg1));
    if (!Resume(gen, arg0))
        THROW_ERR();
    RELOAD_FRAME();
    DISPATCH();
}

op_FOREACH : {
    SAVEIP();
    int jump = 0;
    // Slot arg0 holds the container, and slots arg2, arg2 + 1 and arg2 + 2 hold key, value and
    // position. The loop ends with a jump of arg1; a step that found a value skips the instruction
    // after FOREACH.
    SQObjectPtr cont = STK(arg0);
    // Userdata and instances iterate through _nexti, called with the container and the previous
    // iterator. A null iterator ends the loop; any other value is used as the key and to read the
    // value.
    if (cont._type == OT_USERDATA || cont._type == OT_INSTANCE) {
        SQObjectPtr mm, itr, prev = STK(arg2 + 2), val;
        if (!GetDelegateMetaMethod(cont, MT_NEXTI, mm)) {
            Raise_Error("_nexti failed");
            THROW_ERR();
        }
        Push(cont);
        Push(prev);
        if (!CallMetaMethod(mm, 2, itr)) {
            RELOAD_STK();
            Raise_Error("_nexti failed");
            THROW_ERR();
        }
        RELOAD_STK();
        if (itr._type == OT_NULL) {
            ip += arg1;
            DISPATCH();
        }
        if (!Get(cont, itr, val, false, false)) {
            RELOAD_STK();
            Raise_Error("_nexti returned an invalid idx");
            THROW_ERR();
        }
        RELOAD_STK();
        STK(arg2) = itr;
        STK(arg2 + 2) = itr;
        STK(arg2 + 1) = val;
        ip += 1;
        DISPATCH();
    }
    if (!ForeachOp(cont, STK(arg2), STK(arg2 + 1), STK(arg2 + 2), arg2, arg1, jump)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    // A suspended generator is resumed here, with its next value going to the value slot arg2 + 1.
    if (jump == 0 && cont._type == OT_GENERATOR) {
        if (!Resume(_generator(cont), arg2 + 1))
            THROW_ERR();
        RELOAD_FRAME();
        DISPATCH();
    }
    ip += jump;
    DISPATCH();
}

op_POSTFOREACH:
    // Runs after each pass over a generator: once it has died, the jump of arg1 - 1 leaves the
    // loop.
    if (STK(arg0)._type == OT_GENERATOR && _generator(STK(arg0))->_state == SQGenerator::eDead)
        ip += (arg1 - 1);
    FAST_DISPATCH();

op_DELEGATE : {
    SQObjectPtr& t = STK(arg1);
    const SQObjectPtr& d = STK(arg2);
    // Only tables take delegates. Null removes the delegate, and SetDelegate refuses a table that
    // would make the chain loop.
    if (t._type != OT_TABLE) {
        Raise_Error("delegating a '%s'", GetTypeName(t._type));
        THROW_ERR();
    }
    if (d._type == OT_TABLE) {
        if (!_table(t)->SetDelegate(_table(d))) {
            Raise_Error("delegate cycle detected");
            THROW_ERR();
        }
    } else if (d._type == OT_NULL) {
        _table(t)->SetDelegate(nullptr);
    } else {
        Raise_Error("using '%s' as delegate", GetTypeName(d._type));
        THROW_ERR();
    }
    TARGET = STK(arg1);
    DISPATCH();
}

op_CLONE : {
    SAVEIP();
    // Copied because _cloned may move the stack.
    SQObjectPtr o = STK(arg1);
    if (!Clone(o, temp_reg)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_TYPEOF : {
    SAVEIP();
    // Copied because _typeof may move the stack.
    SQObjectPtr o = STK(arg1);
    if (!TypeOf(o, temp_reg)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();
}

op_PUSHTRAP:
    // Recording the trap takes the room kept for it, so it cannot fail. The room for the next
    // trap is made after it: this try catches a failure to make it, as it catches every failure
    // from its first instruction on.
    _etraps.push_back(SQExceptionTrap{_stackbase, _top, ip + arg1, (SQInteger)arg0});
    // The frame counts its traps, so leaving or unwinding it knows how many of the last entries of
    // `_etraps` are its own. Each trap keeps the base, the top, the handler's ip (arg1 past the
    // next instruction) and arg0, the slot that receives the error.
    ci->_etraps++;
    if (TrapsFull()) [[unlikely]] {
        SAVEIP();
        ReserveNextTrap();
    }
    FAST_DISPATCH();

op_POPTRAP:
    // Pops at most arg0 traps, and never one belonging to a caller's frame.
    for (SQInteger i = 0; i < arg0 && ci->_etraps > 0; i++) {
        _etraps.pop_back();
        ci->_etraps--;
    }
    FAST_DISPATCH();

op_THROW:
    // Any value can be thrown; it becomes `_lasterror` as it is.
    _lasterror = STK(arg0);
    THROW_ERR();

op_CLASS:
    SAVEIP();
    // arg1 is the base-class slot and arg2 the attributes slot, as CreateClass reads them.
    if (!CreateClass(temp_reg, arg1, arg2)) {
        RELOAD_STK();
        THROW_ERR();
    }
    RELOAD_STK();
    TARGET = std::move(temp_reg);
    DISPATCH();

op_NEWSLOTA : {
    SAVEIP();
    // Adds a member with `<-`; flags are in arg0, and the attributes come from the slot before the
    // key. A class with _newmember hands the whole addition to it, and when that fails the plain
    // NewSlot runs. Attributes are recorded only for classes, after the slot exists.
    bool bstatic = (arg0 & NEW_SLOT_STATIC_FLAG) != 0;
    SQObjectPtr self = STK(arg1), key = STK(arg2), val = STK(arg3), attrs;
    if (arg0 & NEW_SLOT_ATTRIBUTES_FLAG)
        attrs = STK(arg2 - 1);
    if (self._type == OT_CLASS && _class(self)->_metamethods[MT_NEWMEMBER]._type != OT_NULL) {
        SQObjectPtr mm = _class(self)->_metamethods[MT_NEWMEMBER];
        Push(self);
        Push(key);
        Push(val);
        Push(attrs);
        if (CallMetaMethod(mm, 4, temp_reg)) {
            temp_reg.Null();
            RELOAD_STK();
            DISPATCH();
        }
    }
    if (!NewSlot(self, key, val, bstatic)) {
        RELOAD_STK();
        THROW_ERR();
    }
    if ((arg0 & NEW_SLOT_ATTRIBUTES_FLAG) && self._type == OT_CLASS)
        _class(self)->SetAttributes(key, attrs);
    RELOAD_STK();
    DISPATCH();
}

#undef STK
#undef TARGET
#undef arg0
#undef arg1
#undef arg2
#undef arg3
#undef sarg3
}

exception_trap : {
    SQObjectPtr currerror = _lasterror;
    ApplyExceptionClass(currerror);
    // `last_top` lets the slots above a catching trap's top be cleared.
    SQInteger last_top = _top;
    // Is there a trap in this invocation?
    bool hastrap = false;
    // Only traps within this run count: the search stops at the run's first frame (ci_entry) or at
    // a root frame, whose callers are not unwound here.
    for (SQInteger i = _callsstacksize - 1; i >= ci_entry && i >= 0; i--) {
        if (_callsstack[(size_t)i]._etraps > 0) {
            hastrap = true;
            break;
        }
        if (_callsstack[(size_t)i]._root)
            break;
    }
    // The error handler sees errors that no trap of this run catches, when the run reports errors.
    // With the shared state's notify-all setting it sees every error, caught or not.
    if (_sharedstate->_notifyallexceptions || (!hastrap && raiseerror))
        CallErrorHandler(currerror);
    while (ci) {
        // Catching: the newest trap is the innermost. Stack base and top return to their values
        // when the try began, ip goes to the handler, the error lands in the trap's slot, the
        // slots above are cleared and dispatch restarts.
        if (ci->_etraps > 0) {
            SQExceptionTrap et = _etraps.back();
            _etraps.pop_back();
            ci->_etraps--;
            ci->_ip = et._ip;
            _stackbase = et._stackbase;
            _top = et._stacksize;
            _stack[_stackbase + et._extarget] = currerror;
            if (last_top > _top)
                ClearStackRange(_top, last_top);
            goto exception_restore;
        }
        // A generator frame that an error leaves dies.
        if (ci->_generator)
            ci->_generator->Kill();
        bool root = ci->_root;
        LeaveFrame();
        if (root)
            break;
    }
    // Uncaught: the error stays in `_lasterror` for whoever started the run.
    _lasterror = currerror;
    return false;
}
}
