// The script classes "Binary" and "FileInfo": bytes handed out by natives and by "Resource.find",
// file records, and the file services reached through them.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQFileInfo.h"
#include "tests/base/FolderContents.h"
#include "tests/base/LogTextCapture.h"
#include "tests/host/ScriptHostHarness.h"
#include "tests/utility/UtilityTestSupport.h"

namespace {

// Fixture shared by both suites below: each test gets a fresh ScriptHost, and SetUp binds the test
// natives into the global VM before any script runs.
class Utility : public ::testing::Test {
protected:
    void SetUp() override { BindTestNatives(sqobject::GetVM()); }
    void Expect(std::initializer_list<ScriptCase> cases) { ExpectValues(host, cases); }
    // Looks up the global `name` in the root table and returns the FileInfo native behind it;
    // callers check the result for null before use. The pointer is borrowed, and the global keeps
    // the object alive after the pops.
    SQFileInfo* RootFileInfo(const char* name)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_get(v, -2);
        auto* native = static_cast<SQFileInfo*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQFileInfo>::Tag()));
        // Pops the fetched value and the root table, so the stack is as it was before the call.
        sq_pop(v, 2);
        return native;
    }

    ScriptHost host;
};

using BinaryClass = Utility;
using FileInfoClass = Utility;

// at() never raises. An index below zero, or at or past size(), reads as 0, and so does any index
// of an empty binary.
TEST_F(BinaryClass, ReadsBytesAndNothingOutside)
{
    Expect({
        {"size", "binary([1, 2, 255]).size()", "3"},
        {"bytes are unsigned", "binary([1, 2, 255]).at(2)", "255"},
        {"first byte", "binary([7, 8]).at(0)", "7"},
        {"index -1 is outside", "binary([7, 8]).at(-1)", "0"},
        {"index size is outside", "binary([7, 8]).at(2)", "0"},
        {"an empty binary", "binary([]).size() + \" \" + binary([]).at(0)", "0 0"},
        {"scripts cannot construct", "Binary()", "error: can't create instance"},
        {"a Binary is an Object", "binary([]) instanceof Object", "true"},
    });
}

// A Binary or PSBObject from find() holds its own reference to the cache entry. The entry
// therefore survives the Resource's unload and goes only when the script drops that object.
TEST_F(BinaryClass, FromResourceFindKeepsTheEntryActiveUntilFreed)
{
    TestFolder folder;
    // Ten bytes, the digits '0' to '9', so at(0) reads 48 and at(9) reads 57.
    folder.WritePacked("raw.bin", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    folder.WritePacked("doc", EncodeDocument(R"({"name": "doc"})"));
    ResourceManager* cache = ResourceManager::Current();
    // Run answers with an empty string when the script raised no error.
    ASSERT_EQ(host.Run("::r <- Resource(); ::r.loadBinary(\"raw.bin\"); ::d <- Resource(); ::d.load(\"doc\");"), "");
    // Loading is asynchronous, so frames are stepped until neither Resource is still loading.
    ASSERT_TRUE(host.FramesUntil([&] { return host.Eval("::r.getLoading() || ::d.getLoading()") == "false"; }));
    Expect({
        {"find gives a Binary", "::b <- ::r.find(\"raw.bin\"); ::b.size() + \" \" + ::b.at(0)", "10 48"},
        {"find gives a PSBObject", "::o <- ::d.find(\"doc\"); ::o.getRoot().name", "doc"},
        {"find of a name not held", "::r.find(\"doc\")", "null"},
    });
    // There are two holders: the Resource ::r and the Binary ::b that find returned.
    EXPECT_EQ(cache->Entry("raw.bin")->references, 2);
    ASSERT_EQ(host.Run("::r.unload(); ::d.unload();"), "");
    // After unload both entries stay active, because ::b and ::o still hold them, and ::b can
    // still read its last byte.
    EXPECT_EQ(cache->Where("raw.bin"), ResourceManager::Map::Active);
    EXPECT_EQ(cache->Where("doc"), ResourceManager::Map::Active);
    EXPECT_EQ(host.Eval("::b.at(9)"), "57");
    // ::__out is cleared as well, so no global still refers to either object when the cache is
    // checked.
    ASSERT_EQ(host.Run("::b = null; ::o = null; ::__out <- null;"), "");
    EXPECT_EQ(cache->Where("raw.bin"), ResourceManager::Map::None); // cache limit 0: freed at once
    EXPECT_EQ(cache->Where("doc"), ResourceManager::Map::None);
}

// A new record is empty. setFolder trims slashes at both ends, and setPath splits at the last
// slash after the same trim. setLastModified takes exactly one Time, and hands back a copy marked
// local that reads hour 9, while the stored record stays UTC with hour 0.
TEST_F(FileInfoClass, RecordFields)
{
    Expect({
        {"the folder kinds",
         "ROOT_DIR_ID.ALL + \" \" + ROOT_DIR_ID.INTERNAL_DATA + \" \" + ROOT_DIR_ID.EXTERNAL_DATA + \" \" + "
         "ROOT_DIR_ID.EXTERNAL_DATA_2 + \" \" + ROOT_DIR_ID.WEB_DATA",
         "0 1 2 3 4"},
        {"a new record",
         "local f = FileInfo(); f.getFolder() + \"|\" + f.getName() + \"|\" + f.getSize() + \"|\" + f.getExist()",
         "||0|false"},
        {"a new record has a zero digest", "FileInfo().getMD5()", "00000000000000000000000000000000"},
        {"setFolder trims slashes", "local f = FileInfo(); f.setFolder(\"//a/b//\"); f.getFolder()", "a/b"},
        {"a folder of slashes only", "local f = FileInfo(); f.setFolder(\"///\"); f.getFolder()", ""},
        {"getPath joins with one slash",
         "local f = FileInfo(); f.setFolder(\"/a/b/\"); f.setName(\"c.txt\"); f.getPath()", "a/b/c.txt"},
        {"setPath splits at the last slash",
         "local f = FileInfo(); f.setPath(\"/x/y/z.bin\"); f.getFolder() + \"|\" + f.getName()", "x/y|z.bin"},
        {"setExist", "local f = FileInfo(); f.setExist(1); f.getExist()", "true"},
        {"setSize", "local f = FileInfo(); f.setSize(1234); f.getSize()", "1234"},
        {"setLastModified copies the time",
         "local f = FileInfo(); f.setLastModified(Time.mkutc(2017)); local t = f.getLastModified();"
         "t.tointeger() + \" \" + t.getIslocal() + \" \" + t.getHour()",
         "1483228800 true 9"},
        {"setLastModified without a Time", "FileInfo().setLastModified(5)", "error: invalid argument."},
        {"setLastModified without arguments", "FileInfo().setLastModified()", "error: invalid argument."},
        {"setLastModified with two", "FileInfo().setLastModified(Time.now(), Time.now())", "error: invalid argument."},
        {"getFileList without arguments", "FileInfo().getFileList()", "error: invalid argument."},
    });
}

// setSize(-1) comes back as -1 both in script and in the native 64-bit size field. setLastModified
// stores the UTC record as given, not a local conversion.
TEST_F(FileInfoClass, SizesAreSixtyFourBitAndTimesWholeRecords)
{
    ASSERT_EQ(host.Run("::f <- FileInfo(); ::f.setSize(-1); ::f.setLastModified(Time.mkutc(2017));"), "");
    EXPECT_EQ(host.Eval("::f.getSize()"), "-1");
    // Reads the native record behind ::f directly, to see what the setters actually stored.
    SQFileInfo* native = RootFileInfo("f");
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->Info().size, -1);
    EXPECT_FALSE(native->Info().modified.local); // the UTC record itself, flag and fields
    EXPECT_EQ(native->Info().modified.fields.hour, 0);
    // now is taken before ::g is made; the 5-second margin covers the gap until the constructor
    // stamps its current time.
    const long long now = static_cast<long long>(std::time(nullptr));
    ASSERT_EQ(host.Run("::g <- FileInfo();"), "");
    EXPECT_LE(std::llabs(RootFileInfo("g")->Info().modified.time - now), 5);
}

// ROOT_DIR_ID.WEB_DATA is 4 and reaches the folder's web subfolder. The list has two entries
// although a subfolder exists, so only files are listed, and a.txt comes first although b.txt was
// written first.
TEST_F(FileInfoClass, ListsInspectsHashesAndDeletes)
{
    TestFolder folder;
    // b.txt holds 3 bytes and a.txt 5, the sizes that the list and fetchStat report.
    folder.WritePlain("web/saves/b.txt", "abc");
    folder.WritePlain("web/saves/a.txt", "hello");
    std::filesystem::create_directories(folder.Path() / "web/saves/sub");
    // getFileList takes its last argument as the kind. A kind given as text counts as 0 (ALL), and
    // both ALL and an unknown kind such as 7 give null. fetchStat and calcMD5 answer with the kind
    // where the file was found, or -1.
    Expect({
        {"list of a folder",
         "local f = FileInfo(); f.setFolder(\"saves\"); local l = f.getFileList(4);"
         "l.len() + \" \" + l[0].getName() + \" \" + l[0].getFolder() + \" \" + l[0].getSize() + "
         "\" \" + l[0].getExist() + \" \" + l[1].getPath()",
         "2 a.txt saves 5 true saves/b.txt"},
        {"the kind is the last argument", "local f = FileInfo(); f.setFolder(\"saves\"); f.getFileList(1, 4).len()",
         "2"},
        {"a kind that is no number counts as 0", "local f = FileInfo(); f.setFolder(\"saves\"); f.getFileList(\"4\")",
         "null"},
        {"an unknown kind has no folder", "local f = FileInfo(); f.setFolder(\"saves\"); f.getFileList(7)", "null"},
        {"fetchStat over all kinds",
         "local f = FileInfo(); f.setPath(\"saves/b.txt\"); f.fetchStat(ROOT_DIR_ID.ALL) + \" \" + f.getExist() + "
         "\" \" + f.getSize()",
         "4 true 3"},
        {"fetchStat of a missing file", "local f = FileInfo(); f.setPath(\"saves/none\"); f.fetchStat(0)", "-1"},
        {"calcMD5", "local f = FileInfo(); f.setPath(\"saves/b.txt\"); f.calcMD5(4) + \" \" + f.getMD5()",
         "4 900150983cd24fb0d6963f7d28e17f72"},
        {"deleteFile outside the web data", "local f = FileInfo(); f.setPath(\"saves/b.txt\"); f.deleteFile(1)",
         "false"},
    });
    // The refused delete with INTERNAL_DATA (1) left the file in place.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "web/saves/b.txt"));
    // Only a delete with WEB_DATA removes the file.
    EXPECT_EQ(Value(host, "local f = FileInfo(); f.setPath(\"saves/b.txt\"); f.deleteFile(ROOT_DIR_ID.WEB_DATA)"),
              "true");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "web/saves/b.txt"));
}

// Every name that climbs above the web folder with .. fails as a missing file would, even though
// secret.txt sits just one level up. The case web/../../secret.txt starts inside and still ends
// outside.
TEST_F(FileInfoClass, NamesStayInsideTheirFolder)
{
    TestFolder folder;
    folder.WritePlain("secret.txt", "outside the web data");
    folder.WritePlain("web/inside.txt", "x");
    Expect({
        {"fetchStat through ..", "local f = FileInfo(); f.setFolder(\"..\"); f.setName(\"secret.txt\"); f.fetchStat(4)",
         "-1"},
        {"calcMD5 through ..",
         "local f = FileInfo(); f.setPath(\"../secret.txt\"); f.calcMD5(4) + \" \" + f.getExist()", "-1 false"},
        {"deleteFile through ..", "local f = FileInfo(); f.setPath(\"web/../../secret.txt\"); f.deleteFile(4)",
         "false"},
        {"listing through ..", "local f = FileInfo(); f.setFolder(\"..\"); f.getFileList(4)", "null"},
        {"an inside name is found", "local f = FileInfo(); f.setPath(\"inside.txt\"); f.fetchStat(4)", "4"},
    });
    // The refused delete through .. left the outside file untouched.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "secret.txt"));
}

// A name holding a zero byte would be read by the system only up to it: the folder above the web
// data ("..\0/secret.txt"), a folder of it ("sub/..\0"), another file ("inside.txt\0.bak"). Set
// through any setter, it makes every operation fail as a name that leaves the folder does, each
// setter saying so once in the log, and no file or folder inside or outside changes.
TEST_F(FileInfoClass, NamesHoldingAZeroByteReachNothing)
{
    // Five names are run through eight operations, 40 scripts in all, each with its own log
    // capture.
    TestFolder folder;
    folder.WritePlain("secret.txt", "outside the web data");
    folder.WritePlain("keep/inner.txt", "a folder outside");
    folder.WritePlain("web/inside.txt", "x");
    folder.WritePlain("web/sub/y.txt", "y");
    // Snapshot of every file under the test folder. It is compared after all runs, so nothing may
    // be created, changed or removed inside or outside the web data.
    const auto before = FolderContents(folder.Path());
    // Script string literals: "\0" is the zero byte.
    const char* const names[] = {"..\\0/secret.txt", "..\\0/keep", "sub/..\\0", "inside.txt\\0.bak",
                                 "sub\\0/../inside.txt"};
    // One operation: a script template, the setter expected to refuse the name, and the script's
    // expected result.
    struct Operation {
        const char* script; // NAME stands for the name
        const char* setter; // the native that takes the name
        const char* result;
    };
    // The other setter calls in these templates get plain names ("sub", "y.txt"), so only the
    // named setter should log.
    const Operation operations[] = {
        {"f.setPath(NAME); f.fetchStat(ROOT_DIR_ID.WEB_DATA)", "setPath", "-1"},
        {"f.setPath(NAME); f.fetchStat(ROOT_DIR_ID.ALL) + \" \" + f.getExist()", "setPath", "-1 false"},
        {"f.setFolder(\"sub\"); f.setName(NAME); f.calcMD5(ROOT_DIR_ID.ALL)", "setName", "-1"},
        {"f.setPath(NAME); f.calcMD5(ROOT_DIR_ID.WEB_DATA) + \" \" + f.getMD5()", "setPath",
         "-1 00000000000000000000000000000000"},
        {"f.setFolder(NAME); f.getFileList(ROOT_DIR_ID.WEB_DATA)", "setFolder", "null"},
        {"f.setFolder(NAME); f.getFileList(ROOT_DIR_ID.INTERNAL_DATA)", "setFolder", "null"},
        {"f.setPath(NAME); f.deleteFile(ROOT_DIR_ID.WEB_DATA)", "setPath", "false"},
        {"f.setFolder(NAME); f.setName(\"y.txt\"); f.deleteFile(ROOT_DIR_ID.WEB_DATA)", "setFolder", "false"},
    };
    for (const char* name : names) {
        for (const Operation& op : operations) {
            // Each template holds NAME once; find takes that occurrence, and the name is put there
            // inside script quotes.
            std::string script = "local f = FileInfo(); " + std::string(op.script);
            script.replace(script.find("NAME"), 4, std::string("\"") + name + "\"");
            // The capture is made anew for each script. Comparing its whole text means the refusal
            // is logged exactly once and nothing else is logged.
            LogTextCapture log;
            EXPECT_EQ(Value(host, script), op.result) << script;
            // The line shows the name as the script wrote it.
            EXPECT_EQ(log.Text(),
                      std::string(op.setter) + ": the name \"" + name + "\" holds a zero byte and is refused\n")
                << script;
        }
    }
    // The tree matches the snapshot taken before the 40 runs.
    EXPECT_EQ(FolderContents(folder.Path()), before);
}

} // namespace
