#pragma once

// Inline bodies of the PSBValueRef accessors that a full walk of a document
// calls for every value. Included at the end of PSBObject.h.

#include <cmath>
#include <cstdint>
#include <limits>

namespace psb_detail {

[[noreturn]] void UnknownTypeFatal();
[[noreturn]] void ConvertFatal(const char* message);

inline constexpr PSBValueKind kKindOfClass[] = {
    kPSBKindNull,      // invalid (fatal before use)
    kPSBKindNull,      // null
    kPSBKindBool,      // bool
    kPSBKindInt,       // int
    kPSBKindInt,       // int64
    kPSBKindNull,      // uint (fatal before use)
    kPSBKindNull,      // key index (fatal before use)
    kPSBKindString,    // string
    kPSBKindResource,  // resource
    kPSBKindFloat,     // float
    kPSBKindFloat,     // double
    kPSBKindList,      // list
    kPSBKindObject,    // object
    kPSBKindResource,  // extra resource
};

// Truncation toward zero. Values outside the range (and NaN) give the
// "integer indefinite" value that the x86 conversion instructions produce,
// instead of undefined behaviour.
inline int32_t TruncateToInt32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}
inline int64_t TruncateToInt64(double v) {
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace psb_detail

inline const uint8_t* PSBValueRef::TypeByte() const {
  return document_ ? document_->data_ + position_ : nullptr;
}

inline PSBValueKind PSBValueRef::Kind() const {
  if (!document_) return kPSBKindNull;
  const PSBTypeClass c = PSBClassOf(document_->data_[position_]);
  if (c == PSBTypeClass::kInvalid || c == PSBTypeClass::kUInt || c == PSBTypeClass::kKeyIndex) {
    psb_detail::UnknownTypeFatal();
  }
  return psb_detail::kKindOfClass[static_cast<int>(c)];
}

inline int32_t PSBValueRef::ToInt() const {
  const uint8_t* p = TypeByte();
  const uint8_t code = p ? p[0] : 0;
  switch (PSBClassOf(code)) {
    case PSBTypeClass::kInt: return PSBDecodeInt(p);
    case PSBTypeClass::kInt64: return static_cast<int32_t>(static_cast<uint64_t>(PSBDecodeInt64(p)));
    case PSBTypeClass::kBool: return code == kPSBTypeTrue ? 1 : 0;
    case PSBTypeClass::kFloat: return psb_detail::TruncateToInt32(PSBDecodeFloat(p));
    case PSBTypeClass::kDouble: return psb_detail::TruncateToInt32(PSBDecodeDouble(p));
    default: psb_detail::ConvertFatal("psb: can't convert value to int.\n");
  }
}

inline float PSBValueRef::ToFloat() const {
  const uint8_t* p = TypeByte();
  const uint8_t code = p ? p[0] : 0;
  switch (PSBClassOf(code)) {
    case PSBTypeClass::kFloat: return PSBDecodeFloat(p);
    case PSBTypeClass::kDouble: return static_cast<float>(PSBDecodeDouble(p));
    case PSBTypeClass::kInt: return static_cast<float>(PSBDecodeInt(p));
    case PSBTypeClass::kInt64: return static_cast<float>(static_cast<double>(PSBDecodeInt64(p)));
    case PSBTypeClass::kBool: return code == kPSBTypeTrue ? 1.0f : 0.0f;
    default: psb_detail::ConvertFatal("psb: can't convert value to float.\n");
  }
}

inline const char* PSBValueRef::ToString() const {
  if (!document_) return "";
  return document_->StringAt(PSBDecodeStringIndex(document_->data_ + position_));
}

inline uint32_t PSBValueRef::Count() const {
  if (!document_) return 0;
  const uint8_t* p = document_->data_ + position_;
  if (p[0] != kPSBTypeList && p[0] != kPSBTypeObject) return 0;
  return PSBPackedArray(p + 1).count;
}

inline PSBValueRef PSBValueRef::Item(uint32_t i) const {
  if (!document_) return {};
  const uint8_t* p = document_->data_ + position_;
  if (p[0] != kPSBTypeList) return {};
  const PSBPackedArray offsets(p + 1);
  if (i >= offsets.count) return {};
  return PSBValueRef(document_, position_ + 1 + offsets.encodedSize + offsets.Get(i));
}
