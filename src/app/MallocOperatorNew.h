// operator new and delete through malloc and free, for the programs that link
// MallocOperatorNew.cpp: the engine in the sanitizer builds, the tests' memory-limit runner in
// every build.
//
// The sanitizers' own operator new ends the process when the allocator gives nothing; through
// malloc a failed allocation is std::bad_alloc, as in the release build, so a script that asks for
// more than the machine gives meets the script error "not enough memory" in every build.
//
// A test program may also watch the allocations and make a chosen one fail. The watch is read on
// every allocation and set only by a test program whose allocations all run on one thread; the
// engine never sets it.
#pragma once

namespace orvek {

struct AllocationWatch {
    // Blocks operator new gave, less those operator delete took back, since the watch was set.
    long long blocksHeld = 0;
    // Allocations still to pass before one fails with std::bad_alloc; the count then stops at -1,
    // so that only that one fails. -1: none fails.
    long long untilFailure = -1;
    // Allocations made to fail by the count.
    long long failures = 0;
};

// Null unless a test program sets it.
extern AllocationWatch* g_allocationWatch;

} // namespace orvek
