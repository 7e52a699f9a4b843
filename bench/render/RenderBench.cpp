// Submitting 10,000 textured quads with mixed blend words in one frame through the device,
// compared in the same run with a bare OpenGL loop drawing the same quads into the same
// target. Both wait for the GL to finish. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/render/render_bench
#include "bench/BenchDisplay.h"
#include "src/core/display/MDisplay.h"
#include "src/win/d3d/GLReferenceQuads.h"
#include "src/win/d3d/MWinD3DWin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kQuads = 10000;
constexpr int kScreenW = 1280, kScreenH = 720;

// Built once by TheScene, so the first benchmark to run pays for the textures, vertices, the
// warm-up, the pixel check and the interleaved timing; both benchmarks then reuse these.
struct Scene {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    std::vector<MTextureRecord*> textures;
    std::vector<MDrawVertex> vertices; // 4 per quad, world units under the neutral camera
    std::vector<MBlendMode> words;
    std::unique_ptr<GLReferenceQuads> reference;
    // Counts colour channels, not pixels: each pixel adds 0 to 3, because the check compares three
    // bytes and skips the top one.
    int64_t mismatchedPixels = 0;
    // Starts huge so that the first frame's time always replaces it.
    double minDeviceMs = 1e30, minBareMs = 1e30;

    Scene()
    {
        device = OpenBenchDisplay(config, display, kScreenW, kScreenH);
        // Eight solid 32 x 32 textures, each with alpha 0xC0 and colour t * 0x1F2F3F; for t = 2
        // that is 0xC03E5E7E. Quad i uses texture i % 8.
        for (int t = 0; t < 8; ++t) {
            MTextureRecord* r = device->CreateTexture(32, 32, D3DFMT_A8R8G8B8, false, 1);
            std::vector<uint32_t> pixels(32 * 32, 0xC0000000u | (static_cast<uint32_t>(t) * 0x1F2F3Fu));
            device->UploadTexture(r, 0, {0, 0, 32, 32}, pixels.data(), 32 * 4);
            textures.push_back(r);
        }
        // 0x00 appears three times in ten, so about three quads in ten carry that word.
        const MBlendMode mix[] = {0x00, 0x01, 0x00, 0x02, 0x03, 0x00, 0x04, 0x05, 0x10, 0x11};
        // Fixed-seed generator, so quads, colours and words are the same on every run; each call
        // gives 16 bits, 0 to 65535.
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xFFFF;
        };
        for (int i = 0; i < kQuads; ++i) {
            // x is 0..1263 minus 640, so -640..623, and the 16-unit quad ends by 639; y likewise
            // runs -360..343 and ends by 359, which keeps every quad on the screen.
            const float x = static_cast<float>(next() % (kScreenW - 16)) - kScreenW / 2.0f;
            const float y = static_cast<float>(next() % (kScreenH - 16)) - kScreenH / 2.0f;
            // next() gives at most 0xFFFF, so bits 16 to 23 of every colour are zero.
            const uint32_t colour = 0xFF000000u | next();
            vertices.push_back({x, y, 0, colour, 0, 0});
            vertices.push_back({x + 16, y, 0, colour, 1, 0});
            vertices.push_back({x + 16, y + 16, 0, colour, 1, 1});
            vertices.push_back({x, y + 16, 0, colour, 0, 1});
            words.push_back(mix[next() % 10]);
        }
        reference = std::make_unique<GLReferenceQuads>();
        // Drops the device's record of GL state after the reference path's setup, which uses GL
        // outside the device, so the device's next draw sets its state again.
        device->GetDevice()->InvalidateCachedState();
        // Shaders compile and link on first use: warm both paths up before timing, and check
        // that both draw the same picture.
        DrawEngine();
        const std::vector<uint32_t> engine = ReadScreen();
        DrawReference(ReferenceQuads());
        const std::vector<uint32_t> bare = ReadScreen();
        device->GetDevice()->InvalidateCachedState();
        // A channel differs when its two bytes are more than 1 apart; both reads cover the same
        // rectangle, so index i is the same pixel in each.
        for (size_t i = 0; i < engine.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = static_cast<int>((engine[i] >> shift) & 0xFF),
                          b = static_cast<int>((bare[i] >> shift) & 0xFF);
                if (std::abs(a - b) > 1)
                    ++mismatchedPixels;
            }
        }
        // The machine may be shared: interleave device and bare frames and keep the fastest of
        // each, which load on other cores inflates least. RENDER_BENCH_FRAMES changes the count
        // (default 10); RENDER_BENCH_VERBOSE prints every frame.
        const int frames = getenv("RENDER_BENCH_FRAMES") ? atoi(getenv("RENDER_BENCH_FRAMES")) : 10;
        // Built once here, so the bare timing does not include building the quads.
        const std::vector<MReferenceQuad> refQuads = ReferenceQuads();
        for (int i = 0; i < frames; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            DrawEngine();
            const auto t1 = std::chrono::steady_clock::now();
            DrawReference(refQuads);
            // This falls between t1 and t2, so the bare time includes the invalidation.
            device->GetDevice()->InvalidateCachedState();
            const auto t2 = std::chrono::steady_clock::now();
            const double d = std::chrono::duration<double, std::milli>(t1 - t0).count();
            const double b = std::chrono::duration<double, std::milli>(t2 - t1).count();
            minDeviceMs = std::min(minDeviceMs, d);
            minBareMs = std::min(minBareMs, b);
            if (getenv("RENDER_BENCH_VERBOSE"))
                fprintf(stderr, "frame %d: device %.1f ms, bare %.1f ms\n", i, d, b);
        }
        fprintf(stderr, "fastest of %d interleaved frames: device %.1f ms, bare GL %.1f ms, ratio %.2f\n", frames,
                minDeviceMs, minBareMs, minDeviceMs / minBareMs);
        // Leaves the screen holding the device's picture, with its state set by its own draw,
        // before any benchmark runs.
        DrawEngine();
    }

    std::vector<uint32_t> ReadScreen()
    {
        return device->GetDevice()->ReadTexture(device->GetScreenTexture()->texture, {0, 0, kScreenW, kScreenH});
    }

    void DrawReference(const std::vector<MReferenceQuad>& quads)
    {
        BeginFrame();
        MGLDevice* gl = device->GetDevice();
        gl->Clear(D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0); // also binds the target's framebuffer
        // Copies the first four vertex shader constants, which BeginFrame's camera leaves in
        // place, so the bare path projects with the device's matrix.
        float matrix[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                matrix[r * 4 + c] = gl->GetVertexShaderConstant(r)[c];
        reference->Draw(device->GetScreenTexture()->surface->framebuffer, kScreenW, kScreenH, matrix, quads);
    }

    // Shared by both paths, so each starts with the same camera, reset state and screen target.
    void BeginFrame()
    {
        display->BeginFrame();
        display->SetCamera2D(0, 0, 1.0f, 0);
        device->ResetRenderState();
        device->SetRenderTargetTexture(device->GetScreenTexture());
    }

    void DrawEngine()
    {
        BeginFrame();
        device->GetDevice()->Clear(D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        // One device call per quad; quad i's four vertices start at index i * 4.
        for (int i = 0; i < kQuads; ++i)
            device->DrawTexturedQuad(&vertices[static_cast<size_t>(i) * 4],
                                     textures[static_cast<size_t>(i) % textures.size()], words[static_cast<size_t>(i)],
                                     0, 0, 0);
        // Waits for the GL, so the time covers the completed drawing and not just the submission.
        device->GetDevice()->Finish();
    }

    std::vector<MReferenceQuad> ReferenceQuads()
    {
        std::vector<MReferenceQuad> quads(kQuads);
        // The device's draws are compared with these, so the half-pixel offset is added to each
        // position here.
        const Vec4 half = device->GetHalfPixelOffset();
        for (int i = 0; i < kQuads; ++i) {
            MReferenceQuad& q = quads[static_cast<size_t>(i)];
            for (int k = 0; k < 4; ++k) {
                q.vertices[k] = vertices[static_cast<size_t>(i) * 4 + static_cast<size_t>(k)];
                q.vertices[k].x += half.x;
                q.vertices[k].y += half.y;
            }
            q.texture = textures[static_cast<size_t>(i) % textures.size()]->texture->name;
            // The group and row come from the sanitized selection word; the variant only records
            // whether BlendVariant is nonzero.
            const uint32_t m = SanitizeSelectionWord(BlendSelectionWord(words[static_cast<size_t>(i)]));
            q.group = ShaderGroupOf(m);
            q.variant = BlendVariant(words[static_cast<size_t>(i)]) != 0 ? 1 : 0;
            q.row = BlendRowFor(m);
        }
        return quads;
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

// Reports the counts from the scene's one-time check and interleaved loop, not from this loop.
void BM_DeviceQuads10k(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        scene.DrawEngine();
    state.counters["mismatched_channels"] = static_cast<double>(scene.mismatchedPixels);
    state.counters["fastest_frame_ratio"] = scene.minDeviceMs / scene.minBareMs;
    // 10,000 items per iteration, so the rate is quads per second.
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_DeviceQuads10k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BareGLQuads10k(benchmark::State& state)
{
    Scene& scene = TheScene();
    const std::vector<MReferenceQuad> quads = scene.ReferenceQuads();
    for (auto _ : state) {
        scene.DrawReference(quads);
        // Pausing keeps the invalidation out of this benchmark's time, whereas the interleaved
        // loop counts it.
        state.PauseTiming();
        scene.device->GetDevice()->InvalidateCachedState();
        state.ResumeTiming();
    }
    state.counters["mismatched_channels"] = static_cast<double>(scene.mismatchedPixels);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BareGLQuads10k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
