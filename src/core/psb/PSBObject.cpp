/*
 * Loads one PSB document and reads it in place. The constructor takes the bytes by ownership mode,
 * ParseHeader reads the version, flags and section offsets and keeps a header copy, and
 * PSBValidator checks the document and calls PointSections to decode the tables in m_data. Any
 * failure goes through Invalidate, which empties every table so later lookups find nothing.
 * Version 1 keys are found by halving a sorted name table; later versions walk a double-array trie
 * down for lookup and up for KeyName. Purge moves everything before the resource data into a
 * smaller buffer and keeps the old one for resources until ReleaseResources.
 */
#include "src/core/psb/PSBObject.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/core/psb/PSBFatal.h"
#include "src/core/psb/PSBValidator.h"

namespace {

// Header sizes by version: version 3 adds the checksum word at 40, and version 4 adds the three
// extra-resource offsets that ParseHeader reads at 44, 48 and 52.
constexpr uint32_t kHeaderLengthV2 = 40;
constexpr uint32_t kHeaderLengthV3 = 44;
constexpr uint32_t kHeaderLengthV4 = 56;

// Versions 0 to 2 map to 40 bytes, 3 to 44, and every later value to 56 (version 7 gives 56).
uint32_t HeaderLengthOf(uint32_t version)
{
    if (version <= 2)
        return kHeaderLengthV2;
    return version == 3 ? kHeaderLengthV3 : kHeaderLengthV4;
}

} // namespace

// PSBFatal never returns, so no value is ever produced here.
uint32_t PSBPackedArray::UninitializedAccess()
{
    PSBFatal("psb: internal error: access to uninitialized array structure.\n");
}

// A zero size asks for one byte, so a null result can only mean the allocation failed.
uint8_t* PSBObject::AllocateBuffer(size_t size) { return static_cast<uint8_t*>(std::malloc(size ? size : 1)); }

PSBObject::PSBObject(const void* data, size_t size, PSBOwnership mode) : m_mode(mode)
{
    // In copied mode, a size too large for 32-bit offsets leaves m_data null and copies nothing.
    if (mode == kPSBCopied) {
        // Never copy what cannot be a document: offsets are 32-bit.
        if (size <= 0xFFFFFFFFu) {
            m_data = AllocateBuffer(size);
            if (size)
                std::memcpy(m_data, data, size);
        }
    } else {
        // An unknown mode value is treated as borrowed, so the destructor never frees bytes it
        // does not own.
        if (mode != kPSBBorrowed && mode != kPSBAdopted)
            m_mode = kPSBBorrowed; // unknown mode: never free
        m_data = static_cast<uint8_t*>(const_cast<void*>(data));
    }
    // This is tested before the null check, so an oversized copied document reports its size
    // rather than being "shorter than its header".
    if (size > 0xFFFFFFFFu) {
        Invalidate("psb: document larger than 4 GiB");
        return;
    }
    if (!m_data) {
        Invalidate("psb: document shorter than its header");
        return;
    }
    m_size = static_cast<uint32_t>(size);
    // ParseHeader allocates the header copy and the validator allocates its own tables; both can
    // throw.
    try {
        ParseHeader();
        if (!m_error.empty())
            return;
        PSBValidator validator(*this);
        if (!validator.Run()) {
            Invalidate(validator.Error());
            return;
        }
    } catch (...) {
        // A failed allocation of the parse (its tables, the validator's): the destructor will not
        // run, so the buffers go here.
        std::free(m_purgedBuffer);
        if (m_mode != kPSBBorrowed)
            std::free(m_data);
        throw;
    }
    // The document only becomes valid here, after the header and the whole validator run have
    // passed.
    m_valid = true;
}

PSBObject::~PSBObject()
{
    std::free(m_purgedBuffer);
    if (m_mode != kPSBBorrowed)
        std::free(m_data);
}

std::unique_ptr<PSBObject> PSBObject::Load(const void* data, size_t size, PSBOwnership mode, std::string* error)
{
    // On failure the invalid document is destroyed on return, and its destructor frees a copied or
    // adopted buffer.
    auto document = std::make_unique<PSBObject>(data, size, mode);
    if (!document->IsValid()) {
        if (error)
            *error = document->Error();
        return nullptr;
    }
    if (error)
        error->clear();
    return document;
}

// m_data is kept so the destructor can still free it. Zeroed counts make every table accessor
// return "", null or 0.
void PSBObject::Invalidate(const std::string& reason)
{
    m_valid = false;
    m_error = reason;
    m_keyNameOffsets = m_trieBase = m_trieCheck = m_trieTerminal = PSBPackedArray();
    m_strings = m_resourceOffsets = m_resourceLengths = m_extraOffsets = m_extraLengths = PSBPackedArray();
    m_keyNames = m_stringData = m_resourceData = m_extraData = nullptr;
    m_keyCount = m_trieNodeCount = m_resourceCount = m_extraCount = 0;
}

void PSBObject::ParseHeader()
{
    // Eight bytes cover the magic, the version at 4 and the flags at 6. Versions up to 2 take
    // their flags as 2 without reading them.
    if (m_size < 8) {
        Invalidate("psb: document shorter than its header");
        return;
    }
    m_version = PSBReadU16(m_data + 4);
    m_flags = m_version <= 2 ? 2 : PSBReadU16(m_data + 6);
    m_headerLength = HeaderLengthOf(m_version);
    if (m_size < m_headerLength) {
        Invalidate("psb: document shorter than its header");
        return;
    }
    // The header is copied before the magic test, so Header() exists even for a document refused
    // for bad magic.
    m_header.reset(new uint8_t[m_headerLength]);
    std::memcpy(m_header.get(), m_data, m_headerLength);
    if (std::memcmp(m_data, "PSB\0", 4) != 0) {
        Invalidate("psb: not a PSB document (bad magic)");
        return;
    }

    const uint8_t* h = m_data;
    m_keyNameOffsetsOffset = PSBReadU32(h + 8);
    m_keyNamesOffset = PSBReadU32(h + 12);
    m_stringOffsetsOffset = PSBReadU32(h + 16);
    m_stringDataOffset = PSBReadU32(h + 20);
    m_resourceOffsetsOffset = PSBReadU32(h + 24);
    m_resourceLengthsOffset = PSBReadU32(h + 28);
    m_resourceDataOffset = PSBReadU32(h + 32);
    m_rootOffset = PSBReadU32(h + 36);
    if (m_version >= 4) {
        m_extraOffsetsOffset = PSBReadU32(h + 44);
        m_extraLengthsOffset = PSBReadU32(h + 48);
        m_extraDataOffset = PSBReadU32(h + 52);
    }
    if (m_resourceDataOffset > m_size) {
        Invalidate("psb: resource data offset beyond the document");
        return;
    }
    // For example, size 1000 with resource data at 800 gives 200.
    m_resourceDataSize = m_size - m_resourceDataOffset;
}

// Decodes every table against the current m_data (the validator has checked
// the headers before the document is marked valid; Purge calls it again).
void PSBObject::PointSections()
{
    // The version 2+ trie arrays lie back to back at m_keyNamesOffset: base, then check, then
    // terminal, each starting where the previous one's encoding ends.
    if (m_version == 1) {
        m_keyNameOffsets = PSBPackedArray(m_data + m_keyNameOffsetsOffset);
        m_keyNames = m_data + m_keyNamesOffset;
        m_keyCount = m_keyNameOffsets.count;
    } else {
        m_trieBase = PSBPackedArray(m_data + m_keyNamesOffset);
        m_trieCheck = PSBPackedArray(m_data + m_keyNamesOffset + m_trieBase.encodedSize);
        m_trieTerminal = PSBPackedArray(m_data + m_keyNamesOffset + m_trieBase.encodedSize + m_trieCheck.encodedSize);
        // Taking the smaller count keeps every node index below m_trieNodeCount inside both
        // arrays.
        m_trieNodeCount = m_trieBase.count < m_trieCheck.count ? m_trieBase.count : m_trieCheck.count;
        m_keyCount = m_trieTerminal.count;
    }
    m_strings = PSBPackedArray(m_data + m_stringOffsetsOffset);
    m_stringData = m_data + m_stringDataOffset;
    m_resourceOffsets = PSBPackedArray(m_data + m_resourceOffsetsOffset);
    m_resourceLengths = PSBPackedArray(m_data + m_resourceLengthsOffset);
    m_resourceCount =
        m_resourceOffsets.count < m_resourceLengths.count ? m_resourceOffsets.count : m_resourceLengths.count;
    // After Purge, m_resourceData already points into the old buffer. The new buffer ends where
    // the resource data starts, so it is not re-pointed.
    if (m_mode != kPSBPurged)
        m_resourceData = m_data + m_resourceDataOffset;
    if (m_version >= 4) {
        m_extraOffsets = PSBPackedArray(m_data + m_extraOffsetsOffset);
        m_extraLengths = PSBPackedArray(m_data + m_extraLengthsOffset);
        m_extraCount = m_extraOffsets.count < m_extraLengths.count ? m_extraOffsets.count : m_extraLengths.count;
        m_extraData = m_data + m_extraDataOffset;
    }
}

uint32_t PSBObject::HeaderChecksum(const uint8_t* header, uint32_t version)
{
    // Adler-32 style sums: `a` adds each byte, `b` adds each running `a`, and both are reduced
    // modulo 65521.
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1, b = 0;
    auto feed = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            a = (a + header[i]) % kMod;
            b = (b + a) % kMod;
        }
    };
    feed(8, 40);
    if (version >= 4)
        feed(44, 56);
    return b << 16 | a;
}

// Reads the stored checksum from the header copy at byte 40. It is 0 before version 3, whose
// header has no checksum word.
uint32_t PSBObject::StoredChecksum() const { return m_version >= 3 && m_header ? PSBReadU32(m_header.get() + 40) : 0; }

uint32_t PSBObject::ComputedChecksum() const
{
    return m_version >= 3 && m_header ? HeaderChecksum(m_header.get(), m_version) : 0;
}

const uint8_t* PSBObject::ResourceData(uint32_t index) const
{
    // Null for an invalid document, after ReleaseResources, or for an index past the smaller of
    // the offset and length tables.
    if (!m_resourceData || index >= m_resourceCount)
        return nullptr;
    return m_resourceData + m_resourceOffsets.Get(index);
}

uint32_t PSBObject::ResourceSize(uint32_t index) const
{
    return index < m_resourceCount ? m_resourceLengths.Get(index) : 0;
}

const uint8_t* PSBObject::ExtraResourceData(uint32_t index) const
{
    if (!m_extraData || index >= m_extraCount)
        return nullptr;
    return m_extraData + m_extraOffsets.Get(index);
}

uint32_t PSBObject::ExtraResourceSize(uint32_t index) const
{
    return index < m_extraCount ? m_extraLengths.Get(index) : 0;
}

bool PSBObject::FindKeyIndex(const char* text, uint32_t* index) const
{
    if (!m_valid || !text)
        return false;
    if (m_version == 1)
        return FindKeyIndexV1(text, index);
    const auto* key = reinterpret_cast<const uint8_t*>(text);
    // The walk stops at the text's terminating zero.
    return FindKeyIndexTrie([key](size_t i) { return key[i]; }, index);
}

bool PSBObject::FindKeyIndex(std::string_view text, uint32_t* index) const
{
    if (!m_valid)
        return false;
    // Both paths stop at the first zero byte. Here it is cut off explicitly; on the trie path,
    // byteAt returns that zero and ends the walk.
    if (m_version == 1)
        return FindKeyIndexV1(text.substr(0, text.find('\0')), index);
    const auto* key = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    return FindKeyIndexTrie([key, length](size_t i) { return i < length ? key[i] : uint8_t(0); }, index);
}

// The validator has checked that the names rise strictly under strcmp, which the halving below
// relies on.
bool PSBObject::FindKeyIndexV1(std::string_view text, uint32_t* index) const
{
    uint32_t lo = 0, hi = m_keyNameOffsets.count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        // Negating name.compare(text) gives the sign of text against name, so a negative order
        // keeps the lower half.
        const int order =
            -std::string_view(reinterpret_cast<const char*>(m_keyNames + m_keyNameOffsets.Get(mid))).compare(text);
        if (order == 0) {
            *index = mid;
            return true;
        }
        if (order < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return false;
}

template <class ByteAt>
bool PSBObject::FindKeyIndexTrie(ByteAt byteAt, uint32_t* index) const
{
    if (m_trieNodeCount == 0)
        return false;
    uint32_t parent = 0;
    // Worked example for "a": node = base[0] + 'a' with check[node] == 0. The next node is
    // base[node] + 0, and its base holds the key index.
    uint32_t node = m_trieBase.Get(0) + byteAt(0);
    for (size_t i = 0;; ++i) {
        // Unsigned arithmetic: a damaged base value wraps and fails this test. No link leads back
        // to the root: in a damaged trie one that did would find a key by the part of the text
        // after it (the root taken for the empty name's end finds key 0). Every other node a walk
        // can end at is the terminal of the key it carries (the load check), so the key found is
        // the one whose name is the text.
        if (node == 0 || node >= m_trieNodeCount || m_trieCheck.Get(node) != parent)
            return false;
        // A zero byte means `node` is the terminal reached through the zero link, and its base
        // value is the key index.
        if (byteAt(i) == 0) {
            *index = m_trieBase.Get(node);
            return true;
        }
        parent = node;
        node = m_trieBase.Get(node) + byteAt(i + 1);
    }
}

std::string PSBObject::KeyName(uint32_t index) const
{
    if (index >= m_keyCount)
        return std::string();
    if (m_version == 1)
        return reinterpret_cast<const char*>(m_keyNames + m_keyNameOffsets.Get(index));

    // Walk from the name's last byte up to the root; the validator has checked
    // the terminal table, and every step here is bounded so that a damaged trie
    // yields a wrong name at worst, never a loop or a read outside the arrays.
    std::string reversed;
    const uint32_t terminal = m_trieTerminal.Get(index);
    if (terminal >= m_trieNodeCount)
        return reversed;
    // Starting at the terminal's parent skips the zero-byte link, which adds no character to the
    // name.
    uint32_t n = m_trieCheck.Get(terminal);
    for (uint32_t steps = 0; n != 0 && n < m_trieNodeCount && steps < m_trieNodeCount; ++steps) {
        const uint32_t parent = m_trieCheck.Get(n);
        if (parent >= m_trieNodeCount)
            break;
        // A child's byte is its node minus its parent's base. For example, node 105 under a parent
        // with base 8 gives byte 97.
        reversed.push_back(static_cast<char>(n - m_trieBase.Get(parent)));
        n = parent;
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

bool PSBObject::FindMember(uint32_t position, uint32_t keyIndex, uint32_t* memberPosition) const
{
    // `position` is an object's type byte; the headers start right after it.
    const uint8_t* p = m_data + position;
    if (m_version == 1) {
        // A version 1 object holds an offset table, then entries each made of a key-index value
        // followed by the member value. The halving below compares the decoded key indices.
        const PSBPackedArray offsets(p + 1);
        const uint32_t base = position + 1 + offsets.encodedSize;
        uint32_t lo = 0, hi = offsets.count;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            const uint32_t entry = base + offsets.Get(mid);
            const uint32_t found = PSBDecodeKeyIndex(m_data + entry);
            if (found == keyIndex) {
                *memberPosition = entry + PSBScalarSize(m_data[entry]);
                return true;
            }
            if (found < keyIndex)
                lo = mid + 1;
            else
                hi = mid;
        }
        return false;
    }
    const PSBPackedArray keys(p + 1);
    const PSBPackedArray offsets(p + 1 + keys.encodedSize);
    uint32_t lo = 0, hi = keys.count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint32_t found = keys.Get(mid);
        if (found == keyIndex) {
            *memberPosition = position + 1 + keys.encodedSize + offsets.encodedSize + offsets.Get(mid);
            return true;
        }
        if (found < keyIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

void PSBObject::Purge()
{
    if (m_mode == kPSBPurged || !m_valid)
        return;
    if (m_mode == kPSBBorrowed) {
        std::fputs("this psb object can't purge.", stdout);
        std::fflush(stdout);
        return;
    }
    // The purged copy ends where the resource data starts; refuse when any
    // value, table or text would be cut off (possible only in documents laid out
    // by other writers, never in our own).
    if (m_bodyEnd > m_resourceDataOffset)
        return;
    // Each text must find its zero before the cut. It is enough that the last zero byte before the
    // resource data lies at or after the largest text start, since every earlier text reaches that
    // zero too.
    if (m_hasTexts) {
        const void* lastZero = memrchr(m_data, 0, m_resourceDataOffset);
        if (!lastZero || m_lastTextStart > static_cast<uint32_t>(static_cast<const uint8_t*>(lastZero) - m_data))
            return;
    }
    uint8_t* purged = AllocateBuffer(m_resourceDataOffset);
    std::memcpy(purged, m_data, m_resourceDataOffset);
    // The order matters: the resource pointer is taken from the old buffer before m_data changes.
    // The mode is set to purged before PointSections, so PointSections repoints the tables into
    // the copy but leaves the resources alone.
    m_purgedBuffer = m_data;
    m_resourceData = m_data + m_resourceDataOffset;
    m_data = purged;
    m_mode = kPSBPurged;
    PointSections();
}

void PSBObject::ReleaseResources()
{
    // Acts only once, after Purge. Resource sizes stay readable because the length tables live in
    // the purged copy.
    if (m_mode != kPSBPurged || !m_purgedBuffer)
        return;
    std::free(m_purgedBuffer);
    m_purgedBuffer = nullptr;
    m_resourceData = nullptr;
}
