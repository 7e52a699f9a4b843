// Typed records laid out from struct configs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// One field description: [code, args...] where args are ints or struct names.
struct Arg {
    // Both constructors are implicit, so a brace list such as {16, "inner", 2} becomes a
    // std::vector<Arg> of mixed ints and names; isInt tells SetField whether to write number or
    // text.
    Arg(int v) : isInt(true), number(v) {}
    Arg(const char* s) : isInt(false), text(s) {}
    bool isInt;
    int number = 0;
    const char* text = "";
};

// Writes one field as config[structName][fieldName] = [items...], each int as an int and each
// other item as a string. Repeated calls with the same structName add fields to the same struct
// object, which is how the tests build multi-field structs.
void SetField(PSBWriterValue& config, const char* structName, const char* fieldName, std::vector<Arg> description)
{
    PSBWriterValue& list = config.Member(structName).Member(fieldName);
    // The value must be a list before Append adds items to it; an empty description leaves an
    // empty list, which the layout refuses.
    list.SetList();
    for (const Arg& a : description) {
        if (a.isInt)
            list.Append().SetInt(a.number);
        else
            list.Append().SetString(a.text);
    }
}

// Keeps the config document alive next to the record.
struct Record {
    // Members are destroyed in reverse order, so record goes before document and document before
    // bytes. Returning a Record moves the vector, and a moved vector keeps its buffer, so the
    // document's view of the bytes stays valid.
    std::vector<uint8_t> bytes;
    std::unique_ptr<PSBObject> document;
    std::unique_ptr<MStruct> record;
};

// Serialises the config (version1 picks WritePSBVersion1, otherwise WritePSB), loads it over the
// Record's own bytes and lays out an MStruct starting from the struct named root.
Record MakeRecord(const PSBWriterValue& config, const char* root = "root", bool version1 = false)
{
    Record r;
    r.bytes = version1 ? WritePSBVersion1(config) : WritePSB(config);
    // kPSBBorrowed over r.bytes, which is why the bytes are kept in the Record next to the
    // document.
    r.document = PSBObject::Load(r.bytes.data(), r.bytes.size(), kPSBBorrowed);
    EXPECT_TRUE(r.document);
    r.record = std::make_unique<MStruct>(root, *r.document);
    return r;
}

// b (code 4, int32) is declared before a (code 2, int8), yet a ends up first at offset 0 and b at
// offset 1: fields are sorted by name, not by declaration.
TEST(MStructTest, FieldsArePackedInNameOrder)
{
    PSBWriterValue config;
    SetField(config, "root", "b", {4});
    SetField(config, "root", "a", {2});
    // Both writer versions must give the same layout.
    for (bool version1 : {false, true}) {
        Record r = MakeRecord(config, "root", version1);
        ASSERT_TRUE(r.record->IsValid());
        // 1 + 4 = 5: no padding or alignment is inserted between fields.
        EXPECT_EQ(r.record->Size(), 5u);
        const MStructDef* def = r.record->FindStruct("root");
        ASSERT_EQ(def->fields.size(), 2u);
        EXPECT_EQ(def->fields[0].name, "a");
        EXPECT_EQ(def->fields[0].offset, 0u);
        EXPECT_EQ(def->fields[1].name, "b");
        EXPECT_EQ(def->fields[1].offset, 1u);
    }
}

// The f01 to f17 prefixes make name order equal case order, so a running sum of the expected sizes
// must match each sorted field's offset.
TEST(MStructTest, EveryFieldCodeHasItsSize)
{
    struct Case {
        const char* name;
        std::vector<Arg> description;
        uint32_t size, elementSize, elementCount, stringLength;
    };
    const Case kCases[] = {
        {"f01 bool", {1}, 1, 0, 0, 0},
        {"f02 int8", {2}, 1, 0, 0, 0},
        {"f03 int16", {3}, 2, 0, 0, 0},
        {"f04 int32", {4}, 4, 0, 0, 0},
        {"f05 float", {5}, 4, 0, 0, 0},
        {"f06 string", {6, 5}, 6, 0, 0, 5},
        {"f07 wide", {7, 3}, 8, 0, 0, 3},
        {"f08 struct", {8, "inner"}, 3, 0, 0, 0},
        {"f09 flags", {9, 10}, 2, 0, 10, 0},
        {"f09 flags 16", {9, 16}, 2, 0, 16, 0},
        {"f10 int8s", {10, 3}, 3, 1, 3, 0},
        {"f11 int16s", {11, 3}, 6, 2, 3, 0},
        {"f12 int32s", {12, 2}, 8, 4, 2, 0},
        {"f13 floats", {13, 2}, 8, 4, 2, 0},
        {"f14 strings", {14, 4, 3}, 15, 5, 3, 4},
        {"f15 wides", {15, 2, 2}, 12, 6, 2, 2},
        {"f16 structs", {16, "inner", 2}, 6, 3, 2, 0},
        {"f17 unknown", {17, "anything", 9}, 0, 0, 0, 0},
    };
    // inner is an int16 x (2 bytes) plus a bool y (1 byte), 3 bytes, which gives the sizes of the
    // f08 and f16 cases (3 and 2 x 3 = 6).
    PSBWriterValue config;
    SetField(config, "inner", "x", {3});
    SetField(config, "inner", "y", {1});
    for (const Case& c : kCases)
        SetField(config, "root", c.name, c.description);
    Record r = MakeRecord(config);
    ASSERT_TRUE(r.record->IsValid());
    const MStructDef* def = r.record->FindStruct("root");
    // The unknown code 17 still yields a field, so all 18 cases are present.
    ASSERT_EQ(def->fields.size(), std::size(kCases));
    // For example f06 starts at 1 + 1 + 2 + 4 + 4 = 12, and its string of length 5 takes 6 bytes
    // with the terminator.
    uint32_t offset = 0;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        const MStructField& f = def->fields[i];
        EXPECT_EQ(f.name, c.name);
        EXPECT_EQ(f.offset, offset) << c.name;
        EXPECT_EQ(f.size, c.size) << c.name;
        EXPECT_EQ(f.elementSize, c.elementSize) << c.name;
        EXPECT_EQ(f.elementCount, c.elementCount) << c.name;
        EXPECT_EQ(f.stringLength, c.stringLength) << c.name;
        offset += c.size;
    }
    // The sizes add up to 91 bytes, the record's whole size.
    EXPECT_EQ(r.record->Size(), offset);
}

// A config the record cannot be laid out from is refused as a whole, and Problem() names the
// struct or field at fault in the words the script's log line uses.
TEST(MStructTest, InvalidConfigsLeaveTheRecordInvalid)
{
    // valid is what IsValid must report and problem the exact text of Problem(), empty when
    // nothing is wrong.
    struct Case {
        const char* name;
        std::function<void(PSBWriterValue&)> build;
        bool valid;
        const char* problem;
    };
    // The unknown code and the two valid layouts show that a problem text does not by itself make
    // the record invalid.
    const Case kCases[] = {
        {"first item not an int", [](PSBWriterValue& c) { SetField(c, "root", "x", {"x"}); }, false,
         "field \"root.x\" is [\"x\"]: a field is a list [type, arguments...] that starts with its type number"},
        {"string without length", [](PSBWriterValue& c) { SetField(c, "root", "x", {6}); }, false,
         "field \"root.x\" is [6]: type 6 (string) is written [6, length]"},
        {"bool with an argument",
         [](PSBWriterValue& c) {
             // A bool takes no arguments, so even a well-typed extra item is refused.
             SetField(c, "root", "x", {1, 1});
         },
         false, "field \"root.x\" is [1, 1]: type 1 (bool) is written [1]"},
        {"int32 with an argument",
         [](PSBWriterValue& c) {
             // The message quotes the field's own name, here visits, with its struct.
             SetField(c, "root", "visits", {4, 4});
         },
         false, "field \"root.visits\" is [4, 4]: type 4 (int32) is written [4]"},
        {"length given as text",
         [](PSBWriterValue& c) {
             // A length written as text is not read as a number.
             SetField(c, "root", "x", {6, "4"});
         },
         false, "field \"root.x\" is [6, \"4\"]: type 6 (string) is written [6, length] with a whole number"},
        {"negative length",
         [](PSBWriterValue& c) {
             // Counts are held to 0 through 16777216; -1 lies below that range.
             SetField(c, "root", "x", {10, -1});
         },
         false,
         "field \"root.x\" is [10, -1]: type 10 (int8 array) is written [10, count] with a number from 0 to "
         "16777216"},
        {"array larger than the record limit",
         [](PSBWriterValue& c) {
             // The count alone is out of range, so the count message is given, not the byte-size
             // one.
             SetField(c, "root", "x", {12, 0x7FFFFFFF});
         },
         false,
         "field \"root.x\" is [12, 2147483647]: type 12 (int32 array) is written [12, count] with a number from 0 "
         "to 16777216"},
        {"string array larger than the record limit",
         [](PSBWriterValue& c) {
             // Length 4096 and count 1048576 each lie inside the range, but (4096 + 1) x 1048576
             // bytes exceeds the record limit, so the size message is given instead.
             SetField(c, "root", "x", {14, 0x1000, 0x100000});
         },
         false,
         "field \"root.x\" is [14, 4096, 1048576]: the field is larger than the largest record (16777216 bytes)"},
        {"missing nested struct",
         [](PSBWriterValue& c) {
             // A named struct must exist in the layout at the time of the check, not merely be
             // mentioned.
             SetField(c, "root", "x", {8, "missing"});
         },
         false, "field \"root.x\" is [8, \"missing\"]: there is no struct \"missing\" in this layout"},
        {"struct array name not a string",
         [](PSBWriterValue& c) {
             // The struct name of a code 16 field must be a string; the int 1 is refused.
             SetField(c, "root", "x", {16, 1, 1});
         },
         false,
         "field \"root.x\" is [16, 1, 1]: type 16 (struct array) is written [16, \"struct name\", count] with the "
         "name of a struct of this layout"},
        {"missing root", [](PSBWriterValue& c) { SetField(c, "other", "x", {4}); }, false,
         "there is no struct \"root\" to start from (the layout has \"other\")"},
        {"empty field list", [](PSBWriterValue& c) { c.Member("root").Member("x").SetList(); }, false,
         "field \"root.x\" is []: a field is a list [type, arguments...] that starts with its type number"},
        {"field not a list", [](PSBWriterValue& c) { c.Member("root").Member("x").SetInt(4); }, false,
         "field \"root.x\" is 4: a field is a list [type, arguments...] that starts with its type number"},
        {"struct not an object",
         [](PSBWriterValue& c) {
             // root is valid by itself; the refusal comes only from the top-level member zz that
             // is not an object.
             SetField(c, "root", "x", {4});
             c.Member("zz").SetInt(1);
         },
         false, "struct \"zz\" is not an object of fields"},
        {"config not an object", [](PSBWriterValue& c) { c.SetList(); }, false,
         "the layout is not an object of structs"},
        {"self-referring structs",
         [](PSBWriterValue& c) {
             // root holds b, and b holds root through an array of two, so the cycle runs through
             // an array as well as a plain struct field.
             SetField(c, "root", "b", {8, "b"});
             SetField(c, "b", "r", {16, "root", 2});
         },
         false, "structs \"b\", \"root\" hold one another in a circle"},
        {"struct referring to itself",
         [](PSBWriterValue& c) {
             // A struct holding itself is reported with its own message rather than as a cycle of
             // one.
             SetField(c, "root", "me", {8, "root"});
         },
         false, "struct \"root\" holds itself"},
        {"reference to an empty struct",
         [](PSBWriterValue& c) {
             // An empty struct is refused only when a field holds it; an empty root by itself
             // stays valid.
             SetField(c, "root", "e", {8, "empty"});
             c.Member("empty").SetObject();
         },
         false, "field \"root.e\" holds struct \"empty\", which takes no bytes"},
        {"unused struct with a cycle",
         [](PSBWriterValue& c) {
             // loop is never reached from root, yet its self-reference still makes the whole
             // layout invalid: every struct is checked, not only those in use.
             SetField(c, "root", "x", {4});
             SetField(c, "loop", "l", {8, "loop"});
         },
         false, "struct \"loop\" holds itself"},
        // Kept, as a field of no bytes; the problem still names it.
        {"unknown code", [](PSBWriterValue& c) { SetField(c, "root", "x", {17}); }, true,
         "field \"root.x\" is [17]: type 17 is unknown; it takes no bytes"},
        {"empty root", [](PSBWriterValue& c) { c.Member("root").SetObject(); }, true, ""},
        {"nested declared after use",
         [](PSBWriterValue& c) {
             // a uses z before z is declared, and root uses a after it is declared; the layout
             // does not depend on declaration order.
             SetField(c, "a", "z", {16, "z", 2});
             SetField(c, "root", "a", {8, "a"});
             SetField(c, "z", "v", {3});
         },
         true, ""},
    };
    // Each case gets a fresh config, so no case sees another's fields.
    for (const Case& c : kCases) {
        PSBWriterValue config;
        c.build(config);
        Record r = MakeRecord(config);
        EXPECT_EQ(r.record->IsValid(), c.valid) << c.name;
        EXPECT_EQ(r.record->Problem(), c.problem) << c.name;
        // A refused layout leaves no partial record: size 0 and a root cursor of kind none.
        if (!c.valid) {
            EXPECT_EQ(r.record->Size(), 0u) << c.name;
            EXPECT_EQ(r.record->Root().Kind(), kMStructNone) << c.name;
        }
    }
}

// A save layout names a record that is allocated, filled, copied at each save and written whole:
// it may ask for 16 MiB, and a byte past that is refused, whichever way the layout reaches it.
TEST(MStructTest, ARecordIsHeldToWhatASaveNeeds)
{
    // 16 << 20 = 16777216 bytes, the largest record any of these cases may reach.
    constexpr int32_t kLargest = 16 << 20;
    const struct {
        const char* name;
        std::function<void(PSBWriterValue&)> build;
        uint32_t size; // 0: refused
        const char* problem;
    } kCases[] = {
        {"an int8 array at the bound",
         [](PSBWriterValue& c) {
             // 16777216 int8 elements take exactly 16777216 bytes, so the bound itself is allowed.
             SetField(c, "root", "a", {10, kLargest});
         },
         kLargest, ""},
        {"an int8 array one past",
         [](PSBWriterValue& c) {
             // One element more is caught by the count range of the field, before any size sum.
             SetField(c, "root", "a", {10, kLargest + 1});
         },
         0,
         "field \"root.a\" is [10, 16777217]: type 10 (int8 array) is written [10, count] with a number from 0 to "
         "16777216"},
        {"256 MB of one field",
         [](PSBWriterValue& c) {
             // 256 MB of int8s is caught by the same count range.
             SetField(c, "root", "a", {10, 268435456});
         },
         0,
         "field \"root.a\" is [10, 268435456]: type 10 (int8 array) is written [10, count] with a number from 0 "
         "to 16777216"},
        {"an int32 array at the bound",
         [](PSBWriterValue& c) {
             // 4194304 int32s take 4 x 4194304 = 16777216 bytes, exactly the bound.
             SetField(c, "root", "a", {12, kLargest / 4});
         },
         kLargest, ""},
        {"an int32 array a byte past it",
         [](PSBWriterValue& c) {
             // The array alone fits; the added one-byte int8 field b makes root 16777217 bytes, so
             // the struct, not a field, is named in the message.
             SetField(c, "root", "a", {12, kLargest / 4});
             SetField(c, "root", "b", {2});
         },
         0, "struct \"root\" is larger than the largest record (16777216 bytes)"},
        {"a struct array at the bound",
         [](PSBWriterValue& c) {
             // pair is two int8 fields, 2 bytes, so 8388608 elements take 16777216 bytes.
             SetField(c, "root", "a", {16, "pair", kLargest / 2});
             SetField(c, "pair", "x", {2});
             SetField(c, "pair", "y", {2});
         },
         kLargest, ""},
        {"a struct array one element past",
         [](PSBWriterValue& c) {
             // 8388609 is inside the count range, but 8388609 x 2 = 16777218 bytes is too large,
             // so the field's size is refused.
             SetField(c, "root", "a", {16, "pair", kLargest / 2 + 1});
             SetField(c, "pair", "x", {2});
             SetField(c, "pair", "y", {2});
         },
         0, "field \"root.a\" is larger than the largest record (16777216 bytes)"},
    };
    // A size of 0 in a case means the layout must be refused; otherwise the record is valid and
    // exactly that large.
    for (const auto& c : kCases) {
        PSBWriterValue config;
        c.build(config);
        Record r = MakeRecord(config);
        EXPECT_EQ(r.record->IsValid(), c.size != 0) << c.name;
        EXPECT_EQ(r.record->Size(), c.size) << c.name;
        EXPECT_EQ(r.record->Problem(), c.problem) << c.name;
    }
}

// A record with one field of every kind used by the tests below.
PSBWriterValue SampleConfig()
{
    // Codes 1 through 16 once each; point is two int32 fields, 8 bytes, and is declared after root
    // uses it.
    PSBWriterValue config;
    SetField(config, "root", "flag", {1});
    SetField(config, "root", "i8", {2});
    SetField(config, "root", "i16", {3});
    SetField(config, "root", "i32", {4});
    SetField(config, "root", "f", {5});
    // A string of length 4 takes 5 bytes with its terminator.
    SetField(config, "root", "s", {6, 4});
    // Three UTF-16 units plus a zero unit, 8 bytes.
    SetField(config, "root", "w", {7, 3});
    SetField(config, "root", "pos", {8, "point"});
    // Ten bits packed into 2 bytes.
    SetField(config, "root", "bits", {9, 10});
    SetField(config, "root", "bytes", {10, 8});
    SetField(config, "root", "shorts", {11, 2});
    SetField(config, "root", "ints", {12, 5});
    SetField(config, "root", "floats", {13, 2});
    // Code 14 is [14, length, count]: two strings of at most 3 characters each.
    SetField(config, "root", "names", {14, 3, 2});
    // Two wide strings of at most 2 units each.
    SetField(config, "root", "wides", {15, 2, 2});
    // Three points, 8 bytes apart.
    SetField(config, "root", "points", {16, "point", 3});
    SetField(config, "point", "x", {4});
    SetField(config, "point", "y", {4});
    return config;
}

// A damaged document whose key trie sends the name "sub" to the key of the field name "x", with
// the config's root object listing that key in place of the one of "sub": looking "sub" up finds
// a struct that enumeration names "x". Whether or not the load check refuses such a document,
// a record made from it must only be invalid.
TEST(MStructTest, StructFoundByNameButNotEnumeratedLeavesTheRecordInvalid)
{
    // The field x and the struct sub are both needed so that the top object and the trie hold
    // distinct keys the damage can swap.
    PSBWriterValue config;
    SetField(config, "root", "x", {4});
    SetField(config, "root", "s", {8, "sub"});
    SetField(config, "sub", "y", {4});
    std::vector<uint8_t> bytes = WritePSB(config);
    // Key indices follow the sorted key names listed alongside, so sub is 2 and x is 3.
    const uint32_t kSub = 2, kX = 3; // keys: root, s, sub, x, y
    // The helpers read and write packed integer tables inside the serialized bytes in place.
    const TrieAt trie = KeyTrieAt(bytes);
    // Rewrites the trie's base entry at the terminal node of sub so that resolving the name sub
    // gives key 3, the key of x.
    PackedSet(bytes, trie.base, PackedGet(bytes, trie.terminal, kSub), kX);
    // The top object's keys are root and sub in that order, so entry 1 must be sub before it is
    // replaced by x.
    const PackedAt rootKeys = ObjectKeysAt(bytes, ReadU32At(bytes, 36));
    ASSERT_EQ(PackedGet(bytes, rootKeys, 1), kSub);
    PackedSet(bytes, rootKeys, 1, kX);

    // The document is built with the constructor, not through Load as MakeRecord does, so the
    // record is made from the altered bytes.
    PSBObject document(bytes.data(), bytes.size(), kPSBBorrowed);
    MStruct record("root", document);
    EXPECT_FALSE(record.IsValid());
    EXPECT_EQ(record.Size(), 0u);
    EXPECT_EQ(record.Root().Kind(), kMStructNone);
}

// Covers the kind each scalar reports, the narrowing of integers, the cutting of strings and the
// little-endian byte image.
TEST(MStructTest, ScalarsReadBackAsWritten)
{
    Record r = MakeRecord(SampleConfig());
    ASSERT_TRUE(r.record->IsValid());
    // No bytes exist until the first write, yet every read below still answers.
    EXPECT_FALSE(r.record->HasData()); // allocated on first use
    const MStructValue root = r.record->Root();
    EXPECT_EQ(root.Kind(), kMStructStruct);

    // Everything reads as zero before any write.
    EXPECT_EQ(root.Field("i32").GetInt(), 0);
    EXPECT_EQ(root.Field("s").GetString(), "");
    EXPECT_EQ(root.Field("w").GetString(), "");
    EXPECT_FALSE(root.Field("flag").GetBit());
    EXPECT_EQ(root.Field("f").GetFloat(), 0.0f);

    struct IntCase {
        const char* field;
        int32_t written, read;
    };
    // Integers keep their low bits and read back sign-extended: 300 - 256 = 44, 128 reads as -128,
    // and 70000 - 65536 = 4464 in the int16.
    for (const IntCase& c :
         {IntCase{"i8", 300, 44}, IntCase{"i8", -1, -1}, IntCase{"i8", 128, -128}, IntCase{"i16", 70000, 4464},
          IntCase{"i16", -2, -2}, IntCase{"i32", -123456789, -123456789}}) {
        root.Field(c.field).SetInt(c.written);
        EXPECT_EQ(root.Field(c.field).GetInt(), c.read) << c.field << " " << c.written;
        EXPECT_EQ(root.Field(c.field).Kind(), kMStructInt);
    }
    root.Field("f").SetFloat(-1.25f);
    EXPECT_EQ(root.Field("f").GetFloat(), -1.25f);
    EXPECT_EQ(root.Field("f").Kind(), kMStructFloat);
    root.Field("flag").SetBit(true);
    EXPECT_TRUE(root.Field("flag").GetBit());
    EXPECT_EQ(root.Field("flag").Kind(), kMStructBool);

    struct StringCase {
        const char* field;
        const char* written;
        const char* read;
    };
    // s holds 4 bytes and w 3 UTF-16 units. Two three-byte UTF-8 characters fit in w as two units;
    // the four-byte sequence needs a surrogate pair, two units, so it fits alone but not after ab.
    // 0xFF can start no UTF-8 sequence, so that text stores nothing.
    for (const StringCase& c : {StringCase{"s", "abcdef", "abcd"}, StringCase{"s", "ab", "ab"},
                                StringCase{"w", "\xE3\x81\x82\xE3\x81\x84", "\xE3\x81\x82\xE3\x81\x84"},
                                StringCase{"w", "wxyz", "wxy"}, StringCase{"w", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                                StringCase{"w", "ab\xF0\x9F\x98\x80", "ab"}, // a surrogate pair is never split
                                StringCase{"w", "\xFF invalid", ""}}) {
        root.Field(c.field).SetString(c.written);
        EXPECT_EQ(root.Field(c.field).GetString(), c.read) << c.field << " " << c.written;
        EXPECT_EQ(root.Field(c.field).Kind(), kMStructString);
    }

    // Byte image: "s" keeps "ab", its terminator and the old "d"; "w" stores
    // UTF-16 units with a zero unit.
    const MStructDef* def = r.record->FindStruct("root");
    const uint8_t* data = r.record->Data();
    const auto offsetOf = [&](const char* name) { return def->fields[def->fieldIndex.at(name)].offset; };
    // The earlier write of abcdef left abcd plus its terminator; writing ab rewrote only a, b and
    // one zero byte.
    EXPECT_EQ(Hex(data + offsetOf("s"), 5), "61 62 00 64 00");
    root.Field("w").SetString("\xE3\x81\x82"); // U+3042
    // U+3042 is stored low byte first, 42 30, then the zero unit.
    EXPECT_EQ(Hex(data + offsetOf("w"), 4), "42 30 00 00");
    root.Field("i16").SetInt(0x1234);
    // 0x1234 is stored low byte first as 34 12.
    EXPECT_EQ(Hex(data + offsetOf("i16"), 2), "34 12");

    // Arrays of scalars.
    const MStructValue ints = root.Field("ints");
    // An array field is a cursor of its own kind whose Count is the element count from the config.
    EXPECT_EQ(ints.Kind(), kMStructArray);
    EXPECT_EQ(ints.Count(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        ints.Element(i).SetInt(int32_t(i) * -1000);
    EXPECT_EQ(ints.Element(4).GetInt(), -4000);
    // An index past the last element gives a cursor of kind none, not an error.
    EXPECT_EQ(ints.Element(5).Kind(), kMStructNone);
    // Each string element is cut to the array's string length of 3.
    root.Field("names").Element(1).SetString("xyzw");
    EXPECT_EQ(root.Field("names").Element(1).GetString(), "xyz");
    // Element 0 was never written, so it reads as empty.
    EXPECT_EQ(root.Field("names").Element(0).GetString(), "");
    root.Field("wides").Element(1).SetString("hi!");
    EXPECT_EQ(root.Field("wides").Element(1).GetString(), "hi");
    root.Field("floats").Element(1).SetFloat(3.5f);
    EXPECT_EQ(root.Field("floats").Element(1).GetFloat(), 3.5f);
    root.Field("points").Element(2).Field("y").SetInt(77);
    // Element 2 lies 2 x 8 bytes past the start of the array, since a point is 8 bytes.
    EXPECT_EQ(root.Field("points").Element(2).Offset(), offsetOf("points") + 16);
    EXPECT_EQ(root.Field("points").Element(2).Field("y").GetInt(), 77);
    root.Field("pos").Field("x").SetInt(-9);
    EXPECT_EQ(root.Field("pos").Field("x").GetInt(), -9);

    // Releasing the bytes makes everything read as zero again.
    r.record->ReleaseData();
    EXPECT_FALSE(r.record->HasData());
    EXPECT_EQ(root.Field("points").Element(2).Field("y").GetInt(), 0);
    EXPECT_EQ(root.Field("s").GetString(), "");
}

TEST(MStructTest, FieldIterationAndLookup)
{
    Record r = MakeRecord(SampleConfig());
    const MStructValue root = r.record->Root();
    std::vector<std::string> names;
    // FieldNameAfter(nullptr) gives the first name and each call the next; the loop ends when it
    // returns nullptr.
    for (const std::string* name = root.FieldNameAfter(nullptr); name; name = root.FieldNameAfter(name)) {
        names.push_back(*name);
    }
    // Byte order of the names: f before flag before floats, and i16 before i32 before i8 because
    // 1, 3 and 8 compare as characters.
    EXPECT_EQ(names, (std::vector<std::string>{"bits", "bytes", "f", "flag", "floats", "i16", "i32", "i8", "ints",
                                               "names", "points", "pos", "s", "shorts", "w", "wides"}));
    EXPECT_TRUE(root.HasField("pos"));
    EXPECT_FALSE(root.HasField("nope"));
    EXPECT_EQ(root.Field("nope").Kind(), kMStructNone);
    const std::string unknown = "nope";
    // An unknown name ends the walk with nullptr rather than restarting it.
    EXPECT_EQ(root.FieldNameAfter(&unknown), nullptr);
    EXPECT_EQ(root.Field("pos").Kind(), kMStructStruct);
    // Elements of flag, string and struct arrays report the kinds of their elements, not
    // kMStructArray.
    EXPECT_EQ(root.Field("bits").Element(3).Kind(), kMStructBool);
    EXPECT_EQ(root.Field("names").Element(0).Kind(), kMStructString);
    EXPECT_EQ(root.Field("points").Element(0).Kind(), kMStructStruct);
}

// Flag i is bit i % 8 of byte i / 8, as the 02 02 image for flags 1 and 9 shows.
TEST(MStructTest, FlagsFields)
{
    Record r = MakeRecord(SampleConfig());
    // bits has 10 flags in 2 bytes; a fresh record has none set.
    const MStructValue bits = r.record->Root().Field("bits");
    EXPECT_FALSE(bits.AnyFlagSet());
    EXPECT_FALSE(bits.AllFlagsSet());
    for (uint32_t i = 0; i < 10; ++i)
        bits.Element(i).SetBit(true);
    EXPECT_TRUE(bits.AllFlagsSet());
    EXPECT_EQ(bits.CountAllFlags(), 10u);
    // Bit 10 lies inside the second byte but outside the field's bit count.
    const uint32_t at = bits.Offset() + 1;
    r.record->Data()[at] |= 0x04;
    // With a stray bit set, AllFlagsSet is false even though all ten flags are set, while
    // CountAllFlags counts every set bit of both bytes, 11.
    EXPECT_FALSE(bits.AllFlagsSet());
    EXPECT_EQ(bits.CountAllFlags(), 11u);

    // Clear zeroes both bytes, the stray bit included.
    bits.Clear();
    EXPECT_FALSE(bits.AnyFlagSet());
    bits.Element(1).SetBit(true);
    bits.Element(9).SetBit(true);
    EXPECT_EQ(Hex(r.record->Data() + bits.Offset(), 2), "02 02");
    const uint32_t both[] = {1, 9}, mixed[] = {1, 2, 9}, none[] = {0, 3};
    EXPECT_EQ(bits.CountAllFlags(), 2u);
    // Of 1, 2 and 9, only 1 and 9 are set, so 2.
    EXPECT_EQ(bits.CountFlags(mixed), 2u);
    EXPECT_TRUE(bits.AndFlags(both));
    EXPECT_FALSE(bits.AndFlags(mixed));
    // AndFlags of no indices is true and OrFlags of none is false.
    EXPECT_TRUE(bits.AndFlags({}));
    EXPECT_TRUE(bits.OrFlags(mixed));
    EXPECT_FALSE(bits.OrFlags(none));
    EXPECT_FALSE(bits.OrFlags({}));
    EXPECT_TRUE(bits.AnyFlagSet());

    // A multiple of 8 bits compares the last byte with 0xFF; zero bits are all set.
    PSBWriterValue config;
    // a fills exactly two bytes, so its last byte must equal 0xFF; z has no flags and counts as
    // all set.
    SetField(config, "root", "a", {9, 16});
    SetField(config, "root", "z", {9, 0});
    Record r2 = MakeRecord(config);
    const MStructValue a = r2.record->Root().Field("a");
    for (uint32_t i = 0; i < 16; ++i)
        a.Element(i).SetBit(true);
    EXPECT_TRUE(a.AllFlagsSet());
    // Clearing flag 15 makes the second byte 0x7F, so not all are set.
    a.Element(15).SetBit(false);
    EXPECT_FALSE(a.AllFlagsSet());
    EXPECT_TRUE(r2.record->Root().Field("z").AllFlagsSet());
}

TEST(MStructTest, ClearZeroesTheWholeValue)
{
    Record r = MakeRecord(SampleConfig());
    const MStructValue root = r.record->Root();
    root.Field("i32").SetInt(-1);
    root.Field("f").SetFloat(2.0f);
    root.Field("flag").SetBit(true);
    root.Field("w").SetString("abc");
    // Clear works on every scalar kind, strings included.
    root.Field("i32").Clear();
    root.Field("f").Clear();
    root.Field("flag").Clear();
    root.Field("w").Clear();
    EXPECT_EQ(root.Field("i32").GetInt(), 0);
    EXPECT_EQ(root.Field("f").GetFloat(), 0.0f);
    EXPECT_FALSE(root.Field("flag").GetBit());
    EXPECT_EQ(root.Field("w").GetString(), "");

    // A flag element clears only its bit.
    const MStructValue bits = root.Field("bits");
    bits.Element(2).SetBit(true);
    bits.Element(3).SetBit(true);
    // Clearing a flag element touches its own bit, not the byte it shares with flag 3.
    bits.Element(2).Clear();
    EXPECT_FALSE(bits.Element(2).GetBit());
    EXPECT_TRUE(bits.Element(3).GetBit());

    // Struct and array cursors clear their whole extent and nothing else.
    root.Field("pos").Field("y").SetInt(5);
    root.Field("i16").SetInt(6);
    // The struct cursor clears its 8 bytes only, so the neighbouring i16 keeps 6.
    root.Field("pos").Clear();
    EXPECT_EQ(root.Field("pos").Field("y").GetInt(), 0);
    EXPECT_EQ(root.Field("i16").GetInt(), 6);
    root.Field("ints").Element(4).SetInt(3);
    // Clearing an array cursor zeroes every element.
    root.Field("ints").Clear();
    EXPECT_EQ(root.Field("ints").Element(4).GetInt(), 0);
}

// All cases share one record and run in order, so where a target must stay unchanged,
// prepareSource first gives it a known value to compare with.
TEST(MStructTest, AssignConvertsByTargetKind)
{
    Record r = MakeRecord(SampleConfig());
    const MStructValue root = r.record->Root();
    struct Case {
        const char* name;
        std::function<void()> prepareSource;
        const char* source;
        const char* target;
        std::function<std::string()> read;
        std::string expected;
    };
    // Each helper returns a reader that runs after Assign; root is captured by reference and the
    // field name by value.
    auto intOf = [&](const char* f) { return [&, f] { return std::to_string(root.Field(f).GetInt()); }; };
    auto stringOf = [&](const char* f) { return [&, f] { return root.Field(f).GetString(); }; };
    auto bitOf = [&](const char* f) { return [&, f] { return std::string(root.Field(f).GetBit() ? "1" : "0"); }; };
    auto floatOf = [&](const char* f) { return [&, f] { return std::to_string(root.Field(f).GetFloat()); }; };
    // Floats go to integers by truncation toward zero (1.5 to 1, -2.7 to -2); any nonzero value
    // becomes true; strings are cut to the target's length (false into w's 3 units gives fal, 0.5
    // into s's 4 bytes gives 0.50); a string source leaves an int target alone, and a scalar
    // source leaves an array target alone.
    const Case kCases[] = {
        {"int to string", [&] { root.Field("i32").SetInt(42); }, "i32", "s", stringOf("s"), "42"},
        {"float to int", [&] { root.Field("f").SetFloat(1.5f); }, "f", "i32", intOf("i32"), "1"},
        {"negative float to int", [&] { root.Field("f").SetFloat(-2.7f); }, "f", "i8", intOf("i8"), "-2"},
        // Past the integers, the nearer end of them; NaN reads as 0.
        {"float past the integers to int", [&] { root.Field("f").SetFloat(1.0e12f); }, "f", "i32", intOf("i32"),
         "2147483647"},
        {"float below the integers to int", [&] { root.Field("f").SetFloat(-1.0e12f); }, "f", "i32", intOf("i32"),
         "-2147483648"},
        {"NaN to int", [&] { root.Field("f").SetFloat(std::nanf("")); }, "f", "i32", intOf("i32"), "0"},
        {"bool to string", [&] { root.Field("flag").SetBit(true); }, "flag", "s", stringOf("s"), "true"},
        {"false to wide", [&] { root.Field("flag").SetBit(false); }, "flag", "w", stringOf("w"), "fal"},
        {"float to string array unchanged", [&] { root.Field("f").SetFloat(0.5f); }, "f", "names",
         [&] { return root.Field("names").Element(0).GetString(); }, ""},
        {"float to string cut", [&] { root.Field("f").SetFloat(0.5f); }, "f", "s", stringOf("s"), "0.50"},
        {"int to bool", [&] { root.Field("i32").SetInt(-3); }, "i32", "flag", bitOf("flag"), "1"},
        {"zero float to bool", [&] { root.Field("f").SetFloat(0.0f); }, "f", "flag", bitOf("flag"), "0"},
        {"bool to float", [&] { root.Field("flag").SetBit(true); }, "flag", "f", floatOf("f"), "1.000000"},
        {"int to float", [&] { root.Field("i16").SetInt(-7); }, "i16", "f", floatOf("f"), "-7.000000"},
        {"bool to int", [&] { root.Field("flag").SetBit(true); }, "flag", "i16", intOf("i16"), "1"},
        {"string to int unchanged",
         [&] {
             root.Field("i16").SetInt(9);
             root.Field("s").SetString("5");
         },
         "s", "i16", intOf("i16"), "9"},
        {"wide to string", [&] { root.Field("w").SetString("xy"); }, "w", "s", stringOf("s"), "xy"},
        {"struct to int unchanged", [&] { root.Field("i32").SetInt(4); }, "pos", "i32", intOf("i32"), "4"},
    };
    for (const Case& c : kCases) {
        c.prepareSource();
        // Assign takes the target's kind, so the same source converts differently into each
        // target.
        root.Field(c.target).Assign(root.Field(c.source));
        EXPECT_EQ(c.read(), c.expected) << c.name;
    }
}

TEST(MStructTest, AssignCopiesArraysAndStructs)
{
    // small and big share the names a, list and name with different types and sizes, and only big
    // has extra.
    PSBWriterValue config;
    SetField(config, "small", "a", {4});
    SetField(config, "small", "list", {12, 3});
    SetField(config, "small", "name", {6, 8});
    SetField(config, "big", "a", {3});
    SetField(config, "big", "extra", {4});
    SetField(config, "big", "list", {12, 5});
    SetField(config, "big", "name", {6, 2});
    SetField(config, "root", "big", {8, "big"});
    SetField(config, "root", "bigs", {16, "big", 2});
    SetField(config, "root", "small", {8, "small"});
    SetField(config, "root", "smalls", {16, "small", 3});
    Record r = MakeRecord(config);
    ASSERT_TRUE(r.record->IsValid());
    const MStructValue root = r.record->Root();
    const MStructValue small = root.Field("small"), big = root.Field("big");
    small.Field("a").SetInt(70000);
    for (uint32_t i = 0; i < 3; ++i)
        small.Field("list").Element(i).SetInt(int32_t(i) + 1);
    small.Field("name").SetString("longname");
    big.Field("extra").SetInt(99);
    for (uint32_t i = 0; i < 5; ++i)
        big.Field("list").Element(i).SetInt(-1);

    // Fields are matched by name: a target field absent from the source is cleared, and a shorter
    // source array fills the start of the target array and clears the rest.
    big.Assign(small);
    EXPECT_EQ(big.Field("a").GetInt(), 4464);       // int16 target keeps the low bits
    EXPECT_EQ(big.Field("extra").GetInt(), 0);      // absent in the source: cleared
    EXPECT_EQ(big.Field("name").GetString(), "lo"); // cut to the target length
    const int32_t expected[] = {1, 2, 3, 0, 0};     // 3 copied, 2 cleared
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(big.Field("list").Element(i).GetInt(), expected[i]) << i;

    // Struct arrays: element-wise, each element field-wise.
    root.Field("bigs").Element(0).Field("extra").SetInt(5);
    root.Field("bigs").Element(1).Field("extra").SetInt(6);
    root.Field("smalls").Element(1).Field("a").SetInt(8);
    // smalls has 3 elements and bigs 2; each bigs element takes the same index of smalls, so extra
    // is cleared in both and a gets 8.
    root.Field("bigs").Assign(root.Field("smalls"));
    EXPECT_EQ(root.Field("bigs").Element(0).Field("extra").GetInt(), 0);
    EXPECT_EQ(root.Field("bigs").Element(1).Field("extra").GetInt(), 0);
    EXPECT_EQ(root.Field("bigs").Element(1).Field("a").GetInt(), 8);

    // Arrays of different element kinds convert per element; an array and a
    // scalar leave each other unchanged.
    root.Field("smalls").Element(0).Field("list").Assign(big.Field("list"));
    EXPECT_EQ(root.Field("smalls").Element(0).Field("list").Element(2).GetInt(), 3);
    // A scalar target given an array source keeps its value.
    small.Field("a").Assign(big.Field("list"));
    EXPECT_EQ(small.Field("a").GetInt(), 70000);
}

TEST(MStructTest, RawBytesStayInsideTheRecord)
{
    Record r = MakeRecord(SampleConfig());
    const MStructValue root = r.record->Root();
    const uint8_t bytes[] = {1, 2, 3, 4};
    // bytes is an int8 array, so each raw byte is one element.
    root.Field("bytes").WriteBytes(bytes, 4);
    EXPECT_EQ(root.Field("bytes").Element(3).GetInt(), 4);
    uint8_t back[4] = {};
    root.Field("bytes").ReadBytes(back, 4);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);

    // A write running past the end of the record is cut at the end.
    const std::vector<uint8_t> large(r.record->Size() + 64, 0xAB);
    root.Field("wides").WriteBytes(large.data(), large.size());
    EXPECT_EQ(r.record->Data()[r.record->Size() - 1], 0xAB);
    std::vector<uint8_t> readBack(large.size(), 0);
    root.Field("wides").ReadBytes(readBack.data(), readBack.size());
    // readBack was filled with zeros, and its last byte stays zero because the read also stops at
    // the record's end.
    EXPECT_EQ(readBack.back(), 0); // untouched beyond the record
}

} // namespace
