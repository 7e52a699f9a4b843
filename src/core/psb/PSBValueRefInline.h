#pragma once

// Inline bodies of the PSBValueRef accessors that a full walk of a document
// calls for every value. Included at the end of PSBObject.h.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "src/core/base/MSaturatingInt.h"

namespace psb_detail {

[[noreturn]] void UnknownTypeFatal();
[[noreturn]] void UninitializedArrayFatal();
[[noreturn]] void ConvertFatal(const char* message, const PSBObject* document);

inline constexpr PSBValueKind kKindOfClass[] = {
    kPSBKindNull,     // invalid (fatal before use)
    kPSBKindNull,     // null
    kPSBKindBool,     // bool
    kPSBKindInt,      // int
    kPSBKindInt,      // int64
    kPSBKindNull,     // uint (fatal before use)
    kPSBKindNull,     // key index (fatal before use)
    kPSBKindString,   // string
    kPSBKindResource, // resource
    kPSBKindFloat,    // float
    kPSBKindFloat,    // double
    kPSBKindList,     // list
    kPSBKindObject,   // object
    kPSBKindResource, // extra resource
};

inline constexpr uint8_t kNotAValue = 0xFF;

// Public kind of each type byte in one byte (kNotAValue for codes that are no value).
constexpr std::array<uint8_t, 256> MakeKindTable()
{
    std::array<uint8_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        const PSBTypeClass c = PSBClassOf(uint8_t(code));
        table[code] = (c == PSBTypeClass::kInvalid || c == PSBTypeClass::kUInt || c == PSBTypeClass::kKeyIndex)
                          ? kNotAValue
                          : static_cast<uint8_t>(kKindOfClass[static_cast<int>(c)]);
    }
    return table;
}
inline constexpr std::array<uint8_t, 256> kKindOfCode = MakeKindTable();

} // namespace psb_detail

inline const uint8_t* PSBValueRef::TypeByte() const { return m_document ? m_document->m_data + m_position : nullptr; }

inline PSBValueKind PSBValueRef::Kind() const
{
    if (!m_document)
        return kPSBKindNull;
    const uint8_t kind = psb_detail::kKindOfCode[m_document->m_data[m_position]];
    if (kind == psb_detail::kNotAValue) [[unlikely]]
        psb_detail::UnknownTypeFatal();
    return static_cast<PSBValueKind>(kind);
}

inline int32_t PSBValueRef::ToInt() const
{
    const uint8_t* p = TypeByte();
    const uint8_t code = p ? p[0] : 0;
    if (code - uint32_t(kPSBTypeInt1) < 4u)
        return PSBDecodeIntInDocument(p); // the common case first
    switch (PSBClassOf(code)) {
    case PSBTypeClass::kInt: return code == kPSBTypeIntZero ? 0 : PSBDecodeIntInDocument(p);
    case PSBTypeClass::kInt64: return static_cast<int32_t>(static_cast<uint64_t>(PSBDecodeInt64InDocument(p)));
    case PSBTypeClass::kBool: return code == kPSBTypeTrue ? 1 : 0;
    case PSBTypeClass::kFloat: return SaturatingInt(PSBDecodeFloat(p));
    case PSBTypeClass::kDouble: return SaturatingInt(PSBDecodeDouble(p));
    default: psb_detail::ConvertFatal("psb: can't convert value to int.\n", m_document);
    }
}

inline bool PSBValueRef::ToBool() const
{
    const uint8_t* p = TypeByte();
    const uint8_t code = p ? p[0] : 0;
    switch (PSBClassOf(code)) {
    case PSBTypeClass::kBool: return code == kPSBTypeTrue;
    case PSBTypeClass::kInt: return code != kPSBTypeIntZero && PSBDecodeIntInDocument(p) != 0;
    case PSBTypeClass::kInt64: return PSBDecodeInt64InDocument(p) != 0;
    case PSBTypeClass::kFloat: return PSBDecodeFloat(p) != 0.0f; // NaN != 0: true
    case PSBTypeClass::kDouble: return PSBDecodeDouble(p) != 0.0;
    default: psb_detail::ConvertFatal("psb: can't convert value to bool.\n", m_document);
    }
}

inline int64_t PSBValueRef::ToInt64() const
{
    const uint8_t* p = TypeByte();
    const uint8_t code = p ? p[0] : 0;
    if (code - uint32_t(kPSBTypeInt1) < 4u)
        return PSBDecodeIntInDocument(p); // the common case first
    switch (PSBClassOf(code)) {
    case PSBTypeClass::kInt: return code == kPSBTypeIntZero ? 0 : PSBDecodeIntInDocument(p);
    case PSBTypeClass::kInt64: return PSBDecodeInt64InDocument(p);
    case PSBTypeClass::kBool: return code == kPSBTypeTrue ? 1 : 0;
    case PSBTypeClass::kFloat: return SaturatingInt<int64_t>(PSBDecodeFloat(p));
    case PSBTypeClass::kDouble: return SaturatingInt<int64_t>(PSBDecodeDouble(p));
    default: psb_detail::ConvertFatal("psb: can't convert value to long int.\n", m_document);
    }
}

inline float PSBValueRef::ToFloat() const
{
    const uint8_t* p = TypeByte();
    const uint8_t code = p ? p[0] : 0;
    if (code == kPSBTypeFloat) { // the common case first, without the class dispatch
        float f;
        std::memcpy(&f, p + 1, 4);
        return f;
    }
    switch (PSBClassOf(code)) {
    case PSBTypeClass::kFloat: return PSBDecodeFloat(p);
    case PSBTypeClass::kDouble: return static_cast<float>(PSBDecodeDouble(p));
    case PSBTypeClass::kInt: return code == kPSBTypeIntZero ? 0.0f : static_cast<float>(PSBDecodeIntInDocument(p));
    case PSBTypeClass::kInt64: return static_cast<float>(static_cast<double>(PSBDecodeInt64InDocument(p)));
    case PSBTypeClass::kBool: return code == kPSBTypeTrue ? 1.0f : 0.0f;
    default: psb_detail::ConvertFatal("psb: can't convert value to float.\n", m_document);
    }
}

inline double PSBValueRef::ToDouble() const
{
    const uint8_t* p = TypeByte();
    const uint8_t code = p ? p[0] : 0;
    if (code == kPSBTypeFloat) { // the common case first, as in ToFloat
        float f;
        std::memcpy(&f, p + 1, 4);
        return f;
    }
    switch (PSBClassOf(code)) {
    case PSBTypeClass::kDouble: return PSBDecodeDouble(p);
    case PSBTypeClass::kFloat: return PSBDecodeFloat(p);
    case PSBTypeClass::kInt: return PSBDecodeInt(p);
    case PSBTypeClass::kInt64: return static_cast<double>(PSBDecodeInt64(p));
    case PSBTypeClass::kBool: return code == kPSBTypeTrue ? 1.0 : 0.0;
    default: psb_detail::ConvertFatal("psb: can't convert value to float.\n", m_document);
    }
}

inline const char* PSBValueRef::ToString() const
{
    if (!m_document)
        return "";
    return m_document->StringAt(PSBDecodeStringIndex(m_document->m_data + m_position));
}

inline uint32_t PSBValueRef::ResourceSize() const
{
    const uint8_t* p = TypeByte();
    if (!p)
        return 0;
    switch (PSBClassOf(p[0])) {
    case PSBTypeClass::kResource: return m_document->ResourceSize(PSBDecodeResourceIndex(p));
    case PSBTypeClass::kExtraResource: return m_document->ExtraResourceSize(PSBDecodeExtraIndex(p));
    default: return 0;
    }
}

inline uint32_t PSBValueRef::Count() const
{
    if (!m_document)
        return 0;
    const uint8_t* p = m_document->m_data + m_position;
    if (p[0] != kPSBTypeList && p[0] != kPSBTypeObject)
        return 0;
    return PSBPackedArray(p + 1).count;
}

inline PSBValueRef PSBValueRef::Item(uint32_t i) const
{
    if (!m_document)
        return {};
    const uint8_t* p = m_document->m_data + m_position;
    if (p[0] != kPSBTypeList)
        return {};
    const PSBPackedArray offsets(p + 1);
    if (i >= offsets.count)
        return {};
    return PSBValueRef(m_document, m_position + 1 + offsets.encodedSize + offsets.Get(i));
}

inline PSBChildren PSBValueRef::Children() const
{
    PSBChildren children;
    if (!m_document)
        return children;
    const uint8_t* p = m_document->m_data + m_position;
    PSBPackedArray offsets;
    if (p[0] == kPSBTypeList) {
        offsets = PSBPackedArray::InDocument(p + 1);
        children.m_base = m_position + 1 + offsets.encodedSize;
    } else if (p[0] == kPSBTypeObject) {
        if (m_document->m_version == 1) {
            offsets = PSBPackedArray::InDocument(p + 1);
            children.m_base = m_position + 1 + offsets.encodedSize;
            children.m_entries = true;
        } else {
            children.m_keys = PSBPackedArray::InDocument(p + 1);
            offsets = PSBPackedArray::InDocument(p + 1 + children.m_keys.encodedSize);
            children.m_base = m_position + 1 + children.m_keys.encodedSize + offsets.encodedSize;
        }
    } else {
        return children;
    }
    children.m_document = m_document;
    children.m_count = offsets.count;
    // Always 1 to 4 in a checked container; any other width (a cursor placed
    // elsewhere by hand) leaves 0, and At is fatal as for an unset array.
    if (offsets.itemWidth - 1 < 4) {
        children.m_width = static_cast<uint8_t>(offsets.itemWidth);
        children.m_shift = static_cast<uint8_t>(32 - 8 * offsets.itemWidth);
        children.m_firstItemEnd = offsets.items + offsets.itemWidth;
    }
    return children;
}

inline uint32_t PSBChildren::OffsetAt(uint32_t i) const
{
    if (m_width == 0) [[unlikely]]
        psb_detail::UninitializedArrayFatal();
    uint32_t offset;
    std::memcpy(&offset, m_firstItemEnd + size_t(i) * m_width - 4, 4); // little-endian host
    return offset >> m_shift;
}

inline uint32_t PSBChildren::PositionAt(uint32_t i) const
{
    uint32_t position = m_base + OffsetAt(i);
    if (m_entries) [[unlikely]]
        position += PSBScalarSize(m_document->m_data[position]);
    return position;
}

inline PSBValueRef PSBChildren::At(uint32_t i) const { return PSBValueRef(m_document, PositionAt(i)); }

namespace psb_detail {

// The index of `width` bytes (1 to 4) after the type byte at p; the load may start before p (every
// type byte of a value has the document's magic in front of it).
inline uint32_t IndexAfter(const uint8_t* p, uint32_t width) { return PSBReadUIntEndingAt(p + 1 + width, width); }

// Hands one child to the visitor. Each call site gets a PSBChild of its own: a visitor that passes
// the child on (to walk a list or object) then makes only that child live in memory, and every
// other child stays in registers with none of its fields stored.
template <class Visit, class Fill>
[[gnu::always_inline]] inline void HandOut(Visit& visit, const PSBObject& document, uint32_t position, uint32_t index,
                                           PSBValueKind kind, Fill fill)
{
    PSBChild child;
    child.value = PSBValueRef(&document, position);
    child.index = index;
    child.kind = kind;
    fill(child);
    visit(static_cast<const PSBChild&>(child));
}

// Kind and scalar of the value whose type byte is at `position`, handed to visit. The visit is
// made in each case of the type byte: inlined there, a visitor's own test of the kind is decided
// by the compiler, so that each value is dispatched once and its scalar stays in a register.
template <class Visit>
[[gnu::always_inline]] inline void DecodeAndVisit(const PSBObject& document, const uint8_t* data, uint32_t position,
                                                  uint32_t index, Visit& visit)
{
    const uint8_t* const p = data + position;
    const uint8_t code = p[0];
    // Singles first, with one test instead of the table jump: coordinates, times, colours and
    // meshes make them the most common value of motion and layout documents.
    if (code == kPSBTypeFloat) [[likely]] {
        float f;
        std::memcpy(&f, p + 1, 4);
        HandOut(visit, document, position, index, kPSBKindFloat, [f](PSBChild& c) { c.number = f; });
        return;
    }
    switch (code) {
    case kPSBTypeInt1:
    case kPSBTypeInt1 + 1:
    case kPSBTypeInt1 + 2:
    case kPSBTypeInt1 + 3: {
        const int64_t v = PSBDecodeIntInDocument(p);
        HandOut(visit, document, position, index, kPSBKindInt, [v](PSBChild& c) { c.integer = v; });
        return;
    }
    case kPSBTypeInt64_5:
    case kPSBTypeInt64_5 + 1:
    case kPSBTypeInt64_5 + 2:
    case kPSBTypeInt64_5 + 3: {
        const int64_t v = PSBDecodeInt64InDocument(p);
        HandOut(visit, document, position, index, kPSBKindInt, [v](PSBChild& c) { c.integer = v; });
        return;
    }
    case kPSBTypeIntZero:
        HandOut(visit, document, position, index, kPSBKindInt, [](PSBChild& c) { c.integer = 0; });
        return;
    case kPSBTypeFloatZero:
        HandOut(visit, document, position, index, kPSBKindFloat, [](PSBChild& c) { c.number = 0.0; });
        return;
    case kPSBTypeDouble: {
        double d;
        std::memcpy(&d, p + 1, 8);
        HandOut(visit, document, position, index, kPSBKindFloat, [d](PSBChild& c) { c.number = d; });
        return;
    }
    case kPSBTypeString1:
    case kPSBTypeString1 + 1:
    case kPSBTypeString1 + 2:
    case kPSBTypeString1 + 3: {
        const char* text = document.StringAt(IndexAfter(p, code - kPSBTypeString1 + 1u));
        HandOut(visit, document, position, index, kPSBKindString, [text](PSBChild& c) { c.text = text; });
        return;
    }
    case kPSBTypeList:
        HandOut(visit, document, position, index, kPSBKindList, [](PSBChild& c) { c.integer = 0; });
        return;
    case kPSBTypeObject:
        HandOut(visit, document, position, index, kPSBKindObject, [](PSBChild& c) { c.integer = 0; });
        return;
    case kPSBTypeTrue:
    case kPSBTypeFalse: {
        const bool b = code == kPSBTypeTrue;
        HandOut(visit, document, position, index, kPSBKindBool, [b](PSBChild& c) {
            c.integer = 0;
            c.boolean = b;
        });
        return;
    }
    case kPSBTypeNull:
        HandOut(visit, document, position, index, kPSBKindNull, [](PSBChild& c) { c.integer = 0; });
        return;
    case kPSBTypeResource1:
    case kPSBTypeResource1 + 1:
    case kPSBTypeResource1 + 2:
    case kPSBTypeResource1 + 3: {
        const uint32_t size = document.ResourceSize(IndexAfter(p, code - kPSBTypeResource1 + 1u));
        HandOut(visit, document, position, index, kPSBKindResource, [size](PSBChild& c) {
            c.integer = 0;
            c.resourceSize = size;
        });
        return;
    }
    case kPSBTypeExtra1:
    case kPSBTypeExtra1 + 1:
    case kPSBTypeExtra1 + 2:
    case kPSBTypeExtra1 + 3: {
        const uint32_t size = document.ExtraResourceSize(IndexAfter(p, code - kPSBTypeExtra1 + 1u));
        HandOut(visit, document, position, index, kPSBKindResource, [size](PSBChild& c) {
            c.integer = 0;
            c.resourceSize = size;
        });
        return;
    }
    default: UnknownTypeFatal();
    }
}

} // namespace psb_detail

template <class Visit>
inline void PSBChildren::ForEach(Visit&& visit) const
{
    if (m_count == 0)
        return;
    if (m_width == 0) [[unlikely]]
        psb_detail::UninitializedArrayFatal();
    const PSBObject& document = *m_document;
    const uint8_t* const data = document.m_data;
    if (m_entries) [[unlikely]] {
        // Version 1 objects: each member follows its key index.
        for (uint32_t i = 0; i < m_count; ++i)
            psb_detail::DecodeAndVisit(document, data, PositionAt(i), i, visit);
        return;
    }
    if (m_width == 1) {
        // The common small container: one byte per offset.
        const uint8_t* const items = m_firstItemEnd - 1;
        for (uint32_t i = 0; i < m_count; ++i)
            psb_detail::DecodeAndVisit(document, data, m_base + items[i], i, visit);
        return;
    }
    const uint8_t* item = m_firstItemEnd - 4;
    for (uint32_t i = 0; i < m_count; ++i, item += m_width) {
        uint32_t offset;
        std::memcpy(&offset, item, 4); // little-endian host; see OffsetAt
        psb_detail::DecodeAndVisit(document, data, m_base + (offset >> m_shift), i, visit);
    }
}

inline bool PSBChild::ToBool() const
{
    switch (kind) {
    case kPSBKindBool: return boolean;
    case kPSBKindInt: return integer != 0;
    case kPSBKindFloat: return number != 0.0; // NaN != 0: true
    default: return value.ToBool();           // fails as the accessor does
    }
}

inline int32_t PSBChild::ToInt() const
{
    switch (kind) {
    case kPSBKindInt: return static_cast<int32_t>(static_cast<uint64_t>(integer));
    case kPSBKindFloat: return SaturatingInt(number);
    case kPSBKindBool: return boolean ? 1 : 0;
    default: return value.ToInt();
    }
}

inline int64_t PSBChild::ToInt64() const
{
    switch (kind) {
    case kPSBKindInt: return integer;
    case kPSBKindFloat: return SaturatingInt<int64_t>(number);
    case kPSBKindBool: return boolean ? 1 : 0;
    default: return value.ToInt64();
    }
}

inline float PSBChild::ToFloat() const
{
    switch (kind) {
    case kPSBKindFloat:
        return static_cast<float>(number); // a double rounds to single as in the accessor
    // Through double as the accessor converts an int64 (exact for 32-bit values, so equal to a direct
    // conversion of those).
    case kPSBKindInt: return static_cast<float>(static_cast<double>(integer));
    case kPSBKindBool: return boolean ? 1.0f : 0.0f;
    default: return value.ToFloat();
    }
}

inline double PSBChild::ToDouble() const
{
    switch (kind) {
    case kPSBKindFloat: return number;
    case kPSBKindInt: return static_cast<double>(integer);
    case kPSBKindBool: return boolean ? 1.0 : 0.0;
    default: return value.ToDouble();
    }
}

inline uint32_t PSBChildren::KeyIndexAt(uint32_t i) const
{
    if (m_entries)
        return PSBDecodeKeyIndex(m_document->m_data + m_base + OffsetAt(i));
    return m_keys.Get(i);
}
