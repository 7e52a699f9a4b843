// The movie view: the path, the quad it draws, opacity and its animation, and a movie with sound
// played to the SDL audio device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundOutput.h"
#include "src/core/sound/MSoundSlots.h"
#include "src/win/audio/MFFmpegXwmaDecoder.h"
#include "src/win/audio/MSDLSoundOutput.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/base/LogTextCapture.h"
#include "tools/moviegen/MovieFixture.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

class MovieFolder {
public:
    MovieFolder() : m_path(std::filesystem::temp_directory_path() / ("orvek-movie-view-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_path / "sub");
        SetFirstSearchDirectory(m_path.string() + "/");
        InstallFFmpegMovieSource();
    }
    ~MovieFolder()
    {
        SetMovieSourceFactory(nullptr);
        ResetSearchDirectories();
        std::filesystem::remove_all(m_path);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// How long a wait for what the code does may take before the test fails rather than hangs: what
// the tests prove is counted (pictures, frames the device took), not timed on the wall clock.
constexpr auto kHangMargin = std::chrono::seconds(60);

template <class F>
bool UpdateUntil(MMoviePlayer& player, F done)
{
    const auto until = std::chrono::steady_clock::now() + kHangMargin;
    for (;;) {
        player.Update();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(MoviePlayer, PlaysFromTheFirstSearchDirectoryAndDrawsOneQuad)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("sub/m.mpg"), MovieFixtureKind::Mpeg1, 50));
    MFakeDisplayDevice device(640, 480);
    MMoviePlayer player(&device, nullptr);
    EXPECT_FALSE(player.IsPlaying());
    player.Draw(0);
    EXPECT_TRUE(device.texturedQuads.empty());

    player.SetPosition(10.0f, 20.0f);
    player.opacity = 300;
    player.Play("sub/m.mpg");
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetPlayback().GetTexture() != nullptr; }));
    player.Draw(0);
    ASSERT_EQ(device.texturedQuads.size(), 1u);
    const auto& q = device.texturedQuads[0];
    EXPECT_EQ(q.texture, player.GetPlayback().GetTexture());
    EXPECT_EQ(q.word, 0u);
    const float want[4][4] = {{10, 20, 0, 1}, {26, 20, 1, 1}, {26, 36, 1, 0}, {10, 36, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q.vertices[i].x, want[i][0]);
        EXPECT_EQ(q.vertices[i].y, want[i][1]);
        EXPECT_EQ(q.vertices[i].z, 0.0f);
        EXPECT_EQ(q.vertices[i].u, want[i][2]);
        EXPECT_EQ(q.vertices[i].v, want[i][3]);
        EXPECT_EQ(q.vertices[i].color, 0x2CFFFFFFu); // 300 << 24: alpha 44
    }
    float w = 0, h = 0;
    player.GetSize(w, h);
    EXPECT_EQ(w, 16.0f);
    EXPECT_EQ(h, 16.0f);

    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    player.Draw(0);
    EXPECT_EQ(device.texturedQuads.size(), 1u);
}

TEST(MoviePlayer, UnplayableNamesPlayNothingSilently)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("m.mpg"), MovieFixtureKind::Mpeg1, 2));
    std::ofstream(folder.File("text.mpg")) << "not a movie at all, just some words\n";
    MFakeDisplayDevice device(640, 480);
    MMoviePlayer player(&device, nullptr);
    LogTextCapture log;
    const struct {
        std::string name;
        bool atOnce; // refused by its name or as no file, before anything is read
    } cases[] = {{"missing.mpg", true},
                 {"sub/../m.mpg", true},
                 {"../m.mpg", true},
                 {folder.File("m.mpg"), true},
                 {"sub", true},
                 {"", true},
                 // read on the decode thread: it ends at the next update, as a movie at its end
                 {"text.mpg", false}};
    for (const auto& c : cases) {
        player.Play(c.name);
        if (c.atOnce) {
            EXPECT_FALSE(player.IsPlaying()) << c.name;
        }
        EXPECT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); })) << c.name;
        player.Draw(0);
    }
    EXPECT_TRUE(device.texturedQuads.empty());
    EXPECT_EQ(log.Text(), "");
    // Ends: nothing drawn afterwards, not playing.
    player.Play("m.mpg");
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
    player.Draw(0);
    EXPECT_TRUE(device.texturedQuads.empty());
}

TEST(MoviePlayer, TheNameFollowsTheSearchDirectoryWithoutASeparator)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("prem.mpg"), MovieFixtureKind::Mpeg1, 2));
    const std::string root = folder.File("");
    const struct {
        std::string directory;
        const char* name;
        bool plays;
    } cases[] = {
        {root, "prem.mpg", true},
        {root + "pre", "m.mpg", true},                         // ".../pre" + "m.mpg"
        {root.substr(0, root.size() - 1), "prem.mpg", false},  // no "/" is put between them
        {root.substr(0, root.size() - 1), "/prem.mpg", false}, // an absolute name is refused
    };
    MMoviePlayer player(nullptr, nullptr);
    for (const auto& c : cases) {
        SetFirstSearchDirectory(c.directory);
        player.Play(c.name);
        EXPECT_EQ(player.IsPlaying(), c.plays) << c.directory << " + " << c.name;
        player.Stop();
    }
}

TEST(MoviePlayer, AMovieCutShortEndsLikeAnyOther)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("m.wmv"), MovieFixtureKind::Wmv2Asf, 20));
    const std::vector<char> bytes = ReadMovieBytes(folder.File("m.wmv"));
    ASSERT_GT(bytes.size(), 2000u);
    std::ofstream(folder.File("cut.wmv"), std::ios::binary).write(bytes.data(), bytes.size() / 2);
    MFakeDisplayDevice device(640, 480);
    MMoviePlayer player(&device, nullptr);
    player.Play("cut.wmv");
    ASSERT_TRUE(player.IsPlaying());
    // The pictures before the cut are shown, then the read error ends the movie.
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
    EXPECT_GT(device.uploads.size(), 0u);
    player.Draw(0);
    EXPECT_TRUE(device.texturedQuads.empty());
}

TEST(MoviePlayer, OpacityAnimationStepsAndTruncates)
{
    MMoviePlayer player(nullptr, nullptr);
    player.opacity = 0;
    MMoviePlayerOpacityAnime anime(&player, 255, 2, 0);
    EXPECT_EQ(anime.resolution, 32u);
    anime.Apply(1);
    EXPECT_EQ(player.opacity, static_cast<int32_t>(255.0f / 31)); // 8.2 → 8
    anime.Apply(31);
    EXPECT_EQ(player.opacity, 255);

    player.opacity = 100;
    MMoviePlayerOpacityAnime jump(&player, 0, 0, 0);
    EXPECT_EQ(jump.resolution, 1u);
    jump.Apply(0);
    EXPECT_EQ(player.opacity, 0);
}

float Loudest(uint32_t frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    MFakeSoundOutput::Last()->Pull(out.data(), frames);
    float peak = 0.0f;
    for (float f : out)
        peak = std::max(peak, std::fabs(f));
    return peak;
}

TEST(MoviePlayer, SoundIgnoresMasterVolumeAndMuteAndSurvivesTheSoundSystemGoing)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("m.wmv"), MovieFixtureKind::Wmv2Asf, 50));
    ShutdownSoundDevice();
    SetSoundOutputFactory(&MakeFakeSoundOutput);
    InitSoundDevice();
    ASSERT_NE(GetSoundMixer(), nullptr);
    {
        MMoviePlayer player; // the display's device (none here) and the sound system's mixer
        player.Play("m.wmv");
        ASSERT_TRUE(player.IsPlaying());
        ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetPlayback().GetBufferedSoundFrames() > 500; }));
        const float full = Loudest(400);
        EXPECT_GT(full, 0.2f);
        MSound::GetInstance()->SetMasterVolume(0.0f);
        MSound::GetInstance()->SetMute(true);
        EXPECT_NEAR(Loudest(400), full, 0.05f);
        MSound::GetInstance()->PauseAll();
        EXPECT_NEAR(Loudest(400), full, 0.05f);
        MSound::GetInstance()->ResumeAll();
        MSound::GetInstance()->SetMute(false);
        MSound::GetInstance()->SetMasterVolume(1.0f);
        // The sound system goes while the movie plays: stop and destruction leave its mixer alone.
        ShutdownSoundDevice();
        player.Stop();
        EXPECT_FALSE(player.IsPlaying());
        InitSoundDevice();
        player.Play("m.wmv");
        EXPECT_TRUE(player.IsPlaying());
        ShutdownSoundDevice();
    }
    MSound::DestroyInstance();
    SetSoundOutputFactory(nullptr);
}

// The SDL device's thread pulls through this gate: while `hold` is set it writes silence and the
// mixer is not asked, so the movie's sound is not taken and its clock stands still.
struct GatedPull {
    MSoundMixer* mixer = nullptr;
    std::atomic<bool> hold{true};
    std::atomic<uint64_t> pulled{0};
    std::atomic<uint64_t> heldFrames{0}; // frames written before the gate first opened
    std::atomic<bool> opened{false};

    static void Pull(void* user, float* out, uint32_t frames)
    {
        auto* self = static_cast<GatedPull*>(user);
        std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
        if (!self->hold.load()) {
            if (!self->opened.exchange(true))
                self->heldFrames = self->pulled.load();
            self->mixer->Mix(out, frames);
        }
        self->pulled += frames;
    }
};

TEST(MoviePlayer, AMovieWithSoundOnTheSDLDeviceKeepsItsPicturesToTheSoundHeard)
{
    MovieFolder folder;
    // 20 pictures and a 1 kHz tone of 0.8 s, wmv2 and wmav2 in asf.
    ASSERT_TRUE(WriteMovieFixture(folder.File("m.wmv"), MovieFixtureKind::Wmv2Asf, 20));
    const std::string rawPath = folder.File("out.raw");
    const char* oldDriver = std::getenv("SDL_AUDIODRIVER");
    const std::string restoreDriver = oldDriver ? oldDriver : "";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", rawPath.c_str(), 1);

    MSoundMixer mixer(0);
    GatedPull gate;
    gate.mixer = &mixer;
    uint32_t rate = 0;
    {
        MSDLSoundOutput output;
        ASSERT_TRUE(output.Open(48000, &GatedPull::Pull, &gate));
        rate = output.GetRate();
        mixer.SetRate(rate);
        MFakeDisplayDevice device(640, 480);
        // The steady clock stands still until the sound is let through: before the first sound
        // reaches the movie's input its pictures follow the steady clock, and a decode thread held
        // off the processor for longer than the movie lasts would have shown them all by then.
        // From then on the pictures follow the sound the device took, and the steady time where
        // the input runs dry.
        std::atomic<double> letThrough{-1.0};
        const auto seconds = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
        MMoviePlayer player(&device, &mixer, [&] {
            const double from = letThrough.load();
            return from < 0 ? 0.0 : seconds() - from;
        });
        player.Play("m.wmv");
        ASSERT_TRUE(player.IsPlaying());

        // Held: the sound is decoded but not heard, and the pictures stop behind it although the
        // device keeps pulling (a tenth of a second of its frames, then a quarter more: counted,
        // however slowly a loaded machine runs it) and time goes on.
        ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetPlayback().GetBufferedSoundFrames() > 0; }));
        const auto devicePulls = [&](uint64_t frames) {
            const uint64_t from = gate.pulled.load();
            return UpdateUntil(player, [&] { return gate.pulled.load() >= from + frames; });
        };
        ASSERT_TRUE(devicePulls(rate / 10));
        player.Update();
        const size_t uploadsHeld = device.uploads.size();
        ASSERT_TRUE(devicePulls(rate / 4));
        player.Update();
        EXPECT_EQ(device.uploads.size(), uploadsHeld);
        EXPECT_LT(uploadsHeld, 5u);
        EXPECT_TRUE(player.IsPlaying());

        // Heard: the pictures follow and the movie ends once the whole tone has gone out.
        letThrough = seconds();
        gate.hold = false;
        ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
        const uint64_t heard = gate.pulled.load() - gate.heldFrames.load();
        EXPECT_GT(device.uploads.size(), uploadsHeld + 5);
        EXPECT_GE(heard, rate * 7 / 10) << "ended before the sound was heard";
        player.Stop();
        output.Close(); // the file is complete
    }
    if (restoreDriver.empty())
        unsetenv("SDL_AUDIODRIVER");
    else
        setenv("SDL_AUDIODRIVER", restoreDriver.c_str(), 1);
    unsetenv("SDL_DISKAUDIOFILE");

    // What SDL wrote: silence while held, then the tone.
    std::ifstream file(rawPath, std::ios::binary);
    std::vector<float> samples;
    float value;
    while (file.read(reinterpret_cast<char*>(&value), sizeof value))
        samples.push_back(value);
    const size_t frames = samples.size() / 2;
    // Every frame the device pulled reached the file: the silence while held, the whole tone after.
    ASSERT_GE(frames, gate.pulled.load()) << "what the device pulled did not reach the file";
    size_t first = frames, last = 0, crossings = 0;
    float peak = 0.0f;
    bool positive = false;
    for (size_t i = 0; i < frames; ++i) {
        const float left = samples[i * 2];
        peak = std::max(peak, std::fabs(left));
        if (std::fabs(left) > 0.05f) {
            if (first == frames)
                first = i;
            else if ((left > 0) != positive && i < first + rate / 2)
                ++crossings; // within the first half second
            positive = left > 0;
            last = i;
        }
    }
    ASSERT_LT(first, frames) << "only silence reached the device";
    EXPECT_GE(first, gate.heldFrames.load());
    EXPECT_NEAR(peak, 0.5f, 0.15f);
    // The tone lasts as long as the pictures (0.8 s), at 1 kHz: 1000 crossings in half a second.
    EXPECT_GE(last - first, rate * 7 / 10);
    EXPECT_NEAR(static_cast<double>(crossings), 1000.0, 60.0);
}

// The FFmpeg module is loaded when the first movie is opened and let go when the last source
// made by it has been gone for the linger time (none here, then a short one).
TEST(MoviePlayer, TheFFmpegModuleIsLoadedOnFirstUseAndLetGoAfterTheLastMovie)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("m.mpg"), MovieFixtureKind::Mpeg1, 2));
    ASSERT_TRUE(WriteMovieFixture(folder.File("long.mpg"), MovieFixtureKind::Mpeg1, 25));
    SetFFmpegModuleLinger(std::chrono::milliseconds(0));
    EXPECT_FALSE(IsFFmpegModuleLoaded());
    auto first = CreateFFmpegMovieSource();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsFFmpegModuleLoaded());
    auto second = CreateFFmpegMovieSource();
    first.reset();
    EXPECT_TRUE(IsFFmpegModuleLoaded());
    second.reset();
    EXPECT_FALSE(IsFFmpegModuleLoaded());

    MFakeDisplayDevice device(640, 480);
    MMoviePlayer player(&device, nullptr);
    // The source, and the module with it, is made by the decode thread, which opens the movie.
    static std::atomic<std::thread::id> madeOn;
    madeOn = std::this_thread::get_id();
    SetMovieSourceFactory([] {
        madeOn = std::this_thread::get_id();
        return CreateFFmpegMovieSource();
    });
    player.Play("long.mpg");
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetPlayback().GetTexture() != nullptr; }));
    EXPECT_NE(madeOn.load(), std::this_thread::get_id());
    EXPECT_TRUE(IsFFmpegModuleLoaded());
    // True once the module has been let go, within 10 s.
    const auto letGo = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (IsFFmpegModuleLoaded() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !IsFFmpegModuleLoaded();
    };
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
    // The ended movie lets its source go: on its decode thread, which the main thread does not
    // wait for, so a moment after the end.
    EXPECT_TRUE(letGo());

    SetFFmpegModuleLinger(std::chrono::milliseconds(300));
    CreateFFmpegMovieSource().reset();
    EXPECT_TRUE(IsFFmpegModuleLoaded());
    EXPECT_TRUE(letGo());
    SetFFmpegModuleLinger(std::chrono::milliseconds(0));
}

// Without the module (missing, not a library, or a library that is not the module), a movie or
// an xWMA sound fails like one that cannot be read, the log says why once, and nothing crashes;
// with the module back, movies play again.
TEST(MoviePlayer, WithoutTheFFmpegModuleMoviesAndXwmaSoundsFailWithOneLineInTheLog)
{
    MovieFolder folder;
    ASSERT_TRUE(WriteMovieFixture(folder.File("m.mpg"), MovieFixtureKind::Mpeg1, 2));
    std::ofstream(folder.File("not-a-library.so")) << "not a library\n";
    Dl_info library{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&av_log_get_level), &library), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c :
         std::vector<Case>{{folder.File("missing.so"), folder.File("missing.so") + " not found"},
                           // a folder's name stays on the line
                           {folder.File("miss\ning\x1b[2J.so"), folder.File("miss") + "\\ning\\x1b[2J.so not found"},
                           {folder.File("not-a-library.so"), "not-a-library.so"},
                           {library.dli_fname, "the module has no entry point"}}) {
        SetFFmpegModulePath(c.path);
        LogTextCapture log;
        MFakeDisplayDevice device(640, 480);
        MMoviePlayer player(&device, nullptr);
        for (int i = 0; i < 3; ++i) {
            player.Play("m.mpg");
            EXPECT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); })) << c.path;
            player.Draw(0);
            const uint8_t bytes[32] = {};
            EXPECT_FALSE(DecodeXwmaWithFFmpeg(bytes, sizeof bytes, bytes, sizeof bytes, bytes, 4, nullptr));
        }
        EXPECT_TRUE(device.texturedQuads.empty());
        EXPECT_FALSE(IsFFmpegModuleLoaded());
        const std::string logged = log.Text();
        const std::string line = "orvek: movies and xWMA sounds cannot be played: the FFmpeg module cannot be loaded (";
        EXPECT_EQ(logged.rfind(line), 0u) << logged;
        EXPECT_EQ(logged.find(line, 1), std::string::npos) << logged; // once
        EXPECT_NE(logged.find(c.reason), std::string::npos) << logged;
        EXPECT_EQ(logged.find('\n'), logged.size() - 1) << logged;
    }
    SetFFmpegModulePath("");
    MFakeDisplayDevice device(640, 480);
    MMoviePlayer player(&device, nullptr);
    player.Play("m.mpg");
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
}

} // namespace
