#pragma once
// Movie files read with libavformat and decoded with libavcodec: the first picture stream
// converted to top-down BGRA of its own size, the first sound stream resampled to float stereo.
// The decoder lives in the FFmpeg module (src/win/ffmpeg/), loaded when the first movie is
// opened and let go when the last source made by it is gone; without the module a movie does not
// play (one line in the log says why). Used on the player's decode thread only.
//
// The module (orvek_win_movie): InstallFFmpegMovieSource puts this source in place at start-up;
// FFmpeg's own messages reach the engine's log through RouteFFmpegLog. Test, benchmark and demo
// movies are written by tools/moviegen (orvek_moviegen); bench/movie times a movie's main-thread
// frame against a plain upload and draw.
#include <memory>

#include "src/core/movie/MMovieSource.h"
#include "src/win/ffmpeg/MFFmpegModule.h"

// A source reading files; null when the FFmpeg module cannot be loaded.
std::unique_ptr<MMovieSource> CreateFFmpegMovieSource();
void InstallFFmpegMovieSource(); // makes it the player's source for files
