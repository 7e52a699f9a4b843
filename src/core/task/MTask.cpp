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
