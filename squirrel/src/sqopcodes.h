// Instruction set of the virtual machine: encoding, opcode numbers and operand sub-codes.
// Compiled closure files store instructions in exactly this layout (32-bit build), so the
// numbers and the field order here are fixed and must never change.
#pragma once

#include <cstdint>

namespace sq {

// Byte operands use 0xFF to mean "no value" (also the largest frame a function may use).
constexpr uint32_t kMaxFuncStackSize = 0xFF;
constexpr uint8_t kNoValue = 0xFF;

enum SQOpcode : uint8_t {
    _OP_LINE = 0x00,
    _OP_LOAD = 0x01,
    _OP_LOADINT = 0x02,
    _OP_LOADFLOAT = 0x03,
    _OP_DLOAD = 0x04,
    _OP_TAILCALL = 0x05,
    _OP_CALL = 0x06,
    _OP_PREPCALL = 0x07,
    _OP_PREPCALLK = 0x08,
    _OP_GETK = 0x09,
    _OP_MOVE = 0x0A,
    _OP_NEWSLOT = 0x0B,
    _OP_DELETE = 0x0C,
    _OP_SET = 0x0D,
    _OP_GET = 0x0E,
    _OP_EQ = 0x0F,
    _OP_NE = 0x10,
    _OP_ARITH = 0x11,
    _OP_BITW = 0x12,
    _OP_RETURN = 0x13,
    _OP_LOADNULLS = 0x14,
    _OP_LOADROOTTABLE = 0x15,
    _OP_LOADBOOL = 0x16,
    _OP_DMOVE = 0x17,
    _OP_JMP = 0x18,
    _OP_JNZ = 0x19,
    _OP_JZ = 0x1A,
    _OP_LOADFREEVAR = 0x1B,
    _OP_VARGC = 0x1C,
    _OP_GETVARGV = 0x1D,
    _OP_NEWTABLE = 0x1E,
    _OP_NEWARRAY = 0x1F,
    _OP_APPENDARRAY = 0x20,
    _OP_GETPARENT = 0x21,
    _OP_COMPARITH = 0x22,
    _OP_COMPARITHL = 0x23,
    _OP_INC = 0x24,
    _OP_INCL = 0x25,
    _OP_PINC = 0x26,
    _OP_PINCL = 0x27,
    _OP_CMP = 0x28,
    _OP_EXISTS = 0x29,
    _OP_INSTANCEOF = 0x2A,
    _OP_AND = 0x2B,
    _OP_OR = 0x2C,
    _OP_NEG = 0x2D,
    _OP_NOT = 0x2E,
    _OP_BWNOT = 0x2F,
    _OP_CLOSURE = 0x30,
    _OP_YIELD = 0x31,
    _OP_RESUME = 0x32,
    _OP_FOREACH = 0x33,
    _OP_POSTFOREACH = 0x34,
    _OP_DELEGATE = 0x35,
    _OP_CLONE = 0x36,
    _OP_TYPEOF = 0x37,
    _OP_PUSHTRAP = 0x38,
    _OP_POPTRAP = 0x39,
    _OP_THROW = 0x3A,
    _OP_CLASS = 0x3B,
    _OP_NEWSLOTA = 0x3C,
};
constexpr uint8_t kLastOpcode = _OP_NEWSLOTA;

// BITW operator (arg3).
enum BitWiseOp : uint8_t {
    BW_AND = 0,
    BW_OR = 2,
    BW_XOR = 3,
    BW_SHIFTL = 4,
    BW_SHIFTR = 5,
    BW_USHIFTR = 6,
};

// CMP operator (arg3).
enum CmpOp : uint8_t {
    CMP_G = 0,
    CMP_GE = 2,
    CMP_L = 3,
    CMP_LE = 4,
};

// ARITH / COMPARITH / COMPARITHL carry the operator's ASCII code in arg3: '+', '-', '*', '/', '%'.

// NEWSLOTA flags (arg0).
constexpr uint8_t NEW_SLOT_ATTRIBUTES_FLAG = 0x01;
constexpr uint8_t NEW_SLOT_STATIC_FLAG = 0x02;

// One instruction, 8 bytes, laid out as stored: arg1 (signed 32-bit), then op, arg0, arg2, arg3.
// Jumps are relative to the instruction after the jump. arg3 of INC/INCL/PINC/PINCL is a signed step.
struct SQInstruction {
    int32_t _arg1 = 0;
    uint8_t op = 0;
    uint8_t _arg0 = 0;
    uint8_t _arg2 = 0;
    uint8_t _arg3 = 0;

    SQInstruction() = default;
    SQInstruction(uint8_t o, uint32_t a0 = 0, int32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0)
        : _arg1(a1),
          op(o),
          _arg0(uint8_t(a0)),
          _arg2(uint8_t(a2)),
          _arg3(uint8_t(a3))
    {}
};
static_assert(sizeof(SQInstruction) == 8, "instructions are 8 bytes");

// Name of an opcode for disassembly and diagnostics ("???" for numbers that are not opcodes).
inline const char* OpcodeName(uint8_t op)
{
    static constexpr const char* kNames[] = {
        "LINE",        "LOAD",      "LOADINT",    "LOADFLOAT",   "DLOAD",       "TAILCALL",      "CALL",     "PREPCALL",
        "PREPCALLK",   "GETK",      "MOVE",       "NEWSLOT",     "DELETE",      "SET",           "GET",      "EQ",
        "NE",          "ARITH",     "BITW",       "RETURN",      "LOADNULLS",   "LOADROOTTABLE", "LOADBOOL", "DMOVE",
        "JMP",         "JNZ",       "JZ",         "LOADFREEVAR", "VARGC",       "GETVARGV",      "NEWTABLE", "NEWARRAY",
        "APPENDARRAY", "GETPARENT", "COMPARITH",  "COMPARITHL",  "INC",         "INCL",          "PINC",     "PINCL",
        "CMP",         "EXISTS",    "INSTANCEOF", "AND",         "OR",          "NEG",           "NOT",      "BWNOT",
        "CLOSURE",     "YIELD",     "RESUME",     "FOREACH",     "POSTFOREACH", "DELEGATE",      "CLONE",    "TYPEOF",
        "PUSHTRAP",    "POPTRAP",   "THROW",      "CLASS",       "NEWSLOTA"};
    return op <= kLastOpcode ? kNames[op] : "???";
}

} // namespace sq
