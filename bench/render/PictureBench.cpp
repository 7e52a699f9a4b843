// A 1280 x 720 picture drawn through the picture layer with a raster vertex modulator at cell
// size 16 (its grid drawn as triangle strips), compared in the same run with the same picture
// drawn as plain quads. Both wait for the GL to finish. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/render/picture_bench
#include "bench/BenchDisplay.h"
#include "src/core/display/MDisplay.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/core/view/MPictureLayer.h"
#include "src/win/d3d/MWinD3DWin.h"

#include <benchmark/benchmark.h>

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

} // namespace
