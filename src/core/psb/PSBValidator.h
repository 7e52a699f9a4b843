#pragma once

// The load-time check of a PSB document against its size (internal to the
// reader). One pass over the tables and over every value reachable from the
// root; containers reached twice (siblings share equal encodings) are checked
// once, so the cost stays linear in the document size even for documents
// built to repeat shared parts. Memory: one bit per document byte for the
// "container already checked" marks and a small stack; nothing per value.

#include <cstdint>
#include <string>
#include <vector>

#include "src/core/psb/PSBObject.h"

class PSBValidator {
 public:
  // Deepest list/object nesting accepted. Readers of documents (converters,
  // script bindings) walk them recursively; a bound keeps them off the end of
  // their stacks. Real documents nest a few dozen levels.
  static constexpr uint32_t kMaxDepth = 1024;

  explicit PSBValidator(PSBObject& document) : doc_(document) {}

  // Checks the document whose header PSBObject has parsed; on success the
  // document's section pointers and purge facts are set.
  bool Run();
  const std::string& Error() const { return error_; }

 private:
  enum class FrameKind : uint8_t { kList, kObject, kObjectV1 };
  struct Frame {
    uint64_t base;
    PSBPackedArray offsets;
    uint32_t next;
    FrameKind kind;
  };

  bool Fail(const char* format, uint64_t a = 0, uint64_t b = 0);
  bool CheckArray(uint64_t offset, const char* what, PSBPackedArray* out);
  // The checks of CheckArray without the message, inlined into the walk.
  bool DecodeArray(uint64_t offset, PSBPackedArray* out) {
    if (offset + 2 > size_) return false;
    const uint32_t countWidth = uint32_t(data_[offset]) - 12;
    if (countWidth - 1 >= 4 || offset + 2 + countWidth > size_) return false;
    const uint32_t itemWidth = uint32_t(data_[offset + 1 + countWidth]) - 12;
    if (itemWidth - 1 >= 4) return false;
    const uint64_t count = PSBReadUIntLE(data_ + offset + 1, countWidth);
    const uint64_t end = offset + 2 + countWidth + count * itemWidth;
    if (end > size_) return false;
    out->items = data_ + offset + 2 + countWidth;
    out->count = static_cast<uint32_t>(count);
    out->itemWidth = itemWidth;
    out->encodedSize = static_cast<uint32_t>(end - offset);
    Extend(end);
    return true;
  }
  bool CheckText(uint64_t start, const char* what, uint64_t index);
  bool CheckTables();
  bool CheckValue(uint64_t position);
  bool CheckTree();
  template <uint32_t kWidth, bool kEntries>
  bool ScanChildren();
  bool CheckIndex(uint8_t code, uint64_t position, uint32_t scalarSize);
  void Extend(uint64_t end) {
    if (end > bodyEnd_) bodyEnd_ = end;
  }

  PSBObject& doc_;
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  int64_t lastZero_ = -1;  // position of the document's last zero byte
  uint64_t bodyEnd_ = 0;
  uint32_t keyCount_ = 0;
  uint32_t stringCount_ = 0;
  uint64_t lastTextStart_ = 0;
  bool hasTexts_ = false;
  std::vector<uint64_t> checkedContainers_;  // bit per byte position
  std::vector<Frame> stack_;
  std::string error_;
};
