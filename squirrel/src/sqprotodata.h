// A compiled function prototype in a form independent of the virtual machine's values.
// The compiler produces it, the closure file reader and writer consume and produce it,
// and the VM converts it into its own prototype objects (literals become VM values).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "squirrel/src/sqopcodes.h"

namespace sq {

// Full type tags as stored in closure files (raw type bit plus flag bits).
constexpr uint32_t kTagNull = 0x01000001;
constexpr uint32_t kTagInteger = 0x05000002;
constexpr uint32_t kTagFloat = 0x05000004;
constexpr uint32_t kTagString = 0x08000010;

// One literal of a prototype. Constants taken from the VM's const table may be values of any
// type; those stay opaque (`External`) and only the VM knows what they are. Such literals cannot
// be written to a closure file.
struct ProtoLiteral {
    enum Kind : uint8_t { Null, Integer, Float, String, External };
    Kind kind = Null;
    int32_t i = 0;
    float f = 0.0f;
    std::string s;
    std::shared_ptr<void> ext; // VM-owned handle for External literals
    uint32_t extType = 0;      // its full type tag, for the "cannot serialize" message

    static ProtoLiteral MakeNull() { return {}; }
    static ProtoLiteral MakeInt(int32_t v)
    {
        ProtoLiteral l;
        l.kind = Integer;
        l.i = v;
        return l;
    }
    static ProtoLiteral MakeFloat(float v)
    {
        ProtoLiteral l;
        l.kind = Float;
        l.f = v;
        return l;
    }
    static ProtoLiteral MakeString(std::string v)
    {
        ProtoLiteral l;
        l.kind = String;
        l.s = std::move(v);
        return l;
    }
};

// Where a closure's outer value comes from when the closure is created.
enum class OuterType : uint32_t { Local = 0, Symbol = 1, Outer = 2 };

struct ProtoOuter {
    OuterType type = OuterType::Local;
    ProtoLiteral src; // integer slot/index, or the symbol's name
    ProtoLiteral name;
};

struct ProtoLocal {
    std::string name;
    uint32_t pos = 0;
    uint32_t start_op = 0;
    uint32_t end_op = 0;
};

struct ProtoLine {
    int32_t line = 0;
    int32_t op = 0;
};

struct FuncProtoData {
    ProtoLiteral sourcename; // a string
    ProtoLiteral name;       // a string, or null for anonymous functions
    std::vector<ProtoLiteral> literals;
    std::vector<std::string> parameters; // "this" first
    std::vector<ProtoOuter> outers;
    std::vector<ProtoLocal> localvarinfos;
    std::vector<ProtoLine> lineinfos;
    std::vector<int32_t> defaultparams; // slots of the enclosing frame
    std::vector<SQInstruction> instructions;
    std::vector<std::unique_ptr<FuncProtoData>> functions;
    int32_t stacksize = 0;
    bool bgenerator = false;
    bool varparams = false;
};

} // namespace sq
