#pragma once

// Shared helpers of the PSB tests: a fatal handler that throws, a v1/v2
// document generator (the writer only writes versions 3 and 4), and hex
// helpers.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/core/psb/PSBFatal.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"

struct PSBFatalThrown : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs a throwing fatal handler for the lifetime of the object.
class ThrowingPSBFatalHandler {
public:
    ThrowingPSBFatalHandler() : m_previous(SetPSBFatalHandler(&Throw)) {}
    ~ThrowingPSBFatalHandler() { SetPSBFatalHandler(m_previous); }

private:
    static void Throw(const std::string& message) { throw PSBFatalThrown(message); }
    PSBFatalHandler m_previous;
};

// Message of the fatal error raised by `body`, or "" when none.
template <typename Body>
std::string FatalMessageOf(Body&& body)
{
    ThrowingPSBFatalHandler handler;
    try {
        body();
    } catch (const PSBFatalThrown& e) {
        return e.what();
    }
    return "";
}

// Writes `root` with a fresh writer; fails the test when the writer refuses.
std::vector<uint8_t> WritePSB(const PSBWriterValue& root, bool share = true);

// The same tree as a version 1 document (sorted key-name table, object entries
// led by key-index values; no sharing, no alignment, no extra resources).
std::vector<uint8_t> WritePSBVersion1(const PSBWriterValue& root);

// A version 3 document rewritten as version 2 (40-byte header, no checksum).
std::vector<uint8_t> ToVersion2(const std::vector<uint8_t>& v3);

std::string Hex(const uint8_t* data, size_t length);
inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

// Value area of a version 3 document (root offset to string offsets).
std::vector<uint8_t> ValueArea(const std::vector<uint8_t>& document);

uint32_t ReadU32At(const std::vector<uint8_t>& bytes, size_t offset);

// A packed array inside a document's bytes, for tests that damage documents on purpose.
struct PackedAt {
    uint32_t count = 0;
    uint32_t width = 0;
    size_t items = 0;       // offset of the first item
    size_t encodedSize = 0; // header and items
};
PackedAt PackedArrayAt(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t PackedGet(const std::vector<uint8_t>& bytes, const PackedAt& array, uint32_t i);
void PackedSet(std::vector<uint8_t>& bytes, const PackedAt& array, uint32_t i, uint32_t value);
// The key trie's base, check and terminal arrays (versions 2 and later).
struct TrieAt {
    PackedAt base, check, terminal;
};
TrieAt KeyTrieAt(const std::vector<uint8_t>& bytes);
// The key-index array of the object at `position` (versions 2 and later).
PackedAt ObjectKeysAt(const std::vector<uint8_t>& bytes, size_t position);
