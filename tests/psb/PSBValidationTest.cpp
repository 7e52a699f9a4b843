// Damaged documents are refused at load time and never read outside their
// bytes: documents also come from save folders and downloads.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "src/core/base/MSaturatingInt.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBValidator.h"
#include "src/core/psb/PSBWriter.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// A version 3 document around a hand-made value area: no keys, `strings`
// strings ("s0", "s1", ...), no resources.
std::vector<uint8_t> DocumentWithValues(const std::vector<uint8_t>& values, uint32_t strings = 0)
{
    std::vector<uint8_t> doc(44, 0);
    std::memcpy(doc.data(), "PSB\0\3\0", 6);
    const uint8_t emptyTrie[] = {0x0D, 0x01, 0x0D, 0x00, 0x0D, 0x01, 0x0D, 0x00, 0x0D, 0x00, 0x0D};
    PutU32(doc, 8, 44);
    PutU32(doc, 12, 44);
    doc.insert(doc.end(), emptyTrie, emptyTrie + sizeof emptyTrie);
    PutU32(doc, 36, uint32_t(doc.size()));
    doc.insert(doc.end(), values.begin(), values.end());
    PutU32(doc, 16, uint32_t(doc.size()));
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> text;
    for (uint32_t i = 0; i < strings; ++i) {
        offsets.push_back(uint32_t(text.size()));
        const std::string s = std::string("s").append(std::to_string(i));
        text.insert(text.end(), s.begin(), s.end() + 0);
        text.push_back(0);
    }
    PSBEncodePackedArray(offsets, doc);
    PutU32(doc, 20, uint32_t(doc.size()));
    doc.insert(doc.end(), text.begin(), text.end());
    PutU32(doc, 24, uint32_t(doc.size()));
    PSBEncodePackedArray({}, doc);
    PutU32(doc, 28, uint32_t(doc.size()));
    PSBEncodePackedArray({}, doc);
    PutU32(doc, 32, uint32_t(doc.size()));
    return doc;
}

std::vector<uint8_t> NestedLists(uint32_t depth)
{
    std::vector<uint8_t> values;
    for (uint32_t i = 0; i < depth; ++i)
        values.insert(values.end(), {0x20, 0x0D, 0x01, 0x0D, 0x00});
    values.push_back(0x01);
    return values;
}

bool Loads(const std::vector<uint8_t>& bytes, std::string* error = nullptr)
{
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied, error) != nullptr;
}

// Every read a user of a document can make, over the whole tree; the reads
// touch every byte that a value, key or resource refers to.
void WalkEverything(const PSBValueRef& v, size_t& checksum)
{
    switch (v.Kind()) {
    case kPSBKindBool:
    case kPSBKindInt:
    case kPSBKindFloat:
        checksum += size_t(v.ToInt64()) + v.ToBool() + size_t(v.ToInt()) + size_t(SaturatingInt(v.ToFloat()));
        break;
    case kPSBKindString: checksum += std::strlen(v.ToString()); break;
    case kPSBKindResource:
        if (const uint8_t* data = v.ResourceData()) {
            for (uint32_t i = 0; i < v.ResourceSize(); ++i)
                checksum += data[i];
        }
        break;
    case kPSBKindList:
        for (uint32_t i = 0; i < v.Count(); ++i)
            WalkEverything(v.Item(i), checksum);
        break;
    case kPSBKindObject: {
        std::vector<std::string> names;
        v.KeyNames(&names);
        const PSBChildren children = v.Children();
        for (uint32_t j = 0; j < v.Count(); ++j) {
            uint32_t keyIndex = 0;
            WalkEverything(v.MemberAt(j, &keyIndex), checksum);
            checksum += children.KeyIndexAt(j) + children.At(j).Position();
            PSBValueRef found;
            if (v.FindKey(names[j], &found))
                WalkEverything(found, checksum);
        }
        break;
    }
    default: break;
    }
}

PSBWriterValue RichTree()
{
    PSBWriterValue root;
    root.Member("text").SetString("hello");
    root.Member("n").SetInt(-300);
    root.Member("big").SetLong(int64_t(1) << 40);
    root.Member("f").SetFloat(0.5f);
    root.Member("d").SetDouble(0.125);
    root.Member("yes").SetBool(true);
    root.Member("blob").SetResource("\x10\x20\x30\x40\x50\x60", 6);
    PSBWriterValue& list = root.Member("items");
    for (int i = 0; i < 3; ++i) {
        PSBWriterValue& item = list.Append();
        item.Member("id").SetInt(i);
        item.Member("label").SetString(i == 1 ? "one" : "other");
    }
    list.Append().SetNull();
    return root;
}

// A list of scalars only (checked without a frame of its own when far from
// the end), with a string and a resource index among them.
void AddScalarList(PSBWriterValue& tree)
{
    PSBWriterValue& points = tree.Member("points");
    points.Append().SetInt(7);
    points.Append().SetFloat(1.5f);
    points.Append().SetString("point");
    points.Append().SetResource("\x01\x02", 2);
    points.Append().SetDouble(-2.25);
    points.Append().SetBool(false);
}

// Loads a document built to have far more paths than bytes; a check that followed every path
// would not finish in time (the bound is far above a slow machine's time for a linear check).
std::unique_ptr<PSBObject> LoadInLinearTime(const std::vector<uint8_t>& doc)
{
    const auto start = std::chrono::steady_clock::now();
    auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    return document;
}

TEST(PSBValidationTest, DamagedDocumentsAreRefused)
{
    const std::vector<uint8_t> good = WritePSB(RichTree());
    ASSERT_TRUE(Loads(good));
    const uint32_t root = ReadU32At(good, 36);
    const uint32_t size = uint32_t(good.size());

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        const char* error; // expected part of the error text
    };
    const Case kCases[] = {
        {"empty", [] { return std::vector<uint8_t>(); }, "shorter than its header"},
        {"short header", [&] { return std::vector<uint8_t>(good.begin(), good.begin() + 43); },
         "shorter than its header"},
        {"bad magic",
         [&] {
             auto b = good;
             b[0] = 'X';
             return b;
         },
         "bad magic"},
        {"root beyond the end",
         [&] {
             auto b = good;
             PutU32(b, 36, size);
             return b;
         },
         "value offset"},
        {"resource data beyond the end",
         [&] {
             auto b = good;
             PutU32(b, 32, size + 1);
             return b;
         },
         "resource data offset"},
        {"string table offset beyond the end",
         [&] {
             auto b = good;
             PutU32(b, 16, size - 1);
             return b;
         },
         "string offsets"},
        {"string table width code",
         [&] {
             auto b = good;
             b[ReadU32At(good, 16) + 2] = 17;
             return b;
         },
         "string offsets"},
        {"key trie offset beyond the end",
         [&] {
             auto b = good;
             PutU32(b, 12, size + 100);
             return b;
         },
         "key trie"},
        {"resource length too large",
         [&] {
             auto b = good;
             b[ReadU32At(good, 28) + 3] = 200;
             return b;
         },
         "resource 0"},
        {"root type byte 0",
         [&] {
             auto b = good;
             b[root] = 0;
             return b;
         },
         "invalid type byte"},
        {"root type byte 13",
         [&] {
             auto b = good;
             b[root] = 13;
             return b;
         },
         "invalid type byte"},
        {"root type byte 38",
         [&] {
             auto b = good;
             b[root] = 38;
             return b;
         },
         "invalid type byte"},
        {"string index outside the table",
         [] {
             return DocumentWithValues({0x15, 0x02}, 2);
         },
         "string index"},
        {"string index without a table",
         [] {
             return DocumentWithValues({0x15, 0x00});
         },
         "string index"},
        {"resource index without a table",
         [] {
             return DocumentWithValues({0x19, 0x00});
         },
         "resource index"},
        {"extra index in version 3",
         [] {
             return DocumentWithValues({0x22, 0x00});
         },
         "extra resource index"},
        {"scalar cut by the end",
         [] {
             auto b = DocumentWithValues({});
             PutU32(b, 36, uint32_t(b.size()));
             b.insert(b.end(), {0x08, 0x01});
             return b;
         },
         "runs past the document"},
        {"list item beyond the end",
         [] {
             return DocumentWithValues({0x20, 0x0D, 0x01, 0x0E, 0xFF, 0xFF});
         },
         "value offset"},
        {"list count beyond the end",
         [] {
             return DocumentWithValues({0x20, 0x0E, 0xFF, 0xFF, 0x0D});
         },
         "list offsets"},
        {"object key outside the key table",
         [] {
             return DocumentWithValues({0x21, 0x0D, 0x01, 0x0D, 0x00, 0x0D, 0x01, 0x0D, 0x00, 0x01});
         },
         "key index"},
        {"object with fewer offsets than keys",
         [] {
             return DocumentWithValues({0x21, 0x0D, 0x00, 0x0D, 0x0D, 0x01, 0x0D, 0x00, 0x01});
         },
         "keys but"},
        {"version 1 entry without key index",
         [] {
             PSBWriterValue tree;
             tree.Member("a").SetInt(1);
             auto b = WritePSBVersion1(tree);
             // root: 21 0D 01 0D 00 | 11 00 | 05 01: make the key index an int.
             b[ReadU32At(b, 36) + 5] = 0x05;
             return b;
         },
         "no key index"},
        {"nested too deeply", [] { return DocumentWithValues(NestedLists(PSBValidator::kMaxDepth + 1)); },
         "nested deeper"},
    };
    for (const Case& c : kCases) {
        std::string error;
        EXPECT_FALSE(Loads(c.make(), &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }

    // The limits themselves are accepted.
    EXPECT_TRUE(Loads(DocumentWithValues(NestedLists(PSBValidator::kMaxDepth))));
    EXPECT_TRUE(Loads(DocumentWithValues({0x15, 0x01}, 2)));
}

// Documents whose key lookup and enumeration would disagree: a member enumeration shows that its
// name does not find, or a name that finds a member shown under another name.
TEST(PSBValidationTest, KeysThatLookupAndEnumerationDisagreeOnAreRefused)
{
    PSBWriterValue tree;
    for (const char* key : {"", "ab", "ac", "b", "zeta"})
        tree.Member(key).SetInt(1);
    tree.Member("nested").Member("ab").SetInt(2);
    const std::vector<uint8_t> good = WritePSB(tree);
    ASSERT_TRUE(Loads(good));
    const uint32_t root = ReadU32At(good, 36);
    const uint32_t kAb = 1; // keys: "", ab, ac, b, nested, zeta

    PSBWriterValue pair;
    pair.Member("a").SetInt(1);
    pair.Member("b").SetInt(2);
    const std::vector<uint8_t> pairV1 = WritePSBVersion1(pair);
    ASSERT_TRUE(Loads(pairV1));

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error;
    };
    const Case kCases[] = {
        {"object keys out of order",
         [&](std::vector<uint8_t>& b) {
             const PackedAt keys = ObjectKeysAt(b, root);
             const uint32_t first = PackedGet(b, keys, 0);
             PackedSet(b, keys, 0, PackedGet(b, keys, 1));
             PackedSet(b, keys, 1, first);
         },
         "out of order or repeated"},
        {"object key repeated",
         [&](std::vector<uint8_t>& b) {
             const PackedAt keys = ObjectKeysAt(b, root);
             PackedSet(b, keys, 2, PackedGet(b, keys, 1));
         },
         "out of order or repeated"},
        {"key ending at the node of another key",
         [&](std::vector<uint8_t>& b) {
             const TrieAt trie = KeyTrieAt(b);
             PackedSet(b, trie.base, PackedGet(b, trie.terminal, kAb), 0);
         },
         "ends at a trie node of another key"},
        {"key ending at a node that is not a zero-byte child",
         [&](std::vector<uint8_t>& b) {
             const TrieAt trie = KeyTrieAt(b);
             PackedSet(b, trie.check, PackedGet(b, trie.terminal, kAb), 0);
         },
         "does not end with a zero byte"},
        // (the root its own zero-byte child, and the first key's end: lookup never enters the root)
        {"key ending at the root",
         [&](std::vector<uint8_t>& b) {
             const TrieAt trie = KeyTrieAt(b);
             PackedSet(b, trie.base, 0, 0);
             PackedSet(b, trie.terminal, 0, 0);
         },
         "ends at the root of the key trie"},
        {"key trie node not a child of its parent",
         [&](std::vector<uint8_t>& b) {
             const TrieAt trie = KeyTrieAt(b);
             const uint32_t b1 = PackedGet(b, trie.check, PackedGet(b, trie.terminal, kAb)); // node of "ab"
             PackedSet(b, trie.check, b1, PackedGet(b, trie.terminal, 0));
         },
         "is not a child of its parent"},
        {"key trie links in a circle",
         [&](std::vector<uint8_t>& b) {
             const TrieAt trie = KeyTrieAt(b);
             const uint32_t nodeB = PackedGet(b, trie.check, PackedGet(b, trie.terminal, kAb)); // "ab"
             const uint32_t nodeA = PackedGet(b, trie.check, nodeB);                            // "a"
             // "a" becomes its own parent through byte 1; "ab" still hangs below it by a byte.
             PackedSet(b, trie.check, nodeA, nodeA);
             PackedSet(b, trie.base, nodeA, nodeA - 1);
             ASSERT_LT(nodeB - (nodeA - 1) - 1, 255u);
         },
         "circle"},
        {"version 1 key names out of order",
         [&](std::vector<uint8_t>& b) {
             b = pairV1;
             const PackedAt names = PackedArrayAt(b, ReadU32At(b, 8));
             const uint32_t first = PackedGet(b, names, 0);
             PackedSet(b, names, 0, PackedGet(b, names, 1));
             PackedSet(b, names, 1, first);
         },
         "is not after key name"},
        {"version 1 entries repeating a key",
         [&](std::vector<uint8_t>& b) {
             b = pairV1;
             const uint32_t at = ReadU32At(b, 36);
             const PackedAt offsets = PackedArrayAt(b, at + 1);
             const size_t second = at + 1 + offsets.encodedSize + PackedGet(b, offsets, 1);
             ASSERT_EQ(b[second], 0x11);
             b[second + 1] = 0;
         },
         "not after the entry before it"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        std::string error;
        EXPECT_FALSE(Loads(bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

// Objects of every size the check treats apart (up to eight one-byte keys below 128 at once,
// others one by one): every pair of neighbouring keys swapped or repeated is found.
TEST(PSBValidationTest, KeyOrderFaultsAreFoundAtEveryPlace)
{
    for (const uint32_t members : {1u, 2u, 7u, 8u, 9u, 20u}) {
        for (const uint32_t firstKey : {0u, 120u, 150u}) {
            PSBWriterValue tree;
            char name[16];
            for (uint32_t i = 0; i < firstKey; ++i) {
                std::snprintf(name, sizeof name, "a%03u", i);
                tree.Member(name).SetInt(0);
            }
            PSBWriterValue& object = tree.Member("c");
            for (uint32_t i = 0; i < members; ++i) {
                std::snprintf(name, sizeof name, "b%02u", i);
                object.Member(name).SetInt(int32_t(i));
            }
            const std::vector<uint8_t> good = WritePSB(tree);
            const auto document = PSBObject::Load(good.data(), good.size(), kPSBBorrowed);
            ASSERT_TRUE(document);
            const uint32_t position = document->Root().GetKey("c").Position();
            const PackedAt keys = ObjectKeysAt(good, position);
            ASSERT_EQ(keys.count, members);
            ASSERT_EQ(PackedGet(good, keys, 0), firstKey);
            for (uint32_t j = 0; j + 1 < members; ++j) {
                SCOPED_TRACE(testing::Message() << members << " members from key " << firstKey << ", pair " << j);
                std::vector<uint8_t> swapped = good;
                PackedSet(swapped, keys, j, PackedGet(good, keys, j + 1));
                PackedSet(swapped, keys, j + 1, PackedGet(good, keys, j));
                std::vector<uint8_t> repeated = good;
                PackedSet(repeated, keys, j + 1, PackedGet(good, keys, j));
                std::string error;
                EXPECT_FALSE(Loads(swapped, &error));
                EXPECT_NE(error.find("out of order or repeated"), std::string::npos) << error;
                EXPECT_FALSE(Loads(repeated, &error));
                EXPECT_NE(error.find("out of order or repeated"), std::string::npos) << error;
            }
        }
    }
}

// A node that lookup can end at but that is the terminal of no key: the name "b" of a nested
// object is made to carry the index of "a" after the key table is cut to "a" alone, so looking
// "b" up would find the member enumeration shows as "a".
TEST(PSBValidationTest, NameEndingAtANodeOfNoKeyIsRefused)
{
    PSBWriterValue tree;
    tree.Member("a").Member("b").SetInt(2);
    std::vector<uint8_t> bytes = WritePSB(tree); // keys: a, b
    const TrieAt trie = KeyTrieAt(bytes);
    ASSERT_EQ(trie.terminal.count, 2u);
    PackedSet(bytes, trie.base, PackedGet(bytes, trie.terminal, 1), 0);
    bytes[trie.terminal.items - 2] = 1; // one key left (the count is one byte here)
    const uint32_t root = ReadU32At(bytes, 36);
    const uint32_t nested = root + 9; // 21 | 0D 01 0D 00 | 0D 01 0D 00 | the member
    PackedSet(bytes, ObjectKeysAt(bytes, nested), 0, 0);

    std::string error;
    EXPECT_FALSE(Loads(bytes, &error));
    EXPECT_NE(error.find("ends a name that is no key"), std::string::npos) << error;
}

// A root base of 0 makes the root its own zero-byte child: the walk for the empty name ends at
// the root and reads key 0 from it. The trie is otherwise whole (every name reads one letter on,
// and finds its member), so the document loads; a lookup finds a key only under its own name.
TEST(PSBValidationTest, ANameFindsOnlyTheKeyItNames)
{
    PSBWriterValue tree;
    tree.Member("height").SetInt(1);
    tree.Member("picture").Member("height").SetInt(2);
    std::vector<uint8_t> bytes = WritePSB(tree);
    const TrieAt trie = KeyTrieAt(bytes);
    ASSERT_EQ(PackedGet(bytes, trie.check, 0), 0u);
    ASSERT_EQ(PackedGet(bytes, trie.base, 0), 1u);
    PackedSet(bytes, trie.base, 0, 0);

    std::string error;
    const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed, &error);
    ASSERT_TRUE(document) << error;
    std::vector<std::string> names;
    document->Root().KeyNames(&names);
    ASSERT_EQ(names, (std::vector<std::string>{"ieight", "qicture"}));
    PSBValueRef member;
    for (const std::string& name : names)
        EXPECT_TRUE(document->Root().FindKey(name, &member)) << name;
    uint32_t index = 0;
    EXPECT_FALSE(document->FindKeyIndex("", &index));
    EXPECT_FALSE(document->FindKeyIndex(std::string_view(), &index));
    EXPECT_FALSE(document->Root().FindKey("", &member));
    EXPECT_FALSE(document->Root().GetKey("qicture").FindKey("", &member));
    EXPECT_FALSE(document->Root().FindKey("height", &member));
}

TEST(PSBValidationTest, ListsOfScalarsFarFromTheEndAreChecked)
{
    // A list of two scalars, alone or inside another list, with 100 strings
    // after the values: far enough from the end that no item needs a bounds
    // check, and the inner list is checked in passing.
    auto make = [](bool inner, uint8_t code, uint8_t payload) {
        std::vector<uint8_t> values = {0x20, 0x0D, 0x02, 0x0D, 0x00, 0x02, code, payload, 0x04};
        if (inner)
            values.insert(values.begin(), {0x20, 0x0D, 0x01, 0x0D, 0x00});
        return DocumentWithValues(values, 100);
    };
    struct Case {
        uint8_t code, payload;
        const char* error; // null: loads
    };
    const Case kCases[] = {
        {0x15, 99, nullptr}, // the last string
        {0x15, 100, "string index"},
        {0x19, 0, "resource index"},       // no resources
        {0x22, 0, "extra resource index"}, // version 3: no extra resources
        {0x0E, 0, "invalid type byte"},
        {0x11, 0, "invalid type byte"}, // a key index is no value
        {0x05, 0x80, nullptr},
    };
    for (bool inner : {false, true}) {
        for (const Case& c : kCases) {
            std::string error;
            const bool loaded = Loads(make(inner, c.code, c.payload), &error);
            if (!c.error) {
                EXPECT_TRUE(loaded) << inner << " " << int(c.code) << ": " << error;
                continue;
            }
            EXPECT_FALSE(loaded) << inner << " " << int(c.code);
            EXPECT_NE(error.find(c.error), std::string::npos) << inner << " " << int(c.code) << ": " << error;
        }
    }
    // The same list right at the end of the document, where each item's bounds are checked.
    std::string error;
    const std::vector<uint8_t> atTheEnd = {0x20, 0x0D, 0x01, 0x0D, 0x00, // the outer list
                                           0x20, 0x0D, 0x02, 0x0D, 0x00, 0x02, 0x15, 0x05, 0x04};
    EXPECT_FALSE(Loads(DocumentWithValues(atTheEnd, 5), &error));
    EXPECT_NE(error.find("string index"), std::string::npos) << error;
}

// 300 strings after the values put every container of a small tree far from the end of the
// document, where lists and small objects of scalars are checked in passing.
void AddPadding(PSBWriterValue& tree)
{
    PSBWriterValue& pad = tree.Append();
    char text[16];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(text, sizeof text, "pad%03d", i);
        pad.Append().SetString(text);
    }
}

// Small objects of scalars and lists of scalars, checked in passing, keep every check an object
// gets through a frame of its own: key order and range, type bytes and indices of the members and
// of their lists' items, and the nesting bound.
TEST(PSBValidationTest, SmallObjectsCheckedInPassingKeepEveryCheck)
{
    PSBWriterValue tree;
    for (int i = 0; i < 3; ++i) {
        PSBWriterValue& frame = tree.Append();
        frame.Member("a").SetInt(i);
        frame.Member("b").SetString("text");
        PSBWriterValue& points = frame.Member("c");
        points.Append().SetFloat(0.5f);
        points.Append().SetString("point");
        frame.Member("d").SetFloat(1.5f);
    }
    AddPadding(tree);
    const std::vector<uint8_t> good = WritePSB(tree);
    const auto document = PSBObject::Load(good.data(), good.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    const PSBValueRef frame = document->Root().Item(1);
    const uint32_t framePosition = frame.Position();
    const PackedAt keys = ObjectKeysAt(good, framePosition);
    ASSERT_EQ(keys.count, 4u);
    // Sets the index payload of the value at `position` to all ones, past every table.
    auto indexPastTheTable = [](std::vector<uint8_t>& bytes, uint32_t position) {
        const uint32_t width = PSBScalarSize(bytes[position]) - 1;
        for (uint32_t i = 1; i <= width; ++i)
            bytes[position + i] = 0xFF;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* error;
    };
    const Case kCases[] = {
        {"keys swapped",
         [&](std::vector<uint8_t>& b) {
             PackedSet(b, keys, 1, PackedGet(good, keys, 2));
             PackedSet(b, keys, 2, PackedGet(good, keys, 1));
         },
         "out of order or repeated"},
        {"key repeated", [&](std::vector<uint8_t>& b) { PackedSet(b, keys, 3, PackedGet(good, keys, 2)); },
         "out of order or repeated"},
        {"key past the key table", [&](std::vector<uint8_t>& b) { PackedSet(b, keys, 3, 200); },
         "outside the key table"},
        {"member string index", [&](std::vector<uint8_t>& b) { indexPastTheTable(b, frame.GetKey("b").Position()); },
         "string index"},
        {"member type byte", [&](std::vector<uint8_t>& b) { b[frame.GetKey("d").Position()] = 0x0E; },
         "invalid type byte"},
        {"item string index in a member list",
         [&](std::vector<uint8_t>& b) { indexPastTheTable(b, frame.GetKey("c").Item(1).Position()); }, "string index"},
        {"item type byte in a member list",
         [&](std::vector<uint8_t>& b) { b[frame.GetKey("c").Item(0).Position()] = 0x11; }, "invalid type byte"},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        std::string error;
        EXPECT_FALSE(Loads(bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }

    // The nesting bound counts an object and its member list checked in passing.
    for (const bool memberList : {false, true}) {
        for (const uint32_t levels : {PSBValidator::kMaxDepth, PSBValidator::kMaxDepth + 1}) {
            PSBWriterValue nested;
            PSBWriterValue* list = &nested;
            const uint32_t lists = levels - (memberList ? 2 : 1); // the root list included
            for (uint32_t i = 1; i < lists; ++i)
                list = &list->Append();
            PSBWriterValue& object = list->Append();
            object.Member("k").SetInt(1);
            if (memberList)
                object.Member("l").Append().SetInt(2);
            AddPadding(nested);
            std::string error;
            const bool loaded = Loads(WritePSB(nested), &error);
            EXPECT_EQ(loaded, levels <= PSBValidator::kMaxDepth) << levels << " levels, member list " << memberList;
            if (!loaded) {
                EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
            }
        }
    }
}

TEST(PSBValidationTest, InvalidDocumentIsInertAndLoadFreesAdoptedBuffers)
{
    std::vector<uint8_t> bytes = WritePSB(RichTree());
    PutU32(bytes, 36, uint32_t(bytes.size()) + 5);
    PSBObject document(bytes.data(), bytes.size(), kPSBCopied);
    EXPECT_FALSE(document.IsValid());
    EXPECT_FALSE(document.Error().empty());
    EXPECT_EQ(document.Root().Kind(), kPSBKindNull);
    EXPECT_EQ(document.Root().Count(), 0u);
    uint32_t index = 0;
    EXPECT_FALSE(document.FindKeyIndex("text", &index));
    EXPECT_EQ(document.KeyName(0), "");
    EXPECT_EQ(document.ResourceData(0), nullptr);
    EXPECT_STREQ(document.StringAt(0), "");
    document.Purge();
    EXPECT_EQ(document.Mode(), kPSBCopied);

    for (PSBOwnership mode : {kPSBBorrowed, kPSBCopied}) {
        PSBObject empty(nullptr, 0, mode);
        EXPECT_FALSE(empty.IsValid());
        EXPECT_NE(empty.Error().find("shorter than its header"), std::string::npos) << empty.Error();
    }

    // Refused adopted buffers are freed by Load (the leak checker would see them).
    uint8_t* adopted = PSBObject::AllocateBuffer(bytes.size());
    std::memcpy(adopted, bytes.data(), bytes.size());
    std::string error;
    EXPECT_EQ(PSBObject::Load(adopted, bytes.size(), kPSBAdopted, &error), nullptr);
    EXPECT_NE(error.find("value offset"), std::string::npos) << error;
}

TEST(PSBValidationTest, PurgeKeepsDocumentsWhoseValuesFollowTheResourceData)
{
    // Another writer could place values after the start of the resource data;
    // cutting the buffer there would lose them, so Purge leaves such a document.
    struct Case {
        const char* name;
        std::vector<uint8_t> values;
        uint32_t strings;
    };
    const Case kCases[] = {
        {"values after the resource data start", {0x20, 0x0D, 0x01, 0x0D, 0x00, 0x05, 0x07}, 0},
        {"strings after the resource data start", {0x15, 0x01}, 2},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes = DocumentWithValues(c.values, c.strings);
        const uint32_t valuesAt = ReadU32At(bytes, 36);
        PutU32(bytes, 32, c.strings ? ReadU32At(bytes, 20) + 1 : valuesAt); // resource data starts inside
        PSBObject document(bytes.data(), bytes.size(), kPSBCopied);
        ASSERT_TRUE(document.IsValid()) << c.name << ": " << document.Error();
        document.Purge();
        EXPECT_EQ(document.Mode(), kPSBCopied) << c.name;
        if (c.strings) {
            EXPECT_STREQ(document.Root().ToString(), "s1") << c.name;
        } else {
            EXPECT_EQ(document.Root().Item(0).ToInt(), 7) << c.name;
        }
    }
    // With everything before the resource data, Purge proceeds.
    std::vector<uint8_t> bytes = DocumentWithValues({0x15, 0x01}, 2);
    PSBObject document(bytes.data(), bytes.size(), kPSBCopied);
    document.Purge();
    EXPECT_EQ(document.Mode(), kPSBPurged);
    EXPECT_STREQ(document.Root().ToString(), "s1");
}

TEST(PSBValidationTest, SharedContainersAreCheckedOnce)
{
    // Each level is a list of two items that both point at the next level:
    // 2^200 paths through 200 containers. The check must stay linear.
    std::vector<uint8_t> values;
    for (int i = 0; i < 200; ++i)
        values.insert(values.end(), {0x20, 0x0D, 0x02, 0x0D, 0x00, 0x00});
    values.push_back(0x04);
    const std::vector<uint8_t> doc = DocumentWithValues(values, 100); // strings after: the values lie far from the end
    const auto document = LoadInLinearTime(doc);
    ASSERT_TRUE(document);
    PSBValueRef v = document->Root();
    for (int i = 0; i < 200; ++i)
        v = v.Item(i % 2);
    EXPECT_EQ(v.Kind(), kPSBKindInt);
}

TEST(PSBValidationTest, SharedListsOfScalarsAreCheckedOnce)
{
    // A list of 100,000 items that all point at one list of 100,000 items:
    // 10^10 paths through the inner list, which the check must not follow.
    constexpr uint32_t kCount = 100000;
    std::vector<uint8_t> values = {0x20, 0x0F, uint8_t(kCount), uint8_t(kCount >> 8), uint8_t(kCount >> 16), 0x0D};
    values.resize(values.size() + kCount, 0x00);
    values.insert(values.end(), {0x20, 0x0F, uint8_t(kCount), uint8_t(kCount >> 8), uint8_t(kCount >> 16), 0x0D});
    values.resize(values.size() + kCount, 0x00);
    values.push_back(0x04);
    const std::vector<uint8_t> doc = DocumentWithValues(values, 100); // strings after: the values lie far from the end
    const auto document = LoadInLinearTime(doc);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->Root().Item(kCount - 1).Item(kCount - 1).Kind(), kPSBKindInt);
}

TEST(PSBValidationTest, NestingIsBoundedOnEveryPathThroughSharedContainers)
{
    // A list holding two chains of nested lists, the first reached directly and
    // again from the end of the second: only the path through the second is
    // too deep, and a reader walking it recursively would go that deep. In
    // front, `doublings` levels of lists whose two items share the next level,
    // so that the check has more paths than it can follow one by one.
    auto make = [](uint32_t doublings, uint32_t chain) {
        std::vector<uint8_t> values;
        for (uint32_t i = 0; i < doublings; ++i)
            values.insert(values.end(), {0x20, 0x0D, 0x02, 0x0D, 0x00, 0x00});
        const uint32_t first = chain * 5; // the second chain leads straight into the first
        values.insert(values.end(), {0x20, 0x0D, 0x02, 0x0E, uint8_t(first), uint8_t(first >> 8), 0x00, 0x00});
        for (uint32_t i = 0; i < 2 * chain; ++i)
            values.insert(values.end(), {0x20, 0x0D, 0x01, 0x0D, 0x00});
        values.push_back(0x04);
        return DocumentWithValues(values);
    };
    for (uint32_t doublings : {0u, 60u}) {
        std::string error;
        EXPECT_FALSE(Loads(make(doublings, 600), &error)) << doublings; // 1 + 1200 levels and more
        EXPECT_NE(error.find("nested deeper"), std::string::npos) << doublings << ": " << error;
        EXPECT_TRUE(Loads(make(doublings, 400), &error)) << doublings << ": " << error; // at most 861 levels
    }
}

TEST(PSBValidationTest, DamagedSharedDocumentsReadInsideTheDocument)
{
    // Twelve levels of lists whose two items share the next level: more paths
    // than the document has bytes, so the check runs in its check-once mode.
    // Every byte replaced: whatever loads reads safely.
    ThrowingPSBFatalHandler throwing;
    std::vector<uint8_t> values;
    for (int i = 0; i < 12; ++i)
        values.insert(values.end(), {0x20, 0x0D, 0x02, 0x0D, 0x00, 0x00});
    values.insert(values.end(), {0x20, 0x0D, 0x03, 0x0D, 0x00, 0x02, 0x04, 0x15, 0x01, 0x05, 0x7F, 0x04});
    const std::vector<uint8_t> source = DocumentWithValues(values, 2);
    ASSERT_TRUE(Loads(source));
    int accepted = 0;
    for (size_t at = 0; at < source.size(); ++at) {
        for (uint8_t replacement :
             {uint8_t(0x00), uint8_t(0xFF), uint8_t(source[at] ^ 1), uint8_t(0x0E), uint8_t(0x20)}) {
            if (replacement == source[at])
                continue;
            std::vector<uint8_t> bytes = source;
            bytes[at] = replacement;
            PSBObject document(bytes.data(), bytes.size(), kPSBCopied);
            if (!document.IsValid())
                continue;
            ++accepted;
            size_t checksum = 0;
            try {
                WalkEverything(document.Root(), checksum);
            } catch (const PSBFatalThrown& e) {
                ADD_FAILURE() << "byte " << at << " = " << int(replacement) << ": " << e.what();
            }
        }
    }
    EXPECT_GT(accepted, 0);
}

TEST(PSBValidationTest, EveryTruncationIsRefused)
{
    for (const std::vector<uint8_t>& good : {WritePSB(RichTree()), WritePSBVersion1(RichTree())}) {
        ASSERT_TRUE(Loads(good));
        for (size_t length = 0; length < good.size(); ++length) {
            // An exact-size heap copy so that the address checker sees any overread.
            EXPECT_FALSE(Loads(std::vector<uint8_t>(good.begin(), good.begin() + length))) << length;
        }
    }
}

TEST(PSBValidationTest, AcceptedMutationsReadInsideTheDocument)
{
    // Every byte replaced by a few telling values: whatever loads must be
    // readable through every operation without leaving the buffer and without
    // a fatal error (type bytes and indices have been checked).
    ThrowingPSBFatalHandler throwing;
    struct Source {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    PSBWriterValue withExtra = RichTree();
    withExtra.Member("stream").SetResource("extra!", 6, 4, true);
    // A long string after the values: the values then lie far enough from the
    // end of the document that the check of their lists and objects skips the
    // bounds of each child, and damage must still be caught.
    PSBWriterValue farFromTheEnd = RichTree();
    AddScalarList(farFromTheEnd);
    farFromTheEnd.Member("padding").SetString(std::string(300, 'p'));
    const Source kSources[] = {
        {"version 3", WritePSB(RichTree())},
        {"version 4", WritePSB(withExtra)},
        {"version 1", WritePSBVersion1(RichTree())},
        {"values far from the end", WritePSB(farFromTheEnd)},
    };
    for (const Source& source : kSources) {
        int accepted = 0;
        for (size_t at = 0; at < source.bytes.size(); ++at) {
            const uint8_t original = source.bytes[at];
            for (uint8_t replacement : {uint8_t(0x00), uint8_t(0xFF), uint8_t(original ^ 1), uint8_t(original ^ 0x80),
                                        uint8_t(0x0E), uint8_t(0x20), uint8_t(0x21)}) {
                if (replacement == original)
                    continue;
                std::vector<uint8_t> bytes = source.bytes;
                bytes[at] = replacement;
                PSBObject document(bytes.data(), bytes.size(), kPSBCopied);
                if (!document.IsValid())
                    continue;
                ++accepted;
                size_t checksum = 0;
                try {
                    WalkEverything(document.Root(), checksum);
                    document.Purge();
                    WalkEverything(document.Root(), checksum);
                    document.ReleaseResources();
                    WalkEverything(document.Root(), checksum);
                } catch (const PSBFatalThrown& e) {
                    ADD_FAILURE() << source.name << " byte " << at << " = " << int(replacement) << ": " << e.what();
                }
            }
        }
        EXPECT_GT(accepted, 0) << source.name; // the sweep did exercise accepted documents
    }
}

TEST(PSBValidationTest, RandomDamageNeverLeadsOutside)
{
    // Several bytes at once, random values, from a fixed seed: loads either
    // refuse or read safely, including the key names of a damaged trie.
    ThrowingPSBFatalHandler throwing;
    PSBWriterValue tree = RichTree();
    for (int i = 0; i < 40; ++i)
        tree.Member("key" + std::to_string(i * 7)).SetInt(i);
    const std::vector<uint8_t> plain = WritePSB(tree), plainVersion1 = WritePSBVersion1(tree);
    AddScalarList(tree);
    tree.Member("padding").SetString(std::string(300, 'p')); // values far from the end, as above
    const std::vector<uint8_t> sources[] = {plain, plainVersion1, WritePSB(tree)};
    uint32_t state = 2024;
    auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
    int accepted = 0;
    for (const std::vector<uint8_t>& source : sources) {
        for (int round = 0; round < 1500; ++round) {
            std::vector<uint8_t> bytes = source;
            const uint32_t damages = 1 + next() % 4;
            for (uint32_t d = 0; d < damages; ++d)
                bytes[next() % bytes.size()] = static_cast<uint8_t>(next());
            PSBObject document(bytes.data(), bytes.size(), kPSBCopied);
            if (!document.IsValid())
                continue;
            ++accepted;
            size_t checksum = 0;
            try {
                WalkEverything(document.Root(), checksum);
                for (uint32_t k = 0; k < document.KeyCount() + 2; ++k)
                    checksum += document.KeyName(k).size();
                for (uint32_t r = 0; r < document.ResourceCount(); ++r)
                    checksum += document.ResourceSize(r);
            } catch (const PSBFatalThrown& e) {
                ADD_FAILURE() << "round " << round << ": " << e.what();
            }
        }
    }
    EXPECT_GT(accepted, 0);
}

} // namespace
