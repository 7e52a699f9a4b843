#pragma once
// The slot loader of a save and load list screen: reads the slot record of every shown slot from
// its save file on background worker 2, one slot at a time, so that the pages fill in while the
// player browses. Requests wait in a queue (the shown page's first, see MoveLoadToFront); a
// request whose slot is cleared is cancelled: a waiting one is dropped, a running one completes
// without reaching its item.
//
// A read is a full load of the segment (its file id, result flags, record buffer and script
// data): the loader sets the file id on the main thread, runs the segment's LoadTask in a
// background task on its chain and calls CompleteLoad after it in the same chain, so the main
// thread reads the outcome only once the worker has finished. The list's suspend task keeps new
// reads from starting while the list itself saves, loads or deletes.
//
// Owned by the list's child set. Items and the list call it on the main thread only; the queue
// and the ids in use are never touched elsewhere. The adventure list uses the same class
// (MAdvBackupListLoadManager): its segments load with the same LoadTask. The list deletes it
// before its panels (it is the first of the list's children).
#include <cstdint>
#include <deque>
#include <memory>
#include <set>

#include "src/win/Backup/MBackupListPages.h"
#include "src/win/Backup/MBackupSegment.h"

class MBackupListItem;
class MBackupListPageHost;

class MBackupListLoadManager : public MBackupListLoader {
public:
    explicit MBackupListLoadManager(MBackupListPageHost& list);
    ~MBackupListLoadManager() override;

    // DispatchLoadState: starts the front request unless suspended.
    void Main() override;

    // Appends a read of `fileId` for `item` at the back of the queue; returns its request id.
    uint32_t EnqueueLoad(MBackupListItem* item, int32_t fileId) override;
    // Moves a waiting request to the front; nothing when no waiting request has this id.
    void MoveLoadToFront(uint32_t id) override;
    // A running request completes without reaching its item; a waiting one is dropped.
    void CancelLoad(uint32_t id) override;
    void ResumeLoads() override { m_suspended = false; }
    // A MBackupListLoadManagerSuspendTask of this loader.
    MTask* NewSuspendTask() override;
    // Suspended, and no read left in the chain.
    bool IsSuspendedAndIdle();
    void Suspend() { m_suspended = true; }

    bool IsSuspended() const { return m_suspended; }
    // A read started and has not completed yet.
    bool IsReadRunning() const { return m_running; }
    size_t QueuedCount() const { return m_queue.size(); }
    // The ids of the queued and running requests.
    const std::set<uint32_t>& IdsInUse() const { return m_idsInUse; }
    // Whether a waiting request has this id.
    bool IsQueued(uint32_t id) const;
    // The file ids of the waiting requests, first to be read first.
    std::deque<int32_t> QueuedFileIds() const;

private:
    struct Request {
        uint32_t id;
        MBackupListItem* item;
        int32_t fileId;
    };

    uint32_t NewRequestId();
    // Main thread, once the background read has finished.
    void CompleteLoad();

    MBackupListPageHost& m_list;
    uint32_t m_currentId = 0;
    MBackupListItem* m_currentItem = nullptr;
    int32_t m_currentFileId = 0;
    // From the dispatch of a read until its completion: only then does a cancel of the current id
    // reach the running read (an id may come back once the counter has wrapped).
    bool m_running = false;
    bool m_cancelled = false;
    bool m_suspended = false;
    std::deque<Request> m_queue;
    // What the running read did, handed over when its task goes: the read's own flags and record,
    // whatever operation of the segment a script asked for after it.
    std::shared_ptr<MBackupOutcome> m_outcome = std::make_shared<MBackupOutcome>();
    uint32_t m_nextId = 0;
    std::set<uint32_t> m_idsInUse;
};

// Appended by the list to its chain before its own save, load, delete, reset or close: its first
// update suspends the loader, and it finishes once no read is left in the loader's chain.
class MBackupListLoadManagerSuspendTask : public MTask {
public:
    explicit MBackupListLoadManagerSuspendTask(MBackupListLoadManager* loader) : m_loader(loader) {}
    void Update() override;

private:
    MBackupListLoadManager* m_loader;
    uint32_t m_step = 0;
};
