#include "src/core/task/MTask.h"

#include "src/core/task/MThreadPool.h"

MThreadTask::~MThreadTask()
{
    if (m_queued.load(std::memory_order_relaxed))
        MThreadPool::Instance().RemoveJob(this);
    if (m_deferred.load(std::memory_order_relaxed))
        MThreadPool::Instance().RemoveDeferred(this);
}

void MThreadTask::QueueOnPool()
{
    // A task the walk reaches twice before the join (run by its set and by an owner that runs it
    // on the spot as well) keeps its one job: two jobs of one task would run on two threads at
    // once, both writing the task's data. Only the main thread queues, outside the join (the only
    // time a worker clears the flag): a load and a store do, without a locked exchange.
    if (m_queued.load(std::memory_order_relaxed))
        return;
    m_queued.store(true, std::memory_order_relaxed);
    MThreadPool::Instance().Enqueue(&MThreadPool::RunJobEntry, this, &averageCost);
}

void MThreadTask::QueueDeferred()
{
    m_deferred.store(true, std::memory_order_relaxed);
    MThreadPool::Instance().EnqueueDeferred(&MThreadPool::DeferredEntry, this);
}

void MTask::ThreadRun()
{
    if (IsActive())
        Update();
}

void MTask::Draw(int /*arg*/) {}
