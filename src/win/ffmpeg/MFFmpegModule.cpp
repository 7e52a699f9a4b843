#include "src/win/ffmpeg/MFFmpegModule.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "src/core/base/AddressSecrets.h"
#include "src/core/base/DebugLog.h"
#include "src/win/module/MLoadableModule.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// A line of the module or of the libraries, whole on one line: it may name a movie file a script
// gave or quote what a file holds, control bytes and all, and an address it refers to, with a
// password. Its own line end is kept.
void LogLine(int raw, const char* function, std::string_view line)
{
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    DebugLog(raw, "src/win/ffmpeg", __LINE__, function, "%s\n", ShownInLog(TextWithoutPasswords(line, {})).c_str());
}

void LogFromModule(const char* text) { LogLine(0, "LogFromModule", text); }

// Noted by the log's callback on the thread the library refused the stream on: the thread that
// opens the movie.
thread_local bool t_streamLimitMet = false;

bool StreamLimitMet() { return std::exchange(t_streamLimitMet, false); }

// The same for a picture size a decoder refused, with the size its message names.
thread_local bool t_sizeRefused = false;
thread_local int t_refusedWidth = 0, t_refusedHeight = 0;

bool PictureSizeRefused(int* width, int* height)
{
    if (width)
        *width = t_refusedWidth;
    if (height)
        *height = t_refusedHeight;
    return std::exchange(t_sizeRefused, false);
}

const FFmpegModuleHost kHost{&LogFromModule, &StreamLimitMet, &PictureSizeRefused};

// The library's check of a picture size (av_image_check_size2, which every decoder's size and
// buffer go through) names the size it refuses, width and height first.
void NoteRefusedSize(const char* format, va_list args)
{
    constexpr std::string_view kInvalid = "Picture size %ux%u is invalid";
    constexpr std::string_view kPastMaxPixels = "Picture size %ux%u exceeds specified max pixel count";
    const std::string_view text(format);
    if (!text.starts_with(kInvalid) && !text.starts_with(kPastMaxPixels))
        return;
    va_list copy;
    va_copy(copy, args);
    const unsigned width = va_arg(copy, unsigned);
    const unsigned height = va_arg(copy, unsigned);
    va_end(copy);
    t_sizeRefused = true;
    t_refusedWidth = static_cast<int>(std::min<unsigned>(width, INT_MAX));
    t_refusedHeight = static_cast<int>(std::min<unsigned>(height, INT_MAX));
}

// av_log's callback: may run on any thread, the decode thread included (DebugLog is safe there).
// No exception crosses the library's frames: a line that cannot be made (no memory) is dropped.
void ForwardFFmpegMessage(void* context, int level, const char* format, va_list args) noexcept
try {
    constexpr std::string_view kStreamLimit = "Number of streams exceeds max_streams";
    if (level == AV_LOG_ERROR && format && std::string_view(format).starts_with(kStreamLimit))
        t_streamLimitMet = true;
    if (level == AV_LOG_ERROR && format)
        NoteRefusedSize(format, args);
    if (level > AV_LOG_FATAL)
        return;
    // Formatted whole, however long: the log cuts a line too long for it with a mark that says so.
    char line[1024];
    int printPrefix = 1;
    // The copy is ended however the line ends.
    struct ArgumentsCopy {
        va_list list;
        ~ArgumentsCopy() { va_end(list); }
    } again;
    va_copy(again.list, args);
    const int length = av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    if (length >= static_cast<int>(sizeof line)) {
        std::string whole(static_cast<size_t>(length) + 1, '\0');
        printPrefix = 1;
        if (av_log_format_line2(context, level, format, again.list, whole.data(), length + 1, &printPrefix) >= 0)
            LogLine(1, "ForwardFFmpegMessage", whole.c_str());
    } else if (length >= 0) {
        LogLine(1, "ForwardFFmpegMessage", line);
    }
} catch (...) {}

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
