// The orvek-pack command: archives (index document + body) and single packed files, checked by
// unpacking them with the engine's own container code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "src/core/file/MFileContainer.h"
#include "src/core/psb/PSBObject.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tests/file/FileTestSupport.h"
#include "tools/pack/MArchivePacker.h"

namespace {

using namespace filetest;

// Descrambles (when a key is given) and unpacks a packed file.
std::vector<uint8_t> Unpacked(std::vector<uint8_t> packed, const std::string& name, const std::string& key,
                              uint32_t block)
{
    DescrambleContainer(packed.data(), packed.size(), name, key, block);
    uint8_t* out = nullptr;
    size_t size = 0;
    if (UnpackContainer(packed.data(), packed.size(), &out, &size) != kUnpackOk)
        return {};
    std::vector<uint8_t> bytes(out, out + size);
    std::free(out);
    return bytes;
}

TEST(FilePack, CommandLineErrors)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rc;
    };
    const Case cases[] = {
        {"no arguments", {}, 2},
        {"unknown command", {"zip", "a", "b", "c"}, 2},
        {"archive with too few paths", {"archive", "src", "info"}, 2},
        {"file without name", {"file", "in", "out"}, 2},
        {"bad block", {"file", "in", "out", "--name", "n", "--block", "12x"}, 2},
        {"unknown option", {"archive", "s", "i", "b", "--fast"}, 2},
        {"missing source folder", {"archive", "/nonexistent-orvek-folder", "i", "b"}, 1},
        {"missing input file", {"file", "/nonexistent-orvek-file", "o", "--name", "n"}, 1},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(RunPackCommand(c.args, &out, &err), c.rc) << c.name;
        EXPECT_FALSE(err.empty()) << c.name;
    }
}

TEST(FilePack, HelpPrintsTheUsageAndSucceeds)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"archive", "--help", "--fast"}}) {
        std::string out, err;
        EXPECT_EQ(RunPackCommand(args, &out, &err), 0) << args.size();
        EXPECT_EQ(err, "") << args.size();
        EXPECT_EQ(out.rfind("usage:\n", 0), 0u) << out;
        EXPECT_NE(out.find("--key KEY"), std::string::npos) << out;
    }
}

TEST(FilePack, ArchiveHoldsEveryFileOfTheFolder)
{
    ScratchDir src("pack-src");
    ScratchDir out("pack-out");
    src.WriteText("main.nut", "print(\"hi\");");
    src.WriteText("sub/deep/data.txt", std::string(3000, 'd'));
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
    const Case cases[] = {
        {"packed and scrambled", {"--key", "0123456789abc", "--block", "64"}, "0123456789abc", 64, false},
        {"packed", {}, "", 0, false},
        {"stored", {"--store"}, "", 0, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"archive", src.Path().string(), info, body};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string stdoutText, stderrText;
        ASSERT_EQ(RunPackCommand(args, &stdoutText, &stderrText), 0) << c.name << ": " << stderrText;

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
        EXPECT_EQ(names, (std::vector<std::string>{"empty.bin", "main.nut", "sub/deep/data.txt"})) << c.name;
        uint64_t end = 0;
        for (const std::string& name : names) {
            const PSBValueRef range = files.GetKey(name);
            const uint64_t offset = static_cast<uint64_t>(range.Item(0).ToInt64());
            const uint64_t size = static_cast<uint64_t>(range.Item(1).ToInt64());
            ASSERT_LE(offset + size, bodyBytes.size()) << c.name << " " << name;
            end = std::max(end, offset + size);
            std::vector<uint8_t> entry(bodyBytes.begin() + offset, bodyBytes.begin() + offset + size);
            if (!c.store)
                entry = Unpacked(entry, "anything/" + name + ".m", c.key, c.block);
            EXPECT_EQ(entry, ReadFile(src.Path() / name)) << c.name << " " << name;
        }
        EXPECT_EQ(end, bodyBytes.size()) << c.name;
    }
}

TEST(FilePack, SingleFileIsScrambledUnderTheGivenName)
{
    ScratchDir dir("pack-file");
    const auto in = dir.WriteText("title.psb", "title document bytes");
    const std::string out = (dir.Path() / "title.psb.m").string();
    std::string o, e;
    ASSERT_EQ(
        RunPackCommand({"file", in.string(), out, "--name", "image/Title.psb.m", "--key", "k", "--block", "9"}, &o, &e),
        0)
        << e;
    const std::vector<uint8_t> packed = ReadFile(out);
    ASSERT_TRUE(IsContainerBytes(packed.data(), packed.size()));
    EXPECT_EQ(Unpacked(packed, "title.psb.m", "k", 9), Bytes("title document bytes"));
    EXPECT_TRUE(Unpacked(packed, "other.psb.m", "k", 9).empty()); // another name gives another key block
}

} // namespace
