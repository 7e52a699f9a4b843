// The script classes "Struct", "StructValue" and "StructRaw": records laid out from a config
// document, read and written through cursors, saved as bytes; and the scenario statistic that
// reads records through them.
#include <gtest/gtest.h>

#include "bind/core/host/ReadedTextCount.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQStruct.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// The byte count of an int8 array argument, through the reader later classes use.
SQInteger Int8ArraySize(HSQUIRRELVM v)
{
    // Argument 2 is the first script argument after the implicit this. GetInt8Array succeeds only
    // for an int8 array; otherwise the native throws.
    MStructValue field;
    if (!SQStructValue::GetInt8Array(v, 2, &field))
        return sq_throwerror(v, "no int8 array");
    // Pushes the element count as the single result, hence the return of 1.
    sq_pushinteger(v, static_cast<SQInteger>(field.ArrayField()->size));
    return 1;
}

// Fixture for the struct classes. The cases in one Expect list run in order on the same ::s, ::r,
// ::big and ::g, so a value written by one case is what the next case reads.
class Structs : public ::testing::Test {
protected:
    void SetUp() override
    {
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        // BindRaw installs the two natives into the table on top of the stack, which is the root
        // table; it is popped afterwards.
        sq_pushroottable(v);
        sqobject::BindRaw(v, "int8ArraySize", &Int8ArraySize);
        sqobject::BindRaw(v, "getReadedTextCount", &GetReadedTextCountNative);
        sq_pop(v, 1);
        // a int8, b int32, fl 10 flags, s string of 3; raw int8[8], on bool, f float, ws wide string of 2,
        // sub a nested struct, subs an array of two.
        ASSERT_EQ(host.Run("::cfg <- psb(@\"{\"\"root\"\": {\"\"a\"\": [2], \"\"b\"\": [4], \"\"fl\"\": [9, 10], "
                           "\"\"s\"\": [6, 3]}, \"\"big\"\": {\"\"raw\"\": [10, 8], \"\"on\"\": [1], \"\"f\"\": [5], "
                           "\"\"ws\"\": [7, 2], \"\"sub\"\": [8, \"\"root\"\"], \"\"subs\"\": [16, \"\"root\"\", 2]}, "
                           "\"\"small\"\": {\"\"x\"\": [4], \"\"y\"\": [6, 3]}}\");"
                           "::s <- Struct(::cfg); ::r <- ::s.getRoot();"
                           "::big <- Struct(::cfg, \"big\"); ::g <- ::big.getRoot();"),
                  "");
    }
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host;
};

// Records are packed: 1 (int8) + 4 (int32) + 2 (ten flag bits) + 4 (three characters and a zero) =
// 11 bytes, and small is 4 + 4 = 8. Tracing the bytes: 300 keeps its low byte 2c (44), -2 is fe ff
// ff ff little-endian, and bits 1 and 9 set bit 1 of each flag byte. "abcdef" is cut to abc plus
// the zero. The copy made after -1 keeps 255.
TEST_F(Structs, SerializesThePackedRecord)
{
    Expect({
        {"size", "::s.getRootSize()", "11"},
        {"int32 and a string of 3", "Struct(::cfg, \"small\").getRootSize()", "8"},
        {"serialized bytes",
         "::r.a = 300; ::r.b = -2; ::r.fl[1] = true; ::r.fl[9] = true; ::r.s = \"abcdef\"; hex(::s.serialize())",
         "2cfeffffff0202616263"
         "00"},
        {"int8 keeps the low byte", "::r.a", "44"},
        {"a string keeps its length", "::r.s", "abc"},
        {"int8 of -1", "::r.a = -1; ::r.a", "-1"},
        {"a serialized copy is new bytes", "local b = ::s.serialize(); ::r.a = 5; b.at(0)", "255"},
        {"serialize with an argument", "::s.serialize(1)", "error: invalid argument."},
    });
}

// unserialize accepts only a Binary of exactly the record size, 11 here (10 and 12 bytes are
// refused). A refused call leaves the record as it was.
TEST_F(Structs, UnserializeOnlyOfTheSameSize)
{
    ASSERT_EQ(host.Run("::r.a = 7; ::r.s = \"xy\"; ::saved <- ::s.serialize();"), "");
    Expect({
        {"round trip", "local t = Struct(::cfg); t.unserialize(::saved); t.getRoot().a + t.getRoot().s", "7xy"},
        {"one byte short", "local b = binary([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]); ::s.unserialize(b)",
         "error: invalid argument."},
        {"the record is unchanged", "hex(::s.serialize()) == hex(::saved)", "true"},
        {"one byte long", "::s.unserialize(binary([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]))",
         "error: invalid argument."},
        {"not a Binary", "::s.unserialize(5)", "error: invalid argument."},
        {"no argument", "::s.unserialize()", "error: invalid argument."},
    });
}

// Bits 1 and 9 are set. Arguments may be bit numbers or arrays of them, mixed, so (1, [9, 2], 3)
// checks bits 1, 9, 2 and 3 and finds two set. No argument means all ten bits, and an empty list
// makes and true and or false. Bits must be integers from 0 to 9.
TEST_F(Structs, FlagsFields)
{
    ASSERT_EQ(host.Run("::r.fl[1] = true; ::r.fl[9] = true;"), "");
    Expect({
        {"count all", "::r.fl.countFlags()", "2"},
        {"count listed, mixed", "::r.fl.countFlags(1, [9, 2], 3)", "2"},
        {"and of set bits", "::r.fl.andFlags([1, 9])", "true"},
        {"and with a clear bit", "::r.fl.andFlags(1, [2])", "false"},
        {"and of all", "::r.fl.andFlags()", "false"},
        {"or of none listed", "::r.fl.orFlags([])", "false"},
        {"or of all", "::r.fl.orFlags()", "true"},
        {"and of none listed", "::r.fl.andFlags([])", "true"},
        {"bit 10 of 10", "::r.fl.countFlags(10)", "error: invalid argument."},
        {"a bit as text", "::r.fl.countFlags(\"1\")", "error: invalid argument."},
        {"a float bit in a list", "::r.fl.orFlags([1.5])", "error: invalid argument."},
        {"a negative bit", "::r.fl.andFlags(-1)", "error: invalid argument."},
        {"flags of a struct", "::r.countFlags()", "error: structvalue is not flags."},
        {"flags of an int8 array", "::g.raw.orFlags()", "error: structvalue is not flags."},
        {"flag bits read as bools", "::r.fl[9] + \" \" + ::r.fl[8]", "true false"},
        {"len is the bit count", "::r.fl.len()", "10"},
    });
}

// raw starts as eight 9s, so storing four bytes overwrites only the first four. A Binary longer
// than the field is refused, and only stream fields take or give bytes.
TEST_F(Structs, BinaryFieldsStoreAndRestore)
{
    ASSERT_EQ(host.Run("for (local i = 0; i < 8; i++) ::g.raw[i] = 9;"), "");
    Expect({
        {"store 4 bytes into 8", "::g.raw.storeBinary(binary([1, 2, 3, 4])); hex(::g.raw.restoreBinary())",
         "0102030409090909"},
        {"store all 8", "::g.raw.storeBinary(binary([8, 7, 6, 5, 4, 3, 2, 1])); ::g.raw[7]", "1"},
        {"too long", "::g.raw.storeBinary(binary([1, 2, 3, 4, 5, 6, 7, 8, 9]))",
         "error: not enogh size of stream to store binary."},
        {"store into a struct", "::g.storeBinary(binary([1]))", "error: this value is not stream."},
        {"store into flags", "::r.fl.storeBinary(binary([1]))", "error: this value is not stream."},
        {"store without a Binary", "::g.raw.storeBinary(5)", "error: invalid argument."},
        {"store without an argument", "::g.raw.storeBinary()", "error: invalid argument."},
        {"restore of a struct", "::g.restoreBinary()", "error: this value is not stream."},
        {"restore with an argument", "::g.raw.restoreBinary(1)", "error: invalid argument."},
        {"the int8 array reader", "int8ArraySize(::g.raw)", "8"},
        {"the reader refuses other values", "int8ArraySize(::g)", "error: no int8 array"},
    });
}

// Fields iterate in key byte order, not in the order the config text lists them, and indices 0 to
// 7 sum to 28. Writes convert: text that is no number gives false for a bool and 0 for an int, and
// a string longer than its field is cut, to two characters for ws. Array and struct fields cannot
// be assigned whole.
TEST_F(Structs, CursorsReadAndWriteFields)
{
    Expect({
        {"a struct is a table", "typeof ::r", "table"},
        {"an array field is an array", "typeof ::g.raw", "array"},
        {"fields in layout order", "local s = \"\"; foreach (k, v in ::g) s += k + \" \"; s", "f on raw sub subs ws "},
        {"array indices", "local n = 0; foreach (i, v in ::g.raw) n += i; n", "28"},
        {"len of a struct", "::g.len()", "error: structvalue is not array."},
        {"len with an argument", "::g.raw.len(1)", "error: invalid argument."},
        {"an unknown field", "::g.nothing", "error: the index 'nothing' does not exist"},
        {"index count fails", "::g.raw[8]", "error: the index '8' does not exist"},
        {"index -1 fails", "::g.raw[-1]", "error: the index '-1' does not exist"},
        {"index 2.7 reads element 2", "::g.raw[2] = 5; ::g.raw[2.7]", "5"},
        {"index x reads element 0", "::g.raw[0] = 6; ::g.raw[\"x\"]", "6"},
        {"a bool from a number", "::g.on = 2; ::g.on", "true"},
        {"a bool from text is false", "::g.on = \"yes\"; ::g.on", "false"},
        {"an int from text reads 0", "::r.b = \"12\"; ::r.b", "0"},
        {"a float field", "::g.f = 2; ::g.f", "2"},
        {"a float field keeps fractions", "::g.f = 0.25; ::g.f", "0.25"},
        {"text from a number", "::r.s = 42; ::r.s", "42"},
        {"a wide string", "::g.ws = \"日本語\"; ::g.ws", "日本"},
        {"a nested struct", "::g.sub.a = 3; ::g.sub.a", "3"},
        {"an array of structs", "::g.subs[1].b = 77; ::g.subs[1].b + \" \" + ::g.subs.len()", "77 2"},
        {"arrays are not assigned", "::g.raw = 1", "error: the index 'raw' does not exist"},
        {"structs are not assigned", "::g.sub = 1", "error: the index 'sub' does not exist"},
        {"getValue", "::g.raw.getValue(0) + \" \" + ::g.getValue(\"on\")", "6 false"},
        {"getValue of an unknown field", "::g.getValue(\"x\")", "error: the index 'x' does not exist"},
        {"_exist", "::g._exist(\"raw\") + \" \" + ::g.raw._exist(7)", "true true"},
        {"_exist of an unknown field", "::g._exist(\"x\")", "error: the index 'x' does not exist"},
        {"clear of a field", "::g.raw[3] = 1; ::g.raw.clear(); ::g.raw[3]", "0"},
    });
}

// Structs compare first by record size, then by their bytes read unsigned, so an int8 of -1 is 255
// and sorts above 1. dup copies config and bytes, so writes to the copy leave the original alone.
TEST_F(Structs, RecordsAsWholes)
{
    Expect({
        {"clear", "::r.a = 1; ::s.clear(); ::r.a", "0"},
        {"purge drops the bytes", "::r.b = 5; ::s.purge(); ::r.b", "0"},
        {"dup copies config and bytes",
         "::r.a = 12; local d = ::s.dup(); d.getRoot().a = 13; d.getRoot().a + \" \" + ::r.a + \" \" + d.getRootSize()",
         "13 12 11"},
        {"dup of another root", "::big.dup().getRootSize() == ::big.getRootSize()", "true"},
        {"the shorter record first", "(Struct(::cfg, \"small\") < ::s) + \" \" + (::big > ::s)", "true true"},
        {"then the bytes, unsigned",
         "local x = Struct(::cfg), y = Struct(::cfg); x.getRoot().a = -1; y.getRoot().a = 1; (x > y) + \" \" + "
         "(x <= x.dup())",
         "true true"},
        {"a cursor keeps its record", "local c = Struct(::cfg).getRoot(); c.a = 3; c.a", "3"},
        {"a Struct is an Object", "::s instanceof Object", "true"},
    });
}

// Drives the iteration and comparison metamethods directly. The first key of big is f, raw is
// followed by sub, and ws is last; comparing with a non-Struct raises, and an equal dup compares
// 0.
TEST_F(Structs, MetamethodsStepByStep)
{
    EXPECT_EQ(CallMetamethod(host, "::g", &SQStructValue::NextIndex, "null"), "f");
    EXPECT_EQ(CallMetamethod(host, "::g", &SQStructValue::NextIndex, "\"raw\""), "sub");
    EXPECT_EQ(CallMetamethod(host, "::g", &SQStructValue::NextIndex, "\"ws\""), "null");
    EXPECT_EQ(CallMetamethod(host, "::g.raw", &SQStructValue::NextIndex, "6"), "7");
    EXPECT_EQ(CallMetamethod(host, "::g.raw", &SQStructValue::NextIndex, "7"), "null");
    EXPECT_EQ(CallMetamethod(host, "::g", &SQStructValue::NextIndex, ""), "error: invalid argument.");
    EXPECT_EQ(CallMetamethod(host, "::s", &SQStruct::Cmp, "5"), "error: invalid argument.");
    EXPECT_EQ(CallMetamethod(host, "::s", &SQStruct::Cmp, "::s.dup()"), "0");
}

// A config must be a document, a PSBObject rather than a PSBValue, with an optional string root
// name. A missing root or a field that does not parse raises only when the root is asked for, and
// such a record reports size 0.
TEST_F(Structs, ConstructionAndConfigs)
{
    Expect({
        {"no arguments", "Struct()", "error: invalid argument."},
        {"a config that is no document", "Struct(5)", "error: invalid argument."},
        {"a PSBValue config is refused", "Struct(::cfg.getRoot())", "error: invalid argument."},
        {"a root name that is no string", "Struct(::cfg, 5)", "error: invalid argument."},
        {"three arguments", "Struct(::cfg, \"root\", 1)", "error: invalid argument."},
        {"a missing root", "Struct(::cfg, \"none\").getRoot()", "error: invalid struct config."},
        {"an invalid record has size 0", "Struct(::cfg, \"none\").getRootSize()", "0"},
        {"a config whose field does not parse", "Struct(psb(@\"{\"\"root\"\": {\"\"a\"\": [\"\"x\"\"]}}\")).getRoot()",
         "error: invalid struct config."},
        {"StructValue cannot be made", "StructValue()", "error: can't create instance"},
        {"StructRaw cannot be made", "StructRaw()", "error: can't create instance"},
    });
}

// Three scene records, each with a 4-byte text and a 4-byte select field, are set against three
// scene entries. The native checks the argument count first, then that each argument is a native
// of the right class ("bad instance"), then its shape: an array of structs and a list ("bad type
// of instance").
TEST_F(Structs, ReadedTextCountReadsRecordsAndScenes)
{
    ASSERT_EQ(host.Run("::scenes <- psb(@\"[{\"\"storage\"\": \"\"s01\"\", \"\"textCount\"\": 10}, "
                       "{\"\"storage\"\": \"\"test_x\"\", \"\"textCount\"\": 50}, "
                       "{\"\"storage\"\": \"\"s02\"\", \"\"selects\"\": [1, 2, 3]}]\");"
                       "::rec <- Struct(psb(@\"{\"\"root\"\": {\"\"list\"\": [16, \"\"scene\"\", 3]}, "
                       "\"\"scene\"\": {\"\"text\"\": [4], \"\"select\"\": [4]}}\"));"
                       "local l = ::rec.getRoot().list; l[0].text = 4; l[1].text = 40; l[2].select = 5;"),
              "");
    Expect({
        {"counts",
         "local c = getReadedTextCount(::rec.getRoot().list, ::scenes.getRoot()); c[0] + \" \" + c[1] + "
         "\" \" + c[2] + \" \" + c[3]",
         "3 10 2 3"},
        {"records that are no array of structs", "getReadedTextCount(::rec.getRoot(), ::scenes.getRoot())",
         "error: bad type of instance."},
        {"scenes that are no list", "getReadedTextCount(::rec.getRoot().list, ::cfg.getRoot())",
         "error: bad type of instance."},
        {"no StructValue", "getReadedTextCount(1, ::scenes.getRoot())", "error: bad instance"},
        {"no PSBValue", "getReadedTextCount(::rec.getRoot().list, ::scenes)", "error: bad instance"},
        {"too few arguments", "getReadedTextCount(1)", "error: invalid paramete count."},
    });
}

} // namespace
