// operator new and delete through malloc and free, for the programs that link
// MallocOperatorNew.cpp: the engine in the sanitizer builds, the tests' memory-limit runner in
// every build.
//
// The sanitizers' own operator new ends the process when the allocator gives nothing; through
// malloc a failed allocation is std::bad_alloc, as in the release build, so a script that asks for
// more than the machine gives meets the script error "not enough memory" in every build.
//
// A test program may also watch one thread's allocations and make a chosen one of them fail. The
// engine never sets a watch. Only the watched thread's allocations are counted and failed: the
// process's other threads (background workers starting, a worker's own records) allocate at times
// the test does not choose, and a count that took them in, or a failure that landed on one of
// them, would read as the watched work's. The watched thread may be the caller's or another (a
// background worker whose n-th allocation a test fails while other threads run).
#pragma once

#include <atomic>
#include <thread>

namespace orvek {

struct AllocationWatch {
    // Blocks operator new gave the watched thread since the watch was set, less those of them that
    // operator delete took back (on whichever thread frees them).
    std::atomic<long long> blocksHeld{0};
    // The watched thread's allocations still to pass before one fails with std::bad_alloc; the
    // count then stops at -1, so that only that one fails. -1: none fails. Counted on the watched
    // thread; atomic so that the test's thread may read it while a worker is watched.
    std::atomic<long long> untilFailure{-1};
    // Allocations made to fail by the count.
    std::atomic<long long> failures{0};
    // The watched thread, set by WatchAllocations.
    std::atomic<std::thread::id> thread{};
};

// Watches the allocations of `thread` (by default the caller's) with `watch` from now on, in place
// of any watch set before (whose blocks are no longer counted); nullptr stops watching.
void WatchAllocations(AllocationWatch* watch, std::thread::id thread = std::this_thread::get_id());

// While set, the calling thread's allocations are neither counted nor failed, though it is the
// watched one: the test's own work done on that thread (a fake's records) is not the engine's.
// Blocks counted before are still uncounted when they are freed meanwhile.
void SetAllocationsUncounted(bool uncounted);

} // namespace orvek
