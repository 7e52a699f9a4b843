#pragma once
// One save segment: a block of game data (normally the script's MStruct record) saved to and
// loaded from the slot files "data_SSS_FFFF.bin" and "meta_SSS_FFFF.bin" of the backup folder.
//
// Owned by its MBackupManager. The operations SaveTask, LoadTask, DeleteTask and HostTask run on
// background worker 2 (queued by the manager); they report through the six result flags. The
// worker keeps an operation's flags with the operation, and the main thread hands them to the
// segment's flags when the operation's task is deleted (HandOverFlags): the flags a script or a
// list screen reads are written on the main thread only, and a list screen gets the outcome of its
// own operations (MBackupOutcome), whatever operation of a script runs after them. Everything an operation reads
// of its segment and manager that scripts may change (the slot, the key, the meta file option, the
// bytes, texts and thumbnail a save stores) is taken on the main thread when it is asked for
// (TakeCallFields, AskSave): scripts may change them at any time, and each change reaches only the
// operations asked for after it. The slot record layout is fixed by the manager's init on the
// worker and published once (IsListPrepared).
//
// Memory: a save asked for holds a copy of what it stores (its script data, thumbnail, texts) until
// it has been written; the saves waiting that took the same picture share one copy of it, and the
// slot record of list mode and a keyed save's cipher text are made on the worker, for the save that
// runs. A save not yet started gives way to a newer save of the same slot, key and meta file option,
// unless a load or delete of that slot was asked for between them (MPendingSave), and writes
// nothing; the saves waiting in the process are held within a budget of what they hold
// (MSaveQueueBudget), past which a save asked for waits for the worker, and after a bounded wait
// fails with one line. However many saves a frame asks for, each is written unless memory or the
// disk refuses it. The game's end writes the saves waiting, so the budget bounds what it writes.
//
// A manager whose init failed (its folder could not be prepared, or memory ran out laying the
// segments out) refuses every save, load and delete with the init's reason until an init works, and
// a segment in list mode saves and loads only once its slot record is laid out: a record saved
// without the slot prefix would read as broken at the next start, whose init lays it out.
//
// A failed allocation fails the operation it belongs to, and only it: asked for on the main
// thread, the operation is refused (it fails on the worker, touching no file); on the worker, the
// operation stops where it is, its slot files as they were (a save's new files are removed), and
// it fails with its flag and one line. The record and the script data are changed only by a load
// that passed every check, and only on the main thread: the load reads and checks its slot on the
// worker into a buffer of its own, which the main thread copies into the script data when the
// load's task is deleted (HandOver), so that no script and no save's copy ever reads a record the
// worker is writing. The slot record buffer of list mode is the worker's: its saves lay the record
// out there, and its loads leave the record read there. The list screens read the records of their
// own loads and saves, handed to them with the operation's outcome.
//
// Two variants share this class: the engine's (success false at first, the host operation clears
// every flag) and the adventure layer's MAdvBackupSegment (success true at first, the host
// operation sets success).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/task/MBgTask.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MBackupListLayout.h"
#include "src/win/Backup/MSaveThumbnail.h"

class MBackupManager;
class MStruct;
class PSBObject;

// The six result flags of a segment's last operation (the segment's own, as its base).
struct MBackupFlags {
    bool success = false;
    bool nospace = false;
    bool broken = false;
    bool nofile = false;
    bool crypted = false;
    bool offline = false;
};

enum class MBackupVariant : uint8_t { kEngine, kAdventure };

// The operations a list screen asks of a segment.
enum class MBackupOperation : uint8_t { kSave, kLoad, kDelete };

// Marks a data file as encrypted by this engine. Stored meta files carry it: it must never change.
inline constexpr int32_t kSaveCryptMagic = 0x43525950;
// "FileVersion" of the meta files written and accepted.
inline constexpr int32_t kSaveMetaFileVersion = 0x10200;
// Meta files are small documents; a longer one is damaged, not read.
inline constexpr size_t kSaveMetaReadCap = 64 * 1024;

// The key text of the save cipher, wiped from memory when it is replaced or goes (a moved-from
// text is wiped too: a short text's bytes would stay behind in it).
class MSaveKeyText {
public:
    MSaveKeyText() = default;
    explicit MSaveKeyText(std::string text) : m_text(std::move(text)) {}
    MSaveKeyText(const MSaveKeyText& other) : m_text(other.m_text) {}
    MSaveKeyText(MSaveKeyText&& other) noexcept : m_text(std::move(other.m_text)) { other.Wipe(); }
    MSaveKeyText& operator=(const MSaveKeyText& other)
    {
        if (this != &other) {
            Wipe();
            m_text = other.m_text;
        }
        return *this;
    }
    MSaveKeyText& operator=(MSaveKeyText&& other) noexcept
    {
        if (this != &other) {
            Wipe();
            m_text = std::move(other.m_text);
            other.Wipe();
        }
        return *this;
    }
    ~MSaveKeyText() { Wipe(); }

    const std::string& Text() const { return m_text; }
    bool Empty() const { return m_text.empty(); }

private:
    void Wipe() noexcept;
    std::string m_text;
};

// Why an operation fails without touching a file, decided on the main thread when it was asked for.
enum class MBackupRefusal : uint8_t {
    kNone,
    kNoMemory,      // what it takes along (the record, the thumbnail, the texts, the key) could not be had
    kOverBudget,    // the saves waiting to be written held the budget's bytes past the wait (MSaveQueueBudget)
    kEndOverBudget, // the game was asked to end while the saves waiting held the budget
    kSegmentTaken,  // another save manager's segment names the same files (MBackupManager::HoldsSegment)
};

// What one save, load or delete reads of its segment and manager besides the record, taken on the
// main thread when it is asked for (MBackupSegment::TakeCallFields).
struct MBackupCallFields {
    int32_t fileId = 0;
    MSaveKeyText key; // the manager's secure file id
    bool enableMetaData = false;
    // The segment's count of operations asked for, this one included: the segment tells from it
    // whether the last one asked for has run (MBackupSegment::LastAskedHasRun).
    uint64_t sequence = 0;
    MBackupRefusal refusal = MBackupRefusal::kNone;
    // The bytes a save refused for memory asked for, for its line.
    uint64_t askedBytes = 0;
    // The kept write a save or delete commits through (MKeptWrite): the game's end finishes it,
    // and an end that loses it keeps it from committing. Null: a write nobody keeps.
    MKeptWrite* kept = nullptr;
    // When it was asked for: an operation asked for before the save folder was found held by
    // another process past the lock's wait does not wait for it again (MSaveFolderLock).
    std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now();
    // The segment was in list mode: a save or load needs its slot record laid out.
    bool listMode = false;
};

// What the saves asked for and not yet written hold, in the whole process, and its budget: the
// memory of their copies and of their own tasks. Their number is not bounded: a game saving a
// thousand small slots in one frame has them all written. A save asked for takes its bytes
// (Charge) before it copies anything; past the budget it waits until enough saves have been
// written (the first save waiting never waits, however large). The game's end writes every save
// waiting, so the budget also bounds what the end has to write.
// Thread-safe: charges are taken on the main thread and given back on the worker.
class MSaveQueueBudget {
public:
    // What the saves waiting may hold: some dozens of saves of a large record with a large
    // thumbnail, far below what a player's machine gives a game.
    static constexpr uint64_t kDefaultBytes = 64u << 20;
    // What each save holds besides its copy, at most: its task, its shared state and their place
    // in the lists (some hundred bytes), so that saves of empty records are bounded too.
    static constexpr uint64_t kBytesPerSave = 1024;
    // How long a save asked for past the budget waits for the worker before it fails: long enough
    // for a save of some megabytes on a slow disk, short of what reads as a hung game.
    static constexpr std::chrono::milliseconds kDefaultWait{2000};

    // Bytes and saves held against the budget; given back when it goes (or by Release).
    class Charge {
    public:
        Charge() = default;
        Charge(Charge&& other) noexcept
            : m_bytes(std::exchange(other.m_bytes, 0)),
              m_saves(std::exchange(other.m_saves, 0))
        {}
        Charge& operator=(Charge&& other) noexcept
        {
            if (this != &other) {
                Release();
                m_bytes = std::exchange(other.m_bytes, 0);
                m_saves = std::exchange(other.m_saves, 0);
            }
            return *this;
        }
        ~Charge() { Release(); }
        void Release() noexcept;
        uint64_t Bytes() const { return m_bytes; }
        uint32_t Saves() const { return m_saves; }
        // `bytes` of this charge (at most all it holds) as a charge of their own, which holds no save:
        // what a copy shared by several saves holds until the last of them goes.
        Charge Split(uint64_t bytes) noexcept;

    private:
        friend class MSaveQueueBudget;
        uint64_t m_bytes = 0;
        uint32_t m_saves = 0;
    };
    // Why a save could not be taken in: the budget held past the wait, or when the game was asked
    // to end.
    enum class Refusal : uint8_t { kNone, kBytes, kEnding };

    // Takes `bytes` and one save into `charge` once they fit the budget (or nothing else is held),
    // waiting at most the wait; why they did not fit in time otherwise (nothing taken). The saves
    // of one frame share one wait: a burst holds its frame at most the wait in all.
    // `givenBackBytes` and `givenBackSaves` held now count as free: the copy of a save the new one
    // takes the place of. Once the game has been asked to end, nothing waits (the end comes at the
    // frame's end) and the budget still holds: the end writes no more than it holds, and a save
    // past it is refused at once.
    static Refusal Take(uint64_t bytes, uint64_t givenBackBytes, uint32_t givenBackSaves, Charge* charge) noexcept;
    static uint64_t HeldBytes() noexcept;
    static uint32_t HeldSaves() noexcept;
    static uint64_t Budget() noexcept;
    // For tests and the fuzz target: another budget and wait (the defaults above otherwise).
    static void Set(uint64_t bytes, std::chrono::milliseconds wait) noexcept;
};

// One copy of a thumbnail, kept by its segment until the picture changes and shared by the saves
// that took that picture, so that it is copied once however many saves take it. While saves hold it
// (MThumbnailHold), its bytes are held once against the save queue's budget, by the first of them;
// the last to let go gives them back.
struct MSharedThumbnail {
    explicit MSharedThumbnail(std::vector<uint8_t> copied) : bytes(std::move(copied)) {}
    const std::vector<uint8_t> bytes;
    std::mutex mutex;
    uint32_t holders = 0;            // the saves holding it (under the mutex)
    MSaveQueueBudget::Charge charge; // its bytes, while a save holds it (under the mutex)
};

// A save's hold on a shared thumbnail copy (any thread lets go: the worker, after writing).
class MThumbnailHold {
public:
    MThumbnailHold() = default;
    // Holds `copy`; true when no save held it before, so that the caller takes its bytes against
    // the budget and hands them to it (Charge).
    bool Hold(std::shared_ptr<MSharedThumbnail> copy) noexcept;
    // The copy's bytes, taken by its first holder.
    void Charge(MSaveQueueBudget::Charge charge) noexcept;
    void Release() noexcept;
    MThumbnailHold(const MThumbnailHold& other) noexcept { Hold(other.m_copy); }
    MThumbnailHold& operator=(const MThumbnailHold& other) noexcept
    {
        if (this != &other) {
            Release();
            Hold(other.m_copy);
        }
        return *this;
    }
    MThumbnailHold(MThumbnailHold&& other) noexcept : m_copy(std::move(other.m_copy)) {}
    MThumbnailHold& operator=(MThumbnailHold&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_copy = std::move(other.m_copy);
        }
        return *this;
    }
    ~MThumbnailHold() { Release(); }
    // The picture's bytes, or null without a hold.
    const std::vector<uint8_t>* Bytes() const { return m_copy ? &m_copy->bytes : nullptr; }

private:
    std::shared_ptr<MSharedThumbnail> m_copy;
};

// The bytes a queued save stores, taken on the main thread.
struct MBackupSaveData {
    MBackupSaveData() = default;
    // A copy takes the bytes, texts and fields, not the digest (its save digests the bytes itself)
    // nor the charge (only the copy a save holds is charged).
    MBackupSaveData(const MBackupSaveData& other)
        : call(other.call),
          scriptData(other.scriptData),
          comment(other.comment),
          detail(other.detail),
          thumbnail(other.thumbnail),
          thumbnailPresent(other.thumbnailPresent)
    {}
    MBackupSaveData& operator=(const MBackupSaveData& other)
    {
        if (this != &other)
            *this = MBackupSaveData(other);
        return *this;
    }
    MBackupSaveData(MBackupSaveData&&) = default;
    MBackupSaveData& operator=(MBackupSaveData&& other) noexcept
    {
        digest.reset(); // it stops before the bytes it reads go
        call = std::move(other.call);
        scriptData = std::move(other.scriptData);
        comment = std::move(other.comment);
        detail = std::move(other.detail);
        thumbnail = std::move(other.thumbnail);
        thumbnailPresent = other.thumbnailPresent;
        digest = std::move(other.digest);
        charge = std::move(other.charge);
        return *this;
    }
    ~MBackupSaveData() = default;

    MBackupCallFields call;
    std::vector<uint8_t> scriptData;
    std::string comment;
    std::string detail;
    // The thumbnail of the slot record (list mode once laid out) and whether it holds a picture.
    // Shared by every save that took the same picture: a frame of saves copies it once.
    MThumbnailHold thumbnail;
    bool thumbnailPresent = false;
    // What the copy holds against the save queue's budget, given back when the save has run.
    MSaveQueueBudget::Charge charge;
    // The digest of `scriptData`, started as it was captured, when those bytes are the data file
    // image as they are (no key, no list record). Declared last: it stops before the bytes go.
    std::unique_ptr<MSaveImageDigest> digest;
};

// A save asked for, shared by the task that writes it and by its segment. Until the task starts
// it, a newer save of the same slot, key and meta file option asked for on the same segment, with
// no load or delete of that slot asked for between them, takes its place (and reuses its buffers):
// it then writes nothing and counts as superseded, not as written. The worker reads `data` only
// once Start succeeded, the main thread only once Supersede did. What the save did (`flags`,
// `record`) is written by the worker and read on the main thread once its task has worked.
class MPendingSave {
public:
    // Worker: the save starts; false when a newer save took its place.
    bool Start() noexcept { return Move(kWaiting, kStarted); }
    // Main thread: a newer save takes its place; false once it has started.
    bool Supersede() noexcept { return Move(kWaiting, kSuperseded); }
    bool Superseded() const noexcept { return m_state.load(std::memory_order_acquire) == kSuperseded; }
    bool Waiting() const noexcept { return m_state.load(std::memory_order_acquire) == kWaiting; }

    MBackupSaveData data;
    // What a newer save compares, set on the main thread before the task is started (never
    // changed after).
    int32_t fileId = 0;
    bool enableMetaData = false;
    uint64_t keyGeneration = 0; // the manager's count of key changes (MBackupManager::KeyGeneration)
    uint64_t sequence = 0;      // its call fields' (MBackupCallFields::sequence)
    uint64_t chargedBytes = 0;  // what its copy holds against the budget
    // A save whose asker waits for its own outcome (a list screen's): no newer save takes its place.
    bool ownOutcome = false;
    // What the game's end finishes of it, and names when an end loses it.
    MKeptWrite kept;
    // Written by the worker once it started: what it did and, for an asker that wants it, the slot
    // record it wrote (list mode).
    bool ran = false;
    MBackupFlags flags;
    std::vector<uint8_t> record;

private:
    enum State : uint8_t { kWaiting, kStarted, kSuperseded };
    bool Move(State from, State to) noexcept
    {
        return m_state.compare_exchange_strong(from, to, std::memory_order_acq_rel);
    }
    std::atomic<State> m_state{kWaiting};
};

// The last save asked for of each slot of a segment that a newer save of the slot may take the place
// of, by file id (main thread). An open-addressing table that grows only in Reserve, so that finding
// and putting allocate nothing and take the same time however many slots a frame saves.
class MWaitingSaves {
public:
    // Room for `more` saves to be put; the saves no longer waiting (started, or given way) are let
    // go as it grows. Throws std::bad_alloc, having changed nothing.
    void Reserve(size_t more);
    // The save remembered for `fileId` (waiting or not), or null.
    std::shared_ptr<MPendingSave>* Find(int32_t fileId) noexcept;
    // Remembers `save` for its slot, in place of the one there; false without room (Reserve), when
    // it is not remembered.
    bool Put(const std::shared_ptr<MPendingSave>& save) noexcept;
    // No save of `fileId` is remembered any more.
    void Forget(int32_t fileId) noexcept;
    // The slots looked at by every search, put and growth so far: what the table's work comes to.
    uint64_t SlotsVisited() const noexcept { return m_visited; }

private:
    size_t Home(int32_t fileId) const noexcept
    {
        // Every bit of the id reaches the high half, which picks the slot.
        const uint64_t mixed = uint64_t{static_cast<uint32_t>(fileId)} * 0x9E3779B97F4A7C15u;
        return static_cast<size_t>(mixed >> 32) & (m_slots.size() - 1);
    }
    // Null: never used; the forgotten marker: used, free to put into, not the end of a search.
    std::vector<std::shared_ptr<MPendingSave>> m_slots; // a power of two, or none
    size_t m_used = 0;                                  // slots not null
    uint64_t m_visited = 0;
};

// What a load did, and the record it read and checked on its way to the segment's script data. The
// worker leaves it here; the main thread copies it into the record the scripts see and its flags
// into the segment's (MBackupSegment::HandOver), so that no record or flag a script reads or a save
// copies is ever written by the worker.
struct MBackupLoadedRecord {
    bool ran = false; // the load ran (its flags say how it went)
    MBackupFlags flags;
    bool present = false;  // a record was read (the load worked)
    bool keyed = false;    // its bytes are decrypted plaintext: wiped once handed over
    int32_t fileId = 0;    // the slot it came from, for the line of a hand-over that fails
    uint64_t sequence = 0; // the load's (MBackupCallFields::sequence)
    uint32_t offset = 0;   // where the script data starts in `bytes` (the slot prefix in list mode)
    uint32_t size = 0;     // how many bytes of script data there are from `offset`
    std::vector<uint8_t> bytes;
};

// What one operation a list screen asked for did, handed to it on the main thread when the
// operation's task goes (or at once, for one that could not be asked for): its flags and, for a
// load or save that worked on a laid-out slot record, that record (prefix and data). The list
// reads it rather than the segment's flags and record, which an operation a script asked for
// meanwhile may have changed since.
struct MBackupOutcome {
    bool handed = false;
    MBackupFlags flags;
    std::vector<uint8_t> record;
};

class MBackupSegment : public MBackupFlags {
public:
    MBackupSegment(MBackupManager* manager, MStruct* record, int32_t maxFileNumber, int32_t segmentId);
    virtual ~MBackupSegment();
    MBackupSegment(const MBackupSegment&) = delete;
    MBackupSegment& operator=(const MBackupSegment&) = delete;

    MBackupVariant Variant() const { return m_variant; }
    // The owner, which queues the segment's operations.
    MBackupManager* Manager() const { return m_manager; }

    // Main thread: the fields of a load or delete asked for now (the segment's file id, the
    // manager's key and meta file option), counted as asked for; the saves of that slot waiting
    // until now are no longer taken the place of by a later one (the load or delete reads or
    // removes what they write). Never throws: a key that cannot be copied, or a segment whose files
    // another manager holds, makes the operation a refused one.
    MBackupCallFields TakeCallFields() noexcept;
    // Main thread: those fields with the script data, texts and thumbnail of a save asked for now
    // (allocating the struct's record now, on this thread, when it has none yet), charged to the
    // save queue's budget. The bytes go into the buffer of an earlier save when one is free, so
    // that saving again allocates nothing of the record's size. Never throws: what cannot be had
    // (memory, the budget) makes the save a refused one.
    MBackupSaveData CaptureSaveData() noexcept;
    // Main thread: a save asked for now into `pending` (CaptureSaveData), which takes the place of
    // the last save of its slot asked for on the segment when that one is of the same key and meta
    // file option, has not started, was asked for by no list screen, and no load or delete of the
    // slot was asked for since; unless the new one is refused (`refusal`, or what it cannot have),
    // which leaves the last one to be written. A save that will write is kept to the game's end,
    // named by its slot's data file for an end that loses it.
    void AskSave(const std::shared_ptr<MPendingSave>& pending, MBackupRefusal refusal = MBackupRefusal::kNone) noexcept;
    // Main thread, before saves are asked for: room for `saves` more to be remembered by AskSave,
    // which then allocates nothing for them. Throws std::bad_alloc, having asked for nothing.
    void ReserveSaves(size_t saves);
    // The slots the segment's table of waiting saves has looked at (MWaitingSaves::SlotsVisited).
    uint64_t WaitingSlotsVisited() const noexcept { return m_waitingSaves.SlotsVisited(); }
    // Worker operations, each with what was taken when it was asked for; each keeps what it did
    // with it, for the main thread to hand over (HandOverSave, HandOver, HandOverFlags).
    void RunSave(const std::shared_ptr<MPendingSave>& pending);
    MBackupLoadedRecord RunLoad(MBackupCallFields call);
    MBackupFlags RunDelete(MBackupCallFields call);
    MBackupFlags RunHost();
    // Whole operations on the calling thread, run and handed over (for a caller that owns the
    // segment on its one thread: tools, tests).
    void SaveTask(MBackupSaveData data);
    void LoadTask(MBackupCallFields call);
    void DeleteTask(MBackupCallFields call);
    void HostTask(std::string text);
    // Main thread, once the operation has run: its flags become the segment's, unless an
    // operation asked for after it has handed its flags over already.
    void HandOverFlags(uint64_t sequence, const MBackupFlags& flags) noexcept;
    // Main thread: what a save did; `outcome`, when given, gets its flags and record.
    void HandOverSave(MPendingSave& pending, MBackupOutcome* outcome = nullptr) noexcept;
    // Main thread: what a load did. Its flags as HandOverFlags; its record becomes the script data
    // unless a load asked for after it has handed its record over already. Never throws: a record
    // that cannot be written (the struct's bytes cannot be had) fails the load (broken, one line).
    // `outcome`, when given, gets the flags and the record. False when the load's record did not
    // become the script data.
    bool HandOver(MBackupLoadedRecord& loaded, MBackupOutcome* outcome = nullptr) noexcept;
    // Main thread: a save, load or delete whose task could not be made (no memory for its few
    // hundred bytes) fails as a refused one does, though nothing was asked of the worker: its
    // flag set (save nospace, load broken, delete nofile), also in `outcome` when given, and one
    // line naming the slot of the segment's file id.
    void FailUnasked(MBackupOperation operation, MBackupOutcome* outcome = nullptr) noexcept;
    // Main thread: a sequence number for an operation that takes no call fields (a host operation,
    // a batch's report on a segment it does not touch), counted as asked for; the worker answers
    // it (Answered) when the operation has run.
    uint64_t AskSequence() noexcept { return ++m_asked; }
    void Answered(uint64_t sequence) noexcept { m_answered.store(sequence, std::memory_order_release); }
    // Main thread: whether the last save, load or delete asked for has run (one dropped with its
    // manager has not: the flags then say nothing of it).
    bool LastAskedHasRun() const { return m_answered.load(std::memory_order_acquire) == m_asked; }

    // Within a save: writes the file image as the slot's data file (and meta file when enabled),
    // replacing the old pair only once the new one is complete (see MBackupFiles.h). `digest` may
    // be one already running over the image.
    bool AutoSaveCore(MSaveImageDigest* digest = nullptr);
    // Within a load: reads and checks the slot; on success the checked data file bytes are in
    // `image`.
    bool AutoLoadCore(std::vector<uint8_t>* image);
    void MakeFileNames(int32_t fileId);
    const std::string& DataPath() const { return m_dataPath; }
    const std::string& MetaPath() const { return m_metaPath; }

    // Main thread: the list documents and list mode, as the manager's init takes them.
    MBackupListDocuments ListDocuments() const;
    // Init, on the worker: lays out the slot record of a segment that was in list mode when the
    // init was asked for (or clears the file image of another).
    void PrepareForInit(MBackupListLayoutSource* layoutSource, const MBackupListDocuments& documents);

    // The record a save stores and a load restores.
    uint8_t* RecordData();
    uint32_t RecordSize() const;
    MStruct* BoundStruct() const { return m_struct; }
    // The script's part of the record: behind the slot prefix in list mode (the bound struct's
    // data, or the record buffer's own tail without one), else the record itself.
    uint8_t* ScriptData();
    uint32_t ScriptDataSize() const;
    // Set once, by the init that laid the slot record out (the layout never changes after).
    bool IsListPrepared() const { return m_listPrepared.load(std::memory_order_acquire); }
    uint32_t PrefixSize() const { return m_prefixSize; }
    uint32_t ThumbnailSize() const { return m_thumbnailSize; }
    // For a writer of the thumbnail (main thread): the next save copies it again.
    uint8_t* ThumbnailBuffer()
    {
        m_thumbnailTaken.reset();
        return m_thumbnailBuffer.get();
    }
    bool ThumbnailPresent() const { return m_thumbnailPresent; }
    void SetThumbnailPresent(bool present) { m_thumbnailPresent = present; }
    uint32_t ThumbnailWidth() const { return m_thumbnailWidth; }
    uint32_t ThumbnailHeight() const { return m_thumbnailHeight; }
    // Renders the thumbnail of the next save from a capture of captureWidth x captureHeight
    // through `read` (see MSaveThumbnail.h); "thumbnail present" says whether a picture was made.
    // A segment without a laid-out slot record only clears the flag. Main thread; saves already
    // asked for keep the thumbnail they took.
    void CaptureThumbnail(float captureWidth, float captureHeight, const MThumbnailReader& read);

    // The result flags: success, nospace, broken, nofile, crypted, offline (the base).
    void ClearFlags() { static_cast<MBackupFlags&>(*this) = MBackupFlags{}; }
    const MBackupFlags& Flags() const { return *this; }

    int32_t MaxFileNumber() const { return m_maxFileNumber; }
    int32_t SegmentId() const { return m_segmentId; }
    int32_t fileId = 0;
    bool recordFileId = true;
    bool noConfirm = false;
    bool noticeComplete = false;
    bool listAutoClose = true;
    std::string comment;
    std::string detail;

    // The list screen's documents (not owned). Giving one puts the segment in list mode, unless
    // the manager's init has been asked for, which lays the segments out as they were then: the
    // segment then stays as it is (one log line).
    void SetListMotionResource(PSBObject* document) { SetListResource(&m_listMotion, document); }
    void SetListFontResource(PSBObject* document) { SetListResource(&m_listFont, document); }
    void SetListIconResource(PSBObject* document) { SetListResource(&m_listIcon, document); }
    PSBObject* ListMotionResource() const { return m_listMotion; }
    PSBObject* ListFontResource() const { return m_listFont; }
    PSBObject* ListIconResource() const { return m_listIcon; }
    bool IsListMode() const { return m_listMode; }

protected:
    void SetVariant(MBackupVariant variant);

private:
    void SetListResource(PSBObject** slot, PSBObject* document);
    void FillSlotPrefix(const MBackupSaveData& data);
    // The call fields of any operation asked for now, counted as asked for.
    MBackupCallFields TakeFields() noexcept;
    // Takes the call fields of a save and copies what it stores into `data`, charged to the
    // budget (`givenBack`: see MSaveQueueBudget::Take). What cannot be had leaves `data` holding
    // nothing and the save refused.
    void Capture(MBackupSaveData& data, uint64_t givenBackBytes, uint32_t givenBackSaves) noexcept;
    // Worker: a save's steps and flags; `record`, when given, gets the slot record it wrote.
    void WriteSave(MBackupSaveData& data, std::vector<uint8_t>* record);
    // The operations' steps, with the fields of the one that runs in m_running.
    void Save(MBackupSaveData& data, std::vector<uint8_t>* record);
    void Load(MBackupLoadedRecord& loaded);
    void Delete();
    // Worker: runs an operation's steps; a failed allocation within them fails the operation
    // (`flag` set, one line naming `action`) and leaves the slot as the steps left it.
    template <class Steps>
    void RunGuarded(const char* action, bool MBackupFlags::*flag, Steps&& steps) noexcept;
    // Worker: an operation refused when it was asked for, or by the manager's failed init (or, for
    // one that `needsLayout`, a list-mode segment's record not laid out by any init), fails with
    // `flag` and one line; false when it was not refused.
    bool Refused(const char* action, bool MBackupFlags::*flag, bool needsLayout) noexcept;
    // The one line of a failed operation: "backup: cannot <action> <slot's data file>: <why>".
    void WriteCannotLine(const char* action, int32_t slot, const char* why) noexcept;
    // The operation that runs has ended: LastAskedHasRun counts it, and its fields go; its flags,
    // returned, are the ones to hand over.
    MBackupFlags Answer();
    // A save's spent capture buffer (or a load's file buffer), kept for the next capture (any
    // thread).
    void KeepCaptureBuffer(std::vector<uint8_t> buffer);
    // Load steps after the file checks: decrypt when keyed (in place), then check the record's
    // size. The record is then the first `*count` bytes of `image`; in list mode it is also copied
    // into the slot record buffer (the worker's).
    bool RestoreRecord(std::vector<uint8_t>& image, uint32_t* count);
    // A loaded record no hand-over will take: wiped when it holds plaintext, its buffer kept.
    void Discard(MBackupLoadedRecord& loaded) noexcept;
    uint32_t ExpectedImageSize() const;

    MBackupManager* m_manager;
    MStruct* m_struct;
    MBackupVariant m_variant = MBackupVariant::kEngine;
    // The flags of the operation that runs (worker), handed to the segment's own on the main thread.
    MBackupFlags m_result;
    // Main thread: the operation whose flags the segment's are, and the load whose record the
    // script data is (sequences of m_asked).
    uint64_t m_flagsSequence = 0;
    uint64_t m_recordSequence = 0;
    // The slot record of list mode: the worker's (see above).
    std::unique_ptr<uint8_t[]> m_recordBuffer;
    uint32_t m_recordBufferSize = 0;
    // Set only while a save runs: the bytes written as the data file.
    const uint8_t* m_fileImage = nullptr;
    uint32_t m_fileImageSize = 0;
    uint32_t m_saveRecordSize = 0; // the record size of the save that runs
    // The fields of the save, load or delete that runs (worker).
    MBackupCallFields m_running;
    uint64_t m_asked = 0; // main thread
    std::atomic<uint64_t> m_answered{0};
    int32_t m_maxFileNumber;
    int32_t m_segmentId;
    PSBObject* m_listMotion = nullptr;
    PSBObject* m_listFont = nullptr;
    PSBObject* m_listIcon = nullptr;
    bool m_listMode = false;
    bool m_lateListLogged = false; // list resources came after init (said once)
    std::atomic<bool> m_listPrepared{false};
    uint32_t m_dataSize = 0;
    uint32_t m_prefixSize = 0;
    uint32_t m_thumbnailSize = 0;
    uint32_t m_thumbnailWidth = 0;
    uint32_t m_thumbnailHeight = 0;
    std::unique_ptr<uint8_t[]> m_thumbnailBuffer;
    // The copy of the thumbnail the saves asked for since it last changed share (main thread).
    std::shared_ptr<MSharedThumbnail> m_thumbnailTaken;
    bool m_thumbnailPresent = false;
    std::string m_dataPath;
    std::string m_metaPath;
    // The buffer of the last save (or load, which reads the file into it), free for the next
    // capture; the main thread takes it while the worker may give one back.
    std::mutex m_spareMutex;
    std::vector<uint8_t> m_spareCapture;
    // Main thread: for each slot with one, the last save of it asked for that a newer save may
    // take the place of (a load or delete of the slot asked for since forgets it).
    MWaitingSaves m_waitingSaves;
};

// The name of a slot file in the backup folder: "data_SSS_FFFF.bin" or "meta_SSS_FFFF.bin" (`kind`
// "data" or "meta"). Ids wider than the fields print in full.
std::string SlotFileName(const char* kind, int32_t segmentId, int32_t fileId);

// The local date and time of a slot, "YYYY/MM/DD hh:mm"; "----/--/-- --:--" for a time that
// cannot be converted (negative, or beyond the calendar).
std::string FormatSaveTimestamp(int64_t time);
