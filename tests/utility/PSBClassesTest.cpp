// The script classes "PSBValue", "PSBObject" and "PSBFile": reading documents like arrays and
// tables, their lifetimes, and loading files by name (never by a name holding a zero byte).
#include <gtest/gtest.h>

#include <string>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/utility/SQPSBValue.h"
#include "src/core/psb/PSBObject.h"
#include "tests/base/LogTextCapture.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// Fixture for the document classes. It binds the test natives and PSBFile, builds ::doc from a
// verbatim script string (where "" is one quote), and keeps its root in ::root.
class PSBClasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        HSQUIRRELVM v = sqobject::GetVM();
        BindTestNatives(v);
        SQPSBFile::Register(v); // a class of the game's list, which this driver does not run
        // The $int64 member is 4294967297, which is 2^32 + 1, so its low 32 bits read 1. The
        // $resource member reads as null.
        ASSERT_EQ(
            host.Run("::doc <- psb(@\"{\"\"name\"\": \"\"doc\"\", \"\"b\"\": 1, \"\"a\"\": [10, 20, 30], "
                     "\"\"B\"\": {\"\"x\"\": true, \"\"f\"\": 1.5, \"\"n\"\": null, \"\"big\"\": "
                     "{\"\"$int64\"\": \"\"4294967297\"\"}, \"\"r\"\": {\"\"$resource\"\": \"\"01020304\"\"}}}\");"
                     "::root <- ::doc.getRoot();"),
            "");
    }
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }

    ScriptHost host;
};

// Indices are made integers before use: 2.7 truncates to 2 and the text x becomes 0. Out-of-range
// indices, absent keys and integer keys on an object all raise the same 'does not exist' error,
// and _exist raises it too instead of answering false.
TEST_F(PSBClasses, ValuesReadLikeArraysAndTables)
{
    Expect({
        {"an object root is a table", "typeof ::root", "table"},
        {"a list is an array", "typeof ::root.a", "array"},
        {"members convert", "::root.name + \" \" + ::root.b + \" \" + ::root.B.x + \" \" + ::root.B.f",
         "doc 1 true 1.5"},
        {"64-bit integers keep their low 32 bits", "::root.B.big", "1"},
        {"null reads as null", "::root.B.n", "null"},
        {"a resource reads as null", "::root.B.r", "null"},
        {"a scalar root is the scalar", "psb(\"5\").getRoot()", "5"},
        {"len of a list", "::root.a.len()", "3"},
        {"len of an object", "::root.len()", "error: psbvalue is not array."},
        {"len with an argument", "::root.a.len(1)", "error: invalid argument."},
        {"index 2.7 reads item 2", "::root.a[2.7]", "30"},
        {"index x reads item 0", "::root.a[\"x\"]", "10"},
        {"index count fails", "::root.a[3]", "error: the index '3' does not exist"},
        {"index -1 fails", "::root.a[-1]", "error: the index '-1' does not exist"},
        {"a huge index fails", "::root.a[2147483647]", "error: the index '2147483647' does not exist"},
        {"an absent key fails", "::root.zz", "error: the index 'zz' does not exist"},
        {"an object key must be a string", "::root[1]", "error: the index '1' does not exist"},
        {"getValue", "::root.a.getValue(1) + \" \" + ::root.getValue(\"name\")", "20 doc"},
        {"getValue of an absent key", "::root.getValue(\"zz\")", "error: the index 'zz' does not exist"},
        {"_exist of a key", "::root._exist(\"name\") + \" \" + ::root.a._exist(2)", "true true"},
        {"_exist of an absent key", "::root._exist(\"zz\")", "error: the index 'zz' does not exist"},
        {"_exist of an index as text", "::root.a._exist(\"1\")", "error: the index '1' does not exist"},
        {"_exist of the count", "::root.a._exist(3)", "error: the index '3' does not exist"},
        {"getRoot with an argument", "::doc.getRoot(1)", "error: invalid argument."},
        {"scripts cannot construct", "PSBObject()", "error: can't create instance"},
        {"nor PSBValue", "PSBValue()", "error: can't create instance"},
    });
}

// Keys come in byte order, so the capital B comes before a, b and name.
TEST_F(PSBClasses, IterationGivesKeysInByteOrderOrIndices)
{
    Expect({
        {"object keys", "local s = \"\"; foreach (k, v in ::root) s += k + \" \"; s", "B a b name "},
        {"list indices and items", "local s = \"\"; foreach (i, v in ::root.a) s += i + \":\" + v + \" \"; s",
         "0:10 1:20 2:30 "},
        {"an empty list", "local n = 0; foreach (v in psb(\"[]\").getRoot()) n++; n", "0"},
    });
}

// Calls the iteration metamethod directly with a previous key and checks the key that follows. An
// unknown key ends the iteration with null, and an empty previous, meaning no argument, raises.
TEST_F(PSBClasses, IterationStepByStep)
{
    const struct {
        const char* name;
        const char* self;
        const char* previous;
        const char* result;
    } cases[] = {
        {"first key", "::root", "null", "B"},
        {"the key after a", "::root", "\"a\"", "b"},
        {"after the last key", "::root", "\"name\"", "null"},
        {"after an unknown key", "::root", "\"zz\"", "null"},
        {"first index", "::root.a", "null", "0"},
        {"the index after 1", "::root.a", "1", "2"},
        {"after the last index", "::root.a", "2", "null"},
        {"a key that is no number counts as 0", "::root.a", "\"x\"", "1"},
        {"no previous key", "::root", "", "error: invalid argument."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallMetamethod(host, c.self, &SQPSBValue::NextIndex, c.previous), c.result) << c.name;
}

// The value taken from the root outlives both ::doc and ::root. It keeps its document alive, so a
// table nested two levels down still reads.
TEST_F(PSBClasses, ValuesOutliveTheirObject)
{
    ASSERT_EQ(host.Run("::kept <- psb(@\"{\"\"l\"\": [1, {\"\"deep\"\": \"\"yes\"\"}]}\").getRoot().l;"
                       "::doc = null; ::root = null; ::__out <- null;"),
              "");
    EXPECT_EQ(Value(host, "::kept[1].deep + \" \" + ::kept.len()"), "yes 2");
}

// Loads the same document natively, with copied bytes, to learn the expected total resource size,
// which is at least the 8 bytes of the $resource member.
TEST_F(PSBClasses, PurgeKeepsValuesReadable)
{
    std::vector<uint8_t> bytes = EncodeDocument(R"({"name": "p", "r": {"$resource": "0102030405060708"}})");
    const auto reference = PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(host.Run("::p <- psb(@\"{\"\"name\"\": \"\"p\"\", \"\"r\"\": {\"\"$resource\"\": "
                       "\"\"0102030405060708\"\"}}\"); ::v <- ::p.getRoot();"),
              "");
    // totalStreamEntitySize must equal the native count of resource bytes.
    EXPECT_EQ(host.Eval("::p.totalStreamEntitySize()"), std::to_string(reference->ResourceDataSize()));
    EXPECT_GE(reference->ResourceDataSize(), 8u);
    // preparePurge and purgeStreamEntity leave ordinary members readable. After the release the
    // resource reads null, and the reported total does not drop to 0.
    Expect({
        {"purge, then read", "::p.preparePurge(); ::v.name", "p"},
        {"release the resource data, then read", "::p.purgeStreamEntity(); ::v.name + \" \" + (::v.r == null)",
         "p true"},
        {"the size stays", "::p.totalStreamEntitySize() > 0", "true"},
    });
}

// Adds three packed files: two documents, and five plain bytes that are no document and so make a
// load fail.
class PSBFiles : public PSBClasses {
protected:
    void SetUp() override
    {
        PSBClasses::SetUp();
        folder.WritePacked("doc1", EncodeDocument(R"({"name": "doc1"})"));
        folder.WritePacked("doc2", EncodeDocument(R"({"name": "doc2"})"));
        folder.WritePacked("text", {'h', 'e', 'l', 'l', 'o'});
    }
    // Frames until the file object at `name` has loaded.
    bool Loaded(const char* name)
    {
        return host.FramesUntil([&] { return Value(host, std::string("::") + name + ".check()") != "false"; });
    }

    TestFolder folder;
};

// open only queues the read and returns true. check turns true once the document is in and stays
// true.
TEST_F(PSBFiles, OpenThenCheckUntilLoaded)
{
    ASSERT_EQ(host.Run("::f <- PSBFile();"), "");
    EXPECT_EQ(host.Eval("::f.open(\"doc1\")"), "true");
    EXPECT_EQ(host.Eval("::f.check()"), "false"); // the read has only been queued
    ASSERT_TRUE(Loaded("f"));
    Expect({
        {"the document", "::f.getRoot().name", "doc1"},
        {"check answers true from now on", "::f.check()", "true"},
        {"a PSBFile is a PSBObject", "::f instanceof PSBObject", "true"},
    });
}

// A missing file and a file that is no document fail the same way: the wait ends at the first
// check that is not false, and the object has no root afterwards.
TEST_F(PSBFiles, FailedLoads)
{
    Expect({
        {"check before open", "PSBFile().check()", "error: failed to load file"},
        {"no document before the load", "PSBFile().getRoot()", "null"},
    });
    for (const char* name : {"missing", "text"}) {
        ASSERT_EQ(host.Run(std::string("::f <- PSBFile(); ::f.open(\"") + name + "\");"), "") << name;
        ASSERT_TRUE(host.FramesUntil([&] { return Value(host, "::f.check()") != "false"; })) << name;
        // The first check after the end reported the failure; the object stays empty.
        EXPECT_EQ(Value(host, "::f.getRoot()"), "null") << name;
    }
    ASSERT_EQ(host.Run("::g <- PSBFile(); ::g.open(\"missing\");"), "");
    std::string answer;
    // The answer is stored inside the condition, so the error kept is the one from the call that
    // ended the wait; a later check would be a new call.
    ASSERT_TRUE(host.FramesUntil([&] { return (answer = Value(host, "::g.check()")) != "false"; }));
    EXPECT_EQ(answer, "error: failed to load file");
}

// The system would read "doc1.m\0" + ".m" as doc1.m: a name holding a zero byte is read nowhere,
// whichever native takes it, and the load fails as that of a missing file does; the native says so
// once in the log.
TEST_F(PSBFiles, NamesHoldingAZeroByteAreNotRead)
{
    // One zero-byte case: the script that starts the load, the native expected to refuse, the name
    // as logged, an expression that stays false while loading, and its final value.
    struct Case {
        const char* start;
        const char* native;
        const char* name;  // as the log shows it
        const char* ended; // an expression that is no longer false once the load has ended
        const char* result;
    };
    // The doubled backslash puts a \0 escape into the script source, and the script reads that as
    // a zero byte. For the Resource cases, !getLoading() is false while loading; once loading is
    // done, && yields find's result, which is null because nothing was stored under the name.
    const Case cases[] = {
        {"::f <- PSBFile(); ::f.open(\"doc1.m\\0\")", "open", "doc1.m\\0", "::f.check()", "error: failed to load file"},
        {"::r <- Resource(); ::r.loadRaw(\"doc1.m\\0x\")", "loadRaw", "doc1.m\\0x",
         "!::r.getLoading() && ::r.find(\"doc1.m\\0x\")", "null"},
        {"::r <- Resource(); ::r.load([\"doc2.m\\0\"])", "load", "doc2.m\\0",
         "!::r.getLoading() && ::r.find(\"doc2.m\\0\")", "null"},
        {"::r <- Resource(); ::r.loadRawBinary(\"text.m\\0\")", "loadRawBinary", "text.m\\0",
         "!::r.getLoading() && ::r.find(\"text.m\\0\")", "null"},
    };
    for (const Case& c : cases) {
        LogTextCapture log;
        ASSERT_EQ(host.Run(std::string(c.start) + ";"), "") << c.start;
        std::string answer;
        ASSERT_TRUE(host.FramesUntil([&] { return (answer = Value(host, c.ended)) != "false"; })) << c.start;
        EXPECT_EQ(answer, c.result) << c.start;
        const std::string line =
            std::string(c.native) + ": the name \"" + c.name + "\" holds a zero byte and is refused\n";
        const std::string text = log.Text();
        // The line must appear, and a second search past its start must find no copy. The refusal
        // is therefore logged exactly once, while other lines may still appear.
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << c.start << "\n" << text;
        EXPECT_EQ(text.find(line, at + 1), std::string::npos) << c.start << "\n" << text;
    }
}

// open on a loaded PSBFile drops its root at once, so getRoot is null while doc2 loads. A value
// already taken keeps doc1 readable, even after the PSBFile itself is dropped.
TEST_F(PSBFiles, OpenAgainKeepsTheOldDocumentForItsValues)
{
    ASSERT_EQ(host.Run("::f <- PSBFile(); ::f.open(\"doc1\");"), "");
    ASSERT_TRUE(Loaded("f"));
    ASSERT_EQ(host.Run("::old <- ::f.getRoot(); ::f.open(\"doc2\");"), "");
    EXPECT_EQ(host.Eval("::old.name"), "doc1");
    EXPECT_EQ(host.Eval("::f.getRoot()"), "null");
    ASSERT_TRUE(Loaded("f"));
    EXPECT_EQ(Value(host, "::old.name + \" \" + ::f.getRoot().name"), "doc1 doc2");
    ASSERT_EQ(host.Run("::f = null;"), "");
    EXPECT_EQ(host.Eval("::old.name"), "doc1");
}

// open of a name a Resource already loaded takes a second reference on the same cache entry. The
// value taken from the document then keeps the entry until it is dropped, and with no holder left
// the entry is freed.
TEST_F(PSBFiles, BytesLoadedInTheCacheAreBorrowed)
{
    ResourceManager* cache = ResourceManager::Current();
    ASSERT_EQ(host.Run("::r <- Resource(); ::r.loadBinary(\"doc1\");"), "");
    ASSERT_TRUE(host.FramesUntil([&] { return host.Eval("::r.getLoading()") == "false"; }));
    ASSERT_EQ(host.Run("::f <- PSBFile(); ::f.open(\"doc1\");"), "");
    EXPECT_EQ(cache->Entry("doc1")->references, 2);
    // No frames are stepped here: with the bytes already in the cache, one check is enough for
    // getRoot to give the document.
    EXPECT_EQ(Value(host, "::f.check(); ::f.getRoot().name"), "doc1");
    ASSERT_EQ(host.Run("::r.unload(); ::v <- ::f.getRoot(); ::f = null; ::__out <- null;"), "");
    EXPECT_EQ(cache->Entry("doc1")->references, 1); // the value holds the document, and so the bytes
    EXPECT_EQ(host.Eval("::v.name"), "doc1");
    ASSERT_EQ(host.Run("::v = null; ::__out <- null;"), "");
    EXPECT_EQ(cache->Where("doc1"), ResourceManager::Map::None);
}

} // namespace
