// operator new and delete through malloc and free, for the programs that link
// MallocOperatorNew.cpp: the engine in the sanitizer builds, the tests' memory-limit runner in
// every build.
//
// The sanitizers' own operator new ends the process when the allocator gives nothing; through
// malloc a failed allocation is std::bad_alloc, as in the release build, so a script that asks for
// more than the machine gives meets the script error "not enough memory" in every build.
//
// A test program may also watch the allocations and make a chosen one fail. The engine never sets
// the watch. Without a thread named, the watch counts the allocations of every thread, for a test
// program whose allocations all run on one thread; with one (`thread`), it counts only that
// thread's, so that a test can fail the n-th allocation of a background worker while other threads
// run. Its fields may be set from any thread.
#pragma once

#include <atomic>
#include <thread>

namespace orvek {

struct AllocationWatch {
    // Blocks operator new gave, less those operator delete took back, since the watch was set (on
    // the watched thread only, when one is named).
    std::atomic<long long> blocksHeld{0};
    // Allocations still to pass before one fails with std::bad_alloc; the count then stops at -1,
    // so that only that one fails. -1: none fails.
    std::atomic<long long> untilFailure{-1};
    // Allocations made to fail by the count.
    std::atomic<long long> failures{0};
    // The one thread watched; no thread (the default id): every thread.
    std::atomic<std::thread::id> thread{};
};

// Null unless a test program sets it.
extern std::atomic<AllocationWatch*> g_allocationWatch;

} // namespace orvek
