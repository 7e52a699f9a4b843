// A movie with sound plays in its own length with every sample heard once, in order, whatever
// the container's interleave: movies written by our own generator in the containers movies with
// sound come in (the MPEG program stream carries its sound up to 0.7 s behind its pictures),
// scripted sources with the sound further behind or ahead, and the read-ahead's budget in bytes
// and in seconds. Time is the test's own clock, moved on in steps of 20 ms as the mixer takes
// each step's sound as a device would: the lengths are the engine's clock and sample counts,
// never a machine's speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/movie/MMoviePlayback.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"
#include "tests/movie/MovieTempDir.h"

namespace {

// Calls Update until `done` holds or `wall` of wall time has passed (a bound of the test's own,
// far past what a loaded machine needs).
template <class F>
bool UpdateUntil(MMoviePlayback& player, F done, std::chrono::milliseconds wall = std::chrono::seconds(5))
{
    const auto until = std::chrono::steady_clock::now() + wall;
    for (;;) {
        player.Update();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct Played {
    double time = 0.0;          // the test clock when the movie ended
    bool ended = false;         // within the limit
    double ranDryAt = -1.0;     // the test clock when the input held less than a step's sound
    std::vector<float> samples; // what the mixer took, interleaved stereo
};

// Plays `source` on the test's clock at `rate` frames a second until it ends or the clock passes
// `limit`. Before each 20-ms step the decode thread gets up to 5 s of wall time to have the
// step's sound in the input (it needs no time of the clock to read ahead): an input still short
// then has run dry, whatever the machine. Once the movie's `soundFrames` have been taken the
// clock moves on only while the end has not come within 200 ms of wall time.
Played PlayOnTestClock(std::unique_ptr<MMovieSource> source, uint32_t rate, uint64_t soundFrames, double limit)
{
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, rate);
    std::atomic<double> now{0.0};
    MMoviePlayback player(&device, &mixer, [&now] { return now.load(); });
    player.Play(std::move(source));
    const uint32_t step = rate / 50;
    std::vector<float> out(static_cast<size_t>(step) * 2);
    Played played;
    uint64_t taken = 0;
    while (now.load() <= limit) {
        if (taken < soundFrames) {
            const uint64_t want = std::min<uint64_t>(step, soundFrames - taken);
            if (!UpdateUntil(player, [&] { return player.GetBufferedSoundFrames() >= want || !player.IsPlaying(); })) {
                played.ranDryAt = now.load();
                break;
            }
            std::fill(out.begin(), out.end(), 0.0f);
            mixer.Mix(out.data(), step);
            played.samples.insert(played.samples.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(want * 2));
            taken += want;
        } else if (UpdateUntil(
                       player, [&] { return !player.IsPlaying(); }, std::chrono::milliseconds(200))) {
            played.ended = true;
            break;
        }
        now.store(now.load() + 0.02);
        player.Update();
        if (!player.IsPlaying()) {
            played.ended = true;
            break;
        }
    }
    played.time = now.load();
    return played;
}

// The first frame at which two sounds differ, or the shorter one's length; -1 when alike.
ptrdiff_t FirstDifference(const std::vector<float>& heard, const std::vector<float>& file)
{
    const size_t n = std::min(heard.size(), file.size());
    for (size_t i = 0; i < n; ++i)
        if (std::abs(heard[i] - file[i]) > 1e-6f)
            return static_cast<ptrdiff_t>(i / 2);
    return heard.size() == file.size() ? -1 : static_cast<ptrdiff_t>(n / 2);
}

// 2 s of 160 x 96 pictures at 25 a second with a stereo tone as long, in each container that
// carries sound; heard at 48 kHz against the same file's sound read straight from its source,
// which must have every sound frame the file has (a second of tone at 44.1 kHz is 48,000 frames).
TEST(MovieSoundTiming, AMovieWithSoundPlaysItsLengthWithItsSoundWholeInEachContainer)
{
    constexpr uint32_t kRate = 48000;
    constexpr double kOverrun = 0.1; // two pictures and a step
    const struct {
        const char* name;
        MovieFixtureKind kind;
        const char* file;
        double behind; // the least of the most its sound is carried behind its pictures
    } cases[] = {
        {"MPEG program stream, sound up to 0.7 s behind", MovieFixtureKind::Mpeg1Mp2Stereo, "m.mpg", 0.5},
        {"MPEG program stream, no mux delay", MovieFixtureKind::Mpeg1Mp2StereoNoDelay, "n.mpg", 0.0},
        {"WebM, VP8 and Vorbis", MovieFixtureKind::Vp8WebMVorbis, "m.webm", 0.0},
        {"MP4, H.264 and AAC", MovieFixtureKind::H264Mp4Aac, "m.mp4", 0.0},
        // A transport stream states its sound's settings only in the sound's packets.
        {"MPEG transport stream, H.264 and AAC", MovieFixtureKind::H264TsAac, "m.ts", 0.0},
        {"MPEG transport stream, MPEG-2 and MP2", MovieFixtureKind::Mpeg2TsMp2, "n.ts", 0.0},
        {"Blu-ray transport stream, H.264 and AAC", MovieFixtureKind::H264M2tsAac, "m.m2ts", 0.0},
    };
    MovieTempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        ASSERT_TRUE(WriteMovieFixture(path, c.kind, 50, 160, 96));
        // The file's own sound, read straight from a source of its own, and how far behind its
        // pictures the file carries it.
        std::vector<float> file;
        double lastPicture = 0.0, behind = 0.0;
        {
            auto source = CreateFFmpegMovieSource();
            ASSERT_TRUE(source && OpenMovie(*source, path, {kRate}));
            ASSERT_TRUE(source->HasSound());
            for (MMovieItem item = source->Next(); item.kind != MMovieItem::Kind::End; item = source->Next()) {
                if (item.kind == MMovieItem::Kind::Sound) {
                    file.insert(file.end(), item.sound.samples.begin(), item.sound.samples.end());
                    behind = std::max(behind, lastPicture - item.sound.time);
                } else {
                    lastPicture = std::max(lastPicture, item.picture.time);
                }
            }
        }
        EXPECT_GE(behind, c.behind);
        const uint64_t soundFrames = file.size() / 2;
        const double length = std::max(static_cast<double>(soundFrames) / kRate, lastPicture);
        ASSERT_NEAR(length, 2.0, 0.1);
        ASSERT_NEAR(static_cast<double>(soundFrames) / kRate, 2.0, 0.1) << "the sound read from the file";

        auto source = CreateFFmpegMovieSource();
        ASSERT_TRUE(OpenMovie(*source, path, {kRate}));
        const Played played = PlayOnTestClock(std::move(source), kRate, soundFrames, 6 * length);
        EXPECT_LT(played.ranDryAt, 0.0) << "the sound input ran dry at " << played.ranDryAt << " s";
        EXPECT_TRUE(played.ended) << "still playing at " << played.time << " s";
        EXPECT_LE(played.time, length + kOverrun) << "a " << length << "-s movie played " << played.time << " s";
        EXPECT_EQ(played.samples.size(), file.size()) << "frames heard against the file's";
        EXPECT_EQ(FirstDifference(played.samples, file), -1) << "the sound heard differs from the file's";
    }
}

// A scripted movie of 2 s: a picture every 40 ms (the blue of its top half its number), and 40 ms
// of sound (1000 frames a second, each frame's value its own number) carried `behind` seconds
// after its picture in the stream (ahead when negative).
std::unique_ptr<MFakeMovieSource> Interleaved(double behind, std::vector<float>& sound)
{
    struct Item {
        double at;
        MMovieItem item;
    };
    std::vector<Item> items;
    sound.clear();
    for (int i = 0; i < 50; ++i) {
        const double time = i * 0.04;
        items.push_back(
            {time, MFakeMovieSource::MakePicture(16, 16, time, 0xFFFF0000 | static_cast<uint32_t>(i), 0xFF0000FF)});
        MMovieItem block;
        block.kind = MMovieItem::Kind::Sound;
        block.sound.time = time;
        for (int f = 0; f < 40; ++f) {
            const float value = static_cast<float>(i * 40 + f) / 4096.0f;
            block.sound.samples.insert(block.sound.samples.end(), {value, -value});
        }
        sound.insert(sound.end(), block.sound.samples.begin(), block.sound.samples.end());
        items.push_back({time + behind + 1e-6, std::move(block)});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
    auto source = std::make_unique<MFakeMovieSource>();
    source->hasSound = true;
    for (Item& item : items)
        source->items.push_back(std::move(item.item));
    return source;
}

TEST(MovieSoundTiming, SoundAnywhereInTheStreamIsHeardWholeWithinTheMoviesLength)
{
    const struct {
        const char* name;
        double behind;
    } cases[] = {
        {"beside its pictures", 0.0},
        {"0.3 s behind", 0.3},
        {"0.7 s behind", 0.7},
        {"1.5 s behind", 1.5},
        {"2.5 s behind", 2.5},
        {"0.5 s ahead", -0.5},
        {"all of it ahead of the pictures", -2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> sound;
        auto source = Interleaved(c.behind, sound);
        const Played played = PlayOnTestClock(std::move(source), 1000, sound.size() / 2, 12.0);
        EXPECT_LT(played.ranDryAt, 0.0) << "the sound input ran dry at " << played.ranDryAt << " s";
        EXPECT_TRUE(played.ended) << "still playing at " << played.time << " s";
        EXPECT_LE(played.time, 2.0 + 0.1) << "a 2-s movie played " << played.time << " s";
        EXPECT_EQ(FirstDifference(played.samples, sound), -1) << "the sound heard differs from the movie's";
    }
}

// A scripted source that hands out its first item, then waits (a decoder slow on the pictures
// carried before the sound) until the test lets it go on.
class GatedSource : public MFakeMovieSource {
public:
    explicit GatedSource(std::shared_ptr<std::atomic<bool>> open) : m_open(std::move(open)) {}
    MMovieItem Next() override
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_given > 0 && !m_open->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++m_given;
        return MFakeMovieSource::Next();
    }

private:
    std::shared_ptr<std::atomic<bool>> m_open;
    int m_given = 0;
};

// The number of the newest picture uploaded (see Interleaved; staged bottom-up, so its top half
// is last), -1 before the first.
int NewestPicture(const MFakeDisplayDevice& device)
{
    if (device.uploads.empty())
        return -1;
    const std::vector<uint8_t>& bytes = device.uploads.back().bytes;
    return bytes.size() < 4 ? -1 : bytes[bytes.size() - 4];
}

// A container that carries its sound a second behind its pictures (as Ogg carries Vorbis beside
// Theora) makes the decoder work through a second of pictures before the first sound: the clock
// waits for that sound, so that the pictures keep with it. (It ran on while the input was dry:
// half a second spent decoding showed every later picture half a second ahead of its sound, and
// the movie ended that much past its length.)
TEST(MovieSoundTiming, TheClockWaitsForTheFirstSoundCarriedBehindThePictures)
{
    std::vector<float> sound;
    auto scripted = Interleaved(1.0, sound);
    const auto open = std::make_shared<std::atomic<bool>>(false);
    auto source = std::make_unique<GatedSource>(open);
    source->hasSound = true;
    source->items = std::move(scripted->items);
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, 1000);
    std::atomic<double> now{0.0};
    MMoviePlayback player(&device, &mixer, [&now] { return now.load(); });
    player.Play(std::move(source));
    ASSERT_TRUE(UpdateUntil(player, [&] { return NewestPicture(device) == 0; }));
    // Half a second passes while the decoder works through the pictures before the sound.
    for (int step = 0; step < 25; ++step) {
        now.store(now.load() + 0.02);
        player.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    open->store(true);
    // The mixer takes 0.2 s of sound, 20 ms at a time as it comes: the picture at 0.2 s is shown.
    std::vector<float> out(40);
    for (int step = 0; step < 10; ++step) {
        ASSERT_TRUE(UpdateUntil(player, [&] { return player.GetBufferedSoundFrames() >= 20; }));
        mixer.Mix(out.data(), 20);
        now.store(now.load() + 0.02);
    }
    EXPECT_EQ(FirstDifference(out, std::vector<float>(sound.begin() + 360, sound.begin() + 400)), -1)
        << "the sound heard is not the movie's first 0.2 s";
    ASSERT_TRUE(UpdateUntil(player, [&] { return NewestPicture(device) >= 5; }));
    // Time for a picture past it to show.
    UpdateUntil(
        player, [] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(NewestPicture(device), 5) << "the picture shown after 0.2 s of sound";
}

// A scripted source counting the items handed out, whose memory allows `roomBytes` of its
// pictures held by the player.
class CountingSource : public MFakeMovieSource {
public:
    CountingSource(std::atomic<int>& count, size_t roomBytes) : m_count(count), m_roomBytes(roomBytes) {}
    MMovieItem Next() override
    {
        MMovieItem item = MFakeMovieSource::Next();
        if (item.kind != MMovieItem::Kind::End)
            ++m_count;
        return item;
    }
    bool MayReadOn(uint64_t heldBytes) override { return heldBytes < m_roomBytes; }

private:
    std::atomic<int>& m_count;
    size_t m_roomBytes;
};

// With the sound far behind (all of it after the pictures) the pictures are read ahead until the
// budget in pictures or in seconds, or the source's memory, holds them back: a row at each bound
// and one past it.
TEST(MovieSoundTiming, ReadAheadStopsAtItsBudgetInPicturesAndInSecondsAndAtTheSourcesMemory)
{
    constexpr size_t kPicture = 16 * 16 * 4; // bytes of a 16 x 16 picture
    constexpr size_t kAny = size_t{1} << 30;
    const struct {
        const char* name;
        MMoviePlayback::ReadAhead readAhead;
        size_t roomBytes; // of the pictures held, as the source allows them
        int read;         // pictures read before the read-ahead stops
    } cases[] = {
        {"four pictures", {0.25, 1000.0, 4, kAny}, kAny, 4},
        {"five pictures", {0.25, 1000.0, 5, kAny}, kAny, 5},
        {"1.5 s: up to the picture at 1.5 s", {0.25, 1.5, 1000, kAny}, kAny, 5},
        {"just past 1.5 s: the one after it too", {0.25, 1.5 + 1.0 / 1024, 1000, kAny}, kAny, 6},
        {"memory for three pictures held", {0.25, 1000.0, 1000, kAny}, 3 * kPicture, 3},
        {"a byte past it", {0.25, 1000.0, 1000, kAny}, 3 * kPicture + 1, 4},
        {"memory for none: one is read all the same", {0.25, 1000.0, 1000, kAny}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MFakeDisplayDevice device(640, 480);
        MSoundMixer mixer(0, 1000);
        // The clock stands at the start; the pictures are due from 1 s on, an eighth of a second
        // apart (exact in binary).
        MMoviePlayback player(&device, &mixer, [] { return 0.0; });
        player.SetReadAhead(c.readAhead);
        std::atomic<int> count{0};
        auto source = std::make_unique<CountingSource>(count, c.roomBytes);
        source->hasSound = true;
        for (int i = 0; i < 20; ++i)
            source->items.push_back(MFakeMovieSource::MakePicture(16, 16, 1.0 + i * 0.125, 0xFFFF0000, 0xFF0000FF));
        MMovieItem tone;
        tone.kind = MMovieItem::Kind::Sound;
        tone.sound.samples.assign(2000, 0.25f);
        source->items.push_back(std::move(tone));
        player.Play(std::move(source));
        ASSERT_TRUE(UpdateUntil(player, [&] { return count.load() >= c.read; }));
        // Time for a read past the budget to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        player.Update();
        EXPECT_EQ(count.load(), c.read);
        EXPECT_EQ(player.GetBufferedSoundFrames(), 0u);
        EXPECT_TRUE(player.IsPlaying());
    }
}

} // namespace
