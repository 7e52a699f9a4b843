/*
 * Checks ExpandPathMacros against a fake host that supplies environment variables, known folders,
 * old special folder numbers and the system version, so every case runs on fixed values. Expansion
 * goes in three phases: environment variables, then program folders recorded by SetProgramFolders,
 * then special folders. A macro that cannot be expanded stops its phase and the later ones,
 * leaving the rest of the text as written. In every row shown, backslashes come out as slashes. A
 * second test checks the version comparison and the macro table.
 */
#include <gtest/gtest.h>

#include "src/core/base/MFakePathMacroHost.h"
#include "src/core/base/MPathMacro.h"

namespace {

// A fresh host per case keeps one case's version from leaking into the next. EMPTY and Profile
// hold empty values, WINSTYLE ends in a backslash, and number 5 is the special folder number the
// table gives Documents.
MFakePathMacroHost MakeHost()
{
    MFakePathMacroHost host;
    host.environment = {{"SAVE", "/data/saves/"}, {"GAME", "mygame"}, {"EMPTY", ""}, {"WINSTYLE", "/d\\"}};
    host.knownFolders = {{MKnownFolder::Documents, "/home/u/Documents/"},
                         {MKnownFolder::SavedGames, "/home/u/.local/share"},
                         {MKnownFolder::CameraRoll, "/home/u/Pictures"},
                         {MKnownFolder::Profile, ""}};
    host.specialFolders = {{5, "/xp/My Documents"}};
    return host;
}

TEST(PathMacro, ThreePhasesAndTheirFailureRules)
{
    struct Case {
        const char* what;
        const char* input;
        const char* expected;
        // The default is an NT-family system at 10.0; rows for older systems override it.
        MSystemVersion version = {true, 10, 0};
    };
    const Case kCases[] = {
        {"no macro comes back unchanged", "/opt/game/save", "/opt/game/save"},
        {"documents with its trailing separator dropped", "<Documents>\\My Games\\x\\jpn",
         "/home/u/Documents/My Games/x/jpn"},
        {"variable holding a folder with a trailing separator", "%SAVE%\\slot", "/data/saves/slot"},
        {"variables one after the other", "%SAVE%%GAME%", "/data/savesmygame"},
        {"a trailing backslash is dropped too", "%WINSTYLE%\\x", "/d/x"},
        {"empty variable appends nothing and the scan goes on", "%EMPTY%<Documents>\\a", "/home/u/Documents/a"},
        {"unset variable stops everything after it", "%NOPE%\\<Documents>", "%NOPE%/<Documents>"},
        {"a single percent sign stops phases 2 and 3", "100%<Documents>", "100%<Documents>"},
        {"text before the variable stops the expansion", "a%SAVE%", "a%SAVE%"},
        {"current directory", "<<CurrentDir>>\\data", "/run/here/data"},
        {"executable folder", "<<ExeFileDir>>/x", "/opt/orvek/x"},
        {"unknown program folder stops phase 3", "<<Bogus>>\\<Documents>", "<<Bogus>>/<Documents>"},
        {"unpaired program folder stops", "<<CurrentDir", "<<CurrentDir"},
        {"text before a special folder stops it", "C:\\<Documents>", "C:/<Documents>"},
        {"unknown special folder", "<Nowhere>\\x", "<Nowhere>/x"},
        {"unpaired special folder", "<Documents", "<Documents"},
        {"a folder the system does not know fails", "<Music>\\a", "<Music>/a"},
        {"an empty folder fails", "<Profile>\\a", "<Profile>/a"},
        {"program folder then special folder needs them adjacent", "<<CurrentDir>><Documents>", "/run/here<Documents>"},
        {"too old for the macro", "<SavedGames>", "<SavedGames>", {true, 5, 1}},
        {"old systems use the folder number", "<Documents>\\a", "/xp/My Documents/a", {true, 5, 1}},
        {"old systems without a folder number fail", "<SystemX86>", "<SystemX86>", {true, 5, 1}},
        {"8 is too old for the camera roll", "<CameraRoll>", "<CameraRoll>", {true, 6, 2}},
        {"8.1 has the camera roll", "<CameraRoll>", "/home/u/Pictures", {true, 6, 3}},
        {"not of the NT family", "<Documents>", "<Documents>", {false, 10, 0}},
    };
    // The current folder is recorded with a trailing slash and the executable folder without one.
    // Both still join cleanly, as in "/run/here/" plus "\data" giving "/run/here/data".
    SetProgramFolders("/run/here/", "/opt/orvek");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        MFakePathMacroHost host = MakeHost();
        host.version = c.version;
        EXPECT_EQ(ExpandPathMacros(c.input, &host), c.expected);
    }
    // With empty program folders, <<CurrentDir>> is left as written, and a null host expands no
    // special folder.
    SetProgramFolders("", "");
    MFakePathMacroHost host = MakeHost();
    EXPECT_EQ(ExpandPathMacros("<<CurrentDir>>\\x", &host), "<<CurrentDir>>/x"); // not recorded yet
    EXPECT_EQ(ExpandPathMacros("<Documents>", nullptr), "<Documents>");
}

TEST(PathMacro, VersionTable)
{
    struct Case {
        MSystemVersion version;
        int index;
        bool expected;
    };
    // Each row compares a system version with one entry of a version table by index. 5.1 meets
    // index 0 but not 1, and 6.2 fails index 4 while 10.0 meets it. A system outside the NT family
    // fails even index 0.
    const Case kCases[] = {
        {{true, 5, 1}, 0, true},  {{true, 5, 1}, 1, false}, {{true, 6, 1}, 2, true},
        {{true, 6, 2}, 4, false}, {{true, 10, 0}, 4, true}, {{false, 10, 0}, 0, false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(IsWindowsVersionAtLeast(c.version, c.index), c.expected)
            << c.version.major << "." << c.version.minor << " vs " << c.index;
    }
    // GetPathMacroTable returns the table and writes its entry count through the reference. Entry
    // 15, <Documents>, carries fallback number 5, which the host maps to "/xp/My Documents" for
    // systems too old for known folders.
    size_t count = 0;
    const MPathMacro* table = GetPathMacroTable(count);
    EXPECT_EQ(count, 25u);
    EXPECT_STREQ(table[15].name, "<Documents>");
    EXPECT_EQ(table[15].specialFolderFallback, 5);
}

} // namespace
