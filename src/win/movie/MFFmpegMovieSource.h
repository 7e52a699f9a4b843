#pragma once
// Movie files read with libavformat and decoded with libavcodec: the first picture stream
// converted to top-down BGRA of its own size (libswscale), the first sound stream resampled to
// float stereo (libswresample). Used on the player's decode thread only.
#include <memory>

#include "src/core/movie/MMovieSource.h"

std::unique_ptr<MMovieSource> CreateFFmpegMovieSource();
void InstallFFmpegMovieSource(); // makes it the player's source for files
