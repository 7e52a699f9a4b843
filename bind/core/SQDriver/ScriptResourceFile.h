#pragma once
// The handle through which scripts and script threads read one file: borrowed from the resource
// cache when the name is active there as raw data, else read with a file-read task of its own.
// A holder polls `done`, then reads data, size and status.
#include <atomic>
#include <cstdint>
#include <string>
#include "src/core/file/MFileReadTask.h"

struct ScriptResourceFile {
    explicit ScriptResourceFile(const std::string& name);
    ScriptResourceFile(const ScriptResourceFile&) = delete;
    ScriptResourceFile& operator=(const ScriptResourceFile&) = delete;

    bool IsDone() const { return done.load(std::memory_order_acquire) != 0; }
    int32_t Status() const { return status.load(std::memory_order_acquire); }

    // Gives the data back (freed, or released to the cache) and frees the handle. A handle whose
    // read is still running is kept until the read ends, since the reader writes into it.
    static void Release(ScriptResourceFile* file);
    // Frees the released handles whose reads have ended. Called once per frame by the driver.
    static void CollectReleased(bool force);

    const std::string name; // as asked for
    bool owned = false;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    std::atomic<int32_t> done{0};
    MFileReadStatusSlot status{kFileReadQueued};

private:
    ~ScriptResourceFile();
};
