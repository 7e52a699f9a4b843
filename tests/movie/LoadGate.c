// A stand-in for the FFmpeg module whose load waits at a gate the test opens, so that a load is
// under way for as long as the test likes. The wait is in a resolver of an indirect function,
// which the C library's loader runs while it relocates the library: with the locks held that a
// thread being made waits for (the lock of the threads' local storage) and a library being
// loaded waits for. A library's constructor would run too late for that: the loader lets the
// first of those locks go before it runs constructors.
//
// The gate is the environment's ORVEK_LOAD_GATE, "IN OUT": two descriptors of pipes. The load
// writes one byte to OUT once it waits, and goes on once it has read one byte from IN. Without
// the variable the load does not wait. Once loaded, the entry point loads the real module, named
// by ORVEK_LOAD_GATE_MODULE, and hands on its table; the real module is let go with this one.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static void* g_real = NULL;

static int Nothing(void) { return 0; }

// Runs while the loader relocates this library.
static int (*WaitAtTheGate(void))(void)
{
    const char* gate = getenv("ORVEK_LOAD_GATE");
    if (!gate)
        return Nothing;
    char* rest = NULL;
    const int in = (int)strtol(gate, &rest, 10);
    const int out = (int)strtol(rest, NULL, 10);
    char byte = 1;
    ssize_t done;
    do
        done = write(out, &byte, 1);
    while (done < 0 && errno == EINTR);
    do
        done = read(in, &byte, 1);
    while (done < 0 && errno == EINTR);
    return Nothing;
}

__attribute__((visibility("hidden"))) int orvek_load_gate_passed(void) __attribute__((ifunc("WaitAtTheGate")));

__attribute__((visibility("default"))) const void* orvek_ffmpeg_module(const void* host)
{
    orvek_load_gate_passed();
    const char* path = getenv("ORVEK_LOAD_GATE_MODULE");
    if (!g_real && path)
        g_real = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    const void* (*entry)(const void*) = NULL;
    if (g_real)
        *(void**)&entry = dlsym(g_real, "orvek_ffmpeg_module");
    return entry ? entry(host) : NULL;
}

__attribute__((destructor)) static void LetTheRealModuleGo(void)
{
    if (g_real)
        dlclose(g_real);
}
