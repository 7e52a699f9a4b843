#pragma once
// Movie files read with libavformat and decoded with libavcodec: the first picture stream
// converted to top-down BGRA of its own size (libswscale), the first sound stream resampled to
// float stereo (libswresample, set up again when a damaged or joined stream changes its sound
// settings mid-way). Used on the player's decode thread only.
//
// The module (orvek_win_movie): InstallFFmpegMovieSource puts this source in place at start-up;
// FFmpeg's own messages reach the engine's log through RouteFFmpegLog. Test, benchmark and demo
// movies are written by tools/moviegen (orvek_moviegen); bench/movie times a movie's main-thread
// frame against a plain upload and draw.
#include <memory>

#include "src/core/movie/MMovieSource.h"

std::unique_ptr<MMovieSource> CreateFFmpegMovieSource();
void InstallFFmpegMovieSource(); // makes it the player's source for files

// Sends FFmpeg's own messages (av_log) to the engine's log instead of standard error, and keeps
// only the fatal ones: the damaged packets the source skips, probing notes on files it cannot
// open and the encoders' advice are not worth a line, since a movie that cannot play simply does
// not play. Every source does this when made; it is done once per process.
void RouteFFmpegLog();
