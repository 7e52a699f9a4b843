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
std::string EncodedMember(const PSBWriterValue& value) {
  PSBWriterValue root;
  root.Member("x") = value;
  const std::vector<uint8_t> area = ValueArea(WritePSB(root));
  return Hex(area.data() + 9, area.size() - 9);
}

TEST(PSBWriterTest, OneMemberObjectValueArea) {
  PSBWriterValue root;
  root.Member("a").SetInt(0);
  const std::vector<uint8_t> doc = WritePSB(root);
  EXPECT_EQ(Hex(ValueArea(doc)), "21 0D 01 0D 00 0D 01 0D 00 04");
  EXPECT_EQ(doc[4], 3);
  EXPECT_EQ(ReadU32At(doc, 8), 44u);  // key names right after the 44-byte header
  EXPECT_EQ(ReadU32At(doc, 12), 44u);
}

TEST(PSBWriterTest, ScalarEncodings) {
  struct Case {
    const char* name;
    void (*set)(PSBWriterValue&);
    const char* bytes;
  };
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
    EXPECT_EQ(EncodedMember(value), c.bytes) << c.name;
  }
}

TEST(PSBWriterTest, IndexWidthsGrowWithTheIndex) {
  // 70000 distinct strings: indices 255, 256, 65535 and 65536 take 1, 2, 2, 3 bytes.
  PSBWriterValue root;
  for (int i = 0; i < 70000; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", i);  // byte order = numeric order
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
    EXPECT_EQ(Hex(p, PSBScalarSize(p[0])), c.bytes) << c.item;
    EXPECT_EQ(std::atoi(item.ToString()), int(c.item));
  }
}

TEST(PSBWriterTest, EqualSiblingsShareOneEncoding) {
  // [[7, 7], [7]]: inside each list the equal items share; the 7 of the second
  // list is a different container and is stored again.
  PSBWriterValue root;
  PSBWriterValue& first = root.Append();
  first.Append().SetInt(7);
  first.Append().SetInt(7);
  root.Append().Append().SetInt(7);
  const std::string inner1 = "20 0D 02 0D 00 00 05 07";
  const std::string inner2 = "20 0D 01 0D 00 05 07";
  EXPECT_EQ(Hex(ValueArea(WritePSB(root))), "20 0D 02 0D 00 08 " + inner1 + " " + inner2);

  // Without sharing every item is stored.
  EXPECT_EQ(Hex(ValueArea(WritePSB(root, /*share=*/false))),
            "20 0D 02 0D 00 0A 20 0D 02 0D 00 02 05 07 05 07 " + inner2);

  // Equal members of one object share.
  PSBWriterValue object;
  object.Member("a").SetString("same");
  object.Member("b").SetString("same");
  EXPECT_EQ(Hex(ValueArea(WritePSB(object))), "21 0D 02 0D 00 01 0D 02 0D 00 00 15 00");
}

TEST(PSBWriterTest, StringTableIsSortedAndDeduplicated) {
  PSBWriterValue root;
  for (const char* s : {"b", "a", "b", "\xC3\xA9", "ab"}) root.Append().SetString(s);
  const std::vector<uint8_t> doc = WritePSB(root);
  const uint32_t offsets = ReadU32At(doc, 16), data = ReadU32At(doc, 20), after = ReadU32At(doc, 24);
  EXPECT_EQ(Hex(doc.data() + offsets, data - offsets), "0D 04 0D 00 02 05 07");
  EXPECT_EQ(std::string(doc.begin() + data, doc.begin() + after), std::string("a\0ab\0b\0\xC3\xA9\0", 10));
  // Items: "b" -> 2, "a" -> 0, "b" -> 2 (shared), "é" -> 3, "ab" -> 1.
  EXPECT_EQ(Hex(ValueArea(doc)), "20 0D 05 0D 00 02 00 04 06 15 02 15 00 15 03 15 01");
}

TEST(PSBWriterTest, TreeWithoutStringsHasEmptyStringTable) {
  PSBWriterValue root;
  root.Member("n").SetInt(1);
  const std::vector<uint8_t> doc = WritePSB(root);
  const uint32_t offsets = ReadU32At(doc, 16), data = ReadU32At(doc, 20);
  EXPECT_EQ(Hex(doc.data() + offsets, data - offsets), "0D 00 0D");
  EXPECT_EQ(ReadU32At(doc, 24), data);  // no string data
}

TEST(PSBWriterTest, ResourcesAreSortedDeduplicatedAndAligned) {
  PSBWriterValue root;
  root.Append().SetResource("bb", 2);
  root.Append().SetResource("a", 1);
  root.Append().SetResource("ab", 2);
  root.Append().SetResource("bb", 2);              // equal: same index
  root.Append().SetResource("zzz", 3, 0);          // no alignment sorts first
  const std::vector<uint8_t> doc = WritePSB(root);
  // Order: "zzz"(align 0) 0, "a" 1, "ab" 2, "bb" 3.
  EXPECT_EQ(Hex(ValueArea(doc)), "20 0D 05 0D 00 02 04 00 06 19 03 19 01 19 02 19 00");
  const uint32_t offsets = ReadU32At(doc, 24), lengths = ReadU32At(doc, 28), data = ReadU32At(doc, 32);
  EXPECT_EQ(Hex(doc.data() + offsets, lengths - offsets), "0D 04 0D 00 04 08 0C");
  EXPECT_EQ(Hex(doc.data() + lengths, 7), "0D 04 0D 03 01 02 02");
  EXPECT_EQ(data % 4, 0u);
  EXPECT_EQ(doc.size(), data + 14u);
  EXPECT_EQ(Hex(doc.data() + data, 14), "7A 7A 7A 00 61 00 00 00 61 62 00 00 62 62");
}

TEST(PSBWriterTest, HeaderAndChecksum) {
  struct Case {
    const char* name;
    bool extra;
    uint32_t version;
    uint32_t headerLength;
  };
  for (const Case& c : {Case{"plain", false, 3, 44}, Case{"with extra resource", true, 4, 56}}) {
    PSBWriterValue root;
    root.Member("pixels").SetResource("\x01\x02\x03", 3);
    if (c.extra) root.Member("stream").SetResource("\x09\x08", 2, 4, true);
    const std::vector<uint8_t> doc = WritePSB(root);
    EXPECT_EQ(Hex(doc.data(), 8), c.extra ? "50 53 42 00 04 00 00 00" : "50 53 42 00 03 00 00 00") << c.name;
    EXPECT_EQ(ReadU32At(doc, 12), c.headerLength) << c.name;

    // Adler-32 over header bytes 8..39 (+ 44..55 for version 4), computed here independently.
    uint32_t a = 1, b = 0;
    for (size_t i = 8; i < c.headerLength; ++i) {
      if (i >= 40 && i < 44) continue;
      a = (a + doc[i]) % 65521;
      b = (b + a) % 65521;
    }
    EXPECT_EQ(ReadU32At(doc, 40), b << 16 | a) << c.name;

    const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    ASSERT_TRUE(document) << c.name;
    EXPECT_EQ(document->Version(), c.version);
    EXPECT_EQ(document->HeaderLength(), c.headerLength);
    EXPECT_EQ(document->StoredChecksum(), document->ComputedChecksum());
    EXPECT_EQ(document->ExtraResourceCount(), c.extra ? 1u : 0u);
    if (c.extra) {
      // Extra data sits before the resource tables, each area aligned.
      EXPECT_LT(ReadU32At(doc, 52), ReadU32At(doc, 24));
      EXPECT_EQ(ReadU32At(doc, 52) % 4, 0u);
      EXPECT_EQ(Hex(document->ExtraResourceData(0), 2), "09 08");
    }
  }
}

TEST(PSBWriterTest, TrieLayoutOfSmallKeySets) {
  {
    const PSBKeyTrie trie = PSBBuildKeyTrie({"a"});
    ASSERT_EQ(trie.base.size(), 99u);
    EXPECT_EQ(trie.base[0], 1u);
    EXPECT_EQ(trie.check[98], 0u);   // 'a' child of the root at 1 + 97
    EXPECT_EQ(trie.base[98], 1u);
    EXPECT_EQ(trie.check[1], 98u);   // terminating zero at 1 + 0
    EXPECT_EQ(trie.base[1], 0u);     // key index 0
    EXPECT_EQ(trie.terminal, std::vector<uint32_t>({1}));
  }
  {
    const PSBKeyTrie trie = PSBBuildKeyTrie({"", "a", "b"});
    // Root children: 0, 'a', 'b' at base 1; "a" ends at 2 and "b" at 3.
    EXPECT_EQ(trie.base[0], 1u);
    EXPECT_EQ(trie.terminal, std::vector<uint32_t>({1, 2, 3}));
    EXPECT_EQ(trie.check[2], 98u);
    EXPECT_EQ(trie.check[3], 99u);
    EXPECT_EQ(trie.base[2], 1u);
    EXPECT_EQ(trie.base[3], 2u);
  }
  {
    const PSBKeyTrie trie = PSBBuildKeyTrie({});
    EXPECT_EQ(trie.base, std::vector<uint32_t>({0}));
    EXPECT_EQ(trie.check, std::vector<uint32_t>({0}));
    EXPECT_TRUE(trie.terminal.empty());
  }
}

TEST(PSBWriterTest, TrieFindsEveryKeyAndNoOther) {
  // Deterministic pseudo-random key sets with shared prefixes, prefixes of
  // other keys, high bytes and the empty key.
  uint32_t state = 12345;
  auto next = [&] { return state = state * 1103515245u + 12345u, state >> 16; };
  for (int round = 0; round < 8; ++round) {
    std::map<std::string, int> keys;
    const int count = 1 + round * 150;
    while (int(keys.size()) < count) {
      std::string key;
      const int length = next() % 7;
      for (int i = 0; i < length; ++i) key += static_cast<char>("ab\xC3\xFFxyz0"[next() % 8]);
      keys.emplace(key, 0);
    }
    PSBWriterValue root;
    int value = 0;
    for (auto& [key, v] : keys) root.Member(key).SetInt(v = value++);
    const std::vector<uint8_t> doc = WritePSB(root);
    const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    uint32_t rank = 0;
    for (const auto& [key, v] : keys) {
      uint32_t index = 99999;
      ASSERT_TRUE(document->FindKeyIndex(key.c_str(), &index)) << round << " " << key;
      EXPECT_EQ(index, rank++);
      EXPECT_EQ(document->KeyName(index), key);
      EXPECT_EQ(document->Root().GetKey(key).ToInt(), v);
    }
    for (const char* absent : {"q", "aaaaaaaaa", "ab\x01", "\xFE"}) {
      if (keys.count(absent)) continue;
      uint32_t index = 0;
      EXPECT_FALSE(document->FindKeyIndex(absent, &index)) << absent;
      EXPECT_FALSE(document->Root().HasKey(absent)) << absent;
    }
  }
}

TEST(PSBWriterTest, ValuesShareBlocksUntilReset) {
  PSBWriterValue list;
  list.Append().SetInt(1);
  PSBWriterValue alias = list;  // shares the block
  alias.Append().SetInt(2);
  EXPECT_EQ(list.Items()->size(), 2u);
  list.Reset();
  EXPECT_EQ(list.GetKind(), PSBWriterValue::kNull);
  EXPECT_EQ(alias.Items()->size(), 2u);  // still held by the alias

  // Member replaces a value of another kind with an object.
  PSBWriterValue value;
  value.SetInt(3);
  value.Member("k").SetBool(true);
  ASSERT_EQ(value.GetKind(), PSBWriterValue::kObject);
  EXPECT_EQ(value.Members()->size(), 1u);
  // Assigning a value its own member keeps the member alive during the move.
  value = PSBWriterValue(value.Member("k"));
  EXPECT_TRUE(value.AsBool());

  uint8_t blob[16];
  for (int i = 0; i < 16; ++i) blob[i] = uint8_t(i);
  value.SetBlob16(blob);
  ASSERT_NE(value.AsResource(), nullptr);
  EXPECT_EQ(value.AsResource()->alignment, 4u);
  EXPECT_EQ(value.AsResource()->bytes.size(), 16u);
}

TEST(PSBWriterTest, WriteStreamsAgree) {
  PSBWriterValue root;
  root.Member("r").SetResource("abcde", 5);
  root.Member("s").SetString("text");
  PSBWriter writer;
  PSBBinaryWriteStream binary;
  PSBDummyWriteStream counter;
  ASSERT_TRUE(writer.Write(root, binary));
  ASSERT_TRUE(writer.Write(root, counter));
  EXPECT_EQ(binary.Tell(), counter.Tell());
  std::vector<uint8_t> bytes{1, 2, 3};
  ASSERT_TRUE(writer.WriteToBytes(&bytes, root));
  EXPECT_EQ(bytes, binary.Bytes());  // cleared first, then written
}

}  // namespace
