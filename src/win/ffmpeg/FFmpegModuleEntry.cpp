// The FFmpeg module's entry point (built as orvek-ffmpeg.so, loaded by MFFmpegModule.cpp).
#include "src/win/ffmpeg/FFmpegModule.h"

#include <cstdarg>
#include <cstdio>

namespace {
const FFmpegModuleHost* g_host = nullptr;
} // namespace

void FFmpegModuleLog(const char* format, ...)
{
    if (!g_host || !g_host->log)
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    g_host->log(line);
}

bool FFmpegModuleStreamLimitMet() { return g_host && g_host->streamLimitMet && g_host->streamLimitMet(); }

extern "C" __attribute__((visibility("default"))) const FFmpegModuleApi*
orvek_ffmpeg_module(const FFmpegModuleHost* host)
{
    static const FFmpegModuleApi api{kFFmpegModuleVersion, &CreateFFmpegMovieDecoder, &DecodeXwmaStream};
    g_host = host;
    return &api;
}
