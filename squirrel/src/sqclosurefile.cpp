/*
 * Serialises a tree of function prototypes to a byte stream through a caller-supplied write
 * callback, and rebuilds it through a read callback. A rebuilt tree is accepted only if its
 * structure and bytecode operands pass checks. Writer and Reader mirror each other field for
 * field: a two-byte marker, a head tag and a character-size word come first. Each function follows
 * as sections separated by part tags, with nested functions recursed in place before the stack
 * size and two flag bytes, and a tail tag closes the stream. Every multi-byte value is a
 * little-endian 32-bit word whatever the host order. Any error below the public functions is
 * thrown as Failure, then caught there and turned into a false return with its message; after
 * reading, Validator walks the tree from the top, checking each function against its parent.
 */
#include "squirrel/src/sqclosurefile.h"

#include <cstring>

namespace sq {
namespace {

constexpr uint32_t kTagHead = 0x53514952; // "SQIR"
constexpr uint32_t kTagPart = 0x50415254; // "PART"
constexpr uint32_t kTagTail = 0x5441494C; // "TAIL"

constexpr const char* kIoError = "io error, read function failure, the origin stream could be corrupted/trucated";
constexpr const char* kCorrupted = "invalid or corrupted closure stream";
constexpr const char* kWriteError = "io error (write function failure)";

// Anything larger than this is not a closure any compiler produced; refusing it early keeps a
// damaged count from turning into a huge allocation.
constexpr int32_t kMaxStackSize = 1024;

// Carries the error text from deep inside Writer, Reader or Validator up to the catch in the
// public functions, so no helper needs a return code.
struct Failure {
    std::string message;
};

// Declared noreturn so that switch defaults which only fail need no return statement after the
// call.
[[noreturn]] void Fail(std::string msg) { throw Failure{std::move(msg)}; }

class Writer {
public:
    explicit Writer(const ClosureWriteFn& w) : m_w(w) {}

    // A zero-length request never reaches the callback; any count the callback reports other than
    // n, whether short or long, is a failure.
    void Bytes(const void* p, int32_t n)
    {
        if (n == 0)
            return;
        if (m_w(p, n) != n)
            Fail(kWriteError);
    }
    void U32(uint32_t v)
    {
        // Lowest byte first, so 0x01020304 goes out as 04 03 02 01 on any host.
        unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void U8(uint8_t v) { Bytes(&v, 1); }
    void Object(const ProtoLiteral& l)
    {
        switch (l.kind) {
        case ProtoLiteral::Null: U32(kTagNull); break;
        case ProtoLiteral::Integer:
            U32(kTagInteger);
            I32(l.i);
            break;
        // The float's four bytes are copied into an integer so they take the same little-endian
        // path as every other word; Reader reverses this with the same copy.
        case ProtoLiteral::Float: {
            uint32_t bits;
            std::memcpy(&bits, &l.f, 4);
            U32(kTagFloat);
            U32(bits);
            break;
        }
        case ProtoLiteral::String:
            U32(kTagString);
            // A string is its length word followed by its raw bytes with no terminator; an empty
            // string writes only the length, since Bytes skips a zero count.
            I32(int32_t(l.s.size()));
            Bytes(l.s.data(), int32_t(l.s.size()));
            break;
        // External values have no encoding in the stream; the message names their type through
        // TypeTagName.
        case ProtoLiteral::External: Fail(std::string("cannot serialize a ") + TypeTagName(l.extType));
        }
    }
    // Wraps a plain string as a literal so it carries the string tag, which Reader::StringObject
    // requires when reading it back.
    void String(const std::string& s) { Object(ProtoLiteral::MakeString(s)); }

    // The section order here must match Reader::Function exactly. All eight counts are written
    // together ahead of the sections, so the reader knows every length before reading any items.
    void Function(const FuncProtoData& f)
    {
        U32(kTagPart);
        Object(f.sourcename);
        Object(f.name);
        U32(kTagPart);
        I32(int32_t(f.literals.size()));
        I32(int32_t(f.parameters.size()));
        I32(int32_t(f.outers.size()));
        I32(int32_t(f.localvarinfos.size()));
        I32(int32_t(f.lineinfos.size()));
        I32(int32_t(f.defaultparams.size()));
        I32(int32_t(f.instructions.size()));
        I32(int32_t(f.functions.size()));
        U32(kTagPart);
        for (const ProtoLiteral& l : f.literals)
            Object(l);
        U32(kTagPart);
        for (const std::string& p : f.parameters)
            String(p);
        U32(kTagPart);
        for (const ProtoOuter& o : f.outers) {
            U32(uint32_t(o.type));
            Object(o.src);
            Object(o.name);
        }
        U32(kTagPart);
        for (const ProtoLocal& l : f.localvarinfos) {
            String(l.name);
            U32(l.pos);
            U32(l.start_op);
            U32(l.end_op);
        }
        U32(kTagPart);
        for (const ProtoLine& l : f.lineinfos) {
            I32(l.line);
            I32(l.op);
        }
        U32(kTagPart);
        for (int32_t d : f.defaultparams)
            I32(d);
        U32(kTagPart);
        // Each instruction takes 8 bytes: _arg1 as a full word, then op, _arg0, _arg2 and _arg3 as
        // one byte each.
        for (const SQInstruction& i : f.instructions) {
            I32(i._arg1);
            unsigned char b[4] = {i.op, i._arg0, i._arg2, i._arg3};
            Bytes(b, 4);
        }
        U32(kTagPart);
        // Each child is written whole at this point, so its entire stream sits between the
        // parent's last part tag and the parent's stack size.
        for (const auto& nested : f.functions)
            Function(*nested);
        I32(f.stacksize);
        U8(f.bgenerator ? 1 : 0);
        U8(f.varparams ? 1 : 0);
    }

private:
    // Only a reference to the callback is kept, so the callable passed in must outlive the Writer.
    const ClosureWriteFn& m_w;
};

class Reader {
public:
    explicit Reader(const ClosureReadFn& r) : m_r(r) {}

    void Bytes(void* p, int32_t n)
    {
        if (n == 0)
            return;
        // Same rule as Writer::Bytes: zero bytes skip the callback, and any other count than n
        // fails with the read error.
        if (m_r(p, n) != n)
            Fail(kIoError);
    }
    uint32_t U32()
    {
        unsigned char b[4];
        Bytes(b, 4);
        // Reassembles the little-endian word that Writer::U32 produced.
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    uint8_t U8()
    {
        uint8_t b;
        Bytes(&b, 1);
        return b;
    }
    // Used both for the section markers and for the fixed character-size word in ReadClosureData.
    void Tag(uint32_t expected)
    {
        if (U32() != expected)
            Fail(kCorrupted);
    }
    // A word with its top bit set, such as 0x80000000, becomes negative through I32 and is
    // rejected here. Large positive counts pass; the loops that use them fail once the stream runs
    // out.
    int32_t Count()
    {
        int32_t n = I32();
        if (n < 0)
            Fail(kCorrupted);
        return n;
    }
    // An unknown tag fails with its type name from TypeTagName, which gives "(null)" for a tag it
    // does not list.
    ProtoLiteral Object()
    {
        uint32_t tag = U32();
        switch (tag) {
        case kTagNull: return ProtoLiteral::MakeNull();
        case kTagInteger: return ProtoLiteral::MakeInt(I32());
        case kTagFloat: {
            uint32_t bits = U32();
            float f;
            std::memcpy(&f, &bits, 4);
            return ProtoLiteral::MakeFloat(f);
        }
        case kTagString: {
            int32_t n = Count();
            std::string s;
            // Read in pieces so that a damaged length fails at the end of the data instead of
            // allocating whatever it claims.
            char buf[4096];
            while (n > 0) {
                // For example n = 10000 reads chunks of 4096, 4096 and 1808 bytes.
                int32_t chunk = n < int32_t(sizeof buf) ? n : int32_t(sizeof buf);
                Bytes(buf, chunk);
                s.append(buf, size_t(chunk));
                n -= chunk;
            }
            return ProtoLiteral::MakeString(std::move(s));
        }
        default: Fail(std::string("cannot serialize a ") + TypeTagName(tag));
        }
    }
    // Reads a literal that must carry the string tag; an integer, float or null there fails as
    // corrupted.
    std::string StringObject()
    {
        ProtoLiteral l = Object();
        if (l.kind != ProtoLiteral::String)
            Fail(kCorrupted);
        return l.s;
    }

    // m_depth counts the calls in progress. It is decremented only on success, because any failure
    // throws and the Reader is abandoned.
    std::unique_ptr<FuncProtoData> Function()
    {
        // Nesting deeper than any real script keeps a damaged file from exhausting the C stack.
        if (++m_depth > kMaxNesting)
            Fail(kCorrupted);
        auto f = std::make_unique<FuncProtoData>();
        Tag(kTagPart);
        f->sourcename = Object();
        f->name = Object();
        // The source name must be a string, while the name may also be null.
        if (f->sourcename.kind != ProtoLiteral::String)
            Fail(kCorrupted);
        if (f->name.kind != ProtoLiteral::String && f->name.kind != ProtoLiteral::Null)
            Fail(kCorrupted);
        Tag(kTagPart);
        // Read in the same order Writer::Function wrote them.
        int32_t nliterals = Count();
        int32_t nparameters = Count();
        int32_t noutervalues = Count();
        int32_t nlocalvarinfos = Count();
        int32_t nlineinfos = Count();
        int32_t ndefaultparams = Count();
        int32_t ninstructions = Count();
        int32_t nfunctions = Count();
        Tag(kTagPart);
        // Items are appended one by one, so memory grows only as fast as data actually arrives,
        // whatever count was claimed.
        for (int32_t i = 0; i < nliterals; ++i)
            f->literals.push_back(Object());
        Tag(kTagPart);
        for (int32_t i = 0; i < nparameters; ++i)
            f->parameters.push_back(StringObject());
        Tag(kTagPart);
        for (int32_t i = 0; i < noutervalues; ++i) {
            ProtoOuter o;
            uint32_t type = U32();
            // Any type number above that of OuterType::Outer is rejected before the cast, so
            // o.type never holds a value past it.
            if (type > uint32_t(OuterType::Outer))
                Fail(kCorrupted);
            o.type = OuterType(type);
            o.src = Object();
            o.name = Object();
            // A Symbol outer must name its source by string; every other kind must give a
            // non-negative integer index, which Validator later bounds against the parent.
            bool srcOk = o.type == OuterType::Symbol ? o.src.kind == ProtoLiteral::String
                                                     : o.src.kind == ProtoLiteral::Integer && o.src.i >= 0;
            if (!srcOk || o.name.kind != ProtoLiteral::String)
                Fail(kCorrupted);
            f->outers.push_back(std::move(o));
        }
        Tag(kTagPart);
        for (int32_t i = 0; i < nlocalvarinfos; ++i) {
            ProtoLocal l;
            l.name = StringObject();
            // These three words are taken as they come; Validator later checks only pos.
            l.pos = U32();
            l.start_op = U32();
            l.end_op = U32();
            f->localvarinfos.push_back(std::move(l));
        }
        Tag(kTagPart);
        for (int32_t i = 0; i < nlineinfos; ++i) {
            ProtoLine l;
            l.line = I32();
            l.op = I32();
            f->lineinfos.push_back(l);
        }
        Tag(kTagPart);
        for (int32_t i = 0; i < ndefaultparams; ++i)
            f->defaultparams.push_back(I32());
        Tag(kTagPart);
        for (int32_t i = 0; i < ninstructions; ++i) {
            SQInstruction ins;
            ins._arg1 = I32();
            unsigned char b[4];
            Bytes(b, 4);
            ins.op = b[0];
            ins._arg0 = b[1];
            ins._arg2 = b[2];
            ins._arg3 = b[3];
            f->instructions.push_back(ins);
        }
        Tag(kTagPart);
        for (int32_t i = 0; i < nfunctions; ++i)
            f->functions.push_back(Function());
        f->stacksize = I32();
        uint8_t gen = U8();
        uint8_t var = U8();
        // Each flag byte must be exactly 0 or 1, so a stream has a single encoding for each flag.
        if (gen > 1 || var > 1)
            Fail(kCorrupted);
        f->bgenerator = gen != 0;
        f->varparams = var != 0;
        --m_depth;
        return f;
    }

private:
    // Bounds the recursion of Function, including every nested level of the tree.
    static constexpr int kMaxNesting = 1000;
    const ClosureReadFn& m_r;
    int m_depth = 0;
};

// Checks that every operand of every instruction stays inside the function's frame, literal
// array, nested functions, outer values and code, so that running the loaded code can never
// touch memory outside them. `parent` is null for the top-level function.
class Validator {
public:
    // Checks f before its children, so a child is compared against a parent whose stack size has
    // already passed its own range check.
    static void Check(const FuncProtoData& f, const FuncProtoData* parent)
    {
        Validator v(f);
        v.CheckFunction(parent);
        for (const auto& nested : f.functions)
            Check(*nested, &f);
    }

private:
    explicit Validator(const FuncProtoData& f) : m_f(f) {}

    // Operands arrive as int64_t so that byte and 32-bit arguments share one check; with stacksize
    // 4, slots 0 to 3 pass.
    void Slot(int64_t s) const
    {
        if (s < 0 || s >= m_f.stacksize)
            Fail(kCorrupted);
    }
    // The range must end within the frame: with stacksize 8, first 5 and count 3 pass, first 6
    // fails. A count of 0 passes for any first up to stacksize.
    void SlotRange(int64_t first, int64_t count) const
    {
        if (first < 0 || count < 0 || first + count > m_f.stacksize)
            Fail(kCorrupted);
    }
    void Literal(int64_t l) const
    {
        if (l < 0 || l >= int64_t(m_f.literals.size()))
            Fail(kCorrupted);
    }
    // Offsets count from the instruction after pos: pos 10 with offset -3 lands on 8. The result
    // must name an existing instruction, so it can never equal the code length.
    void Target(size_t pos, int64_t offset) const
    {
        int64_t t = int64_t(pos) + 1 + offset;
        if (t < 0 || t >= int64_t(m_f.instructions.size()))
            Fail(kCorrupted);
    }
    // The operator is kept as its ASCII character.
    static void ArithOp(uint8_t op)
    {
        if (op != '+' && op != '-' && op != '*' && op != '/' && op != '%')
            Fail(kCorrupted);
    }

    void CheckFunction(const FuncProtoData* parent) const
    {
        // The frame must hold at least one slot and no more than kMaxStackSize.
        if (m_f.stacksize < 1 || m_f.stacksize > kMaxStackSize)
            Fail(kCorrupted);
        // At least one parameter is required, and all of them must fit in the frame.
        if (m_f.parameters.empty() || int64_t(m_f.parameters.size()) > m_f.stacksize)
            Fail(kCorrupted);
        // With every jump target inside the code, ending on a return means straight-line execution
        // cannot run past the last instruction.
        if (m_f.instructions.empty() || m_f.instructions.back().op != _OP_RETURN)
            Fail(kCorrupted);
        // There must be strictly fewer default values than parameters.
        if (m_f.defaultparams.size() >= m_f.parameters.size())
            Fail(kCorrupted);
        if (parent == nullptr) {
            // The reader's closure has no outer values and no default values to give.
            if (!m_f.outers.empty() || !m_f.defaultparams.empty())
                Fail(kCorrupted);
        } else {
            // Default values are slot numbers in the parent's frame, read when the parent creates
            // this closure.
            for (int32_t d : m_f.defaultparams) {
                if (d < 0 || d >= parent->stacksize)
                    Fail(kCorrupted);
            }
            for (const ProtoOuter& o : m_f.outers) {
                if (o.type == OuterType::Local && o.src.i >= parent->stacksize)
                    Fail(kCorrupted);
                if (o.type == OuterType::Outer && size_t(o.src.i) >= parent->outers.size())
                    Fail(kCorrupted);
            }
        }
        // Only pos is bounded; start_op and end_op are not checked.
        for (const ProtoLocal& l : m_f.localvarinfos) {
            if (int64_t(l.pos) >= m_f.stacksize)
                Fail(kCorrupted);
        }
        for (size_t pos = 0; pos < m_f.instructions.size(); ++pos)
            CheckInstruction(pos, m_f.instructions[pos]);
    }

    void CheckInstruction(size_t pos, const SQInstruction& i) const
    {
        // Widening every operand lets one set of signed range checks serve the byte arguments and
        // the 32-bit _arg1.
        const int64_t a0 = i._arg0, a1 = i._arg1, a2 = i._arg2, a3 = i._arg3;
        switch (i.op) {
        case _OP_LINE: break;
        case _OP_LOAD:
            Slot(a0);
            Literal(a1);
            break;
        case _OP_LOADINT:
        case _OP_LOADFLOAT:
        case _OP_LOADROOTTABLE:
        case _OP_LOADBOOL:
        case _OP_VARGC:
        case _OP_THROW: Slot(a0); break;
        case _OP_NEWTABLE:
        case _OP_NEWARRAY:
            // The size hint counts the literal's items, each stored by an instruction of its own:
            // a larger one only asks for memory nothing will fill.
            Slot(a0);
            // The hint may equal the instruction count but not exceed it.
            if (a1 < 0 || a1 > int64_t(m_f.instructions.size()))
                Fail(kCorrupted);
            break;
        case _OP_DLOAD:
            Slot(a0);
            Literal(a1);
            Slot(a2);
            Literal(a3);
            break;
        case _OP_TAILCALL:
        case _OP_CALL:
            // Only the stack base must lie in the frame: the compiler can count more arguments
            // than it placed above it (an argument that leaves an operand behind, such as a name
            // followed by a line break and "++"), so the last ones may lie past the frame. The
            // call makes the stack reach them (at most 255).
            Slot(a0);
            Slot(a1);
            Slot(a2);
            if (a3 < 1)
                Fail(kCorrupted);
            break;
        case _OP_PREPCALL:
        case _OP_NEWSLOT:
        case _OP_SET:
        case _OP_DMOVE:
            Slot(a0);
            Slot(a1);
            Slot(a2);
            Slot(a3);
            break;
        case _OP_PREPCALLK:
            Slot(a0);
            Literal(a1);
            Slot(a2);
            Slot(a3);
            break;
        case _OP_GETK:
            Slot(a0);
            Literal(a1);
            Slot(a2);
            break;
        case _OP_MOVE:
        case _OP_GETVARGV:
        case _OP_GETPARENT:
        case _OP_NEG:
        case _OP_NOT:
        case _OP_BWNOT:
        case _OP_RESUME:
        case _OP_CLONE:
        case _OP_TYPEOF:
        case _OP_INCL:
        case _OP_PINCL:
            Slot(a0);
            Slot(a1);
            break;
        case _OP_DELETE:
        case _OP_GET:
        case _OP_INC:
        case _OP_PINC:
        case _OP_EXISTS:
        case _OP_INSTANCEOF:
        case _OP_DELEGATE:
            Slot(a0);
            Slot(a1);
            Slot(a2);
            break;
        case _OP_EQ:
        case _OP_NE:
            Slot(a0);
            Slot(a2);
            // A nonzero a3 makes a1 a literal index instead of a slot.
            if (a3 != 0) {
                Literal(a1);
            } else {
                Slot(a1);
            }
            break;
        case _OP_ARITH:
            Slot(a0);
            Slot(a1);
            Slot(a2);
            ArithOp(i._arg3);
            break;
        case _OP_BITW:
            Slot(a0);
            Slot(a1);
            Slot(a2);
            // Sub-code 1 and anything above BW_USHIFTR are rejected.
            if (a3 == 1 || a3 > BW_USHIFTR)
                Fail(kCorrupted);
            break;
        case _OP_CMP:
            Slot(a0);
            Slot(a1);
            Slot(a2);
            // Same rule as for _OP_BITW, with CMP_LE as the highest accepted sub-code.
            if (a3 == 1 || a3 > CMP_LE)
                Fail(kCorrupted);
            break;
        case _OP_RETURN:
        case _OP_YIELD:
            // When a0 is kNoValue nothing is returned, so a1 is not checked.
            if (a0 != kNoValue)
                Slot(a1);
            break;
        // Clears a1 slots starting at a0, so the whole run must fit in the frame.
        case _OP_LOADNULLS: SlotRange(a0, a1); break;
        case _OP_JMP: Target(pos, a1); break;
        case _OP_JNZ:
        case _OP_JZ:
            Slot(a0);
            Target(pos, a1);
            break;
        case _OP_LOADFREEVAR:
            Slot(a0);
            if (a1 < 0 || a1 >= int64_t(m_f.outers.size()))
                Fail(kCorrupted);
            break;
        case _OP_APPENDARRAY:
            Slot(a0);
            if (a3 != 0) {
                Literal(a1);
            } else {
                Slot(a1);
            }
            break;
        case _OP_COMPARITH:
            Slot(a0);
            // a1 packs two 16-bit slot numbers: a1 = 0x00030005 checks slot 3 and slot 5.
            Slot((uint32_t(a1) >> 16) & 0xFFFF);
            Slot(uint32_t(a1) & 0xFFFF);
            Slot(a2);
            ArithOp(i._arg3);
            break;
        case _OP_COMPARITHL:
            Slot(a0);
            Slot(a1);
            Slot(a2);
            ArithOp(i._arg3);
            break;
        case _OP_AND:
        case _OP_OR:
            Slot(a0);
            Slot(a2);
            Target(pos, a1);
            break;
        case _OP_CLOSURE:
            Slot(a0);
            if (a1 < 0 || a1 >= int64_t(m_f.functions.size()))
                Fail(kCorrupted);
            break;
        case _OP_FOREACH:
            Slot(a0);
            // The key, value and position occupy three consecutive slots starting at a2.
            SlotRange(a2, 3);
            // The container's slot keeps a generator alive while the loop resumes it: the key,
            // value and position slots never share it.
            if (a0 >= a2 && a0 <= a2 + 2)
                Fail(kCorrupted);
            Target(pos, a1);
            // An instruction must follow the loop head, so the fall-through position exists.
            if (pos + 1 >= m_f.instructions.size())
                Fail(kCorrupted);
            break;
        case _OP_POSTFOREACH:
            Slot(a0);
            SlotRange(a2, 3);
            // The target is checked with one less than a1, so a1 = 0 at pos 10 names instruction
            // 10 itself.
            Target(pos, a1 - 1);
            break;
        case _OP_PUSHTRAP:
            Slot(a0);
            Target(pos, a1);
            break;
        case _OP_POPTRAP: break;
        case _OP_CLASS:
            Slot(a0);
            // An a1 of -1 or an a2 of kNoValue skips that slot check.
            if (a1 != -1)
                Slot(a1);
            if (a2 != kNoValue)
                Slot(a2);
            break;
        case _OP_NEWSLOTA:
            Slot(a1);
            Slot(a2);
            Slot(a3);
            // With the attributes flag set, the slot just below a2 is read too; any bit other than
            // the two known flags is rejected.
            if (a0 & NEW_SLOT_ATTRIBUTES_FLAG)
                Slot(a2 - 1);
            if (a0 & ~int64_t(NEW_SLOT_ATTRIBUTES_FLAG | NEW_SLOT_STATIC_FLAG))
                Fail(kCorrupted);
            break;
        // Any opcode not listed above fails, so each accepted instruction has had its operands
        // checked.
        default: Fail(kCorrupted);
        }
    }

    const FuncProtoData& m_f;
};

} // namespace

// Maps a full type tag to its name; several tags share one name, and any other value gives
// "(null)".
const char* TypeTagName(uint32_t tag)
{
    switch (tag) {
    case 0x01000001: return "null";
    case 0x05000002: return "integer";
    case 0x05000004: return "float";
    case 0x01000008: return "bool";
    case 0x08000010: return "string";
    case 0x0A000020: return "table";
    case 0x08000040: return "array";
    case 0x0A000080: return "userdata";
    case 0x08000100: return "function";
    case 0x08000200: return "function";
    case 0x08000400: return "generator";
    case 0x00000800: return "userdata";
    case 0x08001000: return "thread";
    case 0x08002000: return "function";
    case 0x08004000: return "class";
    case 0x0A008000: return "instance";
    case 0x08010000: return "weakref";
    default: return "(null)";
    }
}

bool WriteClosureData(const FuncProtoData& proto, const ClosureWriteFn& write, std::string& err)
{
    try {
        Writer w(write);
        // The marker goes straight to the callback, outside Writer, so its failure message differs
        // from the one Writer uses.
        const unsigned char tag[2] = {0xFA, 0xFA};
        if (write(tag, 2) != 2)
            Fail("io error");
        w.U32(kTagHead);
        // The reader accepts only the value 1 here.
        w.U32(1); // character size
        w.Function(proto);
        w.U32(kTagTail);
        return true;
    } catch (const Failure& f) {
        err = f.message;
        return false;
    }
}

bool ReadClosureData(const ClosureReadFn& read, std::unique_ptr<FuncProtoData>& out, std::string& err)
{
    try {
        Reader r(read);
        unsigned char tag[2];
        if (read(tag, 2) != 2)
            Fail("io error");
        // Both marker bytes must match before any tag is read.
        if (tag[0] != 0xFA || tag[1] != 0xFA)
            Fail("invalid stream");
        r.Tag(kTagHead);
        r.Tag(1); // character size of this build
        std::unique_ptr<FuncProtoData> f = r.Function();
        r.Tag(kTagTail);
        // Validation runs only after the whole tree is read and the tail tag has matched. out is
        // assigned only on success, so on failure it keeps its previous contents.
        Validator::Check(*f, nullptr);
        out = std::move(f);
        return true;
    } catch (const Failure& f) {
        err = f.message;
        return false;
    }
}

} // namespace sq
