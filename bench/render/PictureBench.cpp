// A 1280 x 720 picture drawn through the picture layer with a raster vertex modulator at cell
// size 16 (its grid drawn as triangle strips), compared in the same run with the same picture
// drawn as plain quads. Both wait for the GL to finish.
//
// A picture of a thousand 8 x 8 pieces, each its own texture (a texture change at every draw),
// drawn a frame: under the heap settings of the engine's platform, and under the ones it had
// before (the heap's top given back once 128 KB of it lay free), against the same pieces sharing
// one texture (no texture change: what the driver costs for the draws alone). Each row also gives
// the page faults of a frame. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/render/picture_bench
#include "bench/BenchDisplay.h"
#include "src/core/display/MDisplay.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MPictureLayer.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "src/win/platform/MLinuxPlatform.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kScreenW = 1280, kScreenH = 720;
constexpr int kPiece = 256; // the picture is cut into pieces of this size, as documents cut it

struct Scene {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    PictureData picture;
    std::unique_ptr<MPictureLayer> layer;
    MRasterVertexModulator raster;
    double minPlainMs = 1e30, minModulatedMs = 1e30;

    Scene()
    {
        device = OpenBenchDisplay(config, display, kScreenW, kScreenH);
        picture.width = kScreenW;
        picture.height = kScreenH;
        picture.loaded = true;
        std::vector<uint32_t> pixels(static_cast<size_t>(kPiece) * kPiece);
        for (int top = 0; top < kScreenH; top += kPiece) {
            for (int left = 0; left < kScreenW; left += kPiece) {
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
                const int w = std::min(kPiece, kScreenW - left), h = std::min(kPiece, kScreenH - top);
                picture.pieces.push_back({static_cast<float>(left), static_cast<float>(top),
                                          static_cast<float>(left + w), static_cast<float>(top + h),
                                          CreateTextureFromPixels(pixels.data(), kPiece, kPiece)});
            }
        }
        layer = std::make_unique<MPictureLayer>(&picture);
        layer->x = -kScreenW / 2.0f;
        layer->y = -kScreenH / 2.0f;
        layer->SetMeshSize(16.0f);
        raster.left = layer->x;
        raster.right = layer->x + kScreenW;
        raster.top = layer->y;
        raster.bottom = layer->y + kScreenH;
        raster.cycleTime = 120.0f;
        raster.wavelength = 90.0f;
        raster.amplitude = 12.0f;

        Draw(false); // shaders compile and link on first use
        Draw(true);
        // The machine may be shared: interleave the two and keep the fastest of each.
        // PICTURE_BENCH_FRAMES changes the count (default 20).
        const int frames = getenv("PICTURE_BENCH_FRAMES") ? atoi(getenv("PICTURE_BENCH_FRAMES")) : 20;
        for (int i = 0; i < frames; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            Draw(false);
            const auto t1 = std::chrono::steady_clock::now();
            Draw(true);
            const auto t2 = std::chrono::steady_clock::now();
            minPlainMs = std::min(minPlainMs, std::chrono::duration<double, std::milli>(t1 - t0).count());
            minModulatedMs = std::min(minModulatedMs, std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        fprintf(stderr,
                "fastest of %d interleaved frames: plain quads %.2f ms, raster modulator at cell 16 %.2f ms, ratio "
                "%.2f\n",
                frames, minPlainMs, minModulatedMs, minModulatedMs / minPlainMs);
    }

    void Draw(bool modulated)
    {
        display->BeginFrame();
        display->SetCamera2D(0, 0, 1.0f, 0);
        device->ResetRenderState();
        device->SetRenderTargetTexture(device->GetScreenTexture());
        device->GetDevice()->Clear(D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        layer->modulators.clear();
        if (modulated) {
            layer->AddVertexModulator(&raster);
            layer->Update();
        }
        layer->Draw(0);
        device->GetDevice()->Finish();
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_PicturePlainQuads(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        scene.Draw(false);
    state.counters["fastest_frame_ratio"] = scene.minModulatedMs / scene.minPlainMs;
}
BENCHMARK(BM_PicturePlainQuads)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PictureRasterCell16(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        scene.Draw(true);
    state.counters["fastest_frame_ratio"] = scene.minModulatedMs / scene.minPlainMs;
}
BENCHMARK(BM_PictureRasterCell16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A thousand 8 x 8 pieces in rows of 40, each with a texture of its own or all with one.
struct PieceScene {
    static constexpr int kPieces = 1000, kSide = 8, kColumns = 40;
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    PictureData own, shared;
    std::unique_ptr<MPictureLayer> ownLayer, sharedLayer;

    PieceScene()
    {
        device = OpenBenchDisplay(config, display, kScreenW, kScreenH);
        std::vector<uint32_t> pixels(kSide * kSide);
        for (int i = 0; i < kPieces; ++i) {
            const float left = static_cast<float>(i % kColumns * kSide), top = static_cast<float>(i / kColumns * kSide);
            std::fill(pixels.begin(), pixels.end(), 0xFF000000u | static_cast<uint32_t>(i) * 2654435761u >> 8);
            own.pieces.push_back(
                {left, top, left + kSide, top + kSide, CreateTextureFromPixels(pixels.data(), kSide, kSide)});
            shared.pieces.push_back({left, top, left + kSide, top + kSide, nullptr});
        }
        for (PictureData* picture : {&own, &shared}) {
            picture->width = kColumns * kSide;
            picture->height = (kPieces + kColumns - 1) / kColumns * kSide;
            picture->loaded = true;
        }
        ownLayer = std::make_unique<MPictureLayer>(&own);
        sharedLayer = std::make_unique<MPictureLayer>(&shared);
        // The shared pieces draw the first piece's texture.
        for (MPictureLayer::Part& part : sharedLayer->parts)
            part.texture = own.pieces.front().texture.get();
        for (MPictureLayer* layer : {ownLayer.get(), sharedLayer.get()}) {
            layer->x = -kScreenW / 2.0f;
            layer->y = -kScreenH / 2.0f;
        }
        Draw(*ownLayer); // shaders compile and link on first use
    }

    void Draw(MPictureLayer& layer)
    {
        display->BeginFrame();
        display->SetCamera2D(0, 0, 1.0f, 0);
        device->ResetRenderState();
        device->SetRenderTargetTexture(device->GetScreenTexture());
        device->GetDevice()->Clear(D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        layer.Draw(0);
        device->GetDevice()->Finish();
    }
};

PieceScene& ThePieceScene()
{
    static PieceScene scene;
    return scene;
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void DrawPieces(benchmark::State& state, bool ownTextures)
{
    PieceScene& scene = ThePieceScene();
    MPictureLayer& layer = ownTextures ? *scene.ownLayer : *scene.sharedLayer;
    scene.Draw(layer); // a frame to warm the heap
    const long faults = MinorFaults();
    for (auto _ : state)
        scene.Draw(layer);
    state.counters["page_faults_per_frame"] =
        static_cast<double>(MinorFaults() - faults) / static_cast<double>(state.iterations());
}

// Before: the threshold of large blocks fixed at 256 KB fixed the trim threshold at 128 KB.
void BM_ThousandPiecesOwnTexturesHeapTopGivenBack(benchmark::State& state)
{
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    DrawPieces(state, true);
}
BENCHMARK(BM_ThousandPiecesOwnTexturesHeapTopGivenBack)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ThousandPiecesOwnTextures(benchmark::State& state)
{
    InstallLinuxPlatform();
    DrawPieces(state, true);
}
BENCHMARK(BM_ThousandPiecesOwnTextures)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ThousandPiecesOneTexture(benchmark::State& state)
{
    InstallLinuxPlatform();
    DrawPieces(state, false);
}
BENCHMARK(BM_ThousandPiecesOneTexture)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
