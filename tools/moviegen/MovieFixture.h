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
    // H.264 pictures (libx264) in the matroska, mp4, raw (Annex B) and flv muxers, and VP9
    // pictures (libvpx) in the webm, mp4 and ivf muxers, no sound: codecs whose stream headers
    // state their pictures' size, one key frame at the start and the rest predicted from it. (The
    // flv muxer states no size a demuxer reads before the pictures.)
    H264Matroska,
    H264Mp4,
    H264Raw,
    H264Flv,
    Vp9WebM,
    Vp9Mp4,
    Vp9Ivf,
    // Pictures with a stereo tone at 44100 Hz: mpeg1video with mp2 in the mpeg muxer with no mux
    // delay (the sound beside its pictures; the kind above carries it up to 0.7 s behind them),
    // VP8 (libvpx) with Vorbis (libvorbis) in the webm muxer, and H.264 (libx264) with AAC in the
    // mp4 muxer: the containers movies with sound come in.
    Mpeg1Mp2StereoNoDelay,
    Vp8WebMVorbis,
    H264Mp4Aac,
    // Pictures with a stereo tone in every other container games ship movies in: H.264 with AAC in
    // an MPEG transport stream (which states its sound's settings only in the sound's own
    // packets), the same as a Blu-ray transport stream (.m2ts, 192-byte packets), Matroska and
    // QuickTime; MPEG-2 with MP2 in a transport stream and with AC-3 in a DVD's VOB (48 kHz);
    // VP9 with Opus in WebM (48 kHz); MPEG-4 part 2 with MP3 in AVI; Theora with Vorbis in Ogg;
    // Sorenson H.263 with MP3 in FLV.
    H264TsAac,
    H264M2tsAac,
    H264MatroskaAac,
    H264MovAac,
    Mpeg2TsMp2,
    Mpeg2VobAc3,
    Vp9WebMOpus,
    Mpeg4AviMp3,
    TheoraOggVorbis,
    Flv1FlvMp3,
    // HEVC (libx265) and AV1 (libaom) pictures in the matroska muxer, no sound: the other codecs
    // whose decoders hold reference pictures and tables of their own beside them.
    HevcMatroska,
    Av1Matroska,
};

// Writes `frames` pictures of width x height (even) at 25 a second, and a tone as long, to path,
// as the tools write their outputs (tools/files); false on failure, with "cannot write PATH: WHY"
// in `error` when the movie was made and the file could not be written.
bool WriteMovieFixture(const std::string& path, MovieFixtureKind kind, int frames, int width = 16, int height = 16,
                       std::string* error = nullptr);

// A run of a movie's pictures: `frames` pictures of width x height (even), whose stream header
// states statedWidth x statedHeight instead when they are given (the H.264 and VP9 kinds only; an
// H.264 size is whole macroblocks, 16 pixels each way): a small file claiming a large picture.
struct MovieFixturePart {
    int frames = 1;
    int width = 16;
    int height = 16;
    int statedWidth = 0; // 0: as encoded
    int statedHeight = 0;
    // False: the part's key frame is written as filler data, its stream header kept (the H.264
    // kinds only), so that its pictures have none to start from and decode to none.
    bool keyFrame = true;
    // The pictures each may refer back to (the H.264 and HEVC kinds; 0: the encoder's own choice).
    int references = 0;
};

// Writes the parts one after another in one picture stream, each from a key frame that carries its
// own stream header (the mpeg1, H.264 and VP9 kinds): pictures that change their size mid-stream.
// The container states the first part's size. As WriteMovieFixture otherwise.
bool WriteMovieFixtureParts(const std::string& path, MovieFixtureKind kind, const std::vector<MovieFixturePart>& parts,
                            std::string* error = nullptr);

// A picture alone, width x height, as the codec's own bytes (a JPEG 2000 codestream, a PNG or a
// JPEG file; an MPEG-2 elementary stream of `frames` pictures): written as a tool writes its
// outputs, false on failure.
enum class PictureFixtureCodec { Jpeg2000, Png, Jpeg, Mpeg2 };
bool WritePictureFixture(const std::string& path, PictureFixtureCodec codec, int width, int height, int frames = 1,
                         std::string* error = nullptr);

// The bytes of a written movie (empty when it cannot be read), for tests that cut or damage it.
std::vector<char> ReadMovieBytes(const std::string& path);
