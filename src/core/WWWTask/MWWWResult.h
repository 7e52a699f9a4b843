#pragma once
// The outcome of the requests of one script object, shared by the object and every task it
// started (std::shared_ptr), so that a task still running when the object goes writes into a
// record that is still alive.
//
// Threads: a request task writes state, status, body and headers on a request worker while the
// request ends; the main thread reads the body only once no task is queued any more, reads the
// header block at any time under its mutex, and writes the counters (they are copied from the
// request on the main thread).
// Body and header block are guarded by the record's mutex; state and status are atomic.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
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
    // Gives back what the share holds past `bytes` (nothing when it holds no more).
    void ShrinkTo(size_t bytes);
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

// A body kept in memory with its share of the budget. Assigning another body frees the bytes this
// one held with its share: a string assigned a short one would keep its old buffer (the library
// copies a short text into it), and a record reset to an empty body would hold a whole body's
// memory past its share.
struct MWWWBody {
    std::string bytes;
    MWWWBodyShare share;

    MWWWBody() = default;
    MWWWBody(MWWWBody&&) noexcept = default;
    MWWWBody& operator=(MWWWBody&& other) noexcept
    {
        if (this != &other) {
            const MWWWBody old(std::move(*this)); // takes the buffer (a move never copies into one)
            bytes = std::move(other.bytes);
            share = std::move(other.share);
        }
        return *this;
    }
    // A finished body keeps no room it did not use, and its share no more than it keeps.
    void Fit()
    {
        bytes.shrink_to_fit(); // non-binding: a failed reallocation keeps the buffer as it is
        share.ShrinkTo(bytes.capacity());
    }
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

    // Each start: succeeded with nothing, the header block of the last success kept.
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
    // A copy of the body (tests); a script's getter reads it in place (ReadBody) and makes its one copy.
    std::string GetBody() const
    {
        std::lock_guard lock(m_mutex);
        return m_body.bytes;
    }
    // Calls `read` with the body in place, under the record's mutex.
    template <class Read>
    void ReadBody(Read&& read) const
    {
        std::lock_guard lock(m_mutex);
        read(std::string_view(m_body.bytes));
    }

    // The value of the last header whose name, in any case, is `lowerName` (lower-case); false when
    // absent.
    bool FindHeader(const std::string& lowerName, std::string& value) const;
    // Keeps the header block of the last success (name, zero byte, value, zero byte, ...; an empty
    // name ends it) with its share of the memory budget, which it gives back when a later success
    // replaces it or the record goes: the lines are kept as they came, and looked up by FindHeader.
    void SetHeaders(MWWWBody block)
    {
        std::lock_guard lock(m_mutex);
        m_headers = std::move(block);
    }
    // The bytes the header block holds (tests).
    size_t HeaderBytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_headers.bytes.size();
    }

private:
    mutable std::mutex m_mutex;
    MWWWBody m_headers; // the header block of the last success
    MWWWBody m_body;
};
