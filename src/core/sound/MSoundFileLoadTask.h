#pragma once
// The tasks that read a sound file or archive document, in the manager's serial load set: from
// a file reader of the engine, or through the script resource cache while the scripts have it
// connected. The result and status slots belong to the file or archive that asked; they are
// written on the reader's side and read on the main thread after the task has finished.
#include <cstdint>
#include <memory>
#include <string>

#include "src/core/file/MFileReadTask.h"
#include "src/core/task/MTask.h"

class PSBObject;

class MSoundFileLoadTask : public MTask {
public:
    ~MSoundFileLoadTask() override;
    // Stops the read (status 3) and finishes.
    virtual void Cancel() = 0;
    // `*link` is cleared when the task goes, so its requester never cancels a deleted task.
    void SetBackLink(MSoundFileLoadTask** link) { m_link = link; }

private:
    MSoundFileLoadTask** m_link = nullptr;
};

class MSoundFileLoadFromFileTask : public MSoundFileLoadTask {
public:
    // Queues the read on `reader` (owned from now on; null: the read fails at once).
    MSoundFileLoadFromFileTask(MFileReadTask* reader, const std::string& name, PSBObject** result,
                               MFileReadStatusSlot* status);
    ~MSoundFileLoadFromFileTask() override;
    void Update() override;
    void Cancel() override;

private:
    std::unique_ptr<MFileReadTask> m_reader;
    uint32_t m_requestId = 0;
    MFileReadStatusSlot* m_status;
};

class MSoundFileLoadFromCacheTask : public MSoundFileLoadTask {
public:
    // `release` is the requester's record of the cache reference it holds; a cancel that gives
    // the reference back clears it, so the requester does not give it back twice.
    MSoundFileLoadFromCacheTask(const std::string& name, PSBObject** result, MFileReadStatusSlot* status,
                                void (**release)(const std::string&))
        : m_name(name),
          m_result(result),
          m_status(status),
          m_release(release)
    {}
    void Update() override;
    void Cancel() override;

private:
    // The hooks went away while the read was queued: nothing can be fetched or released.
    bool HooksGone();

    std::string m_name;
    PSBObject** m_result;
    MFileReadStatusSlot* m_status;
    void (**m_release)(const std::string&);
};
