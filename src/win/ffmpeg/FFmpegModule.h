#pragma once
// What the engine and its FFmpeg module (orvek-ffmpeg.so) share. The module holds the back-ends
// that need libavformat and libavcodec, whose dependencies (well over a hundred libraries: codecs,
// network, TLS, vector graphics...) would otherwise be mapped and relocated at every start: the
// movie decoder and the xWMA decoder. The engine loads it when a movie or an xWMA sound is first
// opened (MFFmpegModule.h) and lets it go once nothing made by it is left.
//
// The module links nothing of the engine: what it needs of the engine (the log) comes through
// FFmpegModuleHost, and what it offers goes back through FFmpegModuleApi.
#include <cstdint>

#include "src/core/movie/MMovieSource.h"
#include "src/core/sound/MSoundPcm.h"

// Raised whenever FFmpegModuleApi or a type passed through it changes, so that a module of another
// build is refused instead of called.
inline constexpr uint32_t kFFmpegModuleVersion = 5;
inline constexpr const char* kFFmpegModuleEntry = "orvek_ffmpeg_module";

struct FFmpegModuleHost {
    // One line of the engine's log (UTF-8, ending with "\n").
    void (*log)(const char* text);
    // Whether the library refused a stream past a context's max_streams on the calling thread since
    // the last call (cleared by the call). Its message is below the level the log takes, and some
    // demuxers fail the whole open on it.
    bool (*streamLimitMet)();
    // Whether a decoder refused a picture's size as it checked it (too large for the library, or
    // past a context's max_pixels) on the calling thread since the last call, and which (cleared
    // by the call; either pointer may be null). The library says so only in its message.
    bool (*pictureSizeRefused)(int* width, int* height);
};

struct FFmpegModuleApi {
    uint32_t version;
    // A movie source reading files (see MFFmpegMovieSource.h); delete it while the module is loaded.
    MMovieSource* (*createMovieSource)();
    // The xWMA decoder (see MFFmpegXwmaDecoder.h).
    MSoundXwmaDecoder decodeXwma;
};

// The module's one entry point: its functions, the host's kept for the module's life.
extern "C" const FFmpegModuleApi* orvek_ffmpeg_module(const FFmpegModuleHost* host);
using FFmpegModuleEntry = const FFmpegModuleApi* (*)(const FFmpegModuleHost* host);

// Inside the module: a line to the engine's log, printf-style.
void FFmpegModuleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Inside the module: the host's streamLimitMet and pictureSizeRefused.
bool FFmpegModuleStreamLimitMet();
bool FFmpegModulePictureSizeRefused(int* width, int* height);

// Inside the module: the back-ends.
MMovieSource* CreateFFmpegMovieDecoder();
bool DecodeXwmaStream(const uint8_t* fmt, uint32_t fmtSize, const uint8_t* data, uint32_t dataSize, const uint8_t* dpds,
                      uint32_t dpdsSize, MSoundDecodeSink* sink);
