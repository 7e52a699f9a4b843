// Archive mounts: resolving names into archive entries, the mount process that reads the indexes
// before any other read, failed indexes, keep-handle, and archives built by the packer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "src/core/psb/PSBFatal.h"
#include "src/core/psb/PSBObject.h"
#include "tests/base/PeakMemory.h"
#include "tests/file/FileReaderHarness.h"

namespace {

using namespace filetest;

// The one key used by the packer, by SetDefaultArchiveKey and by the mount readers. Entries and
// indexes packed with it unpack under the default key. The last test swaps in a different reader
// key to get the key-doubt message.
constexpr const char* kKey = "fedcba9876543";

// Holds one request's outputs: the buffer the reader fills, its byte count and its status. The
// status starts at -1, so a slot the reader never touched differs from every status the tests
// compare against.
struct Slot {
    void* result = nullptr;
    uint32_t size = 0;
    MFileReadStatusSlot status{-1};
    // Copies exactly size bytes, so embedded zero bytes survive and no terminator is needed.
    std::string Text() const { return std::string(static_cast<const char*>(result), size); }
    // The buffer is released with std::free, so the buffers the reader hands over must come from
    // the malloc family. Freeing the null pointer of an unfilled slot does nothing.
    ~Slot() { std::free(result); }
};

// An index document as the packer writes it, but with chosen ranges.
PSBObject* IndexDocument(const std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>>& entries,
                         const std::vector<std::string>& suffixes, bool damagedFirstEntry = false)
{
    // Builds the same top-level members the packer's index carries, so ParseArchiveIndex sees a
    // normal index whose entry ranges the test picks freely.
    PSBWriterValue root;
    root.Member("id").SetString("archive");
    root.Member("version").SetFloat(1.0f);
    // Resolving strips these suffixes from a requested name before lookup. For example, with ".m"
    // listed, "p/main.nut.m" finds the entry "main.nut".
    PSBWriterValue& list = root.Member("expire_suffix_list");
    list.SetList();
    for (const std::string& s : suffixes)
        list.Append().SetString(s);
    // Maps each entry name to a two-element list that resolving reads as offset, then size, in the
    // body. For {100, 50}, a request at offset 10 becomes offset 110 with size 40.
    PSBWriterValue& info = root.Member("file_info");
    info.SetObject();
    bool first = true;
    for (const auto& [name, range] : entries) {
        PSBWriterValue& value = info.Member(name);
        // Only the first entry gets a string instead of a range. The index still parses, but that
        // one entry cannot be used, and the resolve test shows lookup then falls through to the
        // next archive under the same prefix.
        if (first && damagedFirstEntry) {
            value.SetString("not a range");
        } else {
            value.SetList();
            value.Append().SetLong(range.first);
            value.Append().SetLong(range.second);
        }
        first = false;
    }
    // The document is built from bytes in a local vector that dies at return, in kPSBCopied mode.
    std::vector<uint8_t> bytes;
    PSBWriter writer;
    writer.WriteToBytes(&bytes, root);
    return new PSBObject(bytes.data(), bytes.size(), kPSBCopied);
}

// Reader state is reset before and after each test, so mounts, cached handles and the default key
// do not carry between tests. The scratch directory is searched first, so bare names such as
// "arc_body.bin" are found there.
class FileArchive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetReaderState();
        SetFirstSearchDirectory(data.AsDirectory());
    }
    void TearDown() override { ResetReaderState(); }

    ScratchDir data{"arc"};
};

TEST_F(FileArchive, ResolveRedirectsNamesIntoEntries)
{
    // First archive under "p/": it has keepHandle true and the suffixes ".m" and ".x.m". Every
    // other mount here passes false. The expectKeep column shows that the flag follows whichever
    // archive served the entry.
    ParseArchiveIndex(
        "p/", "first.bin",
        IndexDocument({{"same", {0, 5}}, {"main.nut", {100, 50}}, {"a.x", {7, 1}}, {"sub/x", {1, 1}}}, {".m", ".x.m"}),
        true);
    // Second archive under the same prefix. It serves only names the first one lacks, such as
    // "only2", while "same" stays with the first.
    ParseArchiveIndex("p/", "second.bin", IndexDocument({{"same", {9, 9}}, {"only2", {3, 4}}}, {}), false);
    // A longer prefix that overlaps "p/". "p/sub/x" still goes to first.bin through its "sub/x"
    // entry, because "p/" sorts before "p/sub/".
    ParseArchiveIndex("p/sub/", "sub.bin", IndexDocument({{"x", {2, 2}}, {"y", {5, 6}}}, {}), false);
    // Under "q/", the damaged archive is mounted first. Its broken "e" entry must make the lookup
    // go on to fallback.bin instead of failing.
    ParseArchiveIndex("q/", "damaged.bin", IndexDocument({{"e", {0, 1}}}, {}, true), false);
    ParseArchiveIndex("q/", "fallback.bin", IndexDocument({{"e", {40, 2}}}, {}), false);

    // The request's path, offset and size go in, then the path, offset, size, archive prefix and
    // keepHandle flag expected after resolving. For a loose file, the path comes back unchanged
    // with an empty prefix.
    struct Case {
        const char* name;
        const char* path;
        uint64_t offset; // the request's own range before resolving
        uint64_t size;
        const char* expectPath;
        uint64_t expectOffset;
        uint64_t expectSize;
        const char* expectPrefix;
        bool expectKeep;
    };
    // Clamping example: entry {100, 50} with a request at offset 45 and size 20 gives offset 145.
    // The size becomes min(20, 50-45) = 5. Size 0 means the rest of the entry. In "p/a.x.m", ".m"
    // is removed first, giving "a.x" (offset 7), not "a".
    const Case cases[] = {
        {"first mounted wins", "p/same", 0, 0, "first.bin", 0, 5, "p/", true},
        {"second archive when the first lacks the name", "p/only2", 0, 0, "second.bin", 3, 4, "p/", false},
        {"expire suffix removed", "p/main.nut.m", 0, 0, "first.bin", 100, 50, "p/", true},
        {"only the first matching suffix is removed", "p/a.x.m", 0, 0, "first.bin", 7, 1, "p/", true},
        {"request offset stays inside the entry", "p/main.nut.m", 10, 0, "first.bin", 110, 40, "p/", true},
        {"request size clamped to the entry", "p/main.nut.m", 45, 20, "first.bin", 145, 5, "p/", true},
        {"request size inside the entry kept", "p/main.nut.m", 5, 20, "first.bin", 105, 20, "p/", true},
        {"prefixes in ascending byte order", "p/sub/x", 0, 0, "first.bin", 1, 1, "p/", true},
        {"longer prefix when the shorter lacks it", "p/sub/y", 0, 0, "sub.bin", 5, 6, "p/sub/", false},
        {"request equal to the prefix is not redirected", "p/", 0, 0, "p/", 0, 0, "", false},
        {"case-sensitive prefix", "P/same", 0, 0, "P/same", 0, 0, "", false},
        {"unknown name stays loose", "p/none", 0, 0, "p/none", 0, 0, "", false},
        {"damaged entry skips to the next archive", "q/e", 0, 0, "fallback.bin", 40, 2, "q/", false},
    };
    for (const Case& c : cases) {
        MFileReadRequest request;
        request.path = c.path;
        request.offset = c.offset;
        request.size = c.size;
        MFileReadTask::ResolveArchivePath(request);
        // name always keeps the path as asked, even after path is rewritten to the body file.
        // Later log lines can therefore name both.
        EXPECT_EQ(request.name, c.path) << c.name;
        EXPECT_EQ(request.path, c.expectPath) << c.name;
        EXPECT_EQ(request.offset, c.expectOffset) << c.name;
        EXPECT_EQ(request.size, c.expectSize) << c.name;
        EXPECT_EQ(request.archivePrefix, c.expectPrefix) << c.name;
        EXPECT_EQ(request.keepHandle, c.expectKeep) << c.name;

        // A resolved request is left alone.
        const MFileReadRequest before = request;
        // Resolving an already resolved request must change nothing. For the offset case, path
        // stays "first.bin" and offset stays 110 rather than gaining the entry start again.
        MFileReadTask::ResolveArchivePath(request);
        EXPECT_EQ(request.path, before.path) << c.name;
        EXPECT_EQ(request.offset, before.offset) << c.name;
    }

    // A name holding a zero byte is never looked up in an archive, not even under a prefix that
    // holds the same byte: it goes to the disk read, which refuses it.
    ParseArchiveIndex(std::string("z\0/", 3), "zero.bin", IndexDocument({{"e", {0, 1}}}, {}), false);
    // The prefix is mounted with a literal zero byte, yet the request must keep its path and get
    // no archive prefix.
    MFileReadRequest zero;
    zero.path = std::string("z\0/e", 4);
    MFileReadTask::ResolveArchivePath(zero);
    EXPECT_EQ(zero.path, std::string("z\0/e", 4));
    EXPECT_EQ(zero.archivePrefix, "");

    // Unmounting "p/" removes both archives under it, since "p/same" is then no longer redirected.
    // Unmounting a prefix that was never mounted must pass without effect.
    UnmountArchive("p/");
    UnmountArchive("never-mounted/");
    MFileReadRequest request;
    request.path = "p/same";
    MFileReadTask::ResolveArchivePath(request);
    EXPECT_EQ(request.path, "p/same");
}

TEST_F(FileArchive, IndexWithoutRequiredKeysIsFatal)
{
    struct Thrown {
        std::string message;
    };
    // The installed handler throws, so a fatal index error returns here as a catchable message.
    // The previous handler is put back at the end of the test.
    const PSBFatalHandler previous = SetPSBFatalHandler([](const std::string& message) { throw Thrown{message}; });
    // Each pass leaves out exactly one of the two keys and writes the other empty. The expected
    // message then names the missing key.
    for (const char* missing : {"file_info", "expire_suffix_list"}) {
        PSBWriterValue root;
        if (std::string(missing) != "file_info")
            root.Member("file_info").SetObject();
        if (std::string(missing) != "expire_suffix_list")
            root.Member("expire_suffix_list").SetList();
        std::vector<uint8_t> bytes;
        PSBWriter().WriteToBytes(&bytes, root);
        std::string message;
        try {
            ParseArchiveIndex("x/", "b.bin", new PSBObject(bytes.data(), bytes.size(), kPSBCopied), false);
        } catch (const Thrown& t) {
            message = t.message;
        }
        // Expected form: "psb: undefined object key 'file_info' is referenced." for the first
        // pass.
        EXPECT_EQ(message, std::string("psb: undefined object key '") + missing + "' is referenced.");
    }
    SetPSBFatalHandler(previous);
}

TEST_F(FileArchive, ReadsWaitForPendingMountsAndThenFindTheEntries)
{
    std::vector<MPackEntry> entries = {{"hello.txt", Bytes("hello from the archive")},
                                       {"dir/second.txt", Bytes("second entry")},
                                       {"doc.psb", SmallDocument("in archive", 3)}};
    // The packer's key and block length of 32 match the SetDefaultArchiveKey call below. Otherwise
    // the mount process could not unpack the index or the entries.
    MPackOptions options;
    options.key = kKey;
    options.blockLength = 32;
    std::vector<uint8_t> index, body;
    std::string error;
    ASSERT_TRUE(PackArchive(entries, "arc_info.psb.m", options, &index, &body, &error)) << error;
    // The index and body are written under the names that MountArchive receives. The loose file
    // sits under "arc/", has no entry of that name, and is read from disk.
    data.Write("arc_info.psb.m", index);
    data.Write("arc_body.bin", body);
    data.WriteText("arc/loose.txt", "loose file beside the archive");

    MFileReadTask::SetDefaultArchiveKey(kKey, 32);
    // Only records the mount, with keepHandle true. Its index is read later by the mount process a
    // reader starts on its first frame.
    MountArchive("arc/", "arc_info.psb.m", "arc_body.bin", true);
    // Baseline for counting file opens made by the readers below.
    const uint64_t opensBefore = MDiskFileReadTask::GetOpenCount();

    auto task = std::make_unique<MDiskFileReadTask>();
    Slot hello, second, loose;
    task->AddRequest("arc/hello.txt.m", &hello.result, &hello.size, &hello.status, true, kFileReadBytes);
    task->AddRequest("arc/dir/second.txt.m", &second.result, &second.size, &second.status, true, kFileReadBytes);
    task->AddRequest("arc/loose.txt", &loose.result, &loose.size, &loose.status, false, kFileReadBytes);
    void* document = nullptr;
    MFileReadStatusSlot documentStatus{-1};
    // A document request takes no size pointer. On success its result is a PSBObject that the test
    // owns through the unique_ptr below.
    task->AddRequest("arc/doc.psb.m", &document, nullptr, &documentStatus, true, kFileReadDocument);

    // The first frame starts the mount process instead of the batch: nothing is read yet.
    task->Update();
    // All four requests are still queued after the first frame, because the mount had to finish
    // first.
    EXPECT_EQ(task->QueuedCount(), 4u);
    EXPECT_EQ(hello.status.load(), kFileReadQueued);

    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(hello.status.load(), kFileReadDone);
    EXPECT_EQ(hello.Text(), "hello from the archive");
    EXPECT_EQ(second.Text(), "second entry");
    EXPECT_EQ(loose.Text(), "loose file beside the archive");
    ASSERT_EQ(documentStatus.load(), kFileReadDone);
    std::unique_ptr<PSBObject> doc(static_cast<PSBObject*>(document));
    EXPECT_STREQ(doc->Root().GetKey("name").ToString(), "in archive");
    // The index once, the body once (kept open between its reads), the loose file once.
    EXPECT_EQ(MDiskFileReadTask::GetOpenCount() - opensBefore, 3u);

    // A later reader reuses the cached body handle.
    auto later = std::make_unique<MDiskFileReadTask>();
    Slot again;
    later->AddRequest("arc/hello.txt.m", &again.result, &again.size, &again.status, true, kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*later));
    EXPECT_EQ(again.Text(), "hello from the archive");
    EXPECT_EQ(MDiskFileReadTask::GetOpenCount() - opensBefore, 3u);
}

// A body handle taken from the cache by a read that then fails is closed, and it leaves nothing
// behind that a later read of another body could put back under the first body's name.
TEST_F(FileArchive, FailedReadOfACachedBodyLeavesTheCacheRight)
{
    MPackOptions options;
    // Both archives are mounted with keepHandle true, so each body goes into the handle cache
    // under its own name.
    options.store = true;
    for (const char* name : {"a", "b"}) {
        std::vector<uint8_t> index, body;
        std::string error;
        const std::vector<MPackEntry> entries = {{"x.txt", Bytes(std::string("entry of ") + name)}};
        ASSERT_TRUE(PackArchive(entries, std::string(name) + "_info.psb.m", options, &index, &body, &error)) << error;
        data.Write(std::string(name) + "_info.psb.m", index);
        data.Write(std::string(name) + "_body.bin", body);
        MountArchive(std::string(name) + "/", std::string(name) + "_info.psb.m", std::string(name) + "_body.bin", true);
    }
    // For the request at index failing, the range is set to offset 1000 and size 0. Each entry
    // here is 10 bytes ("entry of a"), so the read fails after taking the body handle, as the
    // logged line shows.
    const auto readAll = [](const std::vector<std::string>& names, std::vector<Slot>& slots, int failing) {
        auto task = std::make_unique<MDiskFileReadTask>();
        for (size_t i = 0; i < names.size(); ++i) {
            const uint32_t id =
                task->AddRequest(names[i], &slots[i].result, &slots[i].size, &slots[i].status, false, kFileReadBytes);
            if (static_cast<int>(i) == failing)
                task->SetRequestRange(id, 1000, 0); // beyond the entry: fails once the handle is taken
        }
        return PumpUntilFinished(*task);
    };
    std::vector<Slot> first(1);
    // Warms the cache with a's body handle.
    ASSERT_TRUE(readAll({"a/x.txt"}, first, -1));
    EXPECT_EQ(first[0].Text(), "entry of a");
    std::vector<Slot> second(2);
    {
        LogCapture log;
        // a/x.txt takes a's cached handle and fails, then b/x.txt reads its own body. The log must
        // hold exactly that one failure line.
        ASSERT_TRUE(readAll({"a/x.txt", "b/x.txt"}, second, 0));
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"cannot read file [a_body.bin] (the body of the archive mounted "
                                           "as [a/], read for [a/x.txt]): it was asked from byte 1000, "
                                           "past the end of its entry at byte 10.\n"});
    }
    EXPECT_EQ(second[0].status.load(), kFileReadFailed);
    EXPECT_EQ(second[1].Text(), "entry of b");
    std::vector<Slot> third(2);
    // If b's handle had been stored under a's name, this read of a/x.txt would return "entry of
    // b".
    ASSERT_TRUE(readAll({"a/x.txt", "b/x.txt"}, third, -1));
    EXPECT_EQ(third[0].Text(), "entry of a");
    EXPECT_EQ(third[1].Text(), "entry of b");
    // The same when the failing read takes the body that the batch holds from the read before.
    std::vector<Slot> held(4);
    // Request 1 fails on the a handle that request 0 left held in the batch. Requests 2 and 3 must
    // still read correctly.
    ASSERT_TRUE(readAll({"a/x.txt", "a/x.txt", "a/x.txt", "b/x.txt"}, held, 1));
    EXPECT_EQ(held[0].Text(), "entry of a");
    EXPECT_EQ(held[1].status.load(), kFileReadFailed);
    EXPECT_EQ(held[2].Text(), "entry of a");
    EXPECT_EQ(held[3].Text(), "entry of b");
    // Both bodies went back to the cache after that batch, whichever was read last: reads that
    // alternate between them open neither again.
    const uint64_t opensBefore = MDiskFileReadTask::GetOpenCount();
    std::vector<Slot> fourth(4);
    ASSERT_TRUE(readAll({"a/x.txt", "b/x.txt", "b/x.txt", "a/x.txt"}, fourth, -1));
    EXPECT_EQ(fourth[2].Text(), "entry of b");
    EXPECT_EQ(fourth[3].Text(), "entry of a");
    // Reads alternating a, b, b, a open no file, so both handles are in the cache.
    EXPECT_EQ(MDiskFileReadTask::GetOpenCount(), opensBefore);
}

// A persistent reader hands its finished requests' room to later ones: a later request starts
// from nothing, whatever the earlier one was redirected to, narrowed to or failed on.
TEST_F(FileArchive, LaterRequestsOfAPersistentReaderCarryNothingOver)
{
    MPackOptions options;
    options.store = true;
    std::vector<uint8_t> index, body;
    std::string error;
    ASSERT_TRUE(PackArchive({{"a.txt", Bytes("archived a")}, {"b.txt", Bytes("archived b")}}, "r_info.psb.m", options,
                            &index, &body, &error))
        << error;
    data.Write("r_info.psb.m", index);
    data.Write("r_body.bin", body);
    data.WriteText("loose.txt", "a loose file");
    MountArchive("r/", "r_info.psb.m", "r_body.bin", true);

    auto task = std::make_unique<MDiskFileReadTask>();
    // A persistent reader keeps running when its queue empties, and it takes later AddRequest
    // calls. The waits below watch the last request's status rather than the task's end.
    task->SetPersistent(true);
    std::vector<Slot> first(3);
    const char* firstNames[] = {"r/a.txt", "r/b.txt", "missing.txt"};
    for (size_t i = 0; i < first.size(); ++i) {
        const uint32_t id =
            task->AddRequest(firstNames[i], &first[i].result, &first[i].size, &first[i].status, false, kFileReadBytes);
        // The first request is narrowed to offset 2, size 3 of "archived a", which gives bytes
        // 2..4, "chi".
        if (i == 0)
            task->SetRequestRange(id, 2, 3);
    }
    ASSERT_TRUE(PumpUntil(*task, [&] { return first[2].status.load() != kFileReadQueued; }));
    EXPECT_EQ(first[0].Text(), "chi");
    EXPECT_EQ(first[1].Text(), "archived b");
    EXPECT_EQ(first[2].status.load(), kFileReadFailed);

    // Each of these takes the room of one of the requests above.
    std::vector<Slot> second(4);
    const char* secondNames[] = {"loose.txt", "r/a.txt", "loose.txt", "r/b.txt"};
    for (size_t i = 0; i < second.size(); ++i)
        task->AddRequest(secondNames[i], &second[i].result, &second[i].size, &second[i].status, false, kFileReadBytes);
    ASSERT_TRUE(PumpUntil(*task, [&] { return second[3].status.load() != kFileReadQueued; }));
    EXPECT_EQ(second[0].Text(), "a loose file");
    EXPECT_EQ(second[1].Text(), "archived a");
    EXPECT_EQ(second[2].Text(), "a loose file");
    EXPECT_EQ(second[3].Text(), "archived b");
}

TEST_F(FileArchive, OtherReadersWaitWhileAMountProcessIsAlive)
{
    std::vector<uint8_t> index, body;
    std::string error;
    ASSERT_TRUE(PackArchive({{"x.txt", Bytes("from x")}}, "w_info.psb.m", MPackOptions{}, &index, &body, &error));
    data.Write("w_info.psb.m", index);
    data.Write("w_body.bin", body);
    // keepHandle is false, so this test rests only on the mount wait, not on a cached body.
    MountArchive("w/", "w_info.psb.m", "w_body.bin", false);

    // Both readers live in one parallel set, as the game's readers live in the task tree.
    MParallelTaskSet root;
    auto* first = new MDiskFileReadTask;
    auto* second = new MDiskFileReadTask;
    root.Append(first);
    root.Append(second);
    Slot a, b;
    first->AddRequest("w/x.txt.m", &a.result, &a.size, &a.status, true, kFileReadBytes);
    second->AddRequest("w/x.txt.m", &b.result, &b.size, &b.status, true, kFileReadBytes);

    // After one update, each reader still holds its request, and the second has started no chain.
    root.Update(); // the first reader starts the mount process; the second sees it alive and waits
    EXPECT_EQ(first->QueuedCount(), 1u);
    EXPECT_EQ(second->QueuedCount(), 1u);
    EXPECT_TRUE(second->GetChain().IsEmpty());

    // root becomes empty once both readers are done. Both got the entry, so the second waited for
    // the first reader's mount rather than failing.
    ASSERT_TRUE(PumpUntil(root, [&] { return root.IsEmpty(); }));
    EXPECT_EQ(a.Text(), "from x");
    EXPECT_EQ(b.Text(), "from x");
}

TEST_F(FileArchive, MountsOfAReaderDeletedMidwayGoBackToPending)
{
    std::vector<uint8_t> index, body;
    std::string error;
    ASSERT_TRUE(PackArchive({{"y.txt", Bytes("from y")}}, "d_info.psb.m", MPackOptions{}, &index, &body, &error));
    data.Write("d_info.psb.m", index);
    data.Write("d_body.bin", body);
    MountArchive("d/", "d_info.psb.m", "d_body.bin", false);

    auto abandoned = std::make_unique<MDiskFileReadTask>();
    Slot lost;
    abandoned->AddRequest("d/y.txt.m", &lost.result, &lost.size, &lost.status, true, kFileReadBytes);
    // The reader's first frame moves the mount from pending to one live mount request. The checks
    // below run under the mount mutex because they read that shared state.
    abandoned->Update(); // its mount process takes the pending record
    {
        std::lock_guard lock(GetArchiveMountMutex());
        EXPECT_FALSE(HasPendingMountsLocked());
        EXPECT_EQ(LiveMountRequestsLocked(), 1);
    }
    // Deleting the reader cancels its request, puts the mount back into pending and leaves no live
    // mount request. The next reader can then mount the archive, as the last read shows.
    abandoned.reset();
    EXPECT_EQ(lost.status.load(), kFileReadCancelled);
    {
        std::lock_guard lock(GetArchiveMountMutex());
        EXPECT_TRUE(HasPendingMountsLocked());
        EXPECT_EQ(LiveMountRequestsLocked(), 0);
    }

    auto reader = std::make_unique<MDiskFileReadTask>();
    Slot found;
    reader->AddRequest("d/y.txt.m", &found.result, &found.size, &found.status, true, kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*reader));
    EXPECT_EQ(found.Text(), "from y");
}

TEST_F(FileArchive, FailedIndexesAreSkippedAndReadsGoOn)
{
    std::vector<uint8_t> index, body;
    std::string error;
    ASSERT_TRUE(PackArchive({{"ok.txt", Bytes("fine")}}, "good_info.psb.m", MPackOptions{}, &index, &body, &error));
    data.Write("good_info.psb.m", index);
    data.Write("good_body.bin", body);
    // Five mounts: one index file is absent, one is plain text, one is packed but is not a
    // document, one is good, and "short" uses the good index with a body cut in half.
    data.WriteText("bad_info.psb.m", "this is not a container");
    std::vector<uint8_t> notDocument = PackFileBytes(Bytes("neither a document"), "junk_info.psb.m", MPackOptions{});
    data.Write("junk_info.psb.m", notDocument);
    std::vector<uint8_t> truncatedBody = body;
    truncatedBody.resize(body.size() / 2);
    data.Write("short_body.bin", truncatedBody);

    MountArchive("missing/", "missing_info.psb.m", "missing_body.bin", false);
    MountArchive("bad/", "bad_info.psb.m", "bad_body.bin", false);
    MountArchive("junk/", "junk_info.psb.m", "junk_body.bin", false);
    MountArchive("good/", "good_info.psb.m", "good_body.bin", false);
    // Only the absent, plain-text and unpacked-but-not-a-document indexes fail to mount, giving
    // the three counted lines. "short" mounts and fails only when its entry is read.
    MountArchive("short/", "good_info.psb.m", "short_body.bin", false);
    LogCapture log;

    auto task = std::make_unique<MDiskFileReadTask>();
    Slot ok, inMissing, cut;
    task->AddRequest("good/ok.txt.m", &ok.result, &ok.size, &ok.status, true, kFileReadBytes);
    task->AddRequest("missing/ok.txt.m", &inMissing.result, &inMissing.size, &inMissing.status, true, kFileReadBytes);
    task->AddRequest("short/ok.txt.m", &cut.result, &cut.size, &cut.status, true, kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(ok.Text(), "fine");
    EXPECT_EQ(inMissing.status.load(), kFileReadFailed); // no archive, and no loose file of that name
    EXPECT_EQ(cut.status.load(), kFileReadFailed);       // the body ends inside the entry

    int mountFailures = 0;
    for (const std::string& line : log.Lines())
        mountFailures += line.rfind("cannot mount archive [", 0) == 0 ? 1 : 0;
    EXPECT_EQ(mountFailures, 3);
}

// An index's range is compared with its body before a buffer of its size is made: a damaged index
// claiming 4 GiB in a body of a few bytes takes no memory, and the entry and its archive are named.
TEST_F(FileArchive, AnEntryPastTheEndOfItsBodyIsRefusedBeforeItsBufferIsMade)
{
    // A body of 200000 bytes with "2345" at bytes 2..5 and "last" at 199996..199999. These are
    // what "fits" and "to the end" must return.
    std::string body(200000, 'b');
    body.replace(2, 4, "2345");
    body.replace(body.size() - 4, 4, "last");
    data.WriteText("claims_body.bin", body);
    // Ends of each range: huge 0 + 0xFFFFFFFF = 4294967295; past 100000 + 100001 = 200001; beyond
    // 4000000000 + 100000 = 4000100000. All three are refused before any buffer is made. short
    // past ends at 200001 too, but fails only when read. to the end ends at exactly 200000 and is
    // accepted.
    ParseArchiveIndex("c/", "claims_body.bin",
                      IndexDocument({{"huge", {0, 0xFFFFFFFF}},
                                     {"past", {100000, 100001}},
                                     {"beyond", {4000000000, 100000}},
                                     {"short past", {199999, 2}},
                                     {"fits", {2, 4}},
                                     {"to the end", {100000, 100000}}},
                                    {".m"}),
                      true);
    struct Case {
        const char* request;
        // The line field holds the whole expected log, or an empty string when nothing is logged.
        const char* ending; // the read's last 4 bytes; nullptr: refused
        const char* line;
    };
    const Case cases[] = {
        {"c/huge.m", nullptr,
         "damaged archive entry [huge.m] in [c/]: it ends at byte 4294967295 of its body [claims_body.bin], which "
         "has 200000 bytes.\n"},
        {"c/past", nullptr,
         "damaged archive entry [past] in [c/]: it ends at byte 200001 of its body [claims_body.bin], which has "
         "200000 bytes.\n"},
        {"c/beyond", nullptr,
         "damaged archive entry [beyond] in [c/]: it ends at byte 4000100000 of its body [claims_body.bin], which "
         "has 200000 bytes.\n"},
        // Too small to take memory: it fails when read, saying why.
        {"c/short past", nullptr,
         "cannot read file [claims_body.bin] (the body of the archive mounted as [c/], read for [c/short past]): 2 "
         "bytes from byte 199999 were asked, and it has 200000 bytes.\n"},
        {"c/fits", "2345", ""},
        {"c/to the end", "last", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        LogCapture log;
        ResetPeakMemory();
        // The peak is reset before each case, so a buffer near the 4 GiB a damaged range claims
        // would exceed the 100 MB bound below.
        const long before = PeakMemoryMB();
        auto task = std::make_unique<MDiskFileReadTask>();
        Slot slot;
        task->AddRequest(c.request, &slot.result, &slot.size, &slot.status, false, kFileReadBytes);
        ASSERT_TRUE(PumpUntilFinished(*task));
        EXPECT_LT(PeakMemoryMB() - before, 100) << "MB taken by the read";
        std::string lines;
        for (const std::string& line : log.Lines())
            lines += line;
        if (c.ending) {
            // Compares the last 4 bytes. The max keeps the start from wrapping below zero when
            // fewer than 4 bytes came back.
            EXPECT_EQ(slot.Text().substr(std::max<size_t>(slot.size, 4) - 4), c.ending);
        } else {
            EXPECT_EQ(slot.status.load(), kFileReadFailed);
        }
        EXPECT_EQ(lines, c.line);
    }
}

// An archive that cannot be mounted is named on one line, its prefix and index name holding control
// bytes shown escaped.
TEST_F(FileArchive, AnArchiveThatCannotBeMountedIsNamedOnItsLine)
{
    // The prefix and index name hold control bytes. No such index file exists, so the mount fails
    // and its line must show those bytes escaped, with no raw escape byte.
    MountArchive("a\n\x1b[2J/", "a\n\x1b[2J_info.psb.m", "a_body.bin", false);
    LogCapture log;
    auto task = std::make_unique<MDiskFileReadTask>();
    Slot inMissing;
    task->AddRequest("a\n\x1b[2J/ok.txt.m", &inMissing.result, &inMissing.size, &inMissing.status, true,
                     kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(inMissing.status.load(), kFileReadFailed);
    std::string lines;
    for (const std::string& line : log.Lines())
        lines += line;
    EXPECT_NE(lines.find("cannot mount archive [a\\n\\x1b[2J/] from [a\\n\\x1b[2J_info.psb.m]: "), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find('\x1b'), std::string::npos) << lines;
}

// An entry that does not unpack is blamed on the key only while the key is in doubt: read with the
// key its archive's index unpacked with, the entry was packed for another name or its bytes are
// damaged, and the log says so; read by its name without ".m", which orvek-pack archive does not
// pack its entries for, the line says how an entry is read.
TEST_F(FileArchive, EntryThatFailsUnderTheIndexKeyIsDamaged)
{
    const std::string text(400, 'x');
    MPackOptions options;
    options.key = kKey;
    options.blockLength = 32;
    std::vector<uint8_t> index, body;
    std::string error;
    ASSERT_TRUE(PackArchive({{"main.nut", Bytes(text)}}, "arc_info.psb.m", options, &index, &body, &error)) << error;
    // Eight bytes in the middle of the body are altered, which damages the entry but leaves the
    // index intact.
    std::vector<uint8_t> damaged = body;
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 8; ++i)
        damaged[i] ^= 0xA5;
    data.Write("arc_info.psb.m", index);

    constexpr const char* kDamaged =
        "cannot unpack [arc/main.nut.m]: damaged archive entry, or one packed for another name: the archive's index "
        "unpacked with the configured ARCHIVE_KEY and ARCHIVE_KEY_LENGTH, so the entry's bytes in the body file are "
        "damaged, or the entry was stored (orvek-pack archive --store) packed for a name other than arc/main.nut.m\n";
    constexpr const char* kWithoutSuffix =
        "cannot unpack [arc/main.nut]: damaged archive entry, or one packed for another name: the archive's index "
        "unpacked with the configured ARCHIVE_KEY and ARCHIVE_KEY_LENGTH; the entries of orvek-pack archive are "
        "packed for the name with \".m\", as Resource.load(\"arc/main.nut\") asks for them (Resource.loadRaw and "
        "Sound.load read the entries of orvek-pack archive --store, packed by orvek-pack file --name arc/main.nut), "
        "or the entry's bytes in the body file are damaged\n";
    constexpr const char* kOtherKey = "it was most likely packed with another key or for another name";
    struct Case {
        const char* name;
        bool damagedBody;
        const char* readerKey; // the entry's reader; the index is read with kKey
        const char* request;
        int status;
        const char* logged; // null: nothing logged
    };
    const Case cases[] = {
        {"intact entry", false, kKey, "arc/main.nut.m", kFileReadDone, nullptr},
        {"8 bytes flipped, read with the index's key", true, kKey, "arc/main.nut.m", kFileReadUnpackFailed, kDamaged},
        {"intact entry read by its name without .m", false, kKey, "arc/main.nut", kFileReadUnpackFailed,
         kWithoutSuffix},
        {"intact entry read with another key than the index's", false, "a0b1c2d3e4f50", "arc/main.nut.m",
         kFileReadUnpackFailed, kOtherKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Mounts are reset for each case, so the body written next is mounted afresh.
        ResetArchiveMounts();
        data.Write("arc_body.bin", c.damagedBody ? damaged : body);
        MountArchive("arc/", "arc_info.psb.m", "arc_body.bin", false);
        // Per the existing comment below, a task takes the default key when it is made. This task
        // reads the entry with the case's key, and the reset that follows keeps kKey for the mount
        // process.
        MFileReadTask::SetDefaultArchiveKey(c.readerKey, 32);
        auto task = std::make_unique<MDiskFileReadTask>();
        MFileReadTask::SetDefaultArchiveKey(kKey, 32); // for the mount process's reader, made later
        Slot slot;
        LogCapture log;
        task->AddRequest(c.request, &slot.result, &slot.size, &slot.status, true, kFileReadBytes);
        ASSERT_TRUE(PumpUntilFinished(*task));
        EXPECT_EQ(slot.status.load(), c.status);
        if (c.status == kFileReadDone) {
            EXPECT_EQ(slot.Text(), text);
        }
        if (!c.logged) {
            EXPECT_TRUE(log.Lines().empty());
            continue;
        }
        ASSERT_EQ(log.Lines().size(), 1u);
        // The other-key case checks only that the line holds that text and never says "damaged".
        // The remaining cases compare the whole line.
        if (c.logged == kOtherKey) {
            EXPECT_NE(log.Lines()[0].find(c.logged), std::string::npos) << log.Lines()[0];
            EXPECT_EQ(log.Lines()[0].find("damaged"), std::string::npos) << log.Lines()[0];
        } else {
            EXPECT_EQ(log.Lines()[0], c.logged);
        }
    }
}

TEST_F(FileArchive, OldOrMissingVersionStillMounts)
{
    // "2.0" writes a newer version, and "none" leaves the member out. Each still mounts and
    // redirects "v/e", but logs one line saying the version is too new or too old.
    for (const char* version : {"2.0", "none"}) {
        ResetArchiveMounts();
        PSBWriterValue root;
        root.Member("id").SetString("archive");
        if (std::string(version) == "2.0")
            root.Member("version").SetFloat(2.0f);
        root.Member("expire_suffix_list").SetList();
        // Here the range is built with SetInt through nested Member and Append calls, not SetList
        // with SetLong, and the index still parses.
        PSBWriterValue& range = root.Member("file_info").Member("e");
        range.Append().SetInt(1);
        range.Append().SetInt(2);
        std::vector<uint8_t> bytes;
        PSBWriter().WriteToBytes(&bytes, root);
        LogCapture log;
        ParseArchiveIndex("v/", "v.bin", new PSBObject(bytes.data(), bytes.size(), kPSBCopied), false);
        MFileReadRequest request;
        request.path = "v/e";
        MFileReadTask::ResolveArchivePath(request);
        EXPECT_EQ(request.path, "v.bin") << version;
        ASSERT_EQ(log.Lines().size(), 1u) << version;
        EXPECT_NE(log.Lines()[0].find(std::string(version) == "2.0" ? "too new" : "too old"), std::string::npos);
    }
}

} // namespace
