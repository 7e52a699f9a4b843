// orvek-moviegen: writes a short movie with FFmpeg's own encoders, for the demo game's build.
//   orvek-moviegen OUT_FILE FRAMES WIDTH HEIGHT [KIND]
// writes FRAMES pictures (25 a second) of WIDTH x HEIGHT (even), the top half red and the bottom
// half blue; KIND is "mpeg1" (the default: mpeg1video in the mpeg muxer, no sound), "wmv2" (with
// a wmav2 tone in the asf muxer), "mp2-mono" or "mp2-stereo" (mpeg1 with an mp2 tone), "mp4",
// "avi" or "matroska" (mpeg4 pictures in that muxer, no sound), "ts", "ogg" or "flv" (mpeg1video,
// theora or flv1 pictures in that muxer, no sound), "h264-mkv", "h264-mp4", "h264" or "h264-flv"
// (H.264 in matroska, mp4, raw or flv), "vp9-webm", "vp9-mp4" or "vp9-ivf" (VP9 in that muxer),
// "mp2-stereo-nodelay" (mp2-stereo with no mux delay), "vp8-vorbis" (VP8 and Vorbis in webm) or
// "h264-aac" (H.264 and AAC in mp4).

#include "tools/moviegen/MovieFixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/core/base/ShownShortInLog.h"
#include "tools/files/ToolFiles.h"

static int Main(int argc, char** argv)
{
    constexpr const char* kUsage =
        "usage: orvek-moviegen OUT_FILE FRAMES WIDTH HEIGHT "
        "[mpeg1|wmv2|mp2-mono|mp2-stereo|mp4|avi|matroska|ts|ogg|flv|h264-mkv|h264-mp4|h264|h264-flv|"
        "vp9-webm|vp9-mp4|vp9-ivf|mp2-stereo-nodelay|vp8-vorbis|h264-aac|h264-aac-ts|h264-aac-m2ts|h264-aac-mkv|"
        "h264-aac-mov|mpeg2-mp2-ts|mpeg2-ac3-vob|vp9-opus|mpeg4-mp3-avi|theora-vorbis|flv1-mp3|hevc-mkv|av1-mkv]"
        "\n";
    if (PrintedHelp(argc, argv, kUsage,
                    "\nFRAMES pictures (25 a second) of WIDTH x HEIGHT (even), the top half red and the bottom\n"
                    "half blue, in the kind given (mpeg1 at first).\n"))
        return 0;
    if (argc != 5 && argc != 6) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    MovieFixtureKind kind = MovieFixtureKind::Mpeg1;
    if (argc == 6) {
        const struct {
            const char* name;
            MovieFixtureKind kind;
        } kinds[] = {{"mpeg1", MovieFixtureKind::Mpeg1},
                     {"wmv2", MovieFixtureKind::Wmv2Asf},
                     {"mp2-mono", MovieFixtureKind::Mpeg1Mp2Mono},
                     {"mp2-stereo", MovieFixtureKind::Mpeg1Mp2Stereo},
                     {"mp4", MovieFixtureKind::Mpeg4Mp4},
                     {"avi", MovieFixtureKind::Mpeg4Avi},
                     {"matroska", MovieFixtureKind::Mpeg4Matroska},
                     {"ts", MovieFixtureKind::Mpeg1Ts},
                     {"ogg", MovieFixtureKind::TheoraOgg},
                     {"flv", MovieFixtureKind::Flv1Flv},
                     {"h264-mkv", MovieFixtureKind::H264Matroska},
                     {"h264-mp4", MovieFixtureKind::H264Mp4},
                     {"h264", MovieFixtureKind::H264Raw},
                     {"h264-flv", MovieFixtureKind::H264Flv},
                     {"vp9-webm", MovieFixtureKind::Vp9WebM},
                     {"vp9-mp4", MovieFixtureKind::Vp9Mp4},
                     {"vp9-ivf", MovieFixtureKind::Vp9Ivf},
                     {"mp2-stereo-nodelay", MovieFixtureKind::Mpeg1Mp2StereoNoDelay},
                     {"vp8-vorbis", MovieFixtureKind::Vp8WebMVorbis},
                     {"h264-aac", MovieFixtureKind::H264Mp4Aac},
                     {"h264-aac-ts", MovieFixtureKind::H264TsAac},
                     {"h264-aac-m2ts", MovieFixtureKind::H264M2tsAac},
                     {"h264-aac-mkv", MovieFixtureKind::H264MatroskaAac},
                     {"h264-aac-mov", MovieFixtureKind::H264MovAac},
                     {"mpeg2-mp2-ts", MovieFixtureKind::Mpeg2TsMp2},
                     {"mpeg2-ac3-vob", MovieFixtureKind::Mpeg2VobAc3},
                     {"vp9-opus", MovieFixtureKind::Vp9WebMOpus},
                     {"mpeg4-mp3-avi", MovieFixtureKind::Mpeg4AviMp3},
                     {"theora-vorbis", MovieFixtureKind::TheoraOggVorbis},
                     {"flv1-mp3", MovieFixtureKind::Flv1FlvMp3},
                     {"hevc-mkv", MovieFixtureKind::HevcMatroska},
                     {"av1-mkv", MovieFixtureKind::Av1Matroska}};
        bool known = false;
        for (const auto& k : kinds)
            if (std::strcmp(argv[5], k.name) == 0) {
                kind = k.kind;
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "orvek-moviegen: unknown kind %s\n", ShownShortInLog(argv[5]).c_str());
            return 2;
        }
    }
    // The movie is made in memory before it is written: an hour of pictures at most, of sides no
    // longer than the largest picture the engine's movie player shows.
    constexpr int kMostFrames = 90000;
    constexpr int kLongestSide = 16384;
    const auto whole = [](const char* text, int most) {
        const std::string given = text;
        if (given.empty() || given.size() > 9 || given.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const int value = std::stoi(given);
        return value <= most ? value : 0;
    };
    const int frames = whole(argv[2], kMostFrames), width = whole(argv[3], kLongestSide),
              height = whole(argv[4], kLongestSide);
    if (frames <= 0 || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0) {
        std::fprintf(stderr,
                     "orvek-moviegen: FRAMES must be a whole number from 1 to %d, WIDTH and HEIGHT even whole numbers "
                     "from 2 to %d\n",
                     kMostFrames, kLongestSide);
        return 2;
    }
    std::string error;
    if (!WriteMovieFixture(argv[1], kind, frames, width, height, &error)) {
        std::fprintf(stderr, "orvek-moviegen: %s\n",
                     error.empty() ? "the encoders could not make the movie" : error.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) { return RunGuarded("orvek-moviegen", Main, argc, argv); }
