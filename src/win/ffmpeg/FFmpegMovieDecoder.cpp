// The movie decoder of the FFmpeg module: files read with libavformat and decoded with libavcodec,
// the first picture stream converted to top-down BGRA of its own size (libswscale), the first
// sound stream resampled to float stereo (libswresample, set up again when a damaged or joined
// stream changes its sound settings mid-way). Used on the player's decode thread only.
#include "src/win/ffmpeg/FFmpegModule.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "src/core/sound/MSoundPcm.h"
#include "src/win/ffmpeg/FFmpegOwnInput.h"
#include "src/win/ffmpeg/QuickTimeTables.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsCloser {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrCloser {
    void operator()(SwrContext* c) const { swr_free(&c); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;

// A movie file read through the descriptor the player opened (without waiting, and only a
// regular file), so that the library reads the very file that was looked at, never the name
// again. Reads give up once the player tells the source to stop.
class MovieFile {
public:
    MovieFile() = default;
    ~MovieFile()
    {
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_fd >= 0)
            close(m_fd);
    }
    MovieFile(const MovieFile&) = delete;
    MovieFile& operator=(const MovieFile&) = delete;

    // Takes `fd` over.
    bool Open(int fd, const std::atomic<bool>* cancel)
    {
        m_fd = fd;
        m_cancel = cancel;
        struct stat info {};
        if (m_fd < 0 || fstat(m_fd, &info) != 0)
            return false;
        m_size = static_cast<uint64_t>(info.st_size);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
        if (!buffer)
            return false;
        m_io = avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek);
        if (!m_io)
            av_free(buffer);
        return m_io != nullptr;
    }
    AVIOContext* Io() const { return m_io; }
    int Descriptor() const { return m_fd; }
    uint64_t Size() const { return m_size; }
    bool Cancelled() const { return m_cancel && m_cancel->load(std::memory_order_relaxed); }
    // A step of the library's own (reading the stream information) is given `seconds` of this
    // thread's processor time: past it, its reads and its loop are interrupted as a stop
    // interrupts them. EndStep lifts the limit; StepTimedOut tells whether the step met it.
    void LimitStep(double seconds)
    {
        m_stepDeadline = ThreadSeconds() + seconds;
        m_stepTimedOut = false;
    }
    void EndStep() { m_stepDeadline = -1.0; }
    bool StepTimedOut() const { return m_stepTimedOut; }
    // The library's callbacks never let an exception of ours through its frames: each one fails as
    // the library reads a failure (a stop, an error number).
    static int Interrupted(void* opaque) noexcept
    try {
        return static_cast<MovieFile*>(opaque)->Interrupt();
    } catch (...) {
        return 1;
    }

private:
    static constexpr int kBufferSize = 32768;

    static double ThreadSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }
    bool Interrupt()
    {
        if (Cancelled())
            return true;
        if (m_stepDeadline >= 0 && !m_stepTimedOut && ThreadSeconds() > m_stepDeadline)
            m_stepTimedOut = true;
        return m_stepTimedOut;
    }

    static int Read(void* opaque, uint8_t* bytes, int size) noexcept
    try {
        auto* self = static_cast<MovieFile*>(opaque);
        if (self->Interrupt())
            return AVERROR_EXIT;
        const int fd = self->m_fd;
        ssize_t got;
        do
            got = read(fd, bytes, static_cast<size_t>(size));
        while (got < 0 && errno == EINTR);
        return got > 0 ? static_cast<int>(got) : got == 0 ? AVERROR_EOF : AVERROR(errno);
    } catch (...) {
        return AVERROR(ENOMEM);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) noexcept
    try {
        const int fd = static_cast<MovieFile*>(opaque)->m_fd;
        if ((whence & AVSEEK_SIZE) != 0) {
            struct stat info {};
            return fstat(fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
        }
        const off_t at = lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    } catch (...) {
        return AVERROR(ENOMEM);
    }

    int m_fd = -1;
    uint64_t m_size = 0;
    const std::atomic<bool>* m_cancel = nullptr;
    double m_stepDeadline = -1.0; // this thread's processor time; < 0: none
    bool m_stepTimedOut = false;
    AVIOContext* m_io = nullptr;
};

// What a picture decoder holds beside its pictures' buffers, in bytes per pixel of its pictures:
// `perPicture` with each picture it holds (H.264's and HEVC's motion vectors and block types),
// `own` once (its tables), `workPerSample` once for each sample of a pixel in the decoder's format
// (JPEG 2000's working buffers: a 32-bit coefficient for each sample). A decoder that allocates
// its pictures itself, without asking PictureBuffer (AV1's), is charged for `pictures` of them at
// their most besides (AV1's: its 8 reference pictures and the one it decodes). Measured with one
// thread, as OpenDecoder opens each, by bench/movie/MovieDecoderMemoryBench.cpp (every allocation
// counted), and rounded up.
struct DecoderCharge {
    double perPicture = 0.0;
    double own = 0.0;
    double workPerSample = 0.0;
    int pictures = 3;
};

DecoderCharge DecoderChargeOf(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264: return {0.6, 0.7, 0.0};
    case AV_CODEC_ID_HEVC: return {0.75, 0.9, 0.0};
    case AV_CODEC_ID_VP9: return {0.2, 0.1, 0.0};
    case AV_CODEC_ID_AV1: return {0.3, 0.5, 0.0, 9};
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_VP3: return {0.0, 4.5, 0.0};
    case AV_CODEC_ID_JPEG2000: return {0.0, 0.1, 4.1};
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_PNG: return {0.0, 0.7, 0.0};
    // The others: MPEG-4 part 2 and its H.263 kin (WMV, Sorenson) take 2 bytes a pixel.
    default: return {0.0, 2.0, 0.0};
    }
}

// The samples of a pixel in `format` (its planes, each at its own size): 1.5 for 4:2:0.
double SamplesPerPixel(int format)
{
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!described)
        return 4.0;
    double samples = 0.0;
    for (int n = 0; n < described->nb_components; ++n) {
        const bool chroma = (n == 1 || n == 2) && (described->flags & AV_PIX_FMT_FLAG_RGB) == 0;
        samples += chroma ? 1.0 / (1 << (described->log2_chroma_w + described->log2_chroma_h)) : 1.0;
    }
    return samples;
}

// The pictures a movie may have: within the display's largest texture a side, and within the
// player's budget in pixels; and the memory its pictures take as a whole, within the player's
// budget in bytes (MMovieRequest::mostBytes), counted on the decode thread before it is spent:
// the decoder's pictures (those it refers back to, those it holds back to reorder, the one it
// decodes), the converted pictures waiting here or held by the player (as it says when it asks
// whether to read on) or kept for reuse, and the player's own copies of the newest.
struct PictureBudget {
    uint32_t largest = MMovieRequest::kDefaultLargestPicture;
    uint64_t mostPixels = MMovieRequest::kDefaultMostPixels;
    uint64_t mostBytes = MMovieRequest::kDefaultMostBytes;
    // A decoder asked for a picture format or a picture past the budget (PictureFormat,
    // PictureBuffer), of this size: some (VP9's) go back to their last size when refused, so their
    // size alone does not tell.
    bool refused = false;
    int refusedWidth = 0, refusedHeight = 0;
    // The decoder asked for a picture past the budget in bytes.
    bool memoryRefused = false;
    DecoderCharge charge;     // what the decoder holds beside its pictures' buffers (DecoderChargeOf)
    uint64_t decoderOwn = 0;  // its own tables and working buffers, for its newest size
    uint64_t decoderHeld = 0; // bytes of the decoder's pictures it holds now, their tables with them
    uint64_t decoderMost = 0; // and at their most: its pool of pictures keeps that many
    uint64_t decoderLast = 0; // of its last picture
    uint64_t picture = 0;     // a converted picture's bytes (width x height x 4), of the newest size
    uint64_t coded = 0;       // the same of the decoder's newest picture as it asked for it
    int codedFormat = -1;     // and its format
    // The decoder takes its pictures' buffers from PictureBuffer; one that does not (AV1's)
    // allocates them itself, charged as its own.
    bool asksBuffers = true;
    uint64_t converted = 0; // of the converted pictures here: waiting, and kept for reuse
    uint64_t outside = 0;   // of the converted pictures the player holds

    void Refuse(int width, int height)
    {
        refused = true;
        refusedWidth = width;
        refusedHeight = height;
    }
    bool Allows(int64_t width, int64_t height) const
    {
        return width > 0 && height > 0 && width <= largest && height <= largest &&
               static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= mostPixels;
    }
    // As FFmpeg's option takes it: most decoders refuse a size past it before they size their tables
    // or their pictures by it (H.264's sizes its tables first: see PictureFormat). Some decoders ask
    // for their pictures with an edge of up to 64 pixels on every side, which the option counts too.
    int64_t MaxPixels() const
    {
        const uint64_t edged = mostPixels + 128ull * 2 * largest + 128 * 128;
        return static_cast<int64_t>(std::min<uint64_t>({static_cast<uint64_t>(largest) * largest, edged, INT_MAX}));
    }
    // What the movie holds: at least one converted picture (the one on its way to the player)
    // beside the player's copies.
    uint64_t Held() const
    {
        return Decoder() + std::max(converted + outside, picture) + MMovieRequest::kPlayerCopies * picture;
    }
    // The decoder's pictures at their most and what it holds of its own.
    uint64_t Decoder() const { return decoderOwn + decoderMost; }
    // What the decoder holds of its own for pictures of width x height in `format` (charged anew
    // for each size: its tables are sized again).
    void ChargeDecoder(int width, int height, int format)
    {
        const double pixels = static_cast<double>(width) * static_cast<double>(height);
        decoderOwn =
            static_cast<uint64_t>(std::ceil(pixels * (charge.own + charge.workPerSample * SamplesPerPixel(format))));
    }
    // The bytes of a decoder's picture's own tables, besides its buffers.
    uint64_t PictureTables(int width, int height) const
    {
        return static_cast<uint64_t>(
            std::ceil(static_cast<double>(width) * static_cast<double>(height) * charge.perPicture));
    }
    // What the decoder's next picture adds: nothing while its pool has one free.
    // For a decoder that allocates its pictures itself: they are charged as its own, with the
    // player's copies, for pictures of width x height in `format` (as stated at the open, then as
    // each new size or format comes; a format not stated is taken as 8-bit 4:2:0); false when they
    // do not fit.
    bool ChargeOwnPictures(int width, int height, int format)
    {
        if (asksBuffers || width <= 0 || height <= 0 ||
            (coded == static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 && codedFormat == format))
            return true;
        coded = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
        codedFormat = format;
        picture = coded;
        ChargeDecoder(width, height, format);
        const int bytes = av_image_get_buffer_size(
            format >= 0 ? static_cast<AVPixelFormat>(format) : AV_PIX_FMT_YUV420P, width, height, 1);
        decoderOwn += static_cast<uint64_t>(charge.pictures) *
                      (static_cast<uint64_t>(std::max(bytes, 0)) + PictureTables(width, height));
        if (Held() <= mostBytes)
            return true;
        memoryRefused = true;
        return false;
    }
    uint64_t DecoderGrowth(uint64_t bytes) const
    {
        return decoderHeld + bytes > decoderMost ? decoderHeld + bytes - decoderMost : 0;
    }
};

// One buffer of a decoder's picture, counted while the decoder or a frame holds it (the first,
// with the picture's own tables).
struct CountedBuffer {
    PictureBudget* budget;
    AVBufferRef* inner;
    uint64_t bytes;

    static void GiveBack(void* opaque, uint8_t*) noexcept
    {
        auto* counted = static_cast<CountedBuffer*>(opaque);
        counted->budget->decoderHeld -= counted->bytes;
        av_buffer_unref(&counted->inner);
        delete counted;
    }
};

// A picture past the budget is never allocated: the decoder's buffer request for it fails, and so
// does the decode of that picture (a decoder that checks the size itself fails earlier). A
// movie's stream information may say a small size while its pictures say another. Nor does the
// decoder's pool of pictures grow past the budget in bytes: the buffer of one picture more than
// it ever held is asked for only when it fits (the size of its last picture; a first picture, or
// one of a new size, is checked once it is known, and let go when it does not fit).
int PictureBuffer(AVCodecContext* context, AVFrame* frame, int flags) noexcept
try {
    auto* budget = static_cast<PictureBudget*>(context->opaque);
    if (context->codec_type != AVMEDIA_TYPE_VIDEO || !budget)
        return avcodec_default_get_buffer2(context, frame, flags);
    if (!budget->Allows(context->width, context->height) ||
        static_cast<int64_t>(frame->width) * frame->height > budget->MaxPixels()) {
        if (budget->Allows(context->width, context->height))
            budget->Refuse(frame->width, frame->height);
        else
            budget->Refuse(context->width, context->height);
        return AVERROR(EINVAL);
    }
    // A picture of a new size: its converted bytes taken as the decoder's (it may decode a few
    // rows more than it shows) until the first is converted; the decoder's own tables and working
    // buffers charged for it.
    const uint64_t coded = static_cast<uint64_t>(frame->width) * static_cast<uint64_t>(frame->height) * 4;
    if (coded != budget->coded || frame->format != budget->codedFormat) {
        budget->coded = coded;
        budget->codedFormat = frame->format;
        budget->picture = coded;
        budget->ChargeDecoder(frame->width, frame->height, frame->format);
    }
    if (budget->decoderLast > 0 && budget->Held() + budget->DecoderGrowth(budget->decoderLast) > budget->mostBytes) {
        budget->memoryRefused = true;
        return AVERROR(ENOMEM);
    }
    const int got = avcodec_default_get_buffer2(context, frame, flags);
    if (got < 0)
        return got;
    uint64_t bytes = 0, tables = budget->PictureTables(frame->width, frame->height);
    for (AVBufferRef*& buffer : frame->buf) {
        if (!buffer)
            continue;
        auto* counted = new (std::nothrow) CountedBuffer{budget, buffer, static_cast<uint64_t>(buffer->size) + tables};
        AVBufferRef* outer =
            counted ? av_buffer_create(buffer->data, buffer->size, &CountedBuffer::GiveBack, counted, 0) : nullptr;
        if (!outer) {
            delete counted;
            av_frame_unref(frame);
            return AVERROR(ENOMEM);
        }
        buffer = outer;
        tables = 0;
        bytes += counted->bytes;
        budget->decoderHeld += counted->bytes;
    }
    const uint64_t growth = budget->decoderHeld > budget->decoderMost ? budget->decoderHeld - budget->decoderMost : 0;
    budget->decoderLast = bytes;
    if (budget->Held() + growth > budget->mostBytes) {
        av_frame_unref(frame);
        budget->memoryRefused = true;
        return AVERROR(ENOMEM);
    }
    budget->decoderMost = std::max(budget->decoderMost, budget->decoderHeld);
    return 0;
} catch (...) {
    return AVERROR(ENOMEM);
}

// Asked by a decoder (H.264's, VP9's and others) once it knows the size of the pictures to come and
// before it sizes its tables by it: H.264's take some 100 bytes a macroblock, 100 MB for a header
// claiming 16384 x 16112, before any picture is asked of PictureBuffer. A size past the budget is
// refused here.
AVPixelFormat PictureFormat(AVCodecContext* context, const AVPixelFormat* formats) noexcept
try {
    auto* budget = static_cast<PictureBudget*>(context->opaque);
    if (budget && context->width > 0 && context->height > 0 && !budget->Allows(context->width, context->height)) {
        budget->Refuse(context->width, context->height);
        return AV_PIX_FMT_NONE;
    }
    return avcodec_default_get_format(context, formats);
} catch (...) {
    return AV_PIX_FMT_NONE;
}

// `budget` outlives the decoder.
CodecPtr OpenDecoder(AVStream* stream, PictureBudget* budget)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return nullptr;
    CodecPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
        return nullptr;
    // One thread: a decoder threaded by frames keeps a context, its tables and pictures for each
    // thread, and AV1's would start threads of its own; the charges are those of one.
    context->thread_count = 1;
    context->opaque = budget;
    if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
        budget->charge = DecoderChargeOf(codec->id);
        budget->asksBuffers = (codec->capabilities & AV_CODEC_CAP_DR1) != 0;
    }
    context->get_buffer2 = &PictureBuffer;
    context->get_format = &PictureFormat;
    context->max_pixels = budget->MaxPixels();
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

// How far past a movie's stated length its pictures may be stamped: lengths are often a little
// short (rounded, or without the last picture's own time), a damaged stamp is off by far more.
constexpr double kLatePictureSeconds = 10.0;

// The containers whose demuxers read more than the one input they are given: playlists, file
// lists and manifests (their entries), picture sequences (the other pictures), subtitle indexes
// (their data file), stream descriptions and announcements (addresses), a camera's clips (the
// files beside it). A movie in one of these is refused before its header is read; every other
// container plays, held to its file by FFmpegOwnInput all the same (a QuickTime movie can still
// refer to another file, which it refuses when the demuxer reaches for it).
constexpr const char* kOtherInputContainers = "concat,dash,hls,image2,imf,mlv,rtp,rtsp,sap,sdp,vobsub";

// The streams a movie may have: one picture and a sound, or a few of each and subtitles. Stream
// information is gathered stream by stream, so a file of a thousand takes seconds to open.
constexpr unsigned kMaxStreams = 64;

// The containers movies are played from, for FFmpegOwnInput: every demuxer but those above.
const char* MovieContainers()
{
    static const std::string list = [] {
        std::string names;
        void* at = nullptr;
        while (const AVInputFormat* container = av_demuxer_iterate(&at)) {
            if (FFmpegOwnInput::Allows(container, kOtherInputContainers))
                continue;
            names += names.empty() ? "" : ",";
            names += container->name;
        }
        return names;
    }();
    return list.c_str();
}

// The bytes read to find the streams' settings: a few seconds of any movie a game ships, its
// sound carried up to a second behind its pictures.
constexpr int64_t kStreamInfoBytes = 5'000'000;

// The decoders the library may open to read the stream information: those of sound alone. It
// opens them itself, without the picture budget's callbacks (PictureFormat, PictureBuffer) and,
// for a stream it finds only as it reads (an FLV file's, an MPEG program stream's), without any
// option of ours: a picture decoder there would size its tables and pictures by whatever its
// stream claims (H.264's take 100 MB and more for 16384 x 16112). The pictures' size is found by
// the movie's own decoder instead, held to the budget, as the open decodes the first pictures.
const char* StreamInfoDecoders()
{
    static const std::string list = [] {
        std::string names;
        void* at = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&at)) {
            if (!av_codec_is_decoder(codec) || codec->type != AVMEDIA_TYPE_AUDIO)
                continue;
            names += names.empty() ? "" : ",";
            names += codec->name;
        }
        return names;
    }();
    return list.c_str();
}

// A picture stream whose first packets all fail to decode (a damaged stream) has shown nothing
// after this many in a row: its pictures end there, and so does the movie when it has no sound.
constexpr int kFailedPacketsWithoutPicture = 32;

// Nor does a picture stream go on that has shown no picture after this many seconds of its
// packets, decoded or not (a stream without a key frame to start from decodes every packet and
// shows nothing), counted at the stream's own rate of pictures (25 a second when it states none).
constexpr double kSecondsWithoutPicture = 5.0;

// The sound the open decodes while it waits for the first picture (see Open) holds at most this
// much; past it the open ends without a picture yet.
constexpr size_t kMostSoundBeforePicture = size_t{8} << 20;

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

double Seconds(int64_t pts, AVRational base)
{
    if (pts == AV_NOPTS_VALUE)
        return 0.0;
    return static_cast<double>(pts) * av_q2d(base);
}

class FFmpegMovieSource : public MMovieSource {
public:
    FFmpegMovieSource() = default;
    ~FFmpegMovieSource() override { av_channel_layout_uninit(&m_swrLayout); }
    FFmpegMovieSource(const FFmpegMovieSource&) = delete;
    FFmpegMovieSource& operator=(const FFmpegMovieSource&) = delete;

    bool Open(int fd, const std::string& path, const MMovieRequest& request) override
    {
        // A file that is no movie or a damaged one plays nothing, without a line; a file the
        // engine refuses for what it is or for what it claims gets the movie's line.
        m_path = path;
        if (!m_file.Open(fd, request.cancel))
            return false;
        // The container is told by the bytes (the name only hints at it), and only one of the list
        // is read further.
        const AVInputFormat* container = nullptr;
        if (av_probe_input_buffer2(m_file.Io(), &container, path.c_str(), nullptr, 0, 0) < 0 || !container)
            return false;
        if (!FFmpegOwnInput::Allows(container, MovieContainers())) {
            const std::string why = std::string("its container (") + container->name + ") is not one the engine plays";
            return Refuse(why.c_str());
        }
        // The demuxer sizes its index by what a QuickTime file's tables claim: they are checked
        // against the file first.
        if (FFmpegOwnInput::Allows(container, "mov")) {
            const std::string why = CheckQuickTimeTables(m_file.Descriptor(), m_file.Size());
            if (!why.empty())
                return Refuse(why.c_str());
        }
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw)
            return false;
        raw->pb = m_file.Io();
        raw->interrupt_callback = {&MovieFile::Interrupted, &m_file};
        // One stream past the bound is let in, so that a movie with more is told from a damaged one.
        raw->max_streams = kMaxStreams + 1;
        m_input.Hold(raw, MovieContainers());
        // A QuickTime track whose data lies in another file is otherwise skipped without a word and
        // the movie plays without it; asked to follow every such reference, the demuxer reaches
        // for the other file through m_input, which refuses it and notes it: the movie is refused.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "enable_drefs", "1", 0);
        av_dict_set(&options, "use_absolute_path", "1", 0);
        // An edit list is played as the offset of its first entry: each further entry would copy
        // the track's index again.
        av_dict_set(&options, "ignore_editlist", "1", 0);
        FFmpegModuleStreamLimitMet(); // what an earlier open on this thread left
        const int opened = avformat_open_input(&raw, path.c_str(), container, &options);
        av_dict_free(&options);
        // Some demuxers (Matroska's among them) fail the open at the stream past the bound; the
        // others open and are refused below.
        if (opened < 0 && FFmpegModuleStreamLimitMet())
            return RefuseStreamCount();
        if (opened < 0)
            return RefuseIfIndirect();
        m_format.reset(raw);
        m_budget.largest = request.largestPicture;
        m_budget.mostPixels = request.mostPixels;
        m_budget.mostBytes = request.mostBytes;
        if (raw->nb_streams > kMaxStreams)
            return RefuseStreamCount();
        const uint32_t soundRate = request.soundRate;
        m_rate = soundRate;
        // The streams that will play, one of pictures and one of sound, are chosen by what the
        // container states, and its stated picture size is checked, before anything is read
        // further: reading the stream information decodes a little of every sound stream it
        // reads. Every other stream is discarded, so that it is neither read nor decoded, but for
        // sound streams whose settings the container leaves to their packets (an MPEG transport
        // stream states only their kind) and streams whose kind it leaves to them (a Blu-ray
        // transport stream's sound, stated as data until its packets are probed): while no sound
        // stream is chosen, they are kept for the stream information to read. A container that
        // states no streams (an MPEG program stream finds them as it reads) is chosen from after.
        int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int audio = soundRate > 0 ? av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
        // The size the container states for the chosen pictures (a stream found while the
        // information is read has none).
        int statedWidth = 0, statedHeight = 0;
        if (video >= 0) {
            statedWidth = raw->streams[video]->codecpar->width;
            statedHeight = raw->streams[video]->codecpar->height;
            if (!PictureSizeAllowed(statedWidth, statedHeight))
                return false;
        }
        const unsigned statedStreams = raw->nb_streams;
        for (unsigned n = 0; n < statedStreams; ++n) {
            const AVCodecParameters* stated = raw->streams[n]->codecpar;
            const bool soundUnstated =
                audio < 0 && soundRate > 0 &&
                ((stated->codec_type == AVMEDIA_TYPE_AUDIO &&
                  (stated->sample_rate <= 0 || stated->ch_layout.nb_channels <= 0)) ||
                 stated->codec_type == AVMEDIA_TYPE_DATA || stated->codec_type == AVMEDIA_TYPE_UNKNOWN);
            if (static_cast<int>(n) != video && static_cast<int>(n) != audio && !soundUnstated)
                raw->streams[n]->discard = AVDISCARD_ALL;
        }
        if (!FindStreamInfo(request))
            return false;
        if (raw->nb_streams > kMaxStreams)
            return RefuseStreamCount();
        if (raw->start_time != AV_NOPTS_VALUE)
            m_start = static_cast<double>(raw->start_time) / AV_TIME_BASE;
        // The movie's length as its container states it or as its last timestamps give it (a
        // length guessed from the bit rate is no bound): see ConvertPicture.
        if (raw->duration > 0 && raw->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
            m_length = static_cast<double>(raw->duration) / AV_TIME_BASE;
        if (video < 0)
            video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (audio < 0 && soundRate > 0)
            audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // What was kept for the stream information alone is read no further.
        for (unsigned n = 0; n < raw->nb_streams; ++n)
            if (static_cast<int>(n) != video && static_cast<int>(n) != audio)
                raw->streams[n]->discard = AVDISCARD_ALL;
        if (video >= 0) {
            AVCodecParameters* parameters = raw->streams[video]->codecpar;
            // The stream information may leave a stated size unset (it decodes no picture): the
            // decoder starts from the container's, so that one that refuses its pictures' own size
            // and forgets any (VP9's) shows it (see Advance).
            if (parameters->width <= 0 && parameters->height <= 0 && statedWidth > 0 && statedHeight > 0) {
                parameters->width = statedWidth;
                parameters->height = statedHeight;
            }
            if (!PictureSizeAllowed(parameters->width, parameters->height))
                return false;
            m_statedWidth = statedWidth;
            m_statedHeight = statedHeight;
            m_video = OpenDecoder(raw->streams[video], &m_budget);
            if (m_video) {
                m_videoIndex = video;
                m_mostPacketsWithoutPicture = PacketsWithoutPicture(raw->streams[video]);
                if (!m_budget.ChargeOwnPictures(parameters->width, parameters->height, parameters->format)) {
                    RefuseMemory();
                    return false;
                }
            }
        }
        if (audio >= 0 && soundRate > 0) {
            m_audio = OpenDecoder(raw->streams[audio], &m_budget);
            if (m_audio)
                m_audioIndex = audio;
        }
        // A movie with sound that cannot be played plays without it, and says so.
        if (soundRate > 0 && !m_audio && m_video) {
            int sound = audio;
            for (unsigned n = 0; n < raw->nb_streams && sound < 0; ++n)
                if (raw->streams[n]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    sound = static_cast<int>(n);
            if (sound >= 0) {
                const AVCodecID id = raw->streams[sound]->codecpar->codec_id;
                const AVCodecDescriptor* codec = avcodec_descriptor_get(id);
                const std::string what = audio < 0 ? "its settings cannot be read"
                                         : !avcodec_find_decoder(id)
                                             ? std::string("no decoder for ") + (codec ? codec->name : "its codec")
                                             : "its decoder cannot be opened";
                Fail(("has sound that cannot be played (" + what + "); it plays without it").c_str());
            }
        }
        if (!m_video && !m_audio)
            return false;
        m_packet.reset(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame)
            return false;
        FFmpegModulePictureSizeRefused(nullptr, nullptr); // what the stream information left
        // The pictures' first packets are decoded now, up to the first picture: the size the
        // stream's own headers give (a raw H.264 stream's, or one found while the information was
        // read) meets the budget here, as a size the container states did above, and a movie
        // refused for it is refused at its open. What is decoded meanwhile waits in m_ready.
        while (m_video && m_pictures == 0 && !m_picturesRefused && !m_ended && m_soundBytes < kMostSoundBeforePicture)
            Advance();
        return !m_refused && !m_file.Cancelled();
    }

    bool HasPicture() const override { return m_video != nullptr; }
    bool HasSound() const override { return m_audio != nullptr; }

    MMovieItem Next() override
    {
        while (m_ready.empty() && !m_ended)
            Advance();
        if (m_ready.empty())
            return {};
        MMovieItem item = std::move(m_ready.front());
        m_ready.pop_front();
        m_soundBytes -= item.sound.samples.size() * sizeof(float);
        m_budget.converted -= item.picture.bgra.size();
        return item;
    }

    bool MayReadOn(uint64_t heldBytes) override
    {
        m_budget.outside = heldBytes;
        if (!m_video || m_picturesRefused)
            return true;
        const uint64_t converting = m_spare.empty() ? m_budget.picture : 0;
        return m_budget.Decoder() + m_budget.DecoderGrowth(m_budget.decoderLast) + m_budget.converted +
                   m_budget.outside + converting + MMovieRequest::kPlayerCopies * m_budget.picture <=
               m_budget.mostBytes;
    }

    void Recycle(MMoviePicture&& picture) override
    {
        if (picture.bgra.empty() || picture.bgra.size() != m_budget.picture)
            return;
        m_budget.converted += picture.bgra.size();
        m_spare.push_back(std::move(picture.bgra));
    }

private:
    // The streams' settings, for which the library reads the start of every stream not discarded
    // and decodes a little of its sound (StreamInfoDecoders: no picture is decoded there). Read
    // within a budget of bytes and of this thread's processor time; false once refused (with the
    // movie's line) or when the file is no movie.
    bool FindStreamInfo(const MMovieRequest& request)
    {
        AVFormatContext* format = m_format.get();
        format->probesize = kStreamInfoBytes;
        format->codec_whitelist = av_strdup(StreamInfoDecoders());
        if (!format->codec_whitelist)
            return false;
        m_file.LimitStep(request.streamInfoSeconds);
        const int found = avformat_find_stream_info(format, nullptr);
        m_file.EndStep();
        av_freep(&format->codec_whitelist);
        if (m_file.StepTimedOut() && !m_file.Cancelled()) {
            const std::string why = "reading its stream information took more than " +
                                    SecondsText(request.streamInfoSeconds) + " s of decoding";
            return Refuse(why.c_str());
        }
        if (found < 0 || !m_input.Refused().empty())
            return RefuseIfIndirect();
        return true;
    }

    // True when pictures of width x height may be played (either 0: not known yet); otherwise
    // false, with the movie's line.
    bool PictureSizeAllowed(int width, int height)
    {
        if (static_cast<uint32_t>(width) > m_budget.largest || static_cast<uint32_t>(height) > m_budget.largest) {
            const std::string why = "its pictures are " + std::to_string(width) + " x " + std::to_string(height) +
                                    ", larger than the display takes (" + std::to_string(m_budget.largest) + " a side)";
            return Refuse(why.c_str());
        }
        if (width > 0 && height > 0 && !m_budget.Allows(width, height)) {
            const std::string why = "its pictures are " + std::to_string(width) + " x " + std::to_string(height) +
                                    ", more than the " + std::to_string(m_budget.mostPixels) +
                                    " pixels a movie's picture may have";
            return Refuse(why.c_str());
        }
        return true;
    }

    // Reads one packet (or, at the end of input, drains the decoders) into m_ready. The picture
    // decoder's pictures are taken one at a time, each converted as it is taken: a packet, or the
    // drain at the end, may give several (H.264's holds up to 16 back), which would otherwise all
    // wait here converted at once.
    void Advance()
    {
        // A stopped movie reads, decodes and converts nothing more.
        if (m_file.Cancelled()) {
            m_ended = true;
            return;
        }
        // Pictures that grew past the budget end the picture stream: nothing more of it is decoded.
        if (m_picturesRefused && m_video) {
            m_video.reset();
            m_videoIndex = -1;
            m_videoFrames = false;
        }
        if (m_videoFrames) {
            const int got = ReceivePicture();
            CheckPictures();
            if (got > 0)
                return;
            m_videoFrames = false;
        }
        if (!m_inputEnded) {
            const int got = av_read_frame(m_format.get(), m_packet.get());
            if (got < 0 || !m_input.Refused().empty()) {
                // The end of input, or a read error: either way the movie ends after what the
                // decoders still hold. So does a movie whose demuxer reached for another file
                // while reading (refused, as at the open). A read the player called off (it
                // stopped the movie) is no trouble of the file.
                if (!m_input.Refused().empty())
                    Fail("refers to another file or address; it is read from its own file alone");
                else if (got != AVERROR_EOF && !m_file.Cancelled())
                    Fail("cannot be read to its end");
                if (got >= 0)
                    av_packet_unref(m_packet.get());
                m_inputEnded = true;
                if (m_video)
                    m_videoFrames = avcodec_send_packet(m_video.get(), nullptr) >= 0;
                if (m_audio)
                    avcodec_send_packet(m_audio.get(), nullptr);
                return;
            }
            // A damaged packet is refused by the decoder and skipped.
            if (m_packet->stream_index == m_audioIndex && m_audio) {
                if (avcodec_send_packet(m_audio.get(), m_packet.get()) >= 0)
                    ReceiveSound();
            } else if (m_packet->stream_index == m_videoIndex && m_video) {
                const int sent = avcodec_send_packet(m_video.get(), m_packet.get());
                bool failed = sent < 0 && sent != AVERROR(EAGAIN);
                if (sent >= 0) {
                    const int received = ReceivePicture();
                    failed = received < 0;
                    m_videoFrames = received > 0;
                } else if (sent == AVERROR(EAGAIN)) {
                    m_videoFrames = true; // pictures still to take (after a decode error): the packet is lost
                }
                if (!CheckPictures(failed))
                    CountPicturePacket(failed);
            }
            av_packet_unref(m_packet.get());
            return;
        }
        if (m_audio)
            ReceiveSound();
        FlushResampler();
        m_ended = true;
    }

    // Takes one picture of the picture decoder: 1 when it gave one (converted, or dropped), 0
    // when it needs more input or has given its last, -1 on a decode error.
    int ReceivePicture()
    {
        const int got = avcodec_receive_frame(m_video.get(), m_frame.get());
        if (got < 0)
            return got == AVERROR(EAGAIN) || got == AVERROR_EOF ? 0 : -1;
        if (!m_file.Cancelled())
            ConvertPicture();
        av_frame_unref(m_frame.get());
        return 1;
    }

    // Every sound frame of the packet sent.
    void ReceiveSound()
    {
        while (avcodec_receive_frame(m_audio.get(), m_frame.get()) >= 0) {
            if (!m_file.Cancelled())
                ConvertSound();
            av_frame_unref(m_frame.get());
        }
    }

    // After the picture decoder has decoded (`failed`: refused the packet): true when it met a
    // bound and its pictures were refused. A size past the budget is refused by the decoder's
    // format request or its buffer request, or by the decoder itself: as it checks the size it
    // is told (it says which; see FFmpegModulePictureSizeRefused), or knowing no size at all after
    // (VP9's, from the container's stated size: see Open), or its last one. So is a picture past
    // the budget in bytes.
    bool CheckPictures(bool failed = false)
    {
        AVCodecContext* codec = m_video.get();
        int refusedWidth = 0, refusedHeight = 0;
        const bool sizeRefused = FFmpegModulePictureSizeRefused(&refusedWidth, &refusedHeight);
        if (!codec || m_picturesRefused)
            return false;
        if (m_budget.refused)
            RefusePictures(m_budget.refusedWidth, m_budget.refusedHeight);
        else if (m_budget.memoryRefused)
            RefuseMemory();
        else if (m_pictures > 0 && !m_budget.Allows(codec->width, codec->height))
            RefusePictures(codec->width, codec->height);
        else if (sizeRefused)
            RefusePictures(refusedWidth, refusedHeight, true);
        else if (failed && m_pictures == 0 && codec->width == 0 && codec->height == 0 && m_statedWidth > 0 &&
                 m_statedHeight > 0)
            RefusePictures(0, 0);
        else
            return false;
        return true;
    }

    // A packet of the picture stream went to its decoder (`failed`: refused). Before the first
    // picture, a run of refused packets ends the pictures (a good packet that shows no picture
    // yet starts the run again), and so do the stream's first kSecondsWithoutPicture of packets
    // whatever they are: a stream with no key frame to start from decodes each and shows nothing.
    void CountPicturePacket(bool failed)
    {
        if (m_pictures > 0 || m_picturesRefused)
            return;
        m_failedInARow = failed ? m_failedInARow + 1 : 0;
        ++m_packetsWithoutPicture;
        if (m_failedInARow >= kFailedPacketsWithoutPicture) {
            EndPicturesUnseen("its first " + std::to_string(kFailedPacketsWithoutPicture) +
                                  " picture packets in a row cannot be decoded",
                              ", and it has shown no picture");
        } else if (m_packetsWithoutPicture >= m_mostPacketsWithoutPicture) {
            EndPicturesUnseen("its first " + SecondsText(kSecondsWithoutPicture) + " s of pictures (" +
                                  std::to_string(m_mostPacketsWithoutPicture) + " packets) decode to none",
                              "");
        }
    }

    // The picture stream ends before its first picture, for `why`: with the movie's one line,
    // its sound playing on; a movie without sound is refused (`more` ends its line), and its file
    // read no further.
    void EndPicturesUnseen(const std::string& why, const char* more)
    {
        m_picturesRefused = true;
        if (m_audio) {
            Fail(("has shown no picture: " + why + "; its pictures end there, its sound plays on").c_str());
            return;
        }
        Refuse((why + more).c_str());
        m_inputEnded = true;
        m_ended = true;
    }

    // How many packets the picture stream may have without a picture (kSecondsWithoutPicture at
    // its rate of pictures, held to 1 to 240 a second).
    static int PacketsWithoutPicture(const AVStream* stream)
    {
        AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                           : stream->r_frame_rate;
        double perSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
        perSecond = std::clamp(perSecond, 1.0, 240.0);
        return static_cast<int>(std::ceil(kSecondsWithoutPicture * perSecond));
    }

    // Seconds from the movie's start; a picture without a time follows the one before, and so does
    // one stamped exactly as the one before (the library, which has not learnt the decoder's
    // delay from a picture decoded while reading the stream information, stamps an MPEG stream's
    // last picture again as the decoder is drained).
    double PictureTime(int64_t pts)
    {
        const AVStream* stream = m_format->streams[m_videoIndex];
        double time;
        if (pts != AV_NOPTS_VALUE && (m_lastPicture < 0 || pts != m_lastStamp)) {
            time = Seconds(pts, stream->time_base) - m_start;
        } else {
            const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
            const double step = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25;
            time = m_lastPicture < 0 ? 0.0 : m_lastPicture + step;
        }
        if (time < 0)
            time = 0;
        m_lastPicture = time;
        m_lastStamp = pts;
        return time;
    }

    // The movie's pictures are of width x height, past the budget (0 x 0: a size the decoder
    // refused and forgot, past the one the container states; `byDecoder`: a size the decoder
    // refused as it checked it, which may be within the budget but past what it takes). Before the
    // first picture the movie is refused, as at its open for a size its container states, and
    // read no further; from the middle of its stream (its size changed) the picture stream ends
    // there, with the movie's line, and its sound plays on.
    void RefusePictures(int width, int height, bool byDecoder = false)
    {
        if (m_picturesRefused)
            return;
        m_picturesRefused = true;
        if (m_pictures == 0) {
            const bool known = width > 0 && height > 0;
            const bool said = known && !PictureSizeAllowed(width, height);
            if (!said) {
                const std::string most = std::to_string(m_budget.mostPixels) + " pixels a movie's picture may have";
                const std::string why =
                    known && byDecoder ? "its pictures are " + std::to_string(width) + " x " + std::to_string(height) +
                                             ", more than its decoder takes"
                    : m_statedWidth > 0 && m_statedHeight > 0
                        ? "its pictures are larger than the " + std::to_string(m_statedWidth) + " x " +
                              std::to_string(m_statedHeight) + " its container states, more than the " + most
                        : "its pictures are larger than " + std::to_string(m_budget.largest) + " a side or the " + most;
                Refuse(why.c_str());
            }
            m_inputEnded = true;
            m_ended = true;
            return;
        }
        const std::string line = "has pictures past " + std::to_string(m_budget.largest) + " a side or " +
                                 std::to_string(m_budget.mostPixels) +
                                 " pixels from the middle of its stream; its pictures end there";
        Fail(line.c_str());
    }

    // The decoder's pictures, held beside the pictures converted and the player's copies, would
    // take more than the movie's budget in bytes: refused as a size past the budget is.
    void RefuseMemory()
    {
        if (m_picturesRefused)
            return;
        m_picturesRefused = true;
        const uint64_t decoded = std::max(m_budget.decoderLast, uint64_t{1});
        const std::string size = std::to_string(m_video->width) + " x " + std::to_string(m_video->height);
        const std::string held =
            (m_budget.asksBuffers
                 ? std::to_string((m_budget.decoderMost + decoded - 1) / decoded + 1) + " decoded pictures of " + size
                 : "its decoder's pictures of " + size) +
            " and the player's copies";
        const std::string most = std::to_string(m_budget.mostBytes >> 20) + " MB a movie may take";
        if (m_pictures == 0) {
            Refuse(("its pictures need more than the " + most + " (" + held + ")").c_str());
            m_inputEnded = true;
            m_ended = true;
            return;
        }
        Fail(("needs more than the " + most + " for its pictures (" + held + "); its pictures end there").c_str());
    }

    void ConvertPicture()
    {
        const AVFrame* f = m_frame.get();
        if (f->width <= 0 || f->height <= 0 || f->format < 0 || m_picturesRefused)
            return;
        if (!m_budget.Allows(f->width, f->height))
            return RefusePictures(f->width, f->height);
        if (!m_budget.ChargeOwnPictures(f->width, f->height, f->format))
            return RefuseMemory();
        ++m_pictures;
        const double previous = m_lastPicture;
        const int64_t previousStamp = m_lastStamp;
        const double time = PictureTime(f->best_effort_timestamp);
        // A picture stamped far past the movie's end (a damaged stamp, hours or years ahead) would
        // be waited for with nothing new shown, the movie playing all the while: it is dropped,
        // and the movie ends at its last picture within its length.
        if (m_length > 0 && time > m_length + kLatePictureSeconds) {
            m_lastPicture = previous;
            m_lastStamp = previousStamp;
            Fail("has pictures stamped past its end; they are dropped");
            return;
        }
        m_sws.reset(sws_getCachedContext(m_sws.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                         f->width, f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr));
        if (!m_sws)
            return;
        MMovieItem item;
        item.kind = MMovieItem::Kind::Picture;
        item.picture.width = f->width;
        item.picture.height = f->height;
        item.picture.time = time;
        // The buffer has the frame's own size, so the conversion never writes past a short picture.
        if (!TakePictureBuffer(item.picture.bgra, static_cast<size_t>(f->width) * f->height * 4)) {
            Fail("holds more pictures at once than its memory allows; one is dropped");
            return;
        }
        uint8_t* planes[4] = {item.picture.bgra.data(), nullptr, nullptr, nullptr};
        int strides[4] = {f->width * 4, 0, 0, 0};
        if (sws_scale(m_sws.get(), f->data, f->linesize, 0, f->height, planes, strides) != f->height) {
            m_spare.push_back(std::move(item.picture.bgra));
            return;
        }
        m_ready.push_back(std::move(item));
    }

    // A converted picture's buffer of `bytes`: one given back for reuse (written over as it is,
    // never cleared first), or a new one while the movie's memory allows it.
    bool TakePictureBuffer(MMoviePixels& buffer, size_t bytes)
    {
        while (!m_spare.empty() && m_spare.back().size() != bytes) {
            m_budget.converted -= m_spare.back().size();
            m_spare.pop_back();
        }
        m_budget.picture = bytes;
        if (!m_spare.empty()) {
            buffer = std::move(m_spare.back());
            m_spare.pop_back();
            return true;
        }
        if (m_budget.Decoder() + m_budget.converted + m_budget.outside + bytes +
                MMovieRequest::kPlayerCopies * m_budget.picture >
            m_budget.mostBytes)
            return false;
        buffer.resize(bytes);
        m_budget.converted += bytes;
        return true;
    }

    // The resampler is made for the first sound frame and made again, after its last samples
    // are taken, whenever a frame comes with other settings (a damaged stream, or movies joined
    // end to end): it reads each frame as it was told the frames are. A frame whose sound cannot
    // be converted is dropped.
    void ConvertSound()
    {
        AVFrame* f = m_frame.get();
        if (f->nb_samples <= 0)
            return;
        if (f->sample_rate < static_cast<int>(kLowestSoundRate) ||
            f->sample_rate > static_cast<int>(kHighestSoundRate) || f->format < 0 || f->ch_layout.nb_channels <= 0 ||
            !av_channel_layout_check(&f->ch_layout)) {
            Fail("has sound frames without valid settings; their sound is dropped");
            return;
        }
        if (m_swr && (f->format != m_swrFormat || f->sample_rate != m_swrRate ||
                      av_channel_layout_compare(&f->ch_layout, &m_swrLayout) != 0)) {
            FlushResampler();
            m_swr.reset();
        }
        if (!m_swr) {
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            SwrContext* swr = nullptr;
            if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, static_cast<int>(m_rate), &f->ch_layout,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                Fail("has sound that cannot be converted; it is dropped");
                return;
            }
            m_swr.reset(swr);
            av_channel_layout_uninit(&m_swrLayout);
            if (av_channel_layout_copy(&m_swrLayout, &f->ch_layout) < 0) {
                m_swr.reset();
                return;
            }
            m_swrFormat = f->format;
            m_swrRate = f->sample_rate;
            // The sound's clock starts at the first frame and then runs on by the samples made.
            if (!m_soundStarted) {
                m_soundStarted = true;
                m_soundTime =
                    f->best_effort_timestamp == AV_NOPTS_VALUE
                        ? 0.0
                        : Seconds(f->best_effort_timestamp, m_format->streams[m_audioIndex]->time_base) - m_start;
            }
        }
        Resample(const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    }

    // Converts `count` input samples (none with `in` null: what the resampler still holds) and
    // queues what comes out as one sound item at the current sound time.
    void Resample(const uint8_t** in, int count)
    {
        const int room = swr_get_out_samples(m_swr.get(), count);
        if (room <= 0)
            return;
        MMovieItem item;
        item.kind = MMovieItem::Kind::Sound;
        item.sound.time = m_soundTime;
        item.sound.samples.resize(static_cast<size_t>(room) * 2);
        uint8_t* out = reinterpret_cast<uint8_t*>(item.sound.samples.data());
        PushSound(std::move(item), swr_convert(m_swr.get(), &out, room, in, count));
    }

    // The movie's line when it cannot be played at all; false, for Open to return.
    bool Refuse(const char* why)
    {
        m_failed = true;
        m_refused = true;
        FFmpegModuleLog("movie: %s cannot be played: %s\n", m_path.c_str(), why);
        return false;
    }
    bool RefuseStreamCount()
    {
        const std::string why = "it has more than " + std::to_string(kMaxStreams) + " streams";
        return Refuse(why.c_str());
    }
    // False, with the movie's line when its demuxer reached for another file.
    bool RefuseIfIndirect()
    {
        if (m_input.Refused().empty())
            return false;
        const std::string line = "it refers to another file or address (" + m_input.Refused() +
                                 "), and a movie is read from its own file alone";
        return Refuse(line.c_str());
    }

    // One line per movie, on its first trouble: a damaged movie plays what it can without
    // filling the log.
    void Fail(const char* what)
    {
        if (m_failed)
            return;
        m_failed = true;
        FFmpegModuleLog("movie: %s %s\n", m_path.c_str(), what);
    }

    void FlushResampler()
    {
        if (m_swr)
            Resample(nullptr, 0);
    }

    void PushSound(MMovieItem item, int made)
    {
        if (made <= 0)
            return;
        item.sound.samples.resize(static_cast<size_t>(made) * 2);
        m_soundTime += static_cast<double>(made) / m_rate;
        m_soundBytes += item.sound.samples.size() * sizeof(float);
        m_ready.push_back(std::move(item));
    }

    PictureBudget m_budget;            // outlives the decoders that read it
    std::vector<MMoviePixels> m_spare; // converted pictures' buffers given back, for the next ones
    bool m_videoFrames = false;        // the picture decoder may have pictures to take
    uint64_t m_pictures = 0;
    bool m_picturesRefused = false;
    int m_failedInARow = 0;                    // packets of pictures refused by their decoder before the first picture
    int m_packetsWithoutPicture = 0;           // packets of pictures before the first picture
    int m_mostPacketsWithoutPicture = 0;       // see PacketsWithoutPicture
    int m_statedWidth = 0, m_statedHeight = 0; // as the container states the pictures (0: not)
    MovieFile m_file;                          // outlives the format context that reads it
    FFmpegOwnInput m_input;                    // as does what holds that context to the file
    std::unique_ptr<AVFormatContext, FormatCloser> m_format;
    CodecPtr m_video;
    CodecPtr m_audio;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    uint32_t m_rate = 0;
    std::unique_ptr<AVPacket, PacketCloser> m_packet;
    std::unique_ptr<AVFrame, FrameCloser> m_frame;
    std::unique_ptr<SwsContext, SwsCloser> m_sws;
    std::unique_ptr<SwrContext, SwrCloser> m_swr;
    // The sound settings the resampler was made for.
    AVChannelLayout m_swrLayout{};
    int m_swrFormat = -1;
    int m_swrRate = 0;
    bool m_soundStarted = false;
    double m_soundTime = 0.0;
    double m_start = 0.0;  // the container's start time, taken off every time
    double m_length = 0.0; // seconds from the start, as the container gives it; 0: not known
    double m_lastPicture = -1.0;
    int64_t m_lastStamp = AV_NOPTS_VALUE; // the last picture's own time stamp
    std::deque<MMovieItem> m_ready;
    bool m_inputEnded = false;
    bool m_ended = false;
    bool m_failed = false;   // logged once
    bool m_refused = false;  // the movie is refused as a whole, with its line
    size_t m_soundBytes = 0; // of the sound in m_ready
    std::string m_path;
};

} // namespace

MMovieSource* CreateFFmpegMovieDecoder() { return new FFmpegMovieSource(); }
