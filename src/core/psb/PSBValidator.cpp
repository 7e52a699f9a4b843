#include "src/core/psb/PSBValidator.h"

#include <cstdio>
#include <cstring>
#include <vector>

bool PSBValidator::Fail(const char* format, uint64_t a, uint64_t b)
{
    char text[160];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    m_error = std::string("psb: damaged document: ") + text;
    return false;
}

bool PSBValidator::CheckArray(uint64_t offset, const char* what, PSBPackedArray* out)
{
    return DecodeArray(offset, out) || Fail(what, offset);
}

// A text is safe when a zero byte follows its start inside the document.
bool PSBValidator::CheckText(uint64_t start, const char* what, uint64_t index)
{
    if (m_lastZero < 0 || start > static_cast<uint64_t>(m_lastZero))
        return Fail(what, index);
    if (start > m_lastTextStart)
        m_lastTextStart = start;
    m_hasTexts = true;
    return true;
}

// The key trie must answer lookups exactly as enumeration names the keys. For every key index i
// its terminal node t carries i (base[t] == i) and is the zero-byte child of its parent, and the
// links from that parent up to the root each spell one non-zero byte (the name KeyName reads);
// lookup of that name then walks the same links down and ends at t. Lookup never enters the root
// again (a link back to it would let a text find a key by its part after the link), so no
// terminal may be the root. Conversely every other node that lookup can end at (the zero-byte
// child of its parent) must be the terminal of the index it carries, so that no text finds a key
// whose name is another. Nodes are checked once each however many names share them.
bool PSBValidator::CheckKeyTrie(const PSBPackedArray& base, const PSBPackedArray& check, const PSBPackedArray& terminal)
{
    const uint32_t nodes = base.count < check.count ? base.count : check.count;
    enum : uint8_t { kUnknown, kLeadsToRoot, kOnPath };
    std::vector<uint8_t> state(nodes, kUnknown);
    if (nodes != 0)
        state[0] = kLeadsToRoot;
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < terminal.count; ++i) {
        const uint32_t end = terminal.Get(i);
        if (end >= nodes)
            return Fail("key %llu has no node in the key trie", i);
        if (end == 0)
            return Fail("key %llu ends at the root of the key trie", i);
        if (base.Get(end) != i)
            return Fail("key %llu ends at a trie node of another key", i);
        const uint32_t parent = check.Get(end);
        if (parent >= nodes || base.Get(parent) != end)
            return Fail("key %llu does not end with a zero byte in the key trie", i);
        path.clear();
        for (uint32_t node = parent; state[node] != kLeadsToRoot;) {
            if (state[node] == kOnPath)
                return Fail("key trie node %llu leads round in a circle", node);
            state[node] = kOnPath;
            path.push_back(node);
            const uint32_t up = check.Get(node);
            if (up >= nodes || node - base.Get(up) - 1 >= 255)
                return Fail("key trie node %llu is not a child of its parent", node);
            node = up;
        }
        for (uint32_t node : path)
            state[node] = kLeadsToRoot;
    }
    for (uint32_t node = 1; node < nodes; ++node) {
        const uint32_t parent = check.Get(node);
        if (parent < nodes && base.Get(parent) == node) {
            const uint32_t key = base.Get(node);
            if (key >= terminal.count || terminal.Get(key) != node)
                return Fail("key trie node %llu ends a name that is no key", node);
        }
    }
    return true;
}

bool PSBValidator::CheckTables()
{
    PSBObject& d = m_doc;
    Extend(d.m_headerLength);
    PSBPackedArray array;

    if (d.m_version == 1) {
        if (!CheckArray(d.m_keyNameOffsetsOffset, "key-name offsets table at %llu", &array))
            return false;
        if (d.m_keyNamesOffset > m_size)
            return Fail("key names beyond the document (%llu)", d.m_keyNamesOffset);
        for (uint32_t i = 0; i < array.count; ++i) {
            if (!CheckText(uint64_t(d.m_keyNamesOffset) + array.Get(i), "key name %llu runs past the document", i))
                return false;
        }
        // Lookup searches the names by halving: they must be strictly ascending, so that every name
        // leads to its own index.
        const char* names = reinterpret_cast<const char*>(m_data + d.m_keyNamesOffset);
        for (uint32_t i = 1; i < array.count; ++i) {
            if (std::strcmp(names + array.Get(i - 1), names + array.Get(i)) >= 0)
                return Fail("key name %llu is not after key name %llu", i, i - 1);
        }
    } else {
        PSBPackedArray base, check, terminal;
        uint64_t at = d.m_keyNamesOffset;
        if (!CheckArray(at, "key trie base array at %llu", &base))
            return false;
        at += base.encodedSize;
        if (!CheckArray(at, "key trie check array at %llu", &check))
            return false;
        at += check.encodedSize;
        if (!CheckArray(at, "key trie terminal array at %llu", &terminal))
            return false;
        if (!CheckKeyTrie(base, check, terminal))
            return false;
    }

    if (!CheckArray(d.m_stringOffsetsOffset, "string offsets table at %llu", &array))
        return false;
    if (d.m_stringDataOffset > m_size)
        return Fail("string data beyond the document (%llu)", d.m_stringDataOffset);
    for (uint32_t i = 0; i < array.count; ++i) {
        if (!CheckText(uint64_t(d.m_stringDataOffset) + array.Get(i), "string %llu runs past the document", i))
            return false;
    }

    PSBPackedArray offsets, lengths;
    if (!CheckArray(d.m_resourceOffsetsOffset, "resource offsets table at %llu", &offsets))
        return false;
    if (!CheckArray(d.m_resourceLengthsOffset, "resource lengths table at %llu", &lengths))
        return false;
    const uint32_t resources = offsets.count < lengths.count ? offsets.count : lengths.count;
    for (uint32_t i = 0; i < resources; ++i) {
        if (uint64_t(offsets.Get(i)) + lengths.Get(i) > d.m_resourceDataSize) {
            return Fail("resource %llu lies outside the resource data", i);
        }
    }

    if (d.m_version >= 4) {
        if (!CheckArray(d.m_extraOffsetsOffset, "extra resource offsets table at %llu", &offsets))
            return false;
        if (!CheckArray(d.m_extraLengthsOffset, "extra resource lengths table at %llu", &lengths))
            return false;
        if (d.m_extraDataOffset > m_size)
            return Fail("extra resource data beyond the document (%llu)", d.m_extraDataOffset);
        const uint32_t extras = offsets.count < lengths.count ? offsets.count : lengths.count;
        for (uint32_t i = 0; i < extras; ++i) {
            const uint64_t end = uint64_t(d.m_extraDataOffset) + offsets.Get(i) + lengths.Get(i);
            if (end > m_size)
                return Fail("extra resource %llu lies outside the document", i);
            Extend(end);
        }
    }
    return true;
}

namespace {

// What the tree check needs to know of a type byte, in one table: the low
// nibble is the byte size of a scalar value, the high nibble what else to do.
constexpr uint8_t kInfoString = 0x10;   // index into the strings
constexpr uint8_t kInfoResource = 0x20; // index into the resources
constexpr uint8_t kInfoExtra = 0x30;    // index into the extra resources
constexpr uint8_t kInfoList = 0x40;
constexpr uint8_t kInfoObject = 0x50;
constexpr uint8_t kInfoInvalid = 0x80; // not a value (codes 0, 13..20, 38..255)
constexpr uint64_t kNoContainer = ~uint64_t(0);

constexpr std::array<uint8_t, 256> MakeInfoTable()
{
    std::array<uint8_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        const uint8_t size = uint8_t(PSBScalarSize(uint8_t(code)));
        switch (PSBClassOf(uint8_t(code))) {
        case PSBTypeClass::kInvalid:
        case PSBTypeClass::kUInt:
        case PSBTypeClass::kKeyIndex: table[code] = kInfoInvalid; break;
        case PSBTypeClass::kString: table[code] = kInfoString | size; break;
        case PSBTypeClass::kResource: table[code] = kInfoResource | size; break;
        case PSBTypeClass::kExtraResource: table[code] = kInfoExtra | size; break;
        case PSBTypeClass::kList: table[code] = kInfoList; break;
        case PSBTypeClass::kObject: table[code] = kInfoObject; break;
        default: table[code] = size; break;
        }
    }
    return table;
}
constexpr std::array<uint8_t, 256> kInfo = MakeInfoTable();

// The offset of item i of a packed array of `width`-byte items (see
// PSBReadUIntEndingAt: every item has its array's header in front of it).
inline uint32_t ItemAt(const uint8_t* items, uint32_t i, uint32_t width)
{
    return PSBReadUIntEndingAt(items + (uint64_t(i) + 1) * width, width);
}

inline uint64_t Hash(uint32_t position) { return (uint64_t(position) * 0x9E3779B97F4A7C15ull) >> 32; }

} // namespace

[[gnu::always_inline]] inline bool PSBValidator::CheckIndexOf(uint8_t info, uint64_t position)
{
    // Value codes never stand in the first four bytes (the magic), so the
    // 4-byte read that ends with the index starts inside the document.
    const uint32_t size = info & 0x0F;
    const uint32_t index = PSBReadUIntEndingAt(m_data + position + size, size - 1);
    if (index < m_indexLimit[info >> 4]) [[likely]]
        return true;
    return IndexFail(info, position);
}

bool PSBValidator::IndexFail(uint8_t info, uint64_t position)
{
    switch (info & 0xF0) {
    case kInfoString: return Fail("string index at %llu outside the table", position);
    case kInfoResource: return Fail("resource index at %llu outside the table", position);
    default: return Fail("extra resource index at %llu outside the table", position);
    }
}

bool PSBValidator::CheckLoneValue(uint64_t position, uint64_t* container)
{
    *container = kNoContainer;
    if (position >= m_size)
        return Fail("value offset %llu beyond the document", position);
    const uint8_t code = m_data[position];
    const uint8_t info = kInfo[code];
    if (info & kInfoInvalid)
        return Fail("invalid type byte %llu at %llu", code, position);
    if (info >= kInfoList) {
        *container = position;
        return true;
    }
    const uint64_t end = position + (info & 0x0F);
    if (end > m_size)
        return Fail("value at %llu runs past the document", position);
    Extend(end);
    return info < kInfoString || CheckIndexOf(info, position);
}

// The scalars of a list or object whose children all lie inside (see
// ScanInside), in one loop. With kLists (the members of an object at `level`)
// a list of scalars among them is checked on the spot too.
template <uint32_t kWidth, bool kLists>
inline PSBValidator::Leaf PSBValidator::CheckLeafItems(const uint8_t* item, uint32_t count, uint64_t base,
                                                       uint32_t level)
{
    const uint8_t* const children = m_data + base;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i, item += kWidth) {
        const uint32_t offset = kWidth == 1 ? item[0] : PSBReadUIntEndingAt(item + kWidth, kWidth);
        const uint8_t info = kInfo[children[offset]];
        if (info < kInfoString) [[likely]]
            continue;
        const uint64_t child = base + offset;
        if (kLists && info == kInfoList) {
            const Leaf leaf = CheckLeafList(child, level + 1);
            if (leaf != Leaf::kChecked)
                return leaf;
            continue;
        }
        if (info >= kInfoList)
            return Leaf::kNotLeaf;
        if (!CheckIndexOf(info, child))
            return Leaf::kFailed;
    }
    return Leaf::kChecked;
}

// A list of scalars met among the children of another container (a mesh of
// points, a curve of keys) is checked on the spot instead of through a frame
// of its own. Anything else about it (a nested list or object, a header or
// an item to refuse, a place too close to the end) is left to Enter, which
// checks it from the start.
PSBValidator::Leaf PSBValidator::CheckLeafList(uint64_t position, uint32_t level)
{
    if (level > kMaxDepth || position + 1 >= m_size)
        return Leaf::kNotLeaf;
    // Checked here, the list lies before the resource data: its header is not counted in the body
    // end (see DecodeChildArray); Enter counts it when it takes over.
    PSBPackedArray offsets;
    if (!DecodeChildArray<false>(position + 1, &offsets))
        return Leaf::kNotLeaf;
    const uint64_t base = position + 1 + offsets.encodedSize;
    // Near the end, or past the paths the first mode follows (a list shared
    // by many parents): Enter takes it, and the pass loop sees the count.
    if (base + (uint64_t(1) << (8 * offsets.itemWidth)) + 8 > m_insideLimit ||
        m_visits + offsets.count > m_visitBudget) {
        return Leaf::kNotLeaf;
    }
    Leaf leaf;
    switch (offsets.itemWidth) {
    case 1: [[likely]] leaf = CheckLeafItems<1, false>(offsets.items, offsets.count, base, level); break;
    case 2: leaf = CheckLeafItems<2, false>(offsets.items, offsets.count, base, level); break;
    case 3: leaf = CheckLeafItems<3, false>(offsets.items, offsets.count, base, level); break;
    default: leaf = CheckLeafItems<4, false>(offsets.items, offsets.count, base, level); break;
    }
    if (leaf == Leaf::kChecked)
        m_visits += offsets.count;
    return leaf;
}

// The common case: every child lies inside the document and before the
// resource data, whatever its offset, so only type bytes and indices are
// checked. One table look-up per child; the loop leaves for strings and
// resources (their index) and for lists and objects (a new frame). With
// kLeaves, lists of scalars and small objects of scalars are checked in
// passing (CheckLeafList, CheckLeafObject).
template <uint32_t kWidth, bool kLeaves>
inline PSBValidator::Scan PSBValidator::ScanInside(Frame& frame, uint64_t* container)
{
    const uint8_t* const data = m_data;
    const uint64_t base = frame.base;
    const uint32_t count = frame.count;
    const uint8_t* item = frame.items + uint64_t(frame.next) * kWidth;
    for (uint32_t i = frame.next; i < count; ++i, item += kWidth) {
        const uint64_t child = base + (kWidth == 1 ? item[0] : PSBReadUIntEndingAt(item + kWidth, kWidth));
        const uint8_t info = kInfo[data[child]];
        if (info < kInfoString) [[likely]]
            continue;
        if (info < kInfoList) {
            if (!CheckIndexOf(info, child))
                return Scan::kFailed;
            continue;
        }
        if (kLeaves && (info == kInfoList || info == kInfoObject)) {
            const Leaf leaf =
                info == kInfoList ? CheckLeafList(child, m_depth + 1) : CheckLeafObject(child, m_depth + 1);
            if (leaf == Leaf::kChecked)
                continue;
            if (leaf == Leaf::kFailed)
                return Scan::kFailed;
        }
        frame.next = i + 1;
        if (info & kInfoInvalid) {
            Fail("invalid type byte %llu at %llu", data[child], child);
            return Scan::kFailed;
        }
        *container = child;
        return Scan::kContainer;
    }
    frame.next = count;
    return Scan::kDone;
}

PSBValidator::Scan PSBValidator::ScanChecked(Frame& frame, uint64_t* container)
{
    for (uint32_t i = frame.next; i < frame.count; ++i) {
        if (!CheckLoneValue(uint64_t(frame.base) + ItemAt(frame.items, i, frame.width), container))
            return Scan::kFailed;
        if (*container != kNoContainer) {
            frame.next = i + 1;
            return Scan::kContainer;
        }
    }
    frame.next = frame.count;
    return Scan::kDone;
}

// The key index of entry i - 1 of a version 1 object, which ScanEntries has checked already.
uint32_t PSBValidator::PreviousEntryKey(const Frame& frame, uint32_t i) const
{
    return PSBDecodeKeyIndex(m_data + uint64_t(frame.base) + ItemAt(frame.items, i - 1, frame.width));
}

PSBValidator::Scan PSBValidator::ScanEntries(Frame& frame, uint64_t* container)
{
    for (uint32_t i = frame.next; i < frame.count; ++i) {
        // Version 1 entry: key index value, then the member value.
        const uint64_t entry = uint64_t(frame.base) + ItemAt(frame.items, i, frame.width);
        bool ok = false;
        if (entry >= m_size) {
            Fail("object entry at %llu beyond the document", entry);
        } else if (PSBClassOf(m_data[entry]) != PSBTypeClass::kKeyIndex) {
            Fail("object entry at %llu has no key index", entry);
        } else if (entry + PSBScalarSize(m_data[entry]) > m_size) {
            Fail("object entry at %llu runs past the document", entry);
        } else if (PSBDecodeKeyIndex(m_data + entry) >= m_keyCount) {
            Fail("object entry at %llu uses a key outside the key table", entry);
        } else if (i != 0 && PSBDecodeKeyIndex(m_data + entry) <= PreviousEntryKey(frame, i)) {
            // Members are found by halving: their key indices must rise strictly.
            Fail("object entry at %llu is not after the entry before it", entry);
        } else {
            ok = CheckLoneValue(entry + PSBScalarSize(m_data[entry]), container);
        }
        if (!ok)
            return Scan::kFailed;
        if (*container != kNoContainer) {
            frame.next = i + 1;
            return Scan::kContainer;
        }
    }
    frame.next = frame.count;
    return Scan::kDone;
}

// True when the `count` key indices of `kWidth` bytes at `items` rise strictly. One pass without a
// branch per item (the compiler vectorises the one-byte case).
// The common object: at most eight one-byte key indices, all below 128, tested at once. The
// keys are read with one load that ends at the last one (an item array has its header, the
// object's type byte and the magic in front of it, so the load starts inside the document). With
// every byte below 128, (next | 0x80) - (key + 1) borrows from no neighbour and keeps its top bit
// exactly when next > key. False when a key is 128 or more (the caller looks one by one).
inline bool SmallKeysAscending(const uint8_t* items, uint32_t count, bool* ascending)
{
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOne = 0x0101010101010101ull;
    uint64_t keys;
    std::memcpy(&keys, items + count - 8, 8);
    keys >>= 8 * (8 - count); // key i in byte i, zeros above
    if (keys & kHigh)
        return false;
    const uint64_t next = keys >> 8;
    const uint64_t rises = ((next | kHigh) - (keys + kOne)) & kHigh;
    const uint64_t pairs = kHigh & ((uint64_t(1) << (8 * (count - 1))) - 1);
    *ascending = (rises & pairs) == pairs;
    return true;
}

template <uint32_t kWidth>
inline bool StrictlyAscending(const uint8_t* items, uint32_t count)
{
    uint32_t falls = 0;
    for (uint32_t i = 1; i < count; ++i)
        falls |= ItemAt(items, i, kWidth) <= ItemAt(items, i - 1, kWidth);
    return falls == 0;
}

inline bool PSBValidator::CheckObjectKeys(uint64_t position, const PSBPackedArray& keys, const PSBPackedArray& offsets)
{
    if (keys.count != offsets.count)
        return Fail("object at %llu has %llu keys but other offsets", position, keys.count);
    // Members are found by halving the key indices: they must be strictly ascending, which also
    // leaves the last one the only one to hold against the key table.
    if (keys.count == 0)
        return true;
    bool ascending = false;
    const bool small = keys.itemWidth == 1 && keys.count <= 8 && SmallKeysAscending(keys.items, keys.count, &ascending);
    if (!small) {
        switch (keys.itemWidth) {
        case 1: ascending = StrictlyAscending<1>(keys.items, keys.count); break;
        case 2: ascending = StrictlyAscending<2>(keys.items, keys.count); break;
        case 3: ascending = StrictlyAscending<3>(keys.items, keys.count); break;
        default: ascending = StrictlyAscending<4>(keys.items, keys.count); break;
        }
    }
    if (!ascending)
        return Fail("object at %llu has key indices out of order or repeated", position);
    const uint32_t last = ItemAt(keys.items, keys.count - 1, keys.itemWidth);
    if (last >= m_keyCount)
        return Fail("object at %llu uses key index %llu outside the key table", position, last);
    return true;
}

// A small object (version 2 and later) whose members are scalars or lists of
// scalars (a key frame, a point, a colour) met among the children of another
// container, at nesting `level`, is checked on the spot with every check that
// Enter and ScanInside make of it: headers, key order and key range, and each
// member's type byte and index. Anything else about it is left to Enter,
// which checks it from the start; the visits counted here are undone then.
PSBValidator::Leaf PSBValidator::CheckLeafObject(uint64_t position, uint32_t level)
{
    if (m_version1 || level > kMaxDepth || position + 1 >= m_size)
        return Leaf::kNotLeaf;
    const uint64_t visits = m_visits;
    const auto notLeaf = [&] {
        m_visits = visits;
        return Leaf::kNotLeaf;
    };
    // As for a list checked on the spot, the headers are not counted in the body end.
    PSBPackedArray keys;
    PSBPackedArray offsets;
    if (!DecodeChildArray<false>(position + 1, &keys))
        return notLeaf();
    const uint64_t offsetsAt = position + 1 + keys.encodedSize;
    if (offsetsAt >= m_size || !DecodeChildArray<false>(offsetsAt, &offsets))
        return notLeaf();
    const uint64_t base = offsetsAt + offsets.encodedSize;
    // A large object may hold a container late among its members: it gets a
    // frame rather than a scan that might be wasted.
    if (offsets.count > kSmallObject || base + (uint64_t(1) << (8 * offsets.itemWidth)) + 8 > m_insideLimit ||
        m_visits + offsets.count > m_visitBudget)
        return notLeaf();
    if (!CheckObjectKeys(position, keys, offsets))
        return Leaf::kFailed;
    m_visits += offsets.count;
    Leaf leaf;
    switch (offsets.itemWidth) {
    case 1: [[likely]] leaf = CheckLeafItems<1, true>(offsets.items, offsets.count, base, level); break;
    case 2: leaf = CheckLeafItems<2, true>(offsets.items, offsets.count, base, level); break;
    case 3: leaf = CheckLeafItems<3, true>(offsets.items, offsets.count, base, level); break;
    default: leaf = CheckLeafItems<4, true>(offsets.items, offsets.count, base, level); break;
    }
    return leaf == Leaf::kNotLeaf ? notLeaf() : leaf;
}

// Decodes the headers of the list or object at `position` (its type byte is
// checked) and pushes its frame. In the check-once mode a container checked
// before is not entered again: its recorded height must fit under this level.
template <bool kOnce>
bool PSBValidator::Enter(uint64_t position)
{
    if constexpr (kOnce) {
        uint32_t height = 0;
        if (FindHeight(static_cast<uint32_t>(position), &height)) {
            if (m_depth + height > kMaxDepth)
                return Fail("lists and objects nested deeper than %llu levels", kMaxDepth);
            Frame& parent = m_frames[m_depth - 1];
            if (height + 1 > parent.height)
                parent.height = static_cast<uint16_t>(height + 1);
            return true;
        }
    }
    if (m_depth >= kMaxDepth) [[unlikely]]
        return Fail("lists and objects nested deeper than %llu levels", kMaxDepth);
    if (m_depth == m_frameCapacity) {
        m_frameCapacity *= 2;
        m_frames.resize(m_frameCapacity);
    }
    Frame& frame = m_frames[m_depth];

    PSBPackedArray offsets;
    if (m_data[position] == kPSBTypeList) {
        if (position + 1 >= m_size || !DecodeChildArray(position + 1, &offsets)) {
            return Fail("list offsets at %llu", position + 1);
        }
        frame.base = static_cast<uint32_t>(position + 1 + offsets.encodedSize);
        frame.mode = kScanInside;
    } else if (m_version1) {
        if (position + 1 >= m_size || !DecodeChildArray(position + 1, &offsets)) {
            return Fail("object offsets at %llu", position + 1);
        }
        frame.base = static_cast<uint32_t>(position + 1 + offsets.encodedSize);
        frame.mode = kScanEntries;
    } else {
        PSBPackedArray keys;
        if (position + 1 >= m_size || !DecodeChildArray(position + 1, &keys)) {
            return Fail("object keys at %llu", position + 1);
        }
        const uint64_t offsetsAt = position + 1 + keys.encodedSize;
        if (offsetsAt >= m_size || !DecodeChildArray(offsetsAt, &offsets))
            return Fail("object offsets at %llu", offsetsAt);
        if (!CheckObjectKeys(position, keys, offsets))
            return false;
        frame.base = static_cast<uint32_t>(position + 1 + keys.encodedSize + offsets.encodedSize);
        frame.mode = kScanInside;
    }
    frame.items = offsets.items;
    frame.count = offsets.count;
    frame.next = 0;
    frame.position = static_cast<uint32_t>(position);
    frame.height = 1;
    frame.width = static_cast<uint8_t>(offsets.itemWidth);
    // The farthest a child can end: the largest offset of this width plus the
    // largest scalar.
    const uint64_t reach = uint64_t(frame.base) + (uint64_t(1) << (8 * offsets.itemWidth)) + 8;
    if (frame.mode == kScanInside && reach > m_insideLimit) {
        frame.mode = kScanChecked;
    }
    ++m_depth;
    m_visits += frame.count;
    return true;
}

bool PSBValidator::FindHeight(uint32_t position, uint32_t* height) const
{
    if (m_heights.empty())
        return false;
    const uint64_t mask = m_heights.size() - 1;
    const uint64_t key = uint64_t(position) + 1;
    for (uint64_t i = Hash(position) & mask;; i = (i + 1) & mask) {
        const uint64_t entry = m_heights[i];
        if (entry == 0)
            return false;
        if (entry >> 16 == key) {
            *height = static_cast<uint32_t>(entry & 0xFFFF);
            return true;
        }
    }
}

void PSBValidator::StoreHeight(uint32_t position, uint32_t height)
{
    if ((m_heightCount + 1) * 2 > m_heights.size()) {
        std::vector<uint64_t> old;
        old.swap(m_heights);
        m_heights.assign(old.empty() ? 1024 : old.size() * 2, 0);
        m_heightCount = 0;
        for (uint64_t entry : old) {
            if (entry)
                StoreHeight(static_cast<uint32_t>((entry >> 16) - 1), static_cast<uint32_t>(entry & 0xFFFF));
        }
    }
    const uint64_t mask = m_heights.size() - 1;
    uint64_t i = Hash(position) & mask;
    while (m_heights[i] != 0)
        i = (i + 1) & mask;
    m_heights[i] = (uint64_t(position) + 1) << 16 | height;
    ++m_heightCount;
}

// One walk over the tree from the root. Without kOnce every path is followed
// and the walk gives up once it has visited more children than the document
// has bytes (only shared containers make that possible).
template <bool kOnce>
PSBValidator::Pass PSBValidator::CheckTreePass()
{
    m_depth = 0;
    m_visits = 0;
    uint64_t container = kNoContainer;
    if (!CheckLoneValue(m_doc.m_rootOffset, &container))
        return Pass::kFailed;
    if (container == kNoContainer)
        return Pass::kDone;
    if (!Enter<kOnce>(container))
        return Pass::kFailed;
    while (m_depth > 0) {
        Frame& frame = m_frames[m_depth - 1];
        Scan scan;
        switch (frame.mode) {
        case kScanInside:
            switch (frame.width) {
            case 1: scan = ScanInside<1, !kOnce>(frame, &container); break;
            case 2: scan = ScanInside<2, !kOnce>(frame, &container); break;
            case 3: scan = ScanInside<3, !kOnce>(frame, &container); break;
            default: scan = ScanInside<4, !kOnce>(frame, &container); break;
            }
            break;
        case kScanChecked: scan = ScanChecked(frame, &container); break;
        default: scan = ScanEntries(frame, &container); break;
        }
        if (scan == Scan::kContainer) {
            if (!Enter<kOnce>(container))
                return Pass::kFailed; // `frame` may move: not used after this
            if (!kOnce && m_visits > m_visitBudget)
                return Pass::kTooManyPaths;
            continue;
        }
        if (scan == Scan::kFailed)
            return Pass::kFailed;
        --m_depth;
        if constexpr (kOnce) {
            StoreHeight(frame.position, frame.height);
            if (m_depth > 0 && frame.height + 1 > m_frames[m_depth - 1].height) {
                m_frames[m_depth - 1].height = static_cast<uint16_t>(frame.height + 1);
            }
        }
    }
    return Pass::kDone;
}

bool PSBValidator::CheckTree()
{
    m_keyCount = m_doc.m_keyCount;
    m_indexLimit[kInfoString >> 4] = m_doc.m_strings.count;
    m_indexLimit[kInfoResource >> 4] = m_doc.m_resourceCount;
    m_indexLimit[kInfoExtra >> 4] = m_doc.m_extraCount;
    m_insideLimit = m_doc.m_resourceDataOffset; // never beyond m_size (checked with the header)
    m_version1 = m_doc.m_version == 1;
    m_frameCapacity = 64;
    m_frames.resize(m_frameCapacity);
    m_visitBudget = m_size + 64;
    const uint64_t tablesEnd = m_bodyEnd;
    Pass pass = CheckTreePass<false>();
    if (pass == Pass::kTooManyPaths) {
        m_bodyEnd = tablesEnd;
        pass = CheckTreePass<true>();
    }
    return pass == Pass::kDone;
}

bool PSBValidator::Run()
{
    m_data = m_doc.m_data;
    m_size = m_doc.m_size;
    const void* zero = m_size ? memrchr(m_data, 0, m_size) : nullptr;
    m_lastZero = zero ? static_cast<const uint8_t*>(zero) - m_data : -1;

    if (!CheckTables())
        return false;
    m_doc.PointSections();
    if (!CheckTree())
        return false;

    m_doc.m_bodyEnd = static_cast<uint32_t>(m_bodyEnd);
    m_doc.m_lastTextStart = static_cast<uint32_t>(m_lastTextStart);
    m_doc.m_hasTexts = m_hasTexts;
    return true;
}
