#include "src/win/ffmpeg/MFFmpegModule.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <malloc.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "src/core/base/DebugLog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

struct ModuleState {
    std::mutex mutex;
    std::condition_variable changed; // wakes the unloader
    void* handle = nullptr;
    const FFmpegModuleApi* api = nullptr;
    int holds = 0;
    bool failed = false; // said once; not tried again
    std::string path;    // empty: the usual places
    // Unused this long, the module is unloaded: a movie played again, the next of a series or
    // one looping by script finds it still there.
    Clock::duration linger = std::chrono::seconds(3);
    Clock::time_point lastRelease;
    bool unloaderStarted = false;
};

// Never destroyed: a source still alive while the process ends may give its hold back late.
ModuleState& State()
{
    static ModuleState& state = *new ModuleState;
    return state;
}

void LogFromModule(const char* text) { DebugLog(0, __FILE__, __LINE__, __func__, "%s", text); }

const FFmpegModuleHost kHost{&LogFromModule};

std::vector<std::string> Candidates(const std::string& path)
{
    if (!path.empty())
        return {path};
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length > 0) {
        const std::string self(exe, static_cast<size_t>(length));
        candidates.push_back(self.substr(0, self.find_last_of('/') + 1) + "orvek-ffmpeg.so");
    }
#ifdef ORVEK_FFMPEG_MODULE_BUILD_PATH
    candidates.emplace_back(ORVEK_FFMPEG_MODULE_BUILD_PATH);
#endif
    return candidates;
}

// Loads the module into `state`; false with the reason in `why`.
bool Load(ModuleState& state, std::string& why)
{
    void* handle = nullptr;
    for (const std::string& candidate : Candidates(state.path)) {
        // A file that is there but cannot be loaded (a library it needs is missing) is the reason
        // given; a candidate that is not there is passed over.
        if (access(candidate.c_str(), F_OK) != 0) {
            if (why.empty())
                why = candidate + " not found";
            continue;
        }
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle)
            break;
        const char* error = dlerror();
        why = error ? error : candidate + " cannot be loaded";
        break;
    }
    if (!handle)
        return false;
    auto entry = reinterpret_cast<FFmpegModuleEntry>(dlsym(handle, kFFmpegModuleEntry));
    const FFmpegModuleApi* api = entry ? entry(&kHost) : nullptr;
    if (!api || api->version != kFFmpegModuleVersion) {
        why = api ? "the module is of another build of the engine" : "the module has no entry point";
        dlclose(handle);
        return false;
    }
    RouteFFmpegLog();
    state.handle = handle;
    state.api = api;
    return true;
}

void Unload(ModuleState& state)
{
    dlclose(state.handle);
    state.handle = nullptr;
    state.api = nullptr;
    // The decoders' buffers and the libraries' own allocations have just been freed: give the
    // pages back rather than keep them in the heap's free lists.
    malloc_trim(0);
}

// The unloader's thread: unloads the module once it has been unused for `linger`.
void UnloadWhenIdle()
{
    ModuleState& state = State();
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return state.handle && state.holds == 0; });
        const Clock::time_point due = state.lastRelease + state.linger;
        if (Clock::now() >= due)
            Unload(state);
        else
            state.changed.wait_until(lock, due);
    }
}

void Release()
{
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    if (--state.holds > 0)
        return;
    if (state.linger <= Clock::duration::zero()) {
        Unload(state);
        return;
    }
    state.lastRelease = Clock::now();
    if (!state.unloaderStarted) {
        state.unloaderStarted = true;
        std::thread(&UnloadWhenIdle).detach();
    }
    state.changed.notify_all();
}

// av_log's callback: may run on any thread, the decode thread included (DebugLog is safe there).
void ForwardFFmpegMessage(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_FATAL)
        return;
    char line[1024];
    int printPrefix = 1;
    if (av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix) < 0)
        return;
    const size_t length = std::strlen(line);
    DebugLog(1, "src/win/ffmpeg", __LINE__, "ForwardFFmpegMessage", "%s%s", line,
             length > 0 && line[length - 1] == '\n' ? "" : "\n");
}

} // namespace

std::shared_ptr<const FFmpegModuleApi> AcquireFFmpegModule()
{
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.handle) {
        if (state.failed)
            return nullptr;
        std::string why;
        if (!Load(state, why)) {
            state.failed = true;
            DebugLog(0, __FILE__, __LINE__, __func__,
                     "orvek: movies and xWMA sounds cannot be played: the FFmpeg module cannot be loaded (%s)\n",
                     why.c_str());
            return nullptr;
        }
    }
    ++state.holds;
    return std::shared_ptr<const FFmpegModuleApi>(state.api, [](const FFmpegModuleApi*) { Release(); });
}

void SetFFmpegModuleLinger(std::chrono::milliseconds linger)
{
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    state.linger = linger;
    if (state.handle && state.holds == 0 && Clock::now() >= state.lastRelease + state.linger)
        Unload(state);
    state.changed.notify_all();
}

void SetFFmpegModulePath(const std::string& path)
{
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    state.path = path;
    state.failed = false;
}

bool IsFFmpegModuleLoaded()
{
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    return state.handle != nullptr;
}

void RouteFFmpegLog()
{
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(&ForwardFFmpegMessage); });
}
