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

#include "src/core/psb/PSBObject.h"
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
    };
    const Case cases[] = {
        {"whole file", "ten.bin", 0, 0, kFileReadDone, "0123456789"},
        {"offset to the end", "ten.bin", 6, 0, kFileReadDone, "6789"},
        {"offset and size", "ten.bin", 2, 3, kFileReadDone, "234"},
        {"offset at the end", "ten.bin", 10, 0, kFileReadDone, ""},
        {"offset past the end", "ten.bin", 11, 0, kFileReadFailed, nullptr},
        {"short read: size past the end", "ten.bin", 4, 20, kFileReadFailed, nullptr},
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
