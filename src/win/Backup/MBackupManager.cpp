#include "src/win/Backup/MBackupManager.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MPathMacro.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/psb/MStruct.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MSaveFileSystem.h"

namespace {

// Every save operation runs on this worker, in queue order.
constexpr uint32_t kSaveWorker = 2;

std::string Slashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

// Which live manager holds each segment id (the index), null for none. Main thread, but locked:
// managers of tests and tools live on other threads too.
struct SegmentHolders {
    std::mutex mutex;
    std::vector<const MBackupManager*> holders;
};

SegmentHolders& Holders()
{
    static SegmentHolders holders;
    return holders;
}

// The tasks of a segment's operations on the save worker. What an operation did reaches the
// segment on the main thread, when its task is deleted there once its work has run: the record a
// load read becomes the script data then, and each operation's flags become the segment's, so that
// a script never sees its record or flags change under it and a save asked for meanwhile copies a
// whole record, never half a load. A list screen's operation hands its outcome to the list too.

class MBackupSaveTask final : public MBgTask {
public:
    MBackupSaveTask(MBackupSegment* segment, std::shared_ptr<MPendingSave> pending,
                    std::shared_ptr<MBackupOutcome> outcome)
        : MBgTask(kSaveWorker),
          m_segment(segment),
          m_pending(std::move(pending)),
          m_outcome(std::move(outcome))
    {}
    ~MBackupSaveTask() override
    {
        // After the wait the work has run or never will (a task taken off its queue).
        WaitForWork();
        if (m_worked)
            m_segment->HandOverSave(*m_pending, m_outcome.get());
    }
    void Work() override
    {
        m_segment->RunSave(m_pending);
        m_worked = true; // read by the destructor once the task's mutex has been given back
    }

private:
    MBackupSegment* m_segment;
    std::shared_ptr<MPendingSave> m_pending;
    std::shared_ptr<MBackupOutcome> m_outcome;
    bool m_worked = false;
};

// What a save holds besides its copy is charged by a constant of the budget's: it must cover them.
static_assert(sizeof(MBackupSaveTask) + sizeof(MPendingSave) + 128 <= MSaveQueueBudget::kBytesPerSave,
              "a save's task and shared state (and their allocations' overhead) past what the budget charges");

class MBackupLoadTask final : public MBgTask {
public:
    MBackupLoadTask(MBackupSegment* segment, std::shared_ptr<MBackupOutcome> outcome)
        : MBgTask(kSaveWorker),
          m_segment(segment),
          m_outcome(std::move(outcome))
    {}
    ~MBackupLoadTask() override
    {
        WaitForWork();
        if (m_worked)
            m_segment->HandOver(m_loaded, m_outcome.get());
    }
    void Work() override
    {
        m_loaded = m_segment->RunLoad(std::move(m_call));
        m_worked = true;
    }
    MBackupCallFields& Call() { return m_call; }

private:
    MBackupSegment* m_segment;
    std::shared_ptr<MBackupOutcome> m_outcome;
    MBackupCallFields m_call;
    MBackupLoadedRecord m_loaded;
    bool m_worked = false;
};

class MBackupDeleteTask final : public MBgTask {
public:
    MBackupDeleteTask(MBackupSegment* segment, std::shared_ptr<MBackupOutcome> outcome)
        : MBgTask(kSaveWorker),
          m_segment(segment),
          m_outcome(std::move(outcome))
    {}
    ~MBackupDeleteTask() override
    {
        WaitForWork();
        if (!m_worked)
            return;
        m_segment->HandOverFlags(m_sequence, m_flags);
        if (m_outcome) {
            m_outcome->handed = true;
            m_outcome->flags = m_flags;
            m_outcome->record.clear();
        }
    }
    void Work() override
    {
        m_call.kept = &m_kept;
        m_flags = m_segment->RunDelete(std::move(m_call));
        m_worked = true;
    }
    // What the delete reads, taken now; it is kept to the game's end, named `label`.
    void Ask(MBackupCallFields call, const char* label)
    {
        m_sequence = call.sequence;
        m_call = std::move(call);
        if (m_call.refusal == MBackupRefusal::kNone)
            m_kept.Keep(label);
    }

private:
    MBackupSegment* m_segment;
    std::shared_ptr<MBackupOutcome> m_outcome;
    MBackupCallFields m_call;
    uint64_t m_sequence = 0;
    MKeptWrite m_kept;
    MBackupFlags m_flags;
    bool m_worked = false;
};

class MBackupHostTask final : public MBgTask {
public:
    explicit MBackupHostTask(MBackupSegment* segment) : MBgTask(kSaveWorker), m_segment(segment) {}
    void Ask(uint64_t sequence) { m_sequence = sequence; }
    ~MBackupHostTask() override
    {
        WaitForWork();
        if (m_worked)
            m_segment->HandOverFlags(m_sequence, m_flags);
    }
    void Work() override
    {
        m_flags = m_segment->RunHost();
        m_segment->Answered(m_sequence);
        m_worked = true;
    }

private:
    MBackupSegment* m_segment;
    uint64_t m_sequence = 0;
    MBackupFlags m_flags;
    bool m_worked = false;
};

} // namespace

MBgTask* StartKeptTask(MBgTask* task) noexcept
{
    // The game's end finishes what the game asked of its saves rather than dropping it.
    task->KeepToTheEnd();
    task->StartNow();
    return task;
}

void OperationLabel(char (&label)[48], const char* operation, const MBackupSegment& segment) noexcept
{
    std::snprintf(label, sizeof label, "%s of data_%03d_%04d.bin", operation, segment.SegmentId(), segment.fileId);
}

MBackupFolderText& EngineBackupFolder()
{
    static MBackupFolderText folder;
    return folder;
}

MBackupManager::MBackupManager() : MBackupManager(MBackupVariant::kEngine, EngineBackupFolder()) {}

MBackupManager::MBackupManager(MBackupVariant variant, MBackupFolderText& folder)
    : m_variant(variant),
      m_folder(folder),
      m_files(&PosixSaveFileSystem())
{}

MBackupManager::~MBackupManager()
{
    std::lock_guard lock(Holders().mutex);
    for (const MBackupManager*& holder : Holders().holders) {
        if (holder == this)
            holder = nullptr;
    }
}

std::unique_ptr<MBackupSegment> MBackupManager::NewSegment(MStruct* record, int32_t maxFileNumber, int32_t segmentId)
{
    return std::make_unique<MBackupSegment>(this, record, maxFileNumber, segmentId);
}

MBackupSegment* MBackupManager::AddSegment(MStruct* record, int32_t maxFileNumber)
{
    if (record)
        record->Data(); // allocated here, on the main thread, never later on the worker
    const int32_t id = static_cast<int32_t>(m_segments.size());
    {
        // Room for the id first, so that HoldsSegment never allocates.
        std::lock_guard lock(Holders().mutex);
        if (Holders().holders.size() <= m_segments.size())
            Holders().holders.resize(m_segments.size() + 1, nullptr);
    }
    m_segments.reserve(m_segments.size() + 1);
    m_segments.push_back(NewSegment(record, maxFileNumber, id));
    if (!HoldsSegment(id))
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "backup: segment %d of a save manager is refused: another save manager's segment %d holds its files "
                 "(%s, %s): its saves, loads and deletes fail while that manager lives\n",
                 id, id, SlotFileName("data", id, 0).c_str(), SlotFileName("meta", id, 0).c_str());
    return m_segments.back().get();
}

bool MBackupManager::HoldsSegment(int32_t segmentId) noexcept
{
    std::lock_guard lock(Holders().mutex);
    std::vector<const MBackupManager*>& holders = Holders().holders;
    if (segmentId < 0 || static_cast<size_t>(segmentId) >= holders.size())
        return false;
    const MBackupManager*& holder = holders[static_cast<size_t>(segmentId)];
    if (!holder)
        holder = this;
    return holder == this;
}

MBackupSegment* MBackupManager::SegmentAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_segments.size())
        return nullptr;
    return m_segments[static_cast<size_t>(index)].get();
}

void MBackupManager::SetSecureFileId(std::string key)
{
    m_secureFileId = MSaveKeyText(std::move(key));
    ++m_keyGeneration;
}

void MBackupManager::SetFileSystem(MSaveFileSystem* files) { m_files = files ? files : &PosixSaveFileSystem(); }

std::string MBackupManager::BackupFolder() const
{
    std::lock_guard<std::mutex> lock(m_folder.mutex);
    return m_folder.text;
}

std::string MBackupManager::BackupFolderFailure() const
{
    std::lock_guard<std::mutex> lock(m_folder.mutex);
    return m_folder.failure;
}

bool MBackupManager::PrepareBackupFolder(MSaveFileSystem& files, MBackupFolderText& folder)
{
    const MAppSettings& settings = AppSettings();
    std::string path = Slashes(settings.backupBasePath);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path = Slashes(path + settings.backupDirName);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string why;
    if (path.empty()) {
        why = "its name is empty";
    } else if (path.size() > kBackupFolderMaxLength) {
        why = "its name is longer than " + std::to_string(kBackupFolderMaxLength) + " bytes";
    } else if (path.front() != '/') {
        // A relative folder would lie wherever the game happens to run: above all the text of a
        // macro that could not be expanded (no home folder), made as a folder beside the game.
        MPathMacroStop stop;
        if (path.front() == '<' || path.front() == '%')
            ExpandPathMacros(path, GetPathMacroHost(), &stop);
        why = stop.why == MPathMacroStop::Why::kNone
                  ? "it is not an absolute folder"
                  : "a path macro at its start could not be expanded: " + PathMacroStopText(stop);
        if (stop.why == MPathMacroStop::Why::kNoFolder)
            why += " (the home folder comes from HOME, else from the password database)";
    }
    // Each missing folder on the way is made in turn; a part that exists as a file stops it.
    for (size_t at = path.find('/', 1); why.empty(); at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (const int error = part.empty() ? 0 : files.MakeFolder(part))
            why = "cannot make " + part + ": " + std::strerror(error);
        if (at == std::string::npos)
            break;
    }
    if (why.empty()) {
        if (const int error = files.CheckFolder(path))
            why = std::strerror(error);
    }
    std::lock_guard<std::mutex> lock(folder.mutex);
    if (!why.empty()) {
        folder.text.clear();
        folder.failure = "cannot prepare the save folder " + ShownInLog(path) + ": " + ShownInLog(why);
        DebugLog(0, __FILE__, __LINE__, __func__, "backup: %s\n", folder.failure.c_str());
        return false;
    }
    folder.text = path;
    folder.failure.clear();
    return true;
}

std::vector<MBackupInitSegment> MBackupManager::InitSegmentsNow() const
{
    std::vector<MBackupInitSegment> segments;
    for (const std::unique_ptr<MBackupSegment>& segment : m_segments)
        segments.push_back({segment.get(), segment->ListDocuments()});
    return segments;
}

void MBackupManager::InitTask(std::vector<MBackupInitSegment> segments, std::chrono::steady_clock::time_point askedAt)
{
    m_initSuccess = false;
    try {
        if (BackupFolder().empty() && !PrepareBackupFolder(*m_files, m_folder)) {
            std::string why = BackupFolderFailure();
            std::lock_guard lock(m_initMutex);
            m_initFailureWhy = std::move(why);
            m_initFailure.store(MBackupInitFailure::kNoFolder, std::memory_order_release);
            return;
        }
        {
            // Without the lock the slots stay as they are: each is settled at its next access.
            const MSaveFolderLock lock(*m_files, BackupFolder(), askedAt);
            if (lock.Held())
                RecoverSaveFolder(*m_files, BackupFolder());
        }
        for (const MBackupInitSegment& entry : segments)
            entry.segment->PrepareForInit(m_layoutSource, entry.documents);
    } catch (const std::bad_alloc&) {
        // The init fails alone: a segment is laid out whole or not at all, and the next init lays
        // out those that are not. Until then the manager's operations are refused: a segment left
        // without its slot record would save a record the next start reads as broken.
        m_initFailure.store(MBackupInitFailure::kNoMemory, std::memory_order_release);
        try {
            DebugLog(0, __FILE__, __LINE__, __func__, "backup: the save manager's init failed: not enough memory\n");
        } catch (...) {
            // No memory even for the line: init success says it.
        }
        return;
    }
    m_initFailure.store(MBackupInitFailure::kNone, std::memory_order_release);
    m_initDone = true;
    m_initSuccess = true;
}

std::string MBackupManager::InitFailureText() const
{
    std::string why = "not enough memory";
    if (InitFailure() == MBackupInitFailure::kNoFolder) {
        std::lock_guard lock(m_initMutex);
        why = m_initFailureWhy.empty() ? "the save folder could not be prepared" : m_initFailureWhy;
    }
    return "the save manager's init failed (" + why + "); its saves, loads and deletes fail until an init works";
}

MTask* MBackupManager::QueueSave(MBackupSegment* segment, const std::shared_ptr<MBackupOutcome>& outcome)
{
    // The task and what it shares with its segment first: past them nothing can fail to be had
    // (AskSave turns what cannot into a refused save), so nothing is asked for half.
    auto pending = std::make_shared<MPendingSave>();
    pending->ownOutcome = outcome != nullptr;
    auto task = std::make_unique<MBackupSaveTask>(segment, pending, outcome);
    segment->ReserveSaves(1);
    segment->AskSave(pending);
    return StartKeptTask(task.release());
}

MTask* MBackupManager::QueueLoad(MBackupSegment* segment, const std::shared_ptr<MBackupOutcome>& outcome)
{
    auto task = std::make_unique<MBackupLoadTask>(segment, outcome);
    bool recordThere = true;
    try {
        segment->RecordData(); // a record not yet allocated is allocated on this thread
    } catch (const std::bad_alloc&) {
        recordThere = false;
    }
    task->Call() = segment->TakeCallFields();
    // Without its record the load has nowhere to put the slot: it is refused.
    if (!recordThere)
        task->Call().refusal = MBackupRefusal::kNoMemory;
    return StartKeptTask(task.release());
}

MTask* MBackupManager::QueueDelete(MBackupSegment* segment, const std::shared_ptr<MBackupOutcome>& outcome)
{
    auto task = std::make_unique<MBackupDeleteTask>(segment, outcome);
    char label[48];
    OperationLabel(label, "delete", *segment);
    task->Ask(segment->TakeCallFields(), label);
    return StartKeptTask(task.release());
}

MTask* MBackupManager::QueueOrFail(MBackupOperation operation, MBackupSegment* segment,
                                   const std::shared_ptr<MBackupOutcome>& outcome) noexcept
{
    try {
        switch (operation) {
        case MBackupOperation::kSave: return QueueSave(segment, outcome);
        case MBackupOperation::kLoad: return QueueLoad(segment, outcome);
        case MBackupOperation::kDelete: return QueueDelete(segment, outcome);
        }
    } catch (const std::bad_alloc&) {
        // Nothing was asked for: the operation fails here, on the asking thread.
    }
    segment->FailUnasked(operation, outcome.get());
    return nullptr;
}

MTask* MBackupManager::QueueHost(MBackupSegment* segment, std::string text)
{
    (void)text; // the host operation touches no file and reads no text
    auto task = std::make_unique<MBackupHostTask>(segment);
    task->Ask(segment->AskSequence());
    return StartKeptTask(task.release());
}

MTask* MBackupManager::QueueInit()
{
    using Init = void (MBackupManager::*)(std::vector<MBackupInitSegment>, std::chrono::steady_clock::time_point);
    auto task = std::make_unique<
        MBgCallTask2<MBackupManager, std::vector<MBackupInitSegment>, std::chrono::steady_clock::time_point>>(
        kSaveWorker, this, static_cast<Init>(&MBackupManager::InitTask), InitSegmentsNow(),
        std::chrono::steady_clock::now());
    for (const std::unique_ptr<MBackupSegment>& segment : m_segments)
        segment->RecordData();
    m_initAsked = true;
    return StartKeptTask(task.release());
}
