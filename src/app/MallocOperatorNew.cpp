#include "src/app/MallocOperatorNew.h"

#include <cstdlib>
#include <new>

namespace orvek {
AllocationWatch* g_allocationWatch = nullptr;
}

namespace {

void* Allocate(std::size_t size)
{
    orvek::AllocationWatch* watch = orvek::g_allocationWatch;
    if (watch && watch->untilFailure >= 0 && watch->untilFailure-- == 0) {
        watch->failures++;
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (watch && p)
        watch->blocksHeld++;
    return p;
}

void Free(void* p) noexcept
{
    if (p && orvek::g_allocationWatch)
        orvek::g_allocationWatch->blocksHeld--;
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
