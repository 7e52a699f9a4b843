// orvek-moviegen: writes a short movie with FFmpeg's own encoders, for the demo game's build.
//   orvek-moviegen OUT_FILE FRAMES WIDTH HEIGHT
// writes FRAMES pictures (25 a second, mpeg1video in the mpeg muxer) of WIDTH x HEIGHT (even),
// the top half red and the bottom half blue.

#include "tools/moviegen/MovieFixture.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: orvek-moviegen OUT_FILE FRAMES WIDTH HEIGHT\n");
        return 2;
    }
    const int frames = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    if (frames <= 0 || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        std::fprintf(stderr, "orvek-moviegen: FRAMES must be positive, WIDTH and HEIGHT positive and even\n");
        return 2;
    }
    if (!WriteMovieFixture(argv[1], MovieFixtureKind::Mpeg1, frames, width, height)) {
        std::fprintf(stderr, "orvek-moviegen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
