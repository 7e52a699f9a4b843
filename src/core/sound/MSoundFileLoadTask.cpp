#include "src/core/sound/MSoundFileLoadTask.h"

#include "src/core/sound/MSoundResourceCacheHooks.h"

MSoundFileLoadTask::~MSoundFileLoadTask()
{
    if (m_link && *m_link == this)
        *m_link = nullptr;
}

MSoundFileLoadFromFileTask::MSoundFileLoadFromFileTask(MFileReadTask* reader, const std::string& name,
                                                       PSBObject** result, MFileReadStatusSlot* status)
    : m_reader(reader),
      m_status(status)
{
    if (!m_reader) {
        if (m_status)
            m_status->store(kFileReadFailed, std::memory_order_release);
        return;
    }
    m_requestId =
        m_reader->AddRequest(name, reinterpret_cast<void**>(result), nullptr, status, false, kFileReadDocument);
}

// The reader goes with the task (its batch is stopped by its own destructor).
MSoundFileLoadFromFileTask::~MSoundFileLoadFromFileTask() = default;

void MSoundFileLoadFromFileTask::Update()
{
    if (!m_reader) {
        Finish();
        return;
    }
    if (m_reader->IsActive())
        MTask::Run(*m_reader);
    if (m_reader->IsFinished())
        Finish();
}

void MSoundFileLoadFromFileTask::Cancel()
{
    // A read the worker has taken already cannot be cancelled: it ends when the reader goes
    // with this task, and whatever it delivered is deleted with its requester.
    if (m_reader)
        m_reader->CancelRequest(m_requestId);
    if (m_status)
        m_status->store(kFileReadCancelled, std::memory_order_release);
    Finish();
}

bool MSoundFileLoadFromCacheTask::HooksGone()
{
    if (MSoundResourceCacheHooks::Get().IsConnected())
        return false;
    if (m_status)
        m_status->store(kFileReadCancelled, std::memory_order_release);
    Finish();
    return true;
}

void MSoundFileLoadFromCacheTask::Update()
{
    if (HooksGone())
        return;
    PSBObject* document = nullptr;
    if (!MSoundResourceCacheHooks::Get().fetch(m_name, &document))
        return;
    *m_result = document;
    if (m_status)
        m_status->store(document ? kFileReadDone : kFileReadFailed, std::memory_order_release);
    Finish();
}

void MSoundFileLoadFromCacheTask::Cancel()
{
    if (HooksGone())
        return;
    MSoundResourceCacheHooks::Get().unload(m_name);
    if (m_release)
        *m_release = nullptr;
    if (m_status)
        m_status->store(kFileReadCancelled, std::memory_order_release);
    Finish();
}
