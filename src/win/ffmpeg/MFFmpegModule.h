#pragma once
// The engine's side of the FFmpeg module (FFmpegModule.h): loaded with dlopen when a movie or an
// xWMA sound is first opened and unloaded a few seconds after nothing made by it is left, so that
// a game shows its first frame without FFmpeg's libraries and does not keep them mapped after its
// movies. (A few of the libraries FFmpeg needs keep a little memory from their start for good:
// each reload after an unload leaves that much behind.) The module is looked for beside the
// executable (orvek-ffmpeg.so, where an installation puts it), then where the build wrote it.
// When it cannot be loaded (missing, or a library it needs is missing), the first use writes one
// line to the log saying why, and every use fails as a movie or sound that cannot be read does:
// the game runs on without movies and xWMA sounds.
#include <chrono>
#include <memory>
#include <string>

#include "src/win/ffmpeg/FFmpegModule.h"

// The module's functions, loaded if need be; null when it cannot be loaded. The module stays
// loaded while any returned pointer (or a copy) is alive.
std::shared_ptr<const FFmpegModuleApi> AcquireFFmpegModule();

// How long the module stays loaded once nothing uses it (3 s unless set; 0: unloaded at once).
// An unused module already idle that long is unloaded now.
void SetFFmpegModuleLinger(std::chrono::milliseconds linger);

// Looks for the module at `path` only from now on (empty: the usual places), and forgets an
// earlier failure to load it. For tests; the module must not be in use.
void SetFFmpegModulePath(const std::string& path);

// Whether the module is loaded now (for tests).
bool IsFFmpegModuleLoaded();

// Sends FFmpeg's own messages (av_log) to the engine's log instead of standard error, and keeps
// only the fatal ones: the damaged packets the source skips, probing notes on files it cannot
// open and the encoders' advice are not worth a line, since a movie that cannot play simply does
// not play. Done once per process, when the module is loaded and by the resampler.
void RouteFFmpegLog();
