// The orvek-pack command: archives (index document + body) and single packed files, checked by
// unpacking them with the engine's own container code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "src/core/base/DebugLog.h"
#include "src/core/config/MArchiveKeySettings.h"
#include "src/core/config/MResCfg.h"
#include "src/core/file/MFileContainer.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tests/file/FileTestSupport.h"
#include "tools/pack/MArchivePacker.h"

namespace {

using namespace filetest;

// A settings table parsed from a text, as the game host reads the merged settings.
class TextConfig : public MResCfg {
public:
    // Parse fills the table from the given text, so Load has nothing to read and only reports
    // success. This lets a test hand ARCHIVE_KEY lines straight to ReadArchiveKeySettings.
    explicit TextConfig(const std::string& text) { Parse(text); }
    bool Load() override { return true; }
};

// Descrambles (when a key is given) and unpacks a packed file.
std::vector<uint8_t> Unpacked(std::vector<uint8_t> packed, const std::string& name, const std::string& key,
                              uint32_t block)
{
    // Descrambling runs before unpacking because UnpackContainer reads the plain stream. The name,
    // key and block must match those used in packing, and a block of 0 leaves the bytes as they
    // are.
    DescrambleContainer(packed.data(), packed.size(), name, key, block);
    uint8_t* out = nullptr;
    size_t size = 0;
    // Every failure, including a wrong name or key that garbles the stream, returns an empty
    // vector. An empty source file also unpacks to empty, so callers compare contents rather than
    // rely on emptiness alone.
    if (UnpackContainer(packed.data(), packed.size(), &out, &size) != kUnpackOk)
        return {};
    // UnpackContainer allocates out, and it is released with std::free once it has been copied.
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

// A command line that makes no command gets one line saying what is wrong with it, then the usage.
TEST(FilePack, CommandLineErrors)
{
    // rc is 2 for words that make no command and 1 for an input that cannot be read.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rc;
        std::string firstLine; // of the error output
    };
    const Case cases[] = {
        {"no arguments", {}, 2, "orvek-pack: no command: give archive or file (orvek-pack --help says what each does)"},
        {"unknown command", {"zip", "a", "b", "c"}, 2, "orvek-pack: unknown command zip: give archive or file"},
        {"archive with too few paths",
         {"archive", "src", "info"},
         2,
         "orvek-pack: archive needs three paths, SRC_DIR OUT_INFO OUT_BODY; it was given 2"},
        {"archive with one path more",
         {"archive", "src", "info", "body", "extra"},
         2,
         "orvek-pack: archive takes three paths, SRC_DIR OUT_INFO OUT_BODY; extra is one more"},
        {"archive with --name",
         {"archive", "src", "info", "body", "--name", "x"},
         2,
         "orvek-pack: --name is for file: the entries of an archive are named by their paths below SRC_DIR, and its "
         "index by its own file name (--name names an index written into a stream, such as /dev/stdout)"},
        {"file with --store",
         {"file", "in", "out", "--name", "n", "--store"},
         2,
         "orvek-pack: --store is for archive: file always packs IN (to put files packed by file into an archive as "
         "they are, give archive --store)"},
        {"file with one path more",
         {"file", "in", "out", "more", "--name", "n"},
         2,
         "orvek-pack: file takes two paths, IN OUT; more is one more"},
        {"file with one path",
         {"file", "in", "--name", "n"},
         2,
         "orvek-pack: file needs two paths, IN OUT; it was given 1"},
        {"file without name",
         {"file", "in", "out"},
         2,
         "orvek-pack: file needs --name NAME, the name the engine reads the packed file by (its path below the data "
         "folder, such as image/title.psb)"},
        {"bad block",
         {"file", "in", "out", "--name", "n", "--block", "12x"},
         2,
         "orvek-pack: bad block length: 12x (a whole number of bytes from 0 to 2147483647, as ARCHIVE_KEY_LENGTH)"},
        {"block beyond what the engine reads",
         {"file", "in", "out", "--name", "n", "--block", "2147483648"},
         2,
         "orvek-pack: bad block length: 2147483648 (a whole number of bytes from 0 to 2147483647, as "
         "ARCHIVE_KEY_LENGTH)"},
        {"unknown option", {"archive", "s", "i", "b", "--fast"}, 2, "orvek-pack: unknown or incomplete option: --fast"},
        {"missing source folder",
         {"archive", "/nonexistent-orvek-folder", "i", "b"},
         1,
         "orvek-pack: cannot read /nonexistent-orvek-folder: No such file or directory"},
        {"missing input file",
         {"file", "/nonexistent-orvek-file", "o", "--name", "n"},
         1,
         "orvek-pack: cannot read /nonexistent-orvek-file: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunPackCommand(c.args, &out, &err), c.rc) << c.name;
        // Only the first line of the error output is compared. When err holds no line end, find
        // returns npos and substr takes the whole string.
        EXPECT_EQ(err.substr(0, err.find('\n')), c.firstLine) << c.name;
        // Words that make no command show the usage after their line; a wrong value or input does not.
        const bool usage = c.rc == 2 && c.firstLine.find("bad block length") == std::string::npos;
        // Of the rc 2 cases, only the bad block length is a wrong value rather than wrong words,
        // so it alone expects no usage text after its line.
        EXPECT_EQ(err.find("\nusage:\n") != std::string::npos, usage) << c.name;
        // No case writes anything to standard output.
        EXPECT_EQ(out, "") << c.name;
    }
}

// A key the engine would refuse in ARCHIVE_KEY (it then reads every archive unscrambled, so none
// would load) is refused by the packer too, with one line naming it, and nothing is written; the
// engine's own keys pack.
TEST(FilePack, KeysTheEngineRefusesAreRefused)
{
    ScratchDir dir("pack-keys");
    const auto in = dir.WriteText("title.psb", "title document bytes");
    const std::string out = (dir.Path() / "title.psb.m").string();
    // The built-in key has to pass the same check, so it is one of the accepted cases.
    const std::string builtIn = BuiltInArchiveKeySettings().key;
    const std::string refusal =
        " is not an archive key: ARCHIVE_KEY is 13 lowercase hexadecimal characters (0-9, a-f)\n";
    struct Case {
        const char* name;
        std::string key;
        int rc;
        std::string err;
    };
    // Only exactly 13 characters, each 0-9 or a-f, are accepted. A control byte is shown escaped
    // in the message, so the refusal stays on one line.
    const Case cases[] = {
        {"upper case", "5F3A9C1E7B2D4", 2, "orvek-pack: --key 5F3A9C1E7B2D4" + refusal},
        {"12 characters", "5f3a9c1e7b2d", 2, "orvek-pack: --key 5f3a9c1e7b2d" + refusal},
        {"14 characters", "5f3a9c1e7b2d4a", 2, "orvek-pack: --key 5f3a9c1e7b2d4a" + refusal},
        {"not hexadecimal", "5f3a9c1e7b2dz", 2, "orvek-pack: --key 5f3a9c1e7b2dz" + refusal},
        {"short and upper case", "XYZ", 2, "orvek-pack: --key XYZ" + refusal},
        {"empty", "", 2, "orvek-pack: --key " + refusal},
        {"a control byte shown escaped", "5f3a9c1e7b2d\n", 2, "orvek-pack: --key 5f3a9c1e7b2d\\n" + refusal},
        {"the engine's built-in key", builtIn, 0, ""},
        {"another key", "0123456789abc", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output is removed first, so the exists check below reflects only this case.
        std::filesystem::remove(out);
        std::string o, e;
        EXPECT_EQ(RunPackCommand({"file", in.string(), out, "--name", "image/title.psb.m", "--key", c.key}, &o, &e),
                  c.rc);
        EXPECT_EQ(e, c.err);
        // On success the single output line names the input and the output.
        EXPECT_EQ(o, c.rc == 0 ? "packed " + in.string() + " into " + out + "\n" : "");
        EXPECT_EQ(std::filesystem::exists(out), c.rc == 0);
        // The engine's reading of the same key in the settings agrees.
        TextConfig settings("ARCHIVE_KEY = " + c.key + "\nARCHIVE_KEY_LENGTH = 128\n");
        // ReadArchiveKeySettings gives an empty key exactly where the packer refuses, so the two
        // agree case by case. The length of 128 lies inside the accepted range, so only the key
        // decides.
        EXPECT_EQ(ReadArchiveKeySettings(settings).key.empty(), c.rc != 0);
    }
}

// The line that says what was packed shows a name as the error lines do: one holding a line end
// stays on its line.
TEST(FilePack, ThePackedLineShowsNamesAsTheErrorLinesShowThem)
{
    ScratchDir dir("pack-line-ends");
    // The input, the source folder and the body name hold \n or \r, which would split the printed
    // line if they were shown raw.
    const std::string in = dir.WriteText("a\nb.psb", "document bytes").string();
    const std::string folder = (dir.Path() / "src\nfolder").string();
    std::filesystem::create_directories(folder);
    dir.WriteText("src\nfolder/x.psb", "entry bytes");
    // The output path holds no control characters, so it appears unchanged in the expected line.
    const std::string out = (dir.Path() / "b.psb").string();
    const std::string body = (dir.Path() / "body\r.bin").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;
    };
    const Case kCases[] = {
        {"a file", {"file", in, out, "--name", "b.psb"}, "packed " + ShownInLog(in) + " into " + out + "\n"},
        {"an archive",
         {"archive", folder, out, body},
         "packed " + ShownInLog(folder) + " into " + out + " and " + ShownInLog(body) + "\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string o, e;
        EXPECT_EQ(RunPackCommand(c.args, &o, &e), 0) << e;
        EXPECT_EQ(o, c.line);
        // The only line end is the last character, which proves that the names' own line ends were
        // escaped.
        EXPECT_EQ(o.find('\n'), o.size() - 1);
    }
}

TEST(FilePack, HelpPrintsTheUsageAndSucceeds)
{
    const MArchiveKeySettings builtIn = BuiltInArchiveKeySettings();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"archive", "--help", "--fast"}}) {
        std::string out, err;
        // --help wins even after a command word and an unknown option: the exit code is 0 and
        // nothing goes to stderr.
        EXPECT_EQ(RunPackCommand(args, &out, &err), 0) << args.size();
        EXPECT_EQ(err, "") << args.size();
        // rfind with position 0 checks for a prefix, so the usage must start the output.
        EXPECT_EQ(out.rfind("usage:\n", 0), 0u) << out;
        EXPECT_NE(out.find("--key KEY"), std::string::npos) << out;
        // Each default is named: the engine's built-in settings.
        EXPECT_NE(out.find("(default " + builtIn.key + ", the engine's built-in ARCHIVE_KEY)"), std::string::npos)
            << out;
        // Only the start of the block length default is matched, up to its comma.
        EXPECT_NE(out.find("(default " + std::to_string(builtIn.blockLength) + ","), std::string::npos) << out;
    }
}

TEST(FilePack, ArchiveHoldsEveryFileOfTheFolder)
{
    ScratchDir src("pack-src");
    ScratchDir out("pack-out");
    src.WriteText("main.nut", "print(\"hi\");");
    src.WriteText("sub/deep/data.txt", std::string(3000, 'd'));
    // An empty file checks that a zero-byte entry still packs and unpacks.
    src.Write("empty.bin", {});
    const std::string info = (out.Path() / "game_info.psb.m").string();
    const std::string body = (out.Path() / "game_body.bin").string();

    struct Case {
        const char* name;
        std::vector<std::string> extra;
        std::string key;
        uint32_t block;
        bool store;
    };
    const MArchiveKeySettings builtIn = BuiltInArchiveKeySettings();
    // A built-in key and block length that are both non-empty mean the default cases really do
    // scramble.
    ASSERT_FALSE(builtIn.key.empty());
    ASSERT_NE(builtIn.blockLength, 0u);
    // The key and block in each case are the ones Unpacked must use. The --block 0 case passes an
    // empty key because block 0 leaves the bytes unscrambled. A block of 1000000000 is far longer
    // than any file.
    const Case cases[] = {
        {"packed and scrambled", {"--key", "0123456789abc", "--block", "64"}, "0123456789abc", 64, false},
        {"packed, scrambled with the built-in settings", {}, builtIn.key, builtIn.blockLength, false},
        {"packed, the built-in block length", {"--key", "0123456789abc"}, "0123456789abc", builtIn.blockLength, false},
        {"packed, the built-in key", {"--block", "64"}, builtIn.key, 64, false},
        {"packed, not scrambled", {"--block", "0"}, "", 0, false},
        {"packed, a block of ten digits", {"--block", "1000000000"}, builtIn.key, 1000000000, false},
        {"stored, the index scrambled with the built-in settings", {"--store"}, builtIn.key, builtIn.blockLength, true},
    };
    // What --store keeps: the same files, each packed on its own for the name it is read by.
    ScratchDir packed("pack-packed");
    std::filesystem::create_directories(packed.Path() / "sub/deep");
    // The anything/ prefix is arbitrary: the key block depends only on the lowered last path part,
    // so any folder gives the same result.
    for (const char* name : {"main.nut", "sub/deep/data.txt", "empty.bin"}) {
        std::string o, e;
        ASSERT_EQ(RunPackCommand({"file", (src.Path() / name).string(), (packed.Path() / name).string(), "--name",
                                  std::string("anything/") + name},
                                 &o, &e),
                  0)
            << e;
    }
    for (const Case& c : cases) {
        // With --store the archive is made from the pre-packed copies instead of the plain
        // sources.
        std::vector<std::string> args = {"archive", (c.store ? packed : src).Path().string(), info, body};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string stdoutText, stderrText;
        ASSERT_EQ(RunPackCommand(args, &stdoutText, &stderrText), 0) << c.name << ": " << stderrText;

        // The index is descrambled under its own file name, which is how the engine reads it.
        const std::vector<uint8_t> indexBytes = Unpacked(ReadFile(info), "game_info.psb.m", c.key, c.block);
        ASSERT_FALSE(indexBytes.empty()) << c.name;
        auto index = PSBObject::Load(indexBytes.data(), indexBytes.size(), kPSBCopied);
        ASSERT_NE(index, nullptr) << c.name;
        const PSBValueRef root = index->Root();
        EXPECT_STREQ(root.GetKey("id").ToString(), "archive") << c.name;
        EXPECT_EQ(root.GetKey("version").ToFloat(), 1.0f) << c.name;
        ASSERT_EQ(root.GetKey("expire_suffix_list").Count(), 1u) << c.name;
        EXPECT_STREQ(root.GetKey("expire_suffix_list").Item(0).ToString(), ".m") << c.name;

        const std::vector<uint8_t> bodyBytes = ReadFile(body);
        const PSBValueRef files = root.GetKey("file_info");
        std::vector<std::string> names;
        files.KeyNames(&names);
        // The entry names are the paths below the source folder, with "/" separating the folders,
        // and they are expected in this order.
        EXPECT_EQ(names, (std::vector<std::string>{"empty.bin", "main.nut", "sub/deep/data.txt"})) << c.name;
        uint64_t end = 0;
        for (const std::string& name : names) {
            const PSBValueRef range = files.GetKey(name);
            // Each file_info entry is an [offset, size] pair into the body. The bound is asserted
            // before slicing so that a bad range cannot read past the body.
            const uint64_t offset = static_cast<uint64_t>(range.Item(0).ToInt64());
            const uint64_t size = static_cast<uint64_t>(range.Item(1).ToInt64());
            ASSERT_LE(offset + size, bodyBytes.size()) << c.name << " " << name;
            // end tracks the furthest entry end. The check after the loop requires that the body
            // holds nothing beyond its entries.
            end = std::max(end, offset + size);
            std::vector<uint8_t> entry(bodyBytes.begin() + offset, bodyBytes.begin() + offset + size);
            // Stored entries must be the pre-packed files byte for byte. They were packed for the
            // name without .m, so that is the name they descramble under.
            if (c.store) {
                EXPECT_EQ(entry, ReadFile(packed.Path() / name)) << c.name << " " << name;
                entry = Unpacked(entry, "anything/" + name, c.key, c.block);
            } else {
                // Packed entries descramble under their name with .m appended, so the archive
                // packs each file for the name the engine reads it by plus .m.
                entry = Unpacked(entry, "anything/" + name + ".m", c.key, c.block);
            }
            // Either way, the unpacked bytes must equal the original source file.
            EXPECT_EQ(entry, ReadFile(src.Path() / name)) << c.name << " " << name;
        }
        EXPECT_EQ(end, bodyBytes.size()) << c.name;
    }
}

// What the engine could never read is refused before anything is written, with one line saying
// what to give instead: a name that no script can read a file by, a plain file kept as it is in an
// archive (the engine unpacks every file it reads from one), a kept file packed for another name or
// key, a file packed twice, an entry whose name holds a "\". Their counterparts the engine reads
// are packed.
TEST(FilePack, WhatTheEngineCouldNeverReadIsRefused)
{
    ScratchDir dir("pack-refused");
    const std::string key = "0a1b2c3d4e5f6";
    const auto in = dir.WriteText("title.psb", "title document bytes");
    // Makes pre-packed inputs for the --store cases. Options are split at blanks, and every call
    // is expected to succeed.
    const auto packedFile = [&](const std::string& source, const std::string& name, const std::string& options) {
        std::vector<std::string> args = {"file", in.string(), (dir.Path() / source).string(), "--name", name};
        std::istringstream words(options);
        for (std::string word; words >> word;)
            args.push_back(word);
        std::string o, e;
        EXPECT_EQ(RunPackCommand(args, &o, &e), 0) << e;
    };
    // Each name refusal ends with this shared explanation of what a valid name looks like.
    const std::string nameRule =
        "; the name is the file's path below the data folder as the script gives it, folders separated by \"/\", such "
        "as image/title.psb (Resource.loadRaw and Sound.load read that name, Resource.load the name with \".m\" "
        "added)\n";
    // Cases that share this suffix pack and archive with the same key and block, so only the name
    // or the folder differs.
    const std::string keyed = " --key " + key + " --block 64";
    std::filesystem::create_directories(dir.Path() / "out");
    struct Case {
        const char* name;
        std::function<void()> prepare; // the source folder "src", made fresh
        std::string command;           // words, split at blanks; OUT is the output folder
        int rc;
        std::string err;
    };
    const std::string src = (dir.Path() / "src").string();
    // Accepted names include one ending in .m and an uppercase name under a folder. The name
    // mismatch case still writes its output and only adds a note on stderr.
    const Case cases[] = {
        {"an empty name", [] {}, "file " + in.string() + " OUT/x.psb --name", 2,
         "orvek-pack: --name \"\" is no name the engine reads a file by: it is empty" + nameRule},
        {"an absolute name", [] {}, "file " + in.string() + " OUT/x.psb --name /abs/x.psb", 2,
         "orvek-pack: --name \"/abs/x.psb\" is no name the engine reads a file by: it starts with \"/\"" + nameRule},
        {"a name leading out of the data folder", [] {}, "file " + in.string() + " OUT/x.psb --name ../x.psb", 2,
         "orvek-pack: --name \"../x.psb\" is no name the engine reads a file by: it has a \"..\" part" + nameRule},
        {"a name with a backslash", [] {}, "file " + in.string() + " OUT/x.psb --name image\\x.psb", 2,
         "orvek-pack: --name \"image\\x.psb\" is no name the engine reads a file by: it holds a \"\\\"; the engine's "
         "names separate folders with \"/\": image/x.psb" +
             nameRule},
        {"a name not in the engine's form", [] {}, "file " + in.string() + " OUT/x.psb --name image//x.psb", 2,
         "orvek-pack: --name \"image//x.psb\" is no name the engine reads a file by: it holds \"//\"; in the engine's "
         "form it is image/x.psb" +
             nameRule},
        {"a folder's name", [] {}, "file " + in.string() + " OUT/x.psb --name image/", 2,
         "orvek-pack: --name \"image/\" is no name the engine reads a file by: it ends with \"/\", as a folder does" +
             nameRule},
        {"a name read by Resource.load", [] {}, "file " + in.string() + " OUT/x.psb.m --name image/x.psb.m", 0, ""},
        {"a name read as an entry of an archive of packed files", [] {},
         "file " + in.string() + " OUT/x.psb --name data/X.PSB.m", 0, ""},
        // Packed for a name that is not the file's own: written, with a note, since a staging file
        // may yet be renamed.
        {"a name the file is not read by", [] {}, "file " + in.string() + " OUT/pic.psb --name image/pic", 0,
         "orvek-pack: note: " + (dir.Path() / "out/pic.psb").string() +
             " is packed for the name image/pic, but the engine reads a file by its own name, pic.psb, and so does "
             "not unpack it where it is; give --name image/pic.psb, or rename the file pic\n"},
        {"a file packed twice", [&] { packedFile("src/again.psb", "image/again.psb", ""); },
         "file " + src + "/again.psb OUT/x.psb --name image/x.psb", 1,
         "orvek-pack: " + src +
             "/again.psb is packed already (it starts with the \"mdf\" mark of a packed file): give "
             "the plain file\n"},
        {"a packed file in an archive that packs", [&] { packedFile("src/again.psb", "data/again.psb", ""); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin", 1,
         "orvek-pack: " + src +
             "/again.psb is packed already (it starts with the \"mdf\" mark of a packed file): give "
             "the plain file, or --store to keep packed files as they are\n"},
        {"a plain file kept as it is", [&] { dir.WriteText("src/plain.psb", "plain"); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store", 1,
         "orvek-pack: --store keeps files as they are, and " + src +
             "/plain.psb is not packed: the engine unpacks "
             "every file it reads from an archive; pack it with orvek-pack file --name PREFIX/plain.psb first (PREFIX "
             "the folder the archive is mounted as), or leave out --store\n"},
        {"a kept file packed for another name", [&] { packedFile("src/title.psb", "data/other.psb", keyed); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store" + keyed, 1,
         "orvek-pack: " + src +
             "/title.psb does not unpack with this --key and --block for the name it is read by "
             "(PREFIX/title.psb or PREFIX/title.psb.m, PREFIX the folder the archive is mounted as): pack it with "
             "orvek-pack file --name PREFIX/title.psb and the same --key and --block\n"},
        {"a kept file packed with another key", [&] { packedFile("src/title.psb", "data/title.psb", keyed); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store --key 0123456789abc --block 64", 1,
         "orvek-pack: " + src +
             "/title.psb does not unpack with this --key and --block for the name it is read by "
             "(PREFIX/title.psb or PREFIX/title.psb.m, PREFIX the folder the archive is mounted as): pack it with "
             "orvek-pack file --name PREFIX/title.psb and the same --key and --block\n"},
        {"a kept file packed with a key, kept unscrambled",
         [&] { packedFile("src/title.psb", "data/title.psb", keyed); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store --block 0", 1,
         "orvek-pack: " + src +
             "/title.psb does not unpack with this --key and --block for the name it is read by "
             "(PREFIX/title.psb or PREFIX/title.psb.m, PREFIX the folder the archive is mounted as): pack it with "
             "orvek-pack file --name PREFIX/title.psb and the same --key and --block\n"},
        {"a kept file whose name ends in .m is read by that name with .m",
         [&] { packedFile("src/title.psb.m", "data/title.psb.m", keyed); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store" + keyed, 1,
         "orvek-pack: " + src +
             "/title.psb.m does not unpack with this --key and --block for the name it is read by "
             "(PREFIX/title.psb.m.m, PREFIX the folder the archive is mounted as): pack it with orvek-pack file --name "
             "PREFIX/title.psb.m and the same --key and --block\n"},
        {"kept files packed for their names, with and without .m",
         [&] {
             // title.psb is packed for data/title.psb, which matches its own name without .m.
             packedFile("src/title.psb", "data/title.psb", keyed);
             // Other.psb is packed for OTHER.psb.m under another folder. Folder and letter case do
             // not count, and the name with .m also matches.
             packedFile("src/Other.psb", "anywhere/OTHER.psb.m", keyed);
         },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store" + keyed, 0, ""},
        {"kept files, not scrambled", [&] { packedFile("src/title.psb", "data/other.psb", " --block 0"); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin --store --block 0", 0, ""},
        {"an entry whose name holds a backslash", [&] { dir.WriteText("src/a\\b.psb", "plain"); },
         "archive " + src + " OUT/i.psb.m OUT/b.bin", 1,
         "orvek-pack: " + src +
             "/a\\b.psb cannot be read from an archive: the engine reads each \"\\\" of a name as "
             "\"/\", so no name finds it; rename it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // src and out are rebuilt for every case, so files that one case prepares or writes cannot
        // affect the next.
        std::filesystem::remove_all(dir.Path() / "src");
        std::filesystem::remove_all(dir.Path() / "out");
        std::filesystem::create_directories(dir.Path() / "src");
        std::filesystem::create_directories(dir.Path() / "out");
        c.prepare();
        std::vector<std::string> args;
        std::istringstream words(c.command);
        // The command is split at blanks, and each OUT/ word becomes a path in the fresh output
        // folder.
        for (std::string word; words >> word;)
            args.push_back(word.starts_with("OUT/") ? (dir.Path() / "out" / word.substr(4)).string() : word);
        // Splitting drops an empty word, so a command that ends in --name gets the empty name
        // appended here.
        if (c.command.ends_with("--name"))
            args.push_back("");
        std::string o, e;
        EXPECT_EQ(RunPackCommand(args, &o, &e), c.rc);
        EXPECT_EQ(e, c.err);
        // The output folder stays empty exactly when the command fails, so every refusal writes
        // nothing. The note case returns 0 and does write.
        EXPECT_EQ(std::filesystem::is_empty(dir.Path() / "out"), c.rc != 0);
    }
}

TEST(FilePack, SingleFileIsScrambledUnderTheGivenName)
{
    const std::string kKey = "0a1b2c3d4e5f6";
    ScratchDir dir("pack-file");
    const auto in = dir.WriteText("title.psb", "title document bytes");
    const std::string out = (dir.Path() / "title.psb.m").string();
    std::string o, e;
    // The name is given with a folder and uppercase letters. Both are ignored when the key block
    // is made.
    ASSERT_EQ(RunPackCommand({"file", in.string(), out, "--name", "image/Title.psb.m", "--key", kKey, "--block", "9"},
                             &o, &e),
              0)
        << e;
    const std::vector<uint8_t> packed = ReadFile(out);
    // The output still starts with the container header, since descrambling leaves the header
    // untouched.
    ASSERT_TRUE(IsContainerBytes(packed.data(), packed.size()));
    // title.psb.m is the lowered last part of image/Title.psb.m, so it yields the same key block
    // and the file unpacks.
    EXPECT_EQ(Unpacked(packed, "title.psb.m", kKey, 9), Bytes("title document bytes"));
    EXPECT_TRUE(Unpacked(packed, "other.psb.m", kKey, 9).empty()); // another name gives another key block
}

} // namespace
