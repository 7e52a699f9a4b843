// Path normalisation, search directories and base directories.
#include <gtest/gtest.h>

#include <string>

#include "src/core/file/MFileSystem.h"

namespace {

// The cases show that NormalizePath turns each backslash into a slash and collapses any run of
// slashes into one. For example, the input with two backslashes, a slash and a backslash between a
// and b becomes "a/b". Dots, letter case, a trailing slash and the empty string pass through
// unchanged.
TEST(FilePath, NormalizeTurnsBackslashesIntoSingleSlashes)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a\\b//c", "a/b/c"},
        {"//x", "/x"},
        {"a\\\\/\\b", "a/b"},
        {"script/main.nut.m", "script/main.nut.m"},
        {"./a/../B.TXT", "./a/../B.TXT"}, // no dot handling, no case folding
        {"", ""},
        {"dir/", "dir/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizePath(c.in), c.out) << "input: " << c.in;
}

TEST(FilePath, SearchAndBaseDirectories)
{
    // Resetting first and again at the end keeps the process-wide directory list empty for this
    // test and for later ones.
    ResetSearchDirectories();
    EXPECT_EQ(GetSearchDirectoryCount(), 0u);
    // An index with no directory yields an empty string instead of failing; index 3 below shows
    // this with three entries.
    EXPECT_EQ(GetSearchDirectory(0), "");
    SetFirstSearchDirectory("data/"); // appends when empty
    AddSearchDirectory("external/");
    AddSearchDirectory("web/");
    SetFirstSearchDirectory("other-data/"); // replaces directory 0
    SetExternalDataDirectory("external/");
    SetWebDataDirectory("web/");
    ASSERT_EQ(GetSearchDirectoryCount(), 3u);
    EXPECT_EQ(GetSearchDirectory(0), "other-data/");
    EXPECT_EQ(GetSearchDirectory(2), "web/");
    EXPECT_EQ(GetSearchDirectory(3), "");

    struct Case {
        int kind;
        const char* base;
    };
    // Per these cases, kind 1 gives search directory 0, kind 2 the external directory and kind 4
    // the web directory; kinds 0, 3, 7 and -1 give "".
    const Case cases[] = {{0, ""}, {1, "other-data/"}, {2, "external/"}, {3, ""}, {4, "web/"}, {7, ""}, {-1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(GetBaseDirectory(c.kind), c.base) << "kind " << c.kind;
    ResetSearchDirectories();
}

TEST(FilePath, ConfinedRelativePaths)
{
    struct Case {
        std::string path;
        bool confined;
    };
    using namespace std::string_literals;
    // Paths are std::string so the s-suffixed cases keep their embedded zero bytes. "a..b" and
    // "..x" pass because only a whole ".." component, under either separator, is refused.
    const Case cases[] = {
        {"save/slot.bin", true},
        {"a..b/c", true},
        {"..x", true},
        {"", false},
        {"/etc/passwd", false},
        {"..", false},
        {"a/../../b", false},
        {"a\\..\\b", false},
        {"\\abs", false},
        {"a/..", false},
        {"dir/sub/file", true},
        // A zero byte ends the name for the system: each reads as another name than the one checked.
        {"..\0/x"s, false},
        {"a/..\0"s, false},
        {"x\0/../y"s, false},
        {"slot.bin\0"s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConfinedRelativePath(c.path), c.confined) << "path: " << c.path;
}

} // namespace

#include "src/core/file/MFileInfo.h"

namespace {

TEST(FilePath, FileRecordPaths)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* joined;
    };
    // A path splits at its last slash into folder and name, and only the folder's outer slashes
    // are trimmed. GetPath joins the two with one slash, so "data.bin" comes back as "/data.bin"
    // and "" as "/".
    const Case cases[] = {
        {"save/slot/data.bin", "save/slot", "data.bin", "save/slot/data.bin"},
        {"//save//data.bin", "save", "data.bin", "save/data.bin"}, // only the ends of the folder are trimmed
        {"data.bin", "", "data.bin", "/data.bin"},
        {"/data.bin", "", "data.bin", "/data.bin"},
        {"dir/", "dir", "", "dir/"},
        {"", "", "", "/"},
    };
    for (const Case& c : cases) {
        const MFileInfo record(c.path);
        // Every record built from a path reports exists, including the one built from the empty
        // path.
        EXPECT_TRUE(record.exists) << c.path;
        EXPECT_EQ(record.folder, c.folder) << c.path;
        EXPECT_EQ(record.name, c.name) << c.path;
        EXPECT_EQ(record.GetPath(), c.joined) << c.path;
    }

    MFileInfo fresh;
    EXPECT_FALSE(fresh.exists);
    EXPECT_GT(fresh.modified.time, 0); // stamped with the current local time
    EXPECT_TRUE(fresh.modified.local);
    EXPECT_GE(fresh.modified.fields.year, 2024);
    fresh.folder = "//a/b//";
    // CopyTrimmed strips the folder's outer slashes in the copy, and SetFolder trims as it stores,
    // so a folder of only slashes becomes empty.
    EXPECT_EQ(fresh.CopyTrimmed().folder, "a/b");
    fresh.SetFolder("///");
    EXPECT_EQ(fresh.folder, "");
}

} // namespace
