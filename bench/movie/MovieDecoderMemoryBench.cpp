// What a picture decoder holds beside its pictures, per codec, opened as the movie source opens it
// (one thread, its pictures through a buffer request that counts them): the figures the movie's
// memory budget charges each codec family with (FFmpegMovieDecoder.cpp, DecoderCharge). Every
// allocation of the process is counted here by the C library's own usable size (malloc and its
// kin are interposed), so the decoder's tables and working buffers are seen whatever allocates
// them. Each movie is written by our own generator, its packets read into memory before the
// decoder is opened; then, per picture pixel:
//   - opened: what the open of the decoder took;
//   - beside: the most the decoder held beside its pictures' buffers while it decoded the movie
//     (its tables, per picture and its own, and working buffers), its pictures' pool not counted;
//   - pictures: the most pictures it held at once (its pool), and one picture's buffers in bytes.
// A decoder that takes no pictures through the buffer request (AV1's, which allocates its own)
// shows its pictures in `beside`. Two H.264 and HEVC movies that differ only in the pictures each
// may refer back to tell a picture's own tables (their `beside` difference over their `pictures`
// difference) from the decoder's.
// Run: build/release/bench/movie/movie_decoder_memory_bench
#include "tools/moviegen/MovieFixture.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>

void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void* Counted(void* block)
{
    if (block) {
        const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                            static_cast<int64_t>(malloc_usable_size(block));
        int64_t peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
    }
    return block;
}

void Uncount(void* block)
{
    if (block)
        g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
}

} // namespace

extern "C" {
void* malloc(size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }
void free(void* block)
{
    Uncount(block);
    __libc_free(block);
}
void* realloc(void* block, size_t size)
{
    const int64_t was = block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (!moved && size > 0)
        return nullptr; // the block is as it was
    g_live.fetch_sub(was);
    return Counted(moved);
}
void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
void* aligned_alloc(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }
int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = Counted(block);
    return 0;
}
}

namespace {

struct Case {
    const char* name;
    bool picture; // a picture alone (PictureFixtureCodec), else a movie (MovieFixtureKind)
    MovieFixtureKind kind;
    PictureFixtureCodec codec;
    int width, height, frames, references;
};

constexpr Case kCases[] = {
    {"h264 4096x2160 1 ref", false, MovieFixtureKind::H264Matroska, {}, 4096, 2160, 20, 1},
    {"h264 4096x2160 16 refs", false, MovieFixtureKind::H264Matroska, {}, 4096, 2160, 20, 16},
    {"h264 1920x1080 1 ref", false, MovieFixtureKind::H264Matroska, {}, 1920, 1080, 20, 1},
    {"h264 1920x1080 16 refs", false, MovieFixtureKind::H264Matroska, {}, 1920, 1080, 20, 16},
    {"hevc 1920x1080 1 ref", false, MovieFixtureKind::HevcMatroska, {}, 1920, 1080, 20, 1},
    {"hevc 1920x1080 8 refs", false, MovieFixtureKind::HevcMatroska, {}, 1920, 1080, 20, 8},
    {"hevc 4096x2160 16 refs", false, MovieFixtureKind::HevcMatroska, {}, 4096, 2160, 20, 16},
    {"vp9 1920x1080", false, MovieFixtureKind::Vp9WebM, {}, 1920, 1080, 20, 0},
    {"vp9 4096x2160", false, MovieFixtureKind::Vp9WebM, {}, 4096, 2160, 12, 0},
    {"vp8 1920x1080", false, MovieFixtureKind::Vp8WebMVorbis, {}, 1920, 1080, 20, 0},
    {"av1 1920x1080", false, MovieFixtureKind::Av1Matroska, {}, 1920, 1080, 12, 0},
    {"av1 4096x2160", false, MovieFixtureKind::Av1Matroska, {}, 4096, 2160, 12, 0},
    {"mpeg2 1920x1080", false, MovieFixtureKind::Mpeg2TsMp2, {}, 1920, 1080, 20, 0},
    {"mpeg1 1920x1080", false, MovieFixtureKind::Mpeg1, {}, 1920, 1080, 20, 0},
    {"mpeg4 1920x1080", false, MovieFixtureKind::Mpeg4Mp4, {}, 1920, 1080, 20, 0},
    {"theora 1920x1080", false, MovieFixtureKind::TheoraOgg, {}, 1920, 1080, 20, 0},
    {"wmv2 1920x1080", false, MovieFixtureKind::Wmv2Asf, {}, 1920, 1080, 20, 0},
    {"jpeg2000 1920x1080", true, {}, PictureFixtureCodec::Jpeg2000, 1920, 1080, 1, 0},
    {"jpeg2000 4096x2160", true, {}, PictureFixtureCodec::Jpeg2000, 4096, 2160, 1, 0},
    {"mjpeg 4096x2160", true, {}, PictureFixtureCodec::Jpeg, 4096, 2160, 1, 0},
    {"png 4096x2160", true, {}, PictureFixtureCodec::Png, 4096, 2160, 1, 0},
};

std::string MoviePath(int index)
{
    static std::map<int, std::string> paths;
    std::string& path = paths[index];
    if (!path.empty())
        return path;
    const Case& c = kCases[index];
    path = (std::filesystem::temp_directory_path() /
            ("orvek-decoder-memory-" + std::to_string(getpid()) + "-" + std::to_string(index)))
               .string();
    bool written;
    if (c.picture) {
        written = WritePictureFixture(path, c.codec, c.width, c.height, c.frames);
    } else {
        MovieFixturePart part{c.frames, c.width, c.height};
        part.references = c.references;
        written = WriteMovieFixtureParts(path, c.kind, {part});
    }
    if (!written)
        path.assign(1, '-');
    return path;
}

// The decoder's pictures' buffers, counted while held (as the movie source counts them).
struct Pictures {
    int64_t held = 0;
    int64_t most = 0;
    int64_t one = 0; // one picture's buffers
};

struct CountedPicture {
    Pictures* pictures;
    AVBufferRef* inner;
    static void GiveBack(void* opaque, uint8_t*)
    {
        auto* counted = static_cast<CountedPicture*>(opaque);
        counted->pictures->held -= counted->inner->size;
        av_buffer_unref(&counted->inner);
        delete counted;
    }
};

int CountedBuffer(AVCodecContext* context, AVFrame* frame, int flags)
{
    auto* pictures = static_cast<Pictures*>(context->opaque);
    const int got = avcodec_default_get_buffer2(context, frame, flags);
    if (got < 0)
        return got;
    int64_t bytes = 0;
    for (AVBufferRef*& buffer : frame->buf) {
        if (!buffer)
            continue;
        auto* counted = new CountedPicture{pictures, buffer};
        buffer = av_buffer_create(buffer->data, buffer->size, &CountedPicture::GiveBack, counted, 0);
        bytes += counted->inner->size;
    }
    pictures->held += bytes;
    pictures->one = std::max(pictures->one, bytes);
    pictures->most = std::max(pictures->most, pictures->held);
    return 0;
}

void BM_DecoderMemory(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    const Case& c = kCases[index];
    state.SetLabel(c.name);
    const std::string path = MoviePath(index);
    AVFormatContext* format = nullptr;
    if (path == "-" || avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
        state.SkipWithError("cannot write or open the movie");
        return;
    }
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    avcodec_parameters_copy(parameters, format->streams[stream]->codecpar);
    std::vector<AVPacket*> packets;
    for (AVPacket* packet = av_packet_alloc(); av_read_frame(format, packet) >= 0; packet = av_packet_alloc()) {
        if (packet->stream_index == stream)
            packets.push_back(packet);
        else
            av_packet_free(&packet);
    }
    avformat_close_input(&format);
    AVFrame* frame = av_frame_alloc();
    const double pixels = static_cast<double>(c.width) * c.height;
    double opened = 0, beside = 0, most = 0, one = 0;
    int64_t decoded = 0;
    for (auto _ : state) {
        Pictures pictures;
        const int64_t from = g_live.load();
        g_peak.store(from);
        const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, parameters);
        context->thread_count = 1;
        context->opaque = &pictures;
        context->get_buffer2 = &CountedBuffer;
        if (avcodec_open2(context, codec, nullptr) < 0) {
            state.SkipWithError("cannot open the decoder");
            return;
        }
        opened = static_cast<double>(g_live.load() - from);
        const auto receive = [&] {
            while (avcodec_receive_frame(context, frame) >= 0) {
                ++decoded;
                av_frame_unref(frame);
            }
        };
        for (AVPacket* packet : packets)
            if (avcodec_send_packet(context, packet) >= 0)
                receive();
        avcodec_send_packet(context, nullptr);
        receive();
        // The pool keeps as many pictures' buffers as were held at once.
        beside = static_cast<double>(g_peak.load() - from - pictures.most);
        most = pictures.one > 0 ? static_cast<double>(pictures.most) / static_cast<double>(pictures.one) : 0.0;
        one = static_cast<double>(pictures.one);
        avcodec_free_context(&context);
    }
    state.counters["opened_per_px"] = opened / pixels;
    state.counters["beside_per_px"] = beside / pixels;
    state.counters["pictures"] = most;
    state.counters["picture_per_px"] = one / pixels;
    state.counters["decoded"] = static_cast<double>(decoded) / static_cast<double>(state.iterations());
    av_frame_free(&frame);
    for (AVPacket* packet : packets)
        av_packet_free(&packet);
    avcodec_parameters_free(&parameters);
}
BENCHMARK(BM_DecoderMemory)->DenseRange(0, std::size(kCases) - 1)->Iterations(1);

} // namespace
