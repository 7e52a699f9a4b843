// A whole engine frame of a 1280 x 720 "LayerPicture" (an "Image" of a picture document cut into
// 256 x 256 pieces) with one "RasterVertexModulator" registered at mesh size 16, compared in the
// same run with the same picture layer without a modulator. A frame is the script driver's
// update (scripts, tasks, the modulator's phase) and its draw on the GL device headless, waited
// for with Finish. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/render/picture_layer_bench
#include "bind/core/image/SQPictureLayers.h"
#include "bind/core/sqbind/SQBindVM.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bench/BenchDisplay.h"
#include "src/core/display/MDisplay.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/task/MTask.h"
#include "src/win/d3d/MWinD3DWin.h"
#include "tests/host/ScriptHostHarness.h"
#include "tools/psbjson/PSBJson.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScreenW = 1280, kScreenH = 720;
constexpr int kPiece = 256; // stored piece textures, as documents store them

// Draws the script driver's scene as the frame's main scene.
class DriverScene : public MTask {
public:
    explicit DriverScene(ScriptHost& host) : m_host(host) {}
    void Update() override {}
    void Draw(int) override { m_host.Driver().Draw(0); }

private:
    ScriptHost& m_host;
};

// The picture document: one 1280 x 720 image in pieces of at most 256 x 256, each piece stored at
// 256 x 256 with its used size as the truncated size; every piece reads the same noise pixels.
std::unique_ptr<PSBObject> MakeDocument()
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("orvek-picture-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(kPiece) * kPiece);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        std::ofstream(dir / "piece.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
    }
    std::string pieces;
    for (int top = 0; top < kScreenH; top += kPiece) {
        for (int left = 0; left < kScreenW; left += kPiece) {
            const int w = std::min(kPiece, kScreenW - left), h = std::min(kPiece, kScreenH - top);
            pieces += std::string(pieces.empty() ? "" : ", ") + "{\"left\": " + std::to_string(left) +
                      ", \"top\": " + std::to_string(top) + ", \"width\": " + std::to_string(w) +
                      ", \"height\": " + std::to_string(h) + ", \"image\": {\"width\": " + std::to_string(kPiece) +
                      ", \"height\": " + std::to_string(kPiece) + ", \"truncated_width\": " + std::to_string(w) +
                      ", \"truncated_height\": " + std::to_string(h) +
                      ", \"type\": \"RGBA8\", \"pixel\": {\"$resource_file\": \"piece.bin\"}}}";
        }
    }
    const std::string json =
        "{\"id\": \"image\", \"spec\": \"win\", \"imageList\": [{\"label\": \"screen\", "
        "\"width\": 1280, \"height\": 720, \"texture\": [" +
        pieces + "]}]}";
    std::vector<uint8_t> bytes;
    std::string error;
    const bool encoded = PSBJsonEncode(json, dir.string(), &bytes, &error);
    std::filesystem::remove_all(dir);
    if (!encoded) {
        fprintf(stderr, "picture_layer_bench: %s\n", error.c_str());
        std::exit(1);
    }
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

struct Scene {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;
    MWinD3DWin* device = nullptr;
    std::unique_ptr<ScriptHost> host;
    double minPlainMs = 1e30, minModulatedMs = 1e30;

    Scene()
    {
        device = OpenBenchDisplay(config, display, kScreenW, kScreenH);
        host = std::make_unique<ScriptHost>(false);
        HSQUIRRELVM v = sqobject::GetVM();
        SQLayerPicture::Register(v);
        sq_pushroottable(v);
        sq_pushstring(v, "doc", -1);
        SQPSBObject::PushOwned(v, MakeDocument());
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
        // The layer's origin is the screen's centre: the picture covers the screen.
        const std::string error = host->Run(R"(
            ::layer <- Layer();
            ::image <- Image(::doc);
            ::picture <- LayerPicture(::layer, ::image);
            picture.setCoord(-640, -360);
            picture.setMeshSize(16);
            ::raster <- RasterVertexModulator();
            raster.setRange(-640, -360, 1280, 720);
            raster.setCycleFrame(120);
            raster.setCycleLines(90);
            raster.setAmplitude(12);
            ::modulated <- false;
            ::modulate <- function(on) {
                if (on != ::modulated)
                    on ? picture.registerVertexModulator(raster) : picture.unregisterVertexModulator(raster);
                ::modulated = on;
            };
        )");
        if (!error.empty()) {
            fprintf(stderr, "picture_layer_bench: %s\n", error.c_str());
            std::exit(1);
        }

        Frame(false); // shaders compile and link on first use; the pieces reach the device
        // What is measured is the picture: it covers the screen, its centre is a noise pixel.
        const auto centre = device->GetDevice()->ReadTexture(
            device->GetScreenTexture()->texture, {kScreenW / 2, kScreenH / 2, kScreenW / 2 + 1, kScreenH / 2 + 1});
        const std::string size = host->Eval("picture.getWidth() + \"x\" + picture.getHeight()");
        if (size != "1280x720" || centre.empty() || (centre[0] & 0xFFFFFFu) == 0) {
            fprintf(stderr, "picture_layer_bench: the picture is not drawn (%s)\n", size.c_str());
            std::exit(1);
        }
        Frame(true);
        // The machine may be shared: interleave the two and keep the fastest of each.
        // PICTURE_BENCH_FRAMES changes the count (default 20).
        const int frames = getenv("PICTURE_BENCH_FRAMES") ? atoi(getenv("PICTURE_BENCH_FRAMES")) : 20;
        for (int i = 0; i < frames; ++i) {
            Modulate(false);
            const auto t0 = std::chrono::steady_clock::now();
            Frame(false);
            const auto t1 = std::chrono::steady_clock::now();
            Modulate(true);
            const auto t2 = std::chrono::steady_clock::now();
            Frame(true);
            const auto t3 = std::chrono::steady_clock::now();
            minPlainMs = std::min(minPlainMs, std::chrono::duration<double, std::milli>(t1 - t0).count());
            minModulatedMs = std::min(minModulatedMs, std::chrono::duration<double, std::milli>(t3 - t2).count());
        }
        fprintf(stderr,
                "fastest of %d interleaved frames: LayerPicture without modulator %.2f ms, with a raster modulator "
                "at mesh 16 %.2f ms, ratio %.2f\n",
                frames, minPlainMs, minModulatedMs, minModulatedMs / minPlainMs);
    }

    void Modulate(bool on) { host->Run(on ? "modulate(true);" : "modulate(false);"); }

    // One engine frame: the driver's update, then its draw as the main scene, finished.
    void Frame(bool modulated)
    {
        Modulate(modulated);
        host->Frames(1);
        display->BeginFrame();
        display->SetCamera2D(0, 0, 1.0f, 0);
        device->ResetRenderState();
        DriverScene scene(*host);
        device->DrawScene(&scene, nullptr, true, 0xFF000000u);
        device->GetDevice()->Finish();
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_LayerPictureWithoutModulator(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        scene.Frame(false);
    state.counters["fastest_frame_ratio"] = scene.minModulatedMs / scene.minPlainMs;
}
BENCHMARK(BM_LayerPictureWithoutModulator)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LayerPictureRasterMesh16(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        scene.Frame(true);
    state.counters["fastest_frame_ratio"] = scene.minModulatedMs / scene.minPlainMs;
}
BENCHMARK(BM_LayerPictureRasterMesh16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
