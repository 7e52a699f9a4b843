#include "src/app/MallocOperatorNew.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace {

// The blocks the watched thread was given and has not given back, so that a free on any thread
// counts exactly those: open addressing with linear probing, its slots from malloc (never from
// operator new, which is what is being counted).
class BlockRecord {
public:
    // False when the record cannot grow to take `p`.
    bool Add(void* p)
    {
        if ((m_count + 1) * 2 > m_capacity && !Grow())
            return false;
        Insert(p);
        return true;
    }

    bool Remove(void* p)
    {
        if (m_count == 0)
            return false;
        size_t i = Home(p);
        while (m_slots[i] != p) {
            if (!m_slots[i])
                return false;
            i = (i + 1) & (m_capacity - 1);
        }
        // Backward-shift deletion: each entry after the hole that could sit in it moves there, so
        // that no search stops at the hole before reaching its entry.
        for (size_t next = (i + 1) & (m_capacity - 1); m_slots[next]; next = (next + 1) & (m_capacity - 1)) {
            const size_t home = Home(m_slots[next]);
            const bool homeAfterHole = i <= next ? (i < home && home <= next) : (i < home || home <= next);
            if (!homeAfterHole) {
                m_slots[i] = m_slots[next];
                i = next;
            }
        }
        m_slots[i] = nullptr;
        --m_count;
        return true;
    }

    void Clear()
    {
        std::free(m_slots);
        m_slots = nullptr;
        m_capacity = 0;
        m_count = 0;
    }

    // Room for a few tens of thousands of blocks, taken when the watch is set: a test that limits
    // the process's memory afterwards does not pay for the record's first growth.
    bool Reserve() { return m_capacity != 0 || Grow(); }

private:
    size_t Home(const void* p) const
    {
        // Fibonacci hashing of the address without its alignment bits.
        const uint64_t h = (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> (64 - m_bits));
    }

    void Insert(void* p)
    {
        size_t i = Home(p);
        while (m_slots[i])
            i = (i + 1) & (m_capacity - 1);
        m_slots[i] = p;
        ++m_count;
    }

    bool Grow()
    {
        const unsigned bits = m_capacity ? m_bits + 1 : 16;
        void** slots = static_cast<void**>(std::calloc(size_t{1} << bits, sizeof(void*)));
        if (!slots)
            return false;
        void** old = m_slots;
        const size_t oldCapacity = m_capacity;
        m_slots = slots;
        m_bits = bits;
        m_capacity = size_t{1} << bits;
        m_count = 0;
        for (size_t i = 0; i < oldCapacity; ++i) {
            if (old[i])
                Insert(old[i]);
        }
        std::free(old);
        return true;
    }

    void** m_slots = nullptr;
    size_t m_capacity = 0;
    unsigned m_bits = 0;
    size_t m_count = 0;
};

// Set and read under g_recordMutex, besides the lock-free reads that let the unwatched path skip
// it. The watched thread has its own copy, so that the lock-free check never reads a watch: the
// one it would read may be switched and gone before it is used.
std::atomic<orvek::AllocationWatch*> g_watch{nullptr};
std::atomic<std::thread::id> g_watchedThread{};
std::mutex g_recordMutex;
BlockRecord g_record;

// Set by SetAllocationsUncounted on the thread it names.
thread_local bool t_uncounted = false;

void* Allocate(std::size_t size)
{
    if (t_uncounted || !g_watch.load(std::memory_order_acquire) ||
        g_watchedThread.load(std::memory_order_acquire) != std::this_thread::get_id())
        return std::malloc(size ? size : 1);
    // The watch is taken, counted down and counted on under the lock that switches it: one
    // switched since the check above is not counted on, nor is a watch that is gone.
    std::lock_guard lock(g_recordMutex);
    orvek::AllocationWatch* watch = g_watch.load(std::memory_order_relaxed);
    if (!watch || watch->thread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return std::malloc(size ? size : 1);
    if (watch->untilFailure.load(std::memory_order_relaxed) >= 0 &&
        watch->untilFailure.fetch_sub(1, std::memory_order_relaxed) == 0) {
        watch->failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (!p)
        return nullptr;
    if (!g_record.Add(p)) {
        // No room to record it: given as the allocation failing, rather than as a block that its
        // free would leave counted for good.
        std::free(p);
        return nullptr;
    }
    watch->blocksHeld++;
    return p;
}

void Free(void* p) noexcept
{
    if (p && g_watch.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_recordMutex);
        // Out of the record before the block goes back: its address may be given out again at once.
        orvek::AllocationWatch* watch = g_watch.load(std::memory_order_relaxed);
        if (watch && g_record.Remove(p))
            watch->blocksHeld--;
    }
    std::free(p);
}

} // namespace

namespace orvek {

void WatchAllocations(AllocationWatch* watch, std::thread::id thread)
{
    std::lock_guard lock(g_recordMutex);
    g_record.Clear();
    if (watch) {
        watch->thread.store(thread, std::memory_order_relaxed);
        g_record.Reserve(); // a record that cannot be made yet grows on the first allocation
    }
    g_watchedThread.store(watch ? thread : std::thread::id(), std::memory_order_release);
    g_watch.store(watch, std::memory_order_release);
}

void SetAllocationsUncounted(bool uncounted) { t_uncounted = uncounted; }

} // namespace orvek

void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
