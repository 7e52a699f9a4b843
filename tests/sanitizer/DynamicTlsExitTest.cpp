// The exit-time leak check survives a dlopen'ed library's thread-local block that the C library
// allocated 16 bytes into a page, where the sanitizer run-time would read its allocator's chunk
// header as the extent of the block (see cmake/SanitizerDefaults.cpp). The block is steered there
// by allocating blocks of its size class until the next one starts a page; the check passes when
// the process exits with 0 after its leak check. Exit code 77: the block did not land there
// (another allocator layout), so the run proves nothing.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main()
{
    void* library = dlopen(SMALL_TLS_LIBRARY, RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    auto block = reinterpret_cast<uintptr_t (*)()>(dlsym(library, "SmallThreadLocalBlock"));
    if (!block) {
        std::fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
    // Same request as the C library makes for the 24-byte block; the allocator hands out the
    // chunks of one size class one after another, so the next request follows the last one.
    std::vector<void*> kept;
    kept.reserve(1 << 12);
    uintptr_t last = 0;
    while (kept.size() < kept.capacity()) {
        kept.push_back(std::malloc(24));
        const uintptr_t next = 2 * reinterpret_cast<uintptr_t>(kept.back()) - last;
        last = reinterpret_cast<uintptr_t>(kept.back());
        if (kept.size() > 1 && next % 4096 == 16)
            break;
    }
    const uintptr_t tls = block();
    std::printf("thread-local block at %#lx\n", static_cast<unsigned long>(tls));
    for (void* p : kept)
        std::free(p);
    if (tls % 4096 != 16) {
        std::printf("the block did not start 16 bytes into a page: nothing checked\n");
        return 77;
    }
    return 0;
}
