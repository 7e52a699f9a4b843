// Converting and uploading a 2048 x 2048 document texture through the GL device: a "common"
// RGBA8 picture (a channel swap) and an ETC1 one (block decoding, then the swap), each reported
// in MB/s of 32-bit texture against a plain memcpy of the same 16 MB in the same run. Every
// iteration makes the texture from the node (a cache miss) and gives it back. Run headless:
//   SDL_VIDEODRIVER=offscreen build/bench/render/texture_bench
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/core/texture/MPSBTexture.h"
#include "src/win/d3d/MHeadlessWindow.h"
#include "src/win/d3d/MWinD3DWin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr size_t kTextureBytes = static_cast<size_t>(kSide) * kSide * 4;

struct Device {
    MDisplayConfig config;
    std::unique_ptr<MDisplay> display;

    Device()
    {
        SetPlatformSpec("win");
        auto* window = GetHeadlessWindow();
        display = std::make_unique<MDisplay>(0, config, [&](MDisplay&) {
            return std::make_unique<MWinD3DWin>(window, false, config.clientWidth, config.clientHeight, config);
        });
    }
};

Device& TheDevice()
{
    static Device device;
    return device;
}

// A "common" document with one texture node of the given type and pixel bytes.
std::unique_ptr<PSBObject> Document(const char* type, const std::vector<uint8_t>& pixels)
{
    PSBWriterValue root;
    root.SetObject();
    root.Member("spec").SetString("common");
    PSBWriterValue& node = root.Member("tex");
    node.SetObject();
    node.Member("width").SetInt(kSide);
    node.Member("height").SetInt(kSide);
    node.Member("type").SetString(type);
    node.Member("pixel").SetResource(pixels.data(), pixels.size());
    std::vector<uint8_t> bytes;
    PSBWriter writer;
    writer.WriteToBytes(&bytes, root);
    return std::make_unique<PSBObject>(bytes.data(), bytes.size(), kPSBCopied);
}

std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    uint32_t seed = 12345;
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

void ConvertAndUpload(benchmark::State& state, const char* type, size_t sourceBytes)
{
    TheDevice();
    const auto document = Document(type, Pattern(sourceBytes));
    const PSBValueRef node = document->Root().GetKey("tex");
    for (auto _ : state) {
        auto texture = CreateTextureFromPSB(node);
        benchmark::DoNotOptimize(texture->texture);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextureBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::vector<uint8_t> source = Pattern(kTextureBytes);
    std::vector<uint8_t> target(kTextureBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kTextureBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTextureBytes));
}

void BM_CommonRGBA8(benchmark::State& state) { ConvertAndUpload(state, "RGBA8", kTextureBytes); }
void BM_ETC1(benchmark::State& state) { ConvertAndUpload(state, "ETC1", kTextureBytes / 8); }

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonRGBA8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ETC1)->Unit(benchmark::kMillisecond);
