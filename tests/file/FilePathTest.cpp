// Path normalisation, search directories and base directories.
#include <gtest/gtest.h>

#include "src/core/file/MFileSystem.h"

namespace {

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
    ResetSearchDirectories();
    EXPECT_EQ(GetSearchDirectoryCount(), 0u);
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
    const Case cases[] = {{0, ""}, {1, "other-data/"}, {2, "external/"}, {3, ""}, {4, "web/"}, {7, ""}, {-1, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(GetBaseDirectory(c.kind), c.base) << "kind " << c.kind;
    ResetSearchDirectories();
}

TEST(FilePath, ConfinedRelativePaths)
{
    struct Case {
        const char* path;
        bool confined;
    };
    const Case cases[] = {
        {"save/slot.bin", true}, {"a..b/c", true},  {"..x", true},          {"", false},
        {"/etc/passwd", false},  {"..", false},     {"a/../../b", false},    {"a\\..\\b", false},
        {"\\abs", false},        {"a/..", false},   {"dir/sub/file", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsConfinedRelativePath(c.path), c.confined) << "path: " << c.path;
}

} // namespace
