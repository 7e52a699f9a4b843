// The main thread's time in the first PlayVoice of an xWMA voice in a process (the decoder's
// module not yet loaded), and in the next one of another voice (the module kept). Run it alone
// (--benchmark_filter=FirstXwma): any xWMA decode before it loads the module. Two voice lines
// written by our own generator (once, into the build folder). This process links the generator's
// codec, so the module's load here costs less than in the game, which has not mapped it yet.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "src/core/file/MFileSystem.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Disk/MDiskFileReadTask.h"
#include "src/win/audio/MFFmpegSoundResampler.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tools/soundgen/XwmaEncoder.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Frame(MSound* sound)
{
    sound->OnPostLoop();
    MBgTaskManager::Get(MFileReadTask::kWorkerIndex).OnPostLoop();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void BM_FirstXwmaPlayMainThread(benchmark::State& state)
{
    const std::string dir = ORVEK_BENCH_DIR "/first-xwma";
    if (!std::filesystem::exists(dir + "/fx.psb")) {
        std::filesystem::create_directories(dir);
        std::string error;
        if (!soundgen::WriteVoiceArchive(dir, "firstxwma", "fx", 2, 7, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    InstallLinuxPlatform();
    ResetSearchDirectories();
    SetFirstSearchDirectory(dir + "/");
    MSound::SetFileReaderFactory(&CreateDiskFileReadTask);
    SetSoundOutputFactory(&MakeFakeSoundOutput);
    InstallFFmpegXwmaDecoder();
    InstallFFmpegSoundResampler();
    for (auto _ : state) {
        MSound* sound = MSound::GetInstance();
        sound->LoadSoundFile("firstxwma.psb");
        while (!sound->IsSoundFileLoaded("firstxwma.psb"))
            Frame(sound);
        sound->LoadArchive("fx");
        while (!sound->IsArchiveLoaded("fx"))
            Frame(sound);
        const Clock::time_point t0 = Clock::now();
        const int32_t first = sound->PlayVoice("fx", "v0000", nullptr);
        const Clock::time_point t1 = Clock::now();
        sound->NodeCache().WaitIdle();
        const Clock::time_point t2 = Clock::now();
        const int32_t second = sound->PlayVoice("fx", "v0001", nullptr);
        const Clock::time_point t3 = Clock::now();
        sound->NodeCache().WaitIdle();
        state.counters["first_play_ms"] = Ms(t1 - t0);
        state.counters["first_decoded_ms"] = Ms(t2 - t0);
        state.counters["second_play_ms"] = Ms(t3 - t2);
        state.counters["ids_ok"] = first >= 0 && second >= 0;
        MSound::DestroyInstance();
    }
}
BENCHMARK(BM_FirstXwmaPlayMainThread)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
