#include "src/app/MallocOperatorNew.h"

#include <cstdlib>
#include <new>

namespace orvek {
std::atomic<AllocationWatch*> g_allocationWatch{nullptr};
}

namespace {

// The watch, when it is set and this thread is one it watches.
orvek::AllocationWatch* Watching()
{
    orvek::AllocationWatch* watch = orvek::g_allocationWatch.load(std::memory_order_acquire);
    if (!watch)
        return nullptr;
    const std::thread::id thread = watch->thread.load(std::memory_order_relaxed);
    return thread == std::thread::id() || thread == std::this_thread::get_id() ? watch : nullptr;
}

void* Allocate(std::size_t size)
{
    orvek::AllocationWatch* watch = Watching();
    if (watch && watch->untilFailure.load(std::memory_order_relaxed) >= 0 &&
        watch->untilFailure.fetch_sub(1, std::memory_order_relaxed) == 0) {
        watch->failures.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (watch && p)
        watch->blocksHeld.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void Free(void* p) noexcept
{
    if (p) {
        if (orvek::AllocationWatch* watch = Watching())
            watch->blocksHeld.fetch_sub(1, std::memory_order_relaxed);
    }
    std::free(p);
}

} // namespace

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
