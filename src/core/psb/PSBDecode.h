#pragma once

// Decoding of the PSB byte format: type codes, little-endian payloads and the
// packed integer arrays that every table and container uses.
//
// All helpers take a pointer to a value's type byte and read in place. They
// trust their input: documents are checked once when they are loaded
// (PSBObject), and nothing here re-checks bounds.

#include <array>
#include <cstdint>
#include <cstring>

// Type bytes of the format.
enum PSBTypeCode : uint8_t {
    kPSBTypeInvalid = 0,
    kPSBTypeNull = 1,
    kPSBTypeTrue = 2,
    kPSBTypeFalse = 3,
    kPSBTypeIntZero = 4,
    kPSBTypeInt1 = 5,       // 5..8: signed 1..4 bytes
    kPSBTypeInt64_5 = 9,    // 9..12: signed 5..8 bytes
    kPSBTypeUInt1 = 13,     // 13..16: unsigned 1..4 bytes (packed array headers)
    kPSBTypeKeyIndex1 = 17, // 17..20: key index 1..4 bytes (version 1 object entries)
    kPSBTypeString1 = 21,   // 21..24: string index 1..4 bytes
    kPSBTypeResource1 = 25, // 25..28: resource index 1..4 bytes
    kPSBTypeFloatZero = 29,
    kPSBTypeFloat = 30,
    kPSBTypeDouble = 31,
    kPSBTypeList = 32,
    kPSBTypeObject = 33,
    kPSBTypeExtra1 = 34, // 34..37: extra resource index 1..4 bytes
};

// Internal class of a type byte (finer than the public PSBValueKind).
enum class PSBTypeClass : uint8_t {
    kInvalid,
    kNull,
    kBool,
    kInt,
    kInt64,
    kUInt,
    kKeyIndex,
    kString,
    kResource,
    kFloat,
    kDouble,
    kList,
    kObject,
    kExtraResource,
};

namespace psb_detail {

constexpr PSBTypeClass ClassOfCode(uint8_t code)
{
    if (code == 1)
        return PSBTypeClass::kNull;
    if (code == 2 || code == 3)
        return PSBTypeClass::kBool;
    if (code >= 4 && code <= 8)
        return PSBTypeClass::kInt;
    if (code >= 9 && code <= 12)
        return PSBTypeClass::kInt64;
    if (code >= 13 && code <= 16)
        return PSBTypeClass::kUInt;
    if (code >= 17 && code <= 20)
        return PSBTypeClass::kKeyIndex;
    if (code >= 21 && code <= 24)
        return PSBTypeClass::kString;
    if (code >= 25 && code <= 28)
        return PSBTypeClass::kResource;
    if (code == 29 || code == 30)
        return PSBTypeClass::kFloat;
    if (code == 31)
        return PSBTypeClass::kDouble;
    if (code == 32)
        return PSBTypeClass::kList;
    if (code == 33)
        return PSBTypeClass::kObject;
    if (code >= 34 && code <= 37)
        return PSBTypeClass::kExtraResource;
    return PSBTypeClass::kInvalid;
}

constexpr uint32_t ScalarSizeOfCode(uint8_t code)
{
    switch (ClassOfCode(code)) {
    case PSBTypeClass::kNull:
    case PSBTypeClass::kBool: return 1;
    case PSBTypeClass::kInt:
    case PSBTypeClass::kInt64: return 1 + (code - 4u);
    case PSBTypeClass::kUInt: return 1 + (code - 12u);
    case PSBTypeClass::kKeyIndex: return 1 + (code - 16u);
    case PSBTypeClass::kString: return 1 + (code - 20u);
    case PSBTypeClass::kResource: return 1 + (code - 24u);
    case PSBTypeClass::kExtraResource: return 1 + (code - 33u);
    case PSBTypeClass::kFloat: return code == kPSBTypeFloatZero ? 1 : 5;
    case PSBTypeClass::kDouble: return 9;
    default: return 0;
    }
}

// Per-code facts, looked up once per value on every read.
struct CodeInfo {
    PSBTypeClass typeClass;
    uint8_t scalarSize;
};

constexpr std::array<CodeInfo, 256> MakeCodeTable()
{
    std::array<CodeInfo, 256> table{};
    for (int code = 0; code < 256; ++code) {
        table[code] = {ClassOfCode(uint8_t(code)), uint8_t(ScalarSizeOfCode(uint8_t(code)))};
    }
    return table;
}
inline constexpr std::array<CodeInfo, 256> kCodeTable = MakeCodeTable();

} // namespace psb_detail

// Internal class of a type byte.
constexpr PSBTypeClass PSBClassOf(uint8_t code) { return psb_detail::kCodeTable[code].typeClass; }
// Byte length (type byte included) of a value that is not a list or object;
// 0 for lists, objects and invalid codes.
constexpr uint32_t PSBScalarSize(uint8_t code) { return psb_detail::kCodeTable[code].scalarSize; }

// Reads an unsigned little-endian number of 1 to 4 bytes.
inline uint32_t PSBReadUIntLE(const uint8_t* p, uint32_t width)
{
    switch (width) {
    case 1: return p[0];
    case 2: return uint32_t(p[0]) | uint32_t(p[1]) << 8;
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } // little-endian host
    default: return 0;
    }
}

// Reads an unsigned little-endian number of 1 to 8 bytes.
inline uint64_t PSBReadUInt64LE(const uint8_t* p, uint32_t width)
{
    uint64_t v = 0;
    for (uint32_t i = width; i-- > 0;)
        v = (v << 8) | p[i];
    return v;
}

inline uint32_t PSBReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The unsigned little-endian number of `width` (1 to 4) bytes that ends just
// before `end`, read with one 4-byte load and a shift instead of a branch per
// width. The load starts up to 3 bytes before the number: only for numbers
// with at least 4 - width readable bytes in front of them. Every packed-array
// item qualifies (its array's three or more header bytes come first), and so
// does every value payload inside a document (its header comes first).
inline uint32_t PSBReadUIntEndingAt(const uint8_t* end, uint32_t width)
{
    uint32_t v;
    std::memcpy(&v, end - 4, 4); // little-endian host
    return v >> (32 - 8 * width);
}

inline uint16_t PSBReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Unsigned payload of a code group (first code `base`, widths 1..4); 0 for other codes.
inline uint32_t PSBDecodeIndexOf(const uint8_t* p, uint8_t base)
{
    const uint32_t width = uint32_t(p[0]) - base + 1;
    return width - 1 < 4 ? PSBReadUIntLE(p + 1, width) : 0;
}

inline uint32_t PSBDecodeUInt(const uint8_t* p) { return PSBDecodeIndexOf(p, kPSBTypeUInt1); }
inline uint32_t PSBDecodeKeyIndex(const uint8_t* p) { return PSBDecodeIndexOf(p, kPSBTypeKeyIndex1); }
inline uint32_t PSBDecodeStringIndex(const uint8_t* p) { return PSBDecodeIndexOf(p, kPSBTypeString1); }
inline uint32_t PSBDecodeResourceIndex(const uint8_t* p) { return PSBDecodeIndexOf(p, kPSBTypeResource1); }
inline uint32_t PSBDecodeExtraIndex(const uint8_t* p) { return PSBDecodeIndexOf(p, kPSBTypeExtra1); }

// Codes 4..8: sign-extended 32-bit payload; 0 for any other code.
inline int32_t PSBDecodeInt(const uint8_t* p)
{
    const uint32_t width = uint32_t(p[0]) - kPSBTypeIntZero;
    if (width - 1 >= 4)
        return 0;
    const uint32_t shift = 32 - 8 * width;
    return int32_t(PSBReadUIntLE(p + 1, width) << shift) >> shift;
}

// Codes 9..12: sign-extended 64-bit payload; 0 for any other code.
inline int64_t PSBDecodeInt64(const uint8_t* p)
{
    const uint32_t width = uint32_t(p[0]) - kPSBTypeIntZero;
    if (width - 5 >= 4)
        return 0;
    const uint32_t shift = 64 - 8 * width;
    return int64_t(PSBReadUInt64LE(p + 1, width) << shift) >> shift;
}

// In-document forms of PSBDecodeInt / PSBDecodeInt64 for a type byte already
// known to be 5..8 / 9..12 at position 2 or later of a document: no width
// branches. (The first bytes of every document are the magic, whose bytes are
// no value codes, so an integer's type byte never sits before position 4.)
inline int32_t PSBDecodeIntInDocument(const uint8_t* p)
{
    const uint32_t width = uint32_t(p[0]) - kPSBTypeIntZero;
    uint32_t v;
    std::memcpy(&v, p + 1 + width - 4, 4);
    return int32_t(v) >> (32 - 8 * width);
}
inline int64_t PSBDecodeInt64InDocument(const uint8_t* p)
{
    const uint32_t width = uint32_t(p[0]) - kPSBTypeIntZero;
    uint64_t v;
    std::memcpy(&v, p + 1 + width - 8, 8);
    return int64_t(v) >> (64 - 8 * width);
}

// Code 30: the single; 0.0 for code 29 and for any other code.
inline float PSBDecodeFloat(const uint8_t* p)
{
    if (p[0] != kPSBTypeFloat)
        return 0.0f;
    float f;
    std::memcpy(&f, p + 1, 4);
    return f;
}

// Code 31: the double; 0.0 for any other code.
inline double PSBDecodeDouble(const uint8_t* p)
{
    if (p[0] != kPSBTypeDouble)
        return 0.0;
    double d;
    std::memcpy(&d, p + 1, 8);
    return d;
}

// A packed array of unsigned integers: a count header and an item-width
// header (each a uint code 13..16 with its payload), then `count` items of
// `itemWidth` bytes. Decoding the header reads at most 6 bytes.
struct PSBPackedArray {
    uint32_t encodedSize = 0;
    uint32_t count = 0;
    uint32_t itemWidth = 0;
    const uint8_t* items = nullptr;

    PSBPackedArray() = default;
    explicit PSBPackedArray(const uint8_t* p)
    {
        const uint32_t countWidth = uint32_t(p[0]) - 12;
        if (countWidth - 1 >= 4)
            return;
        count = PSBReadUIntLE(p + 1, countWidth);
        itemWidth = uint32_t(p[1 + countWidth]) - 12;
        items = p + 2 + countWidth;
        encodedSize = 2 + countWidth + count * itemWidth;
    }

    // The array at p inside a checked document, with its count read in one
    // load (p has the document's magic and a type byte in front of it).
    static PSBPackedArray InDocument(const uint8_t* p)
    {
        PSBPackedArray array;
        if (p[0] == kPSBTypeUInt1 && p[2] == kPSBTypeUInt1) { // one-byte count and items: the common small array
            array.count = p[1];
            array.itemWidth = 1;
            array.items = p + 3;
            array.encodedSize = 3 + array.count;
            return array;
        }
        const uint32_t countWidth = uint32_t(p[0]) - 12;
        if (countWidth - 1 >= 4)
            return array;
        array.count = PSBReadUIntEndingAt(p + 1 + countWidth, countWidth);
        array.itemWidth = uint32_t(p[1 + countWidth]) - 12;
        array.items = p + 2 + countWidth;
        array.encodedSize = 2 + countWidth + array.count * array.itemWidth;
        return array;
    }

    // Item i; the caller keeps i below count. An array whose item width is not
    // 1 to 4 is fatal.
    uint32_t Get(uint32_t i) const
    {
        if (itemWidth - 1 >= 4) [[unlikely]]
            return UninitializedAccess();
        return PSBReadUIntEndingAt(items + (size_t(i) + 1) * itemWidth, itemWidth);
    }

private:
    [[noreturn]] static uint32_t UninitializedAccess();
};
