// Function prototypes as the VM runs them: the compiler's prototype data with literals and names
// turned into VM values (strings interned).
#pragma once

#include <memory>
#include <vector>

#include "squirrel/src/sqobject.h"
#include "squirrel/src/sqprotodata.h"

namespace sq {

// Internal opcodes, made when a prototype is loaded so that the interpreter dispatches once per
// step of the common forms. ARITH, BITW and CMP are split by operator. A LOADINT or LOADFLOAT
// whose constant is the right operand of the next operation becomes one step doing both (the
// next instruction stays in place: it is still reached by jumps and runs alone when the
// operands are not plain numbers). A constant compared with or tested for equality in an
// `if` or loop test also takes the test's jump. A local increment followed by a jump does both too, and
// compound assignment to a local is split by operator like ARITH. An addition whose result is the
// left operand of a following one is marked as the start of a chain (see IsChainAddition), so
// that `s + a + b`, built from strings, is written once.
// Every field but `op` is kept, so StockOpcode() gives back the stored instruction exactly.
enum SQInternalOp : uint8_t {
    kOpAdd = 0x40,
    kOpSub,
    kOpMul,
    kOpDiv,
    kOpMod,
    kOpCmpG,
    kOpCmpGE,
    kOpCmpL,
    kOpCmpLE,
    kOpBitAnd,
    kOpBitOr,
    kOpBitXor,
    kOpShiftL,
    kOpShiftR,
    kOpUShiftR,
    // LOADINT fused with the following operation
    kOpIntAdd,
    kOpIntSub,
    kOpIntMul,
    kOpIntDiv,
    kOpIntMod,
    kOpIntCmpG,
    kOpIntCmpGE,
    kOpIntCmpL,
    kOpIntCmpLE,
    kOpIntBitAnd,
    kOpIntBitOr,
    kOpIntBitXor,
    kOpIntShiftL,
    kOpIntShiftR,
    kOpIntUShiftR,
    // LOADFLOAT fused with the following operation
    kOpFloatAdd,
    kOpFloatSub,
    kOpFloatMul,
    kOpFloatDiv,
    // INCL / PINCL fused with the following JMP
    kOpIncLJmp,
    kOpPIncLJmp,
    // COMPARITHL split by operator ('%' stays with the general instruction)
    kOpCompAddL,
    kOpCompSubL,
    kOpCompMulL,
    kOpCompDivL,
    // LOADINT fused with the following comparison or equality test into its own temporary
    // and the JZ testing that temporary (an `if` or loop test against a constant)
    kOpIntCmpGJz,
    kOpIntCmpGEJz,
    kOpIntCmpLJz,
    kOpIntCmpLEJz,
    kOpIntEqJz,
    kOpIntNeJz,
    // An addition that a chain goes on from (see IsChainAddition)
    kOpAddChain,
    // A call whose result goes to its closure's own slot, which nothing reads while it runs (no
    // try's handler of the function before writing it, no name of the debug information there):
    // the call's record takes the closure's reference from the slot instead of counting one more.
    kOpCallMove,
    kLastInternalOp = kOpCallMove
};

// The instruction set's opcode an internal opcode stands for (stock opcodes map to themselves).
inline uint8_t StockOpcode(uint8_t op)
{
    if (op <= kLastOpcode || op > kLastInternalOp)
        return op;
    if (op == kOpCallMove)
        return _OP_CALL;
    if (op == kOpAddChain)
        return _OP_ARITH;
    if (op <= kOpMod)
        return _OP_ARITH;
    if (op <= kOpCmpLE)
        return _OP_CMP;
    if (op <= kOpUShiftR)
        return _OP_BITW;
    if (op <= kOpIntUShiftR)
        return _OP_LOADINT;
    if (op <= kOpFloatDiv)
        return _OP_LOADFLOAT;
    if (op >= kOpIntCmpGJz)
        return _OP_LOADINT;
    if (op >= kOpCompAddL)
        return _OP_COMPARITHL;
    return op == kOpIncLJmp ? _OP_INCL : _OP_PINCL;
}

// A chain of additions (kOpAddChain): from an addition into slot X, the additions that take X as
// their left operand, each after the steps that compute its right operand. A step is a constant
// loaded or an arithmetic or bitwise operation (as in `s + "[" + (i * 2) + "]"`), at most
// kMaxChainSteps of them before an addition, none reading or writing X. The last addition of a
// chain may also be followed by `local += X`, which then ends the chain.
constexpr int kMaxChainSteps = 6;

// A step that loads a constant into its slot arg0 (with or without the next operation fused).
inline bool IsChainLoad(uint8_t op)
{
    return op == _OP_LOAD || op == _OP_LOADINT || op == _OP_LOADFLOAT || (op >= kOpIntAdd && op <= kOpFloatDiv);
}
// A step that stores an arithmetic (arg3 the operator) or bitwise (arg3 the BitWiseOp) operation
// of slots arg2 and arg1 into slot arg0.
inline bool IsChainOperation(uint8_t op)
{
    return (op >= kOpAdd && op <= kOpMod) || (op >= kOpBitAnd && op <= kOpUShiftR) || op == kOpAddChain;
}
// The addition that goes on with a chain whose slot is `x`.
inline bool IsChainAddition(const SQInstruction& i, uint8_t x)
{
    return (i.op == kOpAdd || i.op == kOpAddChain) && i._arg2 == x;
}
// `local += X` into X itself, which ends a chain whose slot is `x`.
inline bool IsChainEnd(const SQInstruction& i, uint8_t x)
{
    return i.op == kOpCompAddL && i._arg2 == x && i._arg0 == x && i._arg1 != (int32_t)x;
}

// Rewrites stored instructions into the internal form (in place; see SQInternalOp) of the
// function `data` (its code, nested functions and locals).
void ToInternalForm(std::vector<SQInstruction>& code, const FuncProtoData& data);

// Whether loading marks the forms that rest on a slot nothing reads (chains of additions, calls
// that move their closure); on unless a test or fuzz run compares a function's results without
// them. Read when a function is loaded.
extern bool g_markDeadSlotForms;

struct SQOuterVar {
    uint32_t _type; // 0 local slot, 1 symbol of `this`, 2 outer value of the enclosing closure
    SQObjectPtr _src;
    SQObjectPtr _name;
};

struct SQLocalVarInfo {
    SQObjectPtr _name;
    uint32_t _pos;
    uint32_t _start_op;
    uint32_t _end_op;
};

struct SQFunctionProto : public SQRefCounted {
    SQObjectPtr _sourcename;
    SQObjectPtr _name;
    std::vector<SQObjectPtr> _literals;
    std::vector<SQObjectPtr> _parameters;
    std::vector<SQOuterVar> _outervalues;
    std::vector<SQLocalVarInfo> _localvarinfos;
    std::vector<ProtoLine> _lineinfos;
    std::vector<int32_t> _defaultparams;
    std::vector<SQInstruction> _instructions;
    std::vector<SQObjectPtr> _functions; // nested prototypes
    int32_t _stacksize = 0;
    // Argument count with which a call may take the interpreter's short path (exactly the
    // declared parameters, `this` included); -1 for generators, which never do.
    int32_t _callnargs = -1;
    bool _bgenerator = false;
    bool _varparams = false;

    void Release() override { delete this; }
    // Line of the instruction before `curr` (the one being executed).
    SQInteger GetLine(const SQInstruction* curr) const;

    // Conversions from/to the compiler's representation. External literals carry an SQObjectPtr*.
    // FromData gives the new prototype as a value (OT_FUNCPROTO).
    static SQObjectPtr FromData(SQSharedState* ss, const FuncProtoData& d);
    // Fails (returns null and sets `badtype`) when a literal is not a serialisable scalar.
    std::unique_ptr<FuncProtoData> ToData(SQObjectType& badtype) const;
};

} // namespace sq
