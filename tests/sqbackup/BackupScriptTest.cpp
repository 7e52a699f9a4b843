/*
 * Tests the script bindings of backup segments by running Squirrel text in a script host and
 * checking the text it returns, the segments' state and the fake file system's files. The fixture
 * registers the segment classes on the VM and builds two hosts, each with a manager of its own
 * variant and a task set attached to the driver's game task set. Each test adds segments to a
 * manager, binds handles to them under root names and runs scripts against them. Some tests then
 * run the manager's init. Queued operations finish only as the harness advances frames, which
 * WaitIdle does.
 */
#include <gtest/gtest.h>

#include <memory>

#include "bind/core/backup/SQBackupHost.h"
#include "bind/core/backup/SQBackupSegment.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/utility/SQStruct.h"
#include "src/core/task/MTaskSet.h"
#include "dudavezaz/src/win/AdvBackup/MAdvBackupList.h"
#include "tests/backup/BackupListTestSupport.h"
#include "tests/backup/BackupTestSupport.h"
#include "tools/psbjson/PSBJson.h"
#include "tests/host/ScriptHostHarness.h"

namespace {

using namespace backup_test;

// A script driver with the segment classes and one manager host of each variant; scripts reach
// handles through the root slots set by Bind.
class BackupScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderSettings();
        // The host is made before the VM is fetched, and the classes are registered on that VM.
        m_host = std::make_unique<ScriptHost>();
        HSQUIRRELVM v = sqobject::GetVM();
        SQBackupSegment::Register(v);
        SQAdvBackupSegment::Register(v);
        RegisterLoginCloudResult(v);
        // Each host gets a task set of its own, so each manager's operations run apart from the
        // other's.
        adventure = MakeHost(std::make_unique<MAdvBackupManager>());
        engine = MakeHost(std::make_unique<MBackupManager>());
    }
    void TearDown() override
    {
        // The hosts refer to task sets attached to the driver's game task set, so they are
        // released before the script host that owns that driver.
        adventure.reset();
        engine.reset();
        m_host.reset();
    }

    std::shared_ptr<SQBackupHost> MakeHost(std::unique_ptr<MBackupManager> manager)
    {
        // Every manager writes to the fixture's fake file system, so tests can inspect the files
        // it leaves.
        manager->SetFileSystem(&files);
        auto* operations = new MParallelTaskSet(false);
        // Attaching the set to the game task set lets it advance with the frames that FramesUntil
        // and Frames run.
        m_host->Driver().GetGameTaskSet()->Append(operations);
        return std::make_shared<SQBackupHost>(std::move(manager), *operations);
    }

    // Root slot `name` := a new handle on segment `index` of `host`.
    template <class Handle>
    void Bind(const char* name, const std::shared_ptr<SQBackupHost>& host, int index)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // The segment must already exist: SegmentAt(index) looks it up, so AddSegment comes before
        // Bind.
        Handle::Push(v, host, host->Manager().SegmentAt(index));
        // With the root table, the name and the handle on the stack, sq_newslot takes the name and
        // the handle, and the pop removes the root table.
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    // Root slot `name` := a "PSBObject" over `document`.
    static void SetRootDocument(const char* name, std::unique_ptr<PSBObject> document)
    {
        HSQUIRRELVM v = sqobject::GetVM();
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        // The script value takes ownership of the document.
        SQPSBObject::PushOwned(v, std::move(document));
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }

    // The tests expect the result as text and a failure as "error: ..." text; Run gives "" when
    // the script runs without error.
    std::string Eval(const std::string& expression) { return m_host->Eval(expression); }
    std::string Run(const std::string& source) { return m_host->Run(source); }
    // The manager's init, at once (after the segments were added).
    static void Init(const std::shared_ptr<SQBackupHost>& host)
    {
        // The init runs in this call, not as a queued task, so no frames are needed before the
        // checks.
        host->Manager().InitTask();
        EXPECT_TRUE(host->Manager().InitSuccess());
    }
    bool WaitIdle(const std::shared_ptr<SQBackupHost>& host)
    {
        // Returns false if the harness stops advancing frames before the host stops running.
        return m_host->FramesUntil([&host] { return !host->Running(); });
    }

    // Declared first, so it is destroyed after the hosts and the script host that use it.
    MFakeSaveFileSystem files;
    std::shared_ptr<SQBackupHost> adventure;
    std::shared_ptr<SQBackupHost> engine;
    std::unique_ptr<ScriptHost> m_host;
};

TEST_F(BackupScriptTest, HandlesShareTheSegmentButNotTheirDialogNames)
{
    Record a(16);
    Record e(16);
    // The second argument is the segment's file count; getMaxFileNum reads it back, as 7 does for
    // the engine segment below.
    adventure->Manager().AddSegment(&a.record, 5);
    engine->Manager().AddSegment(&e.record, 7);
    Bind<SQAdvBackupSegment>("first", adventure, 0);
    Bind<SQAdvBackupSegment>("second", adventure, 0);
    Bind<SQBackupSegment>("engine", engine, 0);
    // Success differs between the two variants before any operation has run.
    EXPECT_EQ(Eval("first.getSuccess()"), "true");
    EXPECT_EQ(Eval("engine.getSuccess()"), "false");
    EXPECT_EQ(Eval("engine.getMaxFileNum()"), "7");
    EXPECT_EQ(Eval("first.getSegmentId()"), "0");
    // The "in" operator checks for the member on the handle, so this shows the engine class lacks
    // it.
    EXPECT_EQ(Eval("\"getSegmentId\" in engine"), "false") << "the engine handle has no segment id";
    EXPECT_EQ(Run("first.setFileId(3.9); first.setComment(\"c\"); first.setDialogName(\"one\");"
                  "second.setDialogName(\"two\"); first.setNoConfirm(1); first.setListAutoClose(false);"),
              "");
    // The 3.9 passed to setFileId is read back as 3, and both handles see it because they share
    // segment 0.
    EXPECT_EQ(Eval("second.getFileId()"), "3");
    EXPECT_EQ(Eval("second.getFileIdLastOperate()"), "3");
    EXPECT_EQ(Eval("second.getComment()"), "c");
    EXPECT_EQ(Eval("second.getNoConfirm()"), "true");
    EXPECT_EQ(Eval("second.getListAutoClose()"), "false");
    // Dialog names are kept per handle: each handle returns its own.
    EXPECT_EQ(Eval("first.getDialogName() + second.getDialogName()"), "onetwo");
    EXPECT_EQ(Eval("second.getRecordFileId()"), "true");
    EXPECT_EQ(Run("first.setNoDuplicate(true); first.setNoCheckOwner(true); first.existentcheck();"), "");
    EXPECT_EQ(Eval("first.getNoDuplicate() || first.getNoCheckOwner() || first.getNoMedia() || first.getCanceled()"),
              "false");
    EXPECT_EQ(Eval("LOGIN_CLOUD_RESULT.CANCELED"), "3");
    // Script code cannot construct a segment directly; handles come only from Push.
    EXPECT_EQ(Eval("BackupSegment()"), "error: can't create instance");
}

TEST_F(BackupScriptTest, QueuedOperationsRunAndReportThroughTheFlags)
{
    Record a(16);
    adventure->Manager().AddSegment(&a.record, 5);
    Bind<SQAdvBackupSegment>("seg", adventure, 0);
    // Init runs before any save, so the manager is ready when the operations are queued.
    Init(adventure);
    a.Fill(4);
    // A snapshot of the 4s, compared against the record after the load.
    const std::vector<uint8_t> saved = a.Bytes();
    EXPECT_EQ(Run("seg.setFileId(2); seg.autosave();"), "");
    // The save is queued, and the segment reports itself running in the same frame.
    EXPECT_EQ(Eval("seg.getRunning()"), "true");
    ASSERT_TRUE(WaitIdle(adventure));
    EXPECT_EQ(Eval("seg.getSuccess() && !seg.getNospace() && !seg.getBroken()"), "true");
    // DataFile(0, 2) is segment 0's file for slot 2.
    EXPECT_TRUE(files.HasFile(DataFile(0, 2)));

    // Clearing the record means only a successful load can bring back the snapshot.
    a.Fill(0);
    EXPECT_EQ(Run("seg.singleload();"), "");
    ASSERT_TRUE(WaitIdle(adventure));
    EXPECT_EQ(a.Bytes(), saved);

    EXPECT_EQ(Run("seg.autodelete();"), "");
    ASSERT_TRUE(WaitIdle(adventure));
    EXPECT_FALSE(files.HasFile(DataFile(0, 2)));
    EXPECT_EQ(Run("seg.singleload();"), "");
    ASSERT_TRUE(WaitIdle(adventure));
    // A load of the deleted slot reports no file and no success.
    EXPECT_EQ(Eval("seg.getNofile() && !seg.getSuccess()"), "true");
    EXPECT_EQ(Run("seg.hostsave(\"x\");"), "");
    ASSERT_TRUE(WaitIdle(adventure));
    EXPECT_EQ(Eval("seg.getSuccess() && !seg.getNofile()"), "true");

    // A delete takes the slot of its call: the file id set after it in the same frame is the next
    // operation's. The worker is held at a save of slot 3 until the frame is over, so that the
    // delete runs after the file id changed.
    EXPECT_EQ(Run("seg.setFileId(1); seg.autosave(); seg.setFileId(2); seg.autosave();"), "");
    ASSERT_TRUE(WaitIdle(adventure));
    const std::vector<uint8_t> slot2 = files.File(DataFile(0, 2));
    // The gate blocks the worker inside the next file operation until Open is called.
    GateFiles gate(files);
    adventure->Manager().SetFileSystem(&gate);
    // The queued operations are: save slot 3, delete slot 1, then the file id becomes 2. The
    // delete must use slot 1, the id at its call.
    EXPECT_EQ(Run("seg.setFileId(3); seg.autosave(); seg.setFileId(1); seg.autodelete(); seg.setFileId(2);"), "");
    // The worker is held in the slot-3 save until the whole script has run, so the delete runs
    // after the id changed.
    ASSERT_TRUE(gate.WaitEntered());
    gate.Open();
    ASSERT_TRUE(WaitIdle(adventure));
    // The fake file system is restored before the checks read it directly.
    adventure->Manager().SetFileSystem(&files);
    EXPECT_EQ(Eval("seg.getSuccess()"), "true");
    EXPECT_FALSE(files.HasFile(DataFile(0, 1))) << "slot 1 deleted";
    ASSERT_TRUE(files.HasFile(DataFile(0, 2)));
    // Slot 2 still holds the bytes saved before, so the delete did not touch it.
    EXPECT_EQ(files.File(DataFile(0, 2)), slot2) << "slot 2 whole";
}

TEST_F(BackupScriptTest, ListResourcesAreKeptAndOnlyDocumentsReachTheSegment)
{
    Record a(16);
    MBackupSegment* segment = adventure->Manager().AddSegment(&a.record, 5);
    Bind<SQAdvBackupSegment>("seg", adventure, 0);
    // A value that is not a document is stored and read back but does not turn on list mode.
    EXPECT_EQ(Run("seg.setListMotionResource(\"not a document\");"), "");
    EXPECT_EQ(Eval("seg.getListMotionResource()"), "not a document");
    EXPECT_FALSE(segment->IsListMode());

    HSQUIRRELVM v = sqobject::GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    SQPSBObject::PushOwned(v, RecordConfig(1));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    // Dropping the script's reference shows that the segment keeps the document alive on its own.
    EXPECT_EQ(Run("seg.setListFontResource(doc); doc = null;"), "");
    EXPECT_TRUE(segment->IsListMode());
    ASSERT_NE(segment->ListFontResource(), nullptr);
    EXPECT_EQ(segment->ListFontResource()->Root().Kind(), kPSBKindObject) << "the document outlives the script value";
    EXPECT_EQ(Eval("seg.getListFontResource() != null"), "true");
    // Init comes after the list document is set, so the prefix it measures includes the list data.
    Init(adventure);
    EXPECT_EQ(segment->PrefixSize(), 2334u);
}

TEST_F(BackupScriptTest, SetIconTakesACaptureOrNullForTheSavesAskedForAfterIt)
{
    Record a(16);
    MBackupSegment* segment = engine->Manager().AddSegment(&a.record, 5);
    Bind<SQBackupSegment>("seg", engine, 0);
    HSQUIRRELVM v = sqobject::GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    SQPSBObject::PushOwned(v, RecordConfig(1));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(Run("seg.setListMotionResource(doc);"), "");
    Init(engine);
    ASSERT_TRUE(segment->IsListPrepared());

    // setIcon takes null or a class instance of the expected type; any other value returns these
    // errors.
    EXPECT_EQ(Eval("seg.setIcon(1)"), "error: the object is not a class instance");
    EXPECT_EQ(Eval("seg.setIcon(seg)"), "error: invalid type tag");

    // A save takes the thumbnail at its call: the one asked for before setIcon(null) stores a
    // picture, the one after none, however long the first waits.
    segment->SetThumbnailPresent(true);
    // The first save captures the thumbnail flag as true at its call; setIcon(null) clears the
    // flag at once, before either save has run.
    EXPECT_EQ(Run("seg.autosave(); seg.setIcon(null); seg.setFileId(1); seg.autosave();"), "");
    EXPECT_FALSE(segment->ThumbnailPresent());
    ASSERT_TRUE(WaitIdle(engine));
    // The "thumbnail present" field closes the slot prefix (no thumbnail pixels in this layout).
    const size_t presentAt = segment->PrefixSize() - kSaveSlotThumbnailFlagLength;
    // Each file is the prefix followed by the 16-byte record.
    ASSERT_EQ(files.File(DataFile(0, 0)).size(), segment->PrefixSize() + 16);
    EXPECT_EQ(files.File(DataFile(0, 0))[presentAt], 1);
    EXPECT_EQ(files.File(DataFile(0, 1))[presentAt], 0);
}

TEST_F(BackupScriptTest, AHandleWhoseManagerIsGoneDoesNothing)
{
    Record a(16);
    adventure->Manager().AddSegment(&a.record, 5);
    Bind<SQAdvBackupSegment>("seg", adventure, 0);
    Init(adventure);
    EXPECT_EQ(Run("seg.setFileId(4);"), "");
    // Only the fixture's reference to the host is released; the script's "seg" handle stays in the
    // root table.
    adventure.reset();
    EXPECT_EQ(Run("seg.autosave(); seg.setFileId(9); seg.setComment(\"x\");"), "");
    // The handle now reports 0, not the 4 set before the release or the 9 set after it.
    EXPECT_EQ(Eval("seg.getFileId()"), "0");
    EXPECT_EQ(Eval("seg.getRunning() || seg.getSuccess()"), "false");
    // Nothing was written: the queued autosave had no manager to run it.
    EXPECT_TRUE(files.Files().empty());
}

// A burst of 1,000 saves to 1,000 slots, asked for in one frame, leaves 1,000 files, each holding
// the record of its own call.
TEST_F(BackupScriptTest, AThousandSavesInABurstLeaveAThousandFiles)
{
    SetRootDocument("config", RecordConfig(2));
    // The Struct is made in script so its record can be reached from native code below.
    ASSERT_EQ(Run("::s <- Struct(config);"), "");
    HSQUIRRELVM v = sqobject::GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, "s", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQStruct* record = SQStruct::Get(v, -1);
    ASSERT_NE(record, nullptr);
    // The host holds the struct object, so the record that AddSegment points at stays alive while
    // the host exists.
    engine->HoldStruct(sqobject::ObjectInfo(v, -1));
    sq_pop(v, 2);
    // 1000 file slots, so file ids 0 through 999 are valid.
    engine->Manager().AddSegment(&record->Record(), 1000);
    Bind<SQBackupSegment>("seg", engine, 0);
    Init(engine);
    // Each save gets a record that encodes its slot: for i = 457, the bytes are 57 and 4.
    EXPECT_EQ(Run("for (local i = 0; i < 1000; i++) {"
                  "  s.root.bytes[0] = i % 100; s.root.bytes[1] = i / 100;"
                  "  seg.setFileId(i); seg.autosave();"
                  "}"),
              "");
    ASSERT_TRUE(WaitIdle(engine));
    EXPECT_EQ(Eval("seg.getSuccess()"), "true");
    size_t count = 0;
    for (const auto& [path, bytes] : files.Files()) {
        // Keeps only segment 0's data files.
        if (path.find("/data_000_") == std::string::npos)
            continue;
        ++count;
        // For a name ending in "data_000_0457.bin", the last 8 characters are "0457.bin", and the
        // first 4 of them parse to 457.
        const int slot = std::stoi(path.substr(path.size() - 8, 4));
        // RecordConfig(2) makes a 2-byte record, so each file holds exactly that record.
        ASSERT_EQ(bytes.size(), 2u) << path;
        EXPECT_EQ(bytes[0], slot % 100) << path;
        EXPECT_EQ(bytes[1], slot / 100) << path;
    }
    EXPECT_EQ(count, 1000u);
}

TEST_F(BackupScriptTest, BatchArgumentsNameSegmentsFilesAndStructValues)
{
    SetRootDocument("config", RecordConfig(8));
    HSQUIRRELVM v = sqobject::GetVM();
    ASSERT_EQ(Run("::s <- Struct(config); ::batch <- [{segmentId = 1, fileId = 3.5}, {struct = s}, "
                  "{segmentId = 0, struct = s.root}, 5, {struct = \"text\"}];"),
              "");
    sq_pushroottable(v);
    sq_pushstring(v, "batch", -1);
    sq_get(v, -2);
    std::vector<MAdvBackupManager::FileData> entries;
    // Reads the array at the top of the stack: one entry for each element, including the ones that
    // are not tables.
    ReadFileDataArray(v, sq_gettop(v), &entries);
    sq_pop(v, 2);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].segmentId, 1);
    // The fileId 3.5 is read as 3.
    EXPECT_EQ(entries[0].fileId, 3);
    EXPECT_FALSE(MAdvBackupManager::IsUsable(entries[0].structValue));
    // With no segmentId, entry 1 takes its array index, 1.
    EXPECT_EQ(entries[1].segmentId, 1) << "the element index when absent";
    // -1 is the file id when none is given.
    EXPECT_EQ(entries[1].fileId, -1);
    EXPECT_TRUE(MAdvBackupManager::IsUsable(entries[1].structValue));
    EXPECT_NE(entries[1].owner, nullptr);
    EXPECT_TRUE(MAdvBackupManager::IsUsable(entries[2].structValue));
    // The plain integer at index 3 gives an entry whose segment id is its index.
    EXPECT_EQ(entries[3].segmentId, 3);
    // A string struct gives an unusable value and no owner.
    EXPECT_FALSE(MAdvBackupManager::IsUsable(entries[4].structValue));
    EXPECT_EQ(entries[4].owner, nullptr);
}

} // namespace

// Defined outside the anonymous namespace, but in the same file, so the fixture is still in scope.
TEST_F(BackupScriptTest, ListMethodsOpenListScreensThatKeepTheManagerRunning)
{
    MBackupListLayoutMeasure engineLayout;
    MAdvBackupListLayoutMeasure advLayout;
    // Each manager measures list layouts through the variant's own source.
    engine->Manager().SetListLayoutSource(&engineLayout);
    adventure->Manager().SetListLayoutSource(&advLayout);
    Record a(16), b(16), c(16);
    MBackupSegment* listed = engine->Manager().AddSegment(&a.record, 20);
    engine->Manager().AddSegment(&b.record, 20);
    MBackupSegment* advListed = adventure->Manager().AddSegment(&c.record, 20);
    Bind<SQBackupSegment>("seg", engine, 0);
    Bind<SQBackupSegment>("plain", engine, 1);
    Bind<SQAdvBackupSegment>("adv", adventure, 0);

    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(PSBJsonEncode(backup_list_test::ListMotionJson(), ".", &bytes, &error)) << error;
    HSQUIRRELVM v = sqobject::GetVM();
    sq_pushroottable(v);
    sq_pushstring(v, "doc", -1);
    // The bytes are copied into the document, so the local vector can go out of scope.
    SQPSBObject::PushOwned(v, PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied));
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    // Both managers get the same motion document. Segment 1 ("plain") gets none.
    EXPECT_EQ(Run("seg.setListMotionResource(doc); adv.setListMotionResource(doc);"), "");
    Init(engine);
    Init(adventure);
    // The layout-only lists of init measured the 160 x 90 thumbnail of the document.
    EXPECT_EQ(listed->PrefixSize(), 45534u);
    EXPECT_EQ(advListed->PrefixSize(), 45534u);

    // Without list documents the list cannot show a slot: it ends without success.
    EXPECT_EQ(Run("plain.listload();"), "");
    // The list call starts running at once, even though the segment has no documents.
    EXPECT_EQ(Eval("plain.getRunning()"), "true");
    EXPECT_TRUE(WaitIdle(engine));
    EXPECT_EQ(Eval("plain.getSuccess()"), "false");

    // An open list keeps its manager running while it waits for the player, with no file
    // operation queued.
    EXPECT_EQ(Run("seg.setFileId(4); seg.listsave(); adv.listdelete();"), "");
    // After 60 frames both lists are still open and waiting for the player, so both managers
    // report running.
    m_host->Frames(60);
    EXPECT_EQ(Eval("seg.getRunning()"), "true");
    // The lists are released when TearDown resets the hosts.
    EXPECT_EQ(Eval("adv.getRunning()"), "true");
    // Releasing the managers takes their open lists with them.
}
