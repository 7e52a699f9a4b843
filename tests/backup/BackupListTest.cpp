// The save and load list screen over recording page views and a recording slot loader: the layout
// read from the list motion document (also by the manager's init on worker 2), the refusals, the
// paging and cursor rules, the confirmations and messages, and the save, load and delete runs on
// a real segment over the fake save file system, with what the script finds afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "src/app/MallocOperatorNew.h"
#include "src/core/font/MIndicator.h"
#include "src/core/input/MInput.h"
#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/motion/MMotion.h"
#include "src/core/task/MCallTask0.h"
#include "src/core/task/MThreadPool.h"
#include "src/core/task/MTimer.h"
#include "src/win/Backup/MBackupList.h"
#include "src/win/Backup/MBackupListLoadManager.h"
#include "src/win/Backup/MBackupListPages.h"
#include "src/win/Backup/MBackupListPanel.h"
#include "src/win/Backup/MBackupListItem.h"
#include "tests/backup/BackupListTestSupport.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/texture/TextureTestSupport.h"

using namespace backup_test;
using namespace backup_list_test;

namespace {

// What the page views and the loader were asked, and the slot statuses they report.
struct PagesRecord {
    std::vector<std::string> calls;
    // Status a read gives a file id (3, empty, when not listed); -1 keeps the slot reading.
    std::map<int, int> disk;
};

class FakePanel : public MBackupListPageView {
public:
    FakePanel(MBackupList& list, PagesRecord& record, int index) : m_list(list), m_record(record), m_index(index) {}
    void Update() override {}
    void ShowPage(uint32_t page, uint32_t current) override
    {
        m_page = page;
        m_status.assign(m_list.SlotsPerPage(), kSlotNotRead);
        Log("show " + std::to_string(page) + " at " + std::to_string(current));
    }
    void SetCursorItem(int32_t index) override { Log("cursor " + std::to_string(index)); }
    // A row of three: RIGHT and LEFT step along the row, DOWN and UP by three.
    int32_t FindNeighbourItem(int32_t index, uint32_t directions) override
    {
        const int32_t slots = static_cast<int32_t>(m_list.SlotsPerPage());
        int32_t to = index;
        if (directions & 0x10)
            to = index % 3 < 2 ? index + 1 : -1;
        else if (directions & 0x20)
            to = index % 3 > 0 ? index - 1 : -1;
        else if (directions & 0x80)
            to = index + 3;
        else if (directions & 0x40)
            to = index - 3;
        return to >= 0 && to < slots ? to : -1;
    }
    MTask* SlideToPage(uint32_t current) override
    {
        Log("slide " + std::to_string(m_page) + " to " + std::to_string(current));
        return new MTimer(0.0f);
    }
    void RequestPageRecords() override
    {
        for (uint32_t i = 0; i < m_status.size(); ++i) {
            const int file = static_cast<int>(m_page * m_list.SlotsPerPage() + i);
            if (file >= m_list.MaxFileNumber())
                break;
            const auto found = m_record.disk.find(file);
            const int status = found == m_record.disk.end() ? kSlotEmpty : found->second;
            m_status[i] = status < 0 ? kSlotReading : status;
        }
    }
    void PrioritizePageRecords() override { Log("prioritize " + std::to_string(m_page)); }
    void UpdateItemAfterSave(int32_t index, const uint8_t*) override
    {
        m_status[index] = kSlotValid;
        Log("saved " + std::to_string(index));
    }
    int32_t SlotStatus(int32_t index) const override { return m_status.at(index); }
    int32_t SlotFileId(int32_t index) const override
    {
        return static_cast<int32_t>(m_page * m_list.SlotsPerPage()) + index;
    }
    void ClearSlot(int32_t index) override { m_status[index] = kSlotNotRead; }

    uint32_t Page() const { return m_page; }

private:
    void Log(const std::string& text) { m_record.calls.push_back("panel " + std::to_string(m_index) + " " + text); }

    MBackupList& m_list;
    PagesRecord& m_record;
    int m_index;
    uint32_t m_page = 0;
    std::vector<int32_t> m_status;
};

class TestList : public MBackupList {
public:
    TestList(MBackupSegment* segment, int32_t mode, PagesRecord& record, std::vector<int>& events)
        : MBackupList(segment, segment->ListMotionResource(), segment->ListFontResource(), segment->ListIconResource(),
                      mode),
          m_record(record),
          m_events(events)
    {}
    void OnListEvent(int32_t code) override { m_events.push_back(code); }
    // A host may ask for a reset or a close; the list itself never does.
    bool IsResetRequested() const override { return resetRequested; }
    bool IsCloseRequested() const override { return closeRequested; }
    FakePanel* PanelAt(uint32_t page) const { return static_cast<FakePanel*>(Panel(page)); }

    // When set, the next ask's allocation number `failAllocation` (0: its first) fails; after it,
    // `*askFailures` (the test's: the list may be gone by then) says whether one did.
    std::optional<long long> failAllocation;
    long long* askFailures = nullptr;

protected:
    void Ask(MBackupOperation operation) override
    {
        if (!failAllocation)
            return MBackupList::Ask(operation);
        orvek::AllocationWatch watch;
        watch.untilFailure = *failAllocation;
        failAllocation.reset();
        struct Stop {
            ~Stop() { orvek::WatchAllocations(nullptr); }
        } stop;
        orvek::WatchAllocations(&watch);
        MBackupList::Ask(operation);
        if (askFailures)
            *askFailures = watch.failures;
    }

    MBackupListPageView* NewPanel() override
    {
        if (realPanels)
            return MBackupList::NewPanel();
        return new FakePanel(*this, m_record, m_made++ % 5);
    }

public:
    bool realPanels = false;
    bool resetRequested = false;
    bool closeRequested = false;

private:
    PagesRecord& m_record;
    std::vector<int>& m_events;
    int m_made = 0;
};

// What a label shows (the test fonts' characters are ASCII).
std::string Printed(MIndicator* label)
{
    std::string text;
    for (const MGlyphItem& item : label->GetItems())
        for (char16_t unit : item.text)
            text += static_cast<char>(unit);
    return text;
}

MBackupListLoadManager* LoaderOf(MBackupList* list) { return static_cast<MBackupListLoadManager*>(list->Loader()); }

class BackupListTest : public ::testing::Test {
protected:
    void SetUp() override { UseFolderSettings(); }
    void TearDown() override { operations.DeleteAll(); }

    // A list-mode segment of `maxFiles` slots with a 16-byte record, laid out by init.
    MBackupSegment* MakeSegment(int32_t maxFiles, const ListMotionPlan& plan = {})
    {
        return MakeSegmentWith(maxFiles, ListMotionDocument(plan));
    }
    MBackupSegment* MakeSegmentWith(int32_t maxFiles, std::shared_ptr<PSBObject> listMotion)
    {
        operations.DeleteAll();
        motion = std::move(listMotion);
        manager = std::make_unique<MBackupManager>();
        manager->SetListLayoutSource(&measure);
        segment = manager->AddSegment(&record.record, maxFiles);
        segment->SetListMotionResource(motion.get());
        EXPECT_TRUE(InitNow(*manager, files));
        return segment;
    }

    TestList* Open(int32_t mode)
    {
        list = new TestList(segment, mode, pages, events);
        list->realPanels = realPanels;
        list->SetDialogFactory(&dialogs);
        list->SetInput(&input);
        operations.Append(list);
        Frame(); // build
        Frame(); // set up
        Frame(); // the first look at the input: what is held now is not a press for the list
        return list;
    }

    bool Closed() const { return operations.IsEmpty(); }

    void Frame()
    {
        operations.Update();
        MBgTaskManager::Get(2).OnPostLoop();
    }

    // Frames until the list reads input again or has ended (background work finishes meanwhile).
    void Settle()
    {
        for (int i = 0; i < 5000 && !Closed() && !list->InInput(); ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (!Closed())
            Frame(); // the state that reads input runs once more
    }

    void Press(uint32_t buttons)
    {
        input.previousButtons = input.buttons;
        input.buttons = buttons;
        Frame();
        input.previousButtons = input.buttons;
        input.buttons = 0;
        Settle();
    }

    // Saves the current record into `file` directly (a slot with data on disk).
    void SaveSlot(int32_t file, uint8_t seed)
    {
        record.Fill(seed);
        segment->fileId = file;
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
    }

    MFakeSaveFileSystem files;
    MBackupListLayoutMeasure measure;
    std::unique_ptr<MBackupManager> manager;
    Record record{16};
    std::shared_ptr<PSBObject> motion;
    std::shared_ptr<PSBObject> font;
    MBackupSegment* segment = nullptr;
    MParallelTaskSet operations;
    PagesRecord pages;
    std::vector<int> events;
    RecordingDialogs dialogs;
    MInput input;
    TestList* list = nullptr;
    bool realPanels = false;
};

// The list on its real panels and loader, over the fake display device.
class BackupListOnPanelsTest : public BackupListTest {
protected:
    void SetUp() override
    {
        BackupListTest::SetUp();
        SetPlatformSpec("win");
        display = std::make_unique<MDisplay>(0, config, [](MDisplay& d) {
            return std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
        });
        ASSERT_TRUE(display->IsCreated());
        SetMotionDefaultMultiThread(false);
        realPanels = true;
    }
    void TearDown() override
    {
        operations.DeleteAll();
        SetMotionDefaultMultiThread(true);
        display.reset();
    }

    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
};

} // namespace

TEST_F(BackupListTest, LayoutComesFromTheListMotionDocument)
{
    struct Case {
        const char* name;
        ListMotionPlan plan;
        uint32_t width, height, prefix;
    } const cases[] = {
        {"160 x 90 thumbnail", {}, 160, 90, 45534},
        {"no thumbnail_frame", {.thumbnail = false}, 0, 0, 2334},
        {"fractional sides truncate", {.thumbnailWidth = 100.9f, .thumbnailHeight = 50.5f}, 100, 50, 2334 + 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<PSBObject> document = ListMotionDocument(c.plan);
        Record data(8);
        MBackupManager owner;
        MBackupSegment* measured = owner.AddSegment(&data.record, 20);
        measured->SetListMotionResource(document.get());
        MBackupList layout(measured, document.get(), nullptr, nullptr, MBackupList::kLayoutOnly);
        layout.Update();
        EXPECT_EQ(layout.Layout().thumbnailWidth, c.width);
        EXPECT_EQ(layout.Layout().thumbnailHeight, c.height);
        EXPECT_EQ(layout.Layout().PrefixSize(), c.prefix);
        // Nested-motion layers named "frame_" are the slots, in the player's order; the SHAPE
        // layer "frame_note" is not one.
        EXPECT_EQ(layout.PageLayout().slotFrameNames,
                  (std::vector<std::string>{"frame_0", "frame_1", "frame_2", "frame_3", "frame_4", "frame_5"}));
        EXPECT_EQ(layout.PageCount(), 4u);
        EXPECT_FLOAT_EQ(layout.PageLayout().detailFrame.Width(), 1200.0f);
        EXPECT_FLOAT_EQ(layout.PageLayout().commentFrame.top, 100.0f);
        EXPECT_FALSE(layout.IsFinished()) << "a layout-only list is only measured";
    }
}

TEST_F(BackupListTest, InitMeasuresTheLayoutOnWorkerTwoWithoutADevice)
{
    // No display and no device exist in this test: the layout-only list must not need them.
    MakeSegment(20);
    motion = ListMotionDocument({.thumbnail = false});
    Record other(16);
    MBackupManager second;
    second.SetListLayoutSource(&measure);
    MBackupSegment* withThumbnail = second.AddSegment(&record.record, 20);
    MBackupSegment* without = second.AddSegment(&other.record, 20);
    std::shared_ptr<PSBObject> full = ListMotionDocument();
    withThumbnail->SetListMotionResource(full.get());
    without->SetListMotionResource(motion.get());
    second.SetFileSystem(&files);
    MParallelTaskSet set;
    set.Append(second.QueueInit());
    ASSERT_TRUE(RunUntilEmpty(set));
    ASSERT_TRUE(second.InitSuccess());
    EXPECT_EQ(withThumbnail->PrefixSize(), 45534u);
    EXPECT_EQ(withThumbnail->ThumbnailWidth(), 160u);
    EXPECT_EQ(without->PrefixSize(), 2334u);
    EXPECT_EQ(without->RecordSize(), 2334u + 16u);
}

TEST_F(BackupListTest, UnusableListsEndAtOnceWithoutSuccess)
{
    struct Case {
        const char* name;
        ListMotionPlan plan;
        int32_t maxFiles;
    } const cases[] = {
        {"no slot frame", {.slots = 0}, 20},
        {"no slot at all", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSegment(c.maxFiles, c.plan);
        segment->success = true;
        segment->fileId = 3;
        LogCapture log;
        Open(MBackupList::kSave);
        EXPECT_TRUE(Closed());
        EXPECT_FALSE(segment->success);
        EXPECT_EQ(segment->fileId, 3);
        EXPECT_FALSE(log.Lines().empty());
    }
    // A segment that init did not lay out (its documents came later) has no slot record to show.
    Record late(4);
    MBackupSegment* unprepared = manager->AddSegment(&late.record, 20);
    unprepared->SetListMotionResource(motion.get());
    segment = unprepared;
    Open(MBackupList::kLoad);
    EXPECT_TRUE(Closed());
}

TEST_F(BackupListTest, OpensOnThePageAndSlotOfTheFileIdClampedIntoTheSlots)
{
    struct Case {
        int32_t fileId;
        uint32_t page;
        int32_t cursor;
        float one, ten;
        std::vector<uint32_t> shown;
    } const cases[] = {
        {13, 2, 1, 3, 0, {2, 3, 0, 1}},
        {0, 0, 0, 1, 0, {0, 1}},
        {99, 3, 1, 4, 0, {3, 1, 2}}, // beyond the last slot: the last slot
        {-5, 0, 0, 1, 0, {0, 1}},
    };
    MakeSegment(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileId);
        pages.calls.clear();
        segment->fileId = c.fileId;
        Open(MBackupList::kSave);
        ASSERT_TRUE(list->InInput());
        EXPECT_EQ(list->PageCount(), 4u);
        EXPECT_EQ(list->CurrentPage(), c.page);
        EXPECT_EQ(list->Cursor(), c.cursor);
        MMotion* base = list->BaseMotion();
        EXPECT_EQ(base->GetVariable("param_page_num_one"), c.one);
        EXPECT_EQ(base->GetVariable("param_page_num_ten"), c.ten);
        EXPECT_EQ(base->GetVariable("param_page_num_all_one"), 4.0f);
        EXPECT_EQ(base->GetVariable("page_slider"), static_cast<float>(c.page * 100 / 3));
        EXPECT_EQ(base->GetVariable("arrow_l"), c.page > 0 ? 1.0f : 0.0f);
        EXPECT_EQ(base->GetVariable("arrow_r"), c.page < 3 ? 1.0f : 0.0f);
        std::vector<std::string> expected;
        for (uint32_t q : c.shown)
            expected.push_back("panel " + std::to_string(q % 5) + " show " + std::to_string(q) + " at " +
                               std::to_string(c.page));
        std::vector<std::string> shows;
        for (const std::string& call : pages.calls)
            if (call.find(" show ") != std::string::npos)
                shows.push_back(call);
        EXPECT_EQ(shows, expected);
        // B closes: the segment keeps the file id it had at opening.
        Press(kListButtonB);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(segment->fileId, c.fileId);
        EXPECT_FALSE(segment->success);
    }
}

// The press that opened the list (B turned the page to it, X was held meanwhile) is not the list's:
// on an input record the list shares with its opener it still reads as new in the list's first
// frame, and it stays held for a while. It counts once it has been let go and pressed again; a
// button pressed while another is still held counts at once.
TEST_F(BackupListTest, AButtonHeldWhenTheListOpensCountsOnlyOnceLetGoAndPressedAgain)
{
    struct Case {
        const char* name;
        uint32_t held;    // pressed in the frame the list opens, then held
        uint32_t pressed; // pressed while `held` is still held
        int event;        // what the press of `pressed` makes the list do
    };
    const Case cases[] = {
        {"B that opened the list", kListButtonB, 0, MBackupList::kEventClose},
        {"X held through the opening", kListButtonA, 0, MBackupList::kEventDecide},
        {"R pressed while X is held", kListButtonA, kListButtonR, MBackupList::kEventNextPage},
    };
    for (const Case& c : cases) {
        MakeSegment(12);
        events.clear();
        input = MInput{};
        input.buttons = c.held; // new on the shared record: nothing was held the frame before
        Open(MBackupList::kSave);
        for (int frame = 0; frame < 5; ++frame) {
            Frame();
            input.previousButtons = input.buttons;
        }
        EXPECT_TRUE(events.empty()) << c.name;
        ASSERT_FALSE(Closed()) << c.name;
        const uint32_t again = c.pressed ? c.pressed : c.held;
        if (!c.pressed) {
            input.buttons = 0; // let go
            Frame();
            input.previousButtons = 0;
        }
        input.buttons |= again;
        Frame();
        Frame(); // a decide speaks in the state after the one that read it
        ASSERT_FALSE(events.empty()) << c.name;
        EXPECT_EQ(events.front(), c.event) << c.name;
        input.previousButtons = input.buttons = 0;
        Settle();
        if (!Closed())
            Press(kListButtonB);
        EXPECT_TRUE(Closed()) << c.name;
    }
}

TEST_F(BackupListTest, ASinglePageHasItsSliderAtZeroAndNoTurn)
{
    MakeSegment(6);
    segment->fileId = 5;
    Open(MBackupList::kSave);
    EXPECT_EQ(list->PageCount(), 1u);
    EXPECT_EQ(list->Cursor(), 5);
    EXPECT_EQ(list->BaseMotion()->GetVariable("page_slider"), 0.0f);
    EXPECT_EQ(list->BaseMotion()->GetVariable("arrow_l"), 0.0f);
    EXPECT_EQ(list->BaseMotion()->GetVariable("arrow_r"), 0.0f);
    Press(kListButtonR);
    Press(kListButtonL);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(list->CurrentPage(), 0u);
}

TEST_F(BackupListTest, PagingTurnsFifteenFramesAndStopsAtBothEnds)
{
    MakeSegment(20);
    segment->fileId = 13;
    Open(MBackupList::kSave);
    pages.calls.clear();
    // R: page 3 enters nothing new (page 4 does not exist); pages 1..3 slide.
    input.previousButtons = 0;
    input.buttons = kListButtonR;
    Frame();
    input.previousButtons = input.buttons;
    input.buttons = 0;
    EXPECT_EQ(list->CurrentPage(), 3u);
    EXPECT_EQ(events.back(), MBackupList::kEventNextPage);
    EXPECT_EQ(list->BaseMotion()->GetVariable("param_page_num_one"), 4.0f);
    const std::vector<std::string> turn = {"panel 2 cursor -1",    "panel 3 cursor 1",     "panel 3 prioritize 3",
                                           "panel 1 slide 1 to 3", "panel 2 slide 2 to 3", "panel 3 slide 3 to 3"};
    EXPECT_EQ(pages.calls, turn);
    // No input while the 15 frames run: B is not taken.
    int frames = 1;
    while (!list->InInput() && frames < 100) {
        input.previousButtons = 0;
        input.buttons = kListButtonB;
        Frame();
        ++frames;
    }
    input.buttons = input.previousButtons = 0;
    EXPECT_FALSE(Closed());
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 17);
    EXPECT_EQ(list->BaseMotion()->GetVariable("page_slider"), 100.0f);
    EXPECT_EQ(list->BaseMotion()->GetVariable("arrow_r"), 0.0f);
    EXPECT_EQ(list->BaseMotion()->GetVariable("page_arrow_right::param"), 0.0f);

    // R on the last page does nothing; the cursor still moves onto the blank slots 2 .. 5.
    const size_t before = events.size();
    Press(kListButtonR);
    EXPECT_EQ(list->CurrentPage(), 3u);
    EXPECT_EQ(events.size(), before);
    Press(0x10); // RIGHT
    EXPECT_EQ(list->Cursor(), 2);
    EXPECT_EQ(events.back(), MBackupList::kEventCursor);
    // A and X on a blank slot (file 20 of 20) do nothing.
    Press(kListButtonA);
    Press(kListButtonX);
    EXPECT_TRUE(list->InInput());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(events.back(), MBackupList::kEventCursor);

    // Back to page 0; L there does nothing.
    for (int i = 0; i < 3; ++i) {
        Press(kListButtonL);
        EXPECT_EQ(events.back(), MBackupList::kEventPreviousPage);
    }
    EXPECT_EQ(list->CurrentPage(), 0u);
    EXPECT_EQ(list->BaseMotion()->GetVariable("arrow_l"), 0.0f);
    EXPECT_EQ(list->BaseMotion()->GetVariable("arrow_r"), 1.0f);
    const size_t atFirst = events.size();
    Press(kListButtonL);
    EXPECT_EQ(events.size(), atFirst);
    EXPECT_EQ(list->CurrentPage(), 0u);
}

TEST_F(BackupListTest, ButtonsPressedTogetherTakeTheFirstThatApplies)
{
    // Slots in rows of three (the recording page view); 20 files: pages 0 .. 3.
    struct Case {
        const char* name;
        int32_t mode, fileId;
        uint32_t buttons;
        uint32_t page;
        int32_t cursor;
        bool closes;
        std::vector<int> events;
        std::vector<std::string> asked;
    } const cases[] = {
        {"a direction takes the frame", MBackupList::kLoad, 13, 0x10 | kListButtonB, 2, 2, false, {2}, {}},
        {"also when no slot lies that way", MBackupList::kLoad, 13, 0x40 | kListButtonB, 2, 1, false, {}, {}},
        {"R turns the page before B", MBackupList::kLoad, 13, kListButtonR | kListButtonB, 3, 1, false, {3}, {}},
        {"R on the last page falls through to B",
         MBackupList::kLoad,
         19,
         kListButtonR | kListButtonB,
         3,
         1,
         true,
         {1},
         {}},
        {"L on the first page falls through to Y",
         MBackupList::kLoad,
         0,
         kListButtonL | kListButtonY,
         0,
         0,
         false,
         {6},
         {"Reset?|YES|NO|0"}},
        {"A before X",
         MBackupList::kSave,
         4,
         kListButtonA | kListButtonX,
         0,
         4,
         false,
         {0},
         {"Overwrite a file?|YES|NO|0"}},
    };
    MakeSegment(20);
    pages.disk = {{4, 2}};
    dialogs.answer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        dialogs.asked.clear();
        segment->fileId = c.fileId;
        Open(c.mode);
        Press(c.buttons);
        EXPECT_EQ(Closed(), c.closes);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(dialogs.asked, c.asked);
        if (!c.closes) {
            EXPECT_EQ(list->CurrentPage(), c.page);
            EXPECT_EQ(list->Cursor(), c.cursor);
        }
        operations.DeleteAll();
    }
}

TEST_F(BackupListTest, SavesAskByTheSlotStatusAndNoReturnsToTheList)
{
    struct Case {
        const char* name;
        int status;
        std::vector<std::string> asked;
    } const cases[] = {
        {"empty slot", 3, {}},
        {"slot never read", 0, {}},
        {"valid slot", 2, {"Overwrite a file?|YES|NO|0"}},
        {"broken slot", 4, {"Overwrite a broken file?|YES|NO|0"}},
    };
    MakeSegment(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pages.disk = {{1, c.status}};
        dialogs.asked.clear();
        dialogs.answer = 0;
        files.MutableFiles().erase(DataFile(0, 1));
        segment->fileId = 1;
        Open(MBackupList::kSave);
        Press(kListButtonA);
        EXPECT_EQ(dialogs.asked, c.asked);
        if (!c.asked.empty()) {
            // "NO", the focus the question opens with, returns to the list.
            EXPECT_TRUE(list->InInput());
            EXPECT_FALSE(files.HasFile(DataFile(0, 1)));
            dialogs.answer = 1;
            Press(kListButtonA);
        }
        EXPECT_TRUE(Closed()) << "a save with list auto close ends the list";
        EXPECT_TRUE(segment->success);
        EXPECT_TRUE(files.HasFile(DataFile(0, 1)));
        EXPECT_EQ(events.front(), MBackupList::kEventDecide);
        events.clear();
    }
}

TEST_F(BackupListTest, TheEndTableHolds)
{
    MakeSegment(20);
    SaveSlot(4, 40);
    const std::vector<uint8_t> slot4 = record.Bytes();
    record.Fill(1);
    const std::vector<uint8_t> opening = record.Bytes();
    pages.disk = {{4, 2}};

    // A save into slot 7 (no auto close) then B: file id 7 with record file id, success false,
    // script data as at opening.
    for (bool recordFileId : {true, false}) {
        SCOPED_TRACE(recordFileId);
        segment->recordFileId = recordFileId;
        segment->listAutoClose = false;
        segment->fileId = 2;
        Open(MBackupList::kSave);
        Press(0x80); // DOWN: slot 5
        Press(kListButtonR);
        EXPECT_EQ(list->CurrentPage(), 1u);
        Press(0x40); // UP: slot 2, file 8
        Press(0x20); // LEFT: slot 1, file 7
        Press(kListButtonA);
        ASSERT_FALSE(Closed());
        EXPECT_TRUE(files.HasFile(DataFile(0, 7)));
        EXPECT_FALSE(LoaderOf(list)->IsSuspended()) << "the slot reads go on after the save";
        // A second save onto the slot just saved asks.
        dialogs.answer = 0;
        Press(kListButtonA);
        EXPECT_EQ(dialogs.asked.back(), "Overwrite a file?|YES|NO|0");
        Press(kListButtonB);
        ASSERT_TRUE(Closed());
        EXPECT_FALSE(segment->success);
        EXPECT_EQ(segment->fileId, recordFileId ? 7 : 2);
        EXPECT_EQ(record.Bytes(), opening);
    }

    // A load of a valid slot runs without a question and ends the list with the slot's data.
    segment->recordFileId = true;
    segment->fileId = 0;
    dialogs.asked.clear();
    Open(MBackupList::kLoad);
    Press(0x10); // slot 1
    Press(0x20); // slot 0 ...
    Press(0x80); // DOWN: slot 3
    Press(0x10); // slot 4
    EXPECT_EQ(list->Cursor(), 4);
    Press(kListButtonA);
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(segment->success);
    EXPECT_EQ(segment->fileId, 4);
    EXPECT_EQ(record.Bytes(), slot4);
}

TEST_F(BackupListTest, LoadsAndDeletesOfSlotsWithoutDataAreRefused)
{
    MakeSegment(20);
    pages.disk = {{0, 3}, {1, 4}, {2, -1}};
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t button;
        int32_t cursor;
        int expectedEvent;
    } const cases[] = {
        {"load of an empty slot", MBackupList::kLoad, kListButtonA, 0, MBackupList::kEventRefused},
        {"load of a broken slot", MBackupList::kLoad, kListButtonA, 1, MBackupList::kEventRefused},
        {"delete of an empty slot", MBackupList::kDelete, kListButtonA, 0, MBackupList::kEventRefused},
        {"X delete of an empty slot", MBackupList::kLoad, kListButtonX, 0, MBackupList::kEventRefused},
        {"load of a slot still reading", MBackupList::kLoad, kListButtonA, 2, -1},
        {"X in a delete list", MBackupList::kDelete, kListButtonX, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        segment->fileId = c.cursor;
        Open(c.mode);
        Press(c.button);
        EXPECT_TRUE(list->InInput());
        EXPECT_TRUE(dialogs.asked.empty());
        EXPECT_EQ(events.empty() ? -1 : events.back(), c.expectedEvent);
        EXPECT_FALSE(LoaderOf(list)->IsSuspended());
        operations.DeleteAll();
    }
}

TEST_F(BackupListTest, DeletesAskTheDeleteQuestion)
{
    MakeSegment(20);
    SaveSlot(1, 10);
    SaveSlot(2, 20);
    pages.disk = {{1, 2}, {2, 4}};
    // X in a save list: yes deletes, the list stays open.
    segment->fileId = 1;
    dialogs.answer = 1;
    Open(MBackupList::kSave);
    Press(kListButtonX);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Delete a file?|YES|NO|0"}));
    EXPECT_EQ(events, (std::vector<int>{MBackupList::kEventDelete}));
    EXPECT_FALSE(files.HasFile(DataFile(0, 1)));
    EXPECT_TRUE(list->InInput());
    EXPECT_EQ(list->PanelAt(0)->SlotStatus(1), MBackupListPageView::kSlotNotRead);
    operations.DeleteAll();

    // A delete list on a broken slot: "NO" keeps the file, "YES" deletes it and closes the list
    // after its pause, with success and the file id of the opening.
    dialogs.asked.clear();
    segment->fileId = 2;
    dialogs.answer = 0;
    Open(MBackupList::kDelete);
    Press(kListButtonA);
    EXPECT_TRUE(files.HasFile(DataFile(0, 2)));
    dialogs.answer = 1;
    segment->noticeComplete = true;
    Press(kListButtonA);
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(files.HasFile(DataFile(0, 2)));
    EXPECT_TRUE(segment->success);
    EXPECT_EQ(segment->fileId, 2);
    EXPECT_EQ(dialogs.asked.back(), "Delete Complated.|OK");
}

TEST_F(BackupListTest, MessagesFollowNoticeCompleteExceptTheFullDisk)
{
    MakeSegment(20);
    // A full disk: the message shows without notice complete and the list stays open.
    segment->noticeComplete = false;
    segment->fileId = 0;
    Open(MBackupList::kSave);
    files.ResetSteps();
    files.FailEvery(MFakeSaveFileSystem::Step::kCreate);
    Press(kListButtonA);
    EXPECT_TRUE(segment->nospace);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"No enough space on disk.|OK"}));
    EXPECT_TRUE(list->InInput());
    EXPECT_FALSE(LoaderOf(list)->IsSuspended()) << "the slot reads resume";
    files.ResetSteps();
    operations.DeleteAll();

    // A load that fails (the file went away) ends the list; its message only with notice complete.
    for (bool notice : {false, true}) {
        SCOPED_TRACE(notice);
        dialogs.asked.clear();
        pages.disk = {{0, 2}};
        segment->noticeComplete = notice;
        segment->fileId = 0;
        files.MutableFiles().erase(DataFile(0, 0));
        Open(MBackupList::kLoad);
        Press(kListButtonA);
        EXPECT_TRUE(Closed());
        EXPECT_FALSE(segment->success);
        EXPECT_TRUE(segment->nofile);
        EXPECT_EQ(dialogs.asked, notice ? std::vector<std::string>{"Load Failed.|OK"} : std::vector<std::string>{});
    }

    // Successes with notice complete.
    dialogs.asked.clear();
    segment->noticeComplete = true;
    segment->fileId = 5;
    Open(MBackupList::kSave);
    Press(kListButtonA);
    EXPECT_TRUE(Closed());
    pages.disk = {{5, 2}};
    Open(MBackupList::kLoad);
    Press(kListButtonA);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Save Complated.|OK", "Load Complated.|OK"}));
}

TEST_F(BackupListTest, FailedDeletesEndTheListAndSayWhyOnlyWithNoticeComplete)
{
    // The slot reads as valid, but its file went away before the delete: the delete fails (no
    // file to remove). A failure ends the list in every mode, not only in a delete list.
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t button;
        bool notice;
        std::vector<std::string> asked;
    } const cases[] = {
        {"delete list with notice",
         MBackupList::kDelete,
         kListButtonA,
         true,
         {"Delete a file?|YES|NO|0", "Delete Failed.|OK"}},
        {"delete list without notice", MBackupList::kDelete, kListButtonA, false, {"Delete a file?|YES|NO|0"}},
        {"X in a load list", MBackupList::kLoad, kListButtonX, true, {"Delete a file?|YES|NO|0", "Delete Failed.|OK"}},
        {"X in a save list", MBackupList::kSave, kListButtonX, false, {"Delete a file?|YES|NO|0"}},
    };
    MakeSegment(20);
    record.Fill(3);
    const std::vector<uint8_t> opening = record.Bytes();
    pages.disk = {{4, 2}};
    dialogs.answer = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.asked.clear();
        segment->noticeComplete = c.notice;
        segment->fileId = 4;
        Open(c.mode);
        Press(c.button);
        EXPECT_TRUE(Closed());
        EXPECT_EQ(dialogs.asked, c.asked);
        EXPECT_FALSE(segment->success);
        EXPECT_TRUE(segment->nofile);
        EXPECT_EQ(segment->fileId, 4) << "the file id of the opening";
        EXPECT_EQ(record.Bytes(), opening);
    }
}

// The list asks for its save, load or delete within a frame: an allocation that fails there (the
// operation's small task, or what it takes along) fails that operation alone, as a failure of its
// own kind reads to the player (a save as a full disk, the list staying open; a load or delete
// ending the list), with one line, the slot's files untouched; the game goes on.
TEST_F(BackupListTest, AnAllocationFailingWhenTheListAsksFailsThatOperationAlone)
{
    struct Case {
        const char* name;
        int32_t mode;
        bool MBackupFlags::*flag;
        const char* line;
        bool closes;
        std::vector<std::string> asked;
    } const cases[] = {
        {"save over a slot",
         MBackupList::kSave,
         &MBackupFlags::nospace,
         "backup: cannot save ",
         false,
         {"Overwrite a file?|YES|NO|0", "No enough space on disk.|OK"}},
        {"load", MBackupList::kLoad, &MBackupFlags::broken, "backup: cannot load ", true, {"Load Failed.|OK"}},
        {"delete",
         MBackupList::kDelete,
         &MBackupFlags::nofile,
         "backup: cannot delete ",
         true,
         {"Delete a file?|YES|NO|0", "Delete Failed.|OK"}},
    };
    MakeSegment(20);
    for (const Case& c : cases) {
        SaveSlot(2, 20);
        const std::vector<uint8_t> saved = files.Files().at(DataFile(0, 2));
        long long allocation = 0;
        for (; allocation < 40; ++allocation) {
            SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(allocation));
            record.Fill(7);
            pages.disk = {{2, 2}};
            dialogs.asked.clear();
            dialogs.answer = 1;
            segment->noticeComplete = true;
            segment->fileId = 2;
            Open(c.mode);
            long long failures = 0;
            list->failAllocation = allocation;
            list->askFailures = &failures;
            LogCapture log;
            Press(kListButtonA);
            if (failures == 0) {
                EXPECT_TRUE(segment->success) << "past the ask's allocations the operation succeeds";
                operations.DeleteAll();
                break;
            }
            EXPECT_FALSE(segment->success);
            EXPECT_TRUE(segment->*c.flag);
            EXPECT_EQ(Closed(), c.closes);
            EXPECT_EQ(dialogs.asked, c.asked);
            const std::vector<std::string> lines = log.Lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("data_000_0002.bin: not enough memory"), std::string::npos) << lines[0];
            ASSERT_TRUE(files.HasFile(DataFile(0, 2)));
            EXPECT_EQ(files.Files().at(DataFile(0, 2)), saved) << "the slot is as it was";
            operations.DeleteAll();
        }
        EXPECT_GE(allocation, 1) << c.name << ": the task at least";
        EXPECT_LT(allocation, 40) << c.name;
    }
}

TEST_F(BackupListTest, DialogTextsAreSpelledAsThePlayerSeesThem)
{
    MakeSegment(20);
    Open(MBackupList::kSave);
    struct Case {
        bool question;
        int32_t index;
        const char* asked; // empty: no dialog
    } const cases[] = {
        {true, 0, "Overwrite a file?|YES|NO|0"},
        {true, 1, "Overwrite a broken file?|YES|NO|0"},
        {true, 2, "Delete a file?|YES|NO|0"},
        {true, 3, "Cancel this menu?|YES|NO|0"},
        {true, 4, ""},
        {true, -1, ""},
        {false, 0, "No enough space on disk.|OK"},
        {false, 1, "Save Complated.|OK"},
        {false, 2, "Load Complated.|OK"},
        {false, 3, "Delete Complated.|OK"},
        {false, 4, "Save Failed.|OK"},
        {false, 5, "Load Failed.|OK"},
        {false, 6, "Delete Failed.|OK"},
        {false, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.question ? "question " : "message ") + std::to_string(c.index));
        dialogs.asked.clear();
        int32_t answer = 0;
        std::unique_ptr<MTask> dialog(c.question ? list->AskYesNo(c.index, &answer) : list->ShowMessage(c.index));
        EXPECT_EQ(dialog != nullptr, *c.asked != '\0');
        EXPECT_EQ(dialogs.asked, *c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
    }
    int32_t answer = 0;
    std::unique_ptr<MTask> reset(list->AskReset(&answer));
    EXPECT_EQ(dialogs.asked.back(), "Reset?|YES|NO|0");
}

TEST_F(BackupListTest, NoInputIsTakenWhileADialogIsOpen)
{
    MakeSegment(20);
    pages.disk = {{1, 2}};
    segment->fileId = 1;
    dialogs.keepOpen = true;
    Open(MBackupList::kSave);
    // One frame down and one up.
    auto tap = [this](uint32_t button) {
        input.previousButtons = 0;
        input.buttons = button;
        Frame();
        input.previousButtons = button;
        input.buttons = 0;
        Frame();
    };
    tap(kListButtonA); // "Overwrite a file?" stays open
    ASSERT_NE(dialogs.open, nullptr);
    const std::vector<int> before = events;
    // Every button while the question waits.
    for (uint32_t button :
         {kListButtonB, kListButtonR, kListButtonL, 0x10u, 0x80u, kListButtonA, kListButtonX, kListButtonY}) {
        SCOPED_TRACE(button);
        tap(button);
        EXPECT_FALSE(Closed());
        EXPECT_EQ(events, before);
        EXPECT_EQ(list->CurrentPage(), 0u);
        EXPECT_EQ(list->Cursor(), 1);
        EXPECT_EQ(dialogs.asked.size(), 1u);
    }
    // "NO" closes the question: the list reads input again and B now closes it.
    dialogs.answer = 0;
    dialogs.open->Close();
    Settle();
    ASSERT_TRUE(list->InInput());
    EXPECT_FALSE(files.HasFile(DataFile(0, 1)));
    dialogs.keepOpen = false;
    Press(kListButtonB);
    EXPECT_TRUE(Closed());
}

TEST_F(BackupListTest, AutoCloseEndsSavesAndDeleteListsAfterTheirPause)
{
    struct Case {
        const char* name;
        int32_t mode;
        uint32_t button;
        bool autoClose;
        bool closes;
    } const cases[] = {
        {"save with auto close", MBackupList::kSave, kListButtonA, true, true},
        {"delete list with auto close", MBackupList::kDelete, kListButtonA, true, true},
        {"delete list without auto close", MBackupList::kDelete, kListButtonA, false, false},
        {"delete from a load list", MBackupList::kLoad, kListButtonX, true, false},
    };
    MakeSegment(20);
    dialogs.answer = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveSlot(2, 7);
        pages.disk = {{2, 2}};
        segment->listAutoClose = c.autoClose;
        segment->fileId = 2;
        Open(c.mode);
        input.previousButtons = 0;
        input.buttons = c.button;
        Frame();
        input.previousButtons = c.button;
        input.buttons = 0;
        int frames = 1;
        for (; frames < 5000 && !Closed() && !list->InInput(); ++frames) {
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(segment->success);
        EXPECT_EQ(Closed(), c.closes);
        if (c.closes)
            EXPECT_GE(frames, 30) << "the list closes after a pause of 30 frames";
        else
            EXPECT_EQ(list->PanelAt(0)->SlotStatus(2), MBackupListPageView::kSlotNotRead) << "the slot is cleared";
        operations.DeleteAll();
    }
}

TEST_F(BackupListTest, RequestedClosesAndResetsComeBeforeThePlayersButtons)
{
    struct Case {
        const char* name;
        bool close, reset;
        int answer;
        bool closes;
        std::vector<std::string> asked;
    } const cases[] = {
        {"close requested", true, false, 0, true, {}},
        {"close and reset requested: the close wins", true, true, 0, true, {}},
        {"reset requested and declined", false, true, 0, true, {"Reset?|YES|NO|0"}},
        {"reset requested and accepted", false, true, 1, false, {"Reset?|YES|NO|0"}},
    };
    MakeSegment(20);
    SaveSlot(3, 30);
    record.Fill(5);
    const std::vector<uint8_t> opening = record.Bytes();
    pages.disk = {{3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.asked.clear();
        dialogs.answer = c.answer;
        events.clear();
        segment->fileId = 3;
        segment->success = true;
        Open(MBackupList::kLoad);
        // A is pressed in the same frame: a request comes first.
        list->closeRequested = c.close;
        list->resetRequested = c.reset;
        input.previousButtons = 0;
        input.buttons = kListButtonA;
        for (int i = 0; i < 2000 && !Closed() && dialogs.asked.empty(); ++i) {
            Frame();
            input.previousButtons = input.buttons;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        input.buttons = input.previousButtons = 0;
        if (c.answer)
            list->resetRequested = false; // built again, the host's request is met
        Settle();
        EXPECT_EQ(dialogs.asked, c.asked);
        EXPECT_EQ(Closed(), c.closes);
        EXPECT_TRUE(events.empty()) << "a request is no button of the player";
        EXPECT_EQ(record.Bytes(), opening) << "nothing was loaded";
        if (c.closes) {
            EXPECT_FALSE(segment->success);
            EXPECT_EQ(segment->fileId, 3);
        } else {
            EXPECT_TRUE(list->InInput());
            EXPECT_EQ(list->Cursor(), 3);
        }
        operations.DeleteAll();
    }
}

TEST_F(BackupListTest, ResetAsksAndBuildsTheListAgain)
{
    MakeSegment(20);
    segment->fileId = 7;
    Open(MBackupList::kLoad);
    Press(0x10);
    EXPECT_EQ(list->Cursor(), 2);
    dialogs.answer = 0;
    Press(kListButtonY);
    EXPECT_EQ(dialogs.asked, (std::vector<std::string>{"Reset?|YES|NO|0"}));
    EXPECT_EQ(events.back(), MBackupList::kEventReset);
    EXPECT_FALSE(LoaderOf(list)->IsSuspended());
    EXPECT_EQ(list->Cursor(), 2);
    dialogs.answer = 1;
    Press(kListButtonY);
    EXPECT_TRUE(list->InInput());
    EXPECT_EQ(list->Cursor(), 1) << "built again from the segment's file id";
}

TEST_F(BackupListTest, ListTextsAndAnAnswerNeverWrittenAfterTheList)
{
    MakeSegment(20);
    Open(MBackupList::kDelete);
    const char* const names[] = {"DECIDE", "DECIDE", "DECIDE", "CANCEL", "DELETE",
                                 "RESET",  "SAVE",   "LOAD",   "DELETE", "BROKEN"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list->ActionName(i), names[i]);
    // The action labels need a font; none here.
    EXPECT_TRUE(list->ActionLabels().empty());

    // The list goes while its question is open: the dialog is deleted with it and nothing writes
    // into the list afterwards (the sanitizer watches).
    pages.disk = {{0, 2}};
    operations.DeleteAll();
    segment->fileId = 0;
    dialogs.keepOpen = true;
    Open(MBackupList::kDelete);
    Press(kListButtonA);
    ASSERT_NE(dialogs.open, nullptr);
    const int destroyed = dialogs.destroyed;
    operations.DeleteAll();
    EXPECT_EQ(dialogs.destroyed, destroyed + 1);
    EXPECT_EQ(dialogs.open, nullptr);
}

TEST_F(BackupListOnPanelsTest, SlotsFillInFromTheirFilesAndALoadEndsTheList)
{
    MakeSegment(20);
    font = ListFontDocument();
    segment->SetListFontResource(font.get());
    SaveSlot(1, 10);
    const std::vector<uint8_t> slot1 = record.Bytes();
    files.MutableFiles()[DataFile(0, 2)] = {1, 2, 3}; // shorter than the record: broken
    record.Fill(99);
    segment->fileId = 0;
    Open(MBackupList::kLoad);
    ASSERT_TRUE(list->InInput());
    for (int i = 0; i < 2000 && list->Panel(0)->SlotStatus(2) <= MBackupListPageView::kSlotReading; ++i) {
        Frame();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(list->Panel(0)->SlotStatus(0), MBackupListPageView::kSlotEmpty);
    EXPECT_EQ(list->Panel(0)->SlotStatus(1), MBackupListPageView::kSlotValid);
    EXPECT_EQ(list->Panel(0)->SlotStatus(2), MBackupListPageView::kSlotBroken);

    // Texts: the page title and the action labels, "cancel" narrowed to its 30-wide rectangle.
    ASSERT_NE(list->PageTitle(), nullptr);
    ASSERT_EQ(list->ActionLabels().size(), 3u);
    float width = 0, height = 0;
    list->ActionLabels()[1]->GetSize(width, height);
    EXPECT_NEAR(width, 30.0f, 0.01f);
    list->ActionLabels()[0]->GetSize(width, height);
    EXPECT_NEAR(width, 60.0f, 0.01f) << "\"DECIDE\" fits its rectangle and keeps its scale";

    // A load of the broken slot is refused; the valid one loads without a question.
    Press(0x10);
    Press(0x10);
    EXPECT_EQ(list->Cursor(), 2);
    Press(kListButtonA);
    EXPECT_EQ(events.back(), MBackupList::kEventRefused);
    Press(0x20);
    Press(kListButtonA);
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_TRUE(segment->success);
    EXPECT_EQ(segment->fileId, 1);
    EXPECT_EQ(record.Bytes(), slot1);
}

// The demo's list motion (orvek-listgen motion: six slots a page on a 640 x 480 screen) over lists
// of one page and more: the list opens on the page that holds the segment's file id, that page alone
// on the screen with the cursor on its slot; turning shows every page in turn, from the first to
// the last; and a load reads the slot the player sees under the cursor. A page is on the screen when
// its slots' number labels are (the motion's screen, x from -320 to 320).
TEST_F(BackupListOnPanelsTest, TheDemosListShowsThePageOfItsCursorAndTurnsToEveryPage)
{
    // The pages on the screen: their number, and the numbers their labels show.
    struct Seen {
        std::vector<uint32_t> pages;
        std::vector<std::string> numbers; // of the first page seen
        std::string selected;             // the number of the slot selected on it
    };
    auto seen = [&] {
        Seen out;
        for (uint32_t ring = 0; ring < 5; ++ring) {
            auto* panel = static_cast<MBackupListPanel*>(list->Panel(ring));
            if (panel->hidden || panel->ItemCount() == 0)
                continue;
            float x = 0, y = 0;
            panel->Item(0)->NumberLabel()->GetPosition(x, y);
            if (x < -320.0f || x >= 320.0f)
                continue;
            out.pages.push_back(panel->Page());
            if (out.pages.size() > 1)
                continue;
            for (size_t i = 0; i < panel->ItemCount(); ++i) {
                out.numbers.push_back(Printed(panel->Item(i)->NumberLabel()));
                if (panel->Item(i)->IsSelected())
                    out.selected = out.numbers.back();
            }
        }
        return out;
    };
    auto numbersOf = [](uint32_t page, int32_t slots) {
        std::vector<std::string> numbers;
        for (int32_t i = 0; i < 6; ++i)
            numbers.push_back(int32_t(page) * 6 + i < slots ? std::to_string(page * 6 + i + 1) : "");
        return numbers;
    };
    struct Case {
        const char* name;
        int32_t slots;
        int32_t fileId; // the segment's when the list opens
        uint32_t pages;
    };
    const Case cases[] = {
        {"6 slots, one page", 6, 4, 1},
        {"7 slots: the seventh on a page of its own", 7, 6, 2},
        {"12 slots, the last one", 12, 11, 2},
        {"18 slots, in the middle", 18, 13, 3},
        {"20 slots, on the last page", 20, 19, 4},
        {"20 slots, the first", 20, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSegmentWith(c.slots, MotionSharedDocument(list_documents::DemoListMotionJson()));
        font = ListFontDocument();
        segment->SetListFontResource(font.get());
        for (int32_t file = 0; file < c.slots; ++file)
            SaveSlot(file, static_cast<uint8_t>(file + 1));
        segment->fileId = c.fileId;
        Open(MBackupList::kLoad);
        ASSERT_TRUE(list->InInput());
        EXPECT_EQ(list->PageCount(), c.pages);
        const uint32_t opened = static_cast<uint32_t>(c.fileId / 6);
        Seen now = seen();
        EXPECT_EQ(now.pages, std::vector<uint32_t>{opened});
        EXPECT_EQ(now.numbers, numbersOf(opened, c.slots));
        EXPECT_EQ(now.selected, std::to_string(c.fileId + 1)) << "the cursor on the file id's slot";
        // To the first page, then to the last, each page alone on the screen as it comes.
        for (uint32_t page = opened; page-- > 0;) {
            Press(kListButtonL);
            now = seen();
            EXPECT_EQ(now.pages, std::vector<uint32_t>{page});
            EXPECT_EQ(now.numbers, numbersOf(page, c.slots));
        }
        for (uint32_t page = 1; page < c.pages; ++page) {
            Press(kListButtonR);
            now = seen();
            EXPECT_EQ(now.pages, std::vector<uint32_t>{page});
            EXPECT_EQ(now.numbers, numbersOf(page, c.slots));
        }
        // The cursor keeps its place on the page; on a last page that has no slot there, it moves
        // to the first slot before the load.
        now = seen();
        if (now.selected.empty()) {
            for (int i = 0; i < 6 && list->Cursor() > 0; ++i)
                Press(list->Cursor() >= 3 ? 0x40 : 0x20); // up, then left
            now = seen();
        }
        ASSERT_FALSE(now.selected.empty());
        const int32_t shown = std::stoi(now.selected) - 1;
        // Its record read in, the slot shown under the cursor loads.
        for (int i = 0; i < 2000 &&
                        list->Panel(list->CurrentPage())->SlotStatus(list->Cursor()) != MBackupListPageView::kSlotValid;
             ++i) {
            Frame();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        Press(kListButtonA);
        ASSERT_TRUE(Closed());
        EXPECT_TRUE(segment->success);
        EXPECT_EQ(segment->fileId, shown);
        std::vector<uint8_t> saved(record.Bytes().size());
        for (size_t i = 0; i < saved.size(); ++i)
            saved[i] = static_cast<uint8_t>(shown + 1 + i * 7); // as Record::Fill wrote it
        EXPECT_EQ(record.Bytes(), saved);
        operations.DeleteAll();
    }
}

// While a page slides, each slot's number stands where the page motion draws the slot in that
// frame, also where motions are evaluated on the worker pool after the page's own update (the join
// comes between the update and the draw).
TEST_F(BackupListOnPanelsTest, SlotTextsMoveWithTheirPageAsItSlides)
{
    const bool pooled = MotionDefaultMultiThread();
    SetMotionDefaultMultiThread(true);
    MakeSegmentWith(12, MotionSharedDocument(list_documents::DemoListMotionJson()));
    font = ListFontDocument();
    segment->SetListFontResource(font.get());
    MThreadPool& pool = MThreadPool::Instance();
    segment->fileId = 0;
    Open(MBackupList::kLoad);
    pool.RunAll();
    // A frame as the loop runs it: update, the pool's join, draw.
    auto frame = [&] {
        Frame();
        pool.RunAll();
        operations.Draw(0);
    };
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_TRUE(list->InInput());
    input.buttons = kListButtonR;
    frame();
    input.previousButtons = input.buttons;
    input.buttons = 0;
    int moving = 0;
    for (int i = 0; i < 20; ++i) {
        frame();
        for (uint32_t page : {0u, 1u}) {
            auto* panel = static_cast<MBackupListPanel*>(list->Panel(page));
            MBackupListItem* item = panel->Item(0);
            MBackupListRect rect;
            ASSERT_NE(item->SlotPlayer(), nullptr);
            ASSERT_TRUE(FindFrameRect(*item->SlotPlayer(), "datanumber_frame", &rect));
            float x = 0, y = 0;
            item->NumberLabel()->GetPosition(x, y);
            EXPECT_FLOAT_EQ(x, rect.left) << "page " << page << ", frame " << i;
            moving += page == 1 && x != -280.0f ? 1 : 0;
        }
    }
    EXPECT_GT(moving, 5) << "frames of the slide seen";
    pool.RunAll();
    operations.DeleteAll();
    SetMotionDefaultMultiThread(pooled);
}

TEST_F(BackupListOnPanelsTest, TheCameraFitsTheScreenAndDrawsThePagesUnderTheBaseMotionAndLabels)
{
    MakeSegment(20);
    font = ListFontDocument();
    segment->SetListFontResource(font.get());
    // The list motion's screen is 1280 x 720; the larger of the two ratios scales it.
    struct Case {
        const char* name;
        MRectF extents;
        float scale;
    } const cases[] = {
        {"4:3 display, the height decides", {-320, -240, 320, 240}, 480.0f / 720.0f},
        {"wide display, the width decides", {-1280, -360, 1280, 360}, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display->SetExtents(c.extents);
        Open(MBackupList::kLoad);
        ASSERT_TRUE(list->InInput());
        M2DCameraLocator* camera = list->Camera();
        ASSERT_NE(camera, nullptr);
        EXPECT_FLOAT_EQ(camera->scaleX, c.scale);
        EXPECT_FLOAT_EQ(camera->scaleY, c.scale);
        // Drawing order: the five pages, the base motion, its layer, the title, the action labels.
        std::vector<const MTask*> drawn;
        camera->ForEachChild([&drawn](MTask& child) { drawn.push_back(&child); });
        std::vector<const MTask*> expected;
        for (uint32_t page = 0; page < 5; ++page)
            expected.push_back(list->Panel(page));
        expected.push_back(list->BaseMotion());
        expected.push_back(dynamic_cast<MTask*>(list->BaseMotion()->Host()));
        expected.push_back(list->PageTitle());
        for (MIndicator* label : list->ActionLabels())
            expected.push_back(label);
        EXPECT_EQ(drawn, expected);
        operations.DeleteAll();
    }
}

// Where motions update on the worker pool (as in the running game), the first update of the base
// motion still comes before the labels are placed on its rectangles.
TEST_F(BackupListOnPanelsTest, LabelsStandOnTheirRectanglesWhenMotionsUpdateOnThePool)
{
    const bool pooled = MotionDefaultMultiThread();
    SetMotionDefaultMultiThread(true);
    MakeSegment(20);
    font = ListFontDocument();
    segment->SetListFontResource(font.get());
    Open(MBackupList::kSave);
    SetMotionDefaultMultiThread(pooled);
    ASSERT_TRUE(list->InInput());
    ASSERT_EQ(list->ActionLabels().size(), 3u);
    // The plan's "decide", "cancel" and "delete" rectangles.
    const float lefts[] = {200, 320, 440};
    for (size_t i = 0; i < 3; ++i) {
        float x = 0, y = 0;
        list->ActionLabels()[i]->GetPosition(x, y);
        EXPECT_FLOAT_EQ(x, lefts[i]) << i;
        EXPECT_FLOAT_EQ(y, 300.0f) << i;
    }
    MThreadPool::Instance().RunAll();
    operations.DeleteAll();
}

// Where motions update on the worker pool, the frame that sets the list up runs each page view
// itself and again through the camera: each motion must still have one job in the join, or two
// threads step the same slot players at once.
TEST_F(BackupListOnPanelsTest, TheSetupFrameQueuesEachMotionOnceOnThePool)
{
    const bool pooled = MotionDefaultMultiThread();
    SetMotionDefaultMultiThread(true);
    MakeSegment(20);
    MThreadPool& pool = MThreadPool::Instance();
    pool.RunAll();
    Open(MBackupList::kSave);
    SetMotionDefaultMultiThread(pooled);
    ASSERT_TRUE(list->InInput());
    // Two page motions of each of the five page views, and the base motion.
    EXPECT_EQ(pool.GetJobCount(), 11u);
    pool.RunAll();
    operations.DeleteAll();
}

TEST_F(BackupListOnPanelsTest, TheTitleNamesTheModeAndTheLabelsTheActions)
{
    struct Case {
        const char* name;
        int32_t mode;
        std::string motion;
        const char* title;
        std::vector<std::string> labels;
    } const cases[] = {
        {"save", MBackupList::kSave, ListMotionJson(), "SAVE", {"DECIDE", "CANCEL", "DELETE"}},
        {"load", MBackupList::kLoad, ListMotionJson(), "LOAD", {"DECIDE", "CANCEL", "DELETE"}},
        {"delete", MBackupList::kDelete, ListMotionJson(), "DELETE", {"DECIDE", "CANCEL", "DELETE"}},
        {"a base motion without label rectangles",
         MBackupList::kLoad,
         ListMotionJson({.actionLabels = false}),
         "LOAD",
         {}},
        // The demo's bar labels every key the list reads, the reset (pad Y, V on the keyboard) too.
        {"the demo's list",
         MBackupList::kSave,
         list_documents::DemoListMotionJson(),
         "SAVE",
         {"DECIDE", "CANCEL", "DELETE", "RESET"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeSegmentWith(20, MotionSharedDocument(c.motion));
        font = ListFontDocument();
        segment->SetListFontResource(font.get());
        Open(c.mode);
        ASSERT_TRUE(list->InInput());
        ASSERT_NE(list->PageTitle(), nullptr);
        EXPECT_EQ(Printed(list->PageTitle()), c.title);
        std::vector<std::string> labels;
        float previousRight = -std::numeric_limits<float>::infinity();
        for (MIndicator* label : list->ActionLabels()) {
            labels.push_back(Printed(label));
            // Side by side, none over another.
            float x = 0, y = 0, width = 0, height = 0;
            label->GetPosition(x, y);
            label->GetSize(width, height);
            EXPECT_GE(x, previousRight) << labels.back();
            previousRight = x + width;
        }
        EXPECT_EQ(labels, c.labels);
        operations.DeleteAll();
    }
}
