// A 10-s movie with sound played in real time, as a game plays it: the device's side takes 10 ms
// of sound from the mixer every 10 ms of the steady clock, the main thread updates the player
// every 5 ms. For each container movies with sound come in (every one games ship), the time it
// plays against its length (ratio 1.00 when it plays in its own length) and the sound frames heard
// against the frames in the file (ratio 1.00 when every one is heard, once), with the loudness
// (RMS) of what was heard over the time it played against the file's own. The movies (320 x 240,
// and three of 1920 x 1080; 25 pictures a second, a 1 kHz tone) are written by our own generator
// first. Run:
//   build/rel/bench/movie/movie_sound_bench
#include "src/core/movie/MMoviePlayback.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kRate = 48000;
constexpr int kPictures = 250; // 10 s

struct Kind {
    const char* file;
    MovieFixtureKind kind;
    int width = 320, height = 240;
};
const Kind kKinds[] = {
    {"mpeg-ps.mpg", MovieFixtureKind::Mpeg1Mp2Stereo},
    {"mpeg-ps-nodelay.mpg", MovieFixtureKind::Mpeg1Mp2StereoNoDelay},
    {"vp8-vorbis.webm", MovieFixtureKind::Vp8WebMVorbis},
    {"h264-aac.mp4", MovieFixtureKind::H264Mp4Aac},
    {"h264-aac.ts", MovieFixtureKind::H264TsAac},
    {"h264-aac.m2ts", MovieFixtureKind::H264M2tsAac},
    {"mpeg2-mp2.ts", MovieFixtureKind::Mpeg2TsMp2},
    {"h264-aac.mkv", MovieFixtureKind::H264MatroskaAac},
    {"h264-aac.mov", MovieFixtureKind::H264MovAac},
    {"mpeg2-ac3.vob", MovieFixtureKind::Mpeg2VobAc3},
    {"vp9-opus.webm", MovieFixtureKind::Vp9WebMOpus},
    {"mpeg4-mp3.avi", MovieFixtureKind::Mpeg4AviMp3},
    {"theora-vorbis.ogg", MovieFixtureKind::TheoraOggVorbis},
    {"wmv2-wma.wmv", MovieFixtureKind::Wmv2Asf},
    {"flv1-mp3.flv", MovieFixtureKind::Flv1FlvMp3},
    // At 1920 x 1080.
    {"h264-aac-1080p.mp4", MovieFixtureKind::H264Mp4Aac, 1920, 1080},
    {"mpeg2-mp2-1080p.ts", MovieFixtureKind::Mpeg2TsMp2, 1920, 1080},
    {"vp9-opus-1080p.webm", MovieFixtureKind::Vp9WebMOpus, 1920, 1080},
};

void BM_MovieWithSoundPlaysItsLength(benchmark::State& state)
{
    const Kind& kind = kKinds[state.range(0)];
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + "-" + kind.file)).string();
    if (!WriteMovieFixture(path, kind.kind, kPictures, kind.width, kind.height)) {
        state.SkipWithError("could not write the movie");
        return;
    }
    // The file's own sound and length, read straight from a source.
    // Frames are counted where they are not silent (both channels 0), in the file as in what was
    // heard: a frame the mixer took from the movie is told from one it had nothing for.
    double fileFrames = 0.0, fileSounding = 0.0, fileSquares = 0.0, lastPicture = 0.0;
    {
        auto source = CreateFFmpegMovieSource();
        if (!source || !OpenMovie(*source, path, {kRate})) {
            state.SkipWithError("could not open the movie");
            return;
        }
        for (MMovieItem item = source->Next(); item.kind != MMovieItem::Kind::End; item = source->Next()) {
            if (item.kind == MMovieItem::Kind::Picture) {
                lastPicture = std::max(lastPicture, item.picture.time);
                continue;
            }
            fileFrames += static_cast<double>(item.sound.samples.size() / 2);
            for (size_t i = 0; i + 1 < item.sound.samples.size(); i += 2)
                fileSounding += item.sound.samples[i] != 0.0f || item.sound.samples[i + 1] != 0.0f;
            for (float v : item.sound.samples)
                fileSquares += static_cast<double>(v) * v;
        }
    }
    const double length = std::max(fileFrames / kRate, lastPicture + 1.0 / 25);
    double played = 0.0, heardFrames = 0.0, heardSquares = 0.0, outFrames = 0.0;
    std::atomic<double> firstHeard{-1.0}; // seconds from the play to the first sound heard
    for (auto _ : state) {
        MSoundMixer mixer(0, kRate);
        MMoviePlayback player(nullptr, &mixer);
        auto source = CreateFFmpegMovieSource();
        OpenMovie(*source, path, {kRate});
        std::atomic<bool> done{false};
        const auto start = std::chrono::steady_clock::now();
        std::thread device([&] {
            std::vector<float> out(kRate / 100 * 2);
            auto at = std::chrono::steady_clock::now();
            while (!done.load()) {
                std::fill(out.begin(), out.end(), 0.0f);
                mixer.Mix(out.data(), kRate / 100);
                for (size_t i = 0; i < out.size(); i += 2) {
                    heardFrames += out[i] != 0.0f || out[i + 1] != 0.0f;
                    heardSquares += static_cast<double>(out[i]) * out[i] + static_cast<double>(out[i + 1]) * out[i + 1];
                }
                if (heardFrames > 0 && firstHeard.load() < 0)
                    firstHeard.store(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                outFrames += kRate / 100;
                at += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(at);
            }
        });
        player.Play(std::move(source));
        while (player.IsPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
            player.Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        played = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        player.Stop();
        done.store(true);
        device.join();
    }
    std::filesystem::remove(path);
    state.counters["length_s"] = length;
    state.counters["played_s"] = played;
    state.counters["played_ratio"] = played / length;
    state.counters["first_heard_s"] = firstHeard.load();
    state.counters["heard_ratio"] = heardFrames / fileSounding;
    state.counters["rms_heard"] = std::sqrt(heardSquares / (2 * std::max(1.0, outFrames)));
    state.counters["rms_file"] = std::sqrt(fileSquares / (2 * fileFrames));
    state.SetLabel(kind.file);
}
BENCHMARK(BM_MovieWithSoundPlaysItsLength)
    ->DenseRange(0, static_cast<int>(std::size(kKinds)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
