/*
 * Writes small test movies and raw picture streams with FFmpeg's encoders and muxers, building the
 * whole file in memory and handing the bytes to WriteOutputs. For a movie, the kind picks a muxer
 * and picture codec (ContainerOf) and an optional sound codec (SoundOf). WriteMovieFixtureParts
 * opens the muxer over a MemoryFile and opens the first part's picture encoder, which creates the
 * video stream, and the sound encoder. It then writes the header and encodes each part's
 * red-over-blue pictures with a fresh encoder and continuing timestamps, followed by a 1 kHz tone
 * as long as the pictures. Every picture packet passes through Drain and Restate, which can
 * rewrite H.264 sequence parameter sets or VP9 key frame headers to state another size, or turn an
 * H.264 key frame into filler. Output owns the FFmpeg contexts and frees them on every return.
 */
#include "tools/moviegen/MovieFixture.h"

#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/files/ToolFiles.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Every picture lasts one tick of 1/25 s, and the sound length follows from it: 50 frames at 44100
// Hz give 44100 * 50 / 25 = 88200 samples.
constexpr int kFps = 25;

// The sound encoder's settings of a kind; the default-constructed value, with codec
// AV_CODEC_ID_NONE, means the movie gets no audio stream.
struct SoundSettings {
    AVCodecID codec = AV_CODEC_ID_NONE; // none: no sound
    // The sample layout the encoder is opened with and the one the tone filler writes: planar
    // float, interleaved float or, for anything else, interleaved 16-bit.
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int rate = 22050;
    int channels = 1;
};

// Kinds without a sound codec in their name return the default settings, so no audio stream is
// made for them.
SoundSettings SoundOf(MovieFixtureKind kind)
{
    switch (kind) {
    case MovieFixtureKind::Mpeg1: return {};
    case MovieFixtureKind::Wmv2Asf: return {AV_CODEC_ID_WMAV2, AV_SAMPLE_FMT_FLTP, 22050, 1};
    case MovieFixtureKind::Mpeg1Mp2Mono: return {AV_CODEC_ID_MP2, AV_SAMPLE_FMT_S16, 22050, 1};
    case MovieFixtureKind::Mpeg1Mp2Stereo:
    case MovieFixtureKind::Mpeg1Mp2StereoNoDelay: return {AV_CODEC_ID_MP2, AV_SAMPLE_FMT_S16, 44100, 2};
    case MovieFixtureKind::Vp8WebMVorbis: return {AV_CODEC_ID_VORBIS, AV_SAMPLE_FMT_FLTP, 44100, 2};
    case MovieFixtureKind::H264Mp4Aac:
    case MovieFixtureKind::H264TsAac:
    case MovieFixtureKind::H264M2tsAac:
    case MovieFixtureKind::H264MatroskaAac:
    case MovieFixtureKind::H264MovAac: return {AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 44100, 2};
    case MovieFixtureKind::Mpeg2TsMp2: return {AV_CODEC_ID_MP2, AV_SAMPLE_FMT_S16, 44100, 2};
    case MovieFixtureKind::Mpeg2VobAc3: return {AV_CODEC_ID_AC3, AV_SAMPLE_FMT_FLTP, 48000, 2};
    case MovieFixtureKind::Vp9WebMOpus: return {AV_CODEC_ID_OPUS, AV_SAMPLE_FMT_FLT, 48000, 2};
    case MovieFixtureKind::Mpeg4AviMp3:
    case MovieFixtureKind::Flv1FlvMp3: return {AV_CODEC_ID_MP3, AV_SAMPLE_FMT_FLTP, 44100, 2};
    case MovieFixtureKind::TheoraOggVorbis: return {AV_CODEC_ID_VORBIS, AV_SAMPLE_FMT_FLTP, 44100, 2};
    case MovieFixtureKind::Mpeg4Mp4:
    case MovieFixtureKind::Mpeg4Avi:
    case MovieFixtureKind::Mpeg4Matroska:
    case MovieFixtureKind::Mpeg1Ts:
    case MovieFixtureKind::TheoraOgg:
    case MovieFixtureKind::Flv1Flv:
    case MovieFixtureKind::H264Matroska:
    case MovieFixtureKind::H264Mp4:
    case MovieFixtureKind::H264Raw:
    case MovieFixtureKind::H264Flv:
    case MovieFixtureKind::Vp9WebM:
    case MovieFixtureKind::Vp9Mp4:
    case MovieFixtureKind::Vp9Ivf:
    case MovieFixtureKind::HevcMatroska:
    case MovieFixtureKind::Av1Matroska: return {};
    }
    // Reached only for a value outside the listed enumerators; it gets no sound.
    return {};
}

// The muxer and the picture codec of a kind.
struct Container {
    // The FFmpeg short muxer name passed to avformat_alloc_output_context2.
    const char* muxer;
    AVCodecID video;
};

// Kinds not listed, such as Mpeg1 and the three Mpeg1Mp2 kinds, fall to the default: the "mpeg"
// muxer with MPEG-1 video.
Container ContainerOf(MovieFixtureKind kind)
{
    switch (kind) {
    case MovieFixtureKind::Wmv2Asf: return {"asf", AV_CODEC_ID_WMV2};
    case MovieFixtureKind::Mpeg4Mp4: return {"mp4", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::Mpeg4Avi: return {"avi", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::Mpeg4Matroska: return {"matroska", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::Mpeg1Ts: return {"mpegts", AV_CODEC_ID_MPEG1VIDEO};
    case MovieFixtureKind::TheoraOgg: return {"ogg", AV_CODEC_ID_THEORA};
    case MovieFixtureKind::Flv1Flv: return {"flv", AV_CODEC_ID_FLV1};
    case MovieFixtureKind::H264Matroska: return {"matroska", AV_CODEC_ID_H264};
    case MovieFixtureKind::H264Mp4:
    case MovieFixtureKind::H264Mp4Aac: return {"mp4", AV_CODEC_ID_H264};
    case MovieFixtureKind::H264TsAac:
    case MovieFixtureKind::H264M2tsAac: return {"mpegts", AV_CODEC_ID_H264};
    case MovieFixtureKind::H264MatroskaAac: return {"matroska", AV_CODEC_ID_H264};
    case MovieFixtureKind::H264MovAac: return {"mov", AV_CODEC_ID_H264};
    case MovieFixtureKind::Mpeg2TsMp2: return {"mpegts", AV_CODEC_ID_MPEG2VIDEO};
    case MovieFixtureKind::Mpeg2VobAc3: return {"vob", AV_CODEC_ID_MPEG2VIDEO};
    case MovieFixtureKind::Vp9WebMOpus: return {"webm", AV_CODEC_ID_VP9};
    case MovieFixtureKind::Mpeg4AviMp3: return {"avi", AV_CODEC_ID_MPEG4};
    case MovieFixtureKind::TheoraOggVorbis: return {"ogg", AV_CODEC_ID_THEORA};
    case MovieFixtureKind::Flv1FlvMp3: return {"flv", AV_CODEC_ID_FLV1};
    case MovieFixtureKind::Vp8WebMVorbis: return {"webm", AV_CODEC_ID_VP8};
    case MovieFixtureKind::H264Raw: return {"h264", AV_CODEC_ID_H264};
    case MovieFixtureKind::H264Flv: return {"flv", AV_CODEC_ID_H264};
    case MovieFixtureKind::Vp9WebM: return {"webm", AV_CODEC_ID_VP9};
    case MovieFixtureKind::Vp9Mp4: return {"mp4", AV_CODEC_ID_VP9};
    case MovieFixtureKind::Vp9Ivf: return {"ivf", AV_CODEC_ID_VP9};
    case MovieFixtureKind::HevcMatroska: return {"matroska", AV_CODEC_ID_HEVC};
    case MovieFixtureKind::Av1Matroska: return {"matroska", AV_CODEC_ID_AV1};
    default: return {"mpeg", AV_CODEC_ID_MPEG1VIDEO};
    }
}

// The movie's bytes, which the muxer writes (and seeks back into, as mp4's index needs) in memory:
// the file is then written as every tool writes its outputs (tools/files).
struct MemoryFile {
    // Holds everything written so far; `at` is the write position, which Seek can move back so
    // later writes overwrite earlier bytes.
    std::vector<uint8_t> bytes;
    size_t at = 0;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    // Writes at `at`, growing the vector when the write reaches past its end: 100 bytes at 50 into
    // a 120-byte buffer resize it to 150. Returning `size` tells the I/O layer that the whole
    // write was taken.
    static int Write(void* opaque, const uint8_t* data, int size)
#else
    static int Write(void* opaque, uint8_t* data, int size)
#endif
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        // Resizing zero-fills, so a gap left by a seek past the end reads as zero bytes.
        if (file->bytes.size() < file->at + static_cast<size_t>(size))
            file->bytes.resize(file->at + static_cast<size_t>(size));
        std::copy(data, data + size, file->bytes.begin() + static_cast<std::ptrdiff_t>(file->at));
        file->at += static_cast<size_t>(size);
        return size;
    }

    // Serves the muxer's seeks; AVSEEK_SIZE only reports the current size and leaves the position
    // alone.
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* file = static_cast<MemoryFile*>(opaque);
        if (whence & AVSEEK_SIZE)
            return static_cast<int64_t>(file->bytes.size());
        // The low two bits of whence select SET, CUR or END, which drops flag bits such as
        // AVSEEK_FORCE; any other value counts from 0.
        const int64_t base = (whence & 3) == SEEK_CUR   ? static_cast<int64_t>(file->at)
                             : (whence & 3) == SEEK_END ? static_cast<int64_t>(file->bytes.size())
                                                        : 0;
        // A target before the start fails with EINVAL, while one past the end is allowed and
        // filled by the next Write.
        if (base + offset < 0)
            return AVERROR(EINVAL);
        file->at = static_cast<size_t>(base + offset);
        return base + offset;
    }
};

// Bits of a stream header, most significant first.
struct BitReader {
    // A reference: the vector must outlive the reader.
    const std::vector<uint8_t>& bytes;
    // A bit index, not a byte index.
    size_t at = 0;
    // Set once a read runs past the end; such reads return 0 bits, so callers check this after a
    // series of reads rather than after each one.
    bool failed = false;

    uint32_t Bit()
    {
        if (at >= bytes.size() * 8) {
            failed = true;
            return 0;
        }
        // Bit 0 is the top bit of byte 0; bit 10 is byte 1's 0x20 bit.
        const uint32_t bit = (bytes[at / 8] >> (7 - at % 8)) & 1;
        ++at;
        return bit;
    }
    // The first bit read becomes the most significant: reading 1, 0, 1 gives 5. Counts above 32
    // lose the top bits.
    uint32_t Bits(int count)
    {
        uint32_t value = 0;
        while (count-- > 0)
            value = value << 1 | Bit();
        return value;
    }
    // An unsigned exp-Golomb number (a signed one has the same bits).
    uint32_t Golomb()
    {
        // Counts leading zeros, consumes the 1 that ends them, then reads as many bits again:
        // 00101 gives two zeros, then "01" = 1, so (1 << 2) - 1 + 1 = 4.
        int zeros = 0;
        while (!failed && zeros < 32 && Bit() == 0)
            ++zeros;
        // Thirty-two zeros would shift 1u by its width, so such a number is a failure.
        if (zeros == 32)
            failed = true;
        return failed ? 0 : ((1u << zeros) - 1) + Bits(zeros);
    }
};

// Builds bytes most significant bit first; `used` starts at 8 so the first bit opens a new byte.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8; // of the last byte

    void Bits(uint32_t value, int count)
    {
        while (count-- > 0) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            // A new byte starts as zero, so only the 1 bits need setting; after the decrement,
            // `count` indexes the bit of `value` being written.
            bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> count) & 1) << (7 - used));
            ++used;
        }
    }
    // Writes value + 1 in length + 1 bits after `length` zeros, with length = floor(log2(value +
    // 1)): 4 becomes 101 with length 2, so 00101, the reverse of BitReader::Golomb.
    void Golomb(uint32_t value)
    {
        const uint64_t coded = static_cast<uint64_t>(value) + 1;
        int length = 0;
        while ((coded >> length) > 1)
            ++length;
        Bits(0, length);
        Bits(static_cast<uint32_t>(coded), length + 1);
    }
};

// An H.264 sequence parameter set (its payload after the NAL header, emulation prevention
// removed) stating a picture of mbWidth x mbHeight macroblocks; empty when it is not one this
// writer's encoder makes (progressive, no scaling matrices).
std::vector<uint8_t> RestateSequenceParameters(const std::vector<uint8_t>& payload, uint32_t mbWidth, uint32_t mbHeight)
{
    // Every field read through bits or golomb is written to `out` unchanged, so the result matches
    // the input except for the two size fields replaced below.
    BitReader in{payload};
    BitWriter out;
    const auto bits = [&](int count) {
        const uint32_t value = in.Bits(count);
        out.Bits(value, count);
        return value;
    };
    const auto golomb = [&] {
        const uint32_t value = in.Golomb();
        out.Golomb(value);
        return value;
    };
    const uint32_t profile = bits(8);
    bits(16); // constraint flags, level
    golomb(); // its id
    // Profiles whose parameter set carries chroma format, bit depths and the scaling matrix flag;
    // other profiles go straight to the frame number field.
    constexpr uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) != std::end(kHighProfiles)) {
        // Chroma format 3 (4:4:4) carries one more flag.
        if (golomb() == 3) // chroma format
            bits(1);
        golomb(); // bit depths
        golomb();
        // The transform bypass flag.
        bits(1);
        // Matrices are not parsed, so the fields after them could not be found.
        if (bits(1) != 0) // scaling matrices
            return {};
    }
    golomb(); // frame number bits
    // Picture order count type: type 0 has one more field, type 1 has three plus a cycle of
    // offsets, and type 2 has none.
    const uint32_t order = golomb();
    if (order == 0) {
        golomb();
    } else if (order == 1) {
        bits(1);
        golomb();
        golomb();
        // A failed read ends the loop, as every later read would return 0 anyway.
        for (uint32_t cycle = golomb(); cycle > 0 && !in.failed; --cycle)
            golomb();
    }
    golomb(); // reference frames
    // The gaps-in-frame-number flag, the last field before the size.
    bits(1);
    // Read but not copied, so the output can differ in length from the input once the new size is
    // written.
    in.Golomb(); // the size, in macroblocks less one
    in.Golomb();
    // Macroblocks less one: for 1280 x 720 the callers pass 80 and 45, written as 79 and 44.
    out.Golomb(mbWidth - 1);
    out.Golomb(mbHeight - 1);
    // The rest as it was, up to the payload's stop bit.
    size_t stop = payload.size() * 8;
    while (stop > in.at && ((payload[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1) == 0)
        --stop;
    // A failed read, or no bits left before the stop bit, means the set was not one the reader
    // could walk.
    if (in.failed || stop <= in.at)
        return {};
    while (in.at < stop)
        out.Bits(in.Bit(), 1);
    // Pads the last byte with zeros after the copied stop bit.
    while (out.used != 8)
        out.Bits(0, 1);
    return out.bytes;
}

// An H.264 stream in Annex B form (start codes before its units) whose sequence parameter sets
// state width x height; empty when one cannot be restated.
std::vector<uint8_t> RestateH264(const uint8_t* data, size_t size, int width, int height)
{
    // The three-byte pattern also finds four-byte start codes, which contain it.
    std::vector<size_t> starts; // just past each start code
    for (size_t at = 0; at + 3 <= size; ++at)
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1)
            starts.push_back(at + 3);
    std::vector<uint8_t> stream;
    for (size_t n = 0; n < starts.size(); ++n) {
        // The unit runs to the start of the next 00 00 01, or to the end of the data for the last
        // one.
        size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : size;
        // Trailing zeros are dropped, which removes the extra zero of a four-byte start code; a
        // NAL unit's last byte is never zero under H.264.
        while (end > starts[n] && data[end - 1] == 0) // the next start code's leading zero
            --end;
        const uint8_t* unit = data + starts[n];
        const size_t length = end - starts[n];
        // Every unit gets a four-byte start code whatever it had, so the stream can grow even when
        // no set changes.
        stream.insert(stream.end(), {0, 0, 0, 1});
        // The unit type is the low five bits of the first byte; type 7 is a sequence parameter
        // set, and every other unit is copied as it is.
        if (length == 0 || (unit[0] & 0x1F) != 7) {
            stream.insert(stream.end(), unit, unit + length);
            continue;
        }
        std::vector<uint8_t> payload;
        // Skips the header byte and drops each emulation prevention 03 that follows two zeros
        // inside the payload.
        for (size_t i = 1; i < length; ++i)
            if (!(unit[i] == 3 && i >= 3 && unit[i - 1] == 0 && unit[i - 2] == 0))
                payload.push_back(unit[i]);
        const std::vector<uint8_t> restated =
            RestateSequenceParameters(payload, static_cast<uint32_t>(width / 16), static_cast<uint32_t>(height / 16));
        // One set that cannot be restated fails the whole stream.
        if (restated.empty())
            return {};
        stream.push_back(unit[0]);
        int zeros = 0;
        for (uint8_t byte : restated) {
            // Re-inserts emulation prevention: after two zeros, a byte of 0 to 3 gets a 03 before
            // it, so 00 00 01 becomes 00 00 03 01, and the inserted byte ends the zero run.
            if (zeros >= 2 && byte <= 3) {
                stream.push_back(3);
                zeros = 0;
            }
            stream.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
    }
    return stream;
}

// A VP9 key frame stating width x height (plain 16-bit fields of its uncompressed header, rewritten
// in place); false when the frame is no key frame (those take their size from the key frame).
bool RestateVp9(uint8_t* data, size_t size, int width, int height)
{
    // Only the first 16 bytes are read, copied because BitReader takes a vector; the fields up to
    // the size fit in them.
    const std::vector<uint8_t> head(data, data + std::min<size_t>(size, 16));
    BitReader in{head};
    // The two-bit frame marker must be 2.
    if (in.Bits(2) != 2)
        return false;
    const uint32_t low = in.Bit();
    // The profile is coded low bit first.
    const uint32_t profile = low | in.Bit() << 1;
    // Profile 3 has one reserved bit after the profile bits.
    if (profile == 3)
        in.Bit();
    if (in.Bit() != 0 || in.Bit() != 0) // a shown earlier frame; not a key frame
        return false;
    // The show-frame and error-resilience flags.
    in.Bits(2);
    // A key frame's sync code; any other value leaves the frame untouched.
    if (in.Bits(24) != 0x498342)
        return false;
    // Profiles 2 and 3 have a bit depth flag here.
    if (profile >= 2)
        in.Bit();
    // Colour space 7 is RGB, which has no colour range bit.
    const bool rgb = in.Bits(3) == 7;
    if (!rgb)
        in.Bit();
    // Subsampling and reserved bits for profiles 1 and 3, where RGB has only the reserved bit.
    if (profile == 1 || profile == 3)
        in.Bits(rgb ? 1 : 3);
    // The 32 bits of width and height must lie within the copied head, otherwise nothing is
    // rewritten.
    if (in.failed || in.at + 32 > head.size() * 8)
        return false;
    // Writes into `data` itself at the reader's position, top bit first, setting or clearing each
    // bit; in.at advances, so the height lands right after the width.
    const auto put = [&](uint32_t value, int count) {
        while (count-- > 0) {
            const size_t bit = in.at++;
            const auto mask = static_cast<uint8_t>(1 << (7 - bit % 8));
            data[bit / 8] = static_cast<uint8_t>(((value >> count) & 1) ? data[bit / 8] | mask : data[bit / 8] & ~mask);
        }
    };
    // Coded less one: a width of 640 is written as 639.
    put(static_cast<uint32_t>(width - 1), 16);
    put(static_cast<uint32_t>(height - 1), 16);
    return true;
}

// Holds one movie's muxer, encoders and streams; its destructor frees them on every return path of
// WriteMovieFixtureParts.
struct Output {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    // Drain and Restate read it to decide what to rewrite in each picture packet.
    MovieFixturePart part; // of the pictures being encoded
    ~Output()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The I/O context and its buffer were allocated here rather than by the muxer, so they are
        // freed here; the buffer is taken from pb because the I/O layer may have replaced the one
        // first given.
        if (format && format->pb) {
            av_freep(&format->pb->buffer);
            avio_context_free(&format->pb);
        }
        avformat_free_context(format);
    }
};

// Both stated dimensions must be positive; otherwise the headers stay as encoded.
bool Stated(const MovieFixturePart& part) { return part.statedWidth > 0 && part.statedHeight > 0; }

// An H.264 packet in Annex B form whose key frame's slices (units of type 5) are made filler data
// (type 12) in place: what is left decodes, to no picture.
void FillKeyFrame(AVPacket* packet)
{
    for (int at = 0; at + 3 < packet->size; ++at)
        if (packet->data[at] == 0 && packet->data[at + 1] == 0 && packet->data[at + 2] == 1 &&
            (packet->data[at + 3] & 0x1F) == 5)
            packet->data[at + 3] = 12;
    // Without the key flag the muxer does not mark the packet as a sync point.
    packet->flags &= ~AV_PKT_FLAG_KEY;
}

// A picture packet stating the part's size in its stream header (an H.264 sequence parameter set,
// a VP9 key frame), when it has one, and without its key frame when the part has none.
bool Restate(const MovieFixturePart& part, AVCodecID codec, AVPacket* packet)
{
    // Only H.264 key packets of a part without a key frame lose it; WriteMovieFixtureParts rejects
    // such parts for other codecs.
    const bool keyFrameGoes = !part.keyFrame && codec == AV_CODEC_ID_H264 && (packet->flags & AV_PKT_FLAG_KEY);
    if (!Stated(part) && !keyFrameGoes)
        return true;
    // The encoder's packet buffer may be shared, so it is made writable before any in-place edit.
    if (av_packet_make_writable(packet) < 0)
        return false;
    if (keyFrameGoes)
        FillKeyFrame(packet);
    if (!Stated(part))
        return true;
    if (codec == AV_CODEC_ID_VP9) {
        // The result is ignored: non-key VP9 frames pass unchanged.
        RestateVp9(packet->data, static_cast<size_t>(packet->size), part.statedWidth, part.statedHeight);
        return true;
    }
    const std::vector<uint8_t> restated =
        RestateH264(packet->data, static_cast<size_t>(packet->size), part.statedWidth, part.statedHeight);
    if (restated.empty())
        return false;
    // The restated stream can be longer or shorter: 1210 bytes from a 1200-byte packet grow it by
    // 10.
    const int grown = static_cast<int>(restated.size()) - packet->size;
    if (grown > 0 && av_grow_packet(packet, grown) < 0)
        return false;
    if (grown < 0)
        av_shrink_packet(packet, static_cast<int>(restated.size()));
    std::copy(restated.begin(), restated.end(), packet->data);
    return true;
}

// Pulls every packet the encoder has ready, adjusts picture packets, and hands each to the muxer,
// which takes the packet's data and leaves it empty for the next receive. A failure clears `ok`
// but draining goes on, so no packets stay in the encoder.
bool Drain(Output& out, AVCodecContext* codec, AVStream* stream)
{
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(codec, packet) >= 0) {
        // A picture lasts one frame: the mp4 muxer drops a last sample of no duration.
        if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO)
            packet->duration = 1;
        // Only packets of the current picture encoder are restated; sound packets go straight
        // through.
        if (codec == out.video && !Restate(out.part, codec->codec_id, packet))
            ok = false;
        // Encoder times are in 1/25 s or 1/rate; the muxer may have set another stream time base
        // when writing its header.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(out.format, packet) < 0)
            ok = false;
    }
    av_packet_free(&packet);
    return ok;
}

// A null frame flushes the encoder, and Drain then collects everything it still holds.
bool Encode(Output& out, AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    return Drain(out, codec, stream);
}

// The encoder of out.part's pictures; the first one's settings are the stream's, its header stated
// as the part says. A later part's encoder carries its header in its first packet.
AVCodecContext* OpenVideo(Output& out, AVCodecID id)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec)
        return nullptr;
    const bool first = out.videoStream == nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = out.part.width;
    c->height = out.part.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, kFps};
    c->framerate = AVRational{kFps, 1};
    if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_VP8 || id == AV_CODEC_ID_HEVC ||
        id == AV_CODEC_ID_AV1) {
        // One key frame, the fastest settings, no frames held back (each picture is out as it is in).
        c->gop_size = 100000;
        if (id == AV_CODEC_ID_H264) {
            // Reference frames are set only when the part asks for a positive count.
            if (out.part.references > 0)
                c->refs = out.part.references;
            av_opt_set(c->priv_data, "preset", "ultrafast", 0);
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        } else if (id == AV_CODEC_ID_HEVC) {
            av_opt_set(c->priv_data, "preset", "ultrafast", 0);
            // x265 takes its reference count through x265-params, so it is added there only when
            // asked for.
            const std::string references =
                out.part.references > 0 ? ":ref=" + std::to_string(out.part.references) + ":allow-non-conformance=1"
                                        : std::string();
            av_opt_set(c->priv_data, "x265-params", ("log-level=error" + references).c_str(), 0);
        } else if (id == AV_CODEC_ID_AV1) {
            av_opt_set(c->priv_data, "usage", "realtime", 0);
            av_opt_set_int(c->priv_data, "cpu-used", 10, 0);
            av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
        } else {
            av_opt_set(c->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
            av_opt_set_int(c->priv_data, "lag-in-frames", 0, 0);
        }
    } else {
        // The other codecs make every picture a key frame, with quantizers held at 1 to 2 so the
        // flat colours stay close to the source.
        c->gop_size = 1;
        c->bit_rate = 400000;
        c->qmin = 1;
        c->qmax = 2;
    }
    // Only the first encoder's header goes out of band, into the stream's parameters; later
    // encoders keep theirs in their first packet.
    if (first && (out.format->oformat->flags & AVFMT_GLOBALHEADER))
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    // A later encoder adds no stream, since streams cannot be added after the header is written.
    if (!first)
        return c;
    out.videoStream = avformat_new_stream(out.format, nullptr);
    AVCodecParameters* stream = out.videoStream->codecpar;
    avcodec_parameters_from_context(stream, c);
    // Set before the header is written; the muxer may change it, which Drain's rescaling accounts
    // for.
    out.videoStream->time_base = c->time_base;
    // The stream parameters give the stated size rather than the encoded one, so the container
    // header agrees with the restated packets.
    if (Stated(out.part)) {
        stream->width = out.part.statedWidth;
        stream->height = out.part.statedHeight;
        // The encoder's parameter sets in the extradata are restated too, so they state the same
        // size as those in the packets.
        if (stream->extradata_size > 0 && id == AV_CODEC_ID_H264) {
            const std::vector<uint8_t> header =
                RestateH264(stream->extradata, static_cast<size_t>(stream->extradata_size), out.part.statedWidth,
                            out.part.statedHeight);
            // FFmpeg expects extradata followed by zeroed padding bytes.
            auto* bytes = static_cast<uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (header.empty() || !bytes) {
                av_free(bytes);
                avcodec_free_context(&c);
                return nullptr;
            }
            std::copy(header.begin(), header.end(), bytes);
            av_free(stream->extradata);
            stream->extradata = bytes;
            stream->extradata_size = static_cast<int>(header.size());
        }
    }
    return c;
}

// Bit rate is 64 kb/s per channel, 128000 for stereo, and the 1/rate time base makes timestamps
// count samples.
AVCodecContext* OpenAudio(Output& out, const SoundSettings& settings)
{
    // Vorbis and Opus from their own libraries: FFmpeg's own encoders of them are experimental.
    const AVCodec* codec = settings.codec == AV_CODEC_ID_VORBIS ? avcodec_find_encoder_by_name("libvorbis")
                           : settings.codec == AV_CODEC_ID_OPUS ? avcodec_find_encoder_by_name("libopus")
                                                                : avcodec_find_encoder(settings.codec);
    if (!codec)
        return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = settings.rate;
    c->sample_fmt = settings.format;
    av_channel_layout_default(&c->ch_layout, settings.channels);
    c->bit_rate = 64000 * settings.channels;
    c->time_base = AVRational{1, settings.rate};
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        return nullptr;
    }
    // Created after the video stream, so the audio stream has the second index.
    out.audioStream = avformat_new_stream(out.format, nullptr);
    avcodec_parameters_from_context(out.audioStream->codecpar, c);
    out.audioStream->time_base = c->time_base;
    return c;
}

// Encodes out.part's pictures, the first stamped `first` (in frames), and drains its encoder.
bool EncodePictures(Output& out, int first)
{
    const int width = out.part.width, height = out.part.height;
    AVFrame* picture = av_frame_alloc();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    bool ok = av_frame_get_buffer(picture, 0) >= 0;
    for (int i = 0; i < out.part.frames && ok; ++i) {
        // The encoder may still hold the previous frame's buffer, so it is made writable before
        // each fill.
        av_frame_make_writable(picture);
        // Full-range red is Y 81 U 90 V 240 and blue Y 41 U 240 V 110 in limited-range BT.601.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture->data[0][y * picture->linesize[0] + x] = y < height / 2 ? 81 : 41;
        // Chroma planes are half size in 4:2:0, so the colour edge at height / 4 matches the luma
        // edge at height / 2: for height 720, rows 180 and 360.
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = y < height / 4 ? 90 : 240;
                picture->data[2][y * picture->linesize[2] + x] = y < height / 4 ? 240 : 110;
            }
        // Timestamps continue from the earlier parts, so they keep rising across encoders.
        picture->pts = first + i;
        ok = Encode(out, out.video, out.videoStream, picture);
    }
    // Each part's encoder is flushed here, so its held packets are written before the next part
    // frees it.
    ok = ok && Encode(out, out.video, out.videoStream, nullptr);
    av_frame_free(&picture);
    return ok;
}

} // namespace

// One part with the given size; stated size, key frame and reference count keep MovieFixturePart's
// defaults.
bool WriteMovieFixture(const std::string& path, MovieFixtureKind kind, int frames, int width, int height,
                       std::string* error)
{
    MovieFixturePart part;
    part.frames = frames;
    part.width = width;
    part.height = height;
    return WriteMovieFixtureParts(path, kind, {part}, error);
}

bool WriteMovieFixtureParts(const std::string& path, MovieFixtureKind kind, const std::vector<MovieFixturePart>& parts,
                            std::string* error)
{
    // Routes FFmpeg's log output away from the test output.
    RouteFFmpegLog(); // the encoders' and muxers' advice stays out of the test output
    Output out;
    const Container container = ContainerOf(kind);
    // Failures before WriteOutputs return false without touching `error`.
    if (parts.empty() || avformat_alloc_output_context2(&out.format, nullptr, container.muxer, path.c_str()) < 0)
        return false;
    // Stated sizes are allowed only with H.264 or VP9, and a part without a key frame only with
    // H.264.
    for (const MovieFixturePart& part : parts)
        if ((Stated(part) && container.video != AV_CODEC_ID_H264 && container.video != AV_CODEC_ID_VP9) ||
            (!part.keyFrame && container.video != AV_CODEC_ID_H264))
            return false;
    // The first part's settings define the stream.
    out.part = parts.front();
    out.video = OpenVideo(out, container.video);
    if (!out.video)
        return false;
    const SoundSettings soundSettings = SoundOf(kind);
    if (soundSettings.codec != AV_CODEC_ID_NONE) {
        out.audio = OpenAudio(out, soundSettings);
        if (!out.audio)
            return false;
    }
    // The buffer is owned by the I/O context once it is made, which is write-only, with no read
    // callback.
    constexpr int kBufferSize = 65536;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    out.format->pb =
        buffer ? avio_alloc_context(buffer, kBufferSize, 1, &out.file, nullptr, &MemoryFile::Write, &MemoryFile::Seek)
               : nullptr;
    if (!out.format->pb) {
        av_free(buffer);
        return false;
    }
    // The mux delay the muxer otherwise takes for its own (0.7 s in the mpeg muxer).
    if (kind == MovieFixtureKind::Mpeg1Mp2StereoNoDelay)
        out.format->max_delay = 0;
    // Switches the MPEG-TS muxer to its M2TS packet form.
    if (kind == MovieFixtureKind::H264M2tsAac && av_opt_set_int(out.format->priv_data, "mpegts_m2ts_mode", 1, 0) < 0)
        return false;
    // All streams must exist by now, which is why only the first part's encoder creates one.
    if (avformat_write_header(out.format, nullptr) < 0)
        return false;

    bool ok = true;
    int frames = 0;
    // Parts of 10 and 5 frames get picture timestamps 0 to 9, then 10 to 14; `frames` ends as the
    // total.
    for (size_t n = 0; n < parts.size() && ok; ++n) {
        if (n > 0) {
            // The previous encoder was flushed in EncodePictures before it is freed.
            avcodec_free_context(&out.video);
            out.part = parts[n];
            out.video = OpenVideo(out, container.video);
            if (!out.video)
                return false;
        }
        ok = EncodePictures(out, frames);
        frames += out.part.frames;
    }

    if (ok && out.audio) {
        const int rate = soundSettings.rate, channels = soundSettings.channels;
        // The tone lasts as long as the pictures: 15 frames at 44100 Hz give 44100 * 15 / 25 =
        // 26460 samples.
        const int total = rate * frames / kFps;
        // An encoder with frame size 0 takes any count, so 1024 is used for it.
        const int chunk = out.audio->frame_size > 0 ? out.audio->frame_size : 1024;
        AVFrame* sound = av_frame_alloc();
        sound->format = out.audio->sample_fmt;
        sound->nb_samples = chunk;
        av_channel_layout_copy(&sound->ch_layout, &out.audio->ch_layout);
        sound->sample_rate = rate;
        av_frame_get_buffer(sound, 0);
        // Sound goes in whole chunks, so it can run past `total`: 26460 samples in chunks of 1152
        // make 23 chunks, 26496 samples.
        for (int done = 0; done < total && ok; done += chunk) {
            av_frame_make_writable(sound);
            for (int i = 0; i < chunk; ++i) {
                // A 1 kHz sine at half amplitude, its phase taken from the absolute sample index
                // so chunks join without jumps.
                const double value = 0.5 * std::sin(2.0 * M_PI * 1000.0 * (done + i) / rate);
                // Planar or interleaved float, or interleaved 16-bit, every channel the same.
                if (soundSettings.format == AV_SAMPLE_FMT_FLTP)
                    for (int c = 0; c < channels; ++c)
                        reinterpret_cast<float*>(sound->data[c])[i] = static_cast<float>(value);
                else if (soundSettings.format == AV_SAMPLE_FMT_FLT)
                    for (int c = 0; c < channels; ++c)
                        reinterpret_cast<float*>(sound->data[0])[i * channels + c] = static_cast<float>(value);
                else
                    for (int c = 0; c < channels; ++c)
                        reinterpret_cast<int16_t*>(sound->data[0])[i * channels + c] =
                            static_cast<int16_t>(value * 32767);
            }
            // Timestamps in samples, matching the 1/rate time base.
            sound->pts = done;
            ok = Encode(out, out.audio, out.audioStream, sound);
        }
        ok = ok && Encode(out, out.audio, out.audioStream, nullptr);
        av_frame_free(&sound);
    }
    // The trailer is written before `ok` is checked; on any failure the bytes are dropped.
    if (av_write_trailer(out.format) < 0 || !ok)
        return false;
    // Pushes what remains in the I/O buffer into file.bytes before the bytes are moved out.
    avio_flush(out.format->pb);
    std::string why;
    // A throwaway message holder stands in when the caller passes no error string.
    return WriteOutputs({{path, std::move(out.file.bytes)}}, error ? error : &why);
}

// Encodes `frames` black pictures with one picture codec and writes the packets back to back, with
// no container; any codec other than the three named gives MPEG-2 video.
bool WritePictureFixture(const std::string& path, PictureFixtureCodec codec, int width, int height, int frames,
                         std::string* error)
{
    RouteFFmpegLog();
    struct Settings {
        AVCodecID id;
        AVPixelFormat format;
    };
    const Settings settings =
        codec == PictureFixtureCodec::Jpeg2000 ? Settings{AV_CODEC_ID_JPEG2000, AV_PIX_FMT_YUV420P}
        : codec == PictureFixtureCodec::Png    ? Settings{AV_CODEC_ID_PNG, AV_PIX_FMT_RGB24}
        : codec == PictureFixtureCodec::Jpeg   ? Settings{AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P}
                                               : Settings{AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P};
    // JPEG 2000 is encoded by the OpenJPEG library's encoder, looked up by name.
    const AVCodec* encoder = settings.id == AV_CODEC_ID_JPEG2000 ? avcodec_find_encoder_by_name("libopenjpeg")
                                                                 : avcodec_find_encoder(settings.id);
    if (!encoder)
        return false;
    // Frees the context, frame and packet on every return below.
    struct Coding {
        AVCodecContext* context = nullptr;
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        ~Coding()
        {
            avcodec_free_context(&context);
            av_frame_free(&frame);
            av_packet_free(&packet);
        }
    } coding;
    AVCodecContext* c = coding.context = avcodec_alloc_context3(encoder);
    if (!c || !coding.frame || !coding.packet)
        return false;
    c->width = width;
    c->height = height;
    c->pix_fmt = settings.format;
    c->time_base = AVRational{1, kFps};
    c->framerate = AVRational{kFps, 1};
    c->gop_size = 1;
    if (avcodec_open2(c, encoder, nullptr) < 0)
        return false;
    AVFrame* picture = coding.frame;
    picture->format = settings.format;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0)
        return false;
    // Black: every plane's bytes as the format has black.
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(settings.format);
    // Fills up to four planes, stopping at the first absent one.
    for (int plane = 0; plane < 4 && picture->data[plane]; ++plane) {
        // Chroma planes take 128 and RGB planes 0; luma takes 16 in limited-range YUV420P and 0 in
        // full-range YUVJ420P.
        const bool chroma = (layout->flags & AV_PIX_FMT_FLAG_RGB) == 0 && plane > 0;
        // Chroma rows round up: height 5 with a chroma shift of 1 gives 3 rows. Whole lines are
        // filled, padding included.
        const int rows = plane > 0 ? AV_CEIL_RSHIFT(height, layout->log2_chroma_h) : height;
        std::fill(picture->data[plane], picture->data[plane] + static_cast<size_t>(picture->linesize[plane]) * rows,
                  chroma ? 128 : (settings.format == AV_PIX_FMT_YUV420P ? 16 : 0));
    }
    std::vector<uint8_t> bytes;
    // Appends each packet's bytes in order; the file is the bare codec stream.
    const auto drain = [&] {
        while (avcodec_receive_packet(c, coding.packet) >= 0) {
            bytes.insert(bytes.end(), coding.packet->data, coding.packet->data + coding.packet->size);
            av_packet_unref(coding.packet);
        }
    };
    for (int n = 0; n < frames; ++n) {
        picture->pts = n;
        if (avcodec_send_frame(c, picture) < 0)
            return false;
        drain();
    }
    // Flushes the encoder so held pictures come out; the result is not checked.
    avcodec_send_frame(c, nullptr);
    drain();
    // No packet at all, as with zero frames, counts as failure.
    if (bytes.empty())
        return false;
    std::string why;
    return WriteOutputs({{path, std::move(bytes)}}, error ? error : &why);
}

// Reads the whole file; a missing file gives an empty vector, since the failed stream's iterator
// equals the end at once.
std::vector<char> ReadMovieBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
