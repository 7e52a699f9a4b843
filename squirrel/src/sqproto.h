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
// compound assignment to a local is split by operator like ARITH.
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
    kLastInternalOp = kOpIntNeJz
};

// The instruction set's opcode an internal opcode stands for (stock opcodes map to themselves).
inline uint8_t StockOpcode(uint8_t op)
{
    if (op <= kLastOpcode || op > kLastInternalOp)
        return op;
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

// Rewrites stored instructions into the internal form (in place; see SQInternalOp).
void ToInternalForm(std::vector<SQInstruction>& code);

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
