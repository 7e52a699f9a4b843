// Reading documents in place: kinds, conversions, lookups, versions 1 to 4,
// ownership modes, Purge and ReleaseResources, and the fatal paths.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <unistd.h>

#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "tests/psb/PSBTestSupport.h"

namespace {

// A tree using every kind of value, keys with shared prefixes, the empty key,
// an empty object and list, nesting and resources.
PSBWriterValue SampleTree(bool withExtra = false)
{
    PSBWriterValue root;
    root.Member("").SetString("empty key");
    // "name" and "names" share a prefix, so each key lookup must tell a key from a longer key that
    // starts with it; "names" also holds the empty string.
    root.Member("name").SetString("orvek");
    root.Member("names").SetString("");
    root.Member("flag").SetBool(true);
    root.Member("off").SetBool(false);
    root.Member("nothing").SetNull();
    root.Member("i8").SetInt(-5);
    // -2000000000 needs all four bytes of an int, unlike -5 above.
    root.Member("i32").SetInt(-2000000000);
    // 0x123456789 * -3 is -14660155035, outside int32 range. Its low 32 bits read back as
    // -1775253147, which is what the spot check below expects from ToInt.
    root.Member("i64").SetLong(int64_t(0x123456789) * -3);
    root.Member("f").SetFloat(2.5f);
    root.Member("d").SetDouble(-1e100);
    // The bytes include a zero, so the length is passed explicitly rather than taken from the
    // text.
    root.Member("pixels").SetResource("\x00\x01\x02\x03\x04", 5);
    if (withExtra)
        root.Member("stream").SetResource("xyz", 3, 4, true);
    root.Member("none").SetObject();
    PSBWriterValue& list = root.Member("list");
    list.SetList();
    list.Append().SetInt(1);
    list.Append().SetString("two");
    // An empty list inside a list, transcribed as "k6:[0]".
    list.Append().SetList();
    // The fourth item is an object whose only member "deep" is itself an object, reusing the key
    // "name" one level down.
    PSBWriterValue& nested = list.Append().Member("deep");
    nested.Member("x").SetFloat(-0.25f);
    nested.Member("y").SetInt(1);
    nested.Member("name").SetString("inner");
    // Repeats item 0, so a writer that shares equal values may point both items at one encoding;
    // the unshared version 3 case checks that both layouts read alike.
    list.Append().SetInt(1);
    // Enough items for a two-byte count and offsets wider than a byte.
    PSBWriterValue& numbers = root.Member("numbers");
    for (int i = 0; i < 300; ++i)
        numbers.Append().SetInt(i * 100000);
    return root;
}

// NaN never compares equal to itself, so two NaNs count as the same reading.
bool SameFloat(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What PSBChildren::ForEach hands out for each child of `v` against the
// cursor accessors: "" when every child agrees, else the places that differ.
std::string VisitMismatches(const PSBValueRef& v)
{
    std::string out;
    // Each ForEach child is compared with Children().At at the same index. Index, position and
    // kind come first; then scalars compare every conversion, strings their text and resources
    // their size.
    const PSBChildren children = v.Children();
    uint32_t visited = 0;
    children.ForEach([&](const PSBChild& c) {
        const PSBValueRef a = children.At(visited);
        bool same = c.index == visited && c.value.Position() == a.Position() && c.kind == a.Kind();
        // When index, position or kind already differ, switching on kPSBKindNull skips the value
        // checks and keeps same false.
        switch (same ? c.kind : kPSBKindNull) {
        case kPSBKindBool:
        case kPSBKindInt:
        case kPSBKindFloat:
            same = c.ToBool() == a.ToBool() && c.ToInt() == a.ToInt() && c.ToInt64() == a.ToInt64() &&
                   SameFloat(c.ToFloat(), a.ToFloat()) && SameFloat(c.ToDouble(), a.ToDouble());
            break;
        case kPSBKindString: same = c.text == a.ToString(); break;
        case kPSBKindResource: same = c.resourceSize == a.ResourceSize(); break;
        default: break;
        }
        if (!same)
            out += " child " + std::to_string(visited);
        ++visited;
    });
    // A ForEach that stops early or visits too many children shows up as the number actually
    // visited.
    if (visited != children.Count())
        out += " visited " + std::to_string(visited);
    return out;
}

// Every query a reader can make, as text; two documents of the same tree give
// the same transcript.
void Transcribe(const PSBValueRef& v, std::string& out)
{
    char buffer[128];
    const PSBValueKind kind = v.Kind();
    // Each value starts with "k" and its numeric kind; the spot checks below read "k2:" as an int,
    // "k4:" as a string, "k5:" as a resource and "k6:" as a list.
    out += "k";
    out += std::to_string(kind) + ":";
    switch (kind) {
    case kPSBKindBool:
    case kPSBKindInt:
    case kPSBKindFloat:
        // Bools, ints and floats all go through every conversion. %.9g and %.17g print enough
        // digits that float or double results differing at all print differently.
        std::snprintf(buffer, sizeof buffer, "%d/%d/%lld/%.9g/%.17g", v.ToBool(), v.ToInt(),
                      static_cast<long long>(v.ToInt64()), v.ToFloat(), v.ToDouble());
        out += buffer;
        break;
    case kPSBKindString: out += std::string("\"") + v.ToString() + "\""; break;
    case kPSBKindResource:
        // Resources show their size, "x" for an extra resource or "r" for a plain one, then the
        // raw bytes, which may include zeros.
        out += std::to_string(v.ResourceSize()) + (v.IsExtraResource() ? "x" : "r") + "[" +
               std::string(reinterpret_cast<const char*>(v.ResourceData()), v.ResourceSize()) + "]";
        break;
    case kPSBKindList:
        out += "[";
        out += std::to_string(v.Count());
        // Any disagreement between the cursor's Count and its Children's Count is written into the
        // transcript, so it no longer matches the reference.
        if (v.Children().Count() != v.Count())
            out += "CHILDREN COUNT";
        out += VisitMismatches(v);
        for (uint32_t i = 0; i < v.Count(); ++i) {
            out += ",";
            if (v.Children().At(i).Position() != v.Item(i).Position())
                out += "CHILD MISMATCH";
            Transcribe(v.Item(i), out);
        }
        // Item(Count) is one past the end; "!" is appended only if that cursor still has a
        // document.
        out += std::string("]") + (v.Item(v.Count()).Document() ? "!" : "");
        break;
    case kPSBKindObject: {
        std::vector<std::string> names;
        // Names come back in stored order, which KeyNamesInStoredOrder shows to be the byte order
        // of the keys.
        v.KeyNames(&names);
        out += "{";
        out += std::to_string(v.Count());
        out += VisitMismatches(v);
        const PSBChildren children = v.Children();
        // For each j, MemberAt, Children().KeyIndexAt and the document's key table must all agree
        // with the j-th name from KeyNames.
        for (uint32_t j = 0; j < v.Count(); ++j) {
            uint32_t keyIndex = 0;
            const PSBValueRef member = v.MemberAt(j, &keyIndex);
            if (children.At(j).Position() != member.Position() || children.KeyIndexAt(j) != keyIndex ||
                v.Document()->KeyName(keyIndex) != names[j]) {
                out += "CHILD MISMATCH";
            }
        }
        for (const std::string& name : names) {
            out += ",'" + name + "'=";
            PSBValueRef member;
            if (!v.FindKey(name, &member) || !v.HasKey(name))
                out += "MISSING";
            // By a key that is the start of a longer text (the archive resolver looks names up so).
            const std::string longer = name + "x/tail";
            PSBValueRef byPart;
            if (!v.FindKey(std::string_view(longer).substr(0, name.size()), &byPart) ||
                byPart.Position() != member.Position()) {
                out += "PART MISMATCH";
            }
            Transcribe(v.GetKey(name), out);
        }
        // These names sit near real keys. "nam" is a prefix of "name", "namex" extends it, "zzz"
        // sorts after every key, and "i" starts "i8", "i32" and "i64". A hit on any of them is
        // written into the transcript.
        for (const char* absent : {"nam", "namex", "zzz", "i"}) {
            if (v.HasKey(absent))
                out += std::string(",has ") + absent;
            PSBValueRef none;
            if (v.FindKey(std::string_view(absent), &none))
                out += std::string(",has part ") + absent;
        }
        out += "}";
        break;
    }
    default: break;
    }
}

std::string TranscriptOf(const std::vector<uint8_t>& bytes)
{
    // A document that Load refuses gives "refused", which can never equal a transcript.
    auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
    if (!document)
        return "refused";
    std::string out;
    Transcribe(document->Root(), out);
    return out;
}

TEST(PSBReaderTest, AllVersionsAnswerEveryQueryAlike)
{
    const PSBWriterValue tree = SampleTree();
    const std::vector<uint8_t> v3 = WritePSB(tree);
    // The shared version 3 transcript is the reference that every other layout must reproduce
    // exactly.
    const std::string expected = TranscriptOf(v3);
    ASSERT_NE(expected, "refused");
    // Spot checks that the transcript holds the tree's values.
    EXPECT_NE(expected.find("'i64'=k2:1/-1775253147/-14660155035/"), std::string::npos) << expected;
    // The list has 5 items: the int 1, read as 1 by every conversion, then "two", then the empty
    // list.
    EXPECT_NE(expected.find("'list'=k6:[5,k2:1/1/1/1/1,k4:\"two\",k6:[0],"), std::string::npos) << expected;
    EXPECT_NE(expected.find("''=k4:\"empty key\""), std::string::npos) << expected;
    // Item 1 of "numbers" is 1 * 100000, so it reads true, then 100000 as int and as int64.
    EXPECT_NE(expected.find("'numbers'=k6:[300,k2:0/0/0/0/0,k2:1/100000/"), std::string::npos) << expected;
    EXPECT_NE(expected.find(std::string("'pixels'=k5:5r[") + std::string("\0\1\2\3\4", 5) + "]"), std::string::npos);

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t version, headerLength, flags;
    };
    // Versions 1 and 2 both have a 40-byte header and report flags 2, even though ToVersion2
    // writes 0x55 into the flags byte. Version 3 has 44 bytes, and its unshared document reports
    // flags 0.
    const Case kCases[] = {
        {"version 1", WritePSBVersion1(tree), 1, 40, 2},
        {"version 2", ToVersion2(v3), 2, 40, 2},
        {"version 3 unshared", WritePSB(tree, /*share=*/false), 3, 44, 0},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(TranscriptOf(c.bytes), expected) << c.name;
        // Borrowed mode is used here; c.bytes lives in kCases for longer than the document, which
        // ends with each loop pass.
        const auto document = PSBObject::Load(c.bytes.data(), c.bytes.size(), kPSBBorrowed);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(document->Version(), c.version) << c.name;
        EXPECT_EQ(document->HeaderLength(), c.headerLength) << c.name;
        EXPECT_EQ(document->Flags(), c.flags) << c.name;
        if (c.version < 3) {
            EXPECT_EQ(document->StoredChecksum(), 0u) << c.name; // none below version 3
        }
    }

    // Version 4 differs only by the extra resource.
    const std::string withExtra = TranscriptOf(WritePSB(SampleTree(true)));
    EXPECT_NE(withExtra.find("'stream'=k5:3x[xyz]"), std::string::npos) << withExtra;
}

TEST(PSBReaderTest, ConversionsFollowTheValueClass)
{
    PSBWriterValue root;
    // A captureless lambda converts to the function pointer add takes. Each call appends one item,
    // which makes root a list numbered as the trailing comments show.
    auto add = [&](void (*set)(PSBWriterValue&)) { set(root.Append()); };
    add([](PSBWriterValue& v) { v.SetBool(true); });                    // 0
    add([](PSBWriterValue& v) { v.SetBool(false); });                   // 1
    add([](PSBWriterValue& v) { v.SetInt(-1); });                       // 2
    add([](PSBWriterValue& v) { v.SetLong((int64_t(7) << 32) + 5); });  // 3
    add([](PSBWriterValue& v) { v.SetLong(-(int64_t(1) << 40) - 3); }); // 4
    add([](PSBWriterValue& v) { v.SetFloat(2.9f); });                   // 5
    add([](PSBWriterValue& v) { v.SetFloat(-2.9f); });                  // 6
    add([](PSBWriterValue& v) { v.SetDouble(-7.99); });                 // 7
    add([](PSBWriterValue& v) { v.SetFloat(std::nanf("")); });          // 8
    add([](PSBWriterValue& v) { v.SetFloat(0.0f); });                   // 9
    add([](PSBWriterValue& v) { v.SetDouble(1.0 + 1e-12); });           // 10
    add([](PSBWriterValue& v) { v.SetFloat(3e9f); });                   // 11
    add([](PSBWriterValue& v) { v.SetInt(0); });                        // 12
    add([](PSBWriterValue& v) { v.SetDouble(-1.0e30); });               // 13
    add([](PSBWriterValue& v) { v.SetFloat(INFINITY); });               // 14
    const std::vector<uint8_t> doc = WritePSB(root);
    const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    const PSBValueRef list = document->Root();

    struct Case {
        uint32_t item;
        PSBValueKind kind;
        bool asBool;
        int32_t asInt;
        int64_t asInt64;
        float asFloat;
    };
    // Ints keep their low 32 bits for ToInt ((7 << 32) + 5 reads 5). Floats truncate toward zero
    // (2.9 to 2, -7.99 to -7) and out-of-range floats clamp: 3e9 gives INT32_MAX but 3000000000 as
    // int64, and -1e30 gives both minimums. Here only the zero values and false read as false.
    const Case kCases[] = {
        {0, kPSBKindBool, true, 1, 1, 1.0f},
        {1, kPSBKindBool, false, 0, 0, 0.0f},
        {2, kPSBKindInt, true, -1, -1, -1.0f},
        {3, kPSBKindInt, true, 5, (int64_t(7) << 32) + 5, float(double((int64_t(7) << 32) + 5))},
        {4, kPSBKindInt, true, -3, -(int64_t(1) << 40) - 3, float(double(-(int64_t(1) << 40) - 3))},
        {5, kPSBKindFloat, true, 2, 2, 2.9f},
        {6, kPSBKindFloat, true, -2, -2, -2.9f},
        {7, kPSBKindFloat, true, -7, -7, -7.99f},
        // Past an integer's range, the nearer end of it; NaN reads as 0.
        {8, kPSBKindFloat, true, 0, 0, NAN},
        {9, kPSBKindFloat, false, 0, 0, 0.0f},
        {10, kPSBKindFloat, true, 1, 1, 1.0f},
        {11, kPSBKindFloat, true, std::numeric_limits<int32_t>::max(), 3000000000LL, 3e9f},
        {12, kPSBKindInt, false, 0, 0, 0.0f},
        {13, kPSBKindFloat, true, std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min(), -1.0e30f},
        {14, kPSBKindFloat, true, std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max(), INFINITY},
    };
    // ForEach must agree with At for every scalar kind in this list.
    EXPECT_EQ(VisitMismatches(list), "");
    for (const Case& c : kCases) {
        const PSBValueRef v = list.Item(c.item);
        EXPECT_EQ(v.Kind(), c.kind) << c.item;
        EXPECT_EQ(v.ToBool(), c.asBool) << c.item;
        EXPECT_EQ(v.ToInt(), c.asInt) << c.item;
        EXPECT_EQ(v.ToInt64(), c.asInt64) << c.item;
        // NaN never compares equal, so item 8 is checked with isnan instead.
        if (std::isnan(c.asFloat)) {
            EXPECT_TRUE(std::isnan(v.ToFloat())) << c.item;
        } else {
            EXPECT_EQ(v.ToFloat(), c.asFloat) << c.item;
        }
    }
}

TEST(PSBReaderTest, DecodersReadRawCodes)
{
    // The first byte of each array is a code that picks the decoder group and width. The bytes
    // after it are read low byte first, as {18, 0x34, 0x12} reading 0x1234 shows.
    const uint8_t int5ff[] = {5, 0xFF};
    const uint8_t uint13ff[] = {13, 0xFF};
    const uint8_t int8[] = {8, 0x00, 0x00, 0x00, 0x80};
    const uint8_t int64x9[] = {9, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    const uint8_t key18[] = {18, 0x34, 0x12};
    const uint8_t float29[] = {29};
    const uint8_t int4[] = {4};
    const uint8_t string24[] = {24, 1, 2, 3, 4};
    // The signed decoder sign-extends the byte 0xFF to -1, while the unsigned decoder below reads
    // the same byte as 255.
    EXPECT_EQ(PSBDecodeInt(int5ff), -1);
    EXPECT_EQ(PSBDecodeUInt(uint13ff), 255u);
    EXPECT_EQ(PSBDecodeInt(int8), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(PSBDecodeInt64(int64x9), 0x7FFFFFFFFFLL);
    EXPECT_EQ(PSBDecodeKeyIndex(key18), 0x1234u);
    // A code with no payload bytes still decodes, to zero.
    EXPECT_EQ(PSBDecodeFloat(float29), 0.0f);
    EXPECT_EQ(PSBDecodeInt(int4), 0);
    EXPECT_EQ(PSBDecodeStringIndex(string24), 0x04030201u);
    // Decoders of another group answer 0.
    EXPECT_EQ(PSBDecodeUInt(int5ff), 0u);
    EXPECT_EQ(PSBDecodeInt(uint13ff), 0);
    EXPECT_EQ(PSBDecodeInt64(int5ff), 0);
    EXPECT_EQ(PSBDecodeResourceIndex(string24), 0u);
    EXPECT_EQ(PSBDecodeFloat(int4), 0.0f);
}

TEST(PSBReaderTest, FatalErrorsCarryTheEngineMessages)
{
    PSBWriterValue root;
    root.Member("s").SetString("text");
    root.Member("l").SetList();
    root.Member("r").SetResource("r", 1);
    root.Member("n").SetNull();
    root.Member("o").SetObject();
    root.Member("o").Member("inner").SetInt(1);         // "inner" is in the key table but not in the root
    root.Member("fake").SetString("\x20\x0D\x01\x11!"); // text that reads as a list with offsets 5 bytes wide
    const std::vector<uint8_t> doc = WritePSB(root);
    const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    const PSBValueRef r = document->Root();
    // One byte past the list's code lands on the packed offset array that follows it, and that
    // code is not a value kind.
    const PSBValueRef listHeader(document.get(), r.GetKey("l").Position() + 1); // a packed array code
    const uint8_t fakeList[] = {0x20, 0x0D, 0x01, 0x11};
    // Finds the fake string's bytes so a cursor can be placed on them as if they were a value.
    const auto fake = std::search(doc.begin(), doc.end(), fakeList, fakeList + 4);
    ASSERT_NE(fake, doc.end());
    const PSBValueRef handPlaced(document.get(), static_cast<uint32_t>(fake - doc.begin()));

    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    const Case kCases[] = {
        {"float of string", [&] { r.GetKey("s").ToFloat(); }, "psb: can't convert value to float.\n"},
        {"bool of list", [&] { r.GetKey("l").ToBool(); }, "psb: can't convert value to bool.\n"},
        {"int of null", [&] { r.GetKey("n").ToInt(); }, "psb: can't convert value to int.\n"},
        {"long of resource", [&] { r.GetKey("r").ToInt64(); }, "psb: can't convert value to long int.\n"},
        {"int of null cursor", [&] { PSBValueRef().ToInt(); }, "psb: can't convert value to int.\n"},
        {"key of other object", [&] { r.GetKey("inner"); }, "psb: undefined object key 'inner' is referenced."},
        {"unknown key", [&] { r.GetKey(std::string("nope")); }, "psb: undefined object key 'nope' is referenced."},
        {"key of a list", [&] { r.GetKey("l").GetKey("x"); }, "psb: undefined object key 'x' is referenced."},
        {"kind of uint code", [&] { listHeader.Kind(); }, "psb: internal error: unknown internal type detected.\n"},
        {"array of width 5",
         [&] {
             // By the layout PackedArrayAt reads, 13 gives a one-byte count of 1 and 17 gives
             // items five bytes wide, a width the reader rejects.
             const uint8_t bytes[] = {13, 1, 17, 0, 0, 0, 0, 0};
             PSBPackedArray(bytes).Get(0);
         },
         "psb: internal error: access to uninitialized array structure.\n"},
        {"item of no children", [&] { PSBChildren().At(0); },
         "psb: internal error: access to uninitialized array structure.\n"},
        {"item of a hand-placed list of width 5", [&] { handPlaced.Children().At(0); },
         "psb: internal error: access to uninitialized array structure.\n"},
        {"visit of a hand-placed list of width 5", [&] { handPlaced.Children().ForEach([](const PSBChild&) {}); },
         "psb: internal error: access to uninitialized array structure.\n"},
    };
    // Each body must end in a fatal error whose text FatalMessageOf returns. Conversion messages
    // end with a line end; key messages do not.
    for (const Case& c : kCases)
        EXPECT_EQ(FatalMessageOf(c.body), c.message) << c.name;

    // The non-fatal forms.
    PSBValueRef member;
    // FindKey and HasKey report a missing key instead of failing. They see only the object they
    // are called on: "inner" lives in "o", not in the root.
    EXPECT_FALSE(r.FindKey("inner", &member));
    EXPECT_FALSE(r.HasKey("inner"));
    EXPECT_TRUE(r.GetKey("o").HasKey("inner"));
    // A null cursor has kind null, yet converting it is fatal, just as for a stored null.
    EXPECT_EQ(PSBValueRef().Kind(), kPSBKindNull);
    EXPECT_EQ(r.GetKey("n").Kind(), kPSBKindNull);
    EXPECT_EQ(FatalMessageOf([&] { PSBValueRef().ToBool(); }), "psb: can't convert value to bool.\n");
}

// A document read from a file keeps its name, and its fatal lines name it after their own text, so
// that a document of the wrong kind handed to a class (a picture to Sound.load) says which file it
// was; a document made in memory has no name and its lines stay as they are.
TEST(PSBReaderTest, FatalLinesNameTheFileTheDocumentCameFrom)
{
    PSBWriterValue root;
    root.Member("imageList").SetList();
    root.Member("s").SetString("text");
    const std::vector<uint8_t> doc = WritePSB(root);
    const auto named = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    named->SetName("image/title.psb");
    const auto forged = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    // The name holds a line end and an escape byte, which the messages must show as \n and \x1b.
    forged->SetName("x\n\x1b.psb");
    // A C1 control (CSI, which terminals act on as on ESC [) and a byte of no UTF-8 sequence.
    const auto c1 = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    c1->SetName(
        "y\xc2\x9b"
        "2J\xff.psb");
    const auto unnamed = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    struct Case {
        const char* name;
        std::function<void()> body;
        const char* message;
    };
    // Conversion messages insert the document suffix before their line end, while key messages
    // simply end with it. A key is escaped the same way the name is.
    const Case kCases[] = {
        {"a key the document lacks", [&] { named->Root().GetKey("voice"); },
         "psb: undefined object key 'voice' is referenced. (in the document [image/title.psb])"},
        {"a key of a member", [&] { named->Root().GetKey("imageList").GetKey("x"); },
         "psb: undefined object key 'x' is referenced. (in the document [image/title.psb])"},
        {"a conversion, before its line end", [&] { named->Root().GetKey("s").ToInt(); },
         "psb: can't convert value to int. (in the document [image/title.psb])\n"},
        {"control bytes of the name shown escaped", [&] { forged->Root().GetKey("voice"); },
         "psb: undefined object key 'voice' is referenced. (in the document [x\\n\\x1b.psb])"},
        {"a C1 control and a stray byte of the name shown escaped", [&] { c1->Root().GetKey("voice"); },
         "psb: undefined object key 'voice' is referenced. (in the document [y\\xc2\\x9b2J\\xff.psb])"},
        {"a key holding a line end shown escaped", [&] { named->Root().GetKey("a\nb"); },
         "psb: undefined object key 'a\\nb' is referenced. (in the document [image/title.psb])"},
        {"a document made in memory", [&] { unnamed->Root().GetKey("voice"); },
         "psb: undefined object key 'voice' is referenced."},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(FatalMessageOf(c.body), c.message) << c.name;
}

TEST(PSBReaderTest, DefaultFatalHandlerPrintsAndAborts)
{
    PSBWriterValue root;
    root.Member("a").SetInt(1);
    root.Member("s").SetString("text");
    const std::vector<uint8_t> doc = WritePSB(root);
    // The default handler prints to standard output; the death test reads standard error, so the
    // child sends one to the other first. What it prints is one line whether or not the designed
    // text ends with a line end: without one, what a shell says of the abort ("Aborted") would be
    // written onto it; with one, no blank line follows.
    struct Case {
        const char* name;
        const char* key; // read as an int
        const char* output;
    };
    const Case kCases[] = {
        {"a text without a line end", "missing", "^psb: undefined object key 'missing' is referenced\\.\n$"},
        {"a text that ends with one", "s", "^psb: can't convert value to int\\.\n$"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each output regex is anchored at both ends and allows exactly one line end, so a missing
        // or doubled newline fails the case.
        EXPECT_DEATH(
            {
                dup2(2, 1);
                const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
                (void)document->Root().GetKey(c.key).ToInt();
            },
            c.output);
    }
}

TEST(PSBReaderTest, ContainerOperationsOnOtherKindsAreHarmless)
{
    PSBWriterValue root;
    root.Member("i").SetInt(3);
    root.Member("o").SetObject();
    root.Member("l").Append().SetInt(9);
    const std::vector<uint8_t> doc = WritePSB(root);
    const auto document = PSBObject::Load(doc.data(), doc.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    const PSBValueRef r = document->Root();
    // names starts non-empty so the loop shows that KeyNames clears it even for an int or a list.
    std::vector<std::string> names{"stale"};
    for (const char* key : {"i", "o", "l"}) {
        const PSBValueRef v = r.GetKey(key);
        v.KeyNames(&names);
        // "l" holds an item, so only the int and the empty object are expected to give a cursor
        // with no document for Item(0).
        if (std::string(key) != "l") {
            EXPECT_EQ(v.Item(0).Document(), nullptr) << key;
        }
        EXPECT_FALSE(v.HasKey("i")) << key;
    }
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(r.GetKey("i").Count(), 0u);
    EXPECT_EQ(r.GetKey("o").Count(), 0u);
    EXPECT_EQ(r.GetKey("l").Count(), 1u);
    EXPECT_EQ(r.GetKey("l").Item(0).ToInt(), 9);
    EXPECT_EQ(r.GetKey("l").Item(1).Kind(), kPSBKindNull);
    // The largest index must not wrap into range; it reads as null like any index past the end.
    EXPECT_EQ(r.GetKey("l").Item(0xFFFFFFFFu).Kind(), kPSBKindNull);
    // Resource accessors on a non-resource give no data and size 0.
    EXPECT_EQ(r.GetKey("i").ResourceData(), nullptr);
    EXPECT_EQ(r.GetKey("i").ResourceSize(), 0u);
}

TEST(PSBReaderTest, ToStringOfNonStrings)
{
    PSBWriterValue withStrings;
    withStrings.Append().SetString("first");
    withStrings.Append().SetInt(7);
    PSBWriterValue withoutStrings;
    withoutStrings.Append().SetInt(7);
    const std::vector<uint8_t> a = WritePSB(withStrings), b = WritePSB(withoutStrings);
    const auto docA = PSBObject::Load(a.data(), a.size(), kPSBBorrowed);
    const auto docB = PSBObject::Load(b.data(), b.size(), kPSBBorrowed);
    ASSERT_TRUE(docA && docB);
    EXPECT_STREQ(docA->Root().Item(1).ToString(), "first"); // string 0 of the table
    EXPECT_STREQ(docB->Root().Item(0).ToString(), "");      // empty table: never read past it
    EXPECT_STREQ(PSBValueRef().ToString(), "");
}

TEST(PSBReaderTest, OwnershipModesAndPurge)
{
    const std::vector<uint8_t> bytes = WritePSB(SampleTree(true));
    struct Case {
        const char* name;
        PSBOwnership mode;
    };
    for (const Case& c : {Case{"copied", kPSBCopied}, Case{"adopted", kPSBAdopted}}) {
        const void* data = bytes.data();
        // Adopted mode is given a buffer from AllocateBuffer, and the test does not free it
        // afterwards.
        if (c.mode == kPSBAdopted) {
            uint8_t* buffer = PSBObject::AllocateBuffer(bytes.size());
            std::memcpy(buffer, bytes.data(), bytes.size());
            data = buffer;
        }
        PSBObject document(data, bytes.size(), c.mode);
        ASSERT_TRUE(document.IsValid()) << c.name;
        // Only adopted mode keeps the very buffer passed in; copied mode reads from a copy of its
        // own.
        EXPECT_EQ(document.Data() == data, c.mode == kPSBAdopted) << c.name;
        std::string before;
        Transcribe(document.Root(), before);
        // Cursors taken before Purge.
        const PSBValueRef pixels = document.Root().GetKey("pixels");
        const PSBValueRef list = document.Root().GetKey("list");
        // The 5 counted here are the bytes of "pixels"; the 3 bytes of the extra resource "stream"
        // are not included.
        const uint32_t resourceDataSize = document.ResourceDataSize();
        EXPECT_EQ(resourceDataSize, 5u) << c.name;

        // After Purge, the mode reads kPSBPurged and the whole transcript, resources included,
        // matches the one taken before.
        document.Purge();
        EXPECT_EQ(document.Mode(), kPSBPurged) << c.name;
        EXPECT_EQ(document.ResourceDataSize(), resourceDataSize);
        std::string after;
        Transcribe(document.Root(), after);
        EXPECT_EQ(after, before) << c.name;
        EXPECT_EQ(pixels.ResourceSize(), 5u);
        ASSERT_NE(pixels.ResourceData(), nullptr);
        EXPECT_EQ(pixels.ResourceData()[4], 4);
        EXPECT_STREQ(list.Item(1).ToString(), "two");

        document.Purge(); // does nothing the second time
        EXPECT_EQ(document.Mode(), kPSBPurged);

        // ReleaseResources drops plain resource data: pixels then has no data but still reports
        // size 5. Extra resources stay readable.
        document.ReleaseResources();
        EXPECT_EQ(pixels.ResourceData(), nullptr) << c.name;
        EXPECT_EQ(pixels.ResourceSize(), 5u) << c.name;
        // Extra resources live before the resource data and stay readable.
        ASSERT_NE(document.Root().GetKey("stream").ResourceData(), nullptr);
        EXPECT_EQ(std::memcmp(document.Root().GetKey("stream").ResourceData(), "xyz", 3), 0);
        document.ReleaseResources(); // nothing left to release
        // Keys, strings and nested objects are still readable after both calls.
        EXPECT_EQ(list.Item(3).GetKey("deep").GetKey("name").ToString(), std::string("inner"));
    }
}

TEST(PSBReaderTest, BorrowedDocumentCannotPurge)
{
    const std::vector<uint8_t> bytes = WritePSB(SampleTree());
    PSBObject document(bytes.data(), bytes.size(), kPSBBorrowed);
    ASSERT_TRUE(document.IsValid());
    // Purge on a borrowed document only prints a message, with no line end, and leaves the mode
    // and the data pointer unchanged.
    testing::internal::CaptureStdout();
    document.Purge();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "this psb object can't purge.");
    EXPECT_EQ(document.Mode(), kPSBBorrowed);
    EXPECT_EQ(document.Data(), bytes.data());
    document.ReleaseResources(); // only after a purge
    EXPECT_NE(document.Root().GetKey("pixels").ResourceData(), nullptr);
    EXPECT_EQ(document.Root().GetKey("i8").ToInt(), -5);
}

TEST(PSBReaderTest, WrongChecksumStillLoads)
{
    std::vector<uint8_t> bytes = WritePSB(SampleTree());
    // Byte 40 lies in the field that version 3 adds after the 40-byte header of earlier versions,
    // the field ToVersion2 drops. Flipping it makes the stored checksum disagree with the computed
    // one, yet Load still accepts the document.
    bytes[40] ^= 0xFF;
    const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed);
    ASSERT_TRUE(document);
    EXPECT_NE(document->StoredChecksum(), document->ComputedChecksum());
    EXPECT_EQ(document->Root().GetKey("name").ToString(), std::string("orvek"));
}

TEST(PSBReaderTest, KeyNamesInStoredOrder)
{
    PSBWriterValue root;
    // Keys are inserted out of order: a three-byte UTF-8 key, two keys differing only by case, a
    // prefix of one of them, and the empty key.
    for (const char* key : {"zeta", "\xE3\x81\x82", "Alpha", "alpha", "al", ""})
        root.Member(key).SetNull();
    for (const std::vector<uint8_t>& bytes : {WritePSB(root), WritePSBVersion1(root)}) {
        const auto document = PSBObject::Load(bytes.data(), bytes.size(), kPSBBorrowed);
        ASSERT_TRUE(document);
        std::vector<std::string> names;
        document->Root().KeyNames(&names);
        // Both writers store keys in byte order: "" first, uppercase before lowercase, and the
        // UTF-8 key last, since its first byte is above 0x7F.
        EXPECT_EQ(names, (std::vector<std::string>{"", "Alpha", "al", "alpha", "zeta", "\xE3\x81\x82"}));
        EXPECT_EQ(document->KeyCount(), 6u);
        // KeyName(6), one past the last of six keys, gives the empty string rather than failing.
        EXPECT_EQ(document->KeyName(6), "");
    }
}

} // namespace
