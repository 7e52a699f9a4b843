/*
 * Builds and inspects PSB byte images for the reader tests. WritePSB runs the real writer, and the
 * header and packed-array helpers read or patch fields in place. ToVersion2 rewrites a version 3
 * image as version 2 by dropping the last header field and shifting every offset. WritePSBVersion1
 * builds a version 1 image by hand: it collects the tree's distinct keys, strings and resources
 * into sorted maps, numbers them, encodes values recursively, and borrows the current writer's
 * encoding for scalars.
 */
#include "tests/psb/PSBTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

std::vector<uint8_t> WritePSB(const PSBWriterValue& root, bool share)
{
    PSBWriter writer;
    writer.SetShareEqualValues(share);
    std::vector<uint8_t> bytes;
    // A failed write is recorded as a test failure, and whatever bytes the writer left are still
    // returned.
    EXPECT_TRUE(writer.WriteToBytes(&bytes, root));
    return bytes;
}

std::string Hex(const uint8_t* data, size_t length)
{
    // Each byte becomes two uppercase digits, high nibble first, separated by spaces: {0x0D, 0xFF}
    // gives "0D FF".
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        if (i)
            text += ' ';
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

uint32_t ReadU32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v;
    // memcpy reads four bytes at any offset, aligned or not, in host byte order.
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

PackedAt PackedArrayAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    PackedAt array;
    // A packed array is a code byte whose value minus 12 is the count's width, then the count low
    // byte first, then a second code byte giving the item width the same way, then the items. For
    // example, 13, 1, 17 is a one-byte count of 1 with five-byte items, so encodedSize is 2 + 1 +
    // 1 * 5 = 8.
    const uint32_t countWidth = bytes.at(offset) - 12u;
    for (uint32_t i = 0; i < countWidth; ++i)
        array.count |= uint32_t{bytes.at(offset + 1 + i)} << (8 * i);
    array.width = bytes.at(offset + 1 + countWidth) - 12u;
    array.items = offset + 2 + countWidth;
    array.encodedSize = 2 + countWidth + size_t{array.count} * array.width;
    return array;
}

uint32_t PackedGet(const std::vector<uint8_t>& bytes, const PackedAt& array, uint32_t i)
{
    uint32_t value = 0;
    for (uint32_t k = 0; k < array.width; ++k)
        value |= uint32_t{bytes.at(array.items + size_t{i} * array.width + k)} << (8 * k);
    return value;
}

void PackedSet(std::vector<uint8_t>& bytes, const PackedAt& array, uint32_t i, uint32_t value)
{
    for (uint32_t k = 0; k < array.width; ++k)
        bytes.at(array.items + size_t{i} * array.width + k) = uint8_t(value >> (8 * k));
}

TrieAt KeyTrieAt(const std::vector<uint8_t>& bytes)
{
    TrieAt trie;
    // The header field at 12 gives the start of three packed arrays laid back to back. Each one is
    // found from the encoded sizes of those before it.
    const size_t at = ReadU32At(bytes, 12);
    trie.base = PackedArrayAt(bytes, at);
    trie.check = PackedArrayAt(bytes, at + trie.base.encodedSize);
    trie.terminal = PackedArrayAt(bytes, at + trie.base.encodedSize + trie.check.encodedSize);
    return trie;
}

PackedAt ObjectKeysAt(const std::vector<uint8_t>& bytes, size_t position)
{
    // 33 is the object code, also written by the version 1 encoder below; the packed array follows
    // directly after it.
    EXPECT_EQ(bytes.at(position), 33) << "not an object";
    return PackedArrayAt(bytes, position + 1);
}

std::vector<uint8_t> ValueArea(const std::vector<uint8_t>& document)
{
    // The values run from the root, stored at header offset 36, up to the section whose start is
    // stored at 16.
    const uint32_t root = ReadU32At(document, 36);
    const uint32_t end = ReadU32At(document, 16);
    return std::vector<uint8_t>(document.begin() + root, document.begin() + end);
}

std::vector<uint8_t> ToVersion2(const std::vector<uint8_t>& v3)
{
    // The header without its last field, then the rest, copied in one go.
    std::vector<uint8_t> v2(v3.size() - 4);
    std::copy(v3.begin(), v3.begin() + 40, v2.begin());
    std::copy(v3.begin() + 44, v3.end(), v2.begin() + 40);
    v2[4] = 2;
    v2[6] = 0x55; // flags are ignored below version 3
    // The eight offset fields from 8 to 36 each lose 4 because four header bytes are gone: a
    // section at 44 in version 3 starts at 40 in version 2.
    for (size_t at = 8; at <= 36; at += 4) {
        const uint32_t shifted = ReadU32At(v3, at) - 4;
        std::memcpy(v2.data() + at, &shifted, 4);
    }
    return v2;
}

namespace {

void PutLE(std::vector<uint8_t>& out, uint64_t v, uint32_t width)
{
    for (uint32_t i = 0; i < width; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// Gives the fewest bytes that hold v: 255 needs 1, 300 needs 2, 0x1234 needs 2.
uint32_t WidthOf(uint32_t v) { return v < 0x100 ? 1 : v < 0x10000 ? 2 : v < 0x1000000 ? 3 : 4; }

void PutIndex(std::vector<uint8_t>& out, uint8_t base, uint32_t index)
{
    const uint32_t w = WidthOf(index);
    // The code is base plus width minus one: key index 0x1234 with base 17 gives 18, 0x34, 0x12,
    // the bytes DecodersReadRawCodes reads back as 0x1234.
    out.push_back(uint8_t(base + w - 1));
    PutLE(out, index, w);
}

struct V1Writer {
    // Maps keep their entries sorted and emplace ignores repeats, so each distinct key, string or
    // resource gets a single slot, numbered later in map order.
    std::map<std::string, uint32_t> keys, strings;
    std::map<PSBWriter::ResourceKey, uint32_t> resources;

    // Walks the whole tree, list items and object members alike, before any index is assigned.
    void Collect(const PSBWriterValue& v)
    {
        if (v.GetKind() == PSBWriterValue::kString)
            strings.emplace(v.AsString()->text, 0);
        if (v.GetKind() == PSBWriterValue::kResource) {
            const auto* r = v.AsResource();
            resources.emplace(PSBWriter::ResourceKey{r->bytes.data(), uint32_t(r->bytes.size()), r->alignment}, 0);
        }
        if (v.Items())
            for (const auto& item : *v.Items())
                Collect(item);
        if (v.Members()) {
            for (const auto& [k, m] : *v.Members()) {
                keys.emplace(k, 0);
                Collect(m);
            }
        }
    }

    void Encode(const PSBWriterValue& v, std::vector<uint8_t>& out)
    {
        switch (v.GetKind()) {
        case PSBWriterValue::kString: PutIndex(out, 21, strings.at(v.AsString()->text)); return;
        case PSBWriterValue::kResource: {
            const auto* r = v.AsResource();
            PutIndex(out, 25, resources.at({r->bytes.data(), uint32_t(r->bytes.size()), r->alignment}));
            return;
        }
        case PSBWriterValue::kList: {
            // Each item's offset is relative to the start of this list's own value area, which
            // follows the code 32 and the packed offsets.
            std::vector<uint8_t> area;
            std::vector<uint32_t> offsets;
            for (const auto& item : *v.Items()) {
                offsets.push_back(uint32_t(area.size()));
                Encode(item, area);
            }
            out.push_back(32);
            PSBEncodePackedArray(offsets, out);
            out.insert(out.end(), area.begin(), area.end());
            return;
        }
        case PSBWriterValue::kObject: {
            std::vector<uint8_t> area;
            std::vector<uint32_t> offsets;
            for (const auto& [k, m] : *v.Members()) {
                offsets.push_back(uint32_t(area.size()));
                // Each object entry is a key index with base 17 followed by the member's value,
                // and its offset points at the key index.
                PutIndex(area, 17, keys.at(k));
                Encode(m, area);
            }
            out.push_back(33);
            PSBEncodePackedArray(offsets, out);
            out.insert(out.end(), area.begin(), area.end());
            return;
        }
        default: {
            // Scalars encode as in later versions: borrow the writer's bytes.
            PSBWriterValue holder;
            // Wraps the scalar as the only member of an object and writes that with the current
            // writer, keeping only the value's bytes.
            holder.Member("x") = v;
            const std::vector<uint8_t> doc = WritePSB(holder);
            const std::vector<uint8_t> area = ValueArea(doc);
            // 21 0D 01 0D 00 0D 01 0D 00 <value>
            out.insert(out.end(), area.begin() + 9, area.end());
            return;
        }
        }
    }
};

} // namespace

std::vector<uint8_t> WritePSBVersion1(const PSBWriterValue& root)
{
    V1Writer w;
    w.Collect(root);
    // Indices follow map order, so keys and strings are numbered by the byte order of their text.
    uint32_t i = 0;
    for (auto& [k, n] : w.keys)
        n = i++;
    i = 0;
    for (auto& [k, n] : w.strings)
        n = i++;
    i = 0;
    for (auto& [k, n] : w.resources)
        n = i++;

    std::vector<uint32_t> keyOffsets, stringOffsets, resourceOffsets, resourceLengths;
    std::vector<uint8_t> keyText, stringText, resourceData;
    for (const auto& [k, n] : w.keys) {
        keyOffsets.push_back(uint32_t(keyText.size()));
        keyText.insert(keyText.end(), k.begin(), k.end());
        keyText.push_back(0);
    }
    for (const auto& [k, n] : w.strings) {
        stringOffsets.push_back(uint32_t(stringText.size()));
        stringText.insert(stringText.end(), k.begin(), k.end());
        stringText.push_back(0);
    }
    for (const auto& [k, n] : w.resources) {
        resourceOffsets.push_back(uint32_t(resourceData.size()));
        resourceLengths.push_back(k.length);
        resourceData.insert(resourceData.end(), k.data, k.data + k.length);
    }
    std::vector<uint8_t> values;
    w.Encode(root, values);

    // 40 zeroed bytes: the magic, the version at byte 4, and eight offset fields from 8 to 36.
    std::vector<uint8_t> doc(40, 0);
    std::memcpy(doc.data(), "PSB\0", 4);
    doc[4] = 1;
    // Stores the current end of the document in the header field at headerAt, so it must be called
    // just before its section is appended.
    auto section = [&](size_t headerAt) {
        const uint32_t at = uint32_t(doc.size());
        std::memcpy(doc.data() + headerAt, &at, 4);
    };
    std::vector<uint8_t> packed;
    // Sections go key offsets, key text, values, string offsets, string text, resource offsets,
    // resource lengths, resource data. The values end where the string offsets begin, which
    // ValueArea relies on.
    section(8);
    PSBEncodePackedArray(keyOffsets, doc);
    section(12);
    doc.insert(doc.end(), keyText.begin(), keyText.end());
    section(36);
    doc.insert(doc.end(), values.begin(), values.end());
    section(16);
    PSBEncodePackedArray(stringOffsets, doc);
    section(20);
    doc.insert(doc.end(), stringText.begin(), stringText.end());
    section(24);
    PSBEncodePackedArray(resourceOffsets, doc);
    section(28);
    PSBEncodePackedArray(resourceLengths, doc);
    section(32);
    doc.insert(doc.end(), resourceData.begin(), resourceData.end());
    return doc;
}
