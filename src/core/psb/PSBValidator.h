#pragma once

// The load-time check of a PSB document against its size (internal to the
// reader): the tables, then every value reachable from the root, with nothing
// allocated per value.
//
// Documents usually hold a tree, where every value is reached once, and the
// walk checks every path with no bookkeeping but a stack of at most
// kMaxDepth frames. Siblings may share equal encodings, though, and a
// document built to repeat shared parts could make the paths exponentially
// many; once the paths visited outgrow the document's size, the check starts
// again in a second mode that checks each list and object once and keeps its
// height (one table entry per list or object), so that the cost stays linear
// and the nesting bound holds on every path in both modes.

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

    explicit PSBValidator(PSBObject& document) : m_doc(document) {}

    // Checks the document whose header PSBObject has parsed; on success the
    // document's section pointers and purge facts are set.
    bool Run();
    const std::string& Error() const { return m_error; }

private:
    // One list or object whose children are being checked.
    struct Frame {
        const uint8_t* items; // the child offsets
        uint32_t base;        // position that the offsets count from
        uint32_t count;
        uint32_t next;     // first child not yet checked
        uint32_t position; // the container's type byte
        uint16_t height;   // levels of containers from here down, so far
        uint8_t width;     // bytes per offset, 1 to 4
        uint8_t mode;      // how the children are scanned (ScanMode)
    };
    enum ScanMode : uint8_t {
        kScanInside,  // every child lies inside the document and before the resource data
        kScanChecked, // children near the end: bounds checked one by one
        kScanEntries, // version 1 object: key index before each member
    };
    enum class Scan { kDone, kContainer, kFailed };
    enum class Pass { kDone, kFailed, kTooManyPaths };

    bool Fail(const char* format, uint64_t a = 0, uint64_t b = 0);
    bool CheckArray(uint64_t offset, const char* what, PSBPackedArray* out);
    // The checks of CheckArray without the message.
    bool DecodeArray(uint64_t offset, PSBPackedArray* out)
    {
        if (offset + 2 > m_size)
            return false;
        const uint32_t countWidth = uint32_t(m_data[offset]) - 12;
        if (countWidth - 1 >= 4 || offset + 2 + countWidth > m_size)
            return false;
        const uint32_t itemWidth = uint32_t(m_data[offset + 1 + countWidth]) - 12;
        if (itemWidth - 1 >= 4)
            return false;
        const uint64_t count = PSBReadUIntLE(m_data + offset + 1, countWidth);
        const uint64_t end = offset + 2 + countWidth + count * itemWidth;
        if (end > m_size)
            return false;
        out->items = m_data + offset + 2 + countWidth;
        out->count = static_cast<uint32_t>(count);
        out->itemWidth = itemWidth;
        out->encodedSize = static_cast<uint32_t>(end - offset);
        Extend(end);
        return true;
    }
    // DecodeArray for the arrays of a list or object: the array starts at
    // position 5 or later (after the magic and a type byte), so its count is
    // read with one load. Without kExtend the body end is left alone: for the
    // headers of a list or object checked on the spot, which lie before the
    // resource data (where the body end need not be exact).
    template <bool kExtend = true>
    bool DecodeChildArray(uint64_t offset, PSBPackedArray* out)
    {
        // The common small array: a one-byte count and one-byte items, its header three bytes.
        if (offset + 3 <= m_size && m_data[offset] == kPSBTypeUInt1 && m_data[offset + 2] == kPSBTypeUInt1) {
            const uint32_t count = m_data[offset + 1];
            const uint64_t end = offset + 3 + count;
            if (end > m_size)
                return false;
            out->items = m_data + offset + 3;
            out->count = count;
            out->itemWidth = 1;
            out->encodedSize = 3 + count;
            if constexpr (kExtend)
                Extend(end);
            return true;
        }
        const uint32_t countWidth = uint32_t(m_data[offset]) - 12;
        if (countWidth - 1 >= 4 || offset + 2 + countWidth > m_size)
            return false;
        const uint32_t itemWidth = uint32_t(m_data[offset + 1 + countWidth]) - 12;
        if (itemWidth - 1 >= 4)
            return false;
        const uint32_t count = PSBReadUIntEndingAt(m_data + offset + 1 + countWidth, countWidth);
        const uint64_t end = offset + 2 + countWidth + uint64_t(count) * itemWidth;
        if (end > m_size)
            return false;
        out->items = m_data + offset + 2 + countWidth;
        out->count = count;
        out->itemWidth = itemWidth;
        out->encodedSize = static_cast<uint32_t>(end - offset);
        if constexpr (kExtend)
            Extend(end);
        return true;
    }
    bool CheckText(uint64_t start, const char* what, uint64_t index);
    bool CheckKeyTrie(const PSBPackedArray& base, const PSBPackedArray& check, const PSBPackedArray& terminal);
    bool CheckTables();
    bool CheckTree();
    template <bool kOnce>
    Pass CheckTreePass();
    // Checks the value at `position` that is not inside a list or object (the root).
    bool CheckLoneValue(uint64_t position, uint64_t* container);
    // Checks a scalar child at `position` whose type byte has been read; bounds
    // already known to hold when `inside`.
    bool CheckIndexOf(uint8_t info, uint64_t position);
    bool IndexFail(uint8_t info, uint64_t position);
    template <bool kOnce>
    bool Enter(uint64_t position);
    template <uint32_t kWidth, bool kLeaves>
    Scan ScanInside(Frame& frame, uint64_t* container);
    enum class Leaf { kChecked, kNotLeaf, kFailed };
    // Most members an object checked on the spot may have.
    static constexpr uint32_t kSmallObject = 32;
    // `level`: the nesting level the list or object has (its parent's plus one).
    Leaf CheckLeafList(uint64_t position, uint32_t level);
    Leaf CheckLeafObject(uint64_t position, uint32_t level);
    template <uint32_t kWidth, bool kLists>
    Leaf CheckLeafItems(const uint8_t* item, uint32_t count, uint64_t base, uint32_t level);
    // Count, order and range of an object's key indices (`position`: its type byte).
    bool CheckObjectKeys(uint64_t position, const PSBPackedArray& keys, const PSBPackedArray& offsets);
    Scan ScanChecked(Frame& frame, uint64_t* container);
    Scan ScanEntries(Frame& frame, uint64_t* container);
    uint32_t PreviousEntryKey(const Frame& frame, uint32_t i) const;
    // Height table of the check-once mode: container position -> levels below.
    bool FindHeight(uint32_t position, uint32_t* height) const;
    void StoreHeight(uint32_t position, uint32_t height);
    void Extend(uint64_t end)
    {
        if (end > m_bodyEnd)
            m_bodyEnd = end;
    }

    PSBObject& m_doc;
    const uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_insideLimit = 0; // children ending here or before need no bounds check
    int64_t m_lastZero = -1;    // position of the document's last zero byte
    // End of the tables and values, exact only above the resource data offset
    // (all that Purge needs to know): values of lists and objects that lie
    // wholly before the resource data are not followed one by one.
    uint64_t m_bodyEnd = 0;
    uint32_t m_keyCount = 0;
    bool m_version1 = false;
    uint32_t m_indexLimit[4] = {}; // table sizes for strings, resources, extra resources (by info class)
    uint64_t m_lastTextStart = 0;
    bool m_hasTexts = false;
    std::vector<Frame> m_frames;
    uint32_t m_frameCapacity = 0; // m_frames.size()
    uint32_t m_depth = 0;
    uint64_t m_visits = 0;
    uint64_t m_visitBudget = 0;
    std::vector<uint64_t> m_heights; // open addressing: (position + 1) << 16 | height; 0 empty
    uint64_t m_heightCount = 0;
    std::string m_error;
};
