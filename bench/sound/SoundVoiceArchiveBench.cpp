// A game's voice archive: 2,000 compressed voice lines of 5 to 10 seconds written by our own
// generator (orvek-soundgen's writer), loaded through the sound manager from disk. Measured: the
// load against a plain read of the archive file; resident memory after the load against the
// archive's size plus the decoded-data bound; the time from PlayVoice to the first mixed sample
// of a voice not yet decoded (and of the PlayVoice call alone), against decoding that voice whole
// with FFmpeg (what decoding at the play call would cost); resident memory and decoded bytes after 500 voices played in turn.
// The archive is written once into the build folder (or ORVEK_VOICE_ARCHIVE names a folder).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/file/MFileSystem.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundVoiceDef.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "src/win/audio/MFFmpegSoundResampler.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tools/soundgen/XwmaEncoder.h"

namespace {

constexpr uint32_t kVoices = 2000;
constexpr int kLatencyVoices = 20;
constexpr int kTurnVoices = 500;

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ResidentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * 4096.0 / (1 << 20);
}

std::string ArchiveFolder()
{
    if (const char* given = std::getenv("ORVEK_VOICE_ARCHIVE"))
        return given;
    const std::string dir = ORVEK_BENCH_DIR "/voices";
    if (!std::filesystem::exists(dir + "/va.psb")) {
        std::filesystem::create_directories(dir);
        std::string error;
        std::fprintf(stderr, "writing %u voice lines into %s (once)\n", kVoices, dir.c_str());
        if (!soundgen::WriteVoiceArchive(dir, "voices", "va", kVoices, 49, &error))
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    return dir;
}

void Frame(MSound* sound)
{
    sound->OnPostLoop();
    MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

std::string VoiceName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "v%04d", i);
    return name;
}

struct CountingSink : MSoundDecodeSink {
    bool Append(const float*, uint32_t frames, uint32_t) override
    {
        total += frames;
        return true;
    }
    uint64_t total = 0;
};

void BM_VoiceArchive2000(benchmark::State& state)
{
    const std::string dir = ArchiveFolder();
    const double archiveMiB = static_cast<double>(std::filesystem::file_size(dir + "/va.psb")) / (1 << 20);
    InstallLinuxPlatform();
    ResetSearchDirectories();
    SetFirstSearchDirectory(dir + "/");
    MSound::SetFileReaderFactory(&CreateDiskFileReadTask);
    SetSoundOutputFactory(&MakeFakeSoundOutput);
    InstallFFmpegXwmaDecoder();
    InstallFFmpegSoundResampler();
    for (auto _ : state) {
        // The plain read of the archive file (the cache is warm for both).
        const Clock::time_point readStart = Clock::now();
        std::vector<char> bytes;
        {
            std::ifstream file(dir + "/va.psb", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), {});
        }
        const double readMs = Ms(Clock::now() - readStart);
        benchmark::DoNotOptimize(bytes.data());
        bytes = {};
        bytes.shrink_to_fit();

        MSound* sound = MSound::GetInstance();
        const double boundMiB = static_cast<double>(sound->NodeCache().ByteLimit()) / (1 << 20);
        sound->LoadSoundFile("voices.psb");
        while (!sound->IsSoundFileLoaded("voices.psb"))
            Frame(sound);
        const double residentBefore = ResidentMiB();
        const Clock::time_point loadStart = Clock::now();
        sound->LoadArchive("va");
        while (!sound->IsArchiveLoaded("va"))
            Frame(sound);
        const double loadMs = Ms(Clock::now() - loadStart);
        for (int i = 0; i < 10; ++i)
            Frame(sound);
        const double residentLoaded = ResidentMiB() - residentBefore;

        // First mixed sample of voices never played, pulled 1 ms at a time as a device would.
        std::vector<double> latencies, decodes, calls;
        std::vector<const MSoundVoiceDef*> played;
        std::vector<float> out(48 * 2);
        for (int i = 0; i < kLatencyVoices; ++i) {
            const std::string name = VoiceName(i * 97 % static_cast<int>(kVoices));
            const Clock::time_point start = Clock::now();
            const int32_t id = sound->PlayVoice("va", name, nullptr);
            calls.push_back(Ms(Clock::now() - start));
            if (const MSoundVoice* voice = sound->FindVoice(id))
                played.push_back(voice->definition);
            bool heard = false;
            while (!heard && Clock::now() - start < std::chrono::seconds(2)) {
                MFakeSoundOutput::Last()->Pull(out.data(), 48);
                heard = std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; });
            }
            latencies.push_back(Ms(Clock::now() - start));
            sound->StopVoiceById(id);
            sound->NodeCache().WaitIdle();
            Frame(sound);
        }
        // The anchor: the same voices decoded whole with FFmpeg.
        for (const MSoundVoiceDef* definition : played) {
            const PSBValueRef node = definition->channels[0].archData;
            const PSBValueRef fmt = node.GetKey("fmt"), data = node.GetKey("data"), dpds = node.GetKey("dpds");
            CountingSink sink;
            const Clock::time_point start = Clock::now();
            DecodeXwmaWithFFmpeg(fmt.ResourceData(), fmt.ResourceSize(), data.ResourceData(), data.ResourceSize(),
                                 dpds.ResourceData(), dpds.ResourceSize(), &sink);
            decodes.push_back(Ms(Clock::now() - start));
        }
        // 500 voices in turn, each decoded whole (heard long enough) and 0.1 s of it mixed.
        std::vector<float> tenth(4800 * 2);
        for (int i = 0; i < kTurnVoices; ++i) {
            const int32_t id = sound->PlayVoice("va", VoiceName(100 + i), nullptr);
            sound->NodeCache().WaitIdle();
            MFakeSoundOutput::Last()->Pull(tenth.data(), 4800);
            sound->StopVoiceById(id);
            Frame(sound);
        }
        sound->NodeCache().WaitIdle();
        for (int i = 0; i < 3; ++i)
            Frame(sound);
        const double residentTurns = ResidentMiB() - residentBefore;
        const double cacheMiB = static_cast<double>(sound->NodeCache().Bytes()) / (1 << 20);

        std::sort(latencies.begin(), latencies.end());
        std::sort(decodes.begin(), decodes.end());
        std::sort(calls.begin(), calls.end());
        state.counters["play_call_ms_median"] = calls[calls.size() / 2];
        const double medianLatency = latencies[latencies.size() / 2];
        const double medianDecode = decodes.empty() ? 0.0 : decodes[decodes.size() / 2];
        state.counters["archive_MiB"] = archiveMiB;
        state.counters["load_ms"] = loadMs;
        state.counters["load_vs_plain_read"] = loadMs / readMs;
        state.counters["resident_after_load_MiB"] = residentLoaded;
        state.counters["resident_goal_MiB"] = 1.2 * archiveMiB + boundMiB;
        state.counters["first_sample_ms_median"] = medianLatency;
        state.counters["first_sample_ms_max"] = latencies.back();
        state.counters["whole_decode_ms_median"] = medianDecode;
        state.counters["first_sample_vs_whole_decode"] = medianDecode > 0 ? medianLatency / medianDecode : 0.0;
        state.counters["resident_after_500_MiB"] = residentTurns;
        state.counters["cached_after_500_MiB"] = cacheMiB;
        state.counters["cache_bound_MiB"] = boundMiB;
        MSound::DestroyInstance();
    }
    SetSoundOutputFactory(nullptr);
    MSound::SetFileReaderFactory(nullptr);
}
BENCHMARK(BM_VoiceArchive2000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
