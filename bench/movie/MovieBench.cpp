// A playing 1280 x 720 movie: the main thread's cost per frame (upload of the newest picture and
// its quad) compared in the same run with uploading and drawing a prepared 1280 x 720 BGRA
// buffer; and decode speed as a multiple of real time. The movie is written by our own
// generator first. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/movie/movie_bench
#include "src/core/display/MDisplay.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/win/d3d/MHeadlessWindow.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/movie/MovieFixture.h"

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

struct Scene {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    MTextureRecord* plain = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(static_cast<size_t>(kW) * kH * 4, 0x80);

    Scene()
    {
        auto* window = GetHeadlessWindow();
        config.screenWidth = config.windowWidth = config.clientWidth = kW;
        config.screenHeight = config.windowHeight = config.clientHeight = kH;
        display = std::make_unique<MDisplay>(0, config, [&](MDisplay&) {
            auto dev = std::make_unique<MWinD3DWin>(window, false, kW, kH, config);
            device = dev.get();
            return dev;
        });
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

// Each iteration: one frame of the main thread while a new picture is waiting (the decode
// thread runs ahead on a clock far past the end, so every Update has a picture to upload).
void BM_MovieFrame(benchmark::State& state)
{
    Scene& s = TheScene();
    const std::string path = MoviePath();
    std::atomic<double> now{0.0};
    auto player = std::make_unique<MMoviePlayer>(s.device, nullptr, [&now] { return now.load(); });
    player->SetPosition(-kW / 2.0f, -kH / 2.0f);
    int64_t uploads = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!player->IsPlaying() || !player->GetPlayback().GetTexture()) {
            auto src = CreateFFmpegMovieSource();
            src->Open(path, 0);
            player->GetPlayback().Play(std::move(src));
        }
        // Let one picture through and wait for it to be staged.
        now.store(now.load() + 1.0 / kFps);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        state.ResumeTiming();
        s.Begin();
        player->Update();
        player->Draw(0);
        s.End();
        ++uploads;
    }
    state.counters["frames"] = static_cast<double>(uploads);
}
BENCHMARK(BM_MovieFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The two above interleaved frame by frame, so that a shared machine's load falls on both alike:
// the fastest and the median of each over MOVIE_BENCH_PAIRS pairs (default 40), and their ratios.
void BM_MovieAgainstPlainInterleaved(benchmark::State& state)
{
    Scene& s = TheScene();
    const std::string path = MoviePath();
    std::atomic<double> now{0.0};
    auto player = std::make_unique<MMoviePlayer>(s.device, nullptr, [&now] { return now.load(); });
    player->SetPosition(-kW / 2.0f, -kH / 2.0f);
    const int pairs = getenv("MOVIE_BENCH_PAIRS") ? std::max(1, atoi(getenv("MOVIE_BENCH_PAIRS"))) : 40;
    std::vector<double> plainMs, movieMs;
    const auto elapsedMs = [](auto from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            if (!player->IsPlaying() || !player->GetPlayback().GetTexture()) {
                auto src = CreateFFmpegMovieSource();
                src->Open(path, 0);
                player->GetPlayback().Play(std::move(src));
            }
            now.store(now.load() + 1.0 / kFps);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            auto t0 = std::chrono::steady_clock::now();
            s.Begin();
            player->Update();
            player->Draw(0);
            s.End();
            movieMs.push_back(elapsedMs(t0));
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
        source->Open(path, 48000);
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
