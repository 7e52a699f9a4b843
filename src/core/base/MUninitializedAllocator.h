#pragma once
// The standard allocator, but a vector grown through it (resize) leaves its new elements unset:
// for buffers that are written whole before they are read (decoded sound, converted pictures), so
// that growing one neither clears memory about to be written over nor, on the thread that grows
// it, faults in pages that another thread or a later step writes.
#include <memory>
#include <new>
#include <utility>

template <class T>
struct MUninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = MUninitializedAllocator<U>;
    };
    MUninitializedAllocator() = default;
    template <class U>
    MUninitializedAllocator(const MUninitializedAllocator<U>&) noexcept
    {}
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
