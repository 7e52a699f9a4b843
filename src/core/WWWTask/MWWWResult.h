#pragma once
// The outcome of the requests of one script object, shared by the object and every task it
// started (std::shared_ptr), so that a task still running when the object goes writes into a
// record that is still alive.
//
// Threads: a request task writes state, status, body and headers on a request worker while the
// request ends; the main thread reads the body only once no task is queued any more, reads the
// header map at any time under its mutex, and writes the counters (they are copied from the
// request on the main thread).
// Body and header map are guarded by the record's mutex; state and status are atomic.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct MWWWResult {
    static constexpr int32_t kSucceeded = 0;
    static constexpr int32_t kRunningOrFailed = 1;
    static constexpr int32_t kCanceled = 2;

    std::atomic<int32_t> state{kRunningOrFailed};
    std::atomic<int32_t> status{0}; // HTTP status (206 reported as 200), -1 without a response
    int64_t totalSize = 0;          // -1 while a request has not reported it
    uint64_t downloaded = 0;
    uint64_t saved = 0;
    uint64_t lastModified = 0;

    // Each start: succeeded with nothing, the header map of the last success kept.
    void Reset()
    {
        state.store(kSucceeded);
        status.store(0);
        SetBody(std::string());
        totalSize = 0;
        downloaded = 0;
        saved = 0;
        lastModified = 0;
    }

    // The body of the last successful request. Under the record's mutex: a new start resets the
    // record on the main thread while an earlier request may still be ending on the worker.
    void SetBody(std::string bytes)
    {
        std::lock_guard lock(m_mutex);
        m_body = std::move(bytes);
    }
    std::string GetBody() const
    {
        std::lock_guard lock(m_mutex);
        return m_body;
    }

    // The value of the header whose lower-cased name is `lowerName`; false when absent.
    bool FindHeader(const std::string& lowerName, std::string& value) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_headers.find(lowerName);
        if (it == m_headers.end())
            return false;
        value = it->second;
        return true;
    }
    // Replaces the map with the pairs of a raw header block (name, zero, value, zero, ...; an empty
    // name ends it), names lower-cased, a later pair replacing an earlier one of the same name.
    void SetHeadersFromBlock(const std::string& block);

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_headers;
    std::string m_body;
};
