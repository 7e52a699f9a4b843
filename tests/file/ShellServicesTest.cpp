// Shell and file services: parameter substitution, percent-encoding, what gets spawned (and what is
// refused), and listing, stat, digest and delete inside the base folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>

#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MFileServices.h"
#include "src/win/shell/MShellLaunch.h"
#include "tests/base/FolderContents.h"
#include "tests/file/FileTestSupport.h"

namespace {

using namespace filetest;

// Lower-case hex of a 16-byte digest, high nibble first, so each byte gives two characters (0x3a
// gives "3a") and the whole digest gives 32, the form of the expected strings below.
std::string Hex(const std::array<uint8_t, 16>& digest)
{
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

// Per the cases, UrlEncode passes letters, digits and -_.~ through and turns every other byte into
// %XX with upper-case hex. This includes '%', '/', a zero byte and each byte of a multi-byte UTF-8
// character.
TEST(ShellServicesText, UrlEncodeAndReplaceAll)
{
    struct EncodeCase {
        std::string in;
        const char* out;
    };
    const EncodeCase encodes[] = {
        {"a b&c", "a%20b%26c"},        {"AZaz09-_.~", "AZaz09-_.~"},    {"%/?=+", "%25%2F%3F%3D%2B"},
        {"\xE3\x81\x82", "%E3%81%82"}, {std::string("\0x", 2), "%00x"}, {"", ""},
    };
    for (const EncodeCase& c : encodes)
        EXPECT_EQ(UrlEncode(c.in), c.out) << c.in;

    struct ReplaceCase {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* out;
    };
    // An empty pattern leaves the text unchanged instead of matching everywhere, and removing a
    // pattern with an empty replacement joins what surrounded it, as "abcabc" becoming "aa".
    const ReplaceCase replaces[] = {
        {"a\nb", "\n", "\r\n", "a\r\nb"}, {"x\n\n", "\n", "\r\n", "x\r\n\r\n"},
        {"aaa", "a", "aa", "aaaaaa"}, // inserted text is never scanned again
        {"abcabc", "bc", "", "aa"},       {"none", "zz", "y", "none"},
        {"keep", "", "y", "keep"},
    };
    // Each case works on its own copy, because ReplaceAllInPlace changes the string it is given.
    for (const ReplaceCase& c : replaces) {
        std::string text = c.text;
        ReplaceAllInPlace(text, c.pattern, c.replacement);
        EXPECT_EQ(text, c.out) << c.text << " / " << c.pattern;
    }
}

TEST(ShellServicesText, SubstitutionOrderAndArgumentSplitting)
{
    struct Case {
        const char* name;
        MShellRequest in;
        const char* p1;
        const char* p2;
        MShellRequest out;
    };
    // The upper-case token receives the percent-encoded value and the lower-case token the raw
    // value. param1 is substituted before param2, so a param1 value holding "%param2%" is replaced
    // again: "<%param2%>" with param2 "two" ends as "<two>".
    const Case cases[] = {
        {"encoded parameter",
         {"", "https://x/?q=%PARAM1%", "", ""},
         "a b&c",
         "",
         {"", "https://x/?q=a%20b%26c", "", ""}},
        {"plain parameter", {"", "https://x/?q=%param1%", "", ""}, "a b&c", "", {"", "https://x/?q=a b&c", "", ""}},
        {"a parameter holding a later token is replaced again",
         {"%param1%", "", "", ""},
         "<%param2%>",
         "two",
         {"<two>", "", "", ""}},
        {"all four fields",
         {"%param2%", "%param1%", "--x=%PARAM2%", "d/%param1%"},
         "p",
         "open",
         {"open", "p", "--x=open", "d/p"}},
    };
    // The request is copied because substitution edits it in place; the table keeps its inputs for
    // comparison.
    for (const Case& c : cases) {
        MShellRequest request = c.in;
        SubstituteShellParameters(request, c.p1, c.p2, "");
        EXPECT_EQ(request.verb, c.out.verb) << c.name;
        EXPECT_EQ(request.file, c.out.file) << c.name;
        EXPECT_EQ(request.parameters, c.out.parameters) << c.name;
        EXPECT_EQ(request.directory, c.out.directory) << c.name;
    }

    struct SplitCase {
        const char* text;
        std::vector<std::string> args;
    };
    // Splitting as these cases show: runs of blanks separate arguments. Double quotes group blanks
    // into one argument and vanish, and quoted parts join their unquoted neighbours ("ab cd"). A
    // backslash before a quote gives a literal quote, while a backslash elsewhere stays. An empty
    // quoted pair is an empty argument, and shell operators are plain words.
    const SplitCase splits[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"\"two words\" x", {"two words", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\\\"q\\\"", {"\"q\""}},
        {"c:\\dir\\ \"\"", {"c:\\dir\\", ""}},
        {"; rm -rf / && echo $HOME", {";", "rm", "-rf", "/", "&&", "echo", "$HOME"}},
    };
    for (const SplitCase& c : splits)
        EXPECT_EQ(SplitShellParameters(c.text), c.args) << c.text;
}

// Points the data, external and web-data base folders at three scratch folders. Spawns go to a
// fake that records argv, program, working folder and the search-path flag instead of starting
// processes.
class ShellServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetSearchDirectories();
        SetFirstSearchDirectory(data.AsDirectory());
        SetExternalDataDirectory(external.AsDirectory());
        SetWebDataDirectory(web.AsDirectory());
        // Every ExecApp in a test reaches the fake unless the test clears it, as the real-spawn
        // tests do.
        SetProcessSpawner(&spawner);
    }
    void TearDown() override
    {
        // Cleared before the fixture's members, spawner among them, are destroyed, so no pointer
        // to it stays registered.
        SetProcessSpawner(nullptr);
        ResetSearchDirectories();
    }

    // A document with the given sections; each value is written as given.
    static std::unique_ptr<PSBObject> Sections(const std::function<void(PSBWriterValue&)>& fill)
    {
        // The root is made an object first so fill can add named sections. The bytes are then
        // parsed back into the PSBObject that ExecApp reads.
        PSBWriterValue root;
        root.SetObject();
        fill(root);
        std::vector<uint8_t> bytes;
        PSBWriter().WriteToBytes(&bytes, root);
        return std::make_unique<PSBObject>(bytes.data(), bytes.size(), kPSBCopied);
    }
    static void Call(PSBWriterValue& root, const char* section, const char* verb, const char* file,
                     const char* parameters, const char* directory)
    {
        // Each Call appends one entry object to the section's list, so repeated calls with one
        // section name build a longer list. A null field is left out altogether, while an empty
        // string becomes an empty member.
        PSBWriterValue& call = root.Member(section).Append();
        call.SetObject();
        if (verb)
            call.Member("verb").SetString(verb);
        if (file)
            call.Member("file").SetString(file);
        if (parameters)
            call.Member("parameters").SetString(parameters);
        if (directory)
            call.Member("directory").SetString(directory);
    }

    // Three separate folders let a test tell which base folder a name resolved in and whether
    // anything crossed between them.
    ScratchDir data{"shell-data"};
    ScratchDir external{"shell-ext"};
    ScratchDir web{"shell-web"};
    MFakeProcessSpawner spawner;
};

// ExecApp looks up a section, substitutes the two parameters and then either spawns exactly one
// argument vector or refuses with -1. Addresses and documents go through xdg-open found on the
// search path. A program beneath the data folder is given by absolute path with its split
// parameters and working folder.
TEST_F(ShellServices, ExecAppSpawnsArgumentVectorsAndRefusesTheRest)
{
    // The tool and docs files exist so the tool, doc and folder sections name real things, while
    // missingfile names one that does not.
    const auto tool = data.WriteText("tools/run.sh", "#!/bin/sh\n");
    chmod(tool.c_str(), 0755);
    data.WriteText("docs/manual.txt", "read me");
    // Expected paths are built from the absolute, normalized data folder, e.g.
    // <dataAbs>/tools/run.sh for the tool.
    const std::string dataAbs = std::filesystem::absolute(data.Path()).lexically_normal().string();

    auto document = Sections([](PSBWriterValue& root) {
        Call(root, "web", "open", "https://example.com/search?q=%PARAM1%", nullptr, nullptr);
        Call(root, "webplain", nullptr, "HTTP://example.com/%param1%", nullptr, nullptr);
        Call(root, "tool", "open", "tools/run.sh", "--name \"%param1%\" --id %PARAM2%", "docs");
        Call(root, "doc", "", "docs/manual.txt", "ignored", nullptr);
        Call(root, "folder", "explore", "docs", nullptr, nullptr);
        Call(root, "mail", "open", "mailto:someone@example.com", nullptr, nullptr);
        Call(root, "fileurl", "open", "file:///etc/passwd", nullptr, nullptr);
        Call(root, "escape", "open", "../outside.sh", nullptr, nullptr);
        Call(root, "absolute", "open", "/bin/sh", "-c \"echo x\"", nullptr);
        Call(root, "injected", "open", "%param1%", nullptr, nullptr);
        Call(root, "baddir", "open", "tools/run.sh", nullptr, "../..");
        Call(root, "missingfile", "open", "tools/none.sh", nullptr, nullptr);
        Call(root, "runas", "runas", "tools/run.sh", nullptr, nullptr);
        // Three malformed sections: a string instead of a list, a list whose entry is not an
        // object, and an empty list. Each must be refused like an absent section.
        root.Member("notlist").SetString("oops");
        root.Member("listofstrings").Append().SetString("oops");
        root.Member("emptylist").SetList();
    });

    struct Case {
        const char* section;
        const char* p1;
        const char* p2;
        int result;
        std::vector<std::string> argv; // empty: nothing spawned
        std::string workingDirectory;
    };
    // In "tool", param1 fills the raw %param1% inside quotes and param2 the encoded %PARAM2%, so
    // "7&8" arrives as "7%268" while "Ann Lee" stays one argument. The doc entry's parameters are
    // not passed to xdg-open. With no directory given, documents run in the data folder but web
    // addresses get an empty working folder.
    const Case cases[] = {
        {"web", "a b&c", nullptr, 0, {"xdg-open", "https://example.com/search?q=a%20b%26c"}, ""},
        {"webplain", "p", nullptr, 0, {"xdg-open", "HTTP://example.com/p"}, ""},
        {"tool",
         "Ann Lee",
         "7&8",
         0,
         {dataAbs + "/tools/run.sh", "--name", "Ann Lee", "--id", "7%268"},
         dataAbs + "/docs"},
        // A value is one argument whatever quotes and blanks it holds.
        {"tool",
         "x\" --evil \"y",
         "a b",
         0,
         {dataAbs + "/tools/run.sh", "--name", "x\" --evil \"y", "--id", "a%20b"},
         dataAbs + "/docs"},
        {"doc", nullptr, nullptr, 0, {"xdg-open", dataAbs + "/docs/manual.txt"}, dataAbs},
        {"folder", nullptr, nullptr, 0, {"xdg-open", dataAbs + "/docs"}, dataAbs},
        {"mail", nullptr, nullptr, -1, {}, ""},
        {"fileurl", nullptr, nullptr, -1, {}, ""},
        {"escape", nullptr, nullptr, -1, {}, ""},
        {"absolute", nullptr, nullptr, -1, {}, ""},
        {"injected", "/bin/rm", nullptr, -1, {}, ""},
        {"baddir", nullptr, nullptr, -1, {}, ""},
        {"missingfile", nullptr, nullptr, -1, {}, ""},
        {"runas", nullptr, nullptr, -1, {}, ""},
        {"no such section", nullptr, nullptr, -1, {}, ""},
        {"notlist", nullptr, nullptr, -1, {}, ""},
        {"listofstrings", nullptr, nullptr, -1, {}, ""},
        {"emptylist", nullptr, nullptr, -1, {}, ""},
    };
    // Each case starts with an empty call list and a fresh LogCapture. A count of exactly one
    // "found section [name]" line shows the section was looked up once for that call. Refused
    // cases must leave the call list empty, so refusal comes before any spawn.
    for (const Case& c : cases) {
        spawner.calls.clear();
        LogCapture log;
        EXPECT_EQ(ExecApp(*document, c.section, c.p1, c.p2, nullptr), c.result) << c.section;
        if (c.argv.empty()) {
            EXPECT_TRUE(spawner.calls.empty()) << c.section;
            continue;
        }
        ASSERT_EQ(spawner.calls.size(), 1u) << c.section;
        EXPECT_EQ(spawner.calls[0].argv, c.argv) << c.section;
        EXPECT_EQ(spawner.calls[0].workingDirectory, c.workingDirectory) << c.section;
        // Only xdg-open launches ask for a search of PATH; data-folder programs are already given
        // by absolute path.
        EXPECT_EQ(spawner.calls[0].searchPath, c.argv[0] == "xdg-open") << c.section;
        EXPECT_EQ(log.Count(std::string("found section [") + c.section + "]\n"), 1) << c.section;
    }

    // A spawn that fails is reported as failure.
    spawner.result = false;
    // With the fake made to fail, a section accepted above now yields -1, so a failed spawn is not
    // reported as success.
    EXPECT_EQ(ExecApp(*document, "web", "x", nullptr, nullptr), -1);
}

// Starts a real script that writes each of its arguments followed by '|', showing how the
// parameters reached the program.
TEST_F(ShellServices, RealSpawnRunsTheProgramWithItsArguments)
{
    SetProcessSpawner(nullptr); // posix_spawn
    const auto tool = data.WriteText("echo-args.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > args.out\n");
    chmod(tool.c_str(), 0755);
    auto document = Sections(
        [](PSBWriterValue& root) { Call(root, "run", "open", "echo-args.sh", "one \"two words\" %param1%", ""); });
    // param1 holds shell syntax. The expected output keeps it as one literal argument, and no
    // "pwned" file appears in the data folder, so no shell interpreted it.
    ASSERT_EQ(ExecApp(*document, "run", "$(touch pwned);*", nullptr, nullptr), 0);
    const auto out = data.Path() / "args.out";
    // The process runs on its own. First wait up to 5 s (500 × 10 ms) for the file to exist, then
    // up to 1 s more for the redirect to have filled it.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 100 && ReadFile(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<uint8_t> bytes = ReadFile(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one|two words|$(touch pwned);*|");
    EXPECT_FALSE(std::filesystem::exists(data.Path() / "pwned"));
}

// A name or address from a document entry is held to what the other natives keep: no control
// byte (a parameter holding a line end cannot carry one into the browser's address), a web address
// names a host, and a program or document leads to something beneath the data folder, links and
// all; the program started is the file that was looked at, by its descriptor.
TEST_F(ShellServices, ExecAppHoldsNamesAndAddressesBeneathTheDataFolder)
{
    namespace fs = std::filesystem;
    const auto tool = data.WriteText("tools/run.sh", "#!/bin/sh\n");
    chmod(tool.c_str(), 0755);
    const auto spaced = data.WriteText("tools/run ~.sh", "#!/bin/sh\n");
    chmod(spaced.c_str(), 0755);
    data.WriteText("docs/manual.txt", "read me");
    // The names with control bytes below are there, so that only those bytes keep them from use.
    const auto lineEnd = data.WriteText("tools/run.sh\n", "#!/bin/sh\n");
    chmod(lineEnd.c_str(), 0755);
    const auto unitSeparator = data.WriteText("tools/\x1frun.sh", "#!/bin/sh\n");
    chmod(unitSeparator.c_str(), 0755);
    // A real folder whose name ends in a line end, used below as a working folder.
    fs::create_directories(data.Path() / "docs\n");
    const auto secret = external.WriteText("secret.txt", "not the game's");
    fs::create_directories(data.Path() / "bin");
    // bin/link and bin/dirlink lead to system locations, docs/out.txt and outdir lead into the
    // external folder, and bin/inner is a relative link that stays beneath the data folder.
    fs::create_symlink("/usr/bin/id", data.Path() / "bin/link");
    fs::create_symlink("/bin", data.Path() / "bin/dirlink");
    fs::create_symlink(secret, data.Path() / "docs/out.txt");
    fs::create_symlink(external.Path(), data.Path() / "outdir");
    fs::create_symlink("../tools/run.sh", data.Path() / "bin/inner");
    // Expected programs use the canonical data folder because links are resolved to their targets,
    // e.g. bin/inner gives <real>/tools/run.sh.
    const std::string real = fs::canonical(data.Path()).string();

    auto document = Sections([](PSBWriterValue& root) {
        Call(root, "web", "open", "https://example.com/search?q=%param1%", nullptr, nullptr);
        Call(root, "noHost", "open", "https:///path", nullptr, nullptr);
        Call(root, "bare", "open", "http://", nullptr, nullptr);
        Call(root, "named", "open", "%param1%", nullptr, nullptr);
        // param2 becomes the working folder, so cases can steer it at a link out of the folder or
        // at a name with a line end.
        Call(root, "tool", "open", "tools/run.sh", "%param1%", "%param2%");
        Call(root, "verb", "%param1%", "tools/run.sh", nullptr, nullptr);
    });
    struct Case {
        const char* name;
        const char* section;
        const char* p1;
        const char* p2;
        std::string program; // empty: nothing is started
    };
    // Bytes below 0x20 and 0x7F are refused in addresses, names, working folders and verbs, while
    // a space and a tilde are accepted.
    const Case cases[] = {
        {"an address with a line end", "web", "a\nb", nullptr, ""},
        {"an address with a tab", "web", "a\tb", nullptr, ""},
        {"an address with 0x1F", "web", "a\x1f", nullptr, ""},
        {"an address with DEL", "web", "a\x7f", nullptr, ""},
        {"an address with a space and a tilde", "web", "a ~", nullptr, "xdg-open"},
        {"an address naming no host", "noHost", nullptr, nullptr, ""},
        {"a bare scheme", "bare", nullptr, nullptr, ""},
        {"a program linked out of the folder", "named", "bin/link", nullptr, ""},
        {"a program below a folder linked out", "named", "bin/dirlink/sh", nullptr, ""},
        {"a document linked out of the folder", "named", "docs/out.txt", nullptr, ""},
        {"a name with a line end", "named", "tools/run.sh\n", nullptr, ""},
        {"a name with 0x1F", "named", "tools/\x1frun.sh", nullptr, ""},
        {"a name with a space and a tilde", "named", "tools/run ~.sh", nullptr, real + "/tools/run ~.sh"},
        {"a link that stays in the folder", "named", "bin/inner", nullptr, real + "/tools/run.sh"},
        {"a working folder linked out", "tool", "x", "outdir", ""},
        {"a working folder with a line end", "tool", "x", "docs\n", ""},
        {"a verb with a line end", "verb", "open\n", nullptr, ""},
    };
    // Accepted cases must spawn exactly once. For programs the resolved program path is checked,
    // for addresses only that xdg-open was chosen.
    for (const Case& c : cases) {
        spawner.calls.clear();
        EXPECT_EQ(ExecApp(*document, c.section, c.p1, c.p2, nullptr), c.program.empty() ? -1 : 0) << c.name;
        if (c.program.empty()) {
            EXPECT_TRUE(spawner.calls.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(spawner.calls.size(), 1u) << c.name;
        if (c.program == "xdg-open")
            EXPECT_EQ(spawner.calls[0].argv[0], "xdg-open") << c.name;
        else
            EXPECT_EQ(spawner.calls[0].program, c.program) << c.name;
    }

    // With the real spawner: a link out of the folder starts nothing, a program reached by its
    // descriptor runs in its working folder.
    SetProcessSpawner(nullptr);
    EXPECT_EQ(ExecApp(*document, "named", "bin/link", nullptr, nullptr), -1);
    data.WriteText("tools/mark.sh", "#!/bin/sh\npwd > marked.out\n");
    chmod((data.Path() / "tools/mark.sh").c_str(), 0755);
    auto marker = Sections([](PSBWriterValue& root) { Call(root, "mark", "open", "tools/mark.sh", "", "docs"); });
    // mark.sh writes its working folder into marked.out. Finding the file in docs, holding
    // <real>/docs, shows the working folder was applied.
    ASSERT_EQ(ExecApp(*marker, "mark", "", nullptr, nullptr), 0);
    const fs::path out = data.Path() / "docs/marked.out";
    // Waits up to 5 s for the script's output to be non-empty.
    for (int i = 0; i < 500 && ReadFile(out).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<uint8_t> bytes = ReadFile(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), real + "/docs\n");

    // A script is read by its interpreter through the descriptor it was started by, which is its
    // name there; a compiled program (a copy of the shell) does not inherit that descriptor.
    data.WriteText("tools/name.sh", "#!/bin/sh\necho \"$0\" > name.tmp && mv name.tmp name.out\n");
    chmod((data.Path() / "tools/name.sh").c_str(), 0755);
    // A copy of /bin/sh inside the data folder is a compiled program that lies beneath the folder
    // and so may be started.
    fs::copy_file("/bin/sh", data.Path() / "tools/sh");
    chmod((data.Path() / "tools/sh").c_str(), 0755);
    auto programs = Sections([](PSBWriterValue& root) {
        Call(root, "name", "open", "tools/name.sh", "", "docs");
        // The shell lists its own open descriptors through /proc/$$/fd. Like name.sh it writes a
        // temporary file and renames it, so the finished name only appears with full contents.
        Call(root, "list", "open", "tools/sh", "-c \"ls -l /proc/$$/fd > fds.tmp && mv fds.tmp fds.out\"", "docs");
    });
    ASSERT_EQ(ExecApp(*programs, "name", "", nullptr, nullptr), 0);
    ASSERT_EQ(ExecApp(*programs, "list", "", nullptr, nullptr), 0);
    // Waits only for the final name, which the mv makes appear already complete.
    const auto readWhenThere = [](const fs::path& path) {
        for (int i = 0; i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<uint8_t> text = ReadFile(path);
        return std::string(text.begin(), text.end());
    };
    // $0 starting with /dev/fd/ shows the script was handed to its interpreter by descriptor
    // rather than by its path.
    EXPECT_EQ(readWhenThere(data.Path() / "docs/name.out").rfind("/dev/fd/", 0), 0u);
    const std::string descriptors = readWhenThere(data.Path() / "docs/fds.out");
    EXPECT_NE(descriptors.find(" 2 -> "), std::string::npos) << descriptors; // the listing was made
    // The check is textual: a descriptor left open on the started program would appear as a link
    // whose target contains tools/sh.
    EXPECT_EQ(descriptors.find("tools/sh"), std::string::npos) << descriptors;
    SetProcessSpawner(&spawner);
}

// In this fixture kind 1 resolves to the data folder and 4 to the web-data folder, and kind 0
// searches all kinds, returning the kind where the name was found.
TEST_F(ShellServices, ListingAndStatByKind)
{
    data.WriteText("save/b.dat", "bb");
    data.WriteText("save/a.dat", "a");
    std::filesystem::create_directories(data.Path() / "save/sub");
    web.WriteText("only-web.txt", "web!");
    data.WriteText("top.txt", "top");

    struct ListCase {
        const char* name;
        int kind;
        const char* folder;
        int result;
        std::vector<std::string> names;
    };
    // A listing returns the number of files and fills them sorted by name, leaving subfolders out:
    // save holds a.dat, b.dat and sub, giving 2. A kind with no folder here, an unknown kind, a
    // missing folder and a name climbing above the base all give -1.
    const ListCase lists[] = {
        {"two files and a subfolder", 1, "/save/", 2, {"a.dat", "b.dat"}},
        {"root of the kind", 4, "", 1, {"only-web.txt"}},
        {"kind without folder", 3, "save", -1, {}},
        {"unknown kind", 7, "save", -1, {}},
        {"missing folder", 1, "nope", -1, {}},
        {"escaping folder", 1, "save/../..", -1, {}},
    };
    for (const ListCase& c : lists) {
        MFileInfo folder;
        folder.SetFolder(c.folder);
        // Starting with three entries and then checking every entry shows the vector is resized to
        // exactly the files found, and emptied on failure.
        std::vector<MFileInfo> out(3);
        EXPECT_EQ(FileInfoListFolder(folder, c.kind, out), c.result) << c.name;
        std::vector<std::string> names;
        for (const MFileInfo& r : out) {
            names.push_back(r.name);
            EXPECT_TRUE(r.exists) << c.name;
            EXPECT_EQ(r.folder, MFileInfo::TrimSlashes(c.folder)) << c.name;
        }
        EXPECT_EQ(names, c.names) << c.name;
        if (c.result == 2) {
            // b.dat was written with two bytes, so this size confirms that the second entry after
            // sorting is b.dat.
            EXPECT_EQ(out[1].size, 2) << c.name;
        }
    }

    struct StatCase {
        const char* name;
        const char* path;
        int kind;
        int result;
        int64_t size;
    };
    // With kind 0, top.txt, which is in data, gives 1, and only-web.txt, present only in web,
    // gives 4. A leading slash is accepted, and a directory is reported missing.
    const StatCase stats[] = {
        {"all kinds: found in web", "only-web.txt", 0, 4, 4},
        {"all kinds: found in data first", "/top.txt", 0, 1, 3},
        {"one kind: present", "save/a.dat", 1, 1, 1},
        {"one kind: absent there", "only-web.txt", 1, -1, 0},
        {"a directory counts as missing", "save/sub", 1, -1, 0},
        {"escaping name", "save/../../x", 0, -1, 0},
    };
    for (const StatCase& c : stats) {
        MFileInfo record;
        record.SetPath(c.path);
        EXPECT_EQ(FileInfoFetchStat(record, c.kind), c.result) << c.name;
        // exists mirrors success. Size and modification time are only meaningful, and only
        // checked, when the file was found.
        EXPECT_EQ(record.exists, c.result > 0) << c.name;
        if (c.result > 0) {
            EXPECT_EQ(record.size, c.size) << c.name;
            EXPECT_GT(record.modified.time, 0) << c.name;
            EXPECT_GE(record.modified.fields.year, 2024) << c.name;
        }
    }
}

TEST_F(ShellServices, DigestAndDelete)
{
    external.WriteText("hello.txt", "hello orvek\n");
    // 40000 bytes take three 16 KB reads (16384 + 16384 + 7232), so the digest must carry across
    // read boundaries.
    external.Write("big.bin", std::vector<uint8_t>(40000, 'x')); // several 16 KB reads
    std::filesystem::create_directories(external.Path() / "dir");
    ASSERT_EQ(mkfifo((external.Path() / "pipe").c_str(), 0600), 0); // no writer: a blocking open would wait for good
    web.WriteText("cache/old.bin", "old");
    data.WriteText("cache/old.bin", "keep");

    struct DigestCase {
        const char* name;
        const char* path;
        int kind;
        int result;
        const char* md5;
    };
    // Refusals: a missing name, a directory, a FIFO and a name beginning with "..".
    const DigestCase digests[] = {
        {"small file", "hello.txt", 0, 2, "d220606f850be5a4a181194e62dfe251"},
        {"larger than one read", "/big.bin", 2, 2, "33766cd480de06a6b2e053eb8f67583e"},
        {"missing", "none.txt", 0, -1, nullptr},
        {"directory", "dir", 2, -1, nullptr},
        {"FIFO", "pipe", 2, -1, nullptr},
        {"escaping", "../shell-ext/hello.txt", 2, -1, nullptr},
    };
    for (const DigestCase& c : digests) {
        MFileInfo record;
        record.SetPath(c.path);
        EXPECT_EQ(FileInfoGetMD5(record, c.kind), c.result) << c.name;
        EXPECT_EQ(record.exists, c.result > 0) << c.name;
        if (c.md5 != nullptr) {
            EXPECT_EQ(Hex(record.md5), c.md5) << c.name;
        }
    }

    // The lower service reports a file whose read fails as absent (a directory opens but cannot be read).
    MFileInfo target;
    // target starts as existing so the call is seen to clear it, rather than merely leaving it
    // untouched.
    target.exists = true;
    MFileInfo directory;
    directory.SetPath("dir");
    ComputeFileDigest(2, directory, target);
    EXPECT_FALSE(target.exists);

    MFileInfo victim;
    victim.SetPath("cache/old.bin");
    // Kind 1 fails and removes neither copy. Kind 4 removes only the web copy, and a second delete
    // of the now-absent file fails.
    EXPECT_FALSE(FileInfoDelete(victim, 1)); // only web data may be deleted
    EXPECT_TRUE(std::filesystem::exists(data.Path() / "cache/old.bin"));
    EXPECT_TRUE(std::filesystem::exists(web.Path() / "cache/old.bin"));
    EXPECT_TRUE(FileInfoDelete(victim, 4));
    EXPECT_FALSE(std::filesystem::exists(web.Path() / "cache/old.bin"));
    EXPECT_FALSE(FileInfoDelete(victim, 4)); // already gone

    data.WriteText("precious.txt", "do not delete");
    MFileInfo escape;
    // The name climbs out of the web folder and back into the data folder by that folder's real
    // name, so it names an existing file. The delete must still fail and leave the file.
    escape.SetPath("../" + data.Path().filename().string() + "/precious.txt");
    EXPECT_FALSE(FileInfoDelete(escape, 4));
    EXPECT_TRUE(std::filesystem::exists(data.Path() / "precious.txt"));
}

// Links in the web data folder, looked up by the kernel and by the component walk: those that stay
// beneath the folder are followed (absolute or relative, through ".." or other links), those that
// lead out of it or nowhere are not, whatever the operation.
TEST_F(ShellServices, LinksAreFollowedOnlyBeneathTheWebDataFolder)
{
    namespace fs = std::filesystem;
    // A folder outside web holds the file that the links below try to reach.
    ScratchDir outside{"shell-outside"};
    outside.WriteText("victim.bin", "outside victim");
    const std::string out = outside.Path().string();
    // outName climbs from web into outside by outside's actual folder name, since both scratch
    // folders share one parent.
    const std::string outName = "../" + outside.Path().filename().string();
    const std::string root = web.Path().string();
    web.WriteText("real.bin", "real");
    web.WriteText("dir/inner.bin", "inner");
    // Each pair is a link name inside web and the exact text it points to. The targets mix
    // absolute and relative spellings, "..", chains, loops, a dangling target, /proc shortcuts and
    // a folder whose name shares web's prefix.
    const std::pair<std::string, std::string> links[] = {
        {"abs-in.bin", root + "/real.bin"},
        {"abs-in-spelled.bin", root + "//dir/../real.bin"},
        {"rel-in.bin", "real.bin"},
        {"up-in.bin", "dir/../real.bin"},
        {"dir/up.bin", "../real.bin"},
        {"dirlink", "dir"},
        {"absdir", root + "/dir"},
        {"chain.bin", "rel-in.bin"},
        {"abs-out.bin", out + "/victim.bin"},
        {"rel-out.bin", outName + "/victim.bin"},
        {"outdir", out},
        {"reloutdir", outName},
        {"dir/sneaky.bin", "../" + outName + "/victim.bin"},
        {"dangling.bin", "missing.bin"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"magic.bin", "/proc/self/root" + out + "/victim.bin"},
        {"magicdir", "/proc/self/cwd"},
        {"root-itself", root},
        // A folder beside this one whose name starts with this one's: not beneath it, though
        // "<root>/-other/x.bin" exists.
        {"sibling.bin", root + "-other/x.bin"},
        // ".." at the top leaves the folder, though the folder has a "real.bin" too.
        {"up-above.bin", "../real.bin"},
    };
    // Web gets its own -other/x.bin, while the sibling folder <root>-other is a different folder.
    // The two spellings differ only by the slash that the sibling.bin case depends on.
    web.WriteText("-other/x.bin", "decoy");
    const fs::path sibling = root + "-other";
    fs::create_directories(sibling);
    std::ofstream(sibling / "x.bin") << "sibling";
    // Removes the sibling folder when the test ends, since it lies outside web and no ScratchDir
    // owns it.
    const struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd()
        {
            std::error_code error;
            fs::remove_all(path, error);
        }
    } siblingRemoved{sibling};
    for (const auto& [name, target] : links)
        fs::create_symlink(target, web.Path() / name);
    // The FIFO is used by the write checks below, which must refuse it instead of waiting for a
    // reader.
    ASSERT_EQ(mkfifo((web.Path() / "pipe").c_str(), 0600), 0);

    struct Case {
        const char* path;
        int64_t size; // -1: not reached
    };
    // size is the byte count of the file reached: 4 for real.bin ("real") and 5 for dir/inner.bin
    // ("inner"). -1 means every operation must refuse the name.
    const Case cases[] = {
        {"real.bin", 4},
        {"abs-in.bin", 4},
        {"abs-in-spelled.bin", 4},
        {"rel-in.bin", 4},
        {"up-in.bin", 4},
        {"dir/up.bin", 4},
        {"dirlink/inner.bin", 5},
        {"absdir/inner.bin", 5},
        {"dirlink/up.bin", 4},
        {"chain.bin", 4},
        {"root-itself/real.bin", 4},
        {"abs-out.bin", -1},
        {"rel-out.bin", -1},
        {"outdir/victim.bin", -1},
        {"reloutdir/victim.bin", -1},
        {"dir/sneaky.bin", -1},
        {"dirlink/sneaky.bin", -1},
        {"dangling.bin", -1},
        {"loop1", -1},
        {"magic.bin", -1},
        {"magicdir/CTestTestfile.cmake", -1},
        {"sibling.bin", -1},
        {"up-above.bin", -1},
    };
    // Both lookups run the same table, so the kernel lookup and the component walk must agree on
    // every name.
    for (const MBeneathLookup lookup : {MBeneathLookup::Kernel, MBeneathLookup::ComponentWalk}) {
        SetBeneathLookup(lookup);
        SCOPED_TRACE(lookup == MBeneathLookup::Kernel ? "kernel lookup" : "component walk");
        for (const Case& c : cases) {
            const bool reached = c.size >= 0;
            MFileInfo stat(c.path);
            // A reached name must succeed in five operations: stat by kind (returning 4, the web
            // kind), digest, StatFile, opening for reading and ReachableInWebData. A refused name
            // must fail all of them and leave the stat record's size at 0.
            EXPECT_EQ(FileInfoFetchStat(stat, kBaseDirectoryWebData), reached ? 4 : -1) << c.path;
            EXPECT_EQ(stat.size, reached ? c.size : 0) << c.path;
            MFileInfo digest(c.path);
            EXPECT_EQ(FileInfoGetMD5(digest, kBaseDirectoryWebData), reached ? 4 : -1) << c.path;
            MFileInfo found;
            const bool stated = StatFile(kBaseDirectoryWebData, MFileInfo(c.path), found);
            EXPECT_EQ(stated ? found.size : -1, reached ? c.size : -1) << c.path;
            std::FILE* file = OpenWebDataFile(c.path, "rb");
            EXPECT_EQ(file != nullptr, reached) << c.path;
            if (file != nullptr)
                std::fclose(file);
            EXPECT_EQ(ReachableInWebData(c.path), reached) << c.path;
        }
        // Names whose missing part would be made: fine beneath the folder, refused through a link out.
        EXPECT_TRUE(ReachableInWebData("new/deeper/file.bin"));
        EXPECT_TRUE(ReachableInWebData("dirlink/new/file.bin"));
        EXPECT_FALSE(ReachableInWebData("outdir/new/file.bin"));
        EXPECT_FALSE(ReachableInWebData("dangling.bin/x"));
        // Made through dirlink, the folders appear under dir, its target, so the inside link was
        // followed.
        EXPECT_EQ(MakeWebDataFolders("dirlink/made/deeper"), 0);
        EXPECT_TRUE(fs::is_directory(web.Path() / "dir/made/deeper"));
        EXPECT_NE(MakeWebDataFolders("outdir/made"), 0);
        EXPECT_NE(MakeWebDataFolders("reloutdir/made"), 0);
        EXPECT_NE(MakeWebDataFolders("dangling.bin/made"), 0);

        // Writing: through a link that stays inside, to a new file; never through a link out or one
        // that leads nowhere, nor into a FIFO (which would wait for a reader).
        std::FILE* appended = OpenWebDataFile("abs-in.bin", "ab");
        ASSERT_NE(appended, nullptr);
        std::fputs("+", appended);
        std::fclose(appended);
        EXPECT_EQ(ReadFile(web.Path() / "real.bin"), Bytes("real+"));
        // real.bin is cut back to 4 bytes so the second lookup mode sees the sizes the table
        // expects.
        fs::resize_file(web.Path() / "real.bin", 4);
        // Each must fail for both truncating and appending opens: links out, a dangling link
        // (whose write would make missing.bin), a new file under a linked-out folder, the FIFO and
        // a loop.
        for (const char* path : {"abs-out.bin", "rel-out.bin", "dangling.bin", "outdir/new.bin", "pipe", "loop1"}) {
            EXPECT_EQ(OpenWebDataFile(path, "wb"), nullptr) << path;
            EXPECT_EQ(OpenWebDataFile(path, "ab"), nullptr) << path;
        }
        EXPECT_FALSE(fs::exists(web.Path() / "missing.bin"));
        // A new name in a real subfolder must become a regular file. It is removed so the next
        // lookup mode starts from the same contents.
        std::FILE* created = OpenWebDataFile("dir/new.bin", "w+b");
        ASSERT_NE(created, nullptr);
        std::fclose(created);
        EXPECT_TRUE(fs::is_regular_file(web.Path() / "dir/new.bin"));
        fs::remove(web.Path() / "dir/new.bin");

        // Deleting or moving a link that leads out is refused as before; one that stays inside goes
        // itself, its target staying.
        for (const char* path : {"abs-out.bin", "outdir/victim.bin", "dangling.bin"}) {
            EXPECT_FALSE(FileInfoDelete(MFileInfo(path), kBaseDirectoryWebData)) << path;
            // ENOENT is reported whether the refused link is the source or the destination of the
            // move.
            EXPECT_EQ(RenameWebDataFile(MFileInfo(path), MFileInfo("moved.bin")), ENOENT) << path;
            EXPECT_EQ(RenameWebDataFile(MFileInfo("real.bin"), MFileInfo(path)), ENOENT) << path;
        }
        EXPECT_TRUE(fs::is_symlink(web.Path() / "abs-out.bin"));
        // Moving abs-in.bin moves the link itself, so its stored absolute target still reads
        // <root>/real.bin. It is then moved back for the next lookup mode.
        EXPECT_EQ(RenameWebDataFile(MFileInfo("abs-in.bin"), MFileInfo("dir/abs-moved.bin")), 0);
        std::error_code error;
        EXPECT_EQ(fs::read_symlink(web.Path() / "dir/abs-moved.bin", error), root + "/real.bin");
        EXPECT_EQ(RenameWebDataFile(MFileInfo("dir/abs-moved.bin"), MFileInfo("abs-in.bin")), 0);
        // A relative link moved where its target is missing leads nowhere: it cannot be moved back.
        EXPECT_EQ(RenameWebDataFile(MFileInfo("rel-in.bin"), MFileInfo("dir/rel-moved.bin")), 0);
        EXPECT_EQ(RenameWebDataFile(MFileInfo("dir/rel-moved.bin"), MFileInfo("rel-in.bin")), ENOENT);
        // Put back with the filesystem directly, since the service refuses the move, so the next
        // mode finds rel-in.bin again.
        fs::rename(web.Path() / "dir/rel-moved.bin", web.Path() / "rel-in.bin");
    }
    // Set back so later tests do not inherit the component walk.
    SetBeneathLookup(MBeneathLookup::Kernel);
    // Nothing outside web was changed or made by any of the attempts in either mode.
    EXPECT_EQ(ReadFile(outside.Path() / "victim.bin"), Bytes("outside victim"));
    EXPECT_FALSE(fs::exists(outside.Path() / "made"));
    EXPECT_FALSE(fs::exists(outside.Path() / "new.bin"));
    EXPECT_EQ(ReadFile(sibling / "x.bin"), Bytes("sibling"));
}

// The system reads a name only up to a zero byte: "..\0/x" would be the parent folder, "dir/..\0"
// the folder itself and "keep.bin\0/../dir/inner.bin" another file than the one named. Beneath a
// confined folder and an unconfined one, by either lookup, every operation refuses such a name as
// one that leads out, and nothing inside or outside changes.
TEST_F(ShellServices, NamesHoldingAZeroByteAreRefusedBeneathEveryFolder)
{
    using namespace std::string_literals;
    ScratchDir outside{"shell-outside"};
    outside.WriteText("victim.bin", "outside victim");
    outside.WriteText("keep/inner.bin", "outside folder");
    const std::string out = outside.Path().filename().string();
    for (const ScratchDir* base : {&web, &data}) {
        base->WriteText("keep.bin", "keep");
        base->WriteText("dir/inner.bin", "inner");
    }
    struct Case {
        const char* what;
        std::string name;
    };
    // The s literals keep the embedded zero byte, which a plain C string would end at, so each
    // name reaches the folder whole.
    const Case cases[] = {
        {"a file outside", "..\0/"s + out + "/victim.bin"},
        {"a folder outside", "..\0/"s + out + "/keep"},
        {"the folder itself", "dir/..\0"s},
        {"another file", "keep.bin\0/../dir/inner.bin"s},
    };
    // A snapshot of all three folders is compared with the contents after every attempt, so a
    // change anywhere fails the test.
    const auto before =
        std::make_tuple(FolderContents(outside.Path()), FolderContents(web.Path()), FolderContents(data.Path()));
    for (const MBeneathLookup lookup : {MBeneathLookup::Kernel, MBeneathLookup::ComponentWalk}) {
        SetBeneathLookup(lookup);
        for (const bool confined : {true, false}) {
            SCOPED_TRACE(std::string(lookup == MBeneathLookup::Kernel ? "kernel lookup, " : "component walk, ") +
                         (confined ? "confined" : "unconfined"));
            // web is opened confined and data unconfined, so both kinds of MBeneathFolder see the
            // same names.
            const MBeneathFolder folder((confined ? web : data).Path().string(), confined);
            ASSERT_TRUE(folder.IsOpen());
            for (const Case& c : cases) {
                MUniqueFd fd;
                struct stat info {};
                // All nine operations must return EXDEV, including both sides of Rename and the
                // O_EXCL create of the name plus ".new". No descriptor may come back open.
                EXPECT_EQ(folder.Open(c.name, O_RDONLY, fd), EXDEV) << c.what;
                EXPECT_EQ(folder.Stat(c.name, info), EXDEV) << c.what;
                EXPECT_EQ(folder.Create(c.name, O_WRONLY | O_CREAT, 0644, fd), EXDEV) << c.what;
                EXPECT_EQ(folder.Create(c.name + ".new", O_WRONLY | O_CREAT | O_EXCL, 0644, fd), EXDEV) << c.what;
                EXPECT_EQ(folder.Remove(c.name), EXDEV) << c.what;
                EXPECT_EQ(folder.Rename(c.name, "moved.bin"), EXDEV) << c.what;
                EXPECT_EQ(folder.Rename("keep.bin", c.name), EXDEV) << c.what;
                EXPECT_EQ(folder.MakeFolders(c.name + "/made"), EXDEV) << c.what;
                EXPECT_EQ(folder.Probe(c.name), EXDEV) << c.what;
                EXPECT_FALSE(fd.IsOpen()) << c.what;
            }
        }
    }
    SetBeneathLookup(MBeneathLookup::Kernel);
    EXPECT_EQ(std::make_tuple(FolderContents(outside.Path()), FolderContents(web.Path()), FolderContents(data.Path())),
              before);
}

// A file of the web data folder that also has a name elsewhere (a hard link to an outside file) is
// never written in place: opened to be continued, it fails; opened to start anew, it gives way to a
// new file at the name; a replaced file is put at the name whole. The outside file keeps its bytes,
// and nothing made on the way is left in the folder.
TEST_F(ShellServices, FilesWithOtherNamesAreNeverWrittenInPlace)
{
    namespace fs = std::filesystem;
    // outside holds the file that is hard-linked into web as linked.bin for each case.
    ScratchDir outside{"shell-linked"};
    const std::vector<uint8_t> victim = Bytes("outside victim");
    struct Case {
        const char* name;
        std::function<bool()> write; // writes "new" to "linked.bin"; false when refused
        bool written;
    };
    // Builds a closure that opens linked.bin in the given mode, writes "new" and reports whether
    // both the open and the close succeeded.
    auto openAndWrite = [](const char* mode) {
        return [mode] {
            std::FILE* file = OpenWebDataFile("linked.bin", mode);
            if (file == nullptr)
                return false;
            std::fputs("new", file);
            return std::fclose(file) == 0;
        };
    };
    // Modes that continue the existing file (r+b, ab) must be refused. Modes that start anew (wb,
    // w+b) and ReplaceWebDataFile succeed by putting a new file at the name.
    const Case cases[] = {
        {"read and write", openAndWrite("r+b"), false},
        {"append", openAndWrite("ab"), false},
        {"write", openAndWrite("wb"), true},
        {"write and read", openAndWrite("w+b"), true},
        {"replace", [] { return ReplaceWebDataFile("linked.bin", "new") == 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds the outside file and the hard link, so every mode starts from a
        // shared file with link count 2.
        outside.Write("victim.bin", victim);
        fs::remove(web.Path() / "linked.bin");
        fs::create_hard_link(outside.Path() / "victim.bin", web.Path() / "linked.bin");
        EXPECT_EQ(c.write(), c.written);
        EXPECT_EQ(ReadFile(outside.Path() / "victim.bin"), victim);
        EXPECT_EQ(ReadFile(web.Path() / "linked.bin"), c.written ? Bytes("new") : victim);
        // A link count of 1 after writing shows linked.bin is a new file no longer shared with
        // outside; 2 shows the original was left as it was.
        EXPECT_EQ(fs::hard_link_count(web.Path() / "linked.bin"), c.written ? 1u : 2u);
        // Exactly one entry in web shows that no temporary file from writing or replacing was left
        // behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(web.Path()), fs::directory_iterator()), 1);
    }

    // A replacement that cannot take the name (a folder has it) leaves nothing behind.
    fs::create_directory(web.Path() / "taken");
    // EISDIR when a folder holds the name. The folder stays empty, and web keeps only linked.bin
    // and taken, the 2 entries counted.
    EXPECT_EQ(ReplaceWebDataFile("taken", "new"), EISDIR);
    EXPECT_TRUE(fs::is_directory(web.Path() / "taken"));
    EXPECT_TRUE(fs::is_empty(web.Path() / "taken"));
    EXPECT_EQ(std::distance(fs::directory_iterator(web.Path()), fs::directory_iterator()), 2);
}

} // namespace
