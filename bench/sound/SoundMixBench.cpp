// The mixer's cost: 32 voices (16 of 16-bit PCM at a non-zero pitch, 16 of decoded xWMA) mixed
// for 60 seconds of 48 kHz stereo through the fake output, against a plain loop summing 32 float
// buffers with fixed gains over the same audio. The "core_share" counter is the CPU time per
// second of audio as a share of one core.

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/core/sound/MSoundVoiceDef.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "tests/sound/SoundTestSupport.h"
#include "tests/sound/XwmaEncoder.h"
#include "tools/psbjson/PSBJson.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kPull = 1024;
constexpr int kVoices = 32;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<PSBObject> NodesDocument()
{
    using namespace soundtest;
    // Ten seconds of PCM; looping keeps every voice busy for the whole minute.
    const std::string pcm = PcmNode(2, 44100, SinePcm16(44100, 441000, 2, 440.0, 0.1), "[0, 0]");
    XwmaNode wma;
    EncodeXwmaSine(48000, 2, 48000 * 10, 660.0, 0.1, &wma);
    std::string json = XwmaNodeJson(wma);
    json.insert(json.size() - 1, ", \"loop\": [0, 0]");
    std::vector<uint8_t> bytes;
    std::string error;
    PSBJsonEncode("{\"pcm\": " + pcm + ", \"wma\": " + json + "}", ".", &bytes, &error);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

void BM_Mixer32Voices(benchmark::State& state)
{
    InstallFFmpegXwmaDecoder();
    SetSoundOutputFactory(&MakeFakeSoundOutput);
    InitSoundDevice();
    const std::unique_ptr<PSBObject> document = NodesDocument();
    const PSBValueRef pcm = document->Root().GetKey("pcm");
    const PSBValueRef wma = document->Root().GetKey("wma");
    for (int i = 0; i < kVoices; ++i) {
        CreateSoundSlotVoice(0, static_cast<uint32_t>(i), i % 2 ? wma : pcm);
        MSoundPlayOptions params;
        params.volume = 0.03f;
        params.pitch = i % 2 ? 0.0f : 0.3f + 0.01f * i;
        SetSoundSlotParams(0, static_cast<uint32_t>(i), &params);
    }
    CommitSoundSlots();
    std::vector<float> out(kPull * 2);
    double cpu = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (uint32_t done = 0; done < kRate * kSeconds; done += kPull)
            MFakeSoundOutput::Last()->Pull(out.data(), kPull);
        cpu += CpuSeconds() - start;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_share"] = cpu / static_cast<double>(state.iterations()) / kSeconds;
    ShutdownSoundDevice();
    SetSoundOutputFactory(nullptr);
}
BENCHMARK(BM_Mixer32Voices)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainSum32Buffers(benchmark::State& state)
{
    std::vector<std::vector<float>> sources(kVoices, std::vector<float>(kPull * 2));
    for (int v = 0; v < kVoices; ++v)
        for (uint32_t i = 0; i < kPull * 2; ++i)
            sources[v][i] = std::sin(0.01f * static_cast<float>(i + v));
    std::vector<float> gains(kVoices, 0.03f);
    std::vector<float> out(kPull * 2);
    double cpu = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (uint32_t done = 0; done < kRate * kSeconds; done += kPull) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int v = 0; v < kVoices; ++v) {
                const float g = gains[v];
                const float* s = sources[v].data();
                for (uint32_t i = 0; i < kPull * 2; ++i)
                    out[i] += s[i] * g;
            }
            benchmark::DoNotOptimize(out.data());
        }
        cpu += CpuSeconds() - start;
    }
    state.counters["core_share"] = cpu / static_cast<double>(state.iterations()) / kSeconds;
}
BENCHMARK(BM_PlainSum32Buffers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
