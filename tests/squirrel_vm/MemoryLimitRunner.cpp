// Runs one script with less memory than it asks for, for the tests of allocations the machine
// cannot give.
//
//   squirrel_memory_limit_runner <headroom in MiB> <script text>
// The process's address space is limited to what it has mapped at the start plus the headroom,
// so a large request fails in the allocator itself, in any build. Prints what the test VM's Run
// gives: what the script printed, and its error when it fails.
//
//   squirrel_memory_limit_runner --run <script text>
// The same without a limit, for a script that makes allocations fail by the count below.
//
//   squirrel_memory_limit_runner --sweep <script text>
// Runs the script once per step 1, 2, ..., each time in a new VM whose root table holds the step
// as "step"; after each run the VM collects its garbage and closes. A script fails the step-th
// allocation of the operation it tests (failAllocation(step) just before it), so the runs fail
// each allocation of it in turn. Prints each run's output on a line of its own and stops after
// the first run in which no allocation was made to fail.
//
//
//   squirrel_memory_limit_runner --stack=<KiB> <script text>
// The same without a limit, the VM made, run and closed on a thread whose stack has that size,
// for the tests of work whose native stack must not grow with the data.
//
// In every mode the script has the string library and three functions for choosing and counting
// allocations, which all go through operator new (the runtime has no allocator of its own; see
// src/app/MallocOperatorNew.h), deterministically in every build: failAllocation(n) makes the
// n-th allocation from then on fail, once; allocationFailed() tells whether it has, and stops a
// count still running; heldAllocations() gives the number of blocks allocated and not yet freed.
// Two more make the objects only natives make: newUserData(delegate), a userdata whose delegate
// is the given table, and newNativeClosure(value), a native function holding `value` as its free
// variable, which it returns.
#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "squirrel/stdlib/sqstdlib.h"
#include "src/app/MallocOperatorNew.h"
#include "tests/squirrel_vm/SqVmTestSupport.h"

namespace {

orvek::AllocationWatch g_watch;

SQInteger FailAllocation(HSQUIRRELVM v)
{
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    if (n < 1)
        return sq_throwerror(v, "failAllocation: the count starts at 1");
    g_watch.failures = 0;
    g_watch.untilFailure = n - 1;
    return 0;
}

SQInteger AllocationFailed(HSQUIRRELVM v)
{
    g_watch.untilFailure = -1;
    sq_pushbool(v, g_watch.failures > 0 ? SQTrue : SQFalse);
    return 1;
}

SQInteger HeldAllocations(HSQUIRRELVM v)
{
    sq_pushinteger(v, static_cast<SQInteger>(g_watch.blocksHeld));
    return 1;
}

SQInteger NewUserData(HSQUIRRELVM v)
{
    sq_newuserdata(v, 8);
    sq_push(v, 2);
    if (SQ_FAILED(sq_setdelegate(v, -2)))
        return SQ_ERROR;
    return 1;
}

// A native closure's free variables follow its arguments on the stack.
SQInteger ReturnFreeVariable(HSQUIRRELVM v)
{
    sq_push(v, sq_gettop(v));
    return 1;
}

SQInteger NewNativeClosure(HSQUIRRELVM v)
{
    sq_push(v, 2);
    sq_newclosure(v, ReturnFreeVariable, 1);
    return 1;
}

// Runs `script` in `vm` with the functions above and the string library; gives what Run gives.
std::string RunSteered(sqvmtest::Vm& vm, const char* script)
{
    sq_pushroottable(vm.v);
    sqstd::RegisterStringLib(vm.v);
    sq_pop(vm.v, 1);
    sqvmtest::SetGlobal(vm.v, "failAllocation", FailAllocation, 2, ".n");
    sqvmtest::SetGlobal(vm.v, "allocationFailed", AllocationFailed, 1);
    sqvmtest::SetGlobal(vm.v, "heldAllocations", HeldAllocations, 1);
    sqvmtest::SetGlobal(vm.v, "newUserData", NewUserData, 2, ".t");
    sqvmtest::SetGlobal(vm.v, "newNativeClosure", NewNativeClosure, 2);
    std::string printed = vm.Run(script);
    // Whatever the script left running fails nothing after it.
    g_watch.untilFailure = -1;
    return printed;
}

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

std::string RunLimited(int headroomMiB, const char* script)
{
    sqvmtest::Vm vm;
    rlimit original{};
    getrlimit(RLIMIT_AS, &original);
    rlimit lowered = original;
    lowered.rlim_cur = MappedBytes() + static_cast<rlim_t>(headroomMiB) * 1024 * 1024;
    if (setrlimit(RLIMIT_AS, &lowered) != 0) {
        std::perror("setrlimit");
        std::exit(2);
    }
    std::string printed = RunSteered(vm, script);
    // The whole limit again, for closing and the sanitizer's leak check at exit.
    setrlimit(RLIMIT_AS, &original);
    return printed;
}

std::string RunOnce(const char* script)
{
    sqvmtest::Vm vm;
    return RunSteered(vm, script);
}

// RunOnce on a thread whose stack is `kib` KiB.
std::string RunOnSmallStack(size_t kib, const char* script)
{
    struct Job {
        const char* script;
        std::string printed;
    } job{script, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kib * 1024);
    pthread_t thread;
    const auto run = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        orvek::WatchAllocations(&g_watch); // the watch counts the thread that sets it
        j->printed = RunOnce(j->script);
        orvek::WatchAllocations(nullptr);
        return nullptr;
    };
    if (pthread_create(&thread, &attr, run, &job) != 0) {
        std::perror("pthread_create");
        std::exit(2);
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    orvek::WatchAllocations(&g_watch);
    return job.printed;
}

std::string Sweep(const char* script)
{
    // Far more than any operation a test sweeps makes.
    constexpr SQInteger kMaxSteps = 100000;
    std::string printed;
    for (SQInteger step = 1; step <= kMaxSteps; step++) {
        g_watch.failures = 0;
        {
            sqvmtest::Vm vm;
            sq_pushroottable(vm.v);
            sq_pushstring(vm.v, "step", -1);
            sq_pushinteger(vm.v, step);
            sq_newslot(vm.v, -3, SQFalse);
            sq_pop(vm.v, 1);
            printed += RunSteered(vm, script) + "\n";
            sq_collectgarbage(vm.v);
        }
        if (g_watch.failures == 0)
            return printed;
    }
    return printed + "the sweep did not end\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <headroom MiB> | --run | --sweep | --stack=<KiB> <script>\n", argv[0]);
        return 2;
    }
    orvek::WatchAllocations(&g_watch);
    // A script caught in a loop for good (a damaged table's chain, say) ends by a signal in a
    // minute of processor time, rather than holding the test run until its time-out.
    const rlimit cpu{60, 60};
    setrlimit(RLIMIT_CPU, &cpu);
    const std::string mode = argv[1];
    const std::string printed = mode == "--sweep"                ? Sweep(argv[2])
                                : mode == "--run"                ? RunOnce(argv[2])
                                : mode.rfind("--stack=", 0) == 0 ? RunOnSmallStack(std::stoul(mode.substr(8)), argv[2])
                                                                 : RunLimited(std::atoi(argv[1]), argv[2]);
    std::fputs(printed.c_str(), stdout);
    // Out before the leak check at exit, which ends the process without flushing when it finds one.
    std::fflush(stdout);
    return 0;
}
