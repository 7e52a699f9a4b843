/*
 * Keeps a queue of slot read requests and runs them one at a time. EnqueueLoad hands out an id,
 * and Main starts the front request unless suspended by putting the segment's load task and a
 * CompleteLoad call on the chain. CompleteLoad then hands the shared outcome to the item unless
 * the request was cancelled in the meantime. m_running, m_currentId and m_cancelled tie a cancel
 * to the read in flight, and m_idsInUse keeps ids unique among queued and running requests.
 */
#include "src/win/Backup/MBackupListLoadManager.h"

#include <algorithm>
#include <memory>
#include <new>

#include "src/core/task/MCallTask0.h"
#include "src/win/Backup/MBackupListItem.h"
#include "src/win/Backup/MBackupListPageHost.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MBackupSegment.h"

MBackupListLoadManager::MBackupListLoadManager(MBackupListPageHost& list) : m_list(list) {}

MBackupListLoadManager::~MBackupListLoadManager() = default;

uint32_t MBackupListLoadManager::NewRequestId()
{
    // Skips ids still in use, so a live id is not handed out twice after the counter wraps: with
    // next 5 and ids 5 and 6 in use it returns 7 and sets next to 8.
    uint32_t id = m_nextId;
    while (m_idsInUse.count(id))
        ++id;
    m_idsInUse.insert(id);
    m_nextId = id + 1;
    return id;
}

uint32_t MBackupListLoadManager::EnqueueLoad(MBackupListItem* item, int32_t fileId)
{
    const uint32_t id = NewRequestId();
    m_queue.push_back({id, item, fileId});
    return id;
}

void MBackupListLoadManager::MoveLoadToFront(uint32_t id)
{
    const auto found = std::find_if(m_queue.begin(), m_queue.end(), [id](const Request& r) { return r.id == id; });
    // Only waiting requests move; a running or unknown id is ignored.
    if (found == m_queue.end())
        return;
    const Request request = *found;
    m_queue.erase(found);
    m_queue.push_front(request);
}

void MBackupListLoadManager::CancelLoad(uint32_t id)
{
    // A running read cannot be taken off the chain, so it is only flagged; CompleteLoad then skips
    // the item and frees the id.
    if (m_running && m_currentId == id) {
        m_cancelled = true;
        return;
    }
    const auto found = std::find_if(m_queue.begin(), m_queue.end(), [id](const Request& r) { return r.id == id; });
    if (found == m_queue.end())
        return;
    // A waiting request is dropped and its id freed at once.
    m_queue.erase(found);
    m_idsInUse.erase(id);
}

bool MBackupListLoadManager::IsQueued(uint32_t id) const
{
    return std::any_of(m_queue.begin(), m_queue.end(), [id](const Request& r) { return r.id == id; });
}

std::deque<int32_t> MBackupListLoadManager::QueuedFileIds() const
{
    std::deque<int32_t> ids;
    for (const Request& request : m_queue)
        ids.push_back(request.fileId);
    return ids;
}

bool MBackupListLoadManager::IsSuspendedAndIdle()
{
    // The chain holds the running read's background task and its completion call.
    return m_suspended && GetChain().IsEmpty();
}

void MBackupListLoadManager::Main()
{
    // Starts at most one request per call.
    if (m_suspended || m_queue.empty())
        return;
    MBackupSegment* segment = m_list.Segment();
    const Request request = m_queue.front();
    m_queue.pop_front();
    m_currentId = request.id;
    m_currentItem = request.item;
    m_currentFileId = request.fileId;
    // The current request, the flags and a fresh outcome are all set before any task is queued,
    // because CompleteLoad may run right here below.
    m_running = true;
    m_cancelled = false;
    *m_outcome = MBackupOutcome{};
    if (!segment) {
        // Nothing to read from: the request completes as a read that found no data.
        AppendToChain(new MCallTask0<MBackupListLoadManager>(this, &MBackupListLoadManager::CompleteLoad));
        return;
    }
    // The load task reads the file id from the segment, so it is set on the main thread before the
    // task is queued.
    segment->fileId = request.fileId;
    // The completion first: a read queued without it would leave the loader waiting for ever. A
    // read that cannot be asked for (no memory for its tasks) fails alone, as a refused one, and
    // its slot shows so at once.
    std::unique_ptr<MTask> complete(
        new (std::nothrow) MCallTask0<MBackupListLoadManager>(this, &MBackupListLoadManager::CompleteLoad));
    MTask* load = nullptr;
    if (complete)
        load = segment->Manager()->QueueOrFail(MBackupOperation::kLoad, segment, m_outcome);
    else
        segment->FailUnasked(MBackupOperation::kLoad, m_outcome.get());
    // With no load task, CompleteLoad runs now, and the item gets whatever outcome the failure
    // path left in m_outcome.
    if (!load) {
        CompleteLoad();
        return;
    }
    // Load first and completion second in one chain, so CompleteLoad reads the outcome only after
    // the load is done.
    AppendToChain(load);
    AppendToChain(complete.release());
}

void MBackupListLoadManager::CompleteLoad()
{
    // The id is freed whether or not the request was cancelled; the item is reached only when no
    // cancel came in, and is forgotten afterwards.
    m_idsInUse.erase(m_currentId);
    m_running = false;
    if (!m_cancelled && m_currentItem)
        m_currentItem->OnRecordLoaded(*m_outcome);
    m_currentItem = nullptr;
}

MTask* MBackupListLoadManager::NewSuspendTask() { return new MBackupListLoadManagerSuspendTask(this); }

void MBackupListLoadManagerSuspendTask::Update()
{
    // The first update only sets the suspended flag, so Main starts nothing new; later updates
    // wait until the running read and its completion have left the chain.
    if (m_step++ == 0) {
        m_loader->Suspend();
        return;
    }
    if (m_loader->IsSuspendedAndIdle())
        Finish();
}
