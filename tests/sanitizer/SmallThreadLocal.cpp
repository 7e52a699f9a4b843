// A library, loaded with dlopen, whose thread-local block is 24 bytes, the size of the one the GL
// driver's shader compiler keeps per thread.
#include <cstdint>

namespace {
thread_local void* g_slots[3];
}

extern "C" uintptr_t SmallThreadLocalBlock()
{
    g_slots[0] = g_slots;
    return reinterpret_cast<uintptr_t>(g_slots);
}
