#pragma once
// The queued file reader. An MFileReadTask is a process that owns a queue of read requests, waits
// until pending archive mounts are registered, then hands its queue to a background worker, where
// the requests are read one after another. Each result (a byte buffer or a parsed PSB document)
// and a status are written into slots that the requester owns and polls on the main thread.
//
// The platform-independent part lives here; opening, reading, the container test and unpacking are
// virtual operations of the platform reader (MDiskFileReadTask).
//
// The module (orvek_file) also holds: the queue, whose sorter moves one request in constant time
// (MFileReadQueue.h); path normalisation, the ordered search directories and the
// base directories by kind, with IsConfinedRelativePath for names from outside (MFileSystem.h);
// archive mounts (MArchiveMount.h); containers (MFileContainer.h); file facts (MFileInfo.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/file/MFileReadQueue.h"
#include "src/core/task/MProcess.h"

class PSBObject;

// Values written into a request's status slot.
enum MFileReadStatus : int32_t {
    kFileReadQueued = 0,
    kFileReadDone = 1,
    kFileReadFailed = 2,
    kFileReadCancelled = 3,
    kFileReadUnpackFailed = 4,
};

// The requester's status slot: written on the worker (release, after the result), read on the main
// thread (acquire) before the result is looked at.
using MFileReadStatusSlot = std::atomic<int32_t>;

// What a request delivers.
enum MFileReadKind : uint32_t {
    kFileReadBytes = 0,    // a malloc'ed buffer (freed with free by the requester) and its size
    kFileReadDocument = 1, // a PSBObject* that adopts the read buffer (deleted by the requester)
};

// Reset lists every field: a field added here is added there too.
struct MFileReadRequest {
    uint32_t id = 0;
    std::string path;          // normalised; the archive body path once redirected
    std::string name;          // the path as requested; set when resolved; names the file for descrambling
    std::string archivePrefix; // set when redirected into an archive
    void** resultSlot = nullptr;
    uint32_t* sizeSlot = nullptr;
    MFileReadStatusSlot* statusSlot = nullptr;
    bool unpack = false;
    uint32_t kind = kFileReadBytes;
    uint64_t offset = 0;
    uint64_t size = 0; // 0: the whole file, or the whole entry
    bool keepHandle = false;
    bool resolved = false;
    // Set when the request was redirected into an archive entry: the end of the entry in the body,
    // which no read of this request may pass.
    bool bounded = false;
    uint64_t boundEnd = 0;
    // Set to true (before the status) when the bytes were a container that this task's key
    // descrambled and that then unpacked: the key is the one it was packed with.
    std::atomic<bool>* descrambledSlot = nullptr;

    // Back to a new request's values; the texts keep their room for the next path.
    void Reset();
};

// An attachable ordering policy for the queue (the resource cache installs one).
class MFileReadTaskSorter {
public:
    virtual ~MFileReadTaskSorter() = default;
    virtual void Sort(MFileReadQueue& queue) = 0;
};

class MFileReadTask : public MProcess {
public:
    MFileReadTask();
    ~MFileReadTask() override;

    // Queues a read of path (normalised here). Writes 0 (queued) to the status slot. Returns the
    // request id, unique within this task and counting from 0.
    uint32_t AddRequest(const std::string& path, void** resultSlot, uint32_t* sizeSlot, MFileReadStatusSlot* statusSlot,
                        bool unpack, uint32_t kind);
    // Narrows a still-queued request to size bytes from offset (size 0: to the end of the file or
    // entry). Returns false when the request is no longer queued.
    bool SetRequestRange(uint32_t id, uint64_t offset, uint64_t size);
    // Gives a still-queued request the slot told whether its bytes unpacked after the descrambling
    // (see MFileReadRequest). Returns false when the request is no longer queued.
    bool SetRequestDescrambledSlot(uint32_t id, std::atomic<bool>* slot);
    // Writes 3 (cancelled) and drops the request when it is still queued; a request the worker
    // has taken cannot be cancelled.
    bool CancelRequest(uint32_t id);
    // Orders the queue with the attached sorter, or with the virtual SortQueue(queue).
    void SortQueue();
    // Replaces (and deletes) the previous sorter.
    void AttachSorter(std::unique_ptr<MFileReadTaskSorter> sorter);

    // A persistent task stays alive when its queue is empty and starts a new batch whenever
    // requests arrive; its owner sorts the queue.
    void SetPersistent(bool persistent) { m_persistent = persistent; }
    // Set to 1 when the task finishes.
    void SetFinishFlag(std::atomic<int32_t>* flag) { m_finishFlag = flag; }
    // The reader of the mount process does not wait for mounts (it is what they wait for).
    void SetMountWait(bool wait) { m_mountWait = wait; }

    bool IsTaskFinished() const { return m_finished.load(std::memory_order_acquire); }
    bool HasFailed() const { return m_failed.load(std::memory_order_acquire); }
    size_t QueuedCount() const;

    // Processes the queue on the background worker (the body of the batch's background job).
    void ProcessRequests();
    // Redirects a request into a mounted archive when one holds its name (see MArchiveMount.h).
    static void ResolveArchivePath(MFileReadRequest& request);
    // Descrambles a container's bytes with this task's archive key and key-block length; false when
    // there was nothing to descramble (no key, or the bytes are no container).
    bool Descramble(uint8_t* bytes, uint32_t size, const std::string& requestName);

    // A new reader of the same platform kind; the mount process reads archive indexes with it.
    virtual MFileReadTask* CreateSiblingTask() = 0;

    // The key and key-block length every task copies when it is created; set once at start-up by
    // the game host. Block length 0 turns descrambling off.
    static void SetDefaultArchiveKey(const std::string& key, uint32_t blockLength);
    static std::string GetDefaultArchiveKey();
    static uint32_t GetDefaultKeyBlockLength();
    const std::string& GetArchiveKey() const { return m_archiveKey; }
    uint32_t GetKeyBlockLength() const { return m_keyBlockLength; }

    // The worker that runs this task's batches.
    static constexpr uint32_t kWorkerIndex = 2;

    // The process's pass, and the next step at once when the chain emptied during it (see the
    // definition).
    void Update() override;

protected:
    void Main() override;

    virtual bool AllowBackground() { return true; }
    virtual bool CanFinish() { return true; }
    virtual void SortQueue(MFileReadQueue& queue) { (void)queue; }
    // Told how many requests were still queued when a non-persistent task finished; they are
    // dropped with status 3 (cancelled) so that no requester waits for them forever.
    virtual void OnRequestsDropped(size_t count) { (void)count; }
    // Starts reading one request. A failure shows as WaitComplete returning false.
    virtual void ReadRequest(MFileReadRequest& request) = 0;
    // Ends the started read: true with the buffer (malloc'ed) and its size when it delivered.
    virtual bool WaitComplete(uint8_t** buffer, uint32_t* size) = 0;
    virtual bool IsContainer(const uint8_t* bytes, uint32_t size) = 0;
    // Called on the worker once a batch has delivered its last request.
    virtual void EndBatch() {}
    // 0 success, 1 out of memory, 2 not a container or damaged.
    virtual int Unpack(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize, uint32_t requestId) = 0;
    virtual void OnFatal(int code) { (void)code; }

    // Deletes the running batch, waiting for its worker to return. Platform readers call it first in
    // their destructors, so that no batch uses their members while they are torn down.
    void StopBatch();

private:
    using Step = void (MFileReadTask::*)();
    void StepMain();
    void StepFinishing();
    void StepFailed();

    // Takes the next queued request; finished (when not null) goes back to the pool in the same
    // lock.
    MFileReadRequest* TakeNextRequest(MFileReadRequest* finished);
    // Requests come from blocks the task owns and go back to its free list when done: a batch of
    // small reads makes no allocation per request, and no request is freed on another thread
    // than the one that made it. Under the request mutex.
    MFileReadRequest* NewRequestLocked();
    void ReleaseRequestLocked(MFileReadRequest* request);
    void StartRead(MFileReadRequest& request);
    // Descrambles, unpacks and delivers one read that arrived; the caller releases the request.
    void FinishRequest(MFileReadRequest& request, uint8_t* buffer, uint32_t size);
    static void WriteStatus(MFileReadRequest& request, MFileReadStatus status);

    Step m_step = &MFileReadTask::StepMain;
    MFileReadQueue m_queue;
    std::vector<std::unique_ptr<MFileReadRequest[]>> m_requestBlocks;
    std::vector<MFileReadRequest*> m_freeRequests;
    size_t m_requestCapacity = 0;
    bool m_askedBackground = false;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int32_t>* m_finishFlag = nullptr;
    mutable std::mutex m_requestMutex;
    bool m_persistent = false;
    uint32_t m_nextId = 0;
    std::unique_ptr<MFileReadTaskSorter> m_sorter;
    std::string m_archiveKey;
    uint32_t m_keyBlockLength = 0;
    bool m_mountWait = true;
};

// The process-wide automatic texture extraction switch (on at start): while on, documents are
// delivered as textured documents made by the installed factory, so their pictures become
// textures on the reading worker. Without a factory a plain PSBObject is delivered.
void SetPSBTexAutoExtract(bool on);
bool GetPSBTexAutoExtract();
// The rendering side installs its maker of textured documents here: it adopts the buffer exactly
// as PSBObject does in adopt mode and is deleted through a PSBObject pointer.
using MTexturedDocumentFactory = PSBObject* (*)(uint8_t* data, uint32_t size, const std::string& name);
void SetTexturedDocumentFactory(MTexturedDocumentFactory factory);
