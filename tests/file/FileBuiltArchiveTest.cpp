// The archive that the build packs with orvek-pack (as the demo's are) mounts like the game's
// script archive and serves every file of its source folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/file/FileReaderHarness.h"

namespace {

using namespace filetest;

TEST(FileBuiltArchive, ScriptArchiveServesItsSourceFiles)
{
    // Clears the mount and search state that other tests may leave; it runs again at the end so
    // that this mount does not reach later tests.
    ResetReaderState();
    SetFirstSearchDirectory(FILE_FIXTURE_PACK_DIR);
    // The archive key must be set before the mount. With a key other than the one the fixture was
    // packed with, the entries would descramble to streams that do not unpack.
    MFileReadTask::SetDefaultArchiveKey("0f1e2d3c4b5a6", 48);
    MountArchive("script/", "script_info.psb.m", "script_body.bin", true);

    struct Case {
        const char* request;
        const char* source;
    };
    const Case cases[] = {{"script/main.nut.m", "main.nut"}, {"script/data/hello.txt.m", "data/hello.txt"}};
    auto task = std::make_unique<MDiskFileReadTask>();
    void* results[2] = {};
    uint32_t sizes[2] = {};
    MFileReadStatusSlot statuses[2];
    for (int i = 0; i < 2; ++i)
        task->AddRequest(cases[i].request, &results[i], &sizes[i], &statuses[i], true, kFileReadBytes);
    // Both requests go on one task and are pumped together. Each one gets an allocated buffer,
    // which is freed below with std::free, plus its byte count and a status slot.
    ASSERT_TRUE(PumpUntilFinished(*task));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(statuses[i].load(), kFileReadDone) << cases[i].request;
        // The request names end in .m, but the expected bytes come from the plain source files, so
        // a match shows that each entry came back unpacked.
        const std::vector<uint8_t> expected = ReadFile(std::string(FILE_FIXTURE_SOURCE_DIR) + cases[i].source);
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(results[i]), static_cast<uint8_t*>(results[i]) + sizes[i]),
                  expected)
            << cases[i].request;
        std::free(results[i]);
    }
    ResetReaderState();
}

} // namespace
