#include "src/win/module/MLoadableModule.h"

#include <climits>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "src/core/base/DebugLog.h"

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

struct MLoadableModule::State {
    explicit State(Spec s) : spec(std::move(s)) {}

    Spec spec;
    std::mutex mutex;
    std::condition_variable changed; // wakes the unloader
    void* handle = nullptr;
    const void* api = nullptr;
    int holds = 0;
    bool failed = false; // said once; not tried again
    std::string path;    // empty: the usual places
    // Unused this long, the module is unloaded: a movie played again, the next of a series or
    // one looping by script finds it still there.
    std::chrono::milliseconds linger;
    Clock::time_point lastRelease;
    bool unloaderStarted = false;

    std::vector<std::string> Candidates() const;
    bool Load(std::string& why);
    void Unload();
    bool IdleLongEnough() const
    {
        return linger != kKeep && handle && holds == 0 && Clock::now() - lastRelease >= linger;
    }
    void UnloadWhenIdle();
    void Release();
};

std::vector<std::string> MLoadableModule::State::Candidates() const
{
    if (!path.empty())
        return {path};
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length > 0) {
        const std::string self(exe, static_cast<size_t>(length));
        candidates.push_back(self.substr(0, self.find_last_of('/') + 1) + spec.fileName);
    }
    if (!spec.buildPath.empty())
        candidates.push_back(spec.buildPath);
    return candidates;
}

bool MLoadableModule::State::Load(std::string& why)
{
    void* loaded = nullptr;
    for (const std::string& candidate : Candidates()) {
        // A file that is there but cannot be loaded (a library it needs is missing) is the reason
        // given; a candidate that is not there is passed over.
        if (access(candidate.c_str(), F_OK) != 0) {
            if (why.empty())
                why = candidate + " not found";
            continue;
        }
        loaded = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded)
            break;
        const char* error = dlerror();
        why = error ? error : candidate + " cannot be loaded";
        break;
    }
    if (!loaded)
        return false;
    void* entry = dlsym(loaded, spec.entry.c_str());
    const void* table = entry ? spec.enter(entry) : nullptr;
    if (!table || *static_cast<const uint32_t*>(table) != spec.version) {
        why = table ? "the module is of another build of the engine" : "the module has no entry point";
        dlclose(loaded);
        return false;
    }
    if (spec.loaded)
        spec.loaded();
    handle = loaded;
    api = table;
    return true;
}

void MLoadableModule::State::Unload()
{
    dlclose(handle);
    handle = nullptr;
    api = nullptr;
    // No malloc_trim here: it holds each heap's lock while it walks it, and the main thread's
    // allocations would wait tens of milliseconds a frame for an unload. Large blocks went back
    // to the system as they were freed; the heap's top goes back past its threshold.
}

// The unloader's thread: unloads the module once it has been unused for `linger`.
void MLoadableModule::State::UnloadWhenIdle()
{
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return handle && holds == 0 && linger != kKeep; });
        if (IdleLongEnough())
            Unload();
        else
            changed.wait_until(lock, lastRelease + linger);
    }
}

void MLoadableModule::State::Release()
{
    std::lock_guard lock(mutex);
    if (--holds > 0)
        return;
    lastRelease = Clock::now();
    if (linger == kKeep)
        return;
    if (linger <= std::chrono::milliseconds::zero()) {
        Unload();
        return;
    }
    if (!unloaderStarted) {
        unloaderStarted = true;
        std::thread(&State::UnloadWhenIdle, this).detach();
    }
    changed.notify_all();
}

MLoadableModule::MLoadableModule(Spec spec) : m_state(new State(std::move(spec)))
{
    m_state->linger = m_state->spec.linger;
}

std::shared_ptr<const void> MLoadableModule::Acquire()
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    if (!state.handle) {
        if (state.failed)
            return nullptr;
        std::string why;
        if (!state.Load(why)) {
            state.failed = true;
            // The reason may name the module's path, whatever its folder's name holds.
            DebugLog(0, __FILE__, __LINE__, __func__, "orvek: %s cannot be loaded (%s)\n",
                     state.spec.unavailable.c_str(), ShownInLog(why).c_str());
            return nullptr;
        }
    }
    ++state.holds;
    return std::shared_ptr<const void>(state.api, [&state](const void*) { state.Release(); });
}

void MLoadableModule::SetLinger(std::chrono::milliseconds linger)
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    state.linger = linger;
    if (state.IdleLongEnough())
        state.Unload();
    state.changed.notify_all();
}

void MLoadableModule::SetPath(const std::string& path)
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    state.path = path;
    state.failed = false;
}

bool MLoadableModule::IsLoaded()
{
    State& state = *m_state;
    std::lock_guard lock(state.mutex);
    return state.handle != nullptr;
}
