// The mixer's cost: 32 voices (16 of 16-bit PCM at 44.1 kHz at a non-zero pitch, resampled; 16 of
// decoded xWMA at the output's rate) mixed for 60 seconds of 48 kHz stereo through the fake
// output, for three filters of the resampler (the default first), against what a user would
// write with the same library: plain libswresample converting the same 16 sources and a loop
// summing all 32 with their gains. The "core_share" counter is the CPU time per second of audio
// as a share of one core; "vs_plain_swr" the mixer's time over the plain one.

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
#include "src/win/audio/MFFmpegSoundResampler.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "tests/sound/SoundTestSupport.h"
#include "tools/psbjson/PSBJson.h"
#include "tools/soundgen/XwmaEncoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

// Times the mixer on 32 voices with process CPU time and compares it with two hand-written
// baselines. BM_PlainSwr32Voices converts the same PCM with libswresample and sums all 32 voices,
// storing its mean seconds in g_plainSeconds. BM_Mixer32Voices then runs once per entry of
// kQualities, building slots from a generated document and pulling through the fake output, and
// divides by that mean. BM_PlainSum32Buffers times only the gain-and-sum loop. The mixer's ratio
// is meaningful only when the plain benchmark, registered first, has run earlier in the same
// process.
constexpr uint32_t kRate = 48000;
constexpr uint32_t kSeconds = 60;
// Frames per pull. The loops advance by 1024 while done < 2,880,000, so they make 2,813 pulls,
// slightly more than 60 seconds.
constexpr uint32_t kPull = 1024;
constexpr int kVoices = 32;

// Each entry is filterSize, phaseShift and cutoff, in the order the mixer reports them as
// counters. DenseRange(0, 2) indexes this array.
const MSoundResamplerQuality kQualities[] = {{16, 8, 0.91}, {24, 8, 0.95}, {32, 10, 0.97}};
// Set by each BM_Mixer32Voices run before any resampler is created, because MakeResampler takes no
// quality argument and reads this value instead.
MSoundResamplerQuality g_quality;
double g_plainSeconds = 0.0;

std::unique_ptr<MSoundResampler> MakeResampler(uint32_t channels, uint32_t inRate, uint32_t outRate)
{
    return CreateFFmpegSoundResampler(channels, inRate, outRate, g_quality);
}

// Odd voices play the xWMA node at pitch 0, so no resampling is needed. Even voices get 0.3 +
// 0.01·v; voice 4, for example, gets 0.34.
float PitchOf(int voice) { return voice % 2 ? 0.0f : 0.3f + 0.01f * static_cast<float>(voice); }

double CpuSeconds()
{
    // Process CPU time adds up every thread, so any mixing or decoding done off this thread is
    // counted too.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<PSBObject> NodesDocument()
{
    using namespace soundtest;
    // Ten seconds of PCM; looping keeps every voice busy for the whole minute.
    const std::string pcm = PcmNode(2, 44100, SinePcm16(44100, 441000, 2, 440.0, 0.1), "[0, 0]");
    soundgen::XwmaNode wma;
    soundgen::EncodeXwmaSine(48000, 2, 48000 * 10, 660.0, 0.1, &wma);
    std::string json = soundgen::XwmaNodeJson(wma);
    // Inserts just before the final closing brace, so the loop key lands inside the xWMA node's
    // own object.
    json.insert(json.size() - 1, ", \"loop\": [0, 0]");
    std::vector<uint8_t> bytes;
    std::string error;
    PSBJsonEncode("{\"pcm\": " + pcm + ", \"wma\": " + json + "}", ".", &bytes, &error);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

// Plain libswresample over the same sources: 16 resampled stereo voices and 16 copied, summed.
void BM_PlainSwr32Voices(benchmark::State& state)
{
    using namespace soundtest;
    std::vector<float> pcm(441000 * 2);
    const std::vector<uint8_t> bytes = SinePcm16(44100, 441000, 2, 440.0, 0.1);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<float>(static_cast<int16_t>(bytes[i * 2] | bytes[i * 2 + 1] << 8)) / 32768.0f;
    std::vector<float> direct(kRate * 10 * 2);
    for (size_t i = 0; i < direct.size(); ++i)
        direct[i] = 0.1f * std::sin(static_cast<float>(i) * 0.04f);
    std::vector<SwrContext*> contexts;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    for (int v = 0; v < kVoices; v += 2) {
        SwrContext* swr = nullptr;
        // Pitch is applied as an input rate of 44100·2^pitch. Voice 0 at pitch 0.3 gives about
        // 54,292 Hz.
        const auto inRate = static_cast<int>(std::lround(44100 * std::pow(2.0, PitchOf(v))));
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, kRate, &stereo, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
        swr_init(swr);
        contexts.push_back(swr);
    }
    std::vector<float> out(kPull * 2), converted(kPull * 2);
    std::vector<size_t> read(kVoices, 0);
    double cpu = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        for (uint32_t done = 0; done < kRate * kSeconds; done += kPull) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int v = 0; v < kVoices; ++v) {
                const float* source;
                if (v % 2 == 0) {
                    SwrContext* swr = contexts[v / 2];
                    // Feeds no input while swr already holds a full pull of output. Otherwise it
                    // feeds enough for one pull plus 64 frames of margin; for voice 0 that is
                    // about 1024·1.231·44100/48000 + 64 ≈ 1222 frames.
                    const int need = swr_get_out_samples(swr, 0) >= static_cast<int>(kPull)
                                         ? 0
                                         : static_cast<int>(kPull * std::pow(2.0, PitchOf(v)) * 44100 / kRate) + 64;
                    // Rewinds to the start when fewer than `need` of the 441,000 frames remain,
                    // much as looping does in the mixer.
                    if (read[v] + need > pcm.size() / 2)
                        read[v] = 0;
                    const auto* in = reinterpret_cast<const uint8_t*>(pcm.data() + read[v] * 2);
                    auto* to = reinterpret_cast<uint8_t*>(converted.data());
                    // Output is capped at kPull frames. Any surplus stays buffered in swr, which
                    // is what the zero-input branch above later drains.
                    swr_convert(swr, &to, kPull, &in, need);
                    read[v] += need;
                    source = converted.data();
                } else {
                    if (read[v] + kPull > direct.size() / 2)
                        read[v] = 0;
                    source = direct.data() + read[v] * 2;
                    read[v] += kPull;
                }
                for (uint32_t i = 0; i < kPull * 2; ++i)
                    out[i] += source[i] * 0.03f;
            }
            benchmark::DoNotOptimize(out.data());
        }
        cpu += CpuSeconds() - start;
    }
    for (SwrContext* swr : contexts)
        swr_free(&swr);
    // The mean over iterations, read later by BM_Mixer32Voices for vs_plain_swr.
    g_plainSeconds = cpu / static_cast<double>(state.iterations());
    state.counters["core_share"] = g_plainSeconds / kSeconds;
}
BENCHMARK(BM_PlainSwr32Voices)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mixer32Voices(benchmark::State& state)
{
    g_quality = kQualities[state.range(0)];
    SetSoundResamplerFactory(&MakeResampler);
    InstallFFmpegXwmaDecoder();
    SetSoundOutputFactory(&MakeFakeSoundOutput);
    InitSoundDevice();
    const std::unique_ptr<PSBObject> document = NodesDocument();
    const PSBValueRef pcm = document->Root().GetKey("pcm");
    const PSBValueRef wma = document->Root().GetKey("wma");
    for (int i = 0; i < kVoices; ++i) {
        // All 32 voices go into slot 0 and are keyed by their index. Odd indices read the xWMA
        // node and even ones the PCM node, matching PitchOf.
        CreateSoundSlotVoice(0, static_cast<uint32_t>(i), i % 2 ? wma : pcm);
        MSoundPlayOptions params;
        params.volume = 0.03f;
        params.pitch = PitchOf(i);
        SetSoundSlotParams(0, static_cast<uint32_t>(i), &params);
    }
    // Nothing is pulled until the slot changes made above are committed.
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
    state.counters["vs_plain_swr"] = cpu / static_cast<double>(state.iterations()) / g_plainSeconds;
    state.counters["filter_taps"] = g_quality.filterSize;
    state.counters["phase_bits"] = g_quality.phaseShift;
    state.counters["cutoff"] = g_quality.cutoff;
    // Shuts the device down and clears the factories so the next quality entry starts from a fresh
    // device and a fresh resampler factory.
    ShutdownSoundDevice();
    SetSoundOutputFactory(nullptr);
    SetSoundResamplerFactory(nullptr);
}
BENCHMARK(BM_Mixer32Voices)->Unit(benchmark::kMillisecond)->Iterations(3)->DenseRange(0, 2);

void BM_PlainSum32Buffers(benchmark::State& state)
{
    // Fills the buffers once, outside the timed loop, so only the weighted sum is timed. This
    // gives a floor beneath both the plain-swr and mixer figures.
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
