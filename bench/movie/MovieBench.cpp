// A playing 1280 x 720 movie: the main thread's cost per frame (upload of the newest picture and
// its quad) compared in the same run with uploading and drawing a prepared 1280 x 720 BGRA
// buffer; and decode speed as a multiple of real time. The movie is written by our own
// generator first. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/movie/movie_bench
#include "bench/BenchDisplay.h"
#include "src/core/display/MDisplay.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kW = 1280, kH = 720, kFrames = 50, kFps = 25;

std::string MoviePath()
{
    static const std::string path = [] {
        const std::string p =
            (std::filesystem::temp_directory_path() / ("orvek-movie-bench-" + std::to_string(getpid()) + ".mpg"))
                .string();
        if (!WriteMovieFixture(p, MovieFixtureKind::Mpeg1, kFrames, kW, kH))
            fprintf(stderr, "could not write the movie\n");
        return p;
    }();
    return path;
}

// The window device counting its uploads, so that a movie frame without a new picture (the
// decoder not yet there after a restart) is told apart.
class CountingDevice : public MWinD3DWin {
public:
    using MWinD3DWin::MWinD3DWin;
    bool UploadTexture(MTextureRecord* record, int level, const MRect& rect, const void* data, int pitch) override
    {
        ++uploads;
        return MWinD3DWin::UploadTexture(record, level, rect, data, pitch);
    }
    int64_t uploads = 0;
};

struct Scene {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    CountingDevice* device = nullptr;
    MTextureRecord* plain = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 0x80);

    Scene()
    {
        device = OpenBenchDisplay<CountingDevice>(config, display, kW, kH);
        plain = device->CreateTexture(kW, kH, D3DFMT_A8R8G8B8, false, 1);
    }
    void Begin()
    {
        display->BeginFrame();
        display->SetCamera2D(0, 0, 1.0f, 0);
        device->ResetRenderState();
        device->SetRenderTargetTexture(device->GetScreenTexture());
    }
    void End() { device->GetDevice()->Finish(); }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// The prepared buffer uploaded and drawn as the movie's quad is.
void PlainFrame(Scene& s)
{
    s.device->UploadTexture(s.plain, 0, MRect{0, 0, kW, kH}, s.buffer.data(), kW * 4);
    MDrawVertex v[4] = {{-kW / 2.0f, -kH / 2.0f, 0, 0xFFFFFFFFu, 0, 1},
                        {kW / 2.0f, -kH / 2.0f, 0, 0xFFFFFFFFu, 1, 1},
                        {kW / 2.0f, kH / 2.0f, 0, 0xFFFFFFFFu, 1, 0},
                        {-kW / 2.0f, kH / 2.0f, 0, 0xFFFFFFFFu, 0, 0}};
    s.device->DrawTexturedQuad(v, s.plain, 0, 0.0f, 0, 0);
}

// The movie player on the scene's device under a clock the benchmark moves by hand; the movie
// starts again whenever it has ended.
struct MovieRig {
    explicit MovieRig(Scene& s) : scene(s) { player.SetPosition(-kW / 2.0f, -kH / 2.0f); }

    // Moves the clock on by one picture and gives the decode thread 15 ms to stage it.
    void Stage()
    {
        if (!player.IsPlaying()) {
            auto src = CreateFFmpegMovieSource();
            OpenMovie(*src, path, {0});
            player.GetPlayback().Play(std::move(src));
        }
        now.store(now.load() + 1.0 / kFps);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // One frame of the main thread: the newest picture uploaded and its quad drawn.
    void Frame()
    {
        scene.Begin();
        player.Update();
        player.Draw(0);
        scene.End();
    }

    Scene& scene;
    const std::string path = MoviePath();
    std::atomic<double> now{0.0};
    MMoviePlayer player{scene.device, nullptr, [this] { return now.load(); }};
};

void BM_PlainUploadAndDraw(benchmark::State& state)
{
    Scene& s = TheScene();
    for (auto _ : state) {
        s.Begin();
        PlainFrame(s);
        s.End();
    }
}
BENCHMARK(BM_PlainUploadAndDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Each iteration: one frame of the main thread after the clock has moved on by one picture and
// the decode thread has had 15 ms to stage it; "frames_with_a_picture" counts the frames that
// uploaded one (after a restart the decoder may not be there yet).
void BM_MovieFrame(benchmark::State& state)
{
    Scene& s = TheScene();
    MovieRig movie(s);
    int64_t uploads = 0, frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        movie.Stage();
        const int64_t before = s.device->uploads;
        state.ResumeTiming();
        movie.Frame();
        uploads += s.device->uploads - before;
        ++frames;
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_with_a_picture"] = static_cast<double>(uploads);
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The two above interleaved frame by frame, so that a shared machine's load falls on both alike:
// the fastest and the median of each over MOVIE_BENCH_PAIRS pairs (default 40; movie frames
// without a new picture, or with the last one, which ends the movie and is not drawn, are left
// out with their pairs), and their ratios.
void BM_MovieAgainstPlainInterleaved(benchmark::State& state)
{
    Scene& s = TheScene();
    MovieRig movie(s);
    const int pairs = getenv("MOVIE_BENCH_PAIRS") ? std::max(1, atoi(getenv("MOVIE_BENCH_PAIRS"))) : 40;
    std::vector<double> plainMs, movieMs;
    const auto elapsedMs = [](auto from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            movie.Stage();
            const int64_t before = s.device->uploads;
            auto t0 = std::chrono::steady_clock::now();
            movie.Frame();
            const double ms = elapsedMs(t0);
            if (s.device->uploads == before || !movie.player.IsPlaying())
                continue; // no new picture this frame, or the last one (not drawn): nothing to compare
            movieMs.push_back(ms);
            t0 = std::chrono::steady_clock::now();
            s.Begin();
            PlainFrame(s);
            s.End();
            plainMs.push_back(elapsedMs(t0));
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    if (movieMs.empty()) {
        state.SkipWithError("no movie frame had a picture");
        return;
    }
    const double plainFast = *std::min_element(plainMs.begin(), plainMs.end());
    const double movieFast = *std::min_element(movieMs.begin(), movieMs.end());
    state.counters["plain_fastest_ms"] = plainFast;
    state.counters["movie_fastest_ms"] = movieFast;
    state.counters["ratio_fastest"] = movieFast / plainFast;
    state.counters["plain_median_ms"] = median(plainMs);
    state.counters["movie_median_ms"] = median(movieMs);
    state.counters["ratio_median"] = median(movieMs) / median(plainMs);
}
BENCHMARK(BM_MovieAgainstPlainInterleaved)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodeSpeed(benchmark::State& state)
{
    const std::string path = MoviePath();
    double seconds = 0.0;
    int64_t movies = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto source = CreateFFmpegMovieSource();
        OpenMovie(*source, path, {48000});
        int pictures = 0;
        for (MMovieItem item = source->Next(); item.kind != MMovieItem::Kind::End; item = source->Next())
            pictures += item.kind == MMovieItem::Kind::Picture;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++movies;
        benchmark::DoNotOptimize(pictures);
    }
    state.counters["times_real_time"] = movies * (static_cast<double>(kFrames) / kFps) / seconds;
}
BENCHMARK(BM_DecodeSpeed)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
