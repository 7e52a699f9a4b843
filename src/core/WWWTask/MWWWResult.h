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
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

// A share of the one budget for every body the HTTP client keeps in memory (WWWObject's, while it
// arrives, and a result record's, while its script object keeps it), so that bodies of requests
// running at once, or kept by many objects, never add up past what a player's machine affords.
// Held with its body and given back when the body goes. Thread-safe.
class MWWWBodyShare {
public:
    MWWWBodyShare() = default;
    MWWWBodyShare(MWWWBodyShare&& other) noexcept : m_bytes(std::exchange(other.m_bytes, 0)) {}
    MWWWBodyShare& operator=(MWWWBodyShare&& other) noexcept
    {
        if (this != &other) {
            Release();
            m_bytes = std::exchange(other.m_bytes, 0);
        }
        return *this;
    }
    ~MWWWBodyShare() { Release(); }

    // Makes the share `bytes` large; false, the share as it was, when the budget has not that much
    // left.
    bool GrowTo(size_t bytes);
    size_t Bytes() const { return m_bytes; }
    void Release();

    // The budget (bytes), and what all shares hold now.
    static size_t Budget();
    static size_t InUse();
    // Another budget (a test's own); the one before it.
    static size_t SetBudget(size_t bytes);

private:
    size_t m_bytes = 0;
};

// A body kept in memory with its share of the budget.
struct MWWWBody {
    std::string bytes;
    MWWWBodyShare share;
};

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
        SetBody(MWWWBody());
        totalSize = 0;
        downloaded = 0;
        saved = 0;
        lastModified = 0;
    }

    // The body of the last successful request. Under the record's mutex: a new start resets the
    // record on the main thread while an earlier request may still be ending on the worker.
    void SetBody(MWWWBody body)
    {
        std::lock_guard lock(m_mutex);
        m_body = std::move(body);
    }
    std::string GetBody() const
    {
        std::lock_guard lock(m_mutex);
        return m_body.bytes;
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
    MWWWBody m_body;
};
