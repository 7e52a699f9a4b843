// A movie's cost per picture at 320 x 240, 1280 x 720 and 1920 x 1080, under the game's heap
// settings (InstallLinuxPlatform), against FFmpeg's own decode of the same file (libavcodec
// directly, one thread, the pictures left in their decoded form). Each movie is 2 s of H.264 in
// MP4 at 25 pictures a second, written by our own generator first. Per picture:
//   - BM_Libavcodec: the processor time and minor page faults of the decoding thread.
//   - BM_Source: the same of the engine's movie source (decode and conversion to BGRA), each
//     picture given back to it as the player gives it back.
//   - BM_Playback: the engine's player on the real device, the clock moved on one picture at a
//     time: the decode thread's time and faults (decode, conversion, staging) and the main
//     thread's (the upload), taken as the process's less the main thread's.
// Run headless:
//   SDL_VIDEODRIVER=offscreen LP_NUM_THREADS=0 build/release/bench/movie/movie_decode_bench
#include "bench/BenchDisplay.h"
#include "src/core/display/MDisplay.h"
#include "src/core/movie/MMoviePlayback.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tools/moviegen/MovieFixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kPictures = 50;
constexpr int kFps = 25;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{320, 240}, {1280, 720}, {1920, 1080}};

std::string MoviePath(const Size& size)
{
    static std::map<int, std::string> paths;
    auto& path = paths[size.width];
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() /
                ("orvek-movie-decode-bench-" + std::to_string(getpid()) + "-" + std::to_string(size.width) + ".mp4"))
                   .string();
        if (!WriteMovieFixture(path, MovieFixtureKind::H264Mp4, kPictures, size.width, size.height))
            std::fprintf(stderr, "could not write the movie\n");
    }
    return path;
}

struct Usage {
    double seconds = 0.0; // processor time, user and system
    long faults = 0;      // minor page faults
};

Usage Take(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6,
            usage.ru_minflt};
}

Usage Since(const Usage& from, int who)
{
    const Usage now = Take(who);
    return {now.seconds - from.seconds, now.faults - from.faults};
}

void Report(benchmark::State& state, const char* name, const Usage& used, int64_t pictures)
{
    const double n = static_cast<double>(std::max<int64_t>(1, pictures));
    state.counters[std::string(name) + "_ms"] = used.seconds * 1000.0 / n;
    state.counters[std::string(name) + "_faults"] = static_cast<double>(used.faults) / n;
}

void Setup()
{
    static const bool installed = [] {
        InstallLinuxPlatform();
        return true;
    }();
    (void)installed;
}

// Each iteration runs `once` (the pictures it saw, or -1 when the movie cannot be opened) on this
// thread, whose processor time and faults are reported per picture under `name`.
template <class Once>
void PerPicture(benchmark::State& state, const char* name, Once once)
{
    Setup();
    Usage used;
    int64_t pictures = 0;
    for (auto _ : state) {
        const Usage from = Take(RUSAGE_THREAD);
        const int64_t seen = once();
        if (seen < 0) {
            state.SkipWithError("cannot open the movie");
            return;
        }
        pictures += seen;
        const Usage run = Since(from, RUSAGE_THREAD);
        used.seconds += run.seconds;
        used.faults += run.faults;
    }
    Report(state, name, used, pictures);
    state.counters["pictures"] = static_cast<double>(pictures) / static_cast<double>(state.iterations());
}

// FFmpeg's own decode: every picture of the file, nothing done with them.
void BM_Libavcodec(benchmark::State& state)
{
    const std::string path = MoviePath(kSizes[state.range(0)]);
    PerPicture(state, "decode", [&]() -> int64_t {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0)
            return -1;
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[index]->codecpar);
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        int64_t pictures = 0;
        const auto receive = [&] {
            while (avcodec_receive_frame(context, frame) >= 0) {
                ++pictures;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0)
                receive();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        receive();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
        return pictures;
    });
}
BENCHMARK(BM_Libavcodec)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(4);

// The engine's source: decode and conversion, each picture given back.
void BM_Source(benchmark::State& state)
{
    const std::string path = MoviePath(kSizes[state.range(0)]);
    PerPicture(state, "decode_convert", [&]() -> int64_t {
        auto source = CreateFFmpegMovieSource();
        if (!source || !OpenMovie(*source, path, {0}))
            return -1;
        int64_t pictures = 0;
        for (MMovieItem item = source->Next(); item.kind != MMovieItem::Kind::End; item = source->Next()) {
            pictures += item.kind == MMovieItem::Kind::Picture;
            source->Recycle(std::move(item.picture));
        }
        return pictures;
    });
}
BENCHMARK(BM_Source)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(4);

// The window device counting its uploads.
class CountingDevice : public MWinD3DWin {
public:
    using MWinD3DWin::MWinD3DWin;
    bool UploadTexture(MTextureRecord* record, int level, const MRect& rect, const void* data, int pitch) override
    {
        uploads.fetch_add(1);
        return MWinD3DWin::UploadTexture(record, level, rect, data, pitch);
    }
    std::atomic<int64_t> uploads{0};
};

// The player on the real device: the clock moves on by one picture once the last one is uploaded.
void BM_Playback(benchmark::State& state)
{
    Setup();
    const Size size = kSizes[state.range(0)];
    const std::string path = MoviePath(size);
    static MDisplayConfig config;
    static std::unique_ptr<MDisplay> display;
    static CountingDevice* device = OpenBenchDisplay<CountingDevice>(config, display, 640, 360);
    Usage process, main;
    int64_t uploads = 0;
    for (auto _ : state) {
        std::atomic<double> now{0.0};
        const Usage processFrom = Take(RUSAGE_SELF), mainFrom = Take(RUSAGE_THREAD);
        {
            MMoviePlayback player(device, nullptr, [&now] { return now.load(); });
            auto source = CreateFFmpegMovieSource();
            if (!source || !OpenMovie(*source, path, {0})) {
                state.SkipWithError("cannot open the movie");
                return;
            }
            player.Play(std::move(source));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const int64_t first = device->uploads.load();
            while (player.IsPlaying() && std::chrono::steady_clock::now() < until) {
                const int64_t before = device->uploads.load();
                while (player.IsPlaying() && device->uploads.load() == before &&
                       std::chrono::steady_clock::now() < until) {
                    player.Update();
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                // The next picture's time exactly (added up, the steps would fall short of it).
                now.store(static_cast<double>(device->uploads.load() - first) / kFps + 1e-6);
            }
        }
        // The player lets its decode thread go; it ends by itself.
        while (MMoviePlayback::CountEndingRuns() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Usage p = Since(processFrom, RUSAGE_SELF), m = Since(mainFrom, RUSAGE_THREAD);
        process.seconds += p.seconds;
        process.faults += p.faults;
        main.seconds += m.seconds;
        main.faults += m.faults;
    }
    uploads = device->uploads.exchange(0);
    Report(state, "main_upload", main, uploads);
    Report(state, "decode_thread", {process.seconds - main.seconds, process.faults - main.faults}, uploads);
    state.counters["uploads"] = static_cast<double>(uploads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Playback)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
