#pragma once

// PSBWriter: builds PSB documents from a tree of PSBWriterValue.
//
// The output is deterministic: keys, strings and resources are numbered in
// ascending byte order, integers take their shortest encoding, every zero
// float or double is the one-byte code 29, equal encodings among the siblings
// of one list or object are stored once, and the sections follow a fixed
// order. Documents are written as version 3 (44-byte header), or version 4
// (56-byte header) when the tree holds an extra resource.
//
// Values hold their strings, resources, lists and objects in shared,
// reference-counted blocks: copying a PSBWriterValue shares the block, so a
// change through one copy is seen by the others. Values and the writer are
// used by one thread at a time.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The byte sink of a write.
class PSBWriteStream {
public:
    virtual ~PSBWriteStream() = default;
    // Bytes written so far.
    virtual uint32_t Tell() const = 0;
    virtual void Write(const void* data, uint32_t length) = 0;
};

// Appends to a growable byte array.
class PSBBinaryWriteStream : public PSBWriteStream {
public:
    uint32_t Tell() const override { return static_cast<uint32_t>(m_bytes.size()); }
    void Write(const void* data, uint32_t length) override;
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Counts written bytes without keeping them; lays out padded areas before
// anything is written.
class PSBDummyWriteStream : public PSBWriteStream {
public:
    uint32_t Tell() const override { return m_count; }
    void Write(const void*, uint32_t length) override { m_count += length; }

private:
    uint32_t m_count = 0;
};

class PSBWriterValue {
public:
    enum Kind : uint32_t {
        kNull = 1,
        kBool = 2,
        kInt = 3,
        kLong = 4,
        kString = 7,
        kResource = 8,
        kFloat = 10,
        kDouble = 11,
        kList = 12,
        kObject = 13,
    };

    // Flag bit of a resource block: an extra resource (stored in the version 4
    // extra tables).
    static constexpr uint32_t kExtraResourceFlag = 1;

    struct StringBlock {
        uint32_t refs;
        std::string text;
    };
    struct ResourceBlock {
        uint32_t refs;
        std::vector<uint8_t> bytes; // owned copy; data pointer and length
        uint32_t alignment;         // 0 = none
        uint32_t flags;
    };
    struct ListBlock;
    struct ObjectBlock;

    PSBWriterValue() = default; // null
    PSBWriterValue(const PSBWriterValue& other);
    PSBWriterValue(PSBWriterValue&& other) noexcept;
    PSBWriterValue& operator=(const PSBWriterValue& other);
    PSBWriterValue& operator=(PSBWriterValue&& other) noexcept;
    ~PSBWriterValue() { Reset(); }

    // Drops this value's reference to its block (destroying the block and its
    // contents with the last reference) and makes the value null.
    void Reset();

    void SetNull() { Reset(); }
    void SetBool(bool value);
    void SetInt(int32_t value);
    // Written with the shortest code: as an int when it fits 32 bits.
    void SetLong(int64_t value);
    void SetFloat(float value);
    void SetDouble(double value);
    // Texts (strings and keys) end at their first zero byte, as in the format.
    void SetString(std::string_view text);
    // A resource holding its own copy of `length` bytes, placed at a multiple of
    // `alignment` (0 = no alignment) in the resource data; an extra resource
    // goes into the version 4 extra tables. Use alignments that divide each
    // other (the engine uses 4): the resource data area starts at a multiple of
    // the largest one only.
    void SetResource(const void* data, size_t length, uint32_t alignment = 4, bool extra = false);
    // A 16-byte resource with alignment 4.
    void SetBlob16(const uint8_t bytes[16]);
    // An empty list (or object) in place of the current value.
    void SetList();
    void SetObject();

    // Makes the value a list if it is not one, appends a null item and returns
    // it. The reference is valid until the next Append on this list.
    PSBWriterValue& Append();
    // Makes the value an object if it is not one and returns the member of that
    // key, inserting a null member when absent.
    PSBWriterValue& Member(std::string_view key);

    Kind GetKind() const { return m_kind; }
    bool AsBool() const { return m_kind == kBool && m_payload.b; }
    int32_t AsInt() const { return m_kind == kInt ? m_payload.i : 0; }
    int64_t AsLong() const { return m_kind == kLong ? m_payload.l : m_kind == kInt ? m_payload.i : 0; }
    float AsFloat() const { return m_kind == kFloat ? m_payload.f : 0.0f; }
    double AsDouble() const { return m_kind == kDouble ? m_payload.d : 0.0; }
    const StringBlock* AsString() const { return m_kind == kString ? m_payload.string : nullptr; }
    const ResourceBlock* AsResource() const { return m_kind == kResource ? m_payload.resource : nullptr; }
    // Items of a list (null when not a list).
    const std::vector<PSBWriterValue>* Items() const;
    // Members of an object, in key order (null when not an object).
    const std::map<std::string, PSBWriterValue>* Members() const;

private:
    void Retain();

    Kind m_kind = kNull;
    union Payload {
        bool b;
        int32_t i;
        int64_t l;
        float f;
        double d;
        StringBlock* string;
        ResourceBlock* resource;
        ListBlock* list;
        ObjectBlock* object;
    } m_payload{};
};

struct PSBWriterValue::ListBlock {
    uint32_t refs;
    std::vector<PSBWriterValue> items;
};
struct PSBWriterValue::ObjectBlock {
    uint32_t refs;
    std::map<std::string, PSBWriterValue> members; // std::string orders bytes as unsigned
};

class PSBWriter {
public:
    PSBWriter() = default;

    // Header lengths of the documents written: version 3, and version 4 (with extra resources).
    static constexpr uint32_t kHeaderLength = 44;
    static constexpr uint32_t kExtraHeaderLength = 56;

    // Equal sibling encodings stored once (on after construction).
    void SetShareEqualValues(bool share) { m_shareEqualValues = share; }
    bool ShareEqualValues() const { return m_shareEqualValues; }

    // Serialises the tree under `root` to `stream`. Returns false, writing
    // nothing, when the document would not fit the format's 32-bit offsets.
    bool Write(const PSBWriterValue& root, PSBWriteStream& stream);
    // Clears `out` and writes the document into it.
    bool WriteToBytes(std::vector<uint8_t>* out, const PSBWriterValue& root);

    // Lexicographic order of resources: alignment, then length, then bytes.
    struct ResourceKey {
        const uint8_t* data;
        uint32_t length;
        uint32_t alignment;
        bool operator<(const ResourceKey& other) const;
    };

private:
    void Collect(const PSBWriterValue& value);
    void EncodeValue(const PSBWriterValue& value, std::vector<uint8_t>& out) const;
    void EncodeList(const std::vector<PSBWriterValue>& items, std::vector<uint8_t>& out) const;
    void EncodeObject(const std::map<std::string, PSBWriterValue>& members, std::vector<uint8_t>& out) const;
    // Encodes one item or member into `area`, sharing an equal sibling encoding
    // when sharing is on; returns its offset in the area.
    class SiblingTable;
    uint32_t EncodeChild(const PSBWriterValue& value, std::vector<uint8_t>& area, SiblingTable& siblings,
                         std::vector<uint8_t>& scratch) const;

    std::map<std::string, uint32_t> m_keys;
    std::map<std::string, uint32_t> m_strings;
    std::map<ResourceKey, uint32_t> m_resources;
    std::map<ResourceKey, uint32_t> m_extraResources;
    bool m_shareEqualValues = true;
};

// Encodes `values` as a packed array: the smallest count width, then the
// smallest item width that holds the largest item (width 1 when empty).
void PSBEncodePackedArray(const std::vector<uint32_t>& values, std::vector<uint8_t>& out);
