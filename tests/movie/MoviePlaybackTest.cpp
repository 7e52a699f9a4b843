// The movie player over the fake device: pictures on the steady clock or the sound's clock,
// bottom-up uploads, the end, volumes, and stopping a decode thread that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "src/core/base/MRegularFile.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/movie/MMoviePlayback.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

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

// A movie whose sound is dropped (it says it has sound, and none comes): the input stays dry,
// and the pictures keep their own times on the steady clock, as in a movie without sound.
TEST(MoviePlayback, PicturesKeepTheirTimesWhenTheSoundIsDropped)
{
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, 1000);
    std::atomic<double> now{0.0};
    MMoviePlayback player(&device, &mixer, [&now] { return now.load(); });
    auto source = Fake({0.0, 0.5, 1.0});
    source->hasSound = true;
    player.Play(std::move(source));
    ASSERT_TRUE(UpdateUntil(player, [&] { return device.uploads.size() == 1; }));
    std::vector<float> out(2 * 100);
    for (int i = 0; i < 20; ++i) {
        mixer.Mix(out.data(), 100);
        player.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(device.uploads.size(), 1u) << "pictures ran ahead of their times";
    EXPECT_TRUE(player.IsPlaying());
    now = 0.5;
    ASSERT_TRUE(UpdateUntil(player, [&] { return device.uploads.size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.Update();
    EXPECT_EQ(device.uploads.size(), 2u);
    now = 1.0;
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
    EXPECT_EQ(device.uploads.size(), 3u);
}

// A jump ahead in the pictures' times is waited out up to 5 s when no sound plays meanwhile;
// past that the next picture comes at once (a damaged stamp would hold the scene for hours). With
// sound playing, a picture far ahead waits for the sound, as a still under a song does.
TEST(MoviePlayback, AJumpAheadIsNotWaitedOutUnlessSoundPlays)
{
    struct Case {
        const char* name;
        double jump;
        bool waited;
    };
    const Case cases[] = {
        {"100,000 s", 100000.0, false},
        {"5.01 s", 5.01, false},
        {"exactly 5 s", 5.0, true},
        {"1 s", 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sixteenths of a second, exact in binary: the jump is exactly the case's.
        constexpr double kStep = 0.0625;
        Rig rig;
        auto source = Fake({0.0, kStep});
        source->items.push_back(MFakeMovieSource::MakePicture(4, 4, kStep + c.jump, kGreen, kGreen));  // past it
        source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 2 * kStep + c.jump, kBlue, kRed)); // the last
        rig.player.Play(std::move(source));
        ASSERT_TRUE(UpdateUntil(rig.player, [&] { return rig.device.uploads.size() == 1; }));
        rig.now = kStep;
        ASSERT_TRUE(UpdateUntil(rig.player, [&] { return rig.device.uploads.size() >= 2; }));
        // Not waited out, the picture past the jump comes with the one before it; the last one
        // keeps its distance from it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        rig.player.Update();
        EXPECT_TRUE(rig.player.IsPlaying());
        if (c.waited)
            EXPECT_NE(PixelOf(rig.device.uploads.back().bytes, 4, 0, 0), kGreen)
                << "the picture past the jump came early";
        rig.now = c.waited ? 2 * kStep + c.jump : 2 * kStep;
        // Within the test's own bound of 5 s of wall time.
        ASSERT_TRUE(UpdateUntil(rig.player, [&] { return !rig.player.IsPlaying(); }));
        EXPECT_EQ(PixelOf(rig.device.uploads.back().bytes, 4, 0, 0), kRed) << "the last picture was not shown";
    }

    // 8 s of sound under a still: the picture at 8 s waits for it, then the movie ends with the
    // sound heard.
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, 1000);
    MMoviePlayback player(&device, &mixer, [] { return 0.0; });
    auto source = Fake({});
    source->hasSound = true;
    source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 0.0, kRed, kBlue));
    source->items.push_back(Tone(0.0, 8000, 0.5f));
    source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 8.0, kGreen, kGreen));
    player.Play(std::move(source));
    ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetBufferedSoundFrames() == 8000; }));
    std::vector<float> out(2 * 1000);
    for (int second = 0; second < 7; ++second) {
        mixer.Mix(out.data(), 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        player.Update();
    }
    ASSERT_FALSE(device.uploads.empty());
    EXPECT_NE(PixelOf(device.uploads.back().bytes, 4, 0, 0), kGreen)
        << "the still was cut short while its sound played";
    mixer.Mix(out.data(), 1000);
    ASSERT_TRUE(UpdateUntil(player, [&] { return !player.IsPlaying(); }));
    EXPECT_EQ(PixelOf(device.uploads.back().bytes, 4, 0, 0), kGreen);
}

class TempFile {
public:
    explicit TempFile(const char* name)
        : path((std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string())
    {}
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

// A movie whose open and every read wait at a gate that the test opens one step at a time, so
// that a script call can come at any step of the open and of the first pictures. Its pictures
// are red over blue, 0.04 s apart, each with 0.04 s of sound at 1000 frames a second.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0, passed = 0;
    int sources = 0; // alive
    int readsAfterStop = 0;
    int timedOut = 0;     // passes let through by the gate's own 5 s, not by the test
    bool stopped = false; // the test's script stopped the movie

    // False when the test has not let it through within 5 s (the test fails, the movie ends).
    bool Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        readsAfterStop += stopped;
        const bool through = changed.wait_for(lock, std::chrono::seconds(5), [&] { return allowed > passed; });
        timedOut += !through;
        ++passed;
        changed.notify_all();
        return through;
    }
    int Passed()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return passed;
    }
    int TimedOut()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return timedOut;
    }
    int ReadsAfterStop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return readsAfterStop;
    }
    void Allow(int steps)
    {
        std::lock_guard<std::mutex> lock(mutex);
        allowed = passed + steps;
        changed.notify_all();
    }
    template <class F>
    bool Until(F done, std::chrono::milliseconds bound = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, bound, [&] { return done(); });
    }
};
std::shared_ptr<Gate> g_gate;

class GatedSource : public MMovieSource {
public:
    GatedSource() : m_gate(g_gate)
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        ++m_gate->sources;
    }
    ~GatedSource() override
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        --m_gate->sources;
        m_gate->changed.notify_all();
    }
    bool Open(int fd, const std::string&, const MMovieRequest&) override
    {
        CloseRegularFile(fd);
        return m_gate->Pass();
    }
    bool HasPicture() const override { return true; }
    bool HasSound() const override { return true; }
    MMovieItem Next() override
    {
        if (!m_gate->Pass() || m_next >= 20)
            return {};
        const int n = m_next++;
        return n % 2 == 0 ? MFakeMovieSource::MakePicture(4, 4, 0.04 * (n / 2), kRed, kBlue)
                          : Tone(0.04 * (n / 2), 40, 0.25f);
    }
    static std::unique_ptr<MMovieSource> Make() { return std::make_unique<GatedSource>(); }

private:
    std::shared_ptr<Gate> m_gate;
    int m_next = 0;
};

// Script calls at every step of a movie's open and of its first pictures: the movie asked for
// (no thread yet), opening (the thread waits in the open), opened (waiting for the main thread
// to start it), started and playing (reads waiting at the gate). After a stop, whatever the step,
// nothing plays, uploads or sounds again, the source is not read again and is let go; a second
// movie plays as its own. Run under ASan and TSan: nothing is touched after it has gone.
TEST(MoviePlayback, AStopAtAnyStepOfTheOpenEndsTheMovieForGood)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("orvek-gated-" + std::to_string(getpid()));
    {
        std::ofstream(file) << "movie";
    }
    enum class Call { Stop, StopTwice, PlayAnother, PlayAnotherThenStop, StopThenPlayAnother, Release };
    struct Case {
        const char* name;
        Call call;
    };
    const Case cases[] = {
        {"stop", Call::Stop},
        {"stop twice", Call::StopTwice},
        {"another play", Call::PlayAnother},
        {"another play and a stop in one frame", Call::PlayAnotherThenStop},
        {"a stop and another play in one frame", Call::StopThenPlayAnother},
        {"the layer released", Call::Release},
    };
    constexpr int kSteps = 8;
    for (const Case& c : cases) {
        for (int step = 0; step <= kSteps; ++step) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(step) + " steps");
            g_gate = std::make_shared<Gate>();
            const std::shared_ptr<Gate> gate = g_gate;
            MFakeDisplayDevice device(640, 480);
            MSoundMixer mixer(0, 1000);
            std::atomic<double> now{0.0};
            auto player = std::make_unique<MMoviePlayback>(&device, &mixer, [&now] { return now.load(); });
            int error = 0;
            struct stat info {};
            const int fd = OpenRegularFileForReading(file.c_str(), error, info);
            ASSERT_GE(fd, 0);
            player->Play(&GatedSource::Make, fd, file.string(), MMovieRequest{});
            std::vector<float> out(2 * 40);
            for (int i = 0; i < step; ++i) {
                // One step through the gate, a frame of sound heard and one update.
                const int passed = gate->Passed();
                gate->Allow(1);
                gate->Until([&] { return gate->passed > passed; }, std::chrono::milliseconds(50));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                mixer.Mix(out.data(), 40);
                now = now + 0.04;
                player->Update();
            }
            const size_t uploads = device.uploads.size();
            {
                std::lock_guard<std::mutex> lock(gate->mutex);
                gate->stopped = true;
            }
            const auto another = [&] {
                auto source = Fake({0.0});
                source->items.back() = MFakeMovieSource::MakePicture(2, 2, 0.0, kBlue, kBlue);
                player->Play(std::move(source));
            };
            // The gate holds the thread for 5 s by its own clock: a call that waits on the thread
            // returns only once the gate has let it through unasked.
            const int timedOutBefore = gate->TimedOut();
            switch (c.call) {
            case Call::Stop: player->Stop(); break;
            case Call::StopTwice:
                player->Stop();
                player->Stop();
                break;
            case Call::PlayAnother: another(); break;
            case Call::PlayAnotherThenStop:
                another();
                player->Stop();
                break;
            case Call::StopThenPlayAnother:
                player->Stop();
                another();
                break;
            case Call::Release: player.reset(); break;
            }
            EXPECT_EQ(gate->TimedOut(), timedOutBefore) << "the call waited on the movie's thread";
            // The gated movie may go on as far as it can: it is not heard, seen or read again.
            gate->Allow(1000);
            const bool anotherPlays = c.call == Call::PlayAnother || c.call == Call::StopThenPlayAnother;
            for (int i = 0; i < 10; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                out.assign(out.size(), 0.0f);
                mixer.Mix(out.data(), 40);
                EXPECT_EQ(out[0], 0.0f) << "the stopped movie's sound is heard";
                now = now + 0.04;
                if (!player)
                    continue;
                player->Update();
                if (!anotherPlays) {
                    EXPECT_FALSE(player->IsPlaying());
                    EXPECT_EQ(mixer.StreamCount(), 0u) << "the stopped movie's sound is attached";
                }
            }
            if (!player)
                EXPECT_EQ(mixer.StreamCount(), 0u);
            EXPECT_TRUE(gate->Until([&] { return gate->sources == 0; })) << "the stopped movie's source is kept";
            // At most the read that had begun as the call came.
            EXPECT_LE(gate->ReadsAfterStop(), 1);
            // Only the other movie's 2 x 2 pictures came up after the call.
            for (size_t i = uploads; i < device.uploads.size(); ++i)
                EXPECT_EQ(device.uploads[i].bytes.size(), 2u * 2u * 4u);
            if (anotherPlays) {
                ASSERT_TRUE(UpdateUntil(*player, [&] { return !player->IsPlaying(); }));
                ASSERT_GT(device.uploads.size(), uploads);
                EXPECT_EQ(PixelOf(device.uploads.back().bytes, 2, 0, 0), kBlue);
            }
            player.reset();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (MMoviePlayback::CountEndingRuns() > 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_EQ(MMoviePlayback::CountEndingRuns(), 0u);
        }
    }
    g_gate.reset();
    std::filesystem::remove(file);
}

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
