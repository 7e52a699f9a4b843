/*
 * Serialises a tree of reference-counted PSBWriterValue nodes into a PSB document. Values hold
 * their strings, resources, lists and objects in shared blocks counted by Retain and Reset, and
 * the setters that make a block build it before dropping the old one. Write runs in fixed phases:
 * Collect walks the tree into sorted maps of keys, strings and resources, each map is numbered in
 * byte order, and only then can EncodeValue turn the tree into bytes, because it looks those
 * numbers up. All section offsets are computed before the header is filled, and the Emitter writes
 * the sections in that same order, padding the gaps left by alignment.
 */
#include "src/core/psb/PSBWriter.h"

#include <cstring>
#include <functional>

#include "src/core/psb/PSBFatal.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBTrieBuilder.h"

// ---------------------------------------------------------------------------
// Streams

void PSBBinaryWriteStream::Write(const void* data, uint32_t length)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Appends to the end, so Tell, which is the array size, grows by exactly `length`.
    m_bytes.insert(m_bytes.end(), bytes, bytes + length);
}

// ---------------------------------------------------------------------------
// Values

PSBWriterValue::PSBWriterValue(const PSBWriterValue& other) : m_kind(other.m_kind), m_payload(other.m_payload)
{
    // The copy shares the other value's block, so its count goes up by one; scalar kinds have
    // nothing to count.
    Retain();
}

PSBWriterValue::PSBWriterValue(PSBWriterValue&& other) noexcept : m_kind(other.m_kind), m_payload(other.m_payload)
{
    // The moved-from value becomes null, so its destructor releases nothing and the block keeps
    // one owner.
    other.m_kind = kNull;
    other.m_payload = {};
}

PSBWriterValue& PSBWriterValue::operator=(const PSBWriterValue& other)
{
    if (this != &other) {
        // Copying first takes a reference to `other`'s block before this value's block is dropped
        // by the move below. This matters when `other` is a child inside this value's own list or
        // object.
        PSBWriterValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PSBWriterValue& PSBWriterValue::operator=(PSBWriterValue&& other) noexcept
{
    if (this != &other) {
        // Keep the old block alive until the new value is in place: `other` may
        // live inside it.
        PSBWriterValue old;
        // `old` takes over the previous block and releases it in its destructor at the end of this
        // scope, after `other`'s block is already in place.
        old.m_kind = m_kind;
        old.m_payload = m_payload;
        m_kind = other.m_kind;
        m_payload = other.m_payload;
        other.m_kind = kNull;
        other.m_payload = {};
    }
    return *this;
}

void PSBWriterValue::Retain()
{
    switch (m_kind) {
    case kString: ++m_payload.string->refs; break;
    case kResource: ++m_payload.resource->refs; break;
    case kList: ++m_payload.list->refs; break;
    case kObject: ++m_payload.object->refs; break;
    default: break;
    }
}

void PSBWriterValue::Reset()
{
    // Kind and payload are copied and the value is made null before any delete. The value is
    // therefore already null while the block and its child values are destroyed.
    const Kind kind = m_kind;
    const Payload payload = m_payload;
    m_kind = kNull;
    m_payload = {};
    switch (kind) {
    case kString:
        // Only the last reference frees the block; deleting a list or object block destroys its
        // child values, which release their own blocks in turn.
        if (--payload.string->refs == 0)
            delete payload.string;
        break;
    case kResource:
        if (--payload.resource->refs == 0)
            delete payload.resource;
        break;
    case kList:
        if (--payload.list->refs == 0)
            delete payload.list;
        break;
    case kObject:
        if (--payload.object->refs == 0)
            delete payload.object;
        break;
    default: break;
    }
}

void PSBWriterValue::SetBool(bool value)
{
    Reset();
    m_kind = kBool;
    m_payload.b = value;
}
void PSBWriterValue::SetInt(int32_t value)
{
    Reset();
    m_kind = kInt;
    m_payload.i = value;
}
void PSBWriterValue::SetLong(int64_t value)
{
    Reset();
    m_kind = kLong;
    m_payload.l = value;
}
void PSBWriterValue::SetFloat(float value)
{
    Reset();
    m_kind = kFloat;
    m_payload.f = value;
}
void PSBWriterValue::SetDouble(double value)
{
    Reset();
    m_kind = kDouble;
    m_payload.d = value;
}

namespace {

// Texts end at a zero byte in the format; a zero inside would break the key
// trie and the string table, so a text is cut there.
std::string_view UpToZero(std::string_view text)
{
    // For example, "ab\0c" becomes "ab", and a text with no zero byte is kept whole.
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

} // namespace

void PSBWriterValue::SetString(std::string_view text)
{
    // The text is copied before Reset, so a `text` that views this value's own string block is
    // still readable while it is copied.
    auto* block = new StringBlock{1, std::string(UpToZero(text))};
    Reset();
    m_kind = kString;
    m_payload.string = block;
}

void PSBWriterValue::SetResource(const void* data, size_t length, uint32_t alignment, bool extra)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // As in SetString, the bytes are copied before the old block is released, so `data` may point
    // into this value's current resource.
    auto* block =
        new ResourceBlock{1, std::vector<uint8_t>(bytes, bytes + length), alignment, extra ? kExtraResourceFlag : 0u};
    Reset();
    m_kind = kResource;
    m_payload.resource = block;
}

// The same as SetResource(bytes, 16, 4, false): a normal resource, never an extra one.
void PSBWriterValue::SetBlob16(const uint8_t bytes[16]) { SetResource(bytes, 16, 4, false); }

// The block is made first, as in SetString: a failed allocation leaves the value as it was, never
// a list or object without its block.
void PSBWriterValue::SetList()
{
    auto* block = new ListBlock{1, {}};
    Reset();
    m_kind = kList;
    m_payload.list = block;
}

void PSBWriterValue::SetObject()
{
    auto* block = new ObjectBlock{1, {}};
    Reset();
    m_kind = kObject;
    m_payload.object = block;
}

PSBWriterValue& PSBWriterValue::Append()
{
    // A value of any other kind, including a string or an object, is dropped and replaced by an
    // empty list before the null item is appended.
    if (m_kind != kList)
        SetList();
    return m_payload.list->items.emplace_back();
}

PSBWriterValue& PSBWriterValue::Member(std::string_view key)
{
    if (m_kind != kObject)
        SetObject();
    auto& members = m_payload.object->members;
    // Keys are cut at a zero byte first, so "a\0b" and "a" name the same member.
    const std::string name(UpToZero(key));
    auto it = members.find(name);
    if (it == members.end())
        it = members.emplace(name, PSBWriterValue()).first;
    return it->second;
}

const std::vector<PSBWriterValue>* PSBWriterValue::Items() const
{
    return m_kind == kList ? &m_payload.list->items : nullptr;
}

const std::map<std::string, PSBWriterValue>* PSBWriterValue::Members() const
{
    return m_kind == kObject ? &m_payload.object->members : nullptr;
}

// ---------------------------------------------------------------------------
// Encoding helpers

namespace {

void AppendLE(std::vector<uint8_t>& out, uint64_t value, uint32_t width)
{
    // Writes the low `width` bytes, least significant first. For example, 0x012C with width 2
    // gives 2C 01.
    for (uint32_t i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t UnsignedWidth(uint32_t value)
{
    // Gives the fewest bytes that hold the value. For example, 255 gives 1, 300 gives 2 and
    // 0x1000000 gives 4.
    if (value < 0x100u)
        return 1;
    if (value < 0x10000u)
        return 2;
    if (value < 0x1000000u)
        return 3;
    return 4;
}

// An index with base code c: c + width - 1, then the index in `width` bytes.
void AppendIndex(std::vector<uint8_t>& out, uint8_t baseCode, uint32_t index)
{
    const uint32_t width = UnsignedWidth(index);
    // For example, index 300 with base code c gives c + 1, then 2C 01.
    out.push_back(static_cast<uint8_t>(baseCode + width - 1));
    AppendLE(out, index, width);
}

void AppendInt(std::vector<uint8_t>& out, int64_t value)
{
    if (value == 0) {
        out.push_back(kPSBTypeIntZero);
        return;
    }
    uint32_t width = 8;
    // Picks the smallest width w whose signed range [-2^(8w-1), 2^(8w-1)) holds the value. For
    // example, 200 misses w=1 (limit 128) and fits w=2, giving IntZero+2 then C8 00; -128 fits w=1
    // as 80. Anything outside seven bytes keeps width 8.
    for (uint32_t w = 1; w < 8; ++w) {
        const int64_t limit = int64_t(1) << (8 * w - 1);
        if (value >= -limit && value < limit) {
            width = w;
            break;
        }
    }
    // The type code carries the width, so codes IntZero+1 to IntZero+8 follow the zero code.
    out.push_back(static_cast<uint8_t>(kPSBTypeIntZero + width));
    AppendLE(out, static_cast<uint64_t>(value), width);
}

} // namespace

// Offsets of byte-identical encodings stored among the siblings of one
// container; keyed by a hash of the bytes, compared against the data area.
class PSBWriter::SiblingTable {
public:
    // An open-addressing table sized once for the container's children: no
    // allocation per child.
    SiblingTable(const std::vector<uint8_t>& area, size_t children) : m_area(area)
    {
        // The capacity is a power of two, at least 8 and at least twice the child count, so the
        // masks below stand in for a modulo. Because there are at most `children` Adds, at least
        // half the slots stay empty, which ends every probe loop.
        size_t capacity = 8;
        while (capacity < children * 2)
            capacity *= 2;
        m_slots.resize(capacity);
    }

    // Offset of an equal encoding already in the area, or UINT32_MAX.
    uint32_t Find(const std::vector<uint8_t>& encoded, size_t hash) const
    {
        // Linear probing from the hash's slot; an unused slot ends the search, since Add fills
        // slots in the same probe order.
        for (size_t i = hash & (m_slots.size() - 1);; i = (i + 1) & (m_slots.size() - 1)) {
            const Slot& slot = m_slots[i];
            if (!slot.used)
                return UINT32_MAX;
            // The hash and length filter first; memcmp then compares the new bytes with the stored
            // copy in the area. The area is read through `data()` on each lookup, so growth of the
            // vector does not matter.
            if (slot.hash == hash && slot.length == encoded.size() &&
                std::memcmp(m_area.data() + slot.offset, encoded.data(), slot.length) == 0) {
                return slot.offset;
            }
        }
    }
    void Add(size_t hash, uint32_t offset, uint32_t length)
    {
        size_t i = hash & (m_slots.size() - 1);
        // Called only after Find missed, so an equal encoding is never stored twice.
        while (m_slots[i].used)
            i = (i + 1) & (m_slots.size() - 1);
        m_slots[i] = {hash, offset, length, true};
    }

private:
    struct Slot {
        size_t hash = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        bool used = false;
    };
    const std::vector<uint8_t>& m_area;
    std::vector<Slot> m_slots;
};

namespace {

size_t HashBytes(const std::vector<uint8_t>& bytes)
{
    // The bytes are hashed as a string_view, so the standard string hash serves byte vectors.
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

void PSBEncodePackedArray(const std::vector<uint32_t>& values, std::vector<uint8_t>& out)
{
    // The item width comes from the largest value alone. For example, {5, 300}: count byte UInt1
    // then 02, item code UInt1+1, then 05 00 2C 01.
    uint32_t largest = 0;
    for (uint32_t v : values)
        largest = v > largest ? v : largest;
    const uint32_t count = static_cast<uint32_t>(values.size());
    const uint32_t countWidth = UnsignedWidth(count);
    const uint32_t itemWidth = UnsignedWidth(largest);
    // An empty array gives a count of width 1 with value 0, then the UInt1 item code and no items.
    out.push_back(static_cast<uint8_t>(kPSBTypeUInt1 + countWidth - 1));
    AppendLE(out, count, countWidth);
    out.push_back(static_cast<uint8_t>(kPSBTypeUInt1 + itemWidth - 1));
    out.reserve(out.size() + size_t(count) * itemWidth);
    for (uint32_t v : values)
        AppendLE(out, v, itemWidth);
}

bool PSBWriter::ResourceKey::operator<(const ResourceKey& other) const
{
    // Orders by alignment, then by length, then by bytes. Resources with equal bytes, length and
    // alignment are one key, so separate blocks with the same content share one entry and one
    // number.
    if (alignment != other.alignment)
        return alignment < other.alignment;
    if (length != other.length)
        return length < other.length;
    // Two empty resources of the same alignment compare equal without touching their pointers.
    return length && std::memcmp(data, other.data, length) < 0;
}

// ---------------------------------------------------------------------------
// Writing

void PSBWriter::Collect(const PSBWriterValue& value)
{
    switch (value.GetKind()) {
    // emplace ignores a text already present; the 0 is replaced in Write by the text's rank.
    case PSBWriterValue::kString: m_strings.emplace(value.AsString()->text, 0); break;
    case PSBWriterValue::kResource: {
        const PSBWriterValue::ResourceBlock* r = value.AsResource();
        // The key points into the block's byte vector, so it is valid only while the tree under
        // the root passed to Write is alive and unchanged.
        const ResourceKey key{r->bytes.data(), static_cast<uint32_t>(r->bytes.size()), r->alignment};
        ((r->flags & PSBWriterValue::kExtraResourceFlag) ? m_extraResources : m_resources).emplace(key, 0);
        break;
    }
    case PSBWriterValue::kList:
        for (const PSBWriterValue& item : *value.Items())
            Collect(item);
        break;
    case PSBWriterValue::kObject:
        for (const auto& [key, member] : *value.Members()) {
            // Every key of every object goes into one shared key table, whatever object it comes
            // from.
            m_keys.emplace(key, 0);
            Collect(member);
        }
        break;
    default: break;
    }
}

void PSBWriter::EncodeValue(const PSBWriterValue& value, std::vector<uint8_t>& out) const
{
    switch (value.GetKind()) {
    case PSBWriterValue::kNull: out.push_back(kPSBTypeNull); break;
    case PSBWriterValue::kBool: out.push_back(value.AsBool() ? kPSBTypeTrue : kPSBTypeFalse); break;
    case PSBWriterValue::kInt:
    // Int and long share one path: AsLong widens an int, and AppendInt picks the width from the
    // value alone. A long that fits one byte is therefore written like a small int.
    case PSBWriterValue::kLong: AppendInt(out, value.AsLong()); break;
    case PSBWriterValue::kFloat: {
        const float f = value.AsFloat();
        if (f == 0.0f) { // -0.0 too
            out.push_back(kPSBTypeFloatZero);
        } else {
            out.push_back(kPSBTypeFloat);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            AppendLE(out, bits, 4);
        }
        break;
    }
    case PSBWriterValue::kDouble: {
        const double d = value.AsDouble();
        // A double zero of either sign also takes the float zero code, so it is one byte like a
        // float zero.
        if (d == 0.0) {
            out.push_back(kPSBTypeFloatZero);
        } else {
            out.push_back(kPSBTypeDouble);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            AppendLE(out, bits, 8);
        }
        break;
    }
    // at() relies on Collect and the numbering in Write having run first; a text missing from the
    // table throws.
    case PSBWriterValue::kString: AppendIndex(out, kPSBTypeString1, m_strings.at(value.AsString()->text)); break;
    case PSBWriterValue::kResource: {
        const PSBWriterValue::ResourceBlock* r = value.AsResource();
        const ResourceKey key{r->bytes.data(), static_cast<uint32_t>(r->bytes.size()), r->alignment};
        if (r->flags & PSBWriterValue::kExtraResourceFlag) {
            // Extra and normal resources have separate numberings and separate type codes.
            AppendIndex(out, kPSBTypeExtra1, m_extraResources.at(key));
        } else {
            AppendIndex(out, kPSBTypeResource1, m_resources.at(key));
        }
        break;
    }
    case PSBWriterValue::kList: EncodeList(*value.Items(), out); break;
    case PSBWriterValue::kObject: EncodeObject(*value.Members(), out); break;
    // Reached only for a kind outside the enum, which stops the program through PSBFatal.
    default: PSBFatal("psb: internal error: PSBWriterValue internaly destroyed.\n");
    }
}

uint32_t PSBWriter::EncodeChild(const PSBWriterValue& value, std::vector<uint8_t>& area, SiblingTable& table,
                                std::vector<uint8_t>& scratch) const
{
    // The offset is taken before anything is added, so it is relative to the start of the
    // container's area.
    const auto offset = static_cast<uint32_t>(area.size());
    if (!m_shareEqualValues) {
        EncodeValue(value, area);
        return offset;
    }
    scratch.clear();
    EncodeValue(value, scratch);
    const size_t hash = HashBytes(scratch);
    const uint32_t found = table.Find(scratch, hash);
    // For example, with the list [7, 7] the second 7 finds the first at offset 0, so the offsets
    // are {0, 0} and the area holds one copy.
    if (found != UINT32_MAX)
        return found;
    area.insert(area.end(), scratch.begin(), scratch.end());
    table.Add(hash, offset, static_cast<uint32_t>(scratch.size()));
    return offset;
}

void PSBWriter::EncodeList(const std::vector<PSBWriterValue>& items, std::vector<uint8_t>& out) const
{
    std::vector<uint8_t> area, scratch;
    std::vector<uint32_t> offsets;
    offsets.reserve(items.size());
    // With sharing off the table is still built, at its minimum size, but EncodeChild never uses
    // it.
    SiblingTable siblings(area, m_shareEqualValues ? items.size() : 0);
    // Children are encoded before the offset table is written, because the table's item width
    // depends on the largest offset.
    for (const PSBWriterValue& item : items)
        offsets.push_back(EncodeChild(item, area, siblings, scratch));
    // Layout: the list code, the packed offsets, then the children's bytes, with each offset
    // counted from the start of those bytes.
    out.push_back(kPSBTypeList);
    PSBEncodePackedArray(offsets, out);
    out.insert(out.end(), area.begin(), area.end());
}

void PSBWriter::EncodeObject(const std::map<std::string, PSBWriterValue>& members, std::vector<uint8_t>& out) const
{
    std::vector<uint8_t> area, scratch;
    std::vector<uint32_t> keyIndices, offsets;
    keyIndices.reserve(members.size());
    offsets.reserve(members.size());
    SiblingTable siblings(area, m_shareEqualValues ? members.size() : 0);
    // Members come in map order, which is key byte order, so key indices rise with each member.
    for (const auto& [key, member] : members) {
        keyIndices.push_back(m_keys.at(key));
        offsets.push_back(EncodeChild(member, area, siblings, scratch));
    }
    out.push_back(kPSBTypeObject);
    PSBEncodePackedArray(keyIndices, out);
    PSBEncodePackedArray(offsets, out);
    out.insert(out.end(), area.begin(), area.end());
}

namespace {

uint64_t RoundUp(uint64_t value, uint32_t alignment)
{
    // An alignment of 0 leaves the value as it is; otherwise it rounds up. For example,
    // RoundUp(10, 4) is 12.
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

// Offsets and lengths of one resource area, laid out with a counting stream.
struct ResourceArea {
    std::vector<const PSBWriter::ResourceKey*> order;
    std::vector<uint32_t> offsets, lengths;
    uint32_t largestAlignment = 0;
    uint64_t totalSize = 0;
    std::vector<uint8_t> packedOffsets, packedLengths;

    void Layout(std::map<PSBWriter::ResourceKey, uint32_t>& resources)
    {
        uint64_t count = 0;
        uint32_t index = 0;
        for (auto& [key, number] : resources) {
            // Writing the number back into the map gives EncodeValue the resource index, in the
            // same order as the offsets and lengths tables.
            number = index++;
            // Pointers to map keys stay valid because map nodes do not move while the map is
            // unchanged.
            order.push_back(&key);
            // Offsets are relative to the start of the data area. For example, a 5-byte then a
            // 3-byte resource, both aligned to 4, get offsets 0 and 8 and a total of 11.
            count = RoundUp(count, key.alignment);
            offsets.push_back(static_cast<uint32_t>(count));
            lengths.push_back(key.length);
            count += key.length;
            if (key.alignment > largestAlignment)
                largestAlignment = key.alignment;
        }
        totalSize = count;
        PSBEncodePackedArray(offsets, packedOffsets);
        PSBEncodePackedArray(lengths, packedLengths);
    }
};

class Emitter {
public:
    // Positions are counted from the stream's length at construction, so a stream that already
    // holds bytes still gets offsets from the start of the document.
    Emitter(PSBWriteStream& stream) : m_stream(stream), m_start(stream.Tell()) {}
    uint64_t Position() const { return m_stream.Tell() - m_start; }
    void Bytes(const std::vector<uint8_t>& bytes) { Raw(bytes.data(), bytes.size()); }
    void Raw(const void* data, size_t length)
    {
        if (length)
            m_stream.Write(data, static_cast<uint32_t>(length));
    }
    void PadTo(uint64_t position)
    {
        static const uint8_t kZeros[64] = {};
        // Writes zeros in chunks of up to 64 bytes until the position is reached; it writes
        // nothing when the position is already there or past.
        while (Position() < position)
            Raw(kZeros, std::min<uint64_t>(sizeof kZeros, position - Position()));
    }
    // Each resource at the offset its layout gave it. With alignments that
    // divide the largest one this is the next multiple of its alignment; with
    // others (say 3 and 4) padding by the absolute position would disagree with
    // the offsets table, so the table decides.
    void Resources(const ResourceArea& area, uint64_t dataOffset)
    {
        for (size_t i = 0; i < area.order.size(); ++i) {
            PadTo(dataOffset + area.offsets[i]);
            Raw(area.order[i]->data, area.order[i]->length);
        }
    }

private:
    PSBWriteStream& m_stream;
    uint32_t m_start;
};

void PutU32(uint8_t* at, uint64_t value)
{
    // Writes the low 32 bits in the host's byte order; Write checks that every offset fits before
    // any of them is stored.
    const auto v = static_cast<uint32_t>(value);
    std::memcpy(at, &v, 4);
}

} // namespace

bool PSBWriter::Write(const PSBWriterValue& root, PSBWriteStream& stream)
{
    // 1. Gather the key names, strings and resources of the tree.
    m_keys.clear();
    m_strings.clear();
    m_resources.clear();
    m_extraResources.clear();
    // Collect only gathers entries; their numbers are set below, and they must be set before
    // EncodeValue runs.
    Collect(root);

    // 2.-3. Key trie and key numbers (ranks in byte order).
    std::vector<std::string_view> sortedKeys;
    sortedKeys.reserve(m_keys.size());
    uint32_t index = 0;
    // Map order is byte order, so each key's number is its rank, and the key list passed to the
    // trie builder is sorted.
    for (auto& [key, number] : m_keys) {
        number = index++;
        sortedKeys.push_back(key);
    }
    const PSBKeyTrie trie = PSBBuildKeyTrie(sortedKeys);
    std::vector<uint8_t> trieBytes;
    // The trie is stored as three packed arrays written back to back: base, check, then terminal.
    PSBEncodePackedArray(trie.base, trieBytes);
    PSBEncodePackedArray(trie.check, trieBytes);
    PSBEncodePackedArray(trie.terminal, trieBytes);

    // 4. Strings.
    std::vector<uint32_t> stringOffsets;
    std::vector<uint8_t> stringData;
    index = 0;
    // Each text is followed by a zero byte. Its offset is where the text starts, so "a" and "bc"
    // get offsets 0 and 2.
    for (auto& [text, number] : m_strings) {
        number = index++;
        stringOffsets.push_back(static_cast<uint32_t>(stringData.size()));
        stringData.insert(stringData.end(), text.begin(), text.end());
        stringData.push_back(0);
    }

    // 5. Resources and extra resources.
    ResourceArea normal, extra;
    // Layout numbers the resources, and it must run before EncodeValue, which looks those numbers
    // up.
    normal.Layout(m_resources);
    extra.Layout(m_extraResources);

    // 6. The value area.
    std::vector<uint8_t> valueArea;
    // The value area starts with the root's encoding, so the root offset is the start of this
    // section.
    EncodeValue(root, valueArea);

    // 7. Packed tables.
    std::vector<uint8_t> packedStringOffsets;
    PSBEncodePackedArray(stringOffsets, packedStringOffsets);

    // 8.-9. Version and section offsets.
    const bool hasExtra = !m_extraResources.empty();
    const uint32_t version = hasExtra ? 4 : 3;
    const uint64_t headerLength = hasExtra ? kExtraHeaderLength : kHeaderLength;
    const uint64_t keyNames = headerLength;
    // Sections follow the header in a fixed order: key trie, values, string offsets, string data,
    // then resource tables. For example, a 44-byte header and a 20-byte trie put the root at 64.
    const uint64_t rootOffset = keyNames + trieBytes.size();
    const uint64_t stringOffsetsOffset = rootOffset + valueArea.size();
    const uint64_t stringDataOffset = stringOffsetsOffset + packedStringOffsets.size();
    uint64_t resourceOffsetsOffset = stringDataOffset + stringData.size();
    uint64_t extraOffsetsOffset = 0, extraLengthsOffset = 0, extraDataOffset = 0;
    // When extra resources are present, their tables and data come before the normal resource
    // tables, which are moved past the end of the extra data.
    if (hasExtra) {
        extraOffsetsOffset = resourceOffsetsOffset;
        extraLengthsOffset = extraOffsetsOffset + extra.packedOffsets.size();
        // The data area starts at a multiple of the largest alignment; the offsets from Layout are
        // counted from that start.
        extraDataOffset = RoundUp(extraLengthsOffset + extra.packedLengths.size(), extra.largestAlignment);
        resourceOffsetsOffset = extraDataOffset + extra.totalSize;
    }
    const uint64_t resourceLengthsOffset = resourceOffsetsOffset + normal.packedOffsets.size();
    const uint64_t resourceDataOffset =
        RoundUp(resourceLengthsOffset + normal.packedLengths.size(), normal.largestAlignment);
    // The normal resource data ends the document and every other section lies before it, so
    // checking this end covers every offset. Returning here happens before anything is written to
    // the stream.
    if (resourceDataOffset + normal.totalSize > 0xFFFFFFFFu)
        return false;

    // 10. Header.
    uint8_t header[kExtraHeaderLength] = {'P', 'S', 'B', 0};
    header[4] = static_cast<uint8_t>(version);
    PutU32(header + 8, keyNames);
    // Both fields hold the trie's start.
    PutU32(header + 12, keyNames);
    PutU32(header + 16, stringOffsetsOffset);
    PutU32(header + 20, stringDataOffset);
    PutU32(header + 24, resourceOffsetsOffset);
    PutU32(header + 28, resourceLengthsOffset);
    PutU32(header + 32, resourceDataOffset);
    PutU32(header + 36, rootOffset);
    if (hasExtra) {
        PutU32(header + 44, extraOffsetsOffset);
        PutU32(header + 48, extraLengthsOffset);
        PutU32(header + 52, extraDataOffset);
    }
    // The checksum is computed after every other field is set, so it must stay the last write into
    // the header.
    PutU32(header + 40, PSBObject::HeaderChecksum(header, version));

    // 11. Emit the sections in order.
    Emitter out(stream);
    // Only `headerLength` bytes are written, so a version 3 document leaves out the extra fields.
    out.Raw(header, headerLength);
    out.Bytes(trieBytes);
    out.Bytes(valueArea);
    out.Bytes(packedStringOffsets);
    out.Bytes(stringData);
    if (hasExtra) {
        out.Bytes(extra.packedOffsets);
        out.Bytes(extra.packedLengths);
        // The padding fills the gap that RoundUp left, so the data starts at the offset the header
        // records.
        out.PadTo(extraDataOffset);
        out.Resources(extra, extraDataOffset);
    }
    out.Bytes(normal.packedOffsets);
    out.Bytes(normal.packedLengths);
    out.PadTo(resourceDataOffset);
    out.Resources(normal, resourceDataOffset);
    return true;
}

bool PSBWriter::WriteToBytes(std::vector<uint8_t>* out, const PSBWriterValue& root)
{
    // The output is cleared first, so the stream starts at position 0 and a failed write leaves it
    // empty.
    out->clear();
    PSBBinaryWriteStream stream;
    // Swapping the caller's vector in and back out lets its storage be reused without copying the
    // written bytes.
    stream.Bytes().swap(*out);
    const bool written = Write(root, stream);
    stream.Bytes().swap(*out);
    return written;
}
