// Byte layout of written documents: value encodings, sharing, tables, header
// and the key trie.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBTrieBuilder.h"
#include "src/core/psb/PSBWriter.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// Encoding of a single value: the member "x" of a one-member object, after
// the object's fixed headers 21 0D 01 0D 00 0D 01 0D 00.
std::string EncodedMember(const PSBWriterValue& value)
{
    // With the single key "x", the object's two packed arrays (key indices and member offsets)
    // each hold just the value 0. The nine leading bytes are therefore the same for every value,
    // and EncodedMember can cut them off by count.
    PSBWriterValue root;
    root.Member("x") = value;
    const std::vector<uint8_t> area = ValueArea(WritePSB(root));
    return Hex(area.data() + 9, area.size() - 9);
}

TEST(PSBWriterTest, OneMemberObjectValueArea)
{
    PSBWriterValue root;
    root.Member("a").SetInt(0);
    const std::vector<uint8_t> doc = WritePSB(root);
    // After the object headers, the member value 04 is the one-byte encoding of integer 0; a
    // nonzero int would add payload bytes here.
    EXPECT_EQ(Hex(ValueArea(doc)), "21 0D 01 0D 00 0D 01 0D 00 04");
    // Byte 4 starts the version field; a document without extra resources is written as version 3
    // (HeaderAndChecksum shows the whole four-byte field).
    EXPECT_EQ(doc[4], 3);
    EXPECT_EQ(ReadU32At(doc, 8), 44u); // key names right after the 44-byte header
    // Offset 12 carries the header length, which for version 3 is also 44, so the two fields
    // coincide in this document.
    EXPECT_EQ(ReadU32At(doc, 12), 44u);
}

TEST(PSBWriterTest, ScalarEncodings)
{
    // Each case pairs a captureless lambda, converted to a plain function pointer, with the
    // expected hex of the member value.
    struct Case {
        const char* name;
        void (*set)(PSBWriterValue&);
        const char* bytes;
    };
    // Integers take the smallest little-endian two's-complement width that holds them: 04 is zero,
    // and 05 to 08 carry 1 to 4 bytes. So 128 needs 06 80 00, because one byte would read back as
    // -128. Longs that fit 32 bits fall back to these codes; wider ones shown here use 09 (5
    // bytes), 0A (6) and 0C (8). For example, 2^55 also needs a sign bit above bit 55 and so takes
    // eight bytes. Both float and double zeros collapse to 1D. Strings and resources store table
    // index 00, each being the only entry.
    const Case kCases[] = {
        {"null", [](PSBWriterValue& v) { v.SetNull(); }, "01"},
        {"true", [](PSBWriterValue& v) { v.SetBool(true); }, "02"},
        {"false", [](PSBWriterValue& v) { v.SetBool(false); }, "03"},
        {"int 0", [](PSBWriterValue& v) { v.SetInt(0); }, "04"},
        {"int -1", [](PSBWriterValue& v) { v.SetInt(-1); }, "05 FF"},
        {"int 127", [](PSBWriterValue& v) { v.SetInt(127); }, "05 7F"},
        {"int -128", [](PSBWriterValue& v) { v.SetInt(-128); }, "05 80"},
        {"int 128", [](PSBWriterValue& v) { v.SetInt(128); }, "06 80 00"},
        {"int -129", [](PSBWriterValue& v) { v.SetInt(-129); }, "06 7F FF"},
        {"int 32767", [](PSBWriterValue& v) { v.SetInt(32767); }, "06 FF 7F"},
        {"int 32768", [](PSBWriterValue& v) { v.SetInt(32768); }, "07 00 80 00"},
        {"int -8388608", [](PSBWriterValue& v) { v.SetInt(-8388608); }, "07 00 00 80"},
        {"int 8388608", [](PSBWriterValue& v) { v.SetInt(8388608); }, "08 00 00 80 00"},
        {"int min", [](PSBWriterValue& v) { v.SetInt(std::numeric_limits<int32_t>::min()); }, "08 00 00 00 80"},
        {"long 5 as int", [](PSBWriterValue& v) { v.SetLong(5); }, "05 05"},
        {"long 2^31", [](PSBWriterValue& v) { v.SetLong(int64_t(1) << 31); }, "09 00 00 00 80 00"},
        {"long -2^31-1", [](PSBWriterValue& v) { v.SetLong(-(int64_t(1) << 31) - 1); }, "09 FF FF FF 7F FF"},
        {"long 2^39", [](PSBWriterValue& v) { v.SetLong(int64_t(1) << 39); }, "0A 00 00 00 00 80 00"},
        {"long -2^47", [](PSBWriterValue& v) { v.SetLong(-(int64_t(1) << 47)); }, "0A 00 00 00 00 00 80"},
        {"long 2^55", [](PSBWriterValue& v) { v.SetLong(int64_t(1) << 55); }, "0C 00 00 00 00 00 00 80 00"},
        {"long max", [](PSBWriterValue& v) { v.SetLong(std::numeric_limits<int64_t>::max()); },
         "0C FF FF FF FF FF FF FF 7F"},
        {"float 0", [](PSBWriterValue& v) { v.SetFloat(0.0f); }, "1D"},
        {"float -0", [](PSBWriterValue& v) { v.SetFloat(-0.0f); }, "1D"},
        {"double 0", [](PSBWriterValue& v) { v.SetDouble(0.0); }, "1D"},
        {"double -0", [](PSBWriterValue& v) { v.SetDouble(-0.0); }, "1D"},
        {"float 1.5", [](PSBWriterValue& v) { v.SetFloat(1.5f); }, "1E 00 00 C0 3F"},
        {"double 1.5", [](PSBWriterValue& v) { v.SetDouble(1.5); }, "1F 00 00 00 00 00 00 F8 3F"},
        {"string", [](PSBWriterValue& v) { v.SetString("s"); }, "15 00"},
        {"resource", [](PSBWriterValue& v) { v.SetResource("r", 1); }, "19 00"},
        {"extra resource", [](PSBWriterValue& v) { v.SetResource("r", 1, 4, true); }, "22 00"},
        {"empty list", [](PSBWriterValue& v) { v.SetList(); }, "20 0D 00 0D"},
        {"empty object", [](PSBWriterValue& v) { v.SetObject(); }, "21 0D 00 0D 0D 00 0D"},
    };
    for (const Case& c : kCases) {
        PSBWriterValue value;
        c.set(value);
        // The case name is streamed into the failure message so that a mismatch names its row.
        EXPECT_EQ(EncodedMember(value), c.bytes) << c.name;
    }
}

TEST(PSBWriterTest, IndexWidthsGrowWithTheIndex)
{
    // 70000 distinct strings: indices 255, 256, 65535 and 65536 take 1, 2, 2, 3 bytes.
    PSBWriterValue root;
    // Because the string table is sorted, the string written by item i gets table index i, which
    // lets the cases below pick exact index values by item number.
    for (int i = 0; i < 70000; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%06d", i); // byte order = numeric order
        root.Append().SetString(text);
    }
    const std::vector<uint8_t> doc = WritePSB(root);
    const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    const struct {
        uint32_t item;
        const char* bytes;
    } kCases[] = {{0, "15 00"}, {255, "15 FF"}, {256, "16 00 01"}, {65535, "16 FF FF"}, {65536, "17 00 00 01"}};
    for (const auto& c : kCases) {
        const PSBValueRef item = document->Root().Item(c.item);
        const uint8_t* p = item.TypeByte();
        // PSBScalarSize derives the encoded length from the type byte, so the hex covers exactly
        // the type byte plus its index bytes.
        EXPECT_EQ(Hex(p, PSBScalarSize(p[0])), c.bytes) << c.item;
        // Reading the text back confirms that the index resolves to the string with the same
        // number, i.e. the sorted order held.
        EXPECT_EQ(std::atoi(item.ToString()), int(c.item));
    }
}

TEST(PSBWriterTest, EqualSiblingsShareOneEncoding)
{
    // [[7, 7], [7]]: inside each list the equal items share; the 7 of the second
    // list is a different container and is stored again.
    PSBWriterValue root;
    // The first inner list gets two equal 7s; the second list holds a single 7 in its own
    // container.
    PSBWriterValue& first = root.Append();
    first.Append().SetInt(7);
    first.Append().SetInt(7);
    root.Append().Append().SetInt(7);
    // Both offsets of inner1 are 00, pointing at one shared 05 07. Inner1 is eight bytes long,
    // hence the outer offset 08 for inner2.
    const std::string inner1 = "20 0D 02 0D 00 00 05 07";
    const std::string inner2 = "20 0D 01 0D 00 05 07";
    // Without sharing (checked next), the first inner list stores 05 07 twice at offsets 00 and
    // 02. It grows to ten bytes and moves inner2 to offset 0A; inner2 itself is unchanged.
    EXPECT_EQ(Hex(ValueArea(WritePSB(root))), "20 0D 02 0D 00 08 " + inner1 + " " + inner2);

    // Without sharing every item is stored.
    EXPECT_EQ(Hex(ValueArea(WritePSB(root, /*share=*/false))),
              "20 0D 02 0D 00 0A 20 0D 02 0D 00 02 05 07 05 07 " + inner2);

    // Equal members of one object share.
    PSBWriterValue object;
    // Keys a and b get indices 0 and 1, and both member offsets are 0, so one 15 00 serves both
    // members.
    object.Member("a").SetString("same");
    object.Member("b").SetString("same");
    EXPECT_EQ(Hex(ValueArea(WritePSB(object))), "21 0D 02 0D 00 01 0D 02 0D 00 00 15 00");
}

TEST(PSBWriterTest, StringTableIsSortedAndDeduplicated)
{
    PSBWriterValue root;
    // The input holds a duplicate "b" and a two-byte UTF-8 text; sorting by raw bytes puts 0xC3
    // after every ASCII string.
    for (const char* s : {"b", "a", "b", "\xC3\xA9", "ab"})
        root.Append().SetString(s);
    const std::vector<uint8_t> doc = WritePSB(root);
    // Header offsets 16, 20 and 24 give the start of the string offset array, the start of the
    // string data and the end of that data.
    const uint32_t offsets = ReadU32At(doc, 16), data = ReadU32At(doc, 20), after = ReadU32At(doc, 24);
    // The four unique strings start at data offsets 0, 2, 5 and 7; each occupies its bytes plus a
    // terminating zero, so "ab" spans 2..4.
    EXPECT_EQ(Hex(doc.data() + offsets, data - offsets), "0D 04 0D 00 02 05 07");
    // The data is the sorted strings back to back with their zeros: ten bytes for four texts.
    EXPECT_EQ(std::string(doc.begin() + data, doc.begin() + after), std::string("a\0ab\0b\0\xC3\xA9\0", 10));
    // Items: "b" -> 2, "a" -> 0, "b" -> 2 (shared), "é" -> 3, "ab" -> 1.
    EXPECT_EQ(Hex(ValueArea(doc)), "20 0D 05 0D 00 02 00 04 06 15 02 15 00 15 03 15 01");
}

TEST(PSBWriterTest, TreeWithoutStringsHasEmptyStringTable)
{
    PSBWriterValue root;
    // The key n is stored with the key names rather than in the string table, so this tree has no
    // strings at all.
    root.Member("n").SetInt(1);
    const std::vector<uint8_t> doc = WritePSB(root);
    const uint32_t offsets = ReadU32At(doc, 16), data = ReadU32At(doc, 20);
    // 0D 00 0D is a packed array with count 0 that still carries a one-byte value width code;
    // every empty array takes this form.
    EXPECT_EQ(Hex(doc.data() + offsets, data - offsets), "0D 00 0D");
    EXPECT_EQ(ReadU32At(doc, 24), data); // no string data
}

TEST(PSBWriterTest, ResourcesAreSortedDeduplicatedAndAligned)
{
    PSBWriterValue root;
    root.Append().SetResource("bb", 2);
    root.Append().SetResource("a", 1);
    root.Append().SetResource("ab", 2);
    root.Append().SetResource("bb", 2);     // equal: same index
    root.Append().SetResource("zzz", 3, 0); // no alignment sorts first
    // The data is laid out as zzz at 0, a at 4, ab at 8 and bb at 12, with each gap filled by zero
    // bytes up to the next multiple of 4.
    const std::vector<uint8_t> doc = WritePSB(root);
    // Order: "zzz"(align 0) 0, "a" 1, "ab" 2, "bb" 3.
    EXPECT_EQ(Hex(ValueArea(doc)), "20 0D 05 0D 00 02 04 00 06 19 03 19 01 19 02 19 00");
    // Resource tables: header offset 24 points at the offset array, 28 at the length array and 32
    // at the data.
    const uint32_t offsets = ReadU32At(doc, 24), lengths = ReadU32At(doc, 28), data = ReadU32At(doc, 32);
    // The offsets 0, 4, 8 and 12 are in resource index order and match the padded layout.
    EXPECT_EQ(Hex(doc.data() + offsets, lengths - offsets), "0D 04 0D 00 04 08 0C");
    // The lengths are 3, 1, 2 and 2; the equal "bb" was stored once, so four entries serve five
    // items.
    EXPECT_EQ(Hex(doc.data() + lengths, 7), "0D 04 0D 03 01 02 02");
    EXPECT_EQ(data % 4, 0u);
    // Fourteen bytes means the last entry ends the file with no trailing padding: offset 12 plus
    // the two bytes of bb.
    EXPECT_EQ(doc.size(), data + 14u);
    EXPECT_EQ(Hex(doc.data() + data, 14), "7A 7A 7A 00 61 00 00 00 61 62 00 00 62 62");
}

TEST(PSBWriterTest, HeaderAndChecksum)
{
    struct Case {
        const char* name;
        bool extra;
        uint32_t version;
        uint32_t headerLength;
    };
    // Adding an extra resource raises the document to version 4 and lengthens the header from 44
    // to 56 bytes.
    for (const Case& c : {Case{"plain", false, 3, 44}, Case{"with extra resource", true, 4, 56}}) {
        PSBWriterValue root;
        // The resource bytes are binary, so they are passed with an explicit length.
        root.Member("pixels").SetResource("\x01\x02\x03", 3);
        if (c.extra)
            root.Member("stream").SetResource("\x09\x08", 2, 4, true);
        const std::vector<uint8_t> doc = WritePSB(root);
        EXPECT_EQ(Hex(doc.data(), 8), c.extra ? "50 53 42 00 04 00 00 00" : "50 53 42 00 03 00 00 00") << c.name;
        EXPECT_EQ(ReadU32At(doc, 12), c.headerLength) << c.name;

        // Adler-32 over header bytes 8..39 (+ 44..55 for version 4), computed here independently.
        uint32_t a = 1, b = 0;
        // This is Adler-32 with modulus 65521; bytes 40..43 are skipped because they hold the
        // checksum itself.
        for (size_t i = 8; i < c.headerLength; ++i) {
            if (i >= 40 && i < 44)
                continue;
            a = (a + doc[i]) % 65521;
            b = (b + a) % 65521;
        }
        // The expected value packs b into the high 16 bits and a into the low 16 bits, compared
        // with the word read at offset 40.
        EXPECT_EQ(ReadU32At(doc, 40), b << 16 | a) << c.name;

        const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(document->Version(), c.version);
        EXPECT_EQ(document->HeaderLength(), c.headerLength);
        // The reader's own checksum must agree with the stored one, a second check beside the
        // independent computation above.
        EXPECT_EQ(document->StoredChecksum(), document->ComputedChecksum());
        EXPECT_EQ(document->ExtraResourceCount(), c.extra ? 1u : 0u);
        if (c.extra) {
            // Extra data sits before the resource tables, each area aligned.
            EXPECT_LT(ReadU32At(doc, 52), ReadU32At(doc, 24));
            EXPECT_EQ(ReadU32At(doc, 52) % 4, 0u);
            // ExtraResourceData(0) returns the bytes of the single extra resource, 09 08 as given
            // to SetResource.
            EXPECT_EQ(Hex(document->ExtraResourceData(0), 2), "09 08");
        }
    }
}

TEST(PSBWriterTest, TrieLayoutOfSmallKeySets)
{
    {
        // With one key a, root 0 gets base 1, so the child for byte c sits at 1 + c. Since a is
        // 97, it lands at 98, which makes the arrays 99 entries long.
        const PSBKeyTrie trie = PSBBuildKeyTrie({"a"});
        ASSERT_EQ(trie.base.size(), 99u);
        EXPECT_EQ(trie.base[0], 1u);
        EXPECT_EQ(trie.check[98], 0u); // 'a' child of the root at 1 + 97
        EXPECT_EQ(trie.base[98], 1u);
        EXPECT_EQ(trie.check[1], 98u); // terminating zero at 1 + 0
        EXPECT_EQ(trie.base[1], 0u);   // key index 0
        // terminal maps each key index to the node of its terminating zero, here node 1.
        EXPECT_EQ(trie.terminal, std::vector<uint32_t>({1}));
    }
    {
        // The empty key is just a terminating zero under the root, so it takes node 1 and key
        // index 0; a and b follow in byte order as indices 1 and 2.
        const PSBKeyTrie trie = PSBBuildKeyTrie({"", "a", "b"});
        // Root children: 0, 'a', 'b' at base 1; "a" ends at 2 and "b" at 3.
        EXPECT_EQ(trie.base[0], 1u);
        EXPECT_EQ(trie.terminal, std::vector<uint32_t>({1, 2, 3}));
        // The zero under node 98 (a) sits at 2 and the zero under node 99 (b) at 3; check holds
        // each node's parent.
        EXPECT_EQ(trie.check[2], 98u);
        EXPECT_EQ(trie.check[3], 99u);
        // The base of a terminating node holds the key index: 1 for a and 2 for b.
        EXPECT_EQ(trie.base[2], 1u);
        EXPECT_EQ(trie.base[3], 2u);
    }
    {
        // With no keys only the root remains, with base and check both 0 and no terminals.
        const PSBKeyTrie trie = PSBBuildKeyTrie({});
        EXPECT_EQ(trie.base, std::vector<uint32_t>({0}));
        EXPECT_EQ(trie.check, std::vector<uint32_t>({0}));
        EXPECT_TRUE(trie.terminal.empty());
    }
}

TEST(PSBWriterTest, TrieFindsEveryKeyAndNoOther)
{
    // Deterministic pseudo-random key sets with shared prefixes, prefixes of
    // other keys, high bytes and the empty key.
    uint32_t state = 12345;
    // This is a linear congruential step; the comma operator stores the new state and yields its
    // upper 16 bits.
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
    for (int round = 0; round < 8; ++round) {
        std::map<std::string, int> keys;
        // The rounds grow from 1 key to 1051 keys, so both tiny and crowded tries are built.
        const int count = 1 + round * 150;
        while (int(keys.size()) < count) {
            std::string key;
            // Lengths 0..6 include the empty key, and the eight-symbol alphabet mixes ASCII with
            // bytes 0xC3 and 0xFF so that high bytes are compared.
            const int length = next() % 7;
            for (int i = 0; i < length; ++i)
                key += static_cast<char>("ab\xC3\xFFxyz0"[next() % 8]);
            // emplace ignores repeats, so the loop runs until count distinct keys exist.
            keys.emplace(key, 0);
        }
        PSBWriterValue root;
        int value = 0;
        for (auto& [key, v] : keys)
            root.Member(key).SetInt(v = value++);
        const std::vector<uint8_t> doc = WritePSB(root);
        const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
        ASSERT_TRUE(document);
        // std::map orders std::string by byte value as unsigned char, the order the key indices
        // are expected to follow, so the map rank must equal the found index.
        uint32_t rank = 0;
        for (const auto& [key, v] : keys) {
            uint32_t index = 99999;
            // index starts above any possible key index, so a lookup that reports success without
            // writing it fails the rank check.
            ASSERT_TRUE(document->FindKeyIndex(key.c_str(), &index)) << round << " " << key;
            EXPECT_EQ(index, rank++);
            EXPECT_EQ(document->KeyName(index), key);
            EXPECT_EQ(document->Root().GetKey(key).ToInt(), v);
        }
        // The probes cover a letter outside the alphabet, a key longer than any generated one, a
        // known prefix followed by a foreign byte, and a lone high byte.
        for (const char* absent : {"q", "aaaaaaaaa", "ab\x01", "\xFE"}) {
            if (keys.count(absent))
                continue;
            uint32_t index = 0;
            EXPECT_FALSE(document->FindKeyIndex(absent, &index)) << absent;
            EXPECT_FALSE(document->Root().HasKey(absent)) << absent;
        }
    }
}

TEST(PSBWriterTest, ValuesShareBlocksUntilReset)
{
    PSBWriterValue list;
    list.Append().SetInt(1);
    // Copying a value shares its block, so appending through alias also grows list.
    PSBWriterValue alias = list; // shares the block
    alias.Append().SetInt(2);
    EXPECT_EQ(list.Items()->size(), 2u);
    // Reset detaches only this handle; the block survives while alias still holds it.
    list.Reset();
    EXPECT_EQ(list.GetKind(), PSBWriterValue::kNull);
    EXPECT_EQ(alias.Items()->size(), 2u); // still held by the alias

    // Member replaces a value of another kind with an object.
    PSBWriterValue value;
    value.SetInt(3);
    // Member turns the int into an object before adding k, dropping the 3.
    value.Member("k").SetBool(true);
    ASSERT_EQ(value.GetKind(), PSBWriterValue::kObject);
    EXPECT_EQ(value.Members()->size(), 1u);
    // Assigning a value its own member keeps the member alive during the move.
    value = PSBWriterValue(value.Member("k"));
    EXPECT_TRUE(value.AsBool());

    uint8_t blob[16];
    for (int i = 0; i < 16; ++i)
        blob[i] = uint8_t(i);
    value.SetBlob16(blob);
    ASSERT_NE(value.AsResource(), nullptr);
    EXPECT_EQ(value.AsResource()->alignment, 4u);
    EXPECT_EQ(value.AsResource()->bytes.size(), 16u);
}

TEST(PSBWriterTest, WriteStreamsAgree)
{
    PSBWriterValue root;
    root.Member("r").SetResource("abcde", 5);
    root.Member("s").SetString("text");
    // One writer serves both streams; PSBDummyWriteStream is used only for its position, so equal
    // Tell values show that the counting pass matches the real output size.
    PSBWriter writer;
    PSBBinaryWriteStream binary;
    PSBDummyWriteStream counter;
    ASSERT_TRUE(writer.Write(root, binary));
    ASSERT_TRUE(writer.Write(root, counter));
    EXPECT_EQ(binary.Tell(), counter.Tell());
    std::vector<uint8_t> bytes{1, 2, 3};
    ASSERT_TRUE(writer.WriteToBytes(&bytes, root));
    EXPECT_EQ(bytes, binary.Bytes()); // cleared first, then written
}

} // namespace

namespace {

// Compares a written tree with what the reader sees, value by value.
void ExpectSameTree(const PSBWriterValue& expected, const PSBValueRef& actual, const std::string& path)
{
    // Int and long both read back as kPSBKindInt and are compared as 64-bit values; float and
    // double both read back as kPSBKindFloat. An ASSERT failure returns from this helper only,
    // skipping the rest of the subtree.
    switch (expected.GetKind()) {
    case PSBWriterValue::kNull: EXPECT_EQ(actual.Kind(), kPSBKindNull) << path; break;
    case PSBWriterValue::kBool:
        ASSERT_EQ(actual.Kind(), kPSBKindBool) << path;
        EXPECT_EQ(actual.ToBool(), expected.AsBool()) << path;
        break;
    case PSBWriterValue::kInt:
    case PSBWriterValue::kLong:
        ASSERT_EQ(actual.Kind(), kPSBKindInt) << path;
        EXPECT_EQ(actual.ToInt64(), expected.AsLong()) << path;
        break;
    case PSBWriterValue::kFloat:
        ASSERT_EQ(actual.Kind(), kPSBKindFloat) << path;
        EXPECT_EQ(actual.ToFloat(), expected.AsFloat()) << path;
        break;
    case PSBWriterValue::kDouble:
        ASSERT_EQ(actual.Kind(), kPSBKindFloat) << path;
        EXPECT_EQ(actual.ToDouble(), expected.AsDouble()) << path;
        break;
    case PSBWriterValue::kString:
        ASSERT_EQ(actual.Kind(), kPSBKindString) << path;
        EXPECT_EQ(actual.ToString(), expected.AsString()->text) << path;
        break;
    case PSBWriterValue::kResource: {
        ASSERT_EQ(actual.Kind(), kPSBKindResource) << path;
        const auto* r = expected.AsResource();
        // The written extra flag must match what the reader reports through IsExtraResource.
        EXPECT_EQ(actual.IsExtraResource(), (r->flags & PSBWriterValue::kExtraResourceFlag) != 0) << path;
        ASSERT_EQ(actual.ResourceSize(), r->bytes.size()) << path;
        // Empty resources are skipped, since their data() may not point at storage that memcmp can
        // read.
        if (!r->bytes.empty()) {
            EXPECT_EQ(std::memcmp(actual.ResourceData(), r->bytes.data(), r->bytes.size()), 0) << path;
        }
        // Alignments 0 and 1 impose nothing; otherwise the offset from the document start must be
        // a multiple of the alignment, including non-powers of two such as 3.
        if (r->alignment > 1) {
            EXPECT_EQ(static_cast<size_t>(actual.ResourceData() - actual.Document()->Data()) % r->alignment, 0u)
                << path;
        }
        break;
    }
    case PSBWriterValue::kList: {
        ASSERT_EQ(actual.Kind(), kPSBKindList) << path;
        // Counts are compared first, so the loop cannot index past the written items.
        ASSERT_EQ(actual.Count(), expected.Items()->size()) << path;
        for (uint32_t i = 0; i < actual.Count(); ++i) {
            ExpectSameTree((*expected.Items())[i], actual.Item(i), path + "[" + std::to_string(i) + "]");
        }
        break;
    }
    case PSBWriterValue::kObject: {
        ASSERT_EQ(actual.Kind(), kPSBKindObject) << path;
        // With equal counts, finding every written key in the reader proves that the read object
        // has no extra members.
        ASSERT_EQ(actual.Count(), expected.Members()->size()) << path;
        for (const auto& [key, member] : *expected.Members()) {
            PSBValueRef found;
            ASSERT_TRUE(actual.FindKey(key, &found)) << path << "." << key;
            ExpectSameTree(member, found, path + "." + key);
        }
        break;
    }
    }
}

// Deterministic random trees with repeated values (to exercise sharing),
// every kind, every integer width and resources of several alignments.
struct TreeMaker {
    // This is the seed of a linear congruential generator; Next keeps the upper 24 bits of each
    // step.
    uint32_t state;
    uint32_t Next() { return state = state * 1103515245u + 12345u, state >> 8; }

    void Fill(PSBWriterValue& v, int depth)
    {
        // Below depth 4 all eleven picks are possible; deeper, only the nine leaf kinds can occur,
        // which bounds the recursion.
        const uint32_t pick = Next() % (depth > 3 ? 9 : 11);
        switch (pick) {
        case 0: v.SetNull(); break;
        case 1: v.SetBool(Next() & 1); break;
        // Small values in -3..3 repeat often, giving the sharing pass equal siblings.
        case 2: v.SetInt(int32_t(Next() % 7) - 3); break;
        // Shifting a 24-bit draw left by 9 spreads ints across every width up to four bytes,
        // including negatives whenever bit 31 ends up set.
        case 3: v.SetInt(int32_t(Next() << 9)); break;
        // A draw of up to 24 bits shifted by 31 gives magnitudes of up to 55 bits with either
        // sign, exercising the wide long codes.
        case 4: v.SetLong((int64_t(Next()) << 31) * ((Next() & 1) ? -1 : 1)); break;
        // Quarter steps from -0.5 to 0.5 are exact in float, so the round trip compares exactly,
        // and 0 hits the 1D form.
        case 5: v.SetFloat(float(int(Next() % 5) - 2) / 4.0f); break;
        case 6: v.SetDouble(double(Next()) / 7.0); break;
        // Strings are up to three copies of a, b or c, giving few distinct texts for the table to
        // deduplicate.
        case 7: v.SetString(std::string(Next() % 4, char('a' + Next() % 3))); break;
        case 8: {
            std::string bytes(Next() % 6, '\0');
            for (char& c : bytes)
                c = char(Next());
            const uint32_t alignments[] = {0, 1, 2, 4, 8};
            // One resource in four is an extra resource; the alignments include 0 and 1 as well as
            // powers of two.
            v.SetResource(bytes.data(), bytes.size(), alignments[Next() % 5], Next() % 4 == 0);
            break;
        }
        case 9: {
            v.SetList();
            const uint32_t n = Next() % 6;
            for (uint32_t i = 0; i < n; ++i)
                Fill(v.Append(), depth + 1);
            break;
        }
        default: {
            v.SetObject();
            const uint32_t n = Next() % 6;
            for (uint32_t i = 0; i < n; ++i)
                Fill(v.Member(std::string(1 + Next() % 3, char('k' + Next() % 4))), depth + 1);
            break;
        }
        }
    }
};

TEST(PSBWriterTest, RandomTreesReadBackUnchanged)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        PSBWriterValue root;
        // Wrapping the tree under member "root" keeps the top level an object, whatever kind the
        // generator picks.
        TreeMaker{seed}.Fill(root.Member("root"), 0);
        // Each tree is written both with and without sharing, and both outputs must read back the
        // same.
        for (bool share : {true, false}) {
            const std::vector<uint8_t> bytes = WritePSB(root, share);
            const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
            ASSERT_TRUE(document) << seed;
            EXPECT_EQ(document->StoredChecksum(), document->ComputedChecksum());
            ExpectSameTree(root, document->Root(), "seed " + std::to_string(seed));
        }
    }
}

TEST(PSBWriterTest, TextsEndAtTheirFirstZeroByte)
{
    PSBWriterValue root;
    // Both the key and the text stop at their first zero byte, so this member is stored as key
    // with value text.
    root.Member(std::string_view("key\0tail", 8)).SetString(std::string_view("text\0tail", 9));
    root.Member("key").SetInt(5); // the same member
    root.Member("kez").SetBool(true);
    const std::vector<uint8_t> bytes = WritePSB(root);
    const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    // key and kez make two members and two key names.
    EXPECT_EQ(document->Root().Count(), 2u);
    EXPECT_EQ(document->Root().GetKey("key").ToInt(), 5);
    EXPECT_EQ(document->KeyCount(), 2u);
    PSBWriterValue text;
    text.SetString(std::string_view("a\0b", 3));
    // SetString applies the same cut, keeping only the bytes before the zero.
    EXPECT_EQ(text.AsString()->text, "a");
}

TEST(PSBWriterTest, AlignmentsThatDoNotDivideEachOtherStayConsistent)
{
    PSBWriterValue root;
    // Alignments 3 and 4 are mixed in both the regular and the extra area; each resource is then
    // read back through the document and compared byte for byte.
    root.Append().SetResource("abcde", 5, 3);
    root.Append().SetResource("xy", 2, 4);
    root.Append().SetResource("q", 1, 3);
    root.Append().SetResource("extra3", 6, 3, true);
    root.Append().SetResource("extra4", 6, 4, true);
    const std::vector<uint8_t> bytes = WritePSB(root);
    const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    const char* expected[] = {"abcde", "xy", "q", "extra3", "extra4"};
    for (uint32_t i = 0; i < 5; ++i) {
        const PSBValueRef r = document->Root().Item(i);
        // ResourceSize bounds the copied bytes, so no terminating zero after the resource data is
        // assumed.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.ResourceData()), r.ResourceSize()), expected[i]) << i;
    }
}

TEST(PSBWriterTest, PackedArraysOfEveryWidth)
{
    struct Case {
        std::vector<uint32_t> values;
        const char* bytes;
    };
    // The layout is a width code for the count, the count, a width code for the values, then each
    // value little-endian. Codes 0D to 10 stand for 1 to 4 bytes. The widest value sets the width
    // for all, so 7 becomes 07 00 00 00.
    const Case kCases[] = {
        {{}, "0D 00 0D"},
        {{0}, "0D 01 0D 00"},
        {{255, 1}, "0D 02 0D FF 01"},
        {{256}, "0D 01 0E 00 01"},
        {{0x10000}, "0D 01 0F 00 00 01"},
        {{0x1000000, 7}, "0D 02 10 00 00 00 01 07 00 00 00"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> encoded;
        PSBEncodePackedArray(c.values, encoded);
        EXPECT_EQ(Hex(encoded), c.bytes);
        // PSBPackedArray decodes in place and reports encodedSize, which tells a caller how far to
        // step past the array.
        const PSBPackedArray decoded(encoded.data());
        EXPECT_EQ(decoded.encodedSize, encoded.size());
        ASSERT_EQ(decoded.count, c.values.size());
        for (uint32_t i = 0; i < decoded.count; ++i)
            EXPECT_EQ(decoded.Get(i), c.values[i]) << c.bytes;
    }
    // A count of 256 items needs a two-byte count.
    std::vector<uint8_t> encoded;
    // A count of 256 does not fit one byte, so the count code becomes 0E with 00 01; values of 1
    // still use width 0D.
    PSBEncodePackedArray(std::vector<uint32_t>(256, 1), encoded);
    EXPECT_EQ(Hex(encoded.data(), 5), "0E 00 01 0D 01");
}

} // namespace
