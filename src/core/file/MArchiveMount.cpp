/*
 * Keeps all mount state in one function-local static: records queued by MountArchive, the count of
 * live mount processes, the archives registered per prefix with the index documents behind them,
 * and a flat visiting list rebuilt after every change. MFileMountRequest works in two steps.
 * StepQueueIndexReads takes every pending record and asks a fresh reader for the indexes.
 * StepRegister, on the next Main, passes each delivered document to ParseArchiveIndex. A request
 * destroyed before registering puts its records back on the pending list. The Locked accessors
 * take no lock, so their callers must hold the mount mutex.
 */
#include "src/core/file/MArchiveMount.h"

#include <algorithm>

#include "src/core/base/DebugLog.h"

namespace {

// Index versions above this are logged as too new and those below it as too old; an equal version
// logs nothing.
constexpr double kArchiveVersion = 1.0;

struct RegisteredArchive {
    MMountedArchive archive;
    // Shared, so the document is freed once its entry leaves the map through an unmount or a
    // reset.
    std::shared_ptr<PSBObject> index; // keeps the "file_info" cursor valid
};

struct MountState {
    std::mutex mutex;
    std::vector<std::unique_ptr<MFileMountRecord>> pending;
    int liveRequests = 0;
    std::map<std::string, std::vector<RegisteredArchive>> mounted;
    std::vector<MMountedArchiveRef> order; // the archives of mounted, in visiting order
};

MountState& State()
{
    static MountState state;
    return state;
}

void ReportIndexVersion(const PSBValueRef& root)
{
    // Only a root whose "id" is the string "archive" is checked; any other root logs nothing.
    PSBValueRef id;
    if (!root.FindKey("id", &id) || id.Kind() != kPSBKindString || std::string(id.ToString()) != "archive")
        return;
    PSBValueRef versionValue;
    // A missing or non-numeric version stays 0.0 and is reported as too old.
    double version = 0.0;
    if (root.FindKey("version", &versionValue) &&
        (versionValue.Kind() == kPSBKindFloat || versionValue.Kind() == kPSBKindInt))
        version = versionValue.ToDouble();
    // A version mismatch is reported but never stops the mount.
    if (version > kArchiveVersion) {
        DebugLog(0, "src/core/file", __LINE__, "ParseArchiveIndex",
                 "archive file version is too new. update orvek. (ver: %.04f > %.04f)\n", version, kArchiveVersion);
    } else if (version < kArchiveVersion) {
        DebugLog(0, "src/core/file", __LINE__, "ParseArchiveIndex",
                 "archive file version is too old. update packorin, build archive file again. (ver: %.04f < %.04f)\n",
                 version, kArchiveVersion);
    }
}

// After every change of the mounted map. Under the mount mutex.
void RebuildOrderLocked()
{
    MountState& state = State();
    state.order.clear();
    // The list points at map keys and vector elements, and a push_back that reallocates a prefix's
    // vector would leave older entries dangling, so the whole list is rebuilt after every change.
    // std::map yields prefixes in ascending order.
    for (const auto& [prefix, archives] : state.mounted) {
        for (const RegisteredArchive& registered : archives)
            state.order.push_back({&prefix, &registered.archive});
    }
}

} // namespace

std::mutex& GetArchiveMountMutex() { return State().mutex; }

bool HasPendingMountsLocked() { return !State().pending.empty(); }

int LiveMountRequestsLocked() { return State().liveRequests; }

const std::vector<MMountedArchiveRef>& MountedArchivesLocked() { return State().order; }

void MountArchive(const std::string& prefix, const std::string& indexPath, const std::string& bodyPath, bool keepHandle)
{
    auto record = std::make_unique<MFileMountRecord>();
    record->prefix = prefix;
    record->indexPath = indexPath;
    record->bodyPath = bodyPath;
    record->keepHandle = keepHandle;
    std::lock_guard lock(State().mutex);
    State().pending.push_back(std::move(record));
}

void UnmountArchive(const std::string& prefix)
{
    std::lock_guard lock(State().mutex);
    auto& pending = State().pending;
    // Records of this prefix that a running mount process has already taken are no longer in
    // pending and are not touched here.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&](const std::unique_ptr<MFileMountRecord>& r) { return r->prefix == prefix; }),
                  pending.end());
    // Erasing the entry releases its index documents, and the visiting list is rebuilt because it
    // pointed into them.
    State().mounted.erase(prefix);
    RebuildOrderLocked();
}

void ParseArchiveIndex(const std::string& prefix, const std::string& bodyPath, PSBObject* index, bool keepHandle,
                       const std::string& indexKey, uint32_t indexKeyBlockLength)
{
    // Ownership of index passes here, so it must not be null: it is dereferenced on the next line.
    std::shared_ptr<PSBObject> owned(index);
    const PSBValueRef root = index->Root();
    ReportIndexVersion(root);

    RegisteredArchive registered;
    registered.index = owned;
    registered.archive.bodyPath = bodyPath;
    registered.archive.keepHandle = keepHandle;
    // Block length 0 means the index was not descrambled, so the key stays empty and never matches
    // in ArchiveIndexUnpackedWithKey.
    if (indexKeyBlockLength != 0) {
        registered.archive.indexKey = indexKey;
        registered.archive.indexKeyBlockLength = indexKeyBlockLength;
    }
    // Both keys are required; a missing one is a broken game build and fatal.
    registered.archive.fileInfo = root.GetKey("file_info");
    const PSBValueRef suffixes = root.GetKey("expire_suffix_list");
    // Entries of the list that are not strings are skipped.
    for (uint32_t i = 0; i < suffixes.Count(); ++i) {
        const PSBValueRef suffix = suffixes.Item(i);
        if (suffix.Kind() == kPSBKindString)
            registered.archive.expireSuffixes.emplace_back(suffix.ToString());
    }

    std::lock_guard lock(State().mutex);
    // operator[] creates the prefix's list on its first mount; a second archive under the same
    // prefix is appended and visited after the first.
    State().mounted[prefix].push_back(std::move(registered));
    RebuildOrderLocked();
}

bool ArchiveIndexUnpackedWithKey(const std::string& prefix, const std::string& bodyPath, const std::string& key,
                                 uint32_t blockLength)
{
    std::lock_guard lock(State().mutex);
    const auto found = State().mounted.find(prefix);
    if (found == State().mounted.end())
        return false;
    for (const RegisteredArchive& registered : found->second) {
        const MMountedArchive& archive = registered.archive;
        // A stored block length of 0 never matches, even when the caller passes 0, so an index
        // that was not scrambled counts as unpacked with no key.
        if (archive.bodyPath == bodyPath && archive.indexKeyBlockLength != 0 &&
            archive.indexKeyBlockLength == blockLength && archive.indexKey == key)
            return true;
    }
    return false;
}

void ResetArchiveMounts()
{
    std::lock_guard lock(State().mutex);
    State().pending.clear();
    State().mounted.clear();
    RebuildOrderLocked();
}

// ---------------------------------------------------------------------------------------------
// The mount process.

MFileMountRequest::MFileMountRequest(std::function<MFileReadTask*()> makeReader) : m_makeReader(std::move(makeReader))
{
    // The count is held from construction to destruction, and LiveMountRequestsLocked reports it
    // under the same mutex.
    std::lock_guard lock(State().mutex);
    ++State().liveRequests;
}

MFileMountRequest::~MFileMountRequest()
{
    // The reader in the chain is destroyed first, so no worker still writes into the records.
    GetChain().DeleteAll();
    std::lock_guard lock(State().mutex);
    // Destroyed before it registered them (its owner went away): the mounts go back to pending,
    // so that the next reader mounts them instead of losing them.
    for (auto& record : m_records) {
        // A document already delivered is freed, and the record goes back as queued with no
        // descramble flag, so the next process reads it afresh.
        delete record->document;
        record->document = nullptr;
        record->status.store(kFileReadQueued);
        record->indexDescrambled.store(false);
        State().pending.push_back(std::move(record));
    }
    m_records.clear();
    --State().liveRequests;
}

// Each call runs the current step; a step either sets m_step to the next one or calls Finish.
void MFileMountRequest::Main() { (this->*m_step)(); }

void MFileMountRequest::StepQueueIndexReads()
{
    {
        std::lock_guard lock(State().mutex);
        if (State().pending.empty()) {
            Finish();
            return;
        }
        // The whole pending list is taken at once, so mounts queued after this point wait for
        // another mount process.
        m_records = std::move(State().pending);
        State().pending.clear();
    }
    MFileReadTask* reader = m_makeReader();
    reader->SetMountWait(false);
    // The key is read once from this reader; StepRegister passes it on only for indexes flagged as
    // descrambled.
    m_indexKey = reader->GetArchiveKey();
    m_indexKeyBlockLength = reader->GetKeyBlockLength();
    for (auto& record : m_records) {
        // With a status slot, an index that cannot be read or unpacked is reported to us instead of
        // stopping the reader for good (which would keep every later read waiting on this mount).
        const uint32_t id = reader->AddRequest(record->indexPath, reinterpret_cast<void**>(&record->document), nullptr,
                                               &record->status, true, kFileReadDocument);
        reader->SetRequestDescrambledSlot(id, &record->indexDescrambled);
    }
    AppendToChain(reader);
    m_step = &MFileMountRequest::StepRegister;
}

void MFileMountRequest::StepRegister()
{
    for (auto& record : m_records) {
        // A record counts only when its status is done and a document arrived; anything else is
        // logged and its archive is left unmounted.
        if (record->status.load(std::memory_order_acquire) != kFileReadDone || record->document == nullptr) {
            const int status = record->status.load();
            // For example, status kFileReadFailed logs "its index could not be read", and a status
            // that is still queued logs "not delivered".
            const char* why = status == kFileReadUnpackFailed ? "its index did not unpack (see above)"
                              : status == kFileReadFailed     ? "its index could not be read"
                                                              : "its index was not delivered";
            DebugLog(0, "src/core/file", __LINE__, "MFileMountRequest::Main",
                     "cannot mount archive [%s] from [%s]: %s (status %d).\n", ShownInLog(record->prefix).c_str(),
                     ShownInLog(record->indexPath).c_str(), why, status);
            continue;
        }
        PSBObject* document = record->document;
        record->document = nullptr; // the mount state owns it now
        const bool descrambled = record->indexDescrambled.load(std::memory_order_relaxed);
        // Block length 0 for an index that was not scrambled, so no key is recorded for that
        // archive.
        ParseArchiveIndex(record->prefix, record->bodyPath, document, record->keepHandle, m_indexKey,
                          descrambled ? m_indexKeyBlockLength : 0);
    }
    // Clearing before Finish leaves the destructor nothing to put back on the pending list.
    m_records.clear();
    Finish();
}
