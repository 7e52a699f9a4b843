// The movie player over the fake device: pictures on the steady clock or the sound's clock,
// bottom-up uploads, the end, volumes, and stopping a decode thread that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/movie/MMoviePlayback.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// Calls Update until `done` holds (or five seconds pass).
template <class F>
bool UpdateUntil(MMoviePlayback& player, F done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        player.Update();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

uint32_t PixelOf(const std::vector<uint8_t>& bytes, int width, int x, int row)
{
    const uint8_t* p = bytes.data() + (static_cast<size_t>(row) * width + x) * 4;
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct Rig {
    MFakeDisplayDevice device{640, 480};
    std::atomic<double> now{0.0};
    MMoviePlayback player{&device, nullptr, [this] { return now.load(); }};
};

std::unique_ptr<MFakeMovieSource> Fake(std::initializer_list<double> times)
{
    auto source = std::make_unique<MFakeMovieSource>();
    for (double t : times)
        source->items.push_back(MFakeMovieSource::MakePicture(4, 4, t, kRed, kBlue));
    return source;
}

TEST(MoviePlayback, PicturesFollowTheSteadyClockAndTheMovieEnds)
{
    Rig rig;
    EXPECT_FALSE(rig.player.IsPlaying());
    rig.player.Play(Fake({0.0, 1.0}));
    EXPECT_TRUE(rig.player.IsPlaying());
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return rig.device.uploads.size() == 1; }));
    // The texture is made at the first picture's size; rows go up bottom first.
    ASSERT_NE(rig.player.GetTexture(), nullptr);
    EXPECT_EQ(rig.player.GetTexture()->format, static_cast<uint32_t>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(rig.player.GetWidth(), 4);
    EXPECT_EQ(rig.player.GetHeight(), 4);
    const auto& up = rig.device.uploads[0];
    EXPECT_EQ(up.record, rig.player.GetTexture());
    EXPECT_EQ(PixelOf(up.bytes, 4, 0, 0), kBlue);
    EXPECT_EQ(PixelOf(up.bytes, 4, 3, 3), kRed);
    // The second picture waits for its time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.player.Update();
    EXPECT_EQ(rig.device.uploads.size(), 1u);
    EXPECT_TRUE(rig.player.IsPlaying());
    rig.now = 1.0;
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return !rig.player.IsPlaying(); }));
    EXPECT_EQ(rig.device.uploads.size(), 2u);
    EXPECT_NE(rig.player.GetTexture(), nullptr); // held until stop or play
    rig.player.Stop();
    EXPECT_FALSE(rig.player.IsPlaying());
}

TEST(MoviePlayback, WithoutDeviceOrWithOtherSizesPicturesAreDropped)
{
    MMoviePlayback bare(nullptr, nullptr, [] { return 0.0; });
    bare.Play(Fake({0.0}));
    ASSERT_TRUE(UpdateUntil(bare, [&] { return !bare.IsPlaying(); }));
    EXPECT_EQ(bare.GetTexture(), nullptr);
    EXPECT_EQ(bare.GetWidth(), 0);

    Rig rig;
    auto source = Fake({0.0});
    source->items.push_back(MFakeMovieSource::MakePicture(8, 2, 0.0, kRed, kBlue));
    source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 0.0, kRed, kRed));
    rig.player.Play(std::move(source));
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return !rig.player.IsPlaying(); }));
    for (const auto& up : rig.device.uploads)
        EXPECT_EQ(up.bytes.size(), 4u * 4u * 4u);
    EXPECT_EQ(rig.player.GetWidth(), 4);
}

TEST(MoviePlayback, ANewMovieGetsATextureOfItsOwnSize)
{
    Rig rig;
    rig.player.Play(Fake({0.0}));
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return !rig.player.IsPlaying(); }));
    MTextureRecord* first = rig.player.GetTexture();
    ASSERT_NE(first, nullptr);
    const int releasedBefore = rig.device.texturesReleased;

    // A movie of another size shows its own pictures, not the last one of the movie before.
    auto source = std::make_unique<MFakeMovieSource>();
    source->items.push_back(MFakeMovieSource::MakePicture(8, 2, 0.0, kBlue, kRed));
    rig.player.Play(std::move(source));
    EXPECT_EQ(rig.device.texturesReleased, releasedBefore + 1);
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return !rig.player.IsPlaying(); }));
    ASSERT_NE(rig.player.GetTexture(), nullptr);
    EXPECT_EQ(rig.player.GetWidth(), 8);
    EXPECT_EQ(rig.player.GetHeight(), 2);
    ASSERT_EQ(rig.device.uploads.size(), 2u);
    EXPECT_EQ(rig.device.uploads[1].record, rig.player.GetTexture());
    EXPECT_EQ(rig.device.uploads[1].bytes.size(), 8u * 2u * 4u);
    EXPECT_EQ(PixelOf(rig.device.uploads[1].bytes, 8, 0, 0), kRed);
}

TEST(MoviePlayback, VolumeInHundredthsOfADecibel)
{
    const struct {
        float volume;
        int milliBels;
    } cases[] = {{1.0f, 0},       {0.5f, -602},   {0.25f, -1204},  {0.1f, -2000}, {0.01f, -4000},
                 {1e-5f, -10000}, {0.0f, -10000}, {-1.0f, -10000}, {2.0f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MMoviePlayback::VolumeToMilliBels(c.volume), c.milliBels) << c.volume;
    MMoviePlayback player(nullptr, nullptr);
    player.SetVolume(2.0f);
    EXPECT_EQ(player.GetVolume(), 2.0f);
    EXPECT_EQ(player.GetVolumeMilliBels(), 0);
    player.SetVolume(0.1f);
    EXPECT_FLOAT_EQ(player.GetGain(), 0.1f);
}

MMovieItem Tone(double time, size_t frames, float value)
{
    MMovieItem item;
    item.kind = MMovieItem::Kind::Sound;
    item.sound.time = time;
    item.sound.samples.assign(frames * 2, value);
    return item;
}

TEST(MoviePlayback, SoundGoesToItsOwnMixerInputAndDrivesTheClock)
{
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, 1000);
    MMoviePlayback player(&device, &mixer, [] { return 0.0; });
    player.SetVolume(0.5f); // before play: applied at play
    auto source = Fake({});
    source->hasSound = true;
    source->items.push_back(Tone(0.0, 600, 1.0f));
    source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 0.5, kRed, kBlue));
    source->items.push_back(Tone(0.6, 400, 1.0f));
    player.Play(std::move(source));

    std::vector<float> out(2 * 100);
    // The sound behind the waiting picture is read too, so the input never runs dry for it.
    // Until 500 frames are heard the picture at 0.5 s stays back.
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetBufferedSoundFrames() == 1000; }));
    for (int i = 0; i < 4; ++i) {
        std::fill(out.begin(), out.end(), 0.0f);
        mixer.Mix(out.data(), 100);
    }
    EXPECT_NEAR(out[0], std::pow(10.0, -602 / 2000.0), 1e-4);
    player.Update();
    EXPECT_TRUE(device.uploads.empty());
    mixer.Mix(out.data(), 100);
    ASSERT_TRUE(UpdateUntil(player, [&] { return device.uploads.size() == 1; }));
    // The end comes once the sound has been heard.
    player.SetVolume(1.0f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (player.IsPlaying() && std::chrono::steady_clock::now() < until) {
        std::fill(out.begin(), out.end(), 0.0f);
        mixer.Mix(out.data(), 100);
        player.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(player.IsPlaying());
    player.Stop();
    std::fill(out.begin(), out.end(), 0.0f);
    mixer.Mix(out.data(), 100);
    EXPECT_EQ(out[0], 0.0f); // the input is gone
}

TEST(MoviePlayback, SoundWithoutAudioDeviceLeavesThePicturesOnTheSteadyClock)
{
    Rig rig;
    auto source = Fake({});
    source->hasSound = true;
    source->items.push_back(Tone(0.0, 48000, 0.5f));
    source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 0.0, kRed, kBlue));
    source->items.push_back(Tone(1.0, 48000, 0.5f));
    source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 1.0, kBlue, kRed));
    rig.player.Play(std::move(source));
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return rig.device.uploads.size() == 1; }));
    // Nobody hears the sound, so nothing holds the pictures back but the clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.player.Update();
    EXPECT_EQ(rig.device.uploads.size(), 1u);
    EXPECT_TRUE(rig.player.IsPlaying());
    rig.now = 1.0;
    ASSERT_TRUE(UpdateUntil(rig.player, [&] { return !rig.player.IsPlaying(); }));
    EXPECT_EQ(rig.device.uploads.size(), 2u);
}

TEST(MoviePlayback, StopPlayAndDestructionWakeAWaitingDecodeThread)
{
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, 1000);
    {
        // Waiting on a far picture time.
        MMoviePlayback player(&device, nullptr, [] { return 0.0; });
        player.Play(Fake({0.0, 1000.0, 2000.0}));
        ASSERT_TRUE(UpdateUntil(player, [&] { return device.uploads.size() == 1; }));
        player.Play(Fake({1000.0}));
        EXPECT_TRUE(player.IsPlaying());
    }
    {
        // Waiting on a full sound input that nobody pulls.
        MMoviePlayback player(&device, &mixer, [] { return 0.0; });
        auto source = Fake({});
        source->hasSound = true;
        source->items.push_back(Tone(0.0, MMoviePlayback::kSoundFrames * 2, 0.1f));
        player.Play(std::move(source));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        player.Stop();
        EXPECT_FALSE(player.IsPlaying());
        player.Play(Fake({5000.0}));
    }
}

class TempFile {
public:
    explicit TempFile(const char* name)
        : path((std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string())
    {}
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

TEST(MoviePlayback, PlaysAGeneratedMovieUpright)
{
    TempFile file("-orvek-player.mpg");
    ASSERT_TRUE(WriteMovieFixture(file.path, MovieFixtureKind::Mpeg1, 3));
    auto source = CreateFFmpegMovieSource();
    ASSERT_TRUE(OpenMovie(*source, file.path, {48000}));
    MFakeDisplayDevice device(640, 480);
    MMoviePlayback player(&device, nullptr); // the steady clock: three pictures last 0.12 s
    player.Play(std::move(source));
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
    ASSERT_FALSE(device.uploads.empty());
    const auto& up = device.uploads.back();
    ASSERT_EQ(up.bytes.size(), 16u * 16u * 4u);
    // Bottom-up: the first rows are blue, the last red.
    for (int row : {0, 15}) {
        const uint32_t want = row == 0 ? kBlue : kRed;
        const uint32_t got = PixelOf(up.bytes, 16, 5, row);
        for (int c = 0; c < 32; c += 8)
            EXPECT_NEAR(static_cast<int>((got >> c) & 0xFF), static_cast<int>((want >> c) & 0xFF), 3) << row;
    }
}

} // namespace
