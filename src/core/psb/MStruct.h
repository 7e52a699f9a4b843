#pragma once

// MStruct: a fixed-size binary record laid out from a struct description held
// in a PSB document, with typed access through MStructValue cursors.
//
// The struct config is a PSB object whose keys are struct names; each struct
// is an object whose keys are field names; each field is a list [type code,
// arguments...]:
//   1 bool, 2 int8, 3 int16, 4 int32, 5 float          (no arguments)
//   6 string [n], 7 wide string [n]                      (n characters / UTF-16 units)
//   8 struct [name]
//   9 flags [bits], 10 int8[n], 11 int16[n], 12 int32[n], 13 float[n]
//   14 string array [n, m], 15 wide string array [n, m], 16 struct array [name, m]
// Fields are packed in stored order (ascending byte order of their names)
// with no padding; values are little-endian. A code outside 1..16 is a field
// of size 0. A config that does not parse, refers to a missing or empty
// struct, has structs that refer to each other, uses negative counts or asks
// for a record above kMaxRecordSize leaves the record invalid with size 0.
// Problem() then says why in one sentence that names the struct or field; it
// also names a field of an unknown code (which the record keeps, at size 0).
//
// The record bytes are allocated zero-filled on first use and may be released
// (they read as zeros again afterwards). Cursors hold a plain pointer to their
// record and byte offsets, and stay valid while the record lives.
//
// Cursor operations trust the caller for kinds, names and indices (the script
// classes check first), but never read or write outside the record: an access
// that would is ignored (reads give zero or "").

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/core/psb/PSBObject.h"

struct MStructField {
    uint32_t type = 0;
    std::string name;
    uint32_t offset = 0;       // within its struct
    uint32_t size = 0;         // bytes
    std::string structName;    // codes 8 and 16
    uint32_t elementSize = 0;  // codes 10..16: bytes per element
    uint32_t elementCount = 0; // n for codes 9..13, m for 14..16
    uint32_t stringLength = 0; // n for codes 6, 7, 14, 15
};

struct MStructDef {
    std::vector<MStructField> fields; // layout order
    std::unordered_map<std::string, uint32_t> fieldIndex;
    uint32_t size = 0;
    bool resolved = false;
};

enum MStructKind : uint32_t {
    kMStructNone = 0,
    kMStructBool = 1,
    kMStructInt = 2,
    kMStructFloat = 3,
    kMStructString = 4,
    kMStructArray = 5,
    kMStructStruct = 6,
};

class MStruct;

class MStructValue {
public:
    MStructValue() = default;

    // 5 for an array field (codes 9..16), 6 for a struct, else by element type:
    // 1 bool, 2 int, 3 float, 4 string, 0 none.
    MStructKind Kind() const;

    // Named field of a struct cursor (kind 0 cursor when the name is absent).
    MStructValue Field(std::string_view name) const;
    bool HasField(std::string_view name) const;
    // Name of the first field (name null) or of the field after `name`, in
    // layout order; null after the last or for an unknown name.
    const std::string* FieldNameAfter(const std::string* name) const;

    // Element count of an array field (bits for flags).
    uint32_t Count() const;
    // Element i of an array field: a struct cursor for struct arrays, otherwise
    // a scalar cursor (flags give bools, 10..13 numbers, 14 and 15 strings).
    // A kind 0 cursor when i is not below Count().
    MStructValue Element(uint32_t i) const;

    bool GetBit() const;
    void SetBit(bool value) const;
    int32_t GetInt() const;
    void SetInt(int32_t value) const; // truncated to the field width
    float GetFloat() const;
    void SetFloat(float value) const;
    // Strings: bytes up to the first zero (wide strings converted to UTF-8);
    // "" for other kinds. SetString cuts to the field length (bytes or UTF-16
    // units) and terminates with a zero.
    std::string GetString() const;
    void SetString(std::string_view text) const;

    // Raw copies at the cursor's offset, cut at the end of the record.
    void WriteBytes(const void* source, size_t length) const;
    void ReadBytes(void* target, size_t length) const;

    // Flags fields.
    uint32_t CountAllFlags() const;
    bool AllFlagsSet() const;
    bool AnyFlagSet() const;
    uint32_t CountFlags(std::span<const uint32_t> bits) const;
    bool AndFlags(std::span<const uint32_t> bits) const;
    bool OrFlags(std::span<const uint32_t> bits) const;

    // Zeroes an array field, a struct, or a scalar's full width (a flag
    // element: its bit).
    void Clear() const;

    // Converting copy from `source` by this cursor's kind (see MStruct.cpp).
    void Assign(const MStructValue& source) const;

    MStruct* Record() const { return m_record; }
    uint32_t Offset() const { return m_offset; }
    const MStructField* ArrayField() const { return m_arrayField; }
    const MStructDef* Struct() const { return m_struct; }
    uint32_t ElementType() const { return m_elementType; }
    uint32_t Index() const { return m_index; }
    uint32_t StringLength() const { return m_stringLength; }

private:
    friend class MStruct;

    // Address of `width` bytes at `offset`, or null when outside the record.
    uint8_t* At(uint64_t offset, uint64_t width) const;
    // Offset and width of this scalar (one element).
    uint64_t ScalarOffset() const;
    uint32_t ScalarWidth() const;

    MStruct* m_record = nullptr;
    uint32_t m_offset = 0;
    const MStructField* m_arrayField = nullptr;
    const MStructDef* m_struct = nullptr;
    uint32_t m_elementType = 0;
    uint32_t m_index = 0;
    uint32_t m_stringLength = 0;
    bool m_flagBit = false; // an element of a flags field
};

class MStruct {
public:
    // Largest record a config may describe: what a save needs with room to spare (a game's
    // flags, counters, texts and a backlog fit in well under a megabyte), and no more, since a
    // record is allocated and filled whole, copied at every save and written to disk.
    static constexpr uint32_t kMaxRecordSize = 16u << 20;

    // Parses the config; never fails (see IsValid).
    MStruct(std::string rootName, const PSBValueRef& config);
    MStruct(std::string rootName, const PSBObject& config);
    virtual ~MStruct() = default;

    MStruct(const MStruct&) = delete;
    MStruct& operator=(const MStruct&) = delete;

    bool IsValid() const { return m_valid; }
    // Why the config was refused, naming the struct or field ("field
    // \"root.count\" is [4, 4]: type 4 (int32) is written [4]"); for a valid
    // record, the first field of an unknown code; empty otherwise.
    const std::string& Problem() const { return m_problem; }
    uint32_t Size() const { return m_size; }
    const std::string& RootName() const { return m_rootName; }

    // The record bytes, allocated zero-filled on first use.
    uint8_t* Data();
    bool HasData() const { return m_data != nullptr; }
    // Frees the bytes; the next use allocates them zero-filled again.
    void ReleaseData() { m_data.reset(); }

    // Cursor on the root struct (kind 0 when the record is invalid).
    MStructValue Root();

    const MStructDef* FindStruct(const std::string& name) const;

private:
    bool Parse(const PSBValueRef& config);
    // False with `why` set when the description does not lay out a field.
    bool ParseField(const PSBValueRef& config, const std::string& name, const PSBValueRef& description,
                    MStructField* field, std::string* why);
    bool Resolve();

    bool m_valid = false;
    std::map<std::string, MStructDef> m_structs;
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size = 0;
    std::string m_rootName;
    std::string m_problem;
};
