/*
 * Checks the backup save slots end to end against an in-memory file system. The fixture sets the
 * folder settings and initialises a manager over the fake. Each test then runs the segments'
 * capture, save, load, delete and host tasks, or the manager's init, directly on its own thread.
 * It judges them only by the fake's files, its recorded steps and read faults, the captured log
 * lines, and the segment's success, nofile, broken, nospace and crypted flags. Meta documents,
 * valid or damaged on purpose, are built with the PSB writer by Meta and MetaDocument; FakeLayout
 * gives list-mode segments a fixed thumbnail size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "src/core/base/MD5.h"
#include "src/core/base/MDateTime.h"
#include "src/win/Backup/MBackupFiles.h"
#include "tests/backup/BackupTestSupport.h"

namespace {

using namespace backup_test;

// A layout source whose measurement ignores both the segment and the documents and returns the
// layout it was built with. This lets a test fix the prefix size of a list-mode slot.
class FakeLayout : public MBackupListLayoutSource {
public:
    explicit FakeLayout(MBackupListLayout layout) : m_layout(layout) {}
    MBackupListLayout Measure(const MBackupSegment&, const MBackupListDocuments&) override { return m_layout; }

private:
    MBackupListLayout m_layout;
};

// Each test gets a fresh fake file system and a manager. SetUp initialises the manager over that
// fake, so the save folder exists before any segment task runs.
class BackupSegmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings must be in place before the init, since the init reads the base path from
        // them to prepare the folder.
        UseFolderSettings();
        ASSERT_TRUE(InitNow(manager, files));
    }
    // Saves `record` filled from `seed` into slot (0, `file`) with the given settings.
    void Save(Record& record, MBackupSegment* segment, uint8_t seed, const std::string& key, bool meta)
    {
        // The key and the meta setting are read when the data is captured and saved, so they must
        // be set before SaveTask. The load that follows sees whatever setting the test leaves.
        manager.SetSecureFileId(key);
        manager.SetEnableMetaData(meta);
        record.Fill(seed);
        segment->SaveTask(segment->CaptureSaveData());
        // An ASSERT in a void helper returns only from the helper. The calling test goes on, but
        // it is still marked as failed.
        ASSERT_TRUE(segment->success);
    }

    MFakeSaveFileSystem files;
    MBackupManager manager;
};

TEST_F(BackupSegmentTest, SlotFilesAreNamedBySegmentAndFileId)
{
    Record a(4);
    Record b(4);
    Record c(4);
    // Segments are numbered in the order they are added, from 0, so the third added gets SegmentId
    // 2 and the "002" in its file names.
    MBackupSegment* first = manager.AddSegment(&a.record, 10);
    manager.AddSegment(&b.record, 10);
    MBackupSegment* third = manager.AddSegment(&c.record, 10);
    // The file id is padded to at least four digits but is not cut. 10000 keeps its five digits,
    // while 15 becomes "0015".
    first->fileId = 10000;
    first->MakeFileNames(first->fileId);
    EXPECT_EQ(first->DataPath(), std::string(kFolder) + "/data_000_10000.bin");
    third->fileId = 15;
    third->MakeFileNames(third->fileId);
    EXPECT_EQ(third->DataPath(), std::string(kFolder) + "/data_002_0015.bin");
    EXPECT_EQ(third->MetaPath(), std::string(kFolder) + "/meta_002_0015.bin");
    EXPECT_EQ(third->SegmentId(), 2);
}

TEST_F(BackupSegmentTest, SaveWritesTheDataFileAndItsMetaDocument)
{
    // Each case gives the expected size of the data file and CryptMagic. Without a key, the
    // 100-byte record is stored as it is. With a key, 100 rounds up to 112 in 16-byte AES blocks,
    // and one more block makes 128.
    struct Case {
        const char* name;
        std::string key;
        size_t dataSize;
        int32_t cryptMagic;
    } const cases[] = {
        {"without key: the record itself", "", 100, 0},
        {"with key: padded to 112, plus one block", "save key", 128, kSaveCryptMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(100);
        MBackupSegment* segment = manager.AddSegment(&record.record, 4);
        // The time is taken before the save, so the stored TimeStamp can only be the same second
        // or later.
        const int64_t before = CurrentEpochSeconds();
        Save(record, segment, 3, c.key, true);
        const std::vector<uint8_t>& data = files.File(segment->DataPath());
        ASSERT_EQ(data.size(), c.dataSize);
        // Only the unkeyed file can be compared with the record byte for byte, since the keyed one
        // is ciphertext.
        if (c.key.empty()) {
            EXPECT_EQ(data, record.Bytes());
        }
        const std::optional<MSaveMeta> meta = ParseSaveMeta(files.File(segment->MetaPath()));
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->fileVersion, 0x10200);
        EXPECT_EQ(meta->fileSize, int32_t(c.dataSize));
        EXPECT_EQ(meta->originalSize, 100);
        EXPECT_EQ(meta->cryptMagic, c.cryptMagic);
        EXPECT_GE(meta->timeStamp, before);
        // The digest in the meta document covers the data file as written, which is the ciphertext
        // when a key is set.
        uint8_t digest[16];
        MD5Digest(data.data(), data.size(), digest);
        EXPECT_EQ(std::memcmp(digest, meta->digest, 16), 0);
        // No "*.new" file may remain once a save returns, so the save must have renamed its
        // temporary files into place.
        for (const auto& [path, bytes] : files.Files())
            EXPECT_EQ(path.find(".new"), std::string::npos) << path;
        // Both new files reached the storage before the folder was flushed.
        const std::vector<std::string> synced = files.SyncedPaths();
        // At least three syncs are expected: the data file, the meta file, and lastly the folder,
        // which makes the renames durable.
        ASSERT_GE(synced.size(), 3u);
        EXPECT_EQ(synced.back(), kFolder);
        // The recorded steps are cleared so the second case checks only its own syncs.
        files.ResetSteps();
    }
}

// Returns the MD5 of the bytes as hex, in the form the known-bytes table and the parsed meta
// digests are compared in.
std::string HexOf(const std::vector<uint8_t>& bytes)
{
    uint8_t digest[16];
    MD5Digest(bytes.data(), bytes.size(), digest);
    return MD5ToHex(digest);
}

// Declared ahead because the known-bytes test uses it before its definition below Meta, which it
// builds on.
std::vector<uint8_t> MetaDocument(const MSaveMeta& fields);

// The files of existing saves must stay readable: the same record, key and time give the same
// bytes, byte for byte, as the stored format always had (the data files' digests below were
// taken from saves written before the save path was made quicker). Records of a partial last
// block, of whole blocks and of more than one write piece are covered, each with meta files on and
// off.
TEST_F(BackupSegmentTest, SavedFilesKeepTheirKnownBytes)
{
    // Only the data file's digest is pinned. The meta file holds the save time, so it is checked
    // by rebuilding it from its own parsed fields instead.
    struct Case {
        const char* name;
        std::string key;
        uint32_t size;
        const char* dataHex; // digest of the data file
    } const cases[] = {
        {"no key", "", 100, "22870f898f49fb53edda5369b4271228"},
        {"key, partial last block", "fixed test key", 100, "7c90fec2676f9f15c4c6e107598221b3"},
        {"key, whole blocks", "fixed test key", 64, "a234b9f484061968d25c3c809c10a160"},
        {"key of 32 bytes, 300000 bytes", "0123456789abcdef0123456789abcdef", 300000,
         "cebaca6bae8d67191d75cc6a83919c6a"},
        {"no key, 300000 bytes", "", 300000, "bfc67a9a0602dd8227690d8c3b364b11"},
    };
    for (const Case& c : cases) {
        // The data digest must be the same with meta on and off, so turning on meta files changes
        // nothing in the data file.
        for (const bool meta : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (meta ? ", meta" : ", no meta"));
            Record record(c.size);
            MBackupSegment* segment = manager.AddSegment(&record.record, 4);
            // Seed 5 fixes the record contents, which together with the fixed key makes the data
            // file bytes reproducible.
            Save(record, segment, 5, c.key, meta);
            const std::vector<uint8_t>& data = files.File(segment->DataPath());
            EXPECT_EQ(HexOf(data), c.dataHex);
            if (!meta) {
                // With meta off, no meta file is written at all. The fixture's fake starts empty,
                // and each case uses a new segment slot.
                EXPECT_FALSE(files.HasFile(segment->MetaPath()));
                continue;
            }
            const std::optional<MSaveMeta> parsed = ParseSaveMeta(files.File(segment->MetaPath()));
            ASSERT_TRUE(parsed);
            EXPECT_EQ(MD5ToHex(parsed->digest), c.dataHex);
            // Rebuilding the document from the parsed fields and comparing bytes also checks the
            // member order and encoding, not only the values.
            EXPECT_EQ(files.File(segment->MetaPath()), MetaDocument(*parsed)) << "the same members, in their order";
        }
    }
}

TEST_F(BackupSegmentTest, ASaveStoresTheRecordAsCapturedThoughItChangesAfter)
{
    // Large enough that the capture hands its bytes to the digest thread piece by piece.
    constexpr uint32_t kSize = 300000;
    struct Case {
        const char* name;
        std::string key;
        // A copy of MBackupSaveData must keep the captured bytes on its own. The original is reset
        // right after the copy, so a copy that only pointed into it would lose them.
        bool fromCopy; // the captured data is copied before it is saved, as a queued batch may
    } const cases[] = {
        {"no key", "", false},
        {"no key, saved from a copy", "", true},
        {"key", "fixed test key", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(kSize);
        MBackupSegment* segment = manager.AddSegment(&record.record, 4);
        manager.SetSecureFileId(c.key);
        manager.SetEnableMetaData(true);
        // Fill(5) gives the bytes the save must store. Fill(9) after the capture stands for the
        // script writing the record while the save waits in its queue.
        record.Fill(5);
        const std::vector<uint8_t> captured = record.Bytes();
        MBackupSaveData data = segment->CaptureSaveData();
        // The script goes on writing the record while the save is queued.
        record.Fill(9);
        if (c.fromCopy) {
            const MBackupSaveData copy = data;
            // Resetting the source after copying makes the save depend on the copy alone.
            data = MBackupSaveData();
            segment->SaveTask(copy);
        } else {
            segment->SaveTask(std::move(data));
        }
        ASSERT_TRUE(segment->success);
        const std::optional<MSaveMeta> parsed = ParseSaveMeta(files.File(segment->MetaPath()));
        ASSERT_TRUE(parsed);
        // The meta digest must match the data file actually written, so the digest thread hashed
        // the same bytes that reached the file.
        EXPECT_EQ(MD5ToHex(parsed->digest), HexOf(files.File(segment->DataPath())));
        // Loading the slot back into the record overwrites the seed-9 bytes. Matching `captured`
        // shows the file holds the state at capture time.
        segment->LoadTask(segment->TakeCallFields());
        ASSERT_TRUE(segment->success);
        EXPECT_TRUE(record.Bytes() == captured) << "the bytes of the capture, not the record's later ones";
    }
}

TEST_F(BackupSegmentTest, EverySettingRoundTrips)
{
    for (const bool meta : {false, true}) {
        // The key list covers no key, a one-byte key, and a key longer than thirty-two bytes. The
        // 37-byte record is not a whole number of 16-byte blocks.
        for (const std::string key : {"", "k", "a key text longer than thirty-two bytes"}) {
            SCOPED_TRACE(std::string(meta ? "meta, " : "no meta, ") + "key '" + key + "'");
            Record record(37);
            MBackupSegment* segment = manager.AddSegment(&record.record, 4);
            Save(record, segment, 11, key, meta);
            const std::vector<uint8_t> saved = record.Bytes();
            // The record is overwritten before the load, so equality afterwards can only come from
            // the file.
            record.Fill(99);
            segment->LoadTask(segment->TakeCallFields());
            EXPECT_TRUE(segment->success);
            EXPECT_FALSE(segment->broken || segment->nofile || segment->nospace);
            // crypted is expected only when a key is set and meta is on. A keyed save without meta
            // loads but is not reported as crypted.
            EXPECT_EQ(segment->crypted, meta && !key.empty());
            EXPECT_EQ(record.Bytes(), saved);
        }
    }
}

// A meta document with members chosen by the test.
std::vector<uint8_t> Meta(const std::function<void(PSBWriterValue&)>& edit)
{
    // The base document holds every member a valid meta file has, with an 8-byte size. `edit` runs
    // after them, so it can overwrite a member or add one.
    PSBWriterValue root;
    uint8_t digest[16] = {};
    root.Member("FileVersion").SetInt(0x10200);
    root.Member("TimeStamp").SetLong(1);
    root.Member("FileSize").SetInt(8);
    root.Member("OriginalSize").SetInt(8);
    root.Member("CryptMagic").SetInt(0);
    root.Member("Digest").SetBlob16(digest);
    // The edit runs after the defaults are set. A member it sets again keeps the place the
    // defaults gave it.
    edit(root);
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return bytes;
}

// A meta document of the given members, built the way the stored format lays them out.
std::vector<uint8_t> MetaDocument(const MSaveMeta& fields)
{
    // Each field is written again in the same order Meta first sets them. The resulting bytes
    // therefore follow the member order of the stored format.
    return Meta([&](PSBWriterValue& root) {
        root.Member("FileVersion").SetInt(fields.fileVersion);
        root.Member("TimeStamp").SetLong(fields.timeStamp);
        root.Member("FileSize").SetInt(fields.fileSize);
        root.Member("OriginalSize").SetInt(fields.originalSize);
        root.Member("CryptMagic").SetInt(fields.cryptMagic);
        root.Member("Digest").SetBlob16(fields.digest);
    });
}

TEST_F(BackupSegmentTest, DamagedSlotsAreRefusedAndLeaveTheRecordAlone)
{
    using Files = MFakeSaveFileSystem;
    struct Case {
        const char* name;
        std::string saveKey;
        bool saveMeta;
        std::string loadKey;
        bool loadMeta;
        // `damage` is given the fake file system and the slot's data and meta paths, and changes
        // files after the save but before the load.
        std::function<void(Files&, const std::string& data, const std::string& meta)> damage;
        // `nofile` is the expected flag: true means the slot must read as empty, and every other
        // case must read as broken. `crypted` is what the load reports about the meta's
        // CryptMagic.
        bool nofile, crypted;
        const char* line; // null: no line expected
        // The line naming the damaged file: "meta " or "data ", then what is wrong with it; empty:
        // none expected.
        std::string named = {};
    };
    // `nothing` leaves the files alone, for cases whose failure comes from load settings that
    // differ from the save settings. setMeta replaces the meta file with Meta after `edit`.
    auto nothing = [](Files&, const std::string&, const std::string&) {};
    auto setMeta = [](std::function<void(PSBWriterValue&)> edit) {
        return [edit](Files& f, const std::string&, const std::string& meta) { f.MutableFiles()[meta] = Meta(edit); };
    };
    // All cases save a 40-byte record with seed 1. Unkeyed, the data file is 40 bytes. Keyed, 40
    // pads to 48, and with one more block it is 64, which gives the sizes in the expected lines.
    const Case cases[] = {
        {"keyed slot loaded without key", "k", true, "", true, nothing, false, true,
         "Local Data CryptMagic Must be 0\n"},
        {"unkeyed slot loaded with a key", "", true, "k", true, nothing, false, false, "Local Data CryptMagic Error\n"},
        {"flipped data byte", "", true, "", true,
         [](Files& f, const std::string& data, const std::string&) { f.MutableFiles()[data][5] ^= 1; }, false, false,
         "Local Data MD5 Error\n", "data does not match the MD5 digest its meta file records"},
        {"data file cut short", "", true, "", true,
         [](Files& f, const std::string& data, const std::string&) { f.MutableFiles()[data].resize(20); }, false,
         false, "Local Data MD5 Error\n", "data is 20 bytes; its meta file records 40 bytes"},
        {"missing meta file", "", true, "", true,
         [](Files& f, const std::string&, const std::string& meta) { f.MutableFiles().erase(meta); }, true, false,
         nullptr},
        {"missing data file", "", true, "", true,
         [](Files& f, const std::string& data, const std::string&) { f.MutableFiles().erase(data); }, true, false,
         "Local Data Load Error\n"},
        // The file is there: not "no save", which a game would save over.
        {"no buffer for the data", "", true, "", true,
         [](Files& f, const std::string& data, const std::string&) {
             // The data file still exists but cannot be read into memory. Such a slot must read as
             // broken, not empty, because an empty slot may be saved over.
             f.FailReads(data, MFakeSaveFileSystem::Fault::kNoMemory);
         },
         false, false, "Local Data Error\n"},
        {"no meta: data one byte longer", "", false, "", false,
         [](Files& f, const std::string& data, const std::string&) { f.MutableFiles()[data].push_back(0); }, false,
         false, "Local Data Size Error\n", "data is longer than the 40 bytes of a save of this record"},
        {"no meta, keyed: damaged last block", "k", false, "k", false,
         [](Files& f, const std::string& data, const std::string&) { f.MutableFiles()[data].back() ^= 0x40; }, false,
         false, "CryptDecrypt error\n"},
        {"no meta, keyed: one block short", "k", false, "k", false,
         [](Files& f, const std::string& data, const std::string&) { f.MutableFiles()[data].resize(32); }, false, false,
         "Local Data Size Error\n", "data is 32 bytes, shorter than the 64 bytes of a save of this record"},
        // The meta file rewritten to match a data file of the wrong size.
        {"keyed: one block short, meta to match", "k", true, "k", true,
         [](Files& f, const std::string& data, const std::string& meta) {
             // The meta is recomputed to match the cut file, so both the digest and the size
             // checks pass. Only the size check against the record rejects it.
             f.MutableFiles()[data].resize(32);
             MSaveMeta fields = *ParseSaveMeta(f.File(meta));
             fields.fileSize = 32;
             MD5Digest(f.File(data).data(), 32, fields.digest);
             f.MutableFiles()[meta] = MetaDocument(fields);
         },
         false, true, "Local Data Size Error\n", "data is 32 bytes, shorter than the 64 bytes of a save of this record"},
        // A file of the right size encrypted under the key from a record of another size.
        {"keyed: decrypts to another length", "k", false, "k", false,
         [](Files& f, const std::string& data, const std::string&) {
             // 50 bytes of plain text are encrypted under the same key into a 64-byte file. The
             // file size matches, but the decrypted length does not match the 40-byte record
             // padded to 48.
             const std::vector<uint8_t> plain(50, 7);
             std::vector<uint8_t>& file = f.MutableFiles()[data];
             file.assign(64, 0);
             ASSERT_EQ(MCrypt::ArchDependEncryptAES256(plain.data(), plain.size(), file.data(), file.size(), "k"), 64u);
         },
         false, false, "Local Data Size Error\n", "data decrypts to 50 bytes, not the 48 bytes of a save of this record"},
        {"wrong file version", "", true, "", true,
         setMeta([](PSBWriterValue& r) { r.Member("FileVersion").SetInt(1); }), false, false,
         "Local Data Version Mismatch\n"},
        {"original size differs", "", true, "", true,
         setMeta([](PSBWriterValue& r) { r.Member("OriginalSize").SetInt(41); }), false, false,
         "Local Data Size Mismatch\n"},
        {"meta is no document", "", true, "", true,
         [](Files& f, const std::string&, const std::string& meta) {
             // These five bytes start like a PSB document but are far shorter than its 44-byte
             // header.
             f.MutableFiles()[meta] = {'P', 'S', 'B', 0, 9};
         },
         false, false, "Local Data Meta Error\n", "meta is 5 bytes, shorter than its header (44 bytes)"},
        {"meta file empty", "", true, "", true,
         [](Files& f, const std::string&, const std::string& meta) { f.MutableFiles()[meta].clear(); }, false, false,
         "Local Data Meta Error\n", "meta is empty"},
        {"meta file of 1 byte", "", true, "", true,
         [](Files& f, const std::string&, const std::string& meta) { f.MutableFiles()[meta].resize(1); }, false, false,
         "Local Data Meta Error\n", "meta is 1 byte, shorter than its header (44 bytes)"},
        {"meta file cut short", "", true, "", true,
         [](Files& f, const std::string&, const std::string& meta) { f.MutableFiles()[meta].resize(100); }, false,
         false, "Local Data Meta Error\n", "meta is no valid document (psb: resource data offset beyond the document)"},
        {"meta lacks its digest", "", true, "", true, setMeta([](PSBWriterValue& r) { r.Member("Digest").Reset(); }),
         false, false, "Local Data Meta Error\n", "meta has a \"Digest\" member that is no resource"},
        {"digest of 8 bytes", "", true, "", true,
         setMeta([](PSBWriterValue& r) { r.Member("Digest").SetResource("12345678", 8); }), false, false,
         "Local Data Meta Error\n", "meta has a \"Digest\" of 8 bytes, shorter than an MD5 digest (16 bytes)"},
        {"version as a string", "", true, "", true,
         setMeta([](PSBWriterValue& r) { r.Member("FileVersion").SetString("66048"); }), false, false,
         "Local Data Meta Error\n", "meta has a \"FileVersion\" member that is no integer"},
        {"huge original size", "", true, "", true,
         setMeta([](PSBWriterValue& r) { r.Member("OriginalSize").SetLong(int64_t(1) << 40); }), false, false,
         "Local Data Size Mismatch\n"},
        {"meta over 64 KiB", "", true, "", true,
         [](Files& f, const std::string&, const std::string& meta) {
             // A padding member of 70000 bytes pushes the document past 65536 bytes, the largest
             // meta file the load accepts.
             f.MutableFiles()[meta] = Meta([](PSBWriterValue& r) {
                 std::vector<uint8_t> big(70000, 1);
                 r.Member("Padding").SetResource(big.data(), big.size());
             });
         },
         false, false, "Local Data Meta Error\n", "meta is more than 65536 bytes, longer than any meta file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Record record(40);
        MBackupSegment* segment = manager.AddSegment(&record.record, 4);
        // Every case first saves successfully, so any failure comes only from the damage or the
        // changed load settings.
        Save(record, segment, 1, c.saveKey, c.saveMeta);
        c.damage(files, segment->DataPath(), segment->MetaPath());
        manager.SetSecureFileId(c.loadKey);
        manager.SetEnableMetaData(c.loadMeta);
        // The record is overwritten after the damage, so `before` is the state that must survive a
        // refused load unchanged.
        record.Fill(200);
        const std::vector<uint8_t> before = record.Bytes();
        LogCapture log;
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_FALSE(segment->success);
        EXPECT_EQ(segment->nofile, c.nofile);
        // Every case is refused as exactly one of empty or broken, never both and never neither.
        EXPECT_EQ(segment->broken, !c.nofile);
        EXPECT_EQ(segment->crypted, c.crypted);
        EXPECT_EQ(record.Bytes(), before);
        if (c.line)
            EXPECT_TRUE(log.Has(c.line)) << "missing line " << c.line;
        else
            EXPECT_TRUE(log.Lines().empty());
        if (!c.named.empty()) {
            // The first four characters choose the file ("meta" or "data"), and the rest, leading
            // space included, follows its path. For example, "meta is empty" becomes "backup: meta
            // file <meta path> is empty".
            const std::string kind = c.named.substr(0, 4);
            const std::string named = "backup: " + kind + " file " +
                                      (kind == "meta" ? segment->MetaPath() : segment->DataPath()) + c.named.substr(4) +
                                      "\n";
            EXPECT_TRUE(log.Has(named)) << "missing line " << named << testing::PrintToString(log.Lines());
        }
    }
}

// The line of a slot file that cannot be read names it whole on its line, whatever the save
// folder's name holds.
TEST(BackupFolder, TheCannotReadLineShowsTheFoldersControlBytesEscaped)
{
    UseFolderSettings();
    // The base path holds a newline and an escape sequence. The log must print them as the visible
    // text \n and \x1b, so the line stays on one line.
    AppSettings().backupBasePath = "/home/pl\nayer\x1b[2J";
    MFakeSaveFileSystem files;
    MBackupManager manager;
    ASSERT_TRUE(InitNow(manager, files));
    Record record(8);
    MBackupSegment* segment = manager.AddSegment(&record.record, 1);
    record.Fill(3);
    segment->SaveTask(segment->CaptureSaveData());
    ASSERT_TRUE(segment->success);
    // EIO is a read error on a file that exists, unlike a missing file.
    files.FailReadsWithError(segment->DataPath(), EIO);
    LogCapture log;
    segment->LoadTask(segment->TakeCallFields());
    // Only the part from the last slash is taken, the file's own name with its slash, because the
    // folder part of the expected line is written out with its escapes.
    const std::string file = segment->DataPath().substr(segment->DataPath().rfind('/'));
    EXPECT_TRUE(
        log.Has("backup: cannot read /home/pl\\nayer\\x1b[2J/savedata" + file + ": " + std::strerror(EIO) + "\n"))
        << testing::PrintToString(log.Lines());
}

// Only a slot file that is not there is "no save": any other failure to open or read it (an
// input/output error, no permission, too many open files) may hide the player's save, which a game
// told "no save" would write over. Such a load reports the slot broken, changes no file, and the
// next load, once the file reads again, restores the record. Also while settling what an
// interrupted save left: a read that fails there leaves every file for the next try.
TEST_F(BackupSegmentTest, OnlyAMissingFileIsNoSave)
{
    // `missing` marks the errors that mean the file is not there: ENOENT, and ENOTDIR for a path
    // part that is no folder. Only these must give nofile.
    struct Cause {
        const char* name;
        int error;
        bool missing;
    };
    const Cause causes[] = {
        {"EIO", EIO, false},      {"EACCES", EACCES, false},  {"EMFILE", EMFILE, false},
        {"ENOENT", ENOENT, true}, {"ENOTDIR", ENOTDIR, true},
    };
    // The read can fail in four places: the committed meta or data file, or, while an interrupted
    // save is being settled, the waiting meta copy or the data file.
    enum class Where { kMeta, kData, kWaitingMeta, kDataWhileSettling };
    const std::pair<Where, const char*> places[] = {
        {Where::kMeta, "meta file"},
        {Where::kData, "data file"},
        {Where::kWaitingMeta, "waiting meta file of an interrupted save"},
        {Where::kDataWhileSettling, "data file read while settling"},
    };
    using Step = MFakeSaveFileSystem::Step;
    for (const auto& [where, placeName] : places) {
        for (const std::string key : {"", "player key"}) {
            for (const Cause& cause : causes) {
                const bool settling = where == Where::kWaitingMeta || where == Where::kDataWhileSettling;
                // A missing file while settling is settled as missing (covered elsewhere).
                if (settling && cause.missing)
                    continue;
                SCOPED_TRACE(std::string(placeName) + ", " + cause.name + (key.empty() ? "" : ", keyed"));
                Record record(40);
                MBackupSegment* segment = manager.AddSegment(&record.record, 4);
                Save(record, segment, 7, key, true);
                const std::vector<uint8_t> saved = record.Bytes();
                if (settling) {
                    // A save cut off before its commit: its meta file waits beside the slot.
                    files.MutableFiles()[segment->MetaPath() + ".new"] = files.File(segment->MetaPath());
                }
                // This snapshot lets the test check that a failed load changes no file, including
                // the waiting "*.new" file.
                const auto before = files.Files();
                const bool readsData = where == Where::kData || where == Where::kDataWhileSettling;
                std::string failing = readsData ? segment->DataPath() : segment->MetaPath();
                if (where == Where::kWaitingMeta)
                    failing += ".new";
                files.FailReadsWithError(failing, cause.error);
                // Steps are cleared after the setup writes, so the steps check below sees only
                // what the load did.
                files.ResetSteps();
                record.Fill(200);
                const std::vector<uint8_t> unloaded = record.Bytes();
                LogCapture log;
                segment->LoadTask(segment->TakeCallFields());
                const std::string reason = std::strerror(cause.error);
                // While settling, the failure is reported as an interrupted save left as it is.
                // Outside settling, a missing file gets no line, since it is just an empty slot.
                if (settling) {
                    EXPECT_TRUE(log.Has("backup: cannot settle an interrupted save of " + segment->DataPath() +
                                        " now (cannot read " + failing + ": " + reason + "); left as it is\n"));
                } else if (!cause.missing) {
                    EXPECT_TRUE(log.Has("backup: cannot read " + failing + ": " + reason + "\n"));
                }
                EXPECT_FALSE(segment->success);
                EXPECT_EQ(segment->nofile, cause.missing);
                EXPECT_EQ(segment->broken, !cause.missing);
                EXPECT_EQ(record.Bytes(), unloaded);
                EXPECT_EQ(files.Files(), before) << "the load changes no file";
                // A load that fails may only lock, look at and read files. Any create, write,
                // rename or unlink step would fail this check.
                for (const Step step : files.Steps())
                    EXPECT_TRUE(step == Step::kLock || step == Step::kStat || step == Step::kRead);

                // With the faults cleared, the same slot must load the bytes saved earlier, so the
                // failed load left it recoverable.
                files.ClearReadFaults();
                segment->LoadTask(segment->TakeCallFields());
                EXPECT_TRUE(segment->success);
                EXPECT_EQ(record.Bytes(), saved);
            }
        }
    }
}

// A slot whose interrupted save cannot be settled now (a waiting file cannot be read) is said once
// per load: the start tries it and leaves it to its next access without a line, and each load
// tries again and says so once. Once the file reads again, the next load settles the slot.
TEST_F(BackupSegmentTest, ASlotThatCannotBeSettledIsSaidOncePerLoad)
{
    Record record(16);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    Save(record, segment, 1, "", true);
    const std::vector<uint8_t> saved = record.Bytes();
    // A save cut off before its commit: both of its files wait beside the slot.
    const std::string metaNew = segment->MetaPath() + ".new";
    // The waiting data file holds sixteen 9s. The waiting meta is a copy of the committed meta,
    // whose digest matches the committed data and not those 9s.
    files.MutableFiles()[segment->DataPath() + ".new"] = std::vector<uint8_t>(16, 9);
    files.MutableFiles()[metaNew] = files.File(segment->MetaPath());
    files.FailReadsWithError(metaNew, EIO);
    const std::string line = "backup: cannot settle an interrupted save of " + segment->DataPath() +
                             " now (cannot read " + metaNew + ": " + std::strerror(EIO) + "); left as it is\n";
    LogCapture log;
    // The log is already capturing during the init. Because the count below equals the load
    // number, the init's try adds no line of its own.
    manager.InitTask();
    ASSERT_TRUE(manager.InitSuccess());
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        files.ResetSteps();
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->broken);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), load);
        // Each load must read again, not reuse the earlier failure, so a file that becomes
        // readable is picked up at the next load.
        EXPECT_NE(std::find(files.Steps().begin(), files.Steps().end(), MFakeSaveFileSystem::Step::kRead),
                  files.Steps().end())
            << "the load tried again";
    }
    files.ClearReadFaults();
    record.Fill(0xEE);
    segment->LoadTask(segment->TakeCallFields());
    EXPECT_TRUE(segment->success);
    // After settling, the record holds the committed save and not the waiting 9s, and the waiting
    // meta file is gone.
    EXPECT_EQ(record.Bytes(), saved);
    EXPECT_FALSE(files.HasFile(metaNew));
}

TEST_F(BackupSegmentTest, ASaveWithoutMetaLeavesTheOlderMetaBehind)
{
    Record record(24);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    Save(record, segment, 1, "", true);
    const std::vector<uint8_t> oldMeta = files.File(segment->MetaPath());
    // The second save, with meta off, rewrites the data file with seed-2 bytes but leaves the
    // first save's meta file in place.
    Save(record, segment, 2, "", false);
    EXPECT_EQ(files.File(segment->MetaPath()), oldMeta);
    manager.SetEnableMetaData(true);
    LogCapture log;
    segment->LoadTask(segment->TakeCallFields());
    // Once meta is turned back on, the old meta's digest does not match the new data, so the slot
    // loads as broken with an MD5 error.
    EXPECT_TRUE(segment->broken);
    EXPECT_TRUE(log.Has("Local Data MD5 Error\n"));
}

TEST_F(BackupSegmentTest, DeleteRemovesMetaThenDataAndReportsAMissingSlot)
{
    Record record(8);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    Save(record, segment, 1, "", true);
    files.ResetSteps();
    segment->DeleteTask(segment->TakeCallFields());
    EXPECT_TRUE(segment->success);
    EXPECT_FALSE(files.HasFile(segment->DataPath()));
    EXPECT_FALSE(files.HasFile(segment->MetaPath()));
    using Step = MFakeSaveFileSystem::Step;
    const std::vector<Step>& steps = files.Steps();
    // Locks, stats and reads before the first removal are skipped. The first step that changes
    // anything must be an unlink.
    const auto firstChange = std::find_if(steps.begin(), steps.end(), [](Step step) {
        return step != Step::kLock && step != Step::kStat && step != Step::kRead;
    });
    ASSERT_NE(firstChange, steps.end());
    EXPECT_EQ(*firstChange, Step::kUnlink);

    // Only a meta file left: it goes, and the missing data file is reported.
    files.MutableFiles()[segment->MetaPath()] = {1};
    segment->DeleteTask(segment->TakeCallFields());
    EXPECT_FALSE(segment->success);
    EXPECT_TRUE(segment->nofile);
    EXPECT_FALSE(files.HasFile(segment->MetaPath()));
}

// Another process holding the folder's lock past the wait: each operation fails with its own flag
// and touches no file, the start leaves the slots to their next access, and once the lock is free
// the slot loads.
TEST_F(BackupSegmentTest, ALockHeldElsewhereFailsEachOperationCleanly)
{
    Record record(16);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    Save(record, segment, 1, "", true);
    // The waiting meta copy makes the start want to settle the slot, so the test can see that it
    // leaves it alone while the lock is held.
    files.MutableFiles()[segment->MetaPath() + ".new"] = files.File(segment->MetaPath());
    const auto before = files.Files();
    // The fake grants the test a folder lock under a separate handle. That holds the lock against
    // the manager for the whole loop.
    const MSaveFileSystem::Handle other = files.LockFolder(kFolder);
    ASSERT_GE(other, 0);
    struct Case {
        const char* name;
        std::function<void()> run;
        // A pointer to the flag each operation must set when it cannot lock. It is null for the
        // start, which is judged by InitSuccess instead.
        bool MBackupSegment::*flag;
    };
    const Case cases[] = {
        {"save",
         [&] {
             record.Fill(2);
             segment->SaveTask(segment->CaptureSaveData());
         },
         &MBackupSegment::nospace},
        {"load", [&] { segment->LoadTask(segment->TakeCallFields()); }, &MBackupSegment::broken},
        {"delete", [&] { segment->DeleteTask(segment->TakeCallFields()); }, &MBackupSegment::nofile},
        {"start", [&] { manager.InitTask(); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags are cleared before each operation, so each case sees only its own flag.
        segment->ClearFlags();
        files.ResetSteps();
        c.run();
        EXPECT_EQ(files.Files(), before);
        if (c.flag) {
            EXPECT_FALSE(segment->success);
            EXPECT_TRUE(segment->*c.flag);
        } else {
            // The start still reports success and leaves the interrupted save for the slot's next
            // access.
            EXPECT_TRUE(manager.InitSuccess());
        }
    }
    files.UnlockFolder(other);
    record.Fill(0xEE);
    segment->LoadTask(segment->TakeCallFields());
    EXPECT_TRUE(segment->success);
    // The first byte is 1 from the seed-1 save. The seed-2 save in the "save" case never reached
    // the files.
    EXPECT_EQ(record.Bytes()[0], 1);
    // The load after the unlock settles the interrupted save, so the waiting meta copy is removed.
    EXPECT_FALSE(files.HasFile(segment->MetaPath() + ".new"));
}

TEST_F(BackupSegmentTest, VariantsDifferInFirstSuccessAndTheHostOperation)
{
    MAdvBackupManager adventure;
    Record a(4);
    Record b(4);
    MBackupSegment* engine = manager.AddSegment(&a.record, 1);
    MBackupSegment* adv = adventure.AddSegment(&b.record, 1);
    // The two manager variants start their segments with different success values: false for the
    // engine manager, true for the adventure one.
    EXPECT_FALSE(engine->success);
    EXPECT_TRUE(adv->success);
    engine->nofile = adv->nofile = true;
    files.ResetSteps();
    // The host task ignores its argument. The engine's clears both success and nofile, while the
    // adventure's sets success and clears nofile.
    engine->HostTask("ignored");
    adv->HostTask("ignored");
    EXPECT_FALSE(engine->success || engine->nofile);
    EXPECT_TRUE(adv->success);
    EXPECT_FALSE(adv->nofile);
    EXPECT_TRUE(files.Steps().empty()) << "the host operation touches no file";
}

TEST_F(BackupSegmentTest, ListModeLaysTheSlotRecordOutBehindItsPrefix)
{
    struct Case {
        const char* name;
        MBackupListLayout layout;
        uint32_t prefix;
    } const cases[] = {
        {"thumbnail 160x90", {160, 90}, 45534},
        {"no thumbnail", {0, 0}, 2334},
    };
    const std::unique_ptr<PSBObject> motion = RecordConfig(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFolderSettings();
        MBackupManager listManager;
        FakeLayout layout(c.layout);
        listManager.SetListLayoutSource(&layout);
        Record record(50);
        MBackupSegment* segment = listManager.AddSegment(&record.record, 4);
        segment->SetListMotionResource(motion.get());
        // The list layout source and motion resource are set before the init, which is when the
        // prefix size is worked out.
        ASSERT_TRUE(InitNow(listManager, files));
        EXPECT_EQ(segment->PrefixSize(), c.prefix);
        EXPECT_EQ(segment->RecordSize(), c.prefix + 50);

        // The first save writes a 200-character comment, cut to 128 units, and a long detail. The
        // second save, with short texts, must clear what the first one left.
        segment->comment = std::string(200, 'c'); // cut to 128 units
        segment->detail = "long detail text";
        record.Fill(5);
        segment->SaveTask(segment->CaptureSaveData());
        ASSERT_TRUE(segment->success);
        segment->comment = "ab";
        segment->detail = "d";
        segment->SetThumbnailPresent(true);
        const int64_t now = CurrentEpochSeconds();
        segment->SaveTask(segment->CaptureSaveData());
        const std::vector<uint8_t>& data = files.File(segment->DataPath());
        ASSERT_EQ(data.size(), c.prefix + 50);
        // `t` is the start of the part that follows any thumbnail bytes: 0 without a thumbnail,
        // 43200 with one.
        const uint32_t t = c.prefix - 2334;
        int64_t stamp = 0;
        // The first eight bytes at t are the save time, checked to be no earlier than just before
        // the second save.
        std::memcpy(&stamp, data.data() + t, 8);
        EXPECT_GE(stamp, now);
        // The comment field spans 258 bytes from t+18, which is 129 two-byte units: 128 characters
        // and a terminator. "ab" gives 'a' at unit 0, 'b' at unit 1, and zeros from byte 4 on.
        const std::vector<uint8_t> comment(data.begin() + t + 18, data.begin() + t + 276);
        EXPECT_EQ(comment[0], 'a');
        EXPECT_EQ(comment[2], 'b');
        EXPECT_TRUE(std::all_of(comment.begin() + 4, comment.end(), [](uint8_t x) { return x == 0; }))
            << "nothing of the longer comment stays behind the terminator";
        EXPECT_EQ(data[t + 276], 'd');
        // The detail field runs from t+276 to t+2326, with 'd' first and zeros after its
        // terminator. The byte at t+2326 is 1 because the thumbnail flag was set before this save.
        EXPECT_TRUE(std::all_of(data.begin() + t + 278, data.begin() + t + 2326, [](uint8_t x) { return x == 0; }));
        EXPECT_EQ(data[t + 2326], 1);
        const std::vector<uint8_t> saved = record.Bytes();
        // The record's own bytes follow the prefix unchanged, and the load restores them from
        // behind it.
        EXPECT_TRUE(std::equal(saved.begin(), saved.end(), data.begin() + c.prefix));

        record.Fill(77);
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->success);
        EXPECT_EQ(record.Bytes(), saved);
    }
}

TEST_F(BackupSegmentTest, ListResourcesAfterInitLeaveTheSegmentAsItWas)
{
    Record record(10);
    MBackupSegment* segment = manager.AddSegment(&record.record, 4);
    // The init runs before the list resources are given, so they come too late to change how this
    // segment's slot is laid out.
    manager.InitTask();
    const std::unique_ptr<PSBObject> font = RecordConfig(1);
    LogCapture log;
    segment->SetListFontResource(font.get());
    segment->SetListIconResource(font.get());
    // The two late setter calls together give one log line.
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_FALSE(segment->IsListMode());
    EXPECT_EQ(segment->ListFontResource(), font.get());
    record.Fill(1);
    segment->SaveTask(segment->CaptureSaveData());
    EXPECT_TRUE(segment->success);
    // The data file is just the 10-byte record with no list prefix, which shows the late resources
    // were kept but not applied.
    EXPECT_EQ(files.File(segment->DataPath()).size(), 10u);
}

TEST(BackupFolder, IsMadePerPartAndRetriedAfterAFailure)
{
    UseFolderSettings();
    MFakeSaveFileSystem files;
    // A plain file at "/home" blocks making any folder below it, so the init must fail and the
    // manager must record no folder.
    files.AddPlainFile("/home"); // a part of the path that is a file
    MBackupManager manager;
    EXPECT_FALSE(InitNow(manager, files));
    EXPECT_TRUE(manager.BackupFolder().empty());

    files.MutableFiles().erase("/home");
    // After the blocking file is removed, the same manager's init works. Every part of the path is
    // made in turn, so a failed init can simply be retried.
    EXPECT_TRUE(InitNow(manager, files));
    for (const char* part : {"/home", "/home/player", "/home/player/Documents", kFolder})
        EXPECT_TRUE(files.HasFolder(part)) << part;
    EXPECT_EQ(manager.BackupFolder(), kFolder);

    // Backslashes of configured paths are folder separators too; a text over 259 bytes is refused.
    UseFolderSettings();
    // Backslashes in the base path, including a trailing one, must give the same folder as the
    // default forward-slash path.
    AppSettings().backupBasePath = "\\home\\player\\Documents\\";
    EXPECT_TRUE(InitNow(manager, files));
    EXPECT_EQ(manager.BackupFolder(), kFolder);
    UseFolderSettings();
    // The base is "/" plus 260 characters before "/savedata" is added, so the folder name is over
    // the 259-byte limit.
    AppSettings().backupBasePath = "/" + std::string(260, 'x');
    EXPECT_FALSE(InitNow(manager, files));
}

// The folder that cannot be prepared is named in one line with the reason. A folder that is not
// absolute (above all a macro left unexpanded for want of a home folder) is never made relative to
// wherever the game runs: no folder at all is made, and the operations after the failed init fail
// with their flags and say there is no folder.
TEST(BackupFolder, AFolderThatCannotBePreparedIsNamedWithTheReason)
{
    struct Case {
        const char* name;
        std::string base;
        std::function<void(MFakeSaveFileSystem&)> setUp;
        std::string line;
        // True only when the failure comes after folder creation has started. The other cases must
        // fail before any make-folder step.
        bool makesFolders;
    };
    const auto none = [](MFakeSaveFileSystem&) {};
    const Case cases[] = {
        {"a macro left unexpanded", "<Documents>/My Games/torvi_yul/NORVELLA/jpn", none,
         "backup: cannot prepare the save folder <Documents>/My Games/torvi_yul/NORVELLA/jpn/savedata: a path macro "
         "at its start could not be expanded: <Documents> stands for a folder the system could not give (the home "
         "folder comes from HOME, else from the password database)\n",
         false},
        // A misspelt macro is no want of a home folder: the line names the macro.
        {"a macro the engine does not know", "<Documnets>/x", none,
         "backup: cannot prepare the save folder <Documnets>/x/savedata: a path macro at its start could not be "
         "expanded: <Documnets> is not a path macro the engine knows (did you mean <Documents>?)\n",
         false},
        {"a relative folder", "games/saves", none,
         "backup: cannot prepare the save folder games/saves/savedata: it is not an absolute folder\n", false},
        {"a relative folder whose name holds a line end and an escape", "games/\n\x1b[2J", none,
         "backup: cannot prepare the save folder games/\\n\\x1b[2J/savedata: it is not an absolute folder\n", false},
        {"a part that is a file", kBase, [](MFakeSaveFileSystem& f) { f.AddPlainFile("/home/player"); },
         "backup: cannot prepare the save folder " + std::string(kFolder) +
             ": cannot make /home/player: " + std::strerror(ENOTDIR) + "\n",
         true},
        {"too long", "/" + std::string(260, 'x'), none,
         "backup: cannot prepare the save folder /" + std::string(260, 'x') +
             "/savedata: its name is longer than 259 bytes\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFolderSettings();
        AppSettings().backupBasePath = c.base;
        MFakeSaveFileSystem files;
        c.setUp(files);
        MBackupManager manager;
        Record record(8);
        MBackupSegment* segment = manager.AddSegment(&record.record, 1);
        LogCapture log;
        EXPECT_FALSE(InitNow(manager, files));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        bool madeFolder = false;
        for (const MFakeSaveFileSystem::Step step : files.Steps())
            madeFolder = madeFolder || step == MFakeSaveFileSystem::Step::kMakeFolder;
        EXPECT_EQ(madeFolder, c.makesFolders);

        // The manager's operations fail with the init's reason, which is the folder's own line (not
        // a lack of space, nor an empty slot to save over).
        const std::string refused = ": the save manager's init failed (" + c.line.substr(8, c.line.size() - 9) +
                                    "); its saves, loads and deletes fail until an init works\n";
        log.Clear();
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->broken);
        // A broken, not nofile, result after a failed init keeps a game from saving over a slot it
        // could not look at.
        EXPECT_FALSE(segment->nofile) << "no folder is no reason to save over the slot";
        // With no folder prepared, the file is named without a folder: just "data_000_0000.bin".
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"backup: cannot load data_000_0000.bin" + refused});
        log.Clear();
        record.Fill(1);
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->nospace);
        EXPECT_FALSE(segment->success);
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"backup: cannot save data_000_0000.bin" + refused});
        // No file may land at the file system root when no folder was prepared.
        EXPECT_FALSE(files.HasFile("/data_000_0000.bin"));
        // So are they once another manager has prepared a folder: this one's init did not work.
        AppSettings().backupBasePath = "/elsewhere";
        MBackupManager other;
        // Another manager's successful init prepares /elsewhere, but this manager's failed init
        // still refuses its operations.
        ASSERT_TRUE(InitNow(other, files));
        log.Clear();
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->nospace);
        EXPECT_EQ(log.Lines(),
                  std::vector<std::string>{"backup: cannot save /elsewhere/savedata/data_000_0000.bin" + refused});
        EXPECT_FALSE(files.HasFile("/elsewhere/savedata/data_000_0000.bin"));
    }
    // A save before any init says that no init has prepared a folder.
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MBackupManager manager;
    Record record(8);
    MBackupSegment* segment = manager.AddSegment(&record.record, 1);
    // The file system is set without an init, so the save meets a manager that never prepared a
    // folder. That gives a reason different from a failed init.
    manager.SetFileSystem(&files);
    LogCapture log;
    segment->SaveTask(segment->CaptureSaveData());
    EXPECT_TRUE(segment->nospace);
    EXPECT_TRUE(
        log.Has("backup: cannot save data_000_0000.bin: no save folder: the manager's init has not prepared "
                "one\n"));
}

// A lock that cannot be had is said once, however many operations then fail on it (the start, a
// load, a save: each save still names its cause), and said again when it is missed after it was
// had again.
TEST(BackupFolder, ALockThatCannotBeHadNamesTheFolderOnce)
{
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MBackupManager manager;
    Record record(8);
    MBackupSegment* segment = manager.AddSegment(&record.record, 1);
    ASSERT_TRUE(InitNow(manager, files));
    const std::string lockLine = "backup: cannot lock the save folder " + std::string(kFolder) +
                                 ": it cannot be opened, or another process kept it locked\n";
    LogCapture log;
    // Each episode holds the lock, fails the start, a load and a save, and then frees it. The
    // second episode checks that the line comes back after the lock was had again.
    for (int episode = 1; episode <= 2; ++episode) {
        SCOPED_TRACE("episode " + std::to_string(episode));
        log.Clear();
        const MSaveFileSystem::Handle other = files.LockFolder(kFolder);
        ASSERT_GE(other, 0);
        manager.InitTask();
        segment->LoadTask(segment->TakeCallFields());
        EXPECT_TRUE(segment->broken);
        record.Fill(1);
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->nospace);
        const std::vector<std::string> lines = log.Lines();
        // The folder lock line appears once per episode, although three operations fail on the
        // lock.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), lockLine), 1);
        // The save's own line still names the lock as its cause, without repeating the
        // open-or-kept wording of the folder line.
        EXPECT_TRUE(log.Has("backup: cannot save " + segment->DataPath() + ": cannot lock the save folder " +
                            std::string(kFolder) + ": another process kept it locked\n"));
        files.UnlockFolder(other);
        // A save after the unlock succeeds, which resets the one-time line so the next episode's
        // failure is said again.
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->success);
    }
}

// A save that fails says, besides the design's own line, which file call failed it on which file,
// and the system's reason.
TEST(BackupFolder, AFailedSaveNamesTheFileAndTheReason)
{
    using Step = MFakeSaveFileSystem::Step;
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MBackupManager manager;
    manager.SetEnableMetaData(true);
    Record record(8);
    MBackupSegment* segment = manager.AddSegment(&record.record, 1);
    ASSERT_TRUE(InitNow(manager, files));
    // The file names are made here so the expected messages can name the paths before any save has
    // run.
    segment->MakeFileNames(segment->fileId);
    const std::string data = segment->DataPath();
    const std::string meta = segment->MetaPath();
    const std::string io = std::strerror(EIO);
    struct Case {
        Step failing;
        std::string cause;
    };
    // Each case makes every call of one kind fail with EIO. The last log line must name the call,
    // the file (often the temporary "*.new" one) and the system's reason.
    const Case cases[] = {
        {Step::kStat, "cannot look at " + meta + ".new: " + io},
        {Step::kCreate, "cannot create " + data + ".new: " + io},
        {Step::kWrite, "cannot write " + data + ".new: " + io},
        {Step::kSync, "cannot flush " + meta + ".new: " + io},
        {Step::kClose, "cannot close " + data + ".new: " + io},
        {Step::kRename, "cannot replace " + data + ": " + io},
        {Step::kSyncFolder, "cannot flush the folder " + std::string(kFolder) + ": " + io},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        files.ResetSteps();
        // FailEvery seems to stay in force until the next case sets another, so only the named
        // step kind fails.
        files.FailEvery(c.failing);
        LogCapture log;
        record.Fill(3);
        segment->SaveTask(segment->CaptureSaveData());
        EXPECT_TRUE(segment->nospace);
        // Besides this detailed last line, the general save failure line must also have been
        // logged.
        EXPECT_EQ(log.Lines().back(), "backup: cannot save " + data + ": " + c.cause + "\n");
        EXPECT_TRUE(log.Has("AutoSaveCore failed\n"));
    }
    // A full disk: the data file's write stores part of its bytes, then fails.
    files.ResetSteps();
    segment->SaveTask(segment->CaptureSaveData());
    const std::vector<Step> steps = files.Steps();
    // A clean save is run first to find where the first write falls among its steps, so the short
    // write is placed on the data file's write.
    const auto firstWrite = std::find(steps.begin(), steps.end(), Step::kWrite);
    ASSERT_NE(firstWrite, steps.end());
    files.ResetSteps();
    // The step number is one-based, so the offset of the first write plus one selects it. The
    // short write stores part of the bytes and fails with ENOSPC.
    files.FailStep(static_cast<uint32_t>(firstWrite - steps.begin() + 1), MFakeSaveFileSystem::Fault::kShortWrite);
    LogCapture log;
    segment->SaveTask(segment->CaptureSaveData());
    EXPECT_EQ(log.Lines().back(),
              "backup: cannot save " + data + ": cannot write " + data + ".new: " + std::strerror(ENOSPC) + "\n");
}

TEST(BackupFolder, EachVariantPreparesItsOwnTextForTheSameFolder)
{
    UseFolderSettings();
    MFakeSaveFileSystem files;
    MBackupManager engine;
    MAdvBackupManager adventure;
    EXPECT_TRUE(InitNow(engine, files));
    // The adventure manager has no folder text of its own until its own init, although the engine
    // manager has already prepared the same folder.
    EXPECT_TRUE(adventure.BackupFolder().empty());
    EXPECT_TRUE(InitNow(adventure, files));
    EXPECT_EQ(adventure.BackupFolder(), engine.BackupFolder());
}

TEST(SaveTimestamp, FormatsLocalTimeAndDashesForTimesOutOfRange)
{
    // A formatted time has the shape of the placeholder with a digit in place of every dash.
    const std::string placeholder = "----/--/-- --:--";
    // Only the shape is checked, since the local time zone decides the actual digits: each dash of
    // the placeholder must be a digit and every other character must match.
    const std::string formatted = FormatSaveTimestamp(1700000000);
    ASSERT_EQ(formatted.size(), placeholder.size()) << formatted;
    for (size_t i = 0; i < formatted.size(); ++i) {
        const bool digit = formatted[i] >= '0' && formatted[i] <= '9';
        EXPECT_TRUE(placeholder[i] == '-' ? digit : formatted[i] == placeholder[i]) << formatted;
    }
    // Each of these values, negative, extreme or very far off, must give the dashed placeholder
    // rather than a wrong date.
    for (const int64_t bad : {int64_t(-1), INT64_MIN, INT64_MAX, int64_t(1) << 60})
        EXPECT_EQ(FormatSaveTimestamp(bad), placeholder) << bad;
}

} // namespace
