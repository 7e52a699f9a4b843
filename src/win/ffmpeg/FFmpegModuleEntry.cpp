// The FFmpeg module's entry point (built as orvek-ffmpeg.so, loaded by MFFmpegModule.cpp).
#include "src/win/ffmpeg/FFmpegModule.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {
const FFmpegModuleHost* g_host = nullptr;
} // namespace

void FFmpegModuleLog(const char* format, ...)
{
    if (!g_host || !g_host->log)
        return;
    // Formatted whole: a movie's name may be longer than any buffer, and the engine's log cuts a
    // line too long for it with a mark that says so.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length >= 0) {
        std::string line(static_cast<size_t>(length), '\0');
        std::vsnprintf(line.data(), line.size() + 1, format, again);
        g_host->log(line.c_str());
    }
    va_end(again);
}

bool FFmpegModuleStreamLimitMet() { return g_host && g_host->streamLimitMet && g_host->streamLimitMet(); }

bool FFmpegModulePictureSizeRefused(int* width, int* height)
{
    return g_host && g_host->pictureSizeRefused && g_host->pictureSizeRefused(width, height);
}

extern "C" __attribute__((visibility("default"))) const FFmpegModuleApi*
orvek_ffmpeg_module(const FFmpegModuleHost* host)
{
    static const FFmpegModuleApi api{kFFmpegModuleVersion, &CreateFFmpegMovieDecoder, &DecodeXwmaStream};
    g_host = host;
    return &api;
}
