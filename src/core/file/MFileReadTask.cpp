#include "src/core/file/MFileReadTask.h"

#include <algorithm>
#include <cstdlib>

#include "src/core/base/DebugLog.h"
#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileContainer.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/task/MBgTask.h"

namespace {

struct ReaderDefaults {
    std::mutex mutex;
    std::string archiveKey;
    uint32_t keyBlockLength = 0;
};

ReaderDefaults& Defaults()
{
    static ReaderDefaults defaults;
    return defaults;
}

std::atomic<bool> g_texAutoExtract{true};
std::atomic<MTexturedDocumentFactory> g_texturedDocumentFactory{nullptr};

// An archive entry is [offset, size], both non-negative integers.
bool ReadEntryRange(const PSBValueRef& entry, uint64_t* offset, uint64_t* size)
{
    if (entry.Kind() != kPSBKindList)
        return false;
    const PSBChildren items = entry.Children(); // the list's header decoded once
    if (items.Count() < 2)
        return false;
    const PSBValueRef first = items.At(0);
    const PSBValueRef second = items.At(1);
    if (first.Kind() != kPSBKindInt || second.Kind() != kPSBKindInt)
        return false;
    const int64_t o = first.ToInt64();
    const int64_t s = second.ToInt64();
    if (o < 0 || s < 0)
        return false;
    *offset = static_cast<uint64_t>(o);
    *size = static_cast<uint64_t>(s);
    return true;
}

// Why a read that unpacks failed, as its log line says it.
enum class UnpackFailure {
    kOutOfMemory,
    kNotPacked,         // no container at all: a plain file, or one stored plain in an archive
    kKeyOrName,         // descrambled and then damaged: scrambled with another key or another name
    kEntryNameOrDamage, // the same, in an archive whose index unpacked with this key
    kDamagedOrKeyed,    // not descrambled (no key configured) and damaged
    kDamaged,
};

// The end of the line "cannot unpack [name]: ..." for `failure`; `name` is the requested name as
// the log shows it. Where the bytes cannot tell a key from a name (the key block is made from
// both), the line names both.
std::string UnpackFailureText(UnpackFailure failure, const std::string& name)
{
    switch (failure) {
    case UnpackFailure::kOutOfMemory: return "out of memory";
    case UnpackFailure::kNotPacked:
        return "it is not packed (a packed file starts with \"mdf\"): the engine unpacks what it reads here; "
               "orvek-pack file packs a file, orvek-pack archive without --store the files of an archive";
    case UnpackFailure::kKeyOrName:
        return "the container did not unpack with the configured ARCHIVE_KEY and ARCHIVE_KEY_LENGTH; it was most "
               "likely packed with another key or for another name (orvek-pack --key and --block must match "
               "them, and a file must be packed for the name it is read by, " +
               name + ": orvek-pack file --name " + name +
               ", or an archive's index left under the name orvek-pack "
               "archive wrote it to)";
    case UnpackFailure::kEntryNameOrDamage:
        if (name.ends_with(".m"))
            return "damaged archive entry, or one packed for another name: the archive's index unpacked with the "
                   "configured ARCHIVE_KEY and ARCHIVE_KEY_LENGTH, so the entry's bytes in the body file are "
                   "damaged, or the entry was stored (orvek-pack archive --store) packed for a name other than " +
                   name;
        return "damaged archive entry, or one packed for another name: the archive's index unpacked with the "
               "configured ARCHIVE_KEY and ARCHIVE_KEY_LENGTH; the entries of orvek-pack archive are packed for the "
               "name with \".m\", as Resource.load(\"" +
               name +
               "\") asks for them (Resource.loadRaw and Sound.load read the entries of orvek-pack archive "
               "--store, packed by orvek-pack file --name " +
               name + "), or the entry's bytes in the body file are damaged";
    case UnpackFailure::kDamagedOrKeyed:
        return "damaged container, or one packed with an archive key while the configuration gives none "
               "(ARCHIVE_KEY, ARCHIVE_KEY_LENGTH)";
    case UnpackFailure::kDamaged: break;
    }
    return "damaged container";
}

// Requests of the first block; each later block holds as many as the task made so far, up to the
// largest block.
constexpr size_t kFirstRequestBlock = 16;
constexpr size_t kLargestRequestBlock = 256;

} // namespace

void MFileReadRequest::Reset()
{
    // Field by field, not through a new request: every request the game queues passes here on the
    // main thread, and the texts keep their room.
    id = 0;
    path.clear();
    name.clear();
    archivePrefix.clear();
    resultSlot = nullptr;
    sizeSlot = nullptr;
    statusSlot = nullptr;
    unpack = false;
    kind = kFileReadBytes;
    offset = 0;
    size = 0;
    keepHandle = false;
    resolved = false;
    bounded = false;
    boundEnd = 0;
    descrambledSlot = nullptr;
}

void SetPSBTexAutoExtract(bool on) { g_texAutoExtract.store(on); }

bool GetPSBTexAutoExtract() { return g_texAutoExtract.load(); }

void SetTexturedDocumentFactory(MTexturedDocumentFactory factory) { g_texturedDocumentFactory.store(factory); }

void MFileReadTask::SetDefaultArchiveKey(const std::string& key, uint32_t blockLength)
{
    std::lock_guard lock(Defaults().mutex);
    Defaults().archiveKey = key;
    Defaults().keyBlockLength = blockLength;
}

std::string MFileReadTask::GetDefaultArchiveKey()
{
    std::lock_guard lock(Defaults().mutex);
    return Defaults().archiveKey;
}

uint32_t MFileReadTask::GetDefaultKeyBlockLength()
{
    std::lock_guard lock(Defaults().mutex);
    return Defaults().keyBlockLength;
}

MFileReadTask::MFileReadTask()
{
    std::lock_guard lock(Defaults().mutex);
    m_archiveKey = Defaults().archiveKey;
    m_keyBlockLength = Defaults().keyBlockLength;
}

MFileReadTask::~MFileReadTask()
{
    StopBatch();
    std::lock_guard lock(m_requestMutex);
    for (MFileReadRequest* request : m_queue)
        WriteStatus(*request, kFileReadCancelled);
    m_queue.clear(); // the requests themselves go with their blocks
}

void MFileReadTask::StopBatch()
{
    m_stopping.store(true, std::memory_order_relaxed);
    GetChain().DeleteAll();
}

bool MFileReadTask::ReadAbandoned() const
{
    return m_stopping.load(std::memory_order_relaxed) || MBgTask::IsFinishingKeptTasks();
}

uint32_t MFileReadTask::AddRequest(const std::string& path, void** resultSlot, uint32_t* sizeSlot,
                                   MFileReadStatusSlot* statusSlot, bool unpack, uint32_t kind)
{
    std::lock_guard lock(m_requestMutex);
    if (!m_askedBackground) {
        m_askedBackground = true;
        if (!AllowBackground())
            m_failed.store(true);
    }
    MFileReadRequest* request = NewRequestLocked();
    request->id = m_nextId++;
    NormalizePathInto(path, request->path);
    request->resultSlot = resultSlot;
    request->sizeSlot = sizeSlot;
    request->statusSlot = statusSlot;
    request->unpack = unpack;
    request->kind = kind;
    m_queue.push_back(request);
    WriteStatus(*request, kFileReadQueued);
    return request->id;
}

bool MFileReadTask::SetRequestRange(uint32_t id, uint64_t offset, uint64_t size)
{
    std::lock_guard lock(m_requestMutex);
    for (MFileReadRequest* request : m_queue) {
        if (request->id == id) {
            request->offset = offset;
            request->size = size;
            return true;
        }
    }
    return false;
}

bool MFileReadTask::SetRequestDescrambledSlot(uint32_t id, std::atomic<bool>* slot)
{
    std::lock_guard lock(m_requestMutex);
    for (MFileReadRequest* request : m_queue) {
        if (request->id == id) {
            request->descrambledSlot = slot;
            return true;
        }
    }
    return false;
}

bool MFileReadTask::CancelRequest(uint32_t id)
{
    std::lock_guard lock(m_requestMutex);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if ((*it)->id == id) {
            WriteStatus(**it, kFileReadCancelled);
            ReleaseRequestLocked(*it);
            m_queue.erase(it);
            return true;
        }
    }
    return false;
}

void MFileReadTask::SortQueue()
{
    std::lock_guard lock(m_requestMutex);
    if (m_sorter)
        m_sorter->Sort(m_queue);
    else
        SortQueue(m_queue);
}

void MFileReadTask::AttachSorter(std::unique_ptr<MFileReadTaskSorter> sorter)
{
    std::lock_guard lock(m_requestMutex);
    m_sorter = std::move(sorter);
}

MFileReadRequest* MFileReadTask::NewRequestLocked()
{
    if (m_freeRequests.empty()) {
        const size_t count = std::clamp(m_requestCapacity, kFirstRequestBlock, kLargestRequestBlock);
        m_requestBlocks.push_back(std::make_unique<MFileReadRequest[]>(count));
        m_requestCapacity += count;
        MFileReadRequest* block = m_requestBlocks.back().get();
        // Handed out from the block's start: requests queued together lie next to each other.
        for (size_t i = count; i-- > 0;)
            m_freeRequests.push_back(&block[i]);
        m_freeRequests.reserve(m_requestCapacity);
    }
    MFileReadRequest* request = m_freeRequests.back();
    m_freeRequests.pop_back();
    // Cleared here rather than when released: the worker only hands it back.
    request->Reset();
    return request;
}

void MFileReadTask::ReleaseRequestLocked(MFileReadRequest* request)
{
    m_freeRequests.push_back(request); // never allocates: reserved for every request made
}

size_t MFileReadTask::QueuedCount() const
{
    std::lock_guard lock(m_requestMutex);
    return m_queue.size();
}

[[gnu::hot]] void MFileReadTask::WriteStatus(MFileReadRequest& request, MFileReadStatus status)
{
    if (request.statusSlot != nullptr)
        request.statusSlot->store(status, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Steps of the process (main thread).

void MFileReadTask::Update()
{
    const bool chainWasEmpty = GetChain().IsEmpty();
    MProcess::Update();
    // A batch or a mount that ended during this pass left the chain empty: the next step runs now
    // instead of a frame later, so that a finished batch is reported without a frame's delay.
    // Still once per frame: the step did not run before the chain.
    if (!chainWasEmpty && GetChain().IsEmpty() && IsActive())
        Main();
}

void MFileReadTask::Main() { (this->*m_step)(); }

void MFileReadTask::StepMain()
{
    if (m_mountWait) {
        bool startMount = false;
        {
            std::lock_guard lock(GetArchiveMountMutex());
            if (LiveMountRequestsLocked() > 0)
                return; // another reader's mount process is registering archives
            startMount = HasPendingMountsLocked();
        }
        if (startMount) {
            AppendToChain(new MFileMountRequest([this] { return CreateSiblingTask(); }));
            return; // this step runs again once the mounts are registered
        }
    }
    if (m_failed.load()) {
        m_step = &MFileReadTask::StepFailed;
        return;
    }
    bool hasRequests = false;
    {
        std::lock_guard lock(m_requestMutex);
        hasRequests = !m_queue.empty();
    }
    // Made after the request mutex is released: making it may start the background workers and
    // register their loop hooks, while a worker takes this mutex inside its task's lock. A request
    // cancelled meanwhile only leaves the batch less to do.
    if (hasRequests)
        AppendToChain(new MBgCallTask0<MFileReadTask>(kWorkerIndex, this, &MFileReadTask::ProcessRequests));
    if (!m_persistent)
        m_step = &MFileReadTask::StepFinishing;
}

void MFileReadTask::StepFinishing()
{
    if (m_failed.load() || !CanFinish()) {
        m_step = &MFileReadTask::StepFailed;
        return;
    }
    size_t dropped = 0;
    {
        std::lock_guard lock(m_requestMutex);
        dropped = m_queue.size();
        for (MFileReadRequest* request : m_queue) {
            WriteStatus(*request, kFileReadCancelled);
            ReleaseRequestLocked(request);
        }
        m_queue.clear();
    }
    if (dropped != 0)
        OnRequestsDropped(dropped);
    if (m_finishFlag != nullptr)
        m_finishFlag->store(1, std::memory_order_release);
    m_finished.store(true, std::memory_order_release);
    Finish();
}

void MFileReadTask::StepFailed() {}

// ---------------------------------------------------------------------------------------------
// The batch (background worker). What runs once per request is marked hot: the compiler keeps it
// together, so that after each read's system call, which leaves the caches cold, it comes back
// from fewer places.

[[gnu::hot]] MFileReadRequest* MFileReadTask::TakeNextRequest(MFileReadRequest* finished, bool take)
{
    std::lock_guard lock(m_requestMutex);
    if (finished != nullptr)
        ReleaseRequestLocked(finished);
    if (!take || m_queue.empty())
        return nullptr;
    MFileReadRequest* request = m_queue.front();
    m_queue.pop_front();
    return request;
}

[[gnu::hot]] void MFileReadTask::StartRead(MFileReadRequest& request)
{
    ResolveArchivePath(request);
    ReadRequest(request);
}

[[gnu::hot]] void MFileReadTask::ProcessRequests()
{
    if (!m_persistent)
        SortQueue();
    MFileReadRequest* current = TakeNextRequest(nullptr, !ReadAbandoned());
    if (current == nullptr)
        return;
    StartRead(*current);
    MFileReadRequest* finished = nullptr; // released when the next one is taken
    while (current != nullptr) {
        uint8_t* buffer = nullptr;
        uint32_t size = 0;
        const bool delivered = WaitComplete(&buffer, &size);
        // A batch nobody waits for stops here: the requests left in the queue are cancelled with
        // the task (or read by a later batch, while the game goes on).
        const bool abandoned = ReadAbandoned();
        // The next read starts before the current bytes are unpacked and parsed.
        MFileReadRequest* next = TakeNextRequest(finished, !abandoned);
        if (next != nullptr)
            StartRead(*next);
        if (abandoned) {
            std::free(buffer);
            if (current->statusSlot == nullptr && current->resultSlot != nullptr)
                *current->resultSlot = nullptr;
            WriteStatus(*current, kFileReadCancelled);
        } else if (delivered) {
            FinishRequest(*current, buffer, size);
        } else {
            // Without a status slot nobody can hear of the failure; the result slot is cleared
            // and the batch goes on, instead of stopping the task for good.
            if (current->statusSlot == nullptr && current->resultSlot != nullptr)
                *current->resultSlot = nullptr;
            WriteStatus(*current, kFileReadFailed);
        }
        finished = current;
        current = next;
    }
    EndBatch();
    std::lock_guard lock(m_requestMutex);
    ReleaseRequestLocked(finished);
}

[[gnu::hot]] void MFileReadTask::FinishRequest(MFileReadRequest& request, uint8_t* buffer, uint32_t size)
{
    if (request.unpack) {
        const bool container = IsContainer(buffer, size);
        const bool descrambled = Descramble(buffer, size, request.name);
        uint8_t* unpacked = nullptr;
        uint32_t unpackedSize = 0;
        const int rc = Unpack(buffer, size, &unpacked, &unpackedSize, request.id);
        std::free(buffer);
        if (rc == 3) {
            // Given up: nobody takes it.
            if (request.resultSlot != nullptr && request.statusSlot == nullptr)
                *request.resultSlot = nullptr;
            WriteStatus(request, kFileReadCancelled);
            return;
        }
        if (rc != 0) {
            // A container packed with another key than the game's reads as damaged after the
            // descrambling: the likely mistake of a game maker is named, not only the symptom. An
            // entry of an archive whose index unpacked with this very key was packed for another
            // name or is damaged instead.
            const bool keyProven =
                descrambled && !request.archivePrefix.empty() &&
                ArchiveIndexUnpackedWithKey(request.archivePrefix, request.path, m_archiveKey, m_keyBlockLength);
            const UnpackFailure failure = rc == 1                 ? UnpackFailure::kOutOfMemory
                                          : !container            ? UnpackFailure::kNotPacked
                                          : keyProven             ? UnpackFailure::kEntryNameOrDamage
                                          : descrambled           ? UnpackFailure::kKeyOrName
                                          : m_keyBlockLength == 0 ? UnpackFailure::kDamagedOrKeyed
                                                                  : UnpackFailure::kDamaged;
            const std::string shown = ShownInLog(request.name);
            DebugLog(0, "src/core/file", __LINE__, "MFileReadTask::ProcessRequests", "cannot unpack [%s]: %s\n",
                     shown.c_str(), UnpackFailureText(failure, shown).c_str());
            if (request.statusSlot == nullptr) {
                OnFatal(rc);
                if (request.resultSlot != nullptr)
                    *request.resultSlot = nullptr;
            }
            WriteStatus(request, kFileReadUnpackFailed);
            return;
        }
        buffer = unpacked;
        size = unpackedSize;
        if (descrambled && request.descrambledSlot != nullptr)
            request.descrambledSlot->store(true, std::memory_order_relaxed); // published by the status
    }

    if (request.kind == kFileReadDocument) {
        const MTexturedDocumentFactory factory = g_texturedDocumentFactory.load();
        PSBObject* document = nullptr;
        if (GetPSBTexAutoExtract() && factory != nullptr) {
            document = factory(buffer, size, request.name);
        } else {
            document = new PSBObject(buffer, size, kPSBAdopted);
            document->SetName(request.name);
        }
        if (!document->IsValid()) {
            // A damaged document is refused like damaged packed bytes; it is never handed out.
            DebugLog(0, "src/core/file", __LINE__, "MFileReadTask::ProcessRequests", "damaged document [%s]: %s\n",
                     ShownInLog(request.name).c_str(), document->Error().c_str());
            delete document;
            if (request.resultSlot != nullptr)
                *request.resultSlot = nullptr;
            WriteStatus(request, kFileReadUnpackFailed);
            return;
        }
        if (request.resultSlot != nullptr)
            *request.resultSlot = document;
        else
            delete document;
    } else {
        if (request.resultSlot != nullptr)
            *request.resultSlot = buffer;
        else
            std::free(buffer);
        if (request.sizeSlot != nullptr)
            *request.sizeSlot = size;
    }
    WriteStatus(request, kFileReadDone);
}

bool MFileReadTask::Descramble(uint8_t* bytes, uint32_t size, const std::string& requestName)
{
    if (m_keyBlockLength == 0 || !IsContainer(bytes, size))
        return false;
    DescrambleContainer(bytes, size, requestName, m_archiveKey, m_keyBlockLength);
    return true;
}

[[gnu::hot]] void MFileReadTask::ResolveArchivePath(MFileReadRequest& request)
{
    if (request.resolved)
        return;
    std::lock_guard lock(GetArchiveMountMutex());
    request.resolved = true;
    // A name holding a zero byte names no entry either (the disk read then refuses it): the system
    // would take it only up to that byte.
    if (request.path.find('\0') != std::string::npos) {
        request.name = request.path;
        return;
    }
    const bool redirected = ForEachMountedArchiveLocked([&](const std::string& prefix, const MMountedArchive& archive) {
        if (request.path.size() <= prefix.size() || request.path.compare(0, prefix.size(), prefix) != 0)
            return false;
        std::string_view relative(request.path);
        relative.remove_prefix(prefix.size());
        for (const std::string& suffix : archive.expireSuffixes) {
            if (relative.ends_with(suffix)) {
                relative.remove_suffix(suffix.size());
                break; // only the first matching suffix is removed
            }
        }
        PSBValueRef entry;
        if (!archive.fileInfo.FindKey(relative, &entry))
            return false;
        uint64_t entryOffset = 0;
        uint64_t entrySize = 0;
        if (!ReadEntryRange(entry, &entryOffset, &entrySize)) {
            DebugLog(0, "src/core/file", __LINE__, "MFileReadTask::ResolveArchivePath",
                     "damaged archive entry [%s] in [%s].\n", ShownInLog(relative).c_str(), ShownInLog(prefix).c_str());
            return false;
        }
        // The request's own range is relative to the entry and never reaches past its end into
        // the next entry of the body.
        const uint64_t requestOffset = request.offset;
        const uint64_t remaining = requestOffset < entrySize ? entrySize - requestOffset : 0;
        request.archivePrefix = prefix;
        // The requested path becomes the name without a copy; the path names the body.
        request.name.swap(request.path);
        request.path = archive.bodyPath;
        request.offset = entryOffset + requestOffset;
        if (request.size == 0 || request.size > remaining)
            request.size = remaining;
        request.bounded = true;
        request.boundEnd = entryOffset + entrySize;
        request.keepHandle = archive.keepHandle;
        return true;
    });
    if (!redirected)
        request.name = request.path;
}
