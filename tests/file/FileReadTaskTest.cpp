// The queued reader with the disk reader: statuses, cancelling, ordering, delivery kinds,
// containers and scrambling, search directories and the mended failure paths.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "src/core/base/MEndRequest.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MContainerCodec.h"
#include "tests/base/FifoWatchdog.h"
#include "tests/file/FileReaderHarness.h"

namespace {

using namespace filetest;

constexpr const char* kKey = "0123456789abc";

// One request's slots.
struct Slot {
    void* result = nullptr;
    uint32_t size = 0;
    MFileReadStatusSlot status{-1};

    std::string Text() const { return std::string(static_cast<const char*>(result), size); }
    ~Slot()
    {
        if (result != nullptr && documentResult)
            delete static_cast<PSBObject*>(result);
        else
            std::free(result);
    }
    bool documentResult = false;
};

// The game's end as the readers meet it: a save asked for on their worker, queued behind their
// batch, is finished with the saves kept to the end, and the reads nobody takes are given up.
void EndTheGameWithASave()
{
    struct Save {
        void Run() { ran = true; }
        bool ran = false;
    };
    Save save;
    MBgCallTask0<Save> asked(MFileReadTask::kWorkerIndex, &save, &Save::Run);
    asked.KeepToTheEnd();
    EXPECT_EQ(MBgTask::FinishKeptTasks(), 1u);
    EXPECT_TRUE(save.ran);
}

// Records the order in which requests are started.
class RecordingReader : public MDiskFileReadTask {
public:
    std::vector<std::string>* started = nullptr;

protected:
    void ReadRequest(MFileReadRequest& request) override
    {
        if (started != nullptr)
            started->push_back(request.name);
        MDiskFileReadTask::ReadRequest(request);
    }
};

class FileReadTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetReaderState();
        SetFirstSearchDirectory(data.AsDirectory());
    }
    void TearDown() override { ResetReaderState(); }

    ScratchDir data{"data"};
    ScratchDir web{"web"};
};

TEST_F(FileReadTask, BatchDeliversBytesFromTheLastSearchDirectoryAndReportsMissingFilesOnce)
{
    AddSearchDirectory(web.AsDirectory());
    data.WriteText("a.txt", "alpha");
    data.WriteText("dir/b.txt", "beta");
    data.WriteText("both.txt", "from data");
    web.WriteText("both.txt", "from web");
    LogCapture log;

    auto task = std::make_unique<MDiskFileReadTask>();
    Slot a, missing, b, both;
    const struct {
        const char* path;
        Slot* slot;
    } requests[] = {{"a.txt", &a}, {"missing.txt", &missing}, {"dir\\\\b.txt", &b}, {"both.txt", &both}};
    for (const auto& r : requests) {
        task->AddRequest(r.path, &r.slot->result, &r.slot->size, &r.slot->status, false, kFileReadBytes);
        EXPECT_EQ(r.slot->status.load(), kFileReadQueued) << r.path;
    }
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_FALSE(task->HasFailed());

    EXPECT_EQ(a.status.load(), kFileReadDone);
    EXPECT_EQ(a.Text(), "alpha");
    EXPECT_EQ(b.status.load(), kFileReadDone);
    EXPECT_EQ(b.Text(), "beta");
    EXPECT_EQ(both.Text(), "from web");
    EXPECT_EQ(missing.status.load(), kFileReadFailed);
    EXPECT_EQ(missing.result, nullptr);
    EXPECT_EQ(log.Count("cannot find file [missing.txt].\n"), 1);
}

TEST_F(FileReadTask, CancelledRequestsAreNeverReadAndTakenOnesCannotBeCancelled)
{
    data.WriteText("keep.txt", "keep");
    data.WriteText("drop.txt", "drop");
    std::vector<std::string> started;
    auto task = std::make_unique<RecordingReader>();
    task->started = &started;
    Slot keep, drop;
    const uint32_t keepId = task->AddRequest("keep.txt", &keep.result, &keep.size, &keep.status, false, kFileReadBytes);
    const uint32_t dropId = task->AddRequest("drop.txt", &drop.result, &drop.size, &drop.status, false, kFileReadBytes);
    EXPECT_EQ(keepId, 0u);
    EXPECT_EQ(dropId, 1u);

    EXPECT_TRUE(task->CancelRequest(dropId));
    EXPECT_EQ(drop.status.load(), kFileReadCancelled);
    EXPECT_FALSE(task->CancelRequest(dropId)); // gone
    EXPECT_FALSE(task->CancelRequest(77));     // never existed

    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(keep.Text(), "keep");
    EXPECT_FALSE(task->CancelRequest(keepId)); // taken by the worker and done
    EXPECT_EQ(keep.status.load(), kFileReadDone);
    EXPECT_EQ(drop.status.load(), kFileReadCancelled);
    EXPECT_EQ(drop.result, nullptr);
    EXPECT_EQ(started, std::vector<std::string>{"keep.txt"});
}

// Reads nobody will take are given up: while the game's end finishes the saves asked for (which
// wait behind the reads on the same worker; no script takes a result after), and once the task
// is being deleted. The read in progress then ends without its bytes, every request not read is
// cancelled, and nothing is read after it.
TEST_F(FileReadTask, ReadsNobodyTakesAreGivenUp)
{
    // Stands still as the read of the second request starts, until it is given up.
    class StallingReader : public RecordingReader {
    public:
        std::atomic<bool> secondStarted{false};
        // As every platform reader: the batch stops before this class's part goes.
        ~StallingReader() override { StopBatch(); }

    protected:
        void ReadRequest(MFileReadRequest& request) override
        {
            RecordingReader::ReadRequest(request);
            if (started->size() != 2)
                return;
            secondStarted = true;
            for (int i = 0; i < 10000 && !ReadAbandoned(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    for (int i = 1; i <= 4; ++i)
        data.WriteText(std::to_string(i) + ".txt", std::string(100000, static_cast<char>('0' + i)));
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "the task deleted during the second read" : "the end during the second read");
        std::vector<std::string> started;
        auto task = std::make_unique<StallingReader>();
        task->started = &started;
        Slot slots[4];
        for (int i = 0; i < 4; ++i)
            task->AddRequest(std::to_string(i + 1) + ".txt", &slots[i].result, &slots[i].size, &slots[i].status, false,
                             kFileReadBytes);
        ASSERT_TRUE(PumpUntil(*task, [&] { return task->secondStarted.load(); }));
        if (deleted) {
            task.reset(); // waits for the batch, which gives the second read up
        } else {
            EndTheGameWithASave();
            ASSERT_TRUE(PumpUntilFinished(*task));
            ResetEndRequest();
        }
        EXPECT_EQ(started, (std::vector<std::string>{"1.txt", "2.txt"}));
        EXPECT_EQ(slots[0].status.load(), kFileReadDone);
        EXPECT_NE(slots[0].result, nullptr);
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(slots[i].status.load(), kFileReadCancelled) << i;
            EXPECT_EQ(slots[i].result, nullptr) << i;
        }
    }
    // Once the end has finished the saves, reads are read again (a game that goes on).
    data.WriteText("after.txt", "after");
    auto task = std::make_unique<MDiskFileReadTask>();
    Slot after;
    task->AddRequest("after.txt", &after.result, &after.size, &after.status, false, kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(after.Text(), "after");
}

// Bytes this process has had from the system's reads so far (every thread's).
uint64_t BytesReadByThisProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// The disk reader's own pieces give a large read up once the game's end asks for it: a 64 MiB file
// whose read has started (opened, its buffer made) reads no more than one piece of its bytes, and
// a packed container that unpacks to more than one piece of its own (17 MiB) is given up before
// its unpacking goes on. Neither is handed out.
TEST_F(FileReadTask, LargeReadsAreGivenUpWithinAPiece)
{
    constexpr uint64_t kPiece = 8u << 20; // the reader's piece of a read, this test's bound
    // Stands still where the end is asked: as the read has started, or before the bytes read are
    // unpacked; until the read is given up.
    class EndingReader : public MDiskFileReadTask {
    public:
        bool stallInUnpack = false;
        std::atomic<bool> stalled{false};
        ~EndingReader() override { StopBatch(); }

    protected:
        void ReadRequest(MFileReadRequest& request) override
        {
            MDiskFileReadTask::ReadRequest(request);
            if (!stallInUnpack)
                Stall();
        }
        int Unpack(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize, uint32_t id) override
        {
            if (stallInUnpack)
                Stall();
            return MDiskFileReadTask::Unpack(bytes, size, out, outSize, id);
        }

    private:
        void Stall()
        {
            stalled = true;
            for (int i = 0; i < 10000 && !ReadAbandoned(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    std::vector<uint8_t> unpacked((17u << 20) + 5);
    for (size_t i = 0; i < unpacked.size(); ++i)
        unpacked[i] = static_cast<uint8_t>(i / 4096);
    data.Write("large.bin", std::vector<uint8_t>(64u << 20, 9));
    data.Write("large.m", PackContainer(unpacked.data(), unpacked.size()));
    struct Case {
        const char* name;
        const char* file;
        bool unpack;
    };
    const Case cases[] = {
        {"a 64 MiB file, the end asked as its read starts", "large.bin", false},
        {"a container of 17 MiB, the end asked before its unpacking", "large.m", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = std::make_unique<EndingReader>();
        task->stallInUnpack = c.unpack;
        Slot slot;
        const uint64_t before = BytesReadByThisProcess();
        task->AddRequest(c.file, &slot.result, &slot.size, &slot.status, c.unpack, kFileReadBytes);
        ASSERT_TRUE(PumpUntil(*task, [&] { return task->stalled.load(); }));
        EndTheGameWithASave();
        ASSERT_TRUE(PumpUntilFinished(*task));
        ResetEndRequest();
        const uint64_t read = BytesReadByThisProcess() - before;
        EXPECT_EQ(slot.status.load(), kFileReadCancelled);
        EXPECT_EQ(slot.result, nullptr);
        EXPECT_LE(read, c.unpack ? std::filesystem::file_size(data.Path() / c.file) + kPiece : kPiece)
            << "bytes read after the end was asked";
    }
}

TEST_F(FileReadTask, SorterDecidesTheReadOrder)
{
    struct Reverse : MFileReadTaskSorter {
        void Sort(MFileReadQueue& queue) override { std::reverse(queue.begin(), queue.end()); }
    };
    std::vector<std::string> started;
    auto task = std::make_unique<RecordingReader>();
    task->started = &started;
    task->AttachSorter(std::make_unique<Reverse>());
    Slot slots[3];
    const char* names[3] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        data.WriteText(names[i], names[i]);
        task->AddRequest(names[i], &slots[i].result, &slots[i].size, &slots[i].status, false, kFileReadBytes);
    }
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(started, (std::vector<std::string>{"three", "two", "one"}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(slots[i].Text(), names[i]);
}

TEST_F(FileReadTask, DocumentsAreAdoptedOrMadeByTheTexturedFactory)
{
    data.Write("doc.psb", SmallDocument("hello", 7));
    data.WriteText("broken.psb", "PSB\0 this is not a document");
    data.WriteText("bro\nken\x1b[2J.psb", "PSB\0 this is not a document");
    static int factoryCalls = 0;
    factoryCalls = 0;
    struct Textured : PSBObject {
        Textured(uint8_t* bytes, uint32_t size, const std::string& name) : PSBObject(bytes, size, kPSBAdopted)
        {
            SetName(name);
            ++factoryCalls;
        }
    };
    SetTexturedDocumentFactory([](uint8_t* bytes, uint32_t size, const std::string& name) -> PSBObject* {
        return new Textured(bytes, size, name);
    });

    struct Case {
        const char* name;
        bool autoExtract;
        const char* path;
        int status;
        int factoryCalls;
    };
    const Case cases[] = {
        {"extraction on: textured document", true, "doc.psb", kFileReadDone, 1},
        {"extraction off: plain document", false, "doc.psb", kFileReadDone, 0},
        {"damaged document is refused", false, "broken.psb", kFileReadUnpackFailed, 0},
        {"damaged document whose name holds control bytes", false, "bro\nken\x1b[2J.psb", kFileReadUnpackFailed, 0},
    };
    for (const Case& c : cases) {
        factoryCalls = 0;
        SetPSBTexAutoExtract(c.autoExtract);
        LogCapture log;
        auto task = std::make_unique<MDiskFileReadTask>();
        Slot slot;
        slot.documentResult = true;
        task->AddRequest(c.path, &slot.result, nullptr, &slot.status, false, kFileReadDocument);
        ASSERT_TRUE(PumpUntilFinished(*task)) << c.name;
        EXPECT_EQ(slot.status.load(), c.status) << c.name;
        EXPECT_EQ(factoryCalls, c.factoryCalls) << c.name;
        if (c.status != kFileReadDone) {
            EXPECT_EQ(slot.result, nullptr) << c.name;
            ASSERT_EQ(log.Lines().size(), 1u) << c.name;
            std::string shown = c.path;
            for (const auto& [control, escaped] : {std::pair{"\n", "\\n"}, std::pair{"\x1b", "\\x1b"}}) {
                for (size_t at = shown.find(control); at != std::string::npos; at = shown.find(control, at))
                    shown.replace(at, 1, escaped);
            }
            EXPECT_EQ(log.Lines()[0].rfind("damaged document [" + shown + "]: psb: ", 0), 0u)
                << c.name << ": " << log.Lines()[0];
            continue;
        }
        auto* document = static_cast<PSBObject*>(slot.result);
        ASSERT_NE(document, nullptr) << c.name;
        EXPECT_EQ(document->Mode(), kPSBAdopted) << c.name;
        EXPECT_EQ(dynamic_cast<Textured*>(document) != nullptr, c.factoryCalls == 1) << c.name;
        EXPECT_STREQ(document->Root().GetKey("name").ToString(), "hello") << c.name;
        EXPECT_EQ(document->Root().GetKey("n").ToInt(), 7) << c.name;
        EXPECT_EQ(document->Name(), c.path) << c.name; // for messages about its contents
    }
}

TEST_F(FileReadTask, ContainersAreDescrambledWithTheTaskKeyThenUnpacked)
{
    const std::vector<uint8_t> text = Bytes("scrambled text that the game reads");
    MPackOptions scrambled;
    scrambled.key = kKey;
    scrambled.blockLength = 16;
    data.Write("s/Scrambled.txt.m", PackFileBytes(text, "Scrambled.txt.m", scrambled));
    data.Write("plain.txt.m", PackFileBytes(text, "plain.txt.m", MPackOptions{}));
    data.Write("raw.txt", text);
    std::vector<uint8_t> damaged = PackFileBytes(text, "plain.txt.m", MPackOptions{});
    damaged.resize(damaged.size() - 6);
    data.Write("damaged.m", damaged);
    MPackOptions otherKey = scrambled;
    otherKey.key = "a0b1c2d3e4f50";
    data.Write("s/Other.txt.m", PackFileBytes(text, "Other.txt.m", otherKey));
    data.Write("s/Renamed.txt.m", PackFileBytes(text, "Scrambled.txt.m", scrambled));

    // A failure names its likely cause: a key other than the packer's, or a name other than the
    // one the file was packed for (the key block is made of both), when the bytes were
    // descrambled; a missing key when a container could not be read without one; a file that is
    // no container at all is not packed.
    constexpr const char* kWrongKey =
        "did not unpack with the configured ARCHIVE_KEY and ARCHIVE_KEY_LENGTH; it was "
        "most likely packed with another key or for another name";
    constexpr const char* kWrongName =
        "cannot unpack [s/Renamed.txt.m]: the container did not unpack with the configured ARCHIVE_KEY and "
        "ARCHIVE_KEY_LENGTH; it was most likely packed with another key or for another name (orvek-pack --key and "
        "--block must match them, and a file must be packed for the name it is read by, s/Renamed.txt.m: orvek-pack "
        "file --name s/Renamed.txt.m, or an archive's index left under the name orvek-pack archive wrote it to)\n";
    constexpr const char* kNoKey = "packed with an archive key while the configuration gives none";
    constexpr const char* kNotPacked =
        "cannot unpack [raw.txt]: it is not packed (a packed file starts with \"mdf\"): the engine unpacks what it "
        "reads here; orvek-pack file packs a file, orvek-pack archive without --store the files of an archive\n";
    struct Case {
        const char* name;
        uint32_t block;
        const char* path;
        int status;
        const char* logged; // null: nothing logged
    };
    const Case cases[] = {
        {"right key", 16, "s/Scrambled.txt.m", kFileReadDone, nullptr},
        {"name case does not matter", 16, "s/SCRAMBLED.TXT.M", kFileReadDone, nullptr},
        {"packed with another key", 16, "s/Other.txt.m", kFileReadUnpackFailed, kWrongKey},
        {"packed for another name", 16, "s/Renamed.txt.m", kFileReadUnpackFailed, kWrongName},
        {"block 0: scrambled fails to unpack", 0, "s/Scrambled.txt.m", kFileReadUnpackFailed, kNoKey},
        {"block 0: plain container unpacks", 0, "plain.txt.m", kFileReadDone, nullptr},
        {"key set: plain container is scrambled by it and fails", 16, "plain.txt.m", kFileReadUnpackFailed, kWrongKey},
        {"not a container", 16, "raw.txt", kFileReadUnpackFailed, kNotPacked},
        {"not a container, no key", 0, "raw.txt", kFileReadUnpackFailed, kNotPacked},
        {"damaged stream", 0, "damaged.m", kFileReadUnpackFailed, kNoKey},
    };
    for (const Case& c : cases) {
        if (std::string(c.path) == "s/SCRAMBLED.TXT.M")
            data.Write("s/SCRAMBLED.TXT.M", PackFileBytes(text, "Scrambled.txt.m", scrambled));
        MFileReadTask::SetDefaultArchiveKey(kKey, c.block);
        auto task = std::make_unique<MDiskFileReadTask>();
        MFileReadTask::SetDefaultArchiveKey("", 0); // copied at creation: later changes do not matter
        EXPECT_EQ(task->GetKeyBlockLength(), c.block);
        Slot slot;
        LogCapture log;
        task->AddRequest(c.path, &slot.result, &slot.size, &slot.status, true, kFileReadBytes);
        ASSERT_TRUE(PumpUntilFinished(*task)) << c.name;
        EXPECT_EQ(slot.status.load(), c.status) << c.name;
        if (c.logged) {
            ASSERT_EQ(log.Lines().size(), 1u) << c.name;
            EXPECT_NE(log.Lines()[0].find(c.logged), std::string::npos) << c.name << ": " << log.Lines()[0];
        } else {
            EXPECT_TRUE(log.Lines().empty()) << c.name;
        }
        if (c.status == kFileReadDone) {
            EXPECT_EQ(slot.Text(), "scrambled text that the game reads") << c.name;
        } else {
            EXPECT_EQ(slot.result, nullptr) << c.name;
        }
    }
}

// A container whose stream ends before the size its header states is a damaged file: it is never
// delivered short, whether the bytes or a document were asked for, and the failure is logged once.
TEST_F(FileReadTask, ContainersShorterThanTheirHeaderFailToUnpack)
{
    const std::vector<uint8_t> document = SmallDocument("hello", 7);
    std::vector<uint8_t> shortContainer = PackFileBytes(document, "short.psb.m", MPackOptions{});
    shortContainer[4] = static_cast<uint8_t>(shortContainer[4] + 16); // the stream holds 16 bytes fewer
    data.Write("short.psb.m", shortContainer);

    for (const uint32_t kind : {uint32_t{kFileReadBytes}, uint32_t{kFileReadDocument}}) {
        SetPSBTexAutoExtract(false);
        LogCapture log;
        auto task = std::make_unique<MDiskFileReadTask>();
        Slot slot;
        slot.documentResult = kind == kFileReadDocument;
        task->AddRequest("short.psb.m", &slot.result, &slot.size, &slot.status, true, kind);
        ASSERT_TRUE(PumpUntilFinished(*task)) << kind;
        EXPECT_EQ(slot.status.load(), kFileReadUnpackFailed) << kind;
        EXPECT_EQ(slot.result, nullptr) << kind;
        ASSERT_EQ(log.Lines().size(), 1u) << kind;
        EXPECT_NE(log.Lines()[0].find("cannot unpack [short.psb.m]"), std::string::npos) << log.Lines()[0];
    }
}

TEST_F(FileReadTask, RangesShortReadsAndAbsolutePaths)
{
    data.WriteText("ten.bin", "0123456789");
    ScratchDir elsewhere("elsewhere");
    const std::string absolute = elsewhere.WriteText("outside.txt", "outside").string();

    struct Case {
        const char* name;
        std::string path;
        uint64_t offset;
        uint64_t size;
        int status;
        const char* text;
        std::string missing = {}; // the name the line of a file not found shows, if one is expected
        std::string why = {};     // the line of a read that failed otherwise, if one is expected
    };
    const Case cases[] = {
        {"whole file", "ten.bin", 0, 0, kFileReadDone, "0123456789"},
        {"offset to the end", "ten.bin", 6, 0, kFileReadDone, "6789"},
        {"offset and size", "ten.bin", 2, 3, kFileReadDone, "234"},
        {"offset at the end", "ten.bin", 10, 0, kFileReadDone, ""},
        {"offset past the end",
         "ten.bin",
         11,
         0,
         kFileReadFailed,
         nullptr,
         {},
         "cannot read file [ten.bin]: it was asked from byte 11, and it has 10 bytes.\n"},
        {"short read: size past the end",
         "ten.bin",
         4,
         20,
         kFileReadFailed,
         nullptr,
         {},
         "cannot read file [ten.bin]: 20 bytes from byte 4 were asked, and it has 10 bytes.\n"},
        {"short read: one byte past the end",
         "ten.bin",
         4,
         7,
         kFileReadFailed,
         nullptr,
         {},
         "cannot read file [ten.bin]: 7 bytes from byte 4 were asked, and it has 10 bytes.\n"},
        {"a range up to the end exactly", "ten.bin", 4, 6, kFileReadDone, "456789"},
        {"absolute path outside the search directories", absolute, 0, 0, kFileReadDone, "outside"},
        {"a \"..\" part never leaves the search directories", "sub/../ten.bin", 0, 0, kFileReadFailed, nullptr},
        // The system would read these names up to the zero byte: ten.bin and outside.txt. The line
        // shows them whole, not as the names of files that are there.
        {"a relative name holding a zero byte", std::string("ten.bin\0.m", 10), 0, 0, kFileReadFailed, nullptr,
         "ten.bin\\0.m"},
        {"an absolute name holding a zero byte", absolute + std::string("\0.m", 3), 0, 0, kFileReadFailed, nullptr,
         absolute + "\\0.m"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        auto task = std::make_unique<MDiskFileReadTask>();
        Slot slot;
        const uint32_t id = task->AddRequest(c.path, &slot.result, &slot.size, &slot.status, false, kFileReadBytes);
        ASSERT_TRUE(task->SetRequestRange(id, c.offset, c.size));
        ASSERT_TRUE(PumpUntilFinished(*task)) << c.name;
        EXPECT_EQ(slot.status.load(), c.status) << c.name;
        if (c.text != nullptr) {
            EXPECT_EQ(slot.Text(), c.text) << c.name;
        } else {
            EXPECT_EQ(slot.result, nullptr) << c.name;
        }
        if (!c.missing.empty()) {
            EXPECT_EQ(log.Count("cannot find file [" + c.missing + "].\n"), 1) << c.name;
        }
        if (!c.why.empty()) {
            EXPECT_EQ(log.Lines(), std::vector<std::string>{c.why}) << c.name;
        }
        if (c.status == kFileReadDone) {
            EXPECT_TRUE(log.Lines().empty()) << c.name;
        }
    }
}

// A file cut short while it is read (its buffer made for the size it had) fails with a line saying
// so, never with its missing bytes: read whole, cut to some bytes or to none, and a range of it that
// the cut reaches into. A large file is read in pieces, and the line counts from the piece where the
// end came.
TEST_F(FileReadTask, AFileCutShortWhileItIsReadSaysSo)
{
    // Cuts the file to `keep` bytes once its read has started.
    class CuttingReader : public MDiskFileReadTask {
    public:
        std::filesystem::path file;
        uint64_t keep = 0;

    protected:
        void ReadRequest(MFileReadRequest& request) override
        {
            MDiskFileReadTask::ReadRequest(request);
            std::filesystem::resize_file(file, keep);
        }
    };
    constexpr uint64_t kLarge = (20u << 20) + 3; // more than two pieces of the reader's
    struct Case {
        const char* name;
        uint64_t size;
        uint64_t keep;
        uint64_t offset, count; // the range asked (count 0: to the end)
        std::string line;
    };
    const Case cases[] = {
        {"read whole, cut to half", 1000, 500, 0, 0,
         "cannot read file [cut.bin]: it was cut short while it was read: it ended at byte 500 of the 1000 it had "
         "when its read began (it has 500 bytes now).\n"},
        {"read whole, cut to nothing", 1000, 0, 0, 0,
         "cannot read file [cut.bin]: it was cut short while it was read: it ended at byte 0 of the 1000 it had when "
         "its read began (it has 0 bytes now).\n"},
        {"read whole, cut one byte short", 1000, 999, 0, 0,
         "cannot read file [cut.bin]: it was cut short while it was read: it ended at byte 999 of the 1000 it had "
         "when its read began (it has 999 bytes now).\n"},
        {"read from an offset, cut", 1000, 600, 100, 0,
         "cannot read file [cut.bin]: it was cut short while it was read: it ended at byte 600 of the 1000 it had "
         "when its read began (it has 600 bytes now).\n"},
        {"a range the cut reaches into", 1000, 300, 200, 400,
         "cannot read file [cut.bin]: 400 bytes from byte 200 were asked, and it has 300 bytes.\n"},
        {"a large file read whole, cut in its third piece", kLarge, (16u << 20) + 7, 0, 0,
         "cannot read file [cut.bin]: it was cut short while it was read: it ended at byte 16777223 of the 20971523 "
         "it had when its read began (it has 16777223 bytes now).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data.Write("cut.bin", std::vector<uint8_t>(c.size, 7));
        LogCapture log;
        auto task = std::make_unique<CuttingReader>();
        task->file = data.Path() / "cut.bin";
        task->keep = c.keep;
        Slot slot;
        const uint32_t id = task->AddRequest("cut.bin", &slot.result, &slot.size, &slot.status, false, kFileReadBytes);
        ASSERT_TRUE(task->SetRequestRange(id, c.offset, c.count));
        ASSERT_TRUE(PumpUntilFinished(*task));
        EXPECT_EQ(slot.status.load(), kFileReadFailed);
        EXPECT_EQ(slot.result, nullptr);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    }
}

// A name that is there but is no regular file fails its read at once with one line naming it,
// wherever the reader meets it: in the web data folder (also where it hides a data file of the
// same name), as an absolute name, as a mounted archive's index or body (a body also when it is
// missing, named with the archive's mount and the name read). A FIFO's open would wait
// for a writer forever, holding every later read of the worker and, at exit, the main thread that
// waits for the batch. The next read of the same task works and the task ends. A folder holds no
// file of its name: one in the web data folder is passed over for the data file, as a missing
// file is, and is named only when nothing else is found.
TEST_F(FileReadTask, NamesThatAreNoRegularFilesFailAtOnceAndTheNextReadWorks)
{
    AddSearchDirectory(web.AsDirectory());
    ScratchDir elsewhere("elsewhere");
    data.WriteText("ok.txt", "fine");
    data.WriteText("data.txt", "data file");
    std::filesystem::create_directories(data.Path() / "folder");
    const auto fifo = [](const std::filesystem::path& path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path.string();
    };
    const std::string webFifo = fifo(web.Path() / "fifo.bin");
    const std::string forgedFifo = fifo(web.Path() / "fifo\n\x1b[2J.bin");
    const std::string shadow = fifo(web.Path() / "data.txt");
    const std::string absolute = fifo(elsewhere.Path() / "abs.fifo");
    const std::string index = fifo(data.Path() / "fifo_info.psb.m");
    const std::string body = fifo(data.Path() / "fifo_body.bin");
    const std::string socketPath = (web.Path() / "socket.bin").string();
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    data.WriteText("shadowed.txt", "under a folder");
    std::filesystem::create_directories(web.Path() / "shadowed.txt");
    std::vector<uint8_t> packedIndex, packedBody;
    std::string error;
    ASSERT_TRUE(PackArchive({{"x.txt", Bytes("in the archive")}}, "body_info.psb.m", MPackOptions{}, &packedIndex,
                            &packedBody, &error))
        << error;
    data.Write("body_info.psb.m", packedIndex);

    struct Case {
        const char* name;
        std::string path;
        std::string line;
        std::vector<std::string> mount = {}; // prefix, index and body of an archive mounted first
    };
    const Case cases[] = {
        {"a FIFO in the web data folder", "fifo.bin",
         "cannot read file [" + webFifo + "]: it is a FIFO, not a regular file.\n"},
        {"a FIFO whose name holds a line end and an escape", "fifo\n\x1b[2J.bin",
         "cannot read file [" + (web.Path() / "fifo").string() +
             "\\n\\x1b[2J.bin]: it is a FIFO, not a regular file.\n"},
        {"a FIFO in the web data folder before a data file", "data.txt",
         "cannot read file [" + shadow + "]: it is a FIFO, not a regular file.\n"},
        {"an absolute FIFO", absolute, "cannot read file [" + absolute + "]: it is a FIFO, not a regular file.\n"},
        {"a folder", "folder",
         "cannot read file [" + (data.Path() / "folder").string() + "]: it is a folder, not a regular file.\n"},
        {"a device", "/dev/null", "cannot read file [/dev/null]: it is a device, not a regular file.\n"},
        {"a socket in the web data folder", "socket.bin",
         "cannot read file [" + socketPath + "]: it is a socket, not a regular file.\n"},
        {"a mounted archive's index",
         "index/x.txt.m",
         "cannot read file [" + index + "]: it is a FIFO, not a regular file.\n",
         {"index/", "fifo_info.psb.m", "none_body.bin"}},
        // The body's own name says nothing of the mount it serves: the line names the prefix and the read.
        {"a mounted archive's body",
         "body/x.txt.m",
         "cannot read file [" + body +
             "] (the body of the archive mounted as [body/], read for [body/x.txt.m]): it is a FIFO, not a regular "
             "file.\n",
         {"body/", "body_info.psb.m", "fifo_body.bin"}},
        {"a mounted archive's body that is missing",
         "nobody/x.txt.m",
         "cannot find file [missing_body.bin] (the body of the archive mounted as [nobody/], read for "
         "[nobody/x.txt.m]).\n",
         {"nobody/", "body_info.psb.m", "missing_body.bin"}},
    };
    for (const Case& c : cases) {
        const FifoWatchdog watchdog({webFifo, forgedFifo, shadow, absolute, index, body}, std::chrono::seconds(3));
        LogCapture log;
        if (!c.mount.empty())
            MountArchive(c.mount[0], c.mount[1], c.mount[2], false);
        auto task = std::make_unique<MDiskFileReadTask>();
        Slot refused, next;
        task->AddRequest(c.path, &refused.result, &refused.size, &refused.status, true, kFileReadBytes);
        task->AddRequest("ok.txt", &next.result, &next.size, &next.status, false, kFileReadBytes);
        ASSERT_TRUE(PumpUntilFinished(*task)) << c.name;
        EXPECT_FALSE(watchdog.Fired()) << c.name << ": the reader waited in the open of a FIFO";
        EXPECT_EQ(refused.status.load(), kFileReadFailed) << c.name;
        EXPECT_EQ(refused.result, nullptr) << c.name;
        EXPECT_EQ(log.Count(c.line), 1) << c.name;
        EXPECT_EQ(next.status.load(), kFileReadDone) << c.name;
        EXPECT_EQ(next.Text(), "fine") << c.name;
    }
    close(socketFd);

    LogCapture log;
    auto task = std::make_unique<MDiskFileReadTask>();
    Slot shadowed;
    task->AddRequest("shadowed.txt", &shadowed.result, &shadowed.size, &shadowed.status, false, kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(shadowed.status.load(), kFileReadDone);
    EXPECT_EQ(shadowed.Text(), "under a folder");
    EXPECT_TRUE(log.Lines().empty());
}

// A file larger than one read takes (its buffer's size is 32-bit) fails with a line that says so,
// its name escaped, and the next read works.
TEST_F(FileReadTask, FilesLargerThanAReadTakesFailWithALine)
{
    data.WriteText("ok.txt", "fine");
    const std::string name = "big\x1f~.bin";
    {
        std::ofstream(data.Path() / name).close();
    }
    std::filesystem::resize_file(data.Path() / name, 8ull << 30); // sparse: no disk is used
    LogCapture log;
    auto task = std::make_unique<MDiskFileReadTask>();
    Slot big, next;
    task->AddRequest(name, &big.result, &big.size, &big.status, false, kFileReadBytes);
    task->AddRequest("ok.txt", &next.result, &next.size, &next.status, false, kFileReadBytes);
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_EQ(big.status.load(), kFileReadFailed);
    EXPECT_EQ(big.result, nullptr);
    EXPECT_EQ(log.Count("cannot read file [big\\x1f~.bin]: its 8589934592 bytes are more than one read takes (at "
                        "most 4294967295).\n"),
              1);
    EXPECT_EQ(next.status.load(), kFileReadDone);
    EXPECT_EQ(next.Text(), "fine");
}

TEST_F(FileReadTask, RequestWithoutStatusSlotDoesNotStopTheBatch)
{
    data.WriteText("after.txt", "after");
    auto task = std::make_unique<MDiskFileReadTask>();
    void* lost = reinterpret_cast<void*>(0x1);
    task->AddRequest("nowhere.txt", &lost, nullptr, nullptr, false, kFileReadBytes);
    Slot after;
    task->AddRequest("after.txt", &after.result, &after.size, &after.status, false, kFileReadBytes);
    std::atomic<int32_t> finished{0};
    task->SetFinishFlag(&finished);
    ASSERT_TRUE(PumpUntilFinished(*task));
    EXPECT_FALSE(task->HasFailed());
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(lost, nullptr);
    EXPECT_EQ(after.Text(), "after");
}

TEST_F(FileReadTask, PersistentTaskStartsANewBatchForLateRequests)
{
    data.WriteText("first", "1");
    data.WriteText("second", "2");
    auto task = std::make_unique<MDiskFileReadTask>();
    task->SetPersistent(true);
    Slot first, second;
    task->AddRequest("first", &first.result, &first.size, &first.status, false, kFileReadBytes);
    ASSERT_TRUE(PumpUntil(*task, [&] { return first.status.load() == kFileReadDone; }));
    for (int i = 0; i < 5; ++i)
        task->Update();
    EXPECT_FALSE(task->IsFinished());
    task->AddRequest("second", &second.result, &second.size, &second.status, false, kFileReadBytes);
    ASSERT_TRUE(PumpUntil(*task, [&] { return second.status.load() == kFileReadDone; }));
    EXPECT_EQ(second.Text(), "2");
    EXPECT_FALSE(task->IsFinished());
}

} // namespace
