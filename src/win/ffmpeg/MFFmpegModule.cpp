#include "src/win/ffmpeg/MFFmpegModule.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "src/core/base/DebugLog.h"
#include "src/win/module/MLoadableModule.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void LogFromModule(const char* text) { DebugLog(0, __FILE__, __LINE__, __func__, "%s", text); }

const FFmpegModuleHost kHost{&LogFromModule};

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

MLoadableModule& Module()
{
    static MLoadableModule& module = *new MLoadableModule({
        .fileName = "orvek-ffmpeg.so",
#ifdef ORVEK_FFMPEG_MODULE_BUILD_PATH
        .buildPath = ORVEK_FFMPEG_MODULE_BUILD_PATH,
#endif
        .entry = kFFmpegModuleEntry,
        .enter = [](void* entry) -> const void* { return reinterpret_cast<FFmpegModuleEntry>(entry)(&kHost); },
        .version = kFFmpegModuleVersion,
        .unavailable = "movies and xWMA sounds cannot be played: the FFmpeg module",
        .loaded = &RouteFFmpegLog,
    });
    return module;
}

} // namespace

std::shared_ptr<const FFmpegModuleApi> AcquireFFmpegModule() { return Module().Acquire<FFmpegModuleApi>(); }

void SetFFmpegModuleLinger(std::chrono::milliseconds linger) { Module().SetLinger(linger); }

void SetFFmpegModulePath(const std::string& path) { Module().SetPath(path); }

bool IsFFmpegModuleLoaded() { return Module().IsLoaded(); }

void RouteFFmpegLog()
{
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(&ForwardFFmpegMessage); });
}
