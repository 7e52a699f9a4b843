/*
 * Opens a script file in one of two ways: by borrowing bytes the resource cache already holds, or
 * by queuing a driver file-read task that fills the handle's data, size, status and done fields.
 * Release and CollectReleased put off deleting a handle until any such read has ended, because the
 * task writes into it.
 */
#include "bind/core/SQDriver/ScriptResourceFile.h"

#include <cstdlib>
#include <vector>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/resource/ResourceManager.h"

namespace {
std::vector<ScriptResourceFile*>& Released()
{
    static std::vector<ScriptResourceFile*> list;
    return list;
}
} // namespace

ScriptResourceFile::ScriptResourceFile(const std::string& name) : name(name)
{
    ResourceManager* cache = ResourceManager::Current();
    uint32_t kind = 0;
    uint8_t* bytes = nullptr;
    uint32_t bytesSize = 0;
    if (cache && cache->Find(name, &kind, nullptr, &bytes, &bytesSize)) {
        // Active as raw data: borrowed. Active as a document (or with a failed read): there are
        // no script bytes, which is a failed read rather than an empty script.
        if (kind == kResourceBinary && bytes) {
            data = bytes;
            size = bytesSize;
            // Paired with ReleaseByPointer in the destructor, which takes that path because owned
            // stays false.
            cache->AddRefByPointer(bytes);
            status.store(kFileReadDone, std::memory_order_release);
        } else {
            status.store(kFileReadFailed, std::memory_order_release);
        }
        done.store(1, std::memory_order_release);
        return;
    }
    // Set before the task exists, so the destructor treats any data the read stores as its own and
    // frees it with std::free.
    owned = true;
    SQDriver* driver = SQDriver::GetInstance();
    MFileReadTask* task = driver ? driver->CreateFileReadTask() : nullptr;
    if (!task) {
        status.store(kFileReadFailed, std::memory_order_release);
        done.store(1, std::memory_order_release);
        return;
    }
    // The file requested is the name with ".m" appended; name itself keeps the name exactly as it
    // was given.
    task->AddRequest(name + ".m", reinterpret_cast<void**>(&data), &size, &status, true, kFileReadBytes);
    task->SetFinishFlag(&done);
    driver->AppendChild(task);
}

ScriptResourceFile::~ScriptResourceFile()
{
    if (!data)
        return;
    if (owned) {
        std::free(data);
    } else if (ResourceManager* cache = ResourceManager::Current()) {
        cache->ReleaseByPointer(data);
    }
}

void ScriptResourceFile::Release(ScriptResourceFile* file)
{
    if (!file)
        return;
    if (file->IsDone())
        delete file;
    else
        Released().push_back(file);
}

void ScriptResourceFile::CollectReleased(bool force)
{
    auto& list = Released();
    for (size_t i = 0; i < list.size();) {
        if (force || list[i]->IsDone()) {
            delete list[i];
            // i is not advanced after an erase, because the next handle has moved into position i.
            list.erase(list.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}
