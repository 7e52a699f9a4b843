#pragma once
// Writes movies with FFmpeg's own encoders (for tests, benchmarks and the demo's intro): 16x16
// pictures (or a size given), top half red and bottom half blue, and optionally a 1 kHz tone.
#include <string>
#include <vector>

enum class MovieFixtureKind {
    Mpeg1,   // mpeg1video in the mpeg muxer, pictures only
    Wmv2Asf, // wmv2 with a wmav2 tone in the asf muxer
    // mpeg1video with an mp2 tone in the mpeg muxer, the tone mono at 22050 Hz or stereo at
    // 44100 Hz: two such movies of each kind joined end to end change the sound mid-stream.
    Mpeg1Mp2Mono,
    Mpeg1Mp2Stereo,
    // mpeg4 (part 2) pictures, no sound, in the mp4, avi and matroska muxers: the other containers
    // movies are played from.
    Mpeg4Mp4,
    Mpeg4Avi,
    Mpeg4Matroska,
    // Pictures only in the transport stream, Ogg and FLV muxers (mpeg1video, theora, flv1).
    Mpeg1Ts,
    TheoraOgg,
    Flv1Flv,
};

// Writes `frames` pictures of width x height (even) at 25 a second, and a tone as long, to path,
// as the tools write their outputs (tools/files); false on failure, with "cannot write PATH: WHY"
// in `error` when the movie was made and the file could not be written.
bool WriteMovieFixture(const std::string& path, MovieFixtureKind kind, int frames, int width = 16, int height = 16,
                       std::string* error = nullptr);

// The bytes of a written movie (empty when it cannot be read), for tests that cut or damage it.
std::vector<char> ReadMovieBytes(const std::string& path);
