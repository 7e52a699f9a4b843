#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "src/win/Backup/MSaveThumbnail.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

using namespace backup_test;

// A capture read-back whose pixel (x, y) is (x, y, blue), recording the size asked for.
struct FakeCapture {
    int calls = 0, width = 0, height = 0;
    uint8_t blue = 200;
    MThumbnailReader Reader()
    {
        return [this](uint8_t* buffer, int w, int h) {
            ++calls;
            width = w;
            height = h;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = buffer + (size_t(y) * w + x) * 3;
                    p[0] = static_cast<uint8_t>(x);
                    p[1] = static_cast<uint8_t>(y);
                    p[2] = blue;
                }
            return true;
        };
    }
};

TEST(SaveThumbnail, FitsTheCaptureCentredAndBlackensTheRest)
{
    struct Case {
        const char* name;
        float captureWidth, captureHeight;
        int readWidth, readHeight;
        uint32_t left, top, fittedWidth, fittedHeight;
    } const cases[] = {
        {"same aspect", 1280, 720, 320, 180, 0, 0, 160, 90},
        {"narrower", 640, 480, 240, 180, 20, 0, 120, 90},
        {"wider", 1600, 400, 320, 80, 0, 25, 160, 40},
    };
    const uint32_t W = 160, H = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> field(W * H * 3, 0x55); // stale bytes of an earlier picture
        FakeCapture capture;
        ASSERT_TRUE(MakeSaveThumbnail(field.data(), W, H, c.captureWidth, c.captureHeight, capture.Reader()));
        EXPECT_EQ(capture.calls, 1);
        EXPECT_EQ(capture.width, c.readWidth);
        EXPECT_EQ(capture.height, c.readHeight);
        int wrong = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const uint8_t* p = field.data() + (y * W + x) * 3;
                const bool inside =
                    x >= c.left && x < c.left + c.fittedWidth && y >= c.top && y < c.top + c.fittedHeight;
                // Each pixel is the truncated mean of its 2 x 2 block: (2x, 2y, 200).
                const uint8_t want[3] = {static_cast<uint8_t>(inside ? 2 * (x - c.left) : 0),
                                         static_cast<uint8_t>(inside ? 2 * (y - c.top) : 0),
                                         static_cast<uint8_t>(inside ? 200 : 0)};
                if (std::memcmp(p, want, 3) != 0 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " "
                                  << int(p[2]);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(SaveThumbnail, CapturesWithoutPixelsMakeNoPictureAndAnEmptyLayoutAnEmptyOne)
{
    std::vector<uint8_t> field(4 * 4 * 3, 0x55);
    for (const auto& size : {std::pair<float, float>{0, 720}, {1280, 0}, {-4, 4}, {0, 0}}) {
        FakeCapture capture;
        EXPECT_FALSE(MakeSaveThumbnail(field.data(), 4, 4, size.first, size.second, capture.Reader()));
        EXPECT_EQ(capture.calls, 0);
    }
    EXPECT_TRUE(std::all_of(field.begin(), field.end(), [](uint8_t b) { return b == 0x55; }));

    // A layout without a thumbnail frame still "makes" its empty picture.
    FakeCapture capture;
    EXPECT_TRUE(MakeSaveThumbnail(field.data(), 0, 0, 1280, 720, capture.Reader()));
    EXPECT_EQ(capture.calls, 0);
}

class ThumbnailLayout : public MBackupListLayoutSource {
public:
    MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return {8, 4}; }
};

TEST(SaveThumbnail, TheNextSaveStoresThePictureAndItsPresentWord)
{
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MBackupManager manager;
    ThumbnailLayout layout;
    manager.SetListLayoutSource(&layout);
    Record record(6);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    const std::unique_ptr<PSBObject> motion = RecordConfig(1);
    segment->SetListMotionResource(motion.get());
    Record plainRecord(6);
    MBackupSegment* plain = manager.AddSegment(&plainRecord.record, 4);
    ASSERT_TRUE(InitNow(manager, files));
    const uint32_t thumbnail = 8 * 4 * 3, present = thumbnail + 2326;

    FakeCapture capture;
    segment->CaptureThumbnail(16, 8, capture.Reader());
    EXPECT_TRUE(segment->ThumbnailPresent());
    segment->SaveTask(segment->CaptureSaveData());
    ASSERT_TRUE(segment->success);
    std::vector<uint8_t> data = files.File(segment->DataPath());
    ASSERT_EQ(data.size(), segment->PrefixSize() + 6);
    EXPECT_EQ(data[present], 1);
    const std::vector<uint8_t> picture(data.begin(), data.begin() + thumbnail);
    EXPECT_EQ(picture[(1 * 8 + 3) * 3], 6); // pixel (3, 1): (6, 2, 200)
    EXPECT_EQ(picture[(1 * 8 + 3) * 3 + 1], 2);
    EXPECT_EQ(picture[(1 * 8 + 3) * 3 + 2], 200);

    // "No icon": the present word goes to 0, the bytes stay those of the last picture.
    segment->SetThumbnailPresent(false);
    segment->SaveTask(segment->CaptureSaveData());
    data = files.File(segment->DataPath());
    EXPECT_EQ(data[present], 0);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), data.begin()));

    // Two saves asked for in one frame, each after a capture of its own (A, then B), store each the
    // picture of its call: the worker is held at a save of the other segment meanwhile.
    {
        GateFiles gate(files);
        manager.SetFileSystem(&gate);
        MParallelTaskSet operations{false};
        operations.Append(manager.QueueSave(plain));
        ASSERT_TRUE(gate.WaitEntered());
        FakeCapture a, b;
        a.blue = 10;
        b.blue = 20;
        segment->fileId = 2;
        segment->CaptureThumbnail(16, 8, a.Reader());
        operations.Append(manager.QueueSave(segment));
        segment->fileId = 3;
        segment->CaptureThumbnail(16, 8, b.Reader());
        operations.Append(manager.QueueSave(segment));
        gate.Open();
        ASSERT_TRUE(RunUntilEmpty(operations));
        manager.SetFileSystem(&files);
        for (const auto& [slot, blue] : {std::pair{2, 10}, std::pair{3, 20}}) {
            SCOPED_TRACE(slot);
            const std::vector<uint8_t>& saved = files.File(DataFile(0, slot));
            ASSERT_EQ(saved.size(), segment->PrefixSize() + 6);
            std::vector<uint8_t> expected;
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 8; ++x)
                    expected.insert(expected.end(), {uint8_t(2 * x), uint8_t(2 * y), uint8_t(blue)});
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.begin())) << "the picture of its call";
            EXPECT_EQ(saved[present], 1);
        }
        segment->fileId = 0;
    }

    // A capture without pixels clears the flag as well.
    segment->CaptureThumbnail(0, 8, capture.Reader());
    EXPECT_FALSE(segment->ThumbnailPresent());

    // A segment without a slot record has nowhere to put a picture.
    FakeCapture unused;
    plain->CaptureThumbnail(16, 8, unused.Reader());
    EXPECT_FALSE(plain->ThumbnailPresent());
    EXPECT_EQ(unused.calls, 0);
}

// A list-mode segment of `width` x `height` thumbnails beside a plain one, whose save holds the
// worker at its first file (GateFiles) until the test opens the gate: the list-mode segment's saves
// asked for meanwhile wait.
struct ListSegmentOnAHeldWorker {
    class Layout : public MBackupListLayoutSource {
    public:
        Layout(uint32_t width, uint32_t height) : m_layout{width, height} {}
        MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return m_layout; }

    private:
        MBackupListLayout m_layout;
    };
    ListSegmentOnAHeldWorker(uint32_t width, uint32_t height) : layout(width, height)
    {
        UseFolderSettings();
        manager.SetListLayoutSource(&layout);
        segment = manager.AddSegment(&record.record, 16);
        segment->SetListMotionResource(motion.get());
        plain = manager.AddSegment(&plainRecord.record, 4);
        EXPECT_TRUE(InitNow(manager, files));
        manager.SetFileSystem(&gate);
        operations.Append(manager.QueueSave(plain));
        EXPECT_TRUE(gate.WaitEntered());
    }
    ~ListSegmentOnAHeldWorker()
    {
        gate.Open();
        RunUntilEmpty(operations);
        manager.SetFileSystem(&files);
    }
    MFakeSaveFileSystem files;
    GateFiles gate{files};
    MBackupManager manager;
    Layout layout;
    Record record{6}, plainRecord{6};
    const std::unique_ptr<PSBObject> motion = RecordConfig(1);
    MBackupSegment* segment = nullptr;
    MBackupSegment* plain = nullptr;
    MParallelTaskSet operations{false};
};

// A save copies the thumbnail of the capture made before it was asked for, whatever capture comes
// next: capture A, save, capture B (or a write through ThumbnailBuffer), save, in one frame or the
// next, into two slots or one (where the second save takes the first's place). The worker is held at
// a save of another segment meanwhile, so that the first save still waits, sharing its copy, when
// the second picture is made.
TEST(SaveThumbnail, EachSaveStoresThePictureMadeBeforeItWasAskedFor)
{
    struct Case {
        const char* name;
        int32_t firstSlot, secondSlot;
        bool nextFrame;     // a frame passes between the two saves
        bool throughBuffer; // the second picture is written through ThumbnailBuffer
    };
    const Case kCases[] = {
        {"two slots in one frame", 2, 3, false, false},
        {"two slots, the second in the next frame", 2, 3, true, false},
        {"one slot in one frame", 2, 2, false, false},
        {"one slot, the second in the next frame", 2, 2, true, false},
        {"a picture written through the thumbnail buffer", 2, 3, false, true},
    };
    const auto picture = [](uint8_t blue) {
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                expected.insert(expected.end(), {uint8_t(2 * x), uint8_t(2 * y), blue});
        return expected;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ListSegmentOnAHeldWorker held(8, 4);
        MBackupSegment* segment = held.segment;
        MParallelTaskSet& operations = held.operations;
        MBackupManager& manager = held.manager;
        const MFakeSaveFileSystem& files = held.files;
        FakeCapture a, b;
        a.blue = 10;
        b.blue = 20;
        segment->fileId = c.firstSlot;
        segment->CaptureThumbnail(16, 8, a.Reader());
        operations.Append(manager.QueueSave(segment));
        if (c.nextFrame) {
            operations.Update();
            MBgTaskManager::Get(2).OnPostLoop();
        }
        segment->fileId = c.secondSlot;
        if (c.throughBuffer) {
            const std::vector<uint8_t> second = picture(20);
            std::memcpy(segment->ThumbnailBuffer(), second.data(), second.size());
        } else {
            segment->CaptureThumbnail(16, 8, b.Reader());
        }
        operations.Append(manager.QueueSave(segment));
        held.gate.Open();
        ASSERT_TRUE(RunUntilEmpty(operations));
        const auto holds = [&](int32_t slot, uint8_t blue) {
            SCOPED_TRACE("slot " + std::to_string(slot));
            ASSERT_TRUE(files.HasFile(DataFile(0, slot)));
            const std::vector<uint8_t>& saved = files.File(DataFile(0, slot));
            const std::vector<uint8_t> expected = picture(blue);
            ASSERT_GE(saved.size(), expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), saved.begin())) << "the picture of its call";
        };
        if (c.firstSlot != c.secondSlot)
            holds(c.firstSlot, 10);
        holds(c.secondSlot, 20);
        EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
    }
}

// The saves waiting that took the same picture hold one copy of it against the save queue's
// budget: with the worker held, the first save of a picture holds a thumbnail's bytes more than
// each save after it, and a new picture makes one new copy. Once they are written, nothing is held.
TEST(SaveThumbnail, SavesWaitingWithOnePictureHoldOneCopyOfIt)
{
    constexpr uint32_t kThumbnail = 160 * 90 * 3;
    constexpr int kSaves = 6; // of one picture, into slots of their own
    ListSegmentOnAHeldWorker held(160, 90);
    MBackupSegment* segment = held.segment;
    ASSERT_EQ(segment->ThumbnailSize(), kThumbnail);
    FakeCapture capture;
    segment->CaptureThumbnail(1280, 720, capture.Reader());
    std::vector<uint64_t> added; // what each save adds to the bytes held
    for (int i = 0; i <= kSaves; ++i) {
        if (i == kSaves)
            segment->CaptureThumbnail(1280, 720, capture.Reader()); // a new picture for the last
        const uint64_t before = MSaveQueueBudget::HeldBytes();
        segment->fileId = i;
        held.operations.Append(held.manager.QueueSave(segment));
        added.push_back(MSaveQueueBudget::HeldBytes() - before);
    }
    const uint64_t withCopy = added[0], withoutCopy = added[1];
    EXPECT_EQ(withCopy - withoutCopy, kThumbnail) << "the first save of a picture holds its copy";
    for (int i = 1; i < kSaves; ++i)
        EXPECT_EQ(added[i], withoutCopy) << "save " << i << " of the same picture";
    EXPECT_EQ(added[kSaves], withCopy) << "a new picture, a new copy";
    held.gate.Open();
    ASSERT_TRUE(RunUntilEmpty(held.operations));
    EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
    EXPECT_EQ(MSaveQueueBudget::HeldSaves(), 0u);
}

// Forty saves of a small record into slots of their own, sharing one 1280 x 720 picture (a copy-all
// screen): the picture is held once, by the first save, and each save holds little more than its
// record, so that none waits for the worker and none is refused; each slot gets the picture.
TEST(SaveThumbnail, FortySavesSharingOnePictureHoldItOnce)
{
    constexpr uint32_t kThumbnail = 1280 * 720 * 3;
    constexpr int kSaves = 40;
    ListSegmentOnAHeldWorker held(1280, 720);
    MBackupSegment* segment = held.segment;
    ASSERT_EQ(segment->ThumbnailSize(), kThumbnail);
    FakeCapture capture;
    segment->CaptureThumbnail(2560, 1440, capture.Reader());
    const uint64_t before = MSaveQueueBudget::HeldBytes();
    const auto started = std::chrono::steady_clock::now();
    LogCapture log;
    for (int i = 0; i < kSaves; ++i) {
        segment->fileId = i;
        held.operations.Append(held.manager.QueueSave(segment));
    }
    const auto asked = std::chrono::steady_clock::now() - started;
    const uint64_t added = MSaveQueueBudget::HeldBytes() - before;
    // The picture once, and for each save far less than a second picture.
    EXPECT_GE(added, kThumbnail);
    EXPECT_LT(added, kThumbnail + kSaves * uint64_t{16 * 1024}) << "each save holds its record, not the picture";
    EXPECT_LT(asked, MSaveQueueBudget::kDefaultWait) << "no save waited for the worker";
    held.gate.Open();
    ASSERT_TRUE(RunUntilEmpty(held.operations));
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
    for (int i = 0; i < kSaves; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(held.files.HasFile(DataFile(0, i)));
        const std::vector<uint8_t>& saved = held.files.File(DataFile(0, i));
        ASSERT_EQ(saved.size(), segment->PrefixSize() + 6);
        EXPECT_EQ(saved[kThumbnail + 2326], 1) << "the picture is there";
        EXPECT_EQ(saved[(719 * 1280 + 1279) * 3 + 2], capture.blue);
    }
    EXPECT_EQ(MSaveQueueBudget::HeldBytes(), 0u);
}

} // namespace
