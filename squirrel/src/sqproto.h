// Function prototypes as the VM runs them: the compiler's prototype data with literals and names
// turned into VM values (strings interned).
#pragma once

#include <memory>
#include <vector>

#include "squirrel/src/sqobject.h"
#include "squirrel/src/sqprotodata.h"

namespace sq {

// Internal opcodes: ARITH and CMP are split by operator when a prototype is loaded, so the
// interpreter dispatches once per instruction. They are mapped back when a closure is written.
enum SQInternalOp : uint8_t {
    kOpAdd = 0x40,
    kOpSub = 0x41,
    kOpMul = 0x42,
    kOpDiv = 0x43,
    kOpMod = 0x44,
    kOpCmpG = 0x45,
    kOpCmpGE = 0x46,
    kOpCmpL = 0x47,
    kOpCmpLE = 0x48,
    kLastInternalOp = kOpCmpLE
};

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
    bool _bgenerator = false;
    bool _varparams = false;

    void Release() override { delete this; }
    // Line of the instruction before `curr` (the one being executed).
    SQInteger GetLine(const SQInstruction* curr) const;

    // Conversions from/to the compiler's representation. External literals carry an SQObjectPtr*.
    static SQFunctionProto* FromData(SQSharedState* ss, const FuncProtoData& d);
    // Fails (returns null and sets `badtype`) when a literal is not a serialisable scalar.
    std::unique_ptr<FuncProtoData> ToData(SQObjectType& badtype) const;
};

} // namespace sq
