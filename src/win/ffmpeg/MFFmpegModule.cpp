#include "src/win/ffmpeg/MFFmpegModule.h"

#include <climits>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <malloc.h>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

#include "src/core/base/DebugLog.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct ModuleState {
    std::mutex mutex;
    void* handle = nullptr;
    const FFmpegModuleApi* api = nullptr;
    int holds = 0;
    bool failed = false; // said once; not tried again
    std::string path;    // empty: the usual places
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

// The paths of the libraries now in the process.
std::set<std::string> LoadedLibraries()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::set<std::string>*>(out)->emplace(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// FFmpeg's own demuxing, decoding and scaling libraries: the bulk of what the module brings in,
// and let go with it.
bool IsFFmpegLibrary(const std::string& path)
{
    const std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* prefix : {"libavcodec.", "libavformat.", "libswscale.", "libavfilter.", "libavdevice."})
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Keeps the libraries the module brought in other than FFmpeg's own (and the module itself)
// mapped for the rest of the process: some of them allocate at their start and keep the memory
// in their own globals for good, so unloading them would leak it at every reload.
void KeepDependenciesMapped(const std::set<std::string>& before, const std::string& module)
{
    for (const std::string& name : LoadedLibraries())
        if (!before.count(name) && name != module && !IsFFmpegLibrary(name))
            dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// Loads the module into `state`; false with the reason in `why`.
bool Load(ModuleState& state, std::string& why)
{
    const std::set<std::string> before = LoadedLibraries();
    void* handle = nullptr;
    std::string loaded;
    for (const std::string& candidate : Candidates(state.path)) {
        // A file that is there but cannot be loaded (a library it needs is missing) is the reason
        // given; a candidate that is not there is passed over.
        if (access(candidate.c_str(), F_OK) != 0) {
            if (why.empty())
                why = candidate + " not found";
            continue;
        }
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            loaded = candidate;
            break;
        }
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
    KeepDependenciesMapped(before, loaded);
    RouteFFmpegLog();
    state.handle = handle;
    state.api = api;
    return true;
}

void Release()
{
    ModuleState& state = State();
    std::lock_guard lock(state.mutex);
    if (--state.holds > 0)
        return;
    dlclose(state.handle);
    state.handle = nullptr;
    state.api = nullptr;
    // The decoders' buffers and the libraries' own allocations have just been freed: give the
    // pages back rather than keep them in the heap's free lists.
    malloc_trim(0);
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
