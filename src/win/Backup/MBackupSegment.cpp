#include "src/win/Backup/MBackupSegment.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MDateTime.h"
#include "src/core/base/MEndRequest.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/psb/MStruct.h"
#include "src/core/task/MLooper.h"
#include "src/win/ArchDependCrypt/ArchDependCrypt.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MSaveFileSystem.h"
#include "src/win/Backup/MSaveSlotRecord.h"

namespace {

uint32_t RoundUp16(uint32_t n) { return (n + 15u) & ~15u; }

void Log(const char* text) { DebugLog(0, __FILE__, __LINE__, __func__, "%s", text); }

// A slot file that is there but could not be read: which, and why, beside the load's own line.
void LogUnreadable(const std::string& path, const std::string& reason)
{
    DebugLog(0, __FILE__, __LINE__, __func__, "backup: cannot read %s: %s\n", ShownInLog(path).c_str(), reason.c_str());
}

// What is wrong with a slot file whose contents a load refused, beside the load's own line, which
// names no file: "backup: meta file <path> is empty".
void LogDamaged(const char* kind, const std::string& path, const std::string& wrong)
{
    DebugLog(0, __FILE__, __LINE__, __func__, "backup: %s file %s %s\n", kind, ShownInLog(path).c_str(), wrong.c_str());
}

// A data file of `size` bytes, read with a cap one byte over `expected` (the size of the data file
// that a save of the slot's record makes), which it differs from.
std::string DataSizeDiffers(size_t size, uint32_t expected)
{
    const std::string tail = " the " + SaveByteCount(expected) + " of a save of this record";
    return size > expected ? "is longer than" + tail : "is " + SaveByteCount(size) + ", shorter than" + tail;
}

void WriteLE64(uint8_t* at, int64_t value)
{
    const uint64_t bits = static_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The save queue's budget and what is held against it.
struct SaveQueue {
    std::mutex mutex;
    std::condition_variable released;
    uint64_t held = 0;
    uint32_t heldSaves = 0;
    uint64_t budget = MSaveQueueBudget::kDefaultBytes;
    std::chrono::milliseconds wait = MSaveQueueBudget::kDefaultWait;
    // The saves of one frame that must wait share one wait: it ends here, for the frame waitFrame.
    std::optional<std::chrono::steady_clock::time_point> waitEnds;
    uint32_t waitFrame = 0;
};

SaveQueue& Queue()
{
    static SaveQueue queue;
    return queue;
}

} // namespace

MSaveQueueBudget::Refusal MSaveQueueBudget::Take(uint64_t bytes, uint64_t givenBackBytes, uint32_t givenBackSaves,
                                                 Charge* charge) noexcept
{
    SaveQueue& queue = Queue();
    std::unique_lock lock(queue.mutex);
    // Whether the save fits now: beside the saves held besides those given back (the first save
    // held always does).
    const auto fits = [&] {
        const uint64_t otherBytes = queue.held - std::min(givenBackBytes, queue.held);
        const uint32_t otherSaves = queue.heldSaves - std::min(givenBackSaves, queue.heldSaves);
        return otherSaves == 0 || otherBytes + bytes <= queue.budget;
    };
    // Asked to end, the game comes to its end at the frame's end: a wait would only hold that
    // back, and the end writes every save held, so the budget stays as it was.
    if (!fits() && EndRequestSignal() != 0)
        return Refusal::kEnding;
    // A burst of saves in one frame (a thousand, each past the budget) would each wait for the
    // worker to write some, holding the frame as long as the worker takes to write nearly all of
    // them. The saves of a frame share one wait instead: the frame is held at most the wait however
    // many come, and those asked after it ran out fail at once. The next frame has its wait again,
    // so that a game saving every frame faster than the disk writes is slowed to the disk's pace
    // rather than refused.
    if (!fits()) {
        const MLooper* looper = MLooper::Instance();
        const uint32_t frame = looper ? looper->frameCounter : 0;
        if (!queue.waitEnds || queue.waitFrame != frame) {
            queue.waitEnds = std::chrono::steady_clock::now() + queue.wait;
            queue.waitFrame = frame;
        }
    }
    const auto deadline = queue.waitEnds.value_or(std::chrono::steady_clock::time_point{});
    // Woken by each save given back; an end asked for meanwhile is seen within a frame's time and
    // ends the wait.
    while (!fits()) {
        if (EndRequestSignal() != 0)
            return Refusal::kEnding;
        if (std::chrono::steady_clock::now() >= deadline)
            return Refusal::kBytes;
        queue.released.wait_until(lock,
                                  std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
    }
    queue.held += bytes;
    queue.heldSaves += 1;
    charge->Release();
    charge->m_bytes = bytes;
    charge->m_saves = 1;
    return Refusal::kNone;
}

void MSaveQueueBudget::Charge::Release() noexcept
{
    if (m_bytes == 0 && m_saves == 0)
        return;
    SaveQueue& queue = Queue();
    {
        std::lock_guard lock(queue.mutex);
        queue.held -= m_bytes;
        queue.heldSaves -= m_saves;
    }
    m_bytes = 0;
    m_saves = 0;
    queue.released.notify_all();
}

MSaveQueueBudget::Charge MSaveQueueBudget::Charge::Split(uint64_t bytes) noexcept
{
    Charge part;
    part.m_bytes = std::min(bytes, m_bytes);
    m_bytes -= part.m_bytes;
    return part;
}

uint64_t MSaveQueueBudget::HeldBytes() noexcept
{
    std::lock_guard lock(Queue().mutex);
    return Queue().held;
}

uint32_t MSaveQueueBudget::HeldSaves() noexcept
{
    std::lock_guard lock(Queue().mutex);
    return Queue().heldSaves;
}

uint64_t MSaveQueueBudget::Budget() noexcept
{
    std::lock_guard lock(Queue().mutex);
    return Queue().budget;
}

void MSaveQueueBudget::Set(uint64_t bytes, std::chrono::milliseconds wait) noexcept
{
    {
        std::lock_guard lock(Queue().mutex);
        Queue().budget = bytes;
        Queue().wait = wait;
        Queue().waitEnds.reset();
    }
    Queue().released.notify_all();
}

bool MThumbnailHold::Hold(std::shared_ptr<MSharedThumbnail> copy) noexcept
{
    Release();
    if (!copy)
        return false;
    std::lock_guard lock(copy->mutex);
    m_copy = std::move(copy);
    return m_copy->holders++ == 0;
}

void MThumbnailHold::Charge(MSaveQueueBudget::Charge charge) noexcept
{
    if (!m_copy)
        return;
    std::lock_guard lock(m_copy->mutex);
    // Its holders may all have let go meanwhile (on the worker): then the bytes go back at once.
    if (m_copy->holders > 0)
        m_copy->charge = std::move(charge);
}

void MThumbnailHold::Release() noexcept
{
    if (!m_copy)
        return;
    {
        std::lock_guard lock(m_copy->mutex);
        if (--m_copy->holders == 0)
            m_copy->charge.Release();
    }
    m_copy.reset();
}

namespace {

// The marker of a slot whose save was forgotten: searches go on past it, and a save may take it. An
// address of its own, owning nothing and never read through.
const std::shared_ptr<MPendingSave>& Forgotten() noexcept
{
    alignas(MPendingSave) static char marker;
    static const std::shared_ptr<MPendingSave> forgotten(std::shared_ptr<MPendingSave>(),
                                                         reinterpret_cast<MPendingSave*>(&marker));
    return forgotten;
}

} // namespace

void MWaitingSaves::Reserve(size_t more)
{
    // At most half full after the saves to come, so that every search ends at a free slot soon.
    if ((m_used + more) * 2 <= m_slots.size())
        return;
    size_t live = 0;
    for (const std::shared_ptr<MPendingSave>& save : m_slots)
        live += save && save != Forgotten() && save->Waiting() ? 1 : 0;
    m_visited += m_slots.size();
    // A quarter full at most after the growth: the next one comes after as many saves again.
    size_t size = 16;
    while (size < (live + more) * 4)
        size *= 2;
    MWaitingSaves grown;
    grown.m_visited = m_visited;
    grown.m_slots.resize(size);
    for (std::shared_ptr<MPendingSave>& save : m_slots) {
        if (save && save != Forgotten() && save->Waiting())
            grown.Put(save);
    }
    *this = std::move(grown);
}

std::shared_ptr<MPendingSave>* MWaitingSaves::Find(int32_t fileId) noexcept
{
    if (m_slots.empty())
        return nullptr;
    for (size_t at = Home(fileId);; at = (at + 1) & (m_slots.size() - 1)) {
        ++m_visited;
        std::shared_ptr<MPendingSave>& slot = m_slots[at];
        if (!slot)
            return nullptr;
        if (slot != Forgotten() && slot->fileId == fileId)
            return &slot;
    }
}

bool MWaitingSaves::Put(const std::shared_ptr<MPendingSave>& save) noexcept
{
    if (std::shared_ptr<MPendingSave>* there = Find(save->fileId)) {
        *there = save;
        return true;
    }
    if ((m_used + 1) * 2 > m_slots.size())
        return false;
    for (size_t at = Home(save->fileId);; at = (at + 1) & (m_slots.size() - 1)) {
        ++m_visited;
        std::shared_ptr<MPendingSave>& slot = m_slots[at];
        if (slot && slot != Forgotten())
            continue;
        m_used += slot ? 0 : 1;
        slot = save;
        return true;
    }
}

void MWaitingSaves::Forget(int32_t fileId) noexcept
{
    if (std::shared_ptr<MPendingSave>* there = Find(fileId))
        *there = Forgotten();
}

std::string SlotFileName(const char* kind, int32_t segmentId, int32_t fileId)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%03d_%04d.bin", kind, segmentId, fileId);
    return name;
}

MBackupSegment::MBackupSegment(MBackupManager* manager, MStruct* record, int32_t maxFileNumber, int32_t segmentId)
    : m_manager(manager),
      m_struct(record),
      m_maxFileNumber(maxFileNumber),
      m_segmentId(segmentId)
{}

MBackupSegment::~MBackupSegment() = default;

void MBackupSegment::SetVariant(MBackupVariant variant)
{
    m_variant = variant;
    success = variant == MBackupVariant::kAdventure;
}

void MSaveKeyText::Wipe() noexcept
{
    // All the room the text has, also what a move or a shorter text left behind in it (within
    // its capacity, so nothing is allocated).
    m_text.resize(m_text.capacity());
    explicit_bzero(m_text.data(), m_text.size());
    m_text.clear();
}

void MBackupSegment::SetListResource(PSBObject** slot, PSBObject* document)
{
    // The init asked for lays the segments out as they were when it was asked for.
    if (m_manager->InitAsked() && !IsListPrepared()) {
        if (!m_lateListLogged)
            DebugLog(0, __FILE__, __LINE__, __func__,
                     "backup: segment %d got list resources after init; it stays without a list record\n", m_segmentId);
        m_lateListLogged = true;
        *slot = document;
        return;
    }
    *slot = document;
    m_listMode = true;
}

// Without a laid-out slot record, the record is the bound struct's (a segment without one has
// none); the record buffer is only ever the slot record.
uint8_t* MBackupSegment::RecordData()
{
    if (IsListPrepared())
        return m_recordBuffer.get();
    return m_struct ? m_struct->Data() : nullptr;
}

uint32_t MBackupSegment::RecordSize() const
{
    if (IsListPrepared())
        return m_recordBufferSize;
    return m_struct ? m_struct->Size() : 0;
}

uint8_t* MBackupSegment::ScriptData()
{
    if (!IsListPrepared())
        return RecordData();
    // Asked each time: the struct's bytes, freed by a script's purge, come back elsewhere.
    return m_struct && m_dataSize ? m_struct->Data() : nullptr;
}

uint32_t MBackupSegment::ScriptDataSize() const { return IsListPrepared() ? m_dataSize : RecordSize(); }

uint32_t MBackupSegment::ExpectedImageSize() const
{
    const uint32_t n = RecordSize();
    return m_running.key.Empty() ? n : RoundUp16(n) + 16;
}

void MBackupSegment::MakeFileNames(int32_t fileId)
{
    const std::string folder = m_manager->BackupFolder();
    m_dataPath = folder + "/" + SlotFileName("data", m_segmentId, fileId);
    m_metaPath = folder + "/" + SlotFileName("meta", m_segmentId, fileId);
}

MBackupListDocuments MBackupSegment::ListDocuments() const
{
    return {m_listMotion, m_listFont, m_listIcon, m_listMode};
}

void MBackupSegment::PrepareForInit(MBackupListLayoutSource* layoutSource, const MBackupListDocuments& documents)
{
    m_fileImage = nullptr;
    m_fileImageSize = 0;
    if (!documents.listMode || m_recordBuffer)
        return;
    const MBackupListLayout layout = layoutSource ? layoutSource->Measure(*this, documents) : MBackupListLayout{};
    const uint32_t dataSize = m_struct ? m_struct->Size() : 0;
    const uint64_t total = layout.PrefixSize() + dataSize;
    if (total > MStruct::kMaxRecordSize) {
        // The segment saves its record without the slot prefix.
        DebugLog(0, __FILE__, __LINE__, __func__, "backup: segment %d: slot record too large\n", m_segmentId);
        return;
    }
    // Both buffers first: an allocation that fails leaves the segment as it was, for the next init.
    const uint32_t thumbnailSize = static_cast<uint32_t>(layout.ThumbnailSize());
    auto recordBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(total)); // zero-filled
    auto thumbnailBuffer = std::make_unique<uint8_t[]>(std::max<uint32_t>(thumbnailSize, 1));
    m_dataSize = dataSize;
    m_prefixSize = static_cast<uint32_t>(layout.PrefixSize());
    m_thumbnailSize = thumbnailSize;
    m_thumbnailWidth = layout.thumbnailWidth;
    m_thumbnailHeight = layout.thumbnailHeight;
    m_recordBufferSize = static_cast<uint32_t>(total);
    m_recordBuffer = std::move(recordBuffer);
    m_thumbnailBuffer = std::move(thumbnailBuffer);
    // The main thread reads the layout from here on; it never changes again.
    m_listPrepared.store(true, std::memory_order_release);
}

void MBackupSegment::CaptureThumbnail(float captureWidth, float captureHeight, const MThumbnailReader& read)
{
    m_thumbnailPresent = false;
    m_thumbnailTaken.reset();
    if (!IsListPrepared() || !m_thumbnailBuffer)
        return;
    m_thumbnailPresent = MakeSaveThumbnail(m_thumbnailBuffer.get(), m_thumbnailWidth, m_thumbnailHeight, captureWidth,
                                           captureHeight, read);
}

MBackupCallFields MBackupSegment::TakeFields() noexcept
{
    MBackupCallFields call;
    call.fileId = fileId;
    call.enableMetaData = m_manager->EnableMetaData();
    call.listMode = m_listMode;
    call.sequence = ++m_asked;
    if (!m_manager->HoldsSegment(m_segmentId)) {
        call.refusal = MBackupRefusal::kSegmentTaken;
        return call;
    }
    try {
        call.key = MSaveKeyText(m_manager->SecureFileId());
    } catch (const std::bad_alloc&) {
        // Without its key a keyed save would be written in the clear: it is refused.
        call.refusal = MBackupRefusal::kNoMemory;
    }
    return call;
}

MBackupCallFields MBackupSegment::TakeCallFields() noexcept
{
    // A load or delete of the slot reads or removes what the saves of it asked for before write:
    // none of them gives way to a save asked for after it.
    m_waitingSaves.Forget(fileId);
    return TakeFields();
}

MBackupSaveData MBackupSegment::CaptureSaveData() noexcept
{
    MBackupSaveData data;
    Capture(data, 0, 0);
    return data;
}

void MBackupSegment::ReserveSaves(size_t saves) { m_waitingSaves.Reserve(saves); }

void MBackupSegment::AskSave(const std::shared_ptr<MPendingSave>& pending, MBackupRefusal refusal) noexcept
{
    pending->fileId = fileId;
    pending->enableMetaData = m_manager->EnableMetaData();
    pending->keyGeneration = m_manager->KeyGeneration();
    pending->chargedBytes = 0;
    // The last of the slot, unless it has started or given way already.
    std::shared_ptr<MPendingSave>* found = m_waitingSaves.Find(pending->fileId);
    const std::shared_ptr<MPendingSave> last = found && (*found)->Waiting() ? *found : nullptr;
    const bool sameSlot = last && !last->ownOutcome && last->enableMetaData == pending->enableMetaData &&
                          last->keyGeneration == pending->keyGeneration;
    if (refusal != MBackupRefusal::kNone) {
        pending->data.call = TakeFields();
        pending->data.call.refusal = refusal;
    } else {
        // The copy the new save takes the place of counts as given back: it goes once this one is
        // made (unless it has started meanwhile, by one copy at most).
        const bool givenBack = sameSlot && last->Waiting();
        Capture(pending->data, givenBack ? last->chargedBytes : 0, givenBack ? 1 : 0);
        pending->chargedBytes = pending->data.charge.Bytes();
    }
    pending->sequence = pending->data.call.sequence;
    // Only a save that will write takes the place of the last: a refused one leaves it to be written.
    if (pending->data.call.refusal != MBackupRefusal::kNone)
        return;
    if (sameSlot && last->Supersede()) {
        MBackupSaveData superseded = std::move(last->data);
        superseded.digest.reset();
        // Its buffer serves the next save's copy; the new save answers for its slot.
        KeepCaptureBuffer(std::move(superseded.scriptData));
        last->kept.Settle();
    }
    char label[48];
    OperationLabel(label, "save", *this);
    pending->kept.Keep(label);
    if (found) {
        *found = pending;
        return;
    }
    // Within the room ReserveSaves made; without it the save is not remembered, and a later save of
    // the slot is written after this one rather than in its place.
    m_waitingSaves.Put(pending);
}

void MBackupSegment::Capture(MBackupSaveData& data, uint64_t givenBackBytes, uint32_t givenBackSaves) noexcept
{
    data.call = TakeFields();
    if (data.call.refusal != MBackupRefusal::kNone)
        return;
    {
        std::lock_guard lock(m_spareMutex);
        data.scriptData = std::exchange(m_spareCapture, {});
    }
    const bool listed = IsListPrepared();
    uint64_t asked = 0;
    try {
        const uint8_t* bytes = ScriptData(); // the struct's record is allocated here when it has none
        const uint32_t size = bytes ? ScriptDataSize() : 0;
        // Room for the whole file image too when the captured bytes are the record: a keyed save
        // encrypts them in place. A slot record of list mode is laid out on the worker, for the
        // save that runs, and encrypted from there: its copy holds the script data alone, however
        // large the thumbnail in front of it.
        const size_t room = listed ? size : RoundUp16(size) + 16;
        // One copy for all the saves that take the same picture: a frame of many saves of a large
        // thumbnail copies it once, and holds it once against the budget, by the first save holding
        // it (one that makes the copy charges it before it is made).
        const bool newCopy = listed && !m_thumbnailTaken;
        const bool firstHolder = listed && !newCopy && data.thumbnail.Hold(m_thumbnailTaken);
        const bool chargeThumbnail = newCopy || firstHolder;
        asked = room + (chargeThumbnail ? m_thumbnailSize : 0) + comment.size() + detail.size() +
                MSaveQueueBudget::kBytesPerSave;
        const MSaveQueueBudget::Refusal full =
            MSaveQueueBudget::Take(asked, givenBackBytes, givenBackSaves, &data.charge);
        if (full != MSaveQueueBudget::Refusal::kNone) {
            data.thumbnail.Release();
            KeepCaptureBuffer(std::exchange(data.scriptData, {}));
            data.call.refusal = full == MSaveQueueBudget::Refusal::kEnding ? MBackupRefusal::kEndOverBudget
                                                                           : MBackupRefusal::kOverBudget;
            data.call.askedBytes = asked;
            return;
        }
        data.comment = comment;
        data.detail = detail;
        if (newCopy) {
            m_thumbnailTaken = std::make_shared<MSharedThumbnail>(
                std::vector<uint8_t>(m_thumbnailBuffer.get(), m_thumbnailBuffer.get() + m_thumbnailSize));
            data.thumbnail.Hold(m_thumbnailTaken);
        }
        if (chargeThumbnail)
            data.thumbnail.Charge(data.charge.Split(m_thumbnailSize));
        data.thumbnailPresent = m_thumbnailPresent;
        data.scriptData.reserve(room);
        // Bytes saved as they are captured are digested as they are copied, so that the digest,
        // the longest step of the save, is all but done when the save starts.
        const bool digestNow =
            size >= MSaveImageDigest::kThreadFrom && !listed && data.call.enableMetaData && data.call.key.Empty();
        if (!digestNow) {
            data.scriptData.assign(bytes, bytes + size);
            return;
        }
        // Pieces the size of a core's cache, so that the digest reads what was just copied.
        constexpr size_t kPiece = 64 * 1024;
        data.scriptData.assign(bytes, bytes + kPiece);
        data.digest = std::make_unique<MSaveImageDigest>(data.scriptData.data(), size, 0);
        data.digest->AdvanceAndDigest(kPiece);
        for (size_t done = kPiece; done < size;) {
            const size_t end = std::min<size_t>(size, done + kPiece);
            // Within the room reserved: the bytes already copied stay where they are.
            data.scriptData.insert(data.scriptData.end(), bytes + done, bytes + end);
            data.digest->AdvanceAndDigest(end);
            done = end;
        }
        // Without the thread (another save's digest holds it), the save takes its own digest then,
        // when the thread is likely free again.
        if (!data.digest->Threaded())
            data.digest.reset();
    } catch (const std::bad_alloc&) {
        // Nothing of it is kept: the save is refused, and its bytes go back to the budget.
        data.digest.reset();
        KeepCaptureBuffer(std::exchange(data.scriptData, {}));
        MBackupCallFields call = std::move(data.call);
        data = MBackupSaveData();
        data.call = std::move(call);
        data.call.refusal = MBackupRefusal::kNoMemory;
        data.call.askedBytes = asked;
    }
}

void MBackupSegment::KeepCaptureBuffer(std::vector<uint8_t> buffer)
{
    std::lock_guard lock(m_spareMutex);
    if (buffer.capacity() > m_spareCapture.capacity())
        m_spareCapture = std::move(buffer);
}

MBackupFlags MBackupSegment::Answer()
{
    m_answered.store(m_running.sequence, std::memory_order_release);
    m_running = {}; // the key copy is wiped
    return std::exchange(m_result, MBackupFlags{});
}

void MBackupSegment::FillSlotPrefix(const MBackupSaveData& data)
{
    uint8_t* at = m_recordBuffer.get();
    // A save asked for before the layout was made took no thumbnail: it stores none.
    const std::vector<uint8_t>* thumbnail = data.thumbnail.Bytes();
    const bool thumbnailTaken = thumbnail && thumbnail->size() == m_thumbnailSize;
    if (thumbnailTaken && m_thumbnailSize)
        std::memcpy(at, thumbnail->data(), m_thumbnailSize);
    else if (m_thumbnailSize)
        std::memset(at, 0, m_thumbnailSize);
    at += m_thumbnailSize;
    WriteLE64(at, CurrentEpochSeconds());
    at += kSaveSlotTimeLength;
    WriteWideField(at, kSaveSlotCommentLength, data.comment, kSaveSlotCommentUnits);
    at += kSaveSlotCommentLength;
    WriteWideField(at, kSaveSlotDetailLength, data.detail, kSaveSlotDetailUnits);
    at += kSaveSlotDetailLength;
    WriteLE64(at, thumbnailTaken && data.thumbnailPresent ? 1 : 0);
    const size_t scriptBytes = std::min<size_t>(data.scriptData.size(), m_dataSize);
    if (scriptBytes)
        std::memcpy(m_recordBuffer.get() + m_prefixSize, data.scriptData.data(), scriptBytes);
}

template <class Steps>
void MBackupSegment::RunGuarded(const char* action, bool MBackupFlags::*flag, Steps&& steps) noexcept
{
    try {
        steps();
    } catch (const std::bad_alloc&) {
        // Unwound: the new files of a save are removed, the folder lock is given back, and the
        // record was not touched (a load writes it only once every check passed).
        m_fileImage = nullptr;
        m_fileImageSize = 0;
        m_result = MBackupFlags{};
        m_result.*flag = true;
        WriteCannotLine(action, m_running.fileId, "not enough memory");
    }
}

void MBackupSegment::WriteCannotLine(const char* action, int32_t slot, const char* why) noexcept
{
    try {
        const std::string folder = m_manager->BackupFolder();
        const std::string path = (folder.empty() ? "" : folder + "/") + SlotFileName("data", m_segmentId, slot);
        DebugLog(0, __FILE__, __LINE__, __func__, "backup: cannot %s %s: %s\n", action, ShownInLog(path).c_str(), why);
    } catch (...) {
        // No memory even for the line: the flag says it.
    }
}

void MBackupSegment::FailUnasked(MBackupOperation operation, MBackupOutcome* outcome) noexcept
{
    // The flags a refused operation of each kind sets (a load never says "no file", which would
    // have a game save over the slot).
    struct Failure {
        const char* action;
        bool MBackupFlags::*flag;
    };
    static constexpr Failure kFailures[] = {
        {"save", &MBackupFlags::nospace}, {"load", &MBackupFlags::broken}, {"delete", &MBackupFlags::nofile}};
    const Failure& failure = kFailures[static_cast<size_t>(operation)];
    MBackupFlags flags;
    flags.*failure.flag = true;
    // The last operation asked for: nothing asked before it hands its flags over after it.
    HandOverFlags(m_asked, flags);
    if (outcome) {
        outcome->handed = true;
        outcome->flags = flags;
        outcome->record.clear();
    }
    WriteCannotLine(failure.action, fileId, "not enough memory");
}

bool MBackupSegment::Refused(const char* action, bool MBackupFlags::*flag, bool needsLayout) noexcept
{
    // Run after every init asked for before it (the same worker, in order): the last of them
    // decides. A manager whose init failed has no segment laid out that it asked to lay out, and
    // may have no folder of its own; a list-mode segment that no init has laid out would save its
    // record without the slot prefix, or read one so, which the next start reads as broken.
    const MBackupInitFailure initFailure = m_manager->InitFailure();
    const bool notLaidOut = needsLayout && m_running.listMode && !IsListPrepared() && !m_manager->InitDone();
    if (m_running.refusal == MBackupRefusal::kNone && initFailure == MBackupInitFailure::kNone && !notLaidOut)
        return false;
    m_result = MBackupFlags{};
    m_result.*flag = true;
    try {
        std::string why;
        switch (m_running.refusal) {
        case MBackupRefusal::kNoMemory:
            why = m_running.askedBytes ? "not enough memory for the " + SaveByteCount(m_running.askedBytes) +
                                             " it takes along until it is written"
                                       : "not enough memory";
            break;
        case MBackupRefusal::kOverBudget:
            why = "the saves waiting to be written held the budget of " + SaveByteCount(MSaveQueueBudget::Budget()) +
                  " while it waited; it needs " + SaveByteCount(m_running.askedBytes);
            break;
        case MBackupRefusal::kEndOverBudget:
            why = "the game was asked to end while the saves waiting to be written held the budget of " +
                  SaveByteCount(MSaveQueueBudget::Budget()) + "; it needs " + SaveByteCount(m_running.askedBytes);
            break;
        case MBackupRefusal::kSegmentTaken:
            why = "another save manager's segment " + std::to_string(m_segmentId) + " holds these files";
            break;
        case MBackupRefusal::kNone:
            why = initFailure != MBackupInitFailure::kNone
                      ? m_manager->InitFailureText()
                      : "its list record is not laid out: the save manager's init has not run";
            break;
        }
        WriteCannotLine(action, m_running.fileId, why.c_str());
    } catch (...) {
        // No memory even for the line: the flag says it.
    }
    return true;
}

void MBackupSegment::RunSave(const std::shared_ptr<MPendingSave>& pending)
{
    // A save whose place a newer one took writes nothing; the newer one answers for the slot.
    if (!pending->Start())
        return;
    {
        MBackupSaveData data = std::move(pending->data);
        data.call.kept = &pending->kept;
        WriteSave(data, pending->ownOutcome && IsListPrepared() ? &pending->record : nullptr);
        pending->flags = Answer();
        // Its copy and its place in the budget go here, with `data`.
    }
    pending->kept.Settle();
    pending->ran = true;
}

void MBackupSegment::SaveTask(MBackupSaveData data)
{
    const uint64_t sequence = data.call.sequence;
    WriteSave(data, nullptr);
    const MBackupFlags flags = Answer();
    HandOverFlags(sequence, flags);
}

void MBackupSegment::WriteSave(MBackupSaveData& data, std::vector<uint8_t>* record)
{
    m_running = std::move(data.call);
    if (!Refused("save", &MBackupFlags::nospace, true)) {
        RunGuarded("save", &MBackupFlags::nospace, [&] { Save(data, record); });
        if (!m_result.success && !m_running.key.Empty() && !data.scriptData.empty()) {
            // A keyed save that stopped part way may hold the record in the clear.
            data.digest.reset();
            explicit_bzero(data.scriptData.data(), data.scriptData.size());
        }
    }
}

void MBackupSegment::HandOverFlags(uint64_t sequence, const MBackupFlags& flags) noexcept
{
    if (sequence < m_flagsSequence)
        return;
    static_cast<MBackupFlags&>(*this) = flags;
    m_flagsSequence = sequence;
}

void MBackupSegment::HandOverSave(MPendingSave& pending, MBackupOutcome* outcome) noexcept
{
    if (!pending.ran)
        return;
    HandOverFlags(pending.sequence, pending.flags);
    if (outcome) {
        outcome->handed = true;
        outcome->flags = pending.flags;
        outcome->record.swap(pending.record);
    }
}

void MBackupSegment::Save(MBackupSaveData& data, std::vector<uint8_t>* slotRecord)
{
    m_result = MBackupFlags{};
    const uint8_t* record;
    uint32_t recordSize;
    if (IsListPrepared()) {
        // A digest started at the capture covers the captured bytes, not this slot record (a
        // save asked for before the layout was made).
        data.digest.reset();
        FillSlotPrefix(data);
        record = m_recordBuffer.get();
        recordSize = m_recordBufferSize;
        // For the asker that shows it, before any file is touched: a copy that cannot be had
        // fails the save with its slot as it was.
        if (slotRecord)
            slotRecord->assign(record, record + recordSize);
    } else {
        record = data.scriptData.data();
        recordSize = static_cast<uint32_t>(data.scriptData.size());
    }
    m_saveRecordSize = recordSize;
    const std::string& key = m_running.key.Text();
    bool saved;
    if (!key.empty()) {
        // The captured bytes become the file image, encrypted in place (or from the slot record
        // into them): the record is not copied again, and no plaintext copy is left behind.
        // A digest started at the capture reads the captured bytes: it stops before they change.
        data.digest.reset();
        std::vector<uint8_t>& image = data.scriptData;
        MSaveRecordEncryption encryption(record, recordSize, key, &image);
        // Never store the record in the clear under a non-zero crypt magic: no file is touched.
        if (!encryption.Ready()) {
            KeepCaptureBuffer(std::move(image));
            return;
        }
        // The digest follows the cipher piece by piece on its own thread, from a small first piece
        // on; the slot's files are settled, made and written while it ends. The cipher does not
        // digest while the thread wakes: the data file's flush, which waits for the cipher, takes
        // longer than the digest.
        std::optional<MSaveImageDigest> digest;
        if (m_running.enableMetaData)
            digest.emplace(image.data(), encryption.ImageSize(), 0);
        constexpr size_t kFirstPiece = 16 * 1024;
        constexpr size_t kPiece = 64 * 1024;
        for (size_t end = kFirstPiece; encryption.Encrypted() < encryption.ImageSize(); end += kPiece) {
            if (!encryption.EncryptUpTo(end))
                break;
            if (digest)
                digest->Advance(encryption.Encrypted());
        }
        if (encryption.Encrypted() != encryption.ImageSize()) {
            // Part of the record may still be in the clear in the buffer kept for the next save.
            digest.reset();
            encryption.Discard();
            KeepCaptureBuffer(std::move(image));
            return;
        }
        m_fileImage = image.data();
        m_fileImageSize = static_cast<uint32_t>(encryption.ImageSize());
        saved = AutoSaveCore(digest ? &*digest : nullptr);
    } else {
        m_fileImage = record;
        m_fileImageSize = recordSize;
        saved = AutoSaveCore(data.digest.get());
    }
    m_fileImage = nullptr;
    m_fileImageSize = 0;
    // The next capture writes into the kept buffer: the digest is done with it first.
    data.digest.reset();
    KeepCaptureBuffer(std::move(data.scriptData));
    if (saved)
        m_result.success = true;
}

bool MBackupSegment::AutoSaveCore(MSaveImageDigest* digest)
{
    MakeFileNames(m_running.fileId);
    MSaveFileSystem& files = m_manager->FileSystem();
    const std::string folder = m_manager->BackupFolder();
    m_result.nospace = false;
    // The line of the design says only that the save failed; the next names the file call that
    // failed it and the system's reason (a read-only folder or mount, a full disk), which is what
    // a player can mend.
    const auto failed = [&](const std::string& why) {
        m_result.nospace = true;
        Log("AutoSaveCore failed\n");
        DebugLog(0, __FILE__, __LINE__, __func__, "backup: cannot save %s: %s\n",
                 ShownInLog(folder.empty() ? m_dataPath.substr(1) : m_dataPath).c_str(), ShownInLog(why).c_str());
        return false;
    };
    // Without a folder, which the manager's init could not prepare, no file can be made: the save
    // fails as one whose file cannot be created, and the line says why there is no folder, which
    // no lack of space on the disk is.
    if (folder.empty()) {
        const std::string noFolder = m_manager->BackupFolderFailure();
        return failed(noFolder.empty() ? "no save folder: the manager's init has not prepared one" : noFolder);
    }
    // Writing over a slot that could not be settled could remove the meta file its committed
    // data needs: the save then fails and leaves every file as it is.
    const MSaveFolderLock lock(files, folder, m_running.askedAt);
    if (!lock.Held())
        return failed(lock.Failure().Text());
    MSaveFileFailure failure;
    if (!RecoverSlotFiles(files, folder, m_dataPath, m_metaPath, &failure))
        return failed(failure.Text());
    MSaveMetaFields meta;
    meta.originalSize = m_saveRecordSize;
    meta.cryptMagic = m_running.key.Empty() ? 0 : kSaveCryptMagic;
    meta.timeStamp = CurrentEpochSeconds();
    const MSlotWriteResult result =
        WriteSlotFiles(files, folder, m_dataPath, m_fileImage, m_fileImageSize, m_metaPath,
                       m_running.enableMetaData ? &meta : nullptr, digest, &failure, m_running.kept);
    if (result != MSlotWriteResult::kDone)
        return failed(failure.Text());
    return true;
}

bool MBackupSegment::AutoLoadCore(std::vector<uint8_t>* image)
{
    MakeFileNames(m_running.fileId);
    m_result.crypted = false;
    MSaveFileSystem& files = m_manager->FileSystem();
    const std::string folder = m_manager->BackupFolder();
    // The lock is held through the reads, so that another process's save cannot change the data
    // file between the meta file's read and its own.
    const MSaveFolderLock lock(files, folder, m_running.askedAt);
    if (!lock.Held() || !RecoverSlotFiles(files, folder, m_dataPath, m_metaPath)) {
        // The slot's files could not be read this time; they are all still there for the next.
        m_result.broken = true;
        return false;
    }
    const bool keyed = !m_running.key.Empty();
    MSaveMeta meta;
    if (m_running.enableMetaData) {
        std::vector<uint8_t> bytes;
        const MSaveFileSystem::ReadStatus status = files.Read(m_metaPath, kSaveMetaReadCap + 1, &bytes);
        // Only a meta file that is not there is no save: one that could not be read, or that is
        // empty or cut short (a disk that lost its last writes), sits beside what may well be the
        // player's save, which a game must not take for an empty slot and save over. The slot is
        // left as it is; the next load tries again.
        if (status == MSaveFileSystem::ReadStatus::kMissing) {
            m_result.nofile = true;
            return false;
        }
        if (status != MSaveFileSystem::ReadStatus::kOk) {
            m_result.broken = true;
            LogUnreadable(m_metaPath, files.FailureReason());
            return false;
        }
        std::string wrong;
        const std::optional<MSaveMeta> parsed = ParseSaveMeta(bytes, &wrong);
        if (!parsed) {
            m_result.broken = true;
            Log("Local Data Meta Error\n");
            LogDamaged("meta", m_metaPath, wrong);
            return false;
        }
        meta = *parsed;
        if (meta.fileVersion != kSaveMetaFileVersion) {
            m_result.broken = true;
            Log("Local Data Version Mismatch\n");
            return false;
        }
        m_result.crypted = meta.cryptMagic != 0;
        if (!keyed && meta.cryptMagic != 0) {
            m_result.broken = true;
            Log("Local Data CryptMagic Must be 0\n");
            return false;
        }
        if (keyed && meta.cryptMagic != kSaveCryptMagic) {
            m_result.broken = true;
            Log("Local Data CryptMagic Error\n");
            return false;
        }
        if (static_cast<int64_t>(meta.originalSize) != static_cast<int64_t>(RecordSize())) {
            m_result.broken = true;
            Log("Local Data Size Mismatch\n");
            return false;
        }
    }
    // One byte more than the slot can hold, so that a longer file shows as a size error.
    const size_t expected = ExpectedImageSize();
    const MSaveFileSystem::ReadStatus status = files.Read(m_dataPath, expected + 1, image);
    if (status == MSaveFileSystem::ReadStatus::kNoMemory) {
        // The file is there: reporting no save would have it saved over.
        m_result.broken = true;
        image->clear();
        Log("Local Data Error\n");
        LogUnreadable(m_dataPath, files.FailureReason());
        return false;
    }
    if (status != MSaveFileSystem::ReadStatus::kOk) {
        m_result.nofile = status == MSaveFileSystem::ReadStatus::kMissing;
        m_result.broken = !m_result.nofile;
        image->clear();
        // The same line as for an empty slot; a slot that is there but could not be read is
        // told apart by the next.
        Log("Local Data Load Error\n");
        if (m_result.broken)
            LogUnreadable(m_dataPath, files.FailureReason());
        return false;
    }
    if (m_running.enableMetaData) {
        // The digest finds accidental damage (a torn write, a bad sector, a stray edit). It is no
        // seal against deliberate edits, which can rewrite it; the stored format has no room for a
        // keyed check, and changing it would orphan every existing save.
        uint8_t digest[16];
        MCrypt::MD5Digest(image->data(), image->size(), digest);
        if (std::memcmp(digest, meta.digest, sizeof digest) != 0) {
            m_result.broken = true;
            Log("Local Data MD5 Error\n");
            // The sizes first: a file cut short or grown is what a player can see.
            const size_t size = image->size();
            if (size > expected)
                LogDamaged("data", m_dataPath, DataSizeDiffers(size, static_cast<uint32_t>(expected)));
            else if (static_cast<int64_t>(size) != meta.fileSize)
                LogDamaged("data", m_dataPath,
                           "is " + SaveByteCount(size) + "; its meta file records " + SaveByteCount(meta.fileSize));
            else
                LogDamaged("data", m_dataPath, "does not match the MD5 digest its meta file records");
            return false;
        }
    } else if (image->size() != expected) {
        m_result.broken = true;
        Log("Local Data Size Error\n");
        LogDamaged("data", m_dataPath, DataSizeDiffers(image->size(), static_cast<uint32_t>(expected)));
        return false;
    }
    return true;
}

bool MBackupSegment::RestoreRecord(std::vector<uint8_t>& image, uint32_t* count)
{
    const uint32_t n = RecordSize();
    const std::string& key = m_running.key.Text();
    if (key.empty()) {
        // A list-mode record buffer serves every slot read: a data file shorter than the record
        // (its meta file edited to match) would leave the previous slot's bytes in it, shown and
        // loaded as this slot's.
        if (IsListPrepared() && image.size() != n) {
            m_result.broken = true;
            Log("Local Data Size Error\n");
            LogDamaged("data", m_dataPath, DataSizeDiffers(image.size(), n));
            return false;
        }
        *count = static_cast<uint32_t>(std::min<size_t>(image.size(), n));
    } else {
        if (image.size() != ExpectedImageSize()) {
            m_result.broken = true;
            Log("Local Data Size Error\n");
            LogDamaged("data", m_dataPath, DataSizeDiffers(image.size(), ExpectedImageSize()));
            return false;
        }
        const size_t plainLength = DecryptSaveBufferInPlace(image.data(), image.size(), key);
        if (plainLength == 0) {
            m_result.broken = true;
            return false;
        }
        // A record of n bytes was padded to a whole number of blocks before encryption; anything
        // else decrypted under this key is not this slot's record.
        if (plainLength != RoundUp16(n)) {
            explicit_bzero(image.data(), image.size());
            m_result.broken = true;
            Log("Local Data Size Error\n");
            LogDamaged("data", m_dataPath,
                       "decrypts to " + SaveByteCount(plainLength) + ", not the " + SaveByteCount(RoundUp16(n)) +
                           " of a save of this record");
            return false;
        }
        *count = n;
    }
    // The slot record is the list screens' (never the scripts'): they read it once the load has
    // ended, on the main thread, after the task's deletion.
    if (IsListPrepared() && *count)
        std::memcpy(m_recordBuffer.get(), image.data(), *count);
    return true;
}

void MBackupSegment::LoadTask(MBackupCallFields call)
{
    MBackupLoadedRecord loaded = RunLoad(std::move(call));
    HandOver(loaded);
}

MBackupLoadedRecord MBackupSegment::RunLoad(MBackupCallFields call)
{
    m_running = std::move(call);
    MBackupLoadedRecord loaded;
    loaded.sequence = m_running.sequence;
    loaded.fileId = m_running.fileId;
    // A load that cannot run says nothing of the slot: broken, never nofile, which would have a
    // game take it for an empty slot and save over it.
    if (!Refused("load", &MBackupFlags::broken, true))
        RunGuarded("load", &MBackupFlags::broken, [&] { Load(loaded); });
    loaded.flags = Answer();
    loaded.ran = true;
    return loaded;
}

void MBackupSegment::Load(MBackupLoadedRecord& loaded)
{
    m_result = MBackupFlags{};
    // The file is read into the buffer kept for the next save's capture (when no capture holds
    // it): loading allocates nothing of the record's size either.
    std::vector<uint8_t> image;
    {
        std::lock_guard lock(m_spareMutex);
        image = std::exchange(m_spareCapture, {});
    }
    uint32_t count = 0;
    if (!AutoLoadCore(&image) || !RestoreRecord(image, &count)) {
        image.clear();
        KeepCaptureBuffer(std::move(image));
        return;
    }
    // The record stays in the buffer it was read into, for the main thread: the scripts' record
    // may be read (a script) or copied (a save asked for meanwhile) there at this very moment.
    loaded.present = true;
    loaded.keyed = !m_running.key.Empty();
    loaded.offset = IsListPrepared() ? m_prefixSize : 0;
    loaded.size = IsListPrepared() ? std::min(m_dataSize, count - std::min(count, m_prefixSize)) : count;
    loaded.bytes = std::move(image);
    loaded.bytes.resize(count);
    m_result.success = true;
}

bool MBackupSegment::HandOver(MBackupLoadedRecord& loaded, MBackupOutcome* outcome) noexcept
{
    if (!loaded.ran)
        return false;
    bool taken = false;
    // A load asked for after this one whose record is the script data already keeps it.
    if (loaded.present && loaded.sequence > m_recordSequence) {
        try {
            // The struct's bytes, freed by a script's purge, are allocated again here.
            uint8_t* data = ScriptData();
            const size_t size = std::min<size_t>(loaded.size, data ? ScriptDataSize() : 0);
            if (size)
                std::memcpy(data, loaded.bytes.data() + loaded.offset, size);
            m_recordSequence = loaded.sequence;
            taken = true;
        } catch (const std::bad_alloc&) {
            // The record is left as it was, as by any load that fails.
            loaded.flags = MBackupFlags{};
            loaded.flags.broken = true;
            WriteCannotLine("load", loaded.fileId, "not enough memory for the record it reads into");
        }
    }
    if (outcome) {
        outcome->handed = true;
        outcome->flags = loaded.flags;
        outcome->record.clear();
        try {
            if (loaded.flags.success && IsListPrepared())
                outcome->record.assign(loaded.bytes.begin(), loaded.bytes.end());
        } catch (const std::bad_alloc&) {
            // The asker cannot show the record: for it, the slot did not read.
            outcome->flags = MBackupFlags{};
            outcome->flags.broken = true;
            WriteCannotLine("load", loaded.fileId, "not enough memory for the record it shows");
        }
    }
    HandOverFlags(loaded.sequence, loaded.flags);
    Discard(loaded);
    return taken;
}

void MBackupSegment::Discard(MBackupLoadedRecord& loaded) noexcept
{
    // The plaintext of a keyed record is wiped to the buffer's end: the next capture writes into
    // this buffer only as far as its own bytes reach.
    if (loaded.keyed && loaded.bytes.capacity() > 0) {
        loaded.bytes.resize(loaded.bytes.capacity());
        explicit_bzero(loaded.bytes.data(), loaded.bytes.size());
    }
    loaded.bytes.clear();
    loaded.present = false;
    try {
        KeepCaptureBuffer(std::exchange(loaded.bytes, {}));
    } catch (...) {
        // The lock could not be had: the buffer goes.
    }
}

MBackupFlags MBackupSegment::RunDelete(MBackupCallFields call)
{
    MKeptWrite* kept = call.kept;
    m_running = std::move(call);
    if (!Refused("delete", &MBackupFlags::nofile, false))
        RunGuarded("delete", &MBackupFlags::nofile, [this] { Delete(); });
    if (kept)
        kept->Settle();
    return Answer();
}

void MBackupSegment::DeleteTask(MBackupCallFields call)
{
    const uint64_t sequence = call.sequence;
    const MBackupFlags flags = RunDelete(std::move(call));
    HandOverFlags(sequence, flags);
}

void MBackupSegment::Delete()
{
    m_result = MBackupFlags{};
    MakeFileNames(m_running.fileId);
    MSaveFileSystem& files = m_manager->FileSystem();
    const std::string folder = m_manager->BackupFolder();
    const MSaveFolderLock lock(files, folder, m_running.askedAt);
    if (!lock.Held() || !RecoverSlotFiles(files, folder, m_dataPath, m_metaPath)) {
        m_result.nofile = true;
        return;
    }
    // The two removals are the delete's commit: an end that does not wait for it keeps them from
    // starting, and the slot keeps what it held, as that end's line says.
    MKeptWrite::Commit commit(m_running.kept);
    if (!commit.Open()) {
        m_result.nofile = true;
        WriteCannotLine("delete", m_running.fileId, "the game ended without waiting for it");
        return;
    }
    // The meta file goes first: a data file without its meta file loads as missing, never as a
    // meta file describing no data.
    files.Unlink(m_metaPath);
    const bool removed = files.Unlink(m_dataPath);
    commit.Done(removed);
    if (removed) {
        m_result.success = true;
        files.SyncFolder(folder);
    } else {
        m_result.nofile = true;
    }
}

MBackupFlags MBackupSegment::RunHost()
{
    MBackupFlags flags;
    flags.success = m_variant == MBackupVariant::kAdventure;
    return flags;
}

void MBackupSegment::HostTask(std::string text)
{
    (void)text;
    const uint64_t sequence = AskSequence();
    const MBackupFlags flags = RunHost();
    Answered(sequence);
    HandOverFlags(sequence, flags);
}

std::string FormatSaveTimestamp(int64_t time)
{
    MDateTimeFields fields;
    if (time < 0 || !BreakDownLocalTime(time, fields) || fields.year < 0 || fields.year > 9999)
        return "----/--/-- --:--";
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", fields.year, fields.month, fields.day, fields.hour,
                  fields.minute);
    return text;
}
