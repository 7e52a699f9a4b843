// The crypto library's start failing where it starts (the first save's digest, in a program that
// did not start it first): that save fails alone, with its line, touching no file; the game's other
// saves and loads go on. Runs alone (tests/backup/CMakeLists.txt): the library starts once per
// process, and its allocations can be made to fail only before its first one.
#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

using namespace backup_test;

// While set, every allocation the crypto library asks for fails.
std::atomic<bool> g_cryptoOutOfMemory{false};

void* CryptoMalloc(size_t size, const char*, int) { return g_cryptoOutOfMemory ? nullptr : std::malloc(size); }
void* CryptoRealloc(void* block, size_t size, const char*, int)
{
    return g_cryptoOutOfMemory ? nullptr : std::realloc(block, size);
}
void CryptoFree(void* block, const char*, int) { std::free(block); }

TEST(CryptoLibraryStart, ADigestWhoseLibraryCannotStartFailsThatSaveAlone)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime has the library allocate before the test can tell it how.
    GTEST_SKIP() << "the crypto library's allocations cannot be failed under ThreadSanitizer";
#endif
    ASSERT_EQ(CRYPTO_set_mem_functions(&CryptoMalloc, &CryptoRealloc, &CryptoFree), 1)
        << "the crypto library allocated before the test";
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MBackupManager manager;
    ASSERT_TRUE(InitNow(manager, files));
    Record first(300), second(300);
    MBackupSegment* segment = manager.AddSegment(&first.record, 4);
    MBackupSegment* other = manager.AddSegment(&second.record, 4);
    // A slot saved before, without a meta file: no digest, no library.
    first.Fill(1);
    segment->fileId = 1;
    segment->SaveTask(segment->CaptureSaveData());
    ASSERT_TRUE(segment->success);
    const MFakeSaveFileSystem before = files;

    manager.SetEnableMetaData(true);
    first.Fill(2);
    segment->fileId = 0;
    LogCapture log;
    g_cryptoOutOfMemory = true;
    segment->SaveTask(segment->CaptureSaveData()); // the library's first use: its start fails
    g_cryptoOutOfMemory = false;
    EXPECT_FALSE(segment->success);
    EXPECT_TRUE(segment->nospace);
    EXPECT_FALSE(MCrypt::StartCryptoLibrary()) << "a library whose start failed is never called again";
    EXPECT_TRUE(files.Files() == before.Files()) << "no file touched";
    bool said = false;
    for (const std::string& line : log.Lines()) {
        said = said || (line.find("backup: cannot save") != std::string::npos &&
                        line.find("the crypto library could not start: not enough memory") != std::string::npos);
    }
    EXPECT_TRUE(said) << ::testing::PrintToString(log.Lines());

    // The game goes on: a save of another segment without a digest, and the slot saved before
    // loads back (its check needs no digest either).
    manager.SetEnableMetaData(false);
    second.Fill(3);
    other->SaveTask(other->CaptureSaveData());
    EXPECT_TRUE(other->success);
    first.Fill(0);
    segment->fileId = 1;
    segment->LoadTask(segment->TakeCallFields());
    EXPECT_TRUE(segment->success);
    Record expected(300);
    expected.Fill(1);
    EXPECT_EQ(first.Bytes(), expected.Bytes());
}

} // namespace
