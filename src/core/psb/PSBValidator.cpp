#include "src/core/psb/PSBValidator.h"

#include <cstdio>
#include <cstring>

bool PSBValidator::Fail(const char* format, uint64_t a, uint64_t b) {
  char text[160];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  error_ = std::string("psb: damaged document: ") + text;
  return false;
}

bool PSBValidator::CheckArray(uint64_t offset, const char* what, PSBPackedArray* out) {
  return DecodeArray(offset, out) || Fail(what, offset);
}

// A text is safe when a zero byte follows its start inside the document.
bool PSBValidator::CheckText(uint64_t start, const char* what, uint64_t index) {
  if (lastZero_ < 0 || start > static_cast<uint64_t>(lastZero_)) return Fail(what, index);
  if (start > lastTextStart_) lastTextStart_ = start;
  hasTexts_ = true;
  return true;
}

bool PSBValidator::CheckTables() {
  PSBObject& d = doc_;
  Extend(d.headerLength_);
  PSBPackedArray array;

  if (d.version_ == 1) {
    if (!CheckArray(d.keyNameOffsetsOffset_, "key-name offsets table at %llu", &array)) return false;
    if (d.keyNamesOffset_ > size_) return Fail("key names beyond the document (%llu)", d.keyNamesOffset_);
    for (uint32_t i = 0; i < array.count; ++i) {
      if (!CheckText(uint64_t(d.keyNamesOffset_) + array.Get(i), "key name %llu runs past the document", i)) return false;
    }
  } else {
    PSBPackedArray base, check, terminal;
    uint64_t at = d.keyNamesOffset_;
    if (!CheckArray(at, "key trie base array at %llu", &base)) return false;
    at += base.encodedSize;
    if (!CheckArray(at, "key trie check array at %llu", &check)) return false;
    at += check.encodedSize;
    if (!CheckArray(at, "key trie terminal array at %llu", &terminal)) return false;
    const uint32_t nodes = base.count < check.count ? base.count : check.count;
    for (uint32_t i = 0; i < terminal.count; ++i) {
      if (terminal.Get(i) >= nodes) return Fail("key %llu has no node in the key trie", i);
    }
  }

  if (!CheckArray(d.stringOffsetsOffset_, "string offsets table at %llu", &array)) return false;
  if (d.stringDataOffset_ > size_) return Fail("string data beyond the document (%llu)", d.stringDataOffset_);
  for (uint32_t i = 0; i < array.count; ++i) {
    if (!CheckText(uint64_t(d.stringDataOffset_) + array.Get(i), "string %llu runs past the document", i)) return false;
  }

  PSBPackedArray offsets, lengths;
  if (!CheckArray(d.resourceOffsetsOffset_, "resource offsets table at %llu", &offsets)) return false;
  if (!CheckArray(d.resourceLengthsOffset_, "resource lengths table at %llu", &lengths)) return false;
  const uint32_t resources = offsets.count < lengths.count ? offsets.count : lengths.count;
  for (uint32_t i = 0; i < resources; ++i) {
    if (uint64_t(offsets.Get(i)) + lengths.Get(i) > d.resourceDataSize_) {
      return Fail("resource %llu lies outside the resource data", i);
    }
  }

  if (d.version_ >= 4) {
    if (!CheckArray(d.extraOffsetsOffset_, "extra resource offsets table at %llu", &offsets)) return false;
    if (!CheckArray(d.extraLengthsOffset_, "extra resource lengths table at %llu", &lengths)) return false;
    if (d.extraDataOffset_ > size_) return Fail("extra resource data beyond the document (%llu)", d.extraDataOffset_);
    const uint32_t extras = offsets.count < lengths.count ? offsets.count : lengths.count;
    for (uint32_t i = 0; i < extras; ++i) {
      const uint64_t end = uint64_t(d.extraDataOffset_) + offsets.Get(i) + lengths.Get(i);
      if (end > size_) return Fail("extra resource %llu lies outside the document", i);
      Extend(end);
    }
  }
  return true;
}

bool PSBValidator::CheckValue(uint64_t position) {
  if (position >= size_) return Fail("value offset %llu beyond the document", position);
  const uint8_t code = data_[position];
  const PSBObject& d = doc_;
  switch (PSBClassOf(code)) {
    case PSBTypeClass::kNull:
    case PSBTypeClass::kBool:
    case PSBTypeClass::kInt:
    case PSBTypeClass::kInt64:
    case PSBTypeClass::kFloat:
    case PSBTypeClass::kDouble:
    case PSBTypeClass::kString:
    case PSBTypeClass::kResource:
    case PSBTypeClass::kExtraResource: {
      const uint64_t end = position + PSBScalarSize(code);
      if (end > size_) return Fail("value at %llu runs past the document", position);
      Extend(end);
      const uint8_t* p = data_ + position;
      switch (PSBClassOf(code)) {
        case PSBTypeClass::kString:
          if (PSBDecodeStringIndex(p) >= d.strings_.count) return Fail("string index at %llu outside the table", position);
          break;
        case PSBTypeClass::kResource:
          if (PSBDecodeResourceIndex(p) >= d.resourceCount_) return Fail("resource index at %llu outside the table", position);
          break;
        case PSBTypeClass::kExtraResource:
          if (PSBDecodeExtraIndex(p) >= d.extraCount_) return Fail("extra resource index at %llu outside the table", position);
          break;
        default:
          break;
      }
      return true;
    }
    case PSBTypeClass::kList:
    case PSBTypeClass::kObject:
      break;
    default:
      return Fail("invalid type byte %llu at %llu", code, position);
  }

  // Containers: checked once however often siblings share them.
  uint64_t& word = checkedContainers_[position / 64];
  const uint64_t bit = uint64_t(1) << (position % 64);
  if (word & bit) return true;
  word |= bit;
  if (stack_.size() >= kMaxDepth) return Fail("lists and objects nested deeper than %llu levels", kMaxDepth);

  Frame frame{};
  if (code == kPSBTypeList) {
    if (!DecodeArray(position + 1, &frame.offsets)) return Fail("list offsets at %llu", position + 1);
    frame.base = position + 1 + frame.offsets.encodedSize;
    frame.kind = FrameKind::kList;
  } else if (d.version_ == 1) {
    if (!DecodeArray(position + 1, &frame.offsets)) return Fail("object offsets at %llu", position + 1);
    frame.base = position + 1 + frame.offsets.encodedSize;
    frame.kind = FrameKind::kObjectV1;
  } else {
    PSBPackedArray keys;
    if (!DecodeArray(position + 1, &keys)) return Fail("object keys at %llu", position + 1);
    if (!DecodeArray(position + 1 + keys.encodedSize, &frame.offsets)) {
      return Fail("object offsets at %llu", position + 1 + keys.encodedSize);
    }
    if (keys.count != frame.offsets.count) return Fail("object at %llu has %llu keys but other offsets", position, keys.count);
    for (uint32_t i = 0; i < keys.count; ++i) {
      if (keys.Get(i) >= d.keyCount_) return Fail("object at %llu uses key index %llu outside the key table", position, keys.Get(i));
    }
    frame.base = position + 1 + keys.encodedSize + frame.offsets.encodedSize;
    frame.kind = FrameKind::kObject;
  }
  stack_.push_back(frame);
  return true;
}

namespace {

// Byte size of a scalar that may stand as a value (0 for containers, for
// codes that are not values, and for invalid codes).
constexpr std::array<uint8_t, 256> MakeValueSizeTable() {
  std::array<uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    const PSBTypeClass c = PSBClassOf(uint8_t(code));
    const bool value = c != PSBTypeClass::kInvalid && c != PSBTypeClass::kUInt && c != PSBTypeClass::kKeyIndex &&
                       c != PSBTypeClass::kList && c != PSBTypeClass::kObject;
    table[code] = value ? uint8_t(PSBScalarSize(uint8_t(code))) : 0;
  }
  return table;
}
constexpr std::array<uint8_t, 256> kValueSize = MakeValueSizeTable();

}  // namespace

// Checks the children of the top frame from its next one on: scalars in a
// tight loop specialised for the offset width; stops after handing a
// container (or an unusual value) to CheckValue, which may push a frame.
template <uint32_t kWidth, bool kEntries>
bool PSBValidator::ScanChildren() {
  Frame& top = stack_.back();
  const uint8_t* items = top.offsets.items;
  const uint32_t count = top.offsets.count;
  const uint64_t base = top.base;
  const uint8_t* data = data_;
  const uint64_t size = size_;
  uint64_t bodyEnd = bodyEnd_;
  uint32_t i = top.next;
  bool ok = true;
  while (i < count) {
    uint64_t child = base + PSBReadUIntLE(items + size_t(i) * kWidth, kWidth);
    ++i;
    if constexpr (kEntries) {
      // Version 1 entry: key index value, then the member value.
      if (child >= size) { ok = Fail("object entry at %llu beyond the document", child); break; }
      const uint8_t code = data[child];
      if (PSBClassOf(code) != PSBTypeClass::kKeyIndex) { ok = Fail("object entry at %llu has no key index", child); break; }
      const uint64_t valueAt = child + PSBScalarSize(code);
      if (valueAt > size) { ok = Fail("object entry at %llu runs past the document", child); break; }
      if (PSBDecodeKeyIndex(data + child) >= keyCount_) {
        ok = Fail("object entry at %llu uses a key outside the key table", child);
        break;
      }
      child = valueAt;
    }
    if (child >= size) { ok = Fail("value offset %llu beyond the document", child); break; }
    const uint8_t code = data[child];
    const uint32_t scalarSize = kValueSize[code];
    if (scalarSize == 0) {
      top.next = i;
      bodyEnd_ = bodyEnd;
      return CheckValue(child);  // may push: `top` is not used after this
    }
    const uint64_t end = child + scalarSize;
    if (end > size) { ok = Fail("value at %llu runs past the document", child); break; }
    bodyEnd = end > bodyEnd ? end : bodyEnd;
    // Only strings and (extra) resources carry an index to check; floats and
    // doubles, the commonest scalars above them, skip the call.
    if (code - uint32_t(kPSBTypeString1) < 8u || code >= kPSBTypeExtra1) [[unlikely]] {
      if (!CheckIndex(code, child, scalarSize)) { ok = false; break; }
    }
  }
  top.next = i;
  bodyEnd_ = bodyEnd;
  return ok;
}

bool PSBValidator::CheckIndex(uint8_t code, uint64_t position, uint32_t scalarSize) {
  if (code >= kPSBTypeFloatZero && code < kPSBTypeExtra1) return true;
  const uint32_t index = PSBReadUIntLE(data_ + position + 1, scalarSize - 1);
  if (code < kPSBTypeResource1) {
    if (index < stringCount_) return true;
    return Fail("string index at %llu outside the table", position);
  }
  if (code < kPSBTypeFloatZero) {
    if (index < doc_.resourceCount_) return true;
    return Fail("resource index at %llu outside the table", position);
  }
  if (index < doc_.extraCount_) return true;
  return Fail("extra resource index at %llu outside the table", position);
}

bool PSBValidator::CheckTree() {
  checkedContainers_.assign(size_ / 64 + 1, 0);
  stack_.reserve(64);
  keyCount_ = doc_.keyCount_;
  stringCount_ = doc_.strings_.count;
  if (!CheckValue(doc_.rootOffset_)) return false;
  while (!stack_.empty()) {
    const Frame& top = stack_.back();
    if (top.next == top.offsets.count) {
      stack_.pop_back();
      continue;
    }
    bool ok = false;
    const bool entries = top.kind == FrameKind::kObjectV1;
    switch (top.offsets.itemWidth) {
      case 1: ok = entries ? ScanChildren<1, true>() : ScanChildren<1, false>(); break;
      case 2: ok = entries ? ScanChildren<2, true>() : ScanChildren<2, false>(); break;
      case 3: ok = entries ? ScanChildren<3, true>() : ScanChildren<3, false>(); break;
      default: ok = entries ? ScanChildren<4, true>() : ScanChildren<4, false>(); break;
    }
    if (!ok) return false;
  }
  return true;
}

bool PSBValidator::Run() {
  data_ = doc_.data_;
  size_ = doc_.size_;
  const void* zero = size_ ? memrchr(data_, 0, size_) : nullptr;
  lastZero_ = zero ? static_cast<const uint8_t*>(zero) - data_ : -1;

  if (!CheckTables()) return false;
  doc_.PointSections();
  if (!CheckTree()) return false;

  doc_.bodyEnd_ = static_cast<uint32_t>(bodyEnd_);
  doc_.lastTextStart_ = static_cast<uint32_t>(lastTextStart_);
  doc_.hasTexts_ = hasTexts_;
  return true;
}
