// What a movie's header claims is held to its file and to the display: an index of more samples
// than the file can hold, more tracks than a movie has, a table larger than its box, pictures
// larger than the display's largest texture. Each is refused with the movie's one line, read on
// the decode thread while the frame loop keeps its pace and another movie plays on; and what it
// costs in memory stays small. Many plays in a row cost the main thread little.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/base/LogTextCapture.h"
#include "tests/base/PeakMemory.h"
#include "tests/movie/QuickTimeFixture.h"
#include "tools/moviegen/MovieFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quicktime;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The processor time the calling thread has had: what the frame loop spends itself, whatever
// else the machine runs (a loaded machine stretches the wall time of any step).
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A Matroska element: its id's bytes, its size in eight bytes, its contents.
std::string Ebml(const std::string& id, const std::string& contents)
{
    std::string size(8, '\1');
    for (int i = 0; i < 7; ++i)
        size[7 - i] = static_cast<char>(contents.size() >> (8 * i));
    return id + size + contents;
}

// A Matroska file of `tracks` 16 x 16 MPEG-1 picture tracks.
std::string MatroskaTracks(int tracks)
{
    const auto uint = [](const char* id, uint8_t value) { return Ebml(id, std::string(1, static_cast<char>(value))); };
    std::string entries;
    for (int n = 1; n <= tracks; ++n)
        entries += Ebml("\xAE", uint("\xD7", n) + uint("\x73\xC5", n) + uint("\x83", 1) + Ebml("\x86", "V_MPEG1") +
                                    Ebml("\xE0", uint("\xB0", 16) + uint("\xBA", 16)));
    // One block of the first track: the demuxer reads its header up to the first cluster.
    const std::string cluster = Ebml(
        "\x1F\x43\xB6\x75", uint("\xE7", 0) + Ebml("\xA3", std::string("\x81\x00\x00\x80", 4) + std::string(8, '\0')));
    const std::string header =
        Ebml("\x1A\x45\xDF\xA3", uint("\x42\x86", 1) + uint("\x42\xF7", 1) + uint("\x42\xF2", 4) + uint("\x42\xF3", 8) +
                                     Ebml("\x42\x82", "matroska") + uint("\x42\x87", 4) + uint("\x42\x85", 2));
    const std::string info = Ebml("\x15\x49\xA9\x66", Ebml("\x2A\xD7\xB1", Big32(1000000)));
    return header + Ebml("\x18\x53\x80\x67", info + Ebml("\x16\x54\xAE\x6B", entries) + cluster);
}

class MovieClaims : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("orvek-movie-claims-" + std::to_string(getpid()));
        fs::create_directories(folder);
        SetFirstSearchDirectory(folder.string() + "/");
        InstallFFmpegMovieSource();
    }
    void TearDown() override
    {
        SetMovieSourceFactory(nullptr);
        ResetSearchDirectories();
        fs::remove_all(folder);
    }
    std::string File(const std::string& name) const { return (folder / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }

    fs::path folder;
};

TEST_F(MovieClaims, EachIsRefusedWithOneLineWhileTheFrameLoopKeepsItsPace)
{
    ASSERT_TRUE(WriteMovieFixture(File("demo.mpg"), MovieFixtureKind::Mpeg1, 250));  // 10 s
    ASSERT_TRUE(WriteMovieFixture(File("picture.mpg"), MovieFixtureKind::Mpeg1, 5)); // 16 x 16
    Track sound;
    sound.sound = true;
    sound.samples = 4000000000u; // in one chunk of sound indexed by chunks
    Track syncTable;
    syncTable.extraTables = FullBox("stss", 0, Big32(1u << 30));
    const std::string fragments =
        Box("moof", Box("traf", FullBox("tfhd", 0, Big32(1)) + FullBox("trun", 0, Big32(80000000))));
    Track big;
    big.samples = 80000000;
    Track half;
    half.samples = 40000000;
    struct Case {
        const char* name;
        std::string file; // written unless empty
        const char* movie;
        uint32_t largestPicture;
        std::string why; // the line after "cannot be played: "
    };
    const std::string one = Movie({big}), two = Movie({half, half}), many = Movie(std::vector<Track>(1000));
    const std::string sounds = Movie({sound}), sync = Movie({syncTable}),
                      fragmented = Movie({Track{}}, 4096, fragments);
    const auto size = [](const std::string& bytes) { return std::to_string(bytes.size()); };
    const Case cases[] = {
        {"80,000,000 one-byte samples in one chunk", one, "one.mov", 16384,
         "a track claims 80000000 samples of 1 byte, more than its " + size(one) + " bytes can hold"},
        {"two tracks of 40,000,000", two, "two.mp4", 16384,
         "a track claims 40000000 samples of 1 byte, more than its " + size(two) + " bytes can hold"},
        {"1,000 tracks", many, "many.mov", 16384, "it has 1000 tracks, more than the 64 a movie may have"},
        {"sound chunks of 4,000,000,000 samples", sounds, "sound.mov", 16384,
         "a track claims 4000000000 samples of sound in its chunks, more than its " + size(sounds) + " bytes can hold"},
        {"a sync table of a billion entries", sync, "sync.mov", 16384,
         "its 'stss' table claims 1073741824 entries, more than its box holds"},
        {"fragments of 80,000,000 samples", fragmented, "fragments.mp4", 16384,
         "its tracks claim 80000025 samples together, more than its " + size(fragmented) + " bytes can hold"},
        // Matroska's demuxer fails its open at the stream past the bound; 65 open and are counted.
        {"70 Matroska tracks", MatroskaTracks(70), "tracks.mkv", 16384, "it has more than 64 streams"},
        {"65 Matroska tracks", MatroskaTracks(65), "tracks65.mkv", 16384, "it has more than 64 streams"},
        {"pictures larger than the display", "", "picture.mpg", 8,
         "its pictures are 16 x 16, larger than the display takes (8 a side)"},
    };
    MFakeDisplayDevice device(640, 480);
    MMoviePlayer demo(&device, nullptr);
    demo.Play("demo.mpg");
    // The other movie is under way (its decode thread starts at its first update) before the
    // first case.
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(10);
         device.uploads.empty() && Clock::now() < until;) {
        demo.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(device.uploads.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.empty())
            Write(c.movie, c.file);
        device.maxTextureSide = c.largestPicture;
        MMoviePlayer player(&device, nullptr);
        LogTextCapture log;
        ResetPeakMemory();
        const long memoryBefore = PeakMemoryMB();
        const size_t demoUploads = device.uploads.size();
        // The frame loop: a frame every 20 ms, each of them short, until the movie is refused.
        const Clock::time_point start = Clock::now();
        const double playStart = ThreadSeconds();
        player.Play(c.movie);
        EXPECT_LT(ThreadSeconds() - playStart, 0.05) << "play held the main thread";
        double longestFrame = 0.0;
        while (player.IsPlaying() && SecondsSince(start) < 10.0) {
            const double frame = ThreadSeconds();
            player.Update();
            demo.Update();
            longestFrame = std::max(longestFrame, ThreadSeconds() - frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(player.IsPlaying()) << "not refused within 10 s";
        EXPECT_LT(longestFrame, 0.05);
        EXPECT_EQ(log.Text(), "movie: " + File(c.movie) + " cannot be played: " + c.why + "\n");
        EXPECT_LT(PeakMemoryMB() - memoryBefore, 100) << "MB taken while it was opened";
        device.maxTextureSide = 16384;
        // The other movie went on meanwhile.
        for (int i = 0; i < 10 && device.uploads.size() == demoUploads; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            demo.Update();
        }
        EXPECT_GT(device.uploads.size(), demoUploads);
    }
    EXPECT_TRUE(demo.IsPlaying());
}

// Plays in a row (a script that starts a movie again every frame, or a scene skipped over and
// over) leave the main thread free: each stops the last movie, whose open gives up at once, and
// opens the next on a thread; plays within one frame open only the last. A movie of sixty tracks
// takes a good part of a second to open (its stream information is gathered track by track), all
// of it once on the main thread.
TEST_F(MovieClaims, PlaysInARowCostTheMainThreadLittle)
{
    Write("sixty.mov", Movie(std::vector<Track>(60)));
    ASSERT_TRUE(WriteMovieFixture(File("demo.mpg"), MovieFixtureKind::Mpeg1, 25));
    MFakeDisplayDevice device(640, 480);
    MMoviePlayer player(&device, nullptr);
    double longest = 0.0;
    const Clock::time_point start = Clock::now();
    const double mainThreadStart = ThreadSeconds();
    for (int i = 0; i < 100; ++i) {
        const double one = ThreadSeconds();
        player.Play("sixty.mov");
        player.Update();
        longest = std::max(longest, ThreadSeconds() - one);
    }
    EXPECT_LT(ThreadSeconds() - mainThreadStart, 2.0);
    EXPECT_LT(longest, 0.05);
    EXPECT_LT(SecondsSince(start), 30.0);
    // Plays within one frame (a script's loop) only open their files: the decode thread starts
    // at the next update, for the last of them, which plays.
    // The last movie's thread may still be about to make its source: it ends by itself, stopped.
    player.Stop();
    for (const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
         MMoviePlayback::CountEndingRuns() > 0 && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(MMoviePlayback::CountEndingRuns(), 0u) << "a stopped movie's thread still runs after 5 s";
    static std::atomic<int> sources;
    sources = 0;
    SetMovieSourceFactory([] {
        ++sources;
        return CreateFFmpegMovieSource();
    });
    const double oneFrame = ThreadSeconds();
    for (int i = 0; i < 1000; ++i)
        player.Play(i % 2 == 0 ? "sixty.mov" : "demo.mpg");
    EXPECT_LT(ThreadSeconds() - oneFrame, 0.5);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    while (!player.GetPlayback().GetTexture() && Clock::now() < until) {
        player.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NE(player.GetPlayback().GetTexture(), nullptr);
    EXPECT_EQ(sources.load(), 1);
}

} // namespace
