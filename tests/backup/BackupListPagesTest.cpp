// The pages of the save and load list screens over a list motion made in the test: slot items
// filled by the background loader from slot files on the fake file system (valid, missing,
// broken and edited records), the loader's queue (cancel, move to front, suspend), the ring of
// five panels under fast paging, the cursor and its neighbours, the comment narrowed to its
// rectangle and the icon over slots saved without a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <condition_variable>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "dudavezaz/src/win/AdvBackup/MAdvBackupListPages.h"
#include "src/app/MallocOperatorNew.h"
#include "src/core/base/MD5.h"
#include "src/core/font/MConsole.h"
#include "src/core/font/MIndicator.h"
#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/motion/MMotion.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/texture/MRawTex.h"
#include "src/core/view/MPictureLayer.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MBackupListItem.h"
#include "src/win/Backup/MBackupListLoadManager.h"
#include "src/win/Backup/MBackupListPageHost.h"
#include "src/win/Backup/MBackupListPanel.h"
#include "src/win/Backup/MSaveSlotRecord.h"
#include "tests/backup/BackupListTestSupport.h"
#include "tests/backup/BackupTestSupport.h"
#include "tests/motion/MotionClipBuilder.h"
#include "tests/texture/TextureTestSupport.h"

using namespace backup_test;

namespace {

constexpr int kCoord = 0x2;
constexpr int kZoom = 0x60;

// A rectangle layer of w x h centred on (x, y).
MotionLayerSpec Rect(const std::string& label, float x, float y, float w, float h)
{
    return list_documents::RectLayer(label, x - w / 2, y - h / 2, w, h);
}

using list_documents::SlotFrameLayer;

// What a test changes of the list motion: rectangles left out of the slot template or the upper
// page motion, and a picture layer in each page motion (drawn from a 4 x 4 texture).
struct PagesMotionPlan {
    std::set<std::string> omit{};
    bool pictures = false;
};

// A picture layer showing icon "p" of source "src" (4 x 4) centred on (0, y).
MotionLayerSpec Picture(const std::string& label, float y)
{
    const std::string content =
        "\"src\": \"src\", \"icon\": \"p\", \"coord\": [0, " + std::to_string(y) + ", 0], \"zx\": 1, \"zy\": 1";
    return {label, 0, {{"frameList", MotionJsonList({MotionFrameJson(0, 2, kCoord | kZoom, content)})}}};
}

// Six slots in two rows of three, 100 apart across and 50 down; an 8 x 4 thumbnail; a comment
// rectangle 32 wide.
std::string ListMotionJson(const PagesMotionPlan& plan = {})
{
    const MotionJsonKeys clip = {{"lastTime", "10"}};
    auto keep = [&plan](const MotionLayerSpec& layer, std::vector<MotionLayerSpec>& into) {
        if (!plan.omit.count(layer.label))
            into.push_back(layer);
    };
    std::vector<MotionLayerSpec> slotTemplate;
    keep(Rect("thumbnail_frame", 0, 0, 8, 4), slotTemplate);
    keep(Rect("comment_frame", 0, 10, 32, 8), slotTemplate);
    keep(Rect("date_frame", 0, 20, 32, 8), slotTemplate);
    keep(Rect("datanumber_frame", 0, -10, 16, 8), slotTemplate);
    std::vector<MotionLayerSpec> top;
    for (int i = 0; i < 6; ++i)
        top.push_back(SlotFrameLayer("frame_" + std::to_string(i), 100.0f * float(i % 3), 50.0f * float(i / 3)));
    keep(Rect("detail_frame", 0, 200, 160, 36.8f), top);
    std::vector<MotionLayerSpec> bottom;
    MotionJsonKeys topClip = clip, bottomClip = clip;
    std::string source = "{}";
    if (plan.pictures) {
        // The picture is the last layer of each motion; the priority list names what is drawn. The
        // upper motion's lies below the slots, the lower motion's at the origin.
        top.push_back(Picture("picture", 300.0f));
        bottom.push_back(Picture("picture", 0.0f));
        const auto priority = [](size_t index) {
            return "[{\"time\": 0, \"type\": 2, \"content\": [" + std::to_string(index) + "]}]";
        };
        topClip["priority"] = priority(top.size() - 1);
        bottomClip["priority"] = priority(0);
        source =
            "{\"src\": {\"icon\": {\"p\": {\"originX\": 2, \"originY\": 2, \"left\": 0, \"top\": 0, \"width\": 4, "
            "\"height\": 4}}, \"texture\": " +
            NodeJson(4, 4, "RGBA8", RepeatHex("ffffffff", 16)) + "}}";
    }
    return MotionDocumentJson({{"page",
                                {{"frame_param", MotionClipJson(slotTemplate, clip)},
                                 {"page_motion_top", MotionClipJson(top, topClip)},
                                 {"page_motion_bottom", MotionClipJson(bottom, bottomClip)}}}},
                              {{"source", source}});
}

// The fake file system, remembering on which threads files were read.
class ThreadRecordingFiles : public ForwardingFiles {
public:
    ThreadRecordingFiles() : ForwardingFiles(fake) {}
    ReadStatus Read(const std::string& path, size_t cap, std::vector<uint8_t>* out) override
    {
        {
            std::unique_lock lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
            // A held read lets go after 30 s, so that a test that forgets to let it go fails on
            // its values rather than hanging.
            m_released.wait_for(lock, std::chrono::seconds(30), [this] { return !m_holdReads; });
        }
        return ForwardingFiles::Read(path, cap, out);
    }
    // Reads wait until they are let go: a read started meanwhile is still running when the test
    // looks, however fast the worker is.
    void HoldReads()
    {
        std::lock_guard lock(m_mutex);
        m_holdReads = true;
    }
    void LetReadsGo()
    {
        std::lock_guard lock(m_mutex);
        m_holdReads = false;
        m_released.notify_all();
    }

    std::set<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }
    MFakeSaveFileSystem fake;

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holdReads = false;
    std::set<std::thread::id> m_threads;
};

// The thumbnail size of the test motion's slot template (none when it leaves the rectangle out).
class FixedLayout : public MBackupListLayoutSource {
public:
    explicit FixedLayout(MBackupListLayout layout) : m_layout(layout) {}
    MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return m_layout; }

private:
    MBackupListLayout m_layout;
};

// The list side of the pages: the layout read from the motion as a list's build state reads it,
// a list-mode segment on the fake file system and the loader.
class TestList : public MBackupListPageHost {
public:
    // `segmentId`: the id of the list's segment (those before it are added without a record), so
    // that a second list beside a first names files of its own.
    explicit TestList(int32_t maxFileNumber, bool withIcon = true, bool adventure = false,
                      const PagesMotionPlan& plan = {}, int32_t segmentId = 0)
        : manager(adventure ? std::make_unique<MAdvBackupManager>() : std::make_unique<MBackupManager>()),
          motion(MotionSharedDocument(ListMotionJson(plan))),
          font(MotionSharedDocument(backup_list_test::ListFontJson(plan.pictures))),
          icon(withIcon ? MotionSharedDocument("{\"imageList\": []}") : nullptr),
          record(16),
          layoutSource(plan.omit.count("thumbnail_frame") ? MBackupListLayout{} : MBackupListLayout{8, 4})
    {
        UseFolderSettings();
        manager->SetListLayoutSource(&layoutSource);
        for (int32_t id = 0; id < segmentId; ++id)
            manager->AddSegment(nullptr, 1);
        segment = manager->AddSegment(&record.record, maxFileNumber);
        segment->SetListMotionResource(motion.get());
        segment->SetListFontResource(font.get());
        manager->SetFileSystem(&files);
        manager->InitTask();
        EXPECT_TRUE(manager->InitSuccess());
        ReadLayout();
        loader = std::make_unique<MBackupListLoadManager>(*this);
    }

    const MBackupListPageLayout& PageLayout() const override { return layout; }
    MBackupSegment* Segment() const override { return segment; }
    PSBObject* MotionResource() const override { return motion.get(); }
    PSBObject* FontResource() const override { return font.get(); }
    PSBObject* IconResource() const override { return icon.get(); }
    MBackupListLoader* Loader() const override { return loader.get(); }
    std::string ActionName(int32_t index) const override { return index == 9 ? "BROKEN" : ""; }

    // A save into slot `fileId` made now, on this thread.
    void SaveSlot(int32_t fileId, const std::string& comment, const std::string& detail, bool picture = true)
    {
        segment->fileId = fileId;
        segment->comment = comment;
        segment->detail = detail;
        for (uint32_t i = 0; i < segment->ThumbnailSize(); ++i)
            segment->ThumbnailBuffer()[i] = static_cast<uint8_t>(fileId * 10 + i);
        segment->SetThumbnailPresent(picture);
        record.Fill(static_cast<uint8_t>(fileId));
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
    }

    // One frame: the panels, then the loader, then worker 2 is woken.
    void Frame(const std::vector<MBackupListPanel*>& panels)
    {
        for (MBackupListPanel* panel : panels)
            panel->Update();
        loader->Update();
        MBgTaskManager::Get(2).OnPostLoop();
    }
    // Frames until every request has been read; false after ~10 s.
    bool RunReads(const std::vector<MBackupListPanel*>& panels = {})
    {
        for (int i = 0; i < 10000; ++i) {
            Frame(panels);
            if (loader->QueuedCount() == 0 && !loader->IsReadRunning())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Shows page 0 on a new panel (the cursor on `cursor` when given) and reads its records.
    bool ShowFirstPageRead(MBackupListPanel& panel, std::optional<int32_t> cursor = std::nullopt)
    {
        panel.Update();
        panel.ShowPage(0, 0);
        if (cursor)
            panel.SetCursorItem(*cursor);
        panel.RequestPageRecords();
        return RunReads({&panel});
    }

    std::unique_ptr<MBackupManager> manager;
    std::shared_ptr<PSBObject> motion, font, icon;
    Record record;
    ThreadRecordingFiles files;
    FixedLayout layoutSource;
    MBackupSegment* segment = nullptr;
    MBackupListPageLayout layout;
    std::unique_ptr<MBackupListLoadManager> loader;

private:
    void ReadLayout()
    {
        MMotionLayer plane;
        plane.LoadMotionFile(motion.get());
        MMotion probe(&plane, "");
        probe.SetChara("page", 0);
        probe.Play("frame_param", 0);
        probe.Progress(plane.GetFrameDelta());
        MBackupListRect thumbnail;
        FindFrameRect(probe, "thumbnail_frame", &thumbnail);
        FindFrameRect(probe, "comment_frame", &layout.commentFrame);
        FindFrameRect(probe, "date_frame", &layout.dateFrame);
        FindFrameRect(probe, "datanumber_frame", &layout.datanumberFrame);
        layout.thumbnailWidth = static_cast<int32_t>(thumbnail.Width());
        layout.thumbnailHeight = static_cast<int32_t>(thumbnail.Height());
        probe.Play("page_motion_top", 0);
        probe.Progress(plane.GetFrameDelta());
        FindFrameRect(probe, "detail_frame", &layout.detailFrame);
        probe.GetLayerNames(&layout.slotFrameNames, "frame_", false);
        std::sort(layout.slotFrameNames.begin(), layout.slotFrameNames.end());
        const uint32_t slots = layout.SlotsPerPage();
        layout.pageCount = slots ? (segment->MaxFileNumber() + slots - 1) / slots : 0;
    }
};

class BackupListPagesTest : public TextureFixture {
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        SetMotionDefaultMultiThread(false);
    }
    void TearDown() override
    {
        SetMotionDefaultMultiThread(true);
        TextureFixture::TearDown();
    }
    LogCapture log;
};

float Variable(MMotionPlayer* player, const char* name) { return player ? player->GetVariable(name) : -99.0f; }

std::string Printed(MIndicator* label)
{
    std::string text;
    if (label)
        for (const MGlyphItem& item : label->GetItems())
            for (char16_t unit : item.text)
                text += static_cast<char>(unit);
    return text;
}

std::string ConsoleText(MConsole* console)
{
    std::string text;
    for (const MGlyphItem& item : console->GetDrawnItems())
        for (char16_t unit : item.text)
            text += static_cast<char>(unit);
    for (const MGlyphItem& item : console->GetQueue())
        for (char16_t unit : item.text)
            text += static_cast<char>(unit);
    return text;
}

} // namespace

TEST_F(BackupListPagesTest, LayoutFollowsTheSlotFramesOfTheListMotion)
{
    TestList list(20);
    EXPECT_EQ(list.layout.thumbnailWidth, 8);
    EXPECT_EQ(list.layout.thumbnailHeight, 4);
    EXPECT_FLOAT_EQ(list.layout.commentFrame.Width(), 32.0f);
    ASSERT_EQ(list.layout.SlotsPerPage(), 6u);
    EXPECT_EQ(list.layout.pageCount, 4u);

    MBackupListPanel panel(list);
    EXPECT_TRUE(panel.hidden);
    panel.Update();
    ASSERT_EQ(panel.ItemCount(), 6u);
    MBackupListItem& fifth = *panel.Item(4);
    ASSERT_NE(fifth.SlotPlayer(), nullptr);
    EXPECT_FLOAT_EQ(fifth.PositionX(), 100.0f);
    EXPECT_FLOAT_EQ(fifth.PositionY(), 50.0f);
    // The thumbnail fills its rectangle; the texts keep to their edges.
    MBackupListRect thumb;
    ASSERT_TRUE(FindFrameRect(*fifth.SlotPlayer(), "thumbnail_frame", &thumb));
    const Matrix3x4 m = fifth.ThumbnailView().LocalMatrix();
    auto place = [&m](float px, float py) {
        return std::pair{m.m[0][0] * px + m.m[0][1] * py + m.m[0][3], m.m[1][0] * px + m.m[1][1] * py + m.m[1][3]};
    };
    EXPECT_EQ(place(0.0f, 0.0f), (std::pair{thumb.left, thumb.top}));
    EXPECT_EQ(place(8.0f, 4.0f), (std::pair{thumb.right, thumb.bottom}));

    // A missing rectangle is simply not found.
    MBackupListRect none;
    EXPECT_FALSE(FindFrameRect(panel.UpperMotion(), "no_such_frame", &none));
    EXPECT_FALSE(FindFrameRect(panel.UpperMotion(), "frame_0", &none)) << "a nested-motion layer is no rectangle";
}

TEST_F(BackupListPagesTest, SlotsShowWhatTheirFilesHold)
{
    TestList list(6);
    list.SaveSlot(0, "first save", "chapter one");
    list.SaveSlot(3, "no picture", "", false);
    // Slot 1 is missing; slot 2's data file is cut short (no meta file: a size error); slot 4's
    // comment and detail are overwritten without terminators and its time is impossible.
    list.files.fake.AddPlainFile(DataFile(0, 2), std::vector<uint8_t>(10, 0xAB));
    list.SaveSlot(4, "edited", "edited");
    std::vector<uint8_t>& edited = list.files.fake.MutableFiles()[DataFile(0, 4)];
    const uint32_t t = list.segment->ThumbnailSize();
    std::memset(edited.data() + t, 0xFF, 8);           // time -1
    for (uint32_t at = t + 18; at < t + 2326; at += 2) // "z" units, no zero unit anywhere
        edited[at] = 'z', edited[at + 1] = 0;
    list.SaveSlot(5, "unreadable", "");
    list.files.fake.FailReads(DataFile(0, 5)); // a read error: broken

    MBackupListPanel panel(list);
    panel.Update();
    panel.ShowPage(0, 0);
    panel.SetCursorItem(2);
    panel.RequestPageRecords();
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(panel.Item(i)->GetStatus(), MBackupListItem::kReading) << i;
        EXPECT_EQ(Variable(panel.Item(i)->SlotPlayer(), "thumbnail_type"), 1.0f) << i;
    }
    ASSERT_TRUE(list.RunReads({&panel}));
    EXPECT_EQ(list.files.Threads().count(std::this_thread::get_id()), 0u) << "a slot file was read on the main thread";

    struct Case {
        const char* name;
        int32_t status;
        float type;
        std::string comment, detail;
        bool thumbnailShown;
    };
    const Case cases[] = {
        {"valid", MBackupListItem::kValid, 0, "first save", "chapter one", true},
        {"missing", MBackupListItem::kNoData, 0, "", "", false},
        {"cut short", MBackupListItem::kBroken, 2, "", "BROKEN", false},
        {"saved without a picture", MBackupListItem::kValid, 0, "no picture", "", true},
        {"edited fields", MBackupListItem::kValid, 0, std::string(128, 'z'), std::string(1024, 'z'), true},
        {"unreadable", MBackupListItem::kBroken, 2, "", "BROKEN", false},
    };
    for (size_t i = 0; i < 6; ++i) {
        const Case& c = cases[i];
        MBackupListItem& item = *panel.Item(i);
        EXPECT_EQ(item.GetStatus(), c.status) << c.name;
        EXPECT_EQ(Variable(item.SlotPlayer(), "thumbnail_type"), c.type) << c.name;
        EXPECT_EQ(Printed(item.CommentLabel()), c.comment) << c.name;
        EXPECT_EQ(item.DetailText(), c.detail) << c.name;
        EXPECT_EQ(!item.ThumbnailTexture().hidden, c.thumbnailShown) << c.name;
        EXPECT_EQ(Printed(item.NumberLabel()), std::to_string(i + 1)) << c.name;
        EXPECT_EQ(item.FileId(), int32_t(i)) << c.name;
    }
    // The valid slot's picture went to its texture (R, G, B of the first pixel as B, G, R, A).
    EXPECT_EQ(panel.Item(0)->ThumbnailTexture().pixels[0], 0xFF000102u);
    EXPECT_EQ(Printed(panel.Item(4)->DateLabel()), "----/--/-- --:--");
    EXPECT_EQ(Printed(panel.Item(0)->DateLabel()).size(), 16u);
    // The broken slot under the cursor shows its text in the console.
    EXPECT_EQ(ConsoleText(panel.DetailConsole()), "BROKEN");
    // Only slots showing a record draw their thumbnail.
    device->texturedQuads.clear();
    panel.Draw(0);
    std::vector<size_t> drawn;
    for (size_t i = 0; i < 6; ++i)
        for (const auto& quad : device->texturedQuads)
            if (quad.texture && quad.texture == panel.Item(i)->ThumbnailTexture().texture)
                drawn.push_back(i);
    EXPECT_EQ(drawn, (std::vector<size_t>{0, 3, 4}));
    // Nothing saved was lost: the damaged files are still there, the good ones untouched.
    EXPECT_TRUE(list.files.fake.HasFile(DataFile(0, 2)));
    EXPECT_TRUE(list.files.fake.HasFile(DataFile(0, 0)));
}

TEST_F(BackupListPagesTest, EditedMetaOverAShortDataFileIsBrokenNotAMixOfSlots)
{
    TestList list(2);
    list.manager->SetEnableMetaData(true);
    list.SaveSlot(0, "whole", "whole");
    list.SaveSlot(1, "second", "second");
    // Slot 1's data file is cut to half its prefix and its meta file rewritten to match.
    std::vector<uint8_t> cut = list.files.fake.File(DataFile(0, 1));
    cut.resize(list.segment->PrefixSize() / 2);
    list.files.fake.MutableFiles()[DataFile(0, 1)] = cut;
    uint8_t digest[16];
    MD5Digest(cut.data(), cut.size(), digest);
    list.files.fake.MutableFiles()[MetaFile(0, 1)] =
        BuildSaveMeta(digest, static_cast<uint32_t>(cut.size()), {list.segment->RecordSize(), 0, 1});

    MBackupListPanel panel(list);
    ASSERT_TRUE(list.ShowFirstPageRead(panel));
    EXPECT_EQ(panel.Item(0)->GetStatus(), MBackupListItem::kValid);
    EXPECT_EQ(panel.Item(1)->GetStatus(), MBackupListItem::kBroken);
    EXPECT_EQ(Printed(panel.Item(1)->CommentLabel()), "") << "slot 0's comment shown as slot 1's";
    EXPECT_TRUE(log.Has("Local Data Size Error\n"));
}

// The loader asks for each slot's read within a frame: an allocation that fails there (the read's
// task, its completion, what the read takes along) fails that slot's read alone, which shows as
// broken with one line; the next slot reads whole and the game goes on.
TEST_F(BackupListPagesTest, AnAllocationFailingWhenTheLoaderAsksFailsThatSlotAlone)
{
    long long allocation = 0;
    for (; allocation < 40; ++allocation) {
        SCOPED_TRACE("allocation " + std::to_string(allocation));
        TestList list(2);
        list.SaveSlot(0, "first", "");
        list.SaveSlot(1, "second", "");
        const std::vector<uint8_t> saved = list.files.fake.Files().at(DataFile(0, 0));
        MBackupListPanel panel(list);
        panel.Update();
        panel.ShowPage(0, 0);
        panel.RequestPageRecords();
        const size_t linesBefore = log.Lines().size();
        orvek::AllocationWatch watch;
        watch.untilFailure = allocation;
        // The read is held while the ask is watched: it starts on the worker when asked and could
        // otherwise end, and its item be filled, within the watched update.
        list.files.HoldReads();
        {
            struct Stop {
                ~Stop() { orvek::WatchAllocations(nullptr); }
            } stop;
            orvek::WatchAllocations(&watch);
            list.loader->Update(); // slot 0's read is asked for
        }
        list.files.LetReadsGo();
        ASSERT_TRUE(list.RunReads({&panel}));
        EXPECT_EQ(panel.Item(1)->GetStatus(), MBackupListItem::kValid);
        EXPECT_EQ(Printed(panel.Item(1)->CommentLabel()), "second");
        const std::vector<std::string> lines = log.Lines();
        if (watch.failures == 0) {
            EXPECT_EQ(panel.Item(0)->GetStatus(), MBackupListItem::kValid);
            EXPECT_EQ(lines.size(), linesBefore);
            break;
        }
        EXPECT_EQ(panel.Item(0)->GetStatus(), MBackupListItem::kBroken);
        EXPECT_EQ(panel.Item(0)->DetailText(), "BROKEN");
        ASSERT_EQ(lines.size(), linesBefore + 1);
        EXPECT_EQ(lines.back().rfind("backup: cannot load ", 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find("data_000_0000.bin: not enough memory"), std::string::npos) << lines.back();
        EXPECT_EQ(list.files.fake.Files().at(DataFile(0, 0)), saved) << "the slot is as it was";
        EXPECT_TRUE(list.loader->IdsInUse().empty());
    }
    EXPECT_GE(allocation, 2) << "the completion and the read's task at least";
    EXPECT_LT(allocation, 40);
}

TEST_F(BackupListPagesTest, LoaderQueueCancelsMovesAndSuspends)
{
    TestList list(12);
    for (int32_t id = 0; id < 12; ++id)
        list.SaveSlot(id, "slot " + std::to_string(id), "");
    MBackupListPanel first(list), second(list);
    first.Update();
    second.Update();
    first.ShowPage(0, 0);
    second.ShowPage(1, 0);
    first.RequestPageRecords();
    second.RequestPageRecords();
    MBackupListLoadManager& loader = *list.loader;
    EXPECT_EQ(loader.QueuedFileIds(), (std::deque<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(loader.IdsInUse().size(), 12u);

    // The second page comes first, in slot order.
    second.PrioritizePageRecords();
    EXPECT_EQ(loader.QueuedFileIds(), (std::deque<int32_t>{6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5}));
    // A cleared slot drops its waiting request and its id.
    const uint32_t dropped = second.Item(1)->RequestId();
    second.Item(1)->ClearSlot();
    EXPECT_FALSE(loader.IsQueued(dropped));
    EXPECT_EQ(loader.IdsInUse().count(dropped), 0u);
    EXPECT_EQ(second.Item(1)->GetStatus(), MBackupListItem::kNotRead);
    // Unknown ids change nothing.
    loader.MoveLoadToFront(9999);
    loader.CancelLoad(9999);
    EXPECT_EQ(loader.QueuedCount(), 11u);

    // The first read starts; its slot is cleared while it runs: the read completes without
    // reaching the item. The read is held, since a load starts on the worker when asked and could
    // otherwise end within the frame that asked for it.
    list.files.HoldReads();
    list.Frame({});
    ASSERT_TRUE(loader.IsReadRunning());
    MBackupListItem& running = *second.Item(0);
    const uint32_t runningId = running.RequestId();
    running.ClearSlot();
    running.SetSlotNumber(7);
    EXPECT_EQ(loader.IdsInUse().count(runningId), 1u) << "a running read keeps its id until it completes";
    list.files.LetReadsGo();

    // Suspended: the running read completes, no new one starts, requests stay queued.
    MBackupListLoadManagerSuspendTask suspend(&loader);
    suspend.Update();
    EXPECT_TRUE(loader.IsSuspended());
    for (int i = 0; i < 10000 && !suspend.IsFinished(); ++i) {
        list.Frame({});
        suspend.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(suspend.IsFinished());
    EXPECT_EQ(running.GetStatus(), MBackupListItem::kNotRead);
    EXPECT_EQ(Printed(running.CommentLabel()), "");
    EXPECT_EQ(loader.IdsInUse().count(runningId), 0u);
    const size_t waiting = loader.QueuedCount();
    for (int i = 0; i < 20; ++i)
        list.Frame({});
    EXPECT_EQ(loader.QueuedCount(), waiting);
    EXPECT_FALSE(loader.IsReadRunning());
    // Requests still queue and move while suspended.
    running.RequestRecord();
    loader.MoveLoadToFront(running.RequestId());
    EXPECT_EQ(loader.QueuedFileIds().front(), 6);

    loader.ResumeLoads();
    ASSERT_TRUE(list.RunReads());
    EXPECT_EQ(Printed(running.CommentLabel()), "slot 6");
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(first.Item(i)->GetStatus(), MBackupListItem::kValid) << i;
    EXPECT_EQ(second.Item(1)->GetStatus(), MBackupListItem::kNotRead);
    EXPECT_TRUE(loader.IdsInUse().empty());
}

// A script's save of the list's own segment while the list reads its slots (a script thread saving
// the game as the player browses): the worker runs the save after the list's read of a slot and
// before the list has shown what it read, and holds it at its first file. Each slot then shows its
// own record and status, never the save's texts or flags; the save writes its slot whole.
// ThreadSanitizer runs this (scripts/test-tsan): the list reads nothing the worker writes.
TEST_F(BackupListPagesTest, AScriptsSaveWhileTheListReadsLeavesEachSlotItsOwnRecord)
{
    TestList list(6);
    for (int32_t id = 0; id < 6; ++id)
        list.SaveSlot(id, "slot " + std::to_string(id), "detail " + std::to_string(id));
    GateFiles gate(list.files);
    list.manager->SetFileSystem(&gate);
    MBackupListPanel panel(list);
    panel.Update();
    panel.ShowPage(0, 0);
    list.files.HoldReads();
    panel.RequestPageRecords();
    list.Frame({&panel});
    ASSERT_TRUE(list.loader->IsReadRunning());
    // The script's save, of a slot the list does not show, with texts and a picture of its own.
    MParallelTaskSet operations{false};
    list.segment->fileId = 9;
    list.segment->comment = "the script's save";
    list.segment->detail = "the script's detail";
    for (uint32_t i = 0; i < list.segment->ThumbnailSize(); ++i)
        list.segment->ThumbnailBuffer()[i] = 0xEE;
    list.record.Fill(99);
    operations.Append(list.manager->QueueSave(list.segment));
    list.files.LetReadsGo();
    ASSERT_TRUE(gate.WaitEntered()) << "the save runs after the read";
    for (int i = 0; i < 10000 && list.loader->IsReadRunning(); ++i) {
        list.Frame({&panel});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(list.loader->IsReadRunning());
    const auto shows = [&](size_t i, const std::string& why) {
        SCOPED_TRACE(why + ", slot " + std::to_string(i));
        const MBackupListItem& item = *panel.Item(i);
        EXPECT_EQ(item.GetStatus(), MBackupListItem::kValid);
        EXPECT_EQ(Printed(item.CommentLabel()), "slot " + std::to_string(i));
        EXPECT_EQ(item.DetailText(), "detail " + std::to_string(i));
        // The first pixel of its picture (R, G, B as in the texture's B, G, R, A).
        EXPECT_EQ(item.ThumbnailTexture().pixels[0],
                  0xFF000000u | uint32_t(i * 10) << 16 | uint32_t(i * 10 + 1) << 8 | uint32_t(i * 10 + 2));
    };
    shows(0, "read while the save was held");
    gate.Open();
    ASSERT_TRUE(RunUntilEmpty(operations));
    ASSERT_TRUE(list.RunReads({&panel}));
    for (size_t i = 0; i < 6; ++i)
        shows(i, "all read");
    const std::vector<uint8_t>& saved = list.files.fake.File(DataFile(0, 9));
    ASSERT_EQ(saved.size(), list.segment->RecordSize());
    EXPECT_EQ(saved[0], 0xEE);
    EXPECT_EQ(ReadWideField(saved.data() + list.segment->ThumbnailSize() + kSaveSlotTimeLength, 128),
              "the script's save");
    list.manager->SetFileSystem(&list.files);
}

TEST_F(BackupListPagesTest, FivePanelsServeFastPagingWithoutPilingUpRequests)
{
    // 30 pages of 6 slots; the list's ring: page q on panel q mod 5, pages current - 2 to
    // current + 2 shown.
    TestList list(180);
    list.SaveSlot(100, "far page", "");
    std::vector<std::unique_ptr<MBackupListPanel>> panels;
    std::vector<MBackupListPanel*> ring;
    for (int i = 0; i < 5; ++i) {
        panels.push_back(std::make_unique<MBackupListPanel>(list));
        ring.push_back(panels.back().get());
        ring.back()->Update();
    }
    auto show = [&](uint32_t page, uint32_t current) {
        ring[page % 5]->ShowPage(page, current);
        ring[page % 5]->RequestPageRecords();
    };
    show(0, 0);
    show(1, 0);
    // Turning page after page, one frame each: each entering page clears a panel's slots.
    for (uint32_t current = 1; current < 29; ++current) {
        if (current + 1 < 30)
            show(current + 1, current);
        ring[current % 5]->PrioritizePageRecords();
        list.Frame(ring);
        EXPECT_LE(list.loader->QueuedCount(), 5u * 6u) << "page " << current;
        std::set<const MBackupListItem*> seen;
        EXPECT_LE(list.loader->IdsInUse().size(), 5u * 6u + 1u);
    }
    // No item has two requests: every id in use belongs to a reading slot or the running read.
    size_t reading = 0;
    for (MBackupListPanel* panel : ring)
        for (size_t i = 0; i < panel->ItemCount(); ++i)
            reading += panel->Item(i)->GetStatus() == MBackupListItem::kReading;
    EXPECT_LE(list.loader->IdsInUse().size(), reading + 1);
    // The current page (28) is read first.
    const std::deque<int32_t> queued = list.loader->QueuedFileIds();
    ASSERT_FALSE(queued.empty());
    EXPECT_GE(queued.front(), 28 * 6);
    ASSERT_TRUE(list.RunReads(ring));
    // Page 16 (file 100 at slot 4) went through panel 1 long ago and was cleared since.
    EXPECT_EQ(ring[16 % 5]->Page(), 26u);
    for (MBackupListPanel* panel : ring)
        for (size_t i = 0; i < panel->ItemCount(); ++i)
            EXPECT_NE(Printed(panel->Item(i)->CommentLabel()), "far page");
    // Shown pages: page numbers and positions.
    MBackupListPanel& current = *ring[28 % 5];
    EXPECT_EQ(current.Page(), 28u);
    EXPECT_EQ(current.UpperMotion().GetVariable("param_page_num_one"), 9.0f);
    EXPECT_EQ(current.UpperMotion().GetVariable("param_page_num_ten"), 2.0f);
    EXPECT_EQ(ring[29 % 5]->LowerMotion().GetVariable("page_position_param"), 1.0f);
}

TEST_F(BackupListPagesTest, LastPageSlotsBeyondTheMaxFileNumberStayBlank)
{
    TestList list(20); // 4 pages; the last has slots 0 and 1
    MBackupListPanel panel(list);
    panel.Update();
    panel.ShowPage(3, 2);
    panel.RequestPageRecords();
    EXPECT_EQ(Printed(panel.Item(0)->NumberLabel()), "19");
    EXPECT_EQ(Printed(panel.Item(1)->NumberLabel()), "20");
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_EQ(panel.Item(i)->GetStatus(), MBackupListItem::kNotRead) << i;
        EXPECT_EQ(Printed(panel.Item(i)->NumberLabel()), "") << i;
    }
    EXPECT_EQ(list.loader->QueuedCount(), 2u);
    // What the list reads of the page's slots.
    MBackupListPageView& view = panel;
    EXPECT_EQ(view.SlotFileId(1), 19);
    EXPECT_EQ(view.SlotStatus(1), MBackupListPageView::kSlotReading);
    EXPECT_EQ(view.SlotStatus(5), MBackupListPageView::kSlotNotRead);
    EXPECT_EQ(view.SlotFileId(6), -1);
    view.ClearSlot(1);
    EXPECT_EQ(list.loader->QueuedCount(), 1u);
    EXPECT_EQ(panel.UpperMotion().GetVariable("page_position_param"), 1.0f);
    EXPECT_EQ(panel.UpperMotion().GetVariable("param_page_num_one"), 4.0f);
    // The slide to the page as the current one takes 15 frames.
    MTask* slide = panel.SlideToPage(3);
    int frames = 0;
    while (!slide->IsFinished() && frames < 100) {
        slide->Update();
        ++frames;
    }
    EXPECT_EQ(panel.UpperMotion().GetVariable("page_position_param"), 0.0f);
    EXPECT_EQ(panel.LowerMotion().GetVariable("page_position_param"), 0.0f);
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 17);
    delete slide;
    // The cursor may still move onto a blank slot.
    EXPECT_EQ(panel.FindNeighbourItem(1, MBackupListPanel::kRight), 2);
}

TEST_F(BackupListPagesTest, NeighboursAreFoundByDistanceInThePressedDirections)
{
    TestList list(20);
    MBackupListPanel panel(list);
    panel.Update();
    // Slots: 0 (0,0) 1 (100,0) 2 (200,0) / 3 (0,50) 4 (100,50) 5 (200,50).
    struct Case {
        const char* name;
        int32_t from;
        uint32_t directions;
        int32_t expected;
    };
    const Case cases[] = {
        {"left from the leftmost slot stays", 3, MBackupListPanel::kLeft, -1},
        {"right to the next slot", 0, MBackupListPanel::kRight, 1},
        {"down below", 1, MBackupListPanel::kDown, 4},
        {"up from the top row stays", 2, MBackupListPanel::kUp, -1},
        {"left and up compete: the slot above is nearer", 4, MBackupListPanel::kLeft | MBackupListPanel::kUp, 1},
        {"left wins over right", 1, MBackupListPanel::kLeft | MBackupListPanel::kRight, 0},
        {"equal distances keep the lower index", 4, MBackupListPanel::kLeft | MBackupListPanel::kRight, 3},
        {"no slot", -1, MBackupListPanel::kRight, -1},
        {"beyond the page", 6, MBackupListPanel::kRight, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(panel.FindNeighbourItem(c.from, c.directions), c.expected) << c.name;
}

TEST_F(BackupListPagesTest, CursorShowsTheSelectedDetailAndAnimatesTheFrames)
{
    TestList list(6);
    list.SaveSlot(0, "a", "detail of one");
    list.SaveSlot(1, "b", "detail of two");
    MBackupListPanel panel(list);
    ASSERT_TRUE(list.ShowFirstPageRead(panel));
    panel.SetCursorItem(0);
    EXPECT_EQ(ConsoleText(panel.DetailConsole()), "detail of one");
    panel.SetCursorItem(1);
    EXPECT_TRUE(panel.Item(1)->IsSelected());
    EXPECT_FALSE(panel.Item(0)->IsSelected());
    EXPECT_EQ(ConsoleText(panel.DetailConsole()), "detail of two");
    for (int i = 0; i < 8; ++i)
        panel.Update();
    EXPECT_EQ(Variable(panel.Item(1)->SlotPlayer(), "frame_param"), 1.0f);
    EXPECT_EQ(Variable(panel.Item(0)->SlotPlayer(), "frame_param"), 0.0f);
    panel.SetCursorItem(-1);
    EXPECT_EQ(ConsoleText(panel.DetailConsole()), "");
    // A saved record shows at once and counts as valid.
    panel.SetCursorItem(2);
    list.SaveSlot(2, "just saved", "fresh");
    panel.UpdateItemAfterSave(2, list.segment->RecordData(), list.segment->RecordSize());
    EXPECT_EQ(panel.Item(2)->GetStatus(), MBackupListItem::kValid);
    EXPECT_EQ(Printed(panel.Item(2)->CommentLabel()), "just saved");
    EXPECT_EQ(ConsoleText(panel.DetailConsole()), "fresh");
}

TEST_F(BackupListPagesTest, CharactersTheListFontLacksAreNamedOnceForAllItsLabels)
{
    // The list font holds printable ASCII only. Its labels, console and the panel's every slot each
    // have a font of their own made from the one document, drawn every frame: one line names the
    // kanji of the comments and the detail, the letters still being laid out.
    TestList list(6);
    list.SaveSlot(0, "\u591C\u884C\u5217\u8ECA train", "\u591C\u884C");
    list.SaveSlot(1, "\u5217\u8ECA again", "");
    MBackupListPanel panel(list);
    ASSERT_TRUE(list.ShowFirstPageRead(panel, 0));
    for (int frame = 0; frame < 3; ++frame) {
        panel.Update();
        panel.Draw(0);
    }
    std::vector<std::string> reports;
    for (const std::string& line : log.Lines())
        if (line.rfind("font document", 0) == 0)
            reports.push_back(line);
    EXPECT_EQ(reports, std::vector<std::string>{"font document (a document in memory) has no glyph for \u591C U+591C, "
                                                "\u884C U+884C, \u5217 U+5217, \u8ECA U+8ECA; these characters are "
                                                "not drawn (each missing character is named once)\n"});
    EXPECT_EQ(Printed(panel.Item(1)->CommentLabel()).substr(2), " again");
}

TEST_F(BackupListPagesTest, LongCommentsAreNarrowedToTheirRectangleAndIconsStandInForMissingPictures)
{
    TestList list(6);
    list.SaveSlot(0, std::string(200, 'w'), "");
    list.SaveSlot(1, "short", "", false);
    MBackupListPanel panel(list);
    ASSERT_TRUE(list.ShowFirstPageRead(panel));

    EXPECT_EQ(panel.Item(0)->IconLayer(), nullptr) << "a slot saved with a picture needs no icon";
    // 200 characters are stored as 128 units, 4 wide each at scale 1: narrowed to 32.
    MIndicator& comment = *panel.Item(0)->CommentLabel();
    EXPECT_EQ(Printed(&comment), std::string(128, 'w'));
    float width = 0, height = 0;
    comment.GetSize(width, height);
    EXPECT_NEAR(width, 32.0f, 0.01f);
    EXPECT_FLOAT_EQ(comment.GetFont().GetScale2D().y, 1.0f);
    // The slot is reused for a short comment: it is drawn at the font's own width again.
    panel.Item(0)->ClearSlot();
    std::vector<uint8_t> shortRecord(list.segment->RecordData(),
                                     list.segment->RecordData() + list.segment->RecordSize());
    WriteWideField(shortRecord.data() + list.segment->ThumbnailSize() + 18, kSaveSlotCommentLength, "ab",
                   kSaveSlotCommentUnits);
    panel.UpdateItemAfterSave(0, shortRecord.data(), shortRecord.size());
    comment.GetSize(width, height);
    EXPECT_FLOAT_EQ(width, 8.0f);

    // Bit 0 of the present word clear: the icon layer over the thumbnail; set: hidden.
    MBackupListItem& noPicture = *panel.Item(1);
    ASSERT_NE(noPicture.IconLayer(), nullptr);
    EXPECT_FALSE(noPicture.IconLayer()->hidden);
    // Only bit 0 counts.
    std::vector<uint8_t> odd(shortRecord);
    const uint32_t present = list.segment->ThumbnailSize() + 2326;
    odd[present] = 0xFE;
    noPicture.ShowSavedRecord(odd.data(), odd.size());
    EXPECT_FALSE(noPicture.IconLayer()->hidden);
    odd[present] = 0x03;
    noPicture.ShowSavedRecord(odd.data(), odd.size());
    EXPECT_TRUE(noPicture.IconLayer()->hidden);
    noPicture.ClearSlot();
    EXPECT_TRUE(noPicture.IconLayer()->hidden);
    // A record shorter than its prefix is a broken slot.
    noPicture.ShowSavedRecord(odd.data(), list.segment->PrefixSize() - 1);
    EXPECT_EQ(noPicture.GetStatus(), MBackupListItem::kBroken);
    EXPECT_EQ(noPicture.DetailText(), "BROKEN");

    // Without an icon document a slot without a picture shows only its stored bytes.
    // Segment 1: the list above holds segment 0's files while it lives.
    TestList plain(6, false, false, {}, 1);
    plain.SaveSlot(0, "x", "", false);
    MBackupListPanel plainPanel(plain);
    ASSERT_TRUE(plain.ShowFirstPageRead(plainPanel));
    EXPECT_EQ(plainPanel.Item(0)->GetStatus(), MBackupListItem::kValid);
    EXPECT_EQ(plainPanel.Item(0)->IconLayer(), nullptr);
}

TEST_F(BackupListPagesTest, AdventureSegmentsFillTheSamePages)
{
    // An adventure segment reports success before its first operation: an empty slot must still
    // read as empty.
    TestList list(6, true, true);
    ASSERT_EQ(list.segment->Variant(), MBackupVariant::kAdventure);
    list.SaveSlot(1, "adventure", "");
    list.segment->success = true;
    MAdvBackupListPanel panel(list);
    ASSERT_TRUE(list.ShowFirstPageRead(panel));
    EXPECT_EQ(panel.SlotStatus(0), MAdvBackupListPanel::kSlotEmpty);
    EXPECT_EQ(panel.SlotStatus(1), MAdvBackupListPanel::kSlotValid);
    EXPECT_EQ(Printed(panel.Item(1)->CommentLabel()), "adventure");
}

TEST_F(BackupListPagesTest, ASlotTemplateWithoutARectangleLeavesThatPartWhereItWas)
{
    // Where each part of slot 0 stands once laid out, and where it stands when its rectangle is
    // missing (never moved from the origin). Slot 0's template rectangles: thumbnail (-4, -2) ..
    // (4, 2), comment and date keeping to the right edge 16 (tops 6 and 16), number at (-8, -14);
    // the page's detail rectangle at (-80, 181.6).
    struct Place {
        float x, y;
    };
    auto labelAt = [](MIndicator* label) {
        Place at{};
        label->GetPosition(at.x, at.y);
        return at;
    };
    auto labelWidth = [](MIndicator* label) {
        float w = 0, h = 0;
        label->GetSize(w, h);
        return w;
    };
    for (const char* missing :
         {"", "thumbnail_frame", "comment_frame", "date_frame", "datanumber_frame", "detail_frame"}) {
        SCOPED_TRACE(*missing ? missing : "nothing missing");
        TestList list(6, true, false, {.omit = {missing}});
        list.SaveSlot(0, "kept", "the detail");
        MBackupListPanel panel(list);
        ASSERT_TRUE(list.ShowFirstPageRead(panel, 0));
        panel.Update();
        // The record is shown whatever the motion lacks.
        MBackupListItem& slot = *panel.Item(0);
        EXPECT_EQ(slot.GetStatus(), MBackupListItem::kValid);
        EXPECT_EQ(Printed(slot.CommentLabel()), "kept");
        EXPECT_EQ(Printed(slot.NumberLabel()), "1");
        EXPECT_EQ(Printed(slot.DateLabel()).size(), 16u);
        EXPECT_EQ(slot.DetailText(), "the detail");
        EXPECT_EQ(slot.ThumbnailTexture().width, *missing && std::string(missing) == "thumbnail_frame" ? 0u : 8u);
        Place console{};
        panel.DetailConsole()->GetPosition(console.x, console.y);
        const std::map<std::string, std::pair<Place, Place>> parts = {
            {"thumbnail_frame", {{-slot.ThumbnailView().offsetX, -slot.ThumbnailView().offsetY}, {-4, -2}}},
            {"comment_frame", {labelAt(slot.CommentLabel()), {16 - labelWidth(slot.CommentLabel()), 6}}},
            {"date_frame", {labelAt(slot.DateLabel()), {16 - labelWidth(slot.DateLabel()), 16}}},
            {"datanumber_frame", {labelAt(slot.NumberLabel()), {-8, -14}}},
            {"detail_frame", {console, {-80, 181.6f}}},
        };
        for (const auto& [name, part] : parts) {
            const auto& [at, laidOut] = part;
            const Place expected = name == missing ? Place{0, 0} : laidOut;
            EXPECT_NEAR(at.x, expected.x, 1e-3f) << name;
            EXPECT_NEAR(at.y, expected.y, 1e-3f) << name;
        }
        panel.Draw(0);
    }
}

TEST_F(BackupListPagesTest, SlotNumbersCountFromOneAndPrintInFull)
{
    struct Case {
        int32_t maxFiles;
        uint32_t page;
        std::vector<std::string> numbers; // slots 0 .. 5
    } const cases[] = {
        {20, 0, {"1", "2", "3", "4", "5", "6"}},
        {1002, 166, {"997", "998", "999", "1000", "1001", "1002"}},
        {100000, 16666, {"99997", "99998", "99999", "100000", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxFiles);
        TestList list(c.maxFiles);
        MBackupListPanel panel(list);
        panel.Update();
        panel.ShowPage(c.page, c.page);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(Printed(panel.Item(i)->NumberLabel()), c.numbers[i]) << i;
            if (!c.numbers[i].empty()) {
                EXPECT_EQ(panel.Item(i)->FileId(), std::stoi(c.numbers[i]) - 1) << i;
            }
        }
    }
}

TEST_F(BackupListPagesTest, ThePanelDrawsThumbnailsBetweenThePageMotionsAndTextsAboveThem)
{
    // Each page motion draws a 4 x 4 picture (the lower one at the origin, the upper one at y 300),
    // the font has a glyph sheet, and slots 0 and 3 show records with their thumbnails.
    TestList list(6, true, false, {.pictures = true});
    list.SaveSlot(0, "ab", "cd");
    list.SaveSlot(3, "ef", "");
    MBackupListPanel panel(list);
    ASSERT_TRUE(list.ShowFirstPageRead(panel, 0));
    for (int i = 0; i < 4; ++i)
        panel.Update(); // the console types its text
    device->texturedQuads.clear();
    panel.Draw(0);

    // What each quad is, in drawing order, runs of the same kind counted once.
    std::vector<std::string> order;
    for (const auto& quad : device->texturedQuads) {
        float top = FLT_MAX, bottom = -FLT_MAX;
        for (const MDrawVertex& v : quad.vertices)
            top = std::min(top, v.y), bottom = std::max(bottom, v.y);
        std::string kind;
        if (quad.texture == panel.Item(0)->ThumbnailTexture().texture ||
            quad.texture == panel.Item(3)->ThumbnailTexture().texture)
            kind = "thumbnails";
        else if (bottom - top == 4.0f)
            kind = top < 100.0f ? "lower motion" : "upper motion";
        else
            kind = top > 150.0f ? "detail console" : "slot labels";
        if (order.empty() || order.back() != kind)
            order.push_back(kind);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"lower motion", "thumbnails", "upper motion", "slot labels",
                                               "detail console"}));
}
