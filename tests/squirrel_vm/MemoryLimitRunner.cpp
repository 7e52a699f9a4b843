// Runs one script with less memory than it asks for, for the tests of allocations the machine
// cannot give: `squirrel_memory_limit_runner <headroom in MiB> <script text>`. The process's
// address space is limited to what it has mapped at the start plus the headroom, so a large
// request fails in the allocator itself, in any build. Prints what the test VM's Run gives: what
// the script printed, and its error when it fails.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tests/squirrel_vm/SqVmTestSupport.h"

// operator new through malloc, throwing std::bad_alloc when it gives null, as the standard
// library's does. It matters in a build with the address sanitizer, whose own operator new ends
// the process when the allocator fails: its malloc (still checked) gives null when the test asks
// it to. Replaced in every build, so that no compiler's way of telling the sanitizer is on counts.
void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// The address space mapped now, in bytes (VmSize of /proc/self/status).
rlim_t MappedBytes()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    rlim_t kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmSize:", 7) == 0)
            kb = std::strtoull(line + 7, nullptr, 10);
    }
    std::fclose(f);
    return kb * 1024;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <headroom MiB> <script>\n", argv[0]);
        return 2;
    }
    std::string printed;
    {
        sqvmtest::Vm vm;
        rlimit original{};
        getrlimit(RLIMIT_AS, &original);
        rlimit lowered = original;
        lowered.rlim_cur = MappedBytes() + static_cast<rlim_t>(std::atoi(argv[1])) * 1024 * 1024;
        if (setrlimit(RLIMIT_AS, &lowered) != 0) {
            std::perror("setrlimit");
            return 2;
        }
        // A script caught in a loop for good (a damaged table's chain, say) ends by a signal in a
        // minute of processor time, rather than holding the test run until its time-out.
        const rlimit cpu{60, 60};
        setrlimit(RLIMIT_CPU, &cpu);
        printed = vm.Run(argv[2]);
        // The whole limit again, for closing and the sanitizer's leak check at exit.
        setrlimit(RLIMIT_AS, &original);
    }
    std::fputs(printed.c_str(), stdout);
    return 0;
}
