// The FFmpeg movie source over movies generated at test time, and the scripted fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/base/FifoWatchdog.h"
#include "tests/base/LogTextCapture.h"
#include "tests/base/PeakMemory.h"
#include "tools/moviegen/MovieFixture.h"
#include "tests/movie/MovieTempDir.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Read {
    std::vector<MMoviePicture> pictures;
    size_t soundFrames = 0;
    std::vector<float> sound;
    int items = 0;
};

Read ReadAll(MMovieSource& source)
{
    Read read;
    for (;;) {
        MMovieItem item = source.Next();
        if (item.kind == MMovieItem::Kind::End)
            break;
        ++read.items;
        if (item.kind == MMovieItem::Kind::Picture)
            read.pictures.push_back(std::move(item.picture));
        else {
            read.soundFrames += item.sound.samples.size() / 2;
            read.sound.insert(read.sound.end(), item.sound.samples.begin(), item.sound.samples.end());
        }
    }
    return read;
}

// Within ±tolerance of a BGRA colour word 0xAARRGGBB.
::testing::AssertionResult PixelNear(const MMoviePicture& p, int x, int y, uint32_t colour, int tolerance)
{
    const uint8_t* px = p.bgra.data() + (static_cast<size_t>(y) * p.width + x) * 4;
    for (int c = 0; c < 4; ++c) {
        const int want = static_cast<int>((colour >> (8 * c)) & 0xFF);
        if (std::abs(px[c] - want) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << "," << y << ") channel " << c << " is " << int(px[c]) << ", wanted " << want;
    }
    return ::testing::AssertionSuccess();
}

struct Case {
    MovieFixtureKind kind;
    const char* file;
    bool sound;
};

class MovieSourceFiles : public ::testing::TestWithParam<Case> {};

TEST_P(MovieSourceFiles, DecodesUprightPicturesThenSoundThenEnds)
{
    MovieTempDir dir;
    const std::string path = dir.File(GetParam().file);
    ASSERT_TRUE(WriteMovieFixture(path, GetParam().kind, 5));

    auto source = CreateFFmpegMovieSource();
    ASSERT_TRUE(OpenMovie(*source, path, {48000}));
    EXPECT_TRUE(source->HasPicture());
    EXPECT_EQ(source->HasSound(), GetParam().sound);
    const Read read = ReadAll(*source);
    ASSERT_EQ(read.pictures.size(), 5u);
    double last = -1.0;
    for (const MMoviePicture& p : read.pictures) {
        ASSERT_EQ(p.width, 16);
        ASSERT_EQ(p.height, 16);
        ASSERT_EQ(p.bgra.size(), 16u * 16u * 4u);
        EXPECT_GT(p.time, last);
        last = p.time;
        // Red on top, blue below, away from the seam that chroma filtering may blend.
        for (int x = 0; x < 16; ++x) {
            for (int y : {0, 3, 6}) {
                EXPECT_TRUE(PixelNear(p, x, y, 0xFFFF0000, 3));
            }
            for (int y : {9, 12, 15}) {
                EXPECT_TRUE(PixelNear(p, x, y, 0xFF0000FF, 3));
            }
        }
    }
    if (GetParam().sound) {
        // 5 pictures at 25 a second: 0.2 s of tone, give or take the codec's frame padding.
        EXPECT_GE(read.soundFrames, 48000u / 5 - 2048);
        EXPECT_LE(read.soundFrames, 48000u / 5 + 8192);
        // A 1 kHz tone crosses zero about 2000 times a second.
        int crossings = 0;
        const size_t from = read.sound.size() / 4, to = read.sound.size() * 3 / 4;
        for (size_t i = from + 2; i < to; i += 2)
            if ((read.sound[i - 2] < 0) != (read.sound[i] < 0))
                ++crossings;
        const double seconds = static_cast<double>(to - from) / 2 / 48000;
        EXPECT_NEAR(crossings / seconds, 2000.0, 100.0);
    } else {
        EXPECT_EQ(read.soundFrames, 0u);
    }
    // The end keeps answering end.
    EXPECT_EQ(source->Next().kind, MMovieItem::Kind::End);
}

INSTANTIATE_TEST_SUITE_P(Formats, MovieSourceFiles,
                         ::testing::Values(Case{MovieFixtureKind::Mpeg1, "m.mpg", false},
                                           Case{MovieFixtureKind::Wmv2Asf, "m.wmv", true}));

// A FIFO at a movie's name would hold the opening thread (the main thread) for good, waiting for
// a writer; it and a folder fail at once, as a missing file does.
TEST(MovieSource, MissingEmptyOrForeignFilesDoNotOpen)
{
    MovieTempDir dir;
    std::ofstream(dir.File("empty.mpg")).close();
    std::ofstream(dir.File("text.mpg")) << "not a movie at all, just some words\n";
    ASSERT_EQ(mkfifo(dir.File("fifo.mpg").c_str(), 0600), 0);
    std::filesystem::create_directories(dir.File("folder.mpg"));
    const FifoWatchdog watchdog({dir.File("fifo.mpg")}, std::chrono::seconds(3));
    for (const std::string name : {"missing.mpg", "empty.mpg", "text.mpg", "fifo.mpg", "folder.mpg"}) {
        auto source = CreateFFmpegMovieSource();
        EXPECT_FALSE(OpenMovie(*source, dir.File(name), {48000})) << name;
    }
    EXPECT_FALSE(watchdog.Fired()) << "the movie's open waited on the FIFO";
}

TEST(MovieSource, DamagedOrCutMoviesEndWithoutCrashing)
{
    MovieTempDir dir;
    const std::string path = dir.File("m.wmv");
    ASSERT_TRUE(WriteMovieFixture(path, MovieFixtureKind::Wmv2Asf, 10));
    const std::vector<char> bytes = ReadMovieBytes(path);
    ASSERT_GT(bytes.size(), 2000u);
    // Cut in the middle: what was read plays, then the movie ends.
    {
        std::ofstream(dir.File("cut.wmv"), std::ios::binary).write(bytes.data(), bytes.size() / 2);
        auto source = CreateFFmpegMovieSource();
        if (OpenMovie(*source, dir.File("cut.wmv"), {48000})) {
            const Read read = ReadAll(*source);
            EXPECT_LT(read.pictures.size(), 10u);
        }
    }
    // Garbage over the data: damaged packets are skipped, the movie still ends.
    {
        std::vector<char> damaged = bytes;
        for (size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; i += 7)
            damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        std::ofstream(dir.File("bad.wmv"), std::ios::binary).write(damaged.data(), damaged.size());
        auto source = CreateFFmpegMovieSource();
        if (OpenMovie(*source, dir.File("bad.wmv"), {48000})) {
            const Read read = ReadAll(*source);
            for (const MMoviePicture& p : read.pictures)
                EXPECT_EQ(p.bgra.size(), static_cast<size_t>(p.width) * p.height * 4);
            EXPECT_EQ(source->Next().kind, MMovieItem::Kind::End);
        }
    }
}

// Two movies joined end to end: the sound changes its channels and rate in the middle of the
// stream, and the source converts each part at its own settings.
TEST(MovieSource, SoundWhoseSettingsChangeMidStreamKeepsPlaying)
{
    MovieTempDir dir;
    ASSERT_TRUE(WriteMovieFixture(dir.File("mono.mpg"), MovieFixtureKind::Mpeg1Mp2Mono, 10));
    ASSERT_TRUE(WriteMovieFixture(dir.File("stereo.mpg"), MovieFixtureKind::Mpeg1Mp2Stereo, 10));
    for (const auto& [first, second] : {std::pair{"mono.mpg", "stereo.mpg"}, std::pair{"stereo.mpg", "mono.mpg"}}) {
        std::vector<char> joined = ReadMovieBytes(dir.File(first));
        const std::vector<char> tail = ReadMovieBytes(dir.File(second));
        joined.insert(joined.end(), tail.begin(), tail.end());
        std::ofstream(dir.File("joined.mpg"), std::ios::binary).write(joined.data(), joined.size());

        auto source = CreateFFmpegMovieSource();
        ASSERT_TRUE(OpenMovie(*source, dir.File("joined.mpg"), {48000})) << first;
        ASSERT_TRUE(source->HasSound());
        const Read read = ReadAll(*source);
        EXPECT_EQ(read.pictures.size(), 20u) << first;
        // 20 pictures at 25 a second: 0.8 s of tone, give or take the codec's frame padding.
        EXPECT_GE(read.soundFrames, 48000u * 4 / 5 - 4096) << first;
        EXPECT_LE(read.soundFrames, 48000u * 4 / 5 + 8192) << first;
        for (float sample : read.sound)
            ASSERT_LE(std::abs(sample), 1.0f) << first;
        EXPECT_EQ(source->Next().kind, MMovieItem::Kind::End);
    }
}

// Pictures are held to a budget in pixels: a movie whose stream says more is refused at its open,
// and one whose pictures grow past it mid-stream (a 16 x 16 movie joined to a 64 x 64 one) plays
// its pictures up to there and refuses the rest with one line. A budget of exactly 64 x 64
// plays the whole; one pixel less refuses.
TEST(MovieSource, PicturesAreHeldToTheirBudgetInPixels)
{
    MovieTempDir dir;
    ASSERT_TRUE(WriteMovieFixture(dir.File("small.mpg"), MovieFixtureKind::Mpeg1, 10));
    ASSERT_TRUE(WriteMovieFixture(dir.File("large.mpg"), MovieFixtureKind::Mpeg1, 10, 64, 64));
    std::vector<char> joined = ReadMovieBytes(dir.File("small.mpg"));
    const std::vector<char> tail = ReadMovieBytes(dir.File("large.mpg"));
    joined.insert(joined.end(), tail.begin(), tail.end());
    std::ofstream(dir.File("grows.mpg"), std::ios::binary).write(joined.data(), joined.size());
    struct Case {
        const char* name;
        const char* file;
        uint64_t mostPixels;
        bool opens;
        size_t pictures; // of 16 x 16 (the last one of them may be lost at the join), then of 64 x 64
        size_t largePictures;
        std::string line;
    };
    const Case cases[] = {
        {"64 x 64 within exactly its budget", "large.mpg", 64 * 64, true, 0, 10, ""},
        {"64 x 64 one pixel past its budget", "large.mpg", 64 * 64 - 1, false, 0, 0,
         "cannot be played: its pictures are 64 x 64, more than the 4095 pixels a movie's picture may have"},
        {"grows to exactly its budget", "grows.mpg", 64 * 64, true, 10, 10, ""},
        {"grows one pixel past its budget", "grows.mpg", 64 * 64 - 1, true, 10, 0,
         "has pictures past 16384 a side or 4095 pixels from the middle of its stream; its pictures end there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogTextCapture log;
        auto source = CreateFFmpegMovieSource();
        MMovieRequest request;
        request.mostPixels = c.mostPixels;
        const bool opened = OpenMovie(*source, dir.File(c.file), request);
        EXPECT_EQ(opened, c.opens);
        if (opened) {
            const Read read = ReadAll(*source);
            const auto small = std::count_if(read.pictures.begin(), read.pictures.end(),
                                             [](const MMoviePicture& p) { return p.width == 16 && p.height == 16; });
            const auto large = std::count_if(read.pictures.begin(), read.pictures.end(),
                                             [](const MMoviePicture& p) { return p.width == 64 && p.height == 64; });
            EXPECT_LE(static_cast<size_t>(small), c.pictures);
            EXPECT_GE(static_cast<size_t>(small) + 1, c.pictures);
            EXPECT_EQ(static_cast<size_t>(large), c.largePictures);
            EXPECT_EQ(read.pictures.size(), static_cast<size_t>(small + large));
        }
        if (c.line.empty())
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_EQ(log.Text(), "movie: " + dir.File(c.file) + " " + c.line + "\n");
    }
}

// Each picture codec whose stream headers state their pictures' size (H.264's parameter sets,
// VP9's key frames), in each container: held to the budget at the open and from the key frame
// that grows, at the budget's edge (64 x 64 pictures, budgets of 4096 and 4095 pixels) and far
// past it (a 16 x 16 stream whose header claims 16384 x 16112, from the start or from its second
// key frame), the decoder refusing the size before it sizes anything by it.
TEST(MovieSource, EachCodecsStatedSizeIsHeldToTheBudget)
{
    MovieTempDir dir;
    const MovieFixturePart small{10, 16, 16}, large{10, 64, 64}, claims{10, 16, 16, 16384, 16112};
    const struct {
        MovieFixtureKind kind;
        const char* name;
    } kinds[] = {{MovieFixtureKind::H264Matroska, "h264.mkv"}, {MovieFixtureKind::H264Mp4, "h264.mp4"},
                 {MovieFixtureKind::H264Raw, "h264.h264"},     {MovieFixtureKind::H264Flv, "h264.flv"},
                 {MovieFixtureKind::Vp9WebM, "vp9.webm"},      {MovieFixtureKind::Vp9Mp4, "vp9.mp4"},
                 {MovieFixtureKind::Vp9Ivf, "vp9.ivf"}};
    struct Case {
        const char* name;
        std::vector<MovieFixturePart> parts;
        uint64_t mostPixels;
        bool opens;
        size_t smallPictures; // 16 x 16, then 64 x 64
        size_t largePictures;
        std::string line;
    };
    const uint64_t standard = 1920 * 1080;
    const Case cases[] = {
        {"64 x 64 within exactly its budget", {large}, 64 * 64, true, 0, 10, ""},
        {"64 x 64 one pixel past its budget",
         {large},
         64 * 64 - 1,
         false,
         0,
         0,
         "cannot be played: its pictures are 64 x 64, more than the 4095 pixels a movie's picture may have"},
        {"grows to exactly its budget", {small, large}, 64 * 64, true, 10, 10, ""},
        {"grows one pixel past its budget",
         {small, large},
         64 * 64 - 1,
         true,
         10,
         0,
         "has pictures past 16384 a side or 4095 pixels from the middle of its stream; its pictures end there"},
        {"claims 16384 x 16112",
         {claims},
         standard,
         false,
         0,
         0,
         "cannot be played: its pictures are 16384 x 16112, more than the " + std::to_string(standard) +
             " pixels a movie's picture may have"},
        {"claims 16384 x 16112 from its second key frame",
         {small, claims},
         standard,
         true,
         10,
         0,
         "has pictures past 16384 a side or " + std::to_string(standard) +
             " pixels from the middle of its stream; its pictures end there"},
    };
    for (const auto& kind : kinds)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            const std::string file = dir.File(kind.name);
            ASSERT_TRUE(WriteMovieFixtureParts(file, kind.kind, c.parts));
            LogTextCapture log;
            auto source = CreateFFmpegMovieSource();
            MMovieRequest request;
            request.mostPixels = c.mostPixels;
            // What these rows prove is the size check's line; the stream information's budget of
            // processor time is another bound (its own test), which a slow build could spend first.
            request.streamInfoSeconds = 120;
            const bool opened = OpenMovie(*source, file, request);
            EXPECT_EQ(opened, c.opens);
            if (opened) {
                // Pictures of 64 x 64 and a decoder told of 16384 x 16112 (whose tables alone would
                // be 100 MB) cost little.
                ResetPeakMemory();
                const long memoryBefore = PeakMemoryMB();
                const Read read = ReadAll(*source);
                EXPECT_LT(PeakMemoryMB() - memoryBefore, 40) << "MB taken while it was read";
                const auto sized = [&](int side) {
                    return static_cast<size_t>(
                        std::count_if(read.pictures.begin(), read.pictures.end(),
                                      [&](const MMoviePicture& p) { return p.width == side && p.height == side; }));
                };
                EXPECT_EQ(sized(16), c.smallPictures);
                EXPECT_EQ(sized(64), c.largePictures);
                EXPECT_EQ(read.pictures.size(), c.smallPictures + c.largePictures);
            }
            EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + file + " " + c.line + "\n");
        }
}

// A VP9 decoder refuses a key frame's size past what it takes and then forgets any size: behind a
// container that states a small one, the stream information has none, and the movie opened to
// show nothing, without a word. It is refused at its open with its line naming the size the
// decoder refused, whatever the container states.
TEST(MovieSource, AKeyFramePastWhatTheDecoderTakesIsRefusedWhateverTheContainerStates)
{
    MovieTempDir dir;
    const MovieFixturePart claims{10, 16, 16, 16384, 16112}, plain{10, 16, 16};
    // The container's own statement of the size, rewritten to 16 x 16: an IVF header's two
    // little-endian 16-bit fields, a Matroska track's PixelWidth and PixelHeight (two bytes each).
    const auto ivf = [](std::vector<char> bytes) {
        for (int at : {12, 14}) {
            bytes[at] = 16;
            bytes[at + 1] = 0;
        }
        return bytes;
    };
    const auto matroska = [](std::vector<char> bytes) {
        for (const std::string& element : {std::string("\xB0\x82\x40\x00", 4), std::string("\xBA\x82\x3E\xF0", 4)}) {
            const auto at = std::search(bytes.begin(), bytes.end(), element.begin(), element.end());
            if (at != bytes.end()) {
                at[2] = 0;
                at[3] = 16;
            }
        }
        return bytes;
    };
    const auto same = [](std::vector<char> bytes) { return bytes; };
    struct Case {
        const char* name;
        MovieFixtureKind kind;
        MovieFixturePart part;
        std::function<std::vector<char>(std::vector<char>)> container;
        std::string line; // empty: it plays its ten pictures
    };
    MMovieRequest request;
    request.mostPixels = 1920 * 1080;
    // The size check's line, not the stream information's budget of processor time (a bound of its
    // own test), which a slow build could spend first.
    request.streamInfoSeconds = 120;
    const std::string standard = std::to_string(request.mostPixels);
    const std::string stated = "cannot be played: its pictures are 16384 x 16112, more than the " + standard +
                               " pixels a movie's picture may have";
    const std::string behind = stated;
    const Case cases[] = {
        {"VP9 in IVF stating 16 x 16", MovieFixtureKind::Vp9Ivf, claims, ivf, behind},
        {"VP9 in WebM stating 16 x 16", MovieFixtureKind::Vp9WebM, claims, matroska, behind},
        {"VP9 in IVF stating 16384 x 16112", MovieFixtureKind::Vp9Ivf, claims, same, stated},
        {"VP9 of 16 x 16 in IVF stating so", MovieFixtureKind::Vp9Ivf, plain, same, ""},
        // H.264's decoder keeps the size it refused: refused as its stream states it.
        {"H.264 in Matroska stating 16 x 16", MovieFixtureKind::H264Matroska, claims, matroska, stated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("movie");
        ASSERT_TRUE(WriteMovieFixtureParts(file, c.kind, {c.part}));
        const std::vector<char> bytes = c.container(ReadMovieBytes(file));
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        LogTextCapture log;
        auto source = CreateFFmpegMovieSource();
        const bool opened = OpenMovie(*source, file, request);
        EXPECT_EQ(opened, c.line.empty());
        if (opened) {
            EXPECT_EQ(ReadAll(*source).pictures.size(), 10u);
        }
        EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + file + " " + c.line + "\n");
    }
}

// Standard error (file descriptor 2) sent to a file while alive; Text() is what was written.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(std::string path) : m_path(std::move(path))
    {
        std::fflush(stderr);
        m_saved = dup(2);
        const int file = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 2);
        close(file);
    }
    ~StandardErrorCapture() { Restore(); }
    std::string Text()
    {
        Restore();
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void Restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_saved = -1;
};

// FFmpeg's own messages about a damaged movie, a file it cannot read or a muxer's advice write
// nothing to standard error; a fatal one reaches the engine's log, prefixed as FFmpeg prefixes it.
TEST(MovieSource, FFmpegMessagesGoQuietlyToTheLog)
{
    MovieTempDir dir;
    ASSERT_TRUE(WriteMovieFixture(dir.File("m.wmv"), MovieFixtureKind::Wmv2Asf, 10));
    std::vector<char> bytes = ReadMovieBytes(dir.File("m.wmv"));
    for (size_t i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 7)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::ofstream(dir.File("bad.wmv"), std::ios::binary).write(bytes.data(), bytes.size());
    std::ofstream(dir.File("text.mpg")) << "not a movie at all, just some words\n";

    LogTextCapture log;
    StandardErrorCapture error(dir.File("stderr.txt"));
    ASSERT_TRUE(WriteMovieFixture(dir.File("n.mpg"), MovieFixtureKind::Mpeg1, 3)); // the muxer's advice
    for (const char* name : {"bad.wmv", "text.mpg"}) {
        auto source = CreateFFmpegMovieSource();
        if (OpenMovie(*source, dir.File(name), {48000}))
            ReadAll(*source);
    }
    av_log(nullptr, AV_LOG_WARNING, "a warning\n");
    av_log(nullptr, AV_LOG_ERROR, "an error\n");
    av_log(nullptr, AV_LOG_FATAL, "a fatal one without a line end");
    // An address it names keeps no password; a message longer than its first buffer stays whole.
    av_log(nullptr, AV_LOG_FATAL, "cannot open 'http://user:SECRET@example.invalid/x.ts'\n");
    const std::string longMessage(3000, 'm');
    av_log(nullptr, AV_LOG_FATAL, "%s|end\n", longMessage.c_str());
    EXPECT_EQ(error.Text(), "");
    const std::string logged = log.Text();
    EXPECT_EQ(logged.find("warning"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("error"), std::string::npos) << logged;
    EXPECT_NE(logged.find("a fatal one without a line end\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\ncannot open 'http://example.invalid/x.ts'\n"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
    EXPECT_NE(logged.find("\n" + longMessage + "|end\n"), std::string::npos);
}

// A source whose player has stopped it reads, decodes and converts nothing more: its movie ends
// at once, and it is no trouble of the file, so the log says nothing.
TEST(MovieSource, AReadCalledOffEndsTheMovieWithoutALine)
{
    MovieTempDir dir;
    ASSERT_TRUE(WriteMovieFixture(dir.File("m.mpg"), MovieFixtureKind::Mpeg1, 250, 160, 96));
    ASSERT_GT(ReadMovieBytes(dir.File("m.mpg")).size(), 64000u); // more than the reader buffers
    std::atomic<bool> cancel{false};
    MMovieRequest request;
    request.soundRate = 48000;
    request.cancel = &cancel;
    LogTextCapture log;
    auto source = CreateFFmpegMovieSource();
    ASSERT_TRUE(OpenMovie(*source, dir.File("m.mpg"), request));
    ASSERT_EQ(source->Next().kind, MMovieItem::Kind::Picture);
    cancel = true;
    EXPECT_EQ(ReadAll(*source).items, 0);
    EXPECT_EQ(log.Text(), "");
}

// A picture stamped far past the movie's stated length (hours here) is dropped with the movie's
// one line, rather than waited for: what lies within the length plays, then the movie ends.
TEST(MovieSource, PicturesStampedFarPastTheEndAreDropped)
{
    MovieTempDir dir;
    ASSERT_TRUE(WriteMovieFixture(dir.File("m.mp4"), MovieFixtureKind::Mpeg4Mp4, 25));
    std::vector<char> bytes = ReadMovieBytes(dir.File("m.mp4"));
    // The time table's one entry (every picture lasts as long): each now lasts 2^31 - 1 units,
    // while the track's and the movie's stated lengths stay a second.
    const std::string stts = "stts";
    const auto at = std::search(bytes.begin(), bytes.end(), stts.begin(), stts.end());
    ASSERT_NE(at, bytes.end());
    const size_t entries = static_cast<size_t>(at - bytes.begin()) + 8;
    ASSERT_EQ(bytes[entries + 3], 1); // one entry: count, then duration
    const char longest[4] = {0x7F, -1, -1, -1};
    std::copy(longest, longest + 4, bytes.begin() + static_cast<std::ptrdiff_t>(entries + 8));
    std::ofstream(dir.File("late.mp4"), std::ios::binary).write(bytes.data(), bytes.size());

    LogTextCapture log;
    auto source = CreateFFmpegMovieSource();
    ASSERT_TRUE(OpenMovie(*source, dir.File("late.mp4"), {48000}));
    const Read read = ReadAll(*source);
    ASSERT_EQ(read.pictures.size(), 1u);
    EXPECT_EQ(read.pictures[0].time, 0.0);
    EXPECT_EQ(log.Text(), "movie: " + dir.File("late.mp4") + " has pictures stamped past its end; they are dropped\n");
}

// A movie whose sound cannot be played (a codec no decoder reads: a Matroska track's codec named
// anew) plays its pictures without it, and says so in one line.
TEST(MovieSource, SoundThatCannotBePlayedIsOneLineAndThePicturesPlay)
{
    MovieTempDir dir;
    const std::string file = dir.File("m.mkv");
    ASSERT_TRUE(WriteMovieFixture(file, MovieFixtureKind::H264MatroskaAac, 10, 16, 16));
    std::vector<char> bytes = ReadMovieBytes(file);
    const std::string codec = "A_AAC";
    const auto at = std::search(bytes.begin(), bytes.end(), codec.begin(), codec.end());
    ASSERT_NE(at, bytes.end());
    std::copy_n("A_QQQ", 5, at);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    LogTextCapture log;
    auto source = CreateFFmpegMovieSource();
    ASSERT_TRUE(OpenMovie(*source, file, {48000}));
    EXPECT_FALSE(source->HasSound());
    const Read read = ReadAll(*source);
    EXPECT_EQ(read.pictures.size(), 10u);
    EXPECT_EQ(read.soundFrames, 0u);
    EXPECT_EQ(log.Text(), "movie: " + file +
                              " has sound that cannot be played (no decoder for its codec); it plays "
                              "without it\n");
}

TEST(MovieSource, FactoryAndFake)
{
    SetMovieSourceFactory(nullptr);
    EXPECT_EQ(CreateMovieSource(), nullptr);
    InstallFFmpegMovieSource();
    EXPECT_NE(CreateMovieSource(), nullptr);
    SetMovieSourceFactory(nullptr);

    MFakeMovieSource fake;
    fake.openable = {"a.mpg"};
    EXPECT_FALSE(fake.Open(-1, "b.mpg", {44100}));
    EXPECT_TRUE(fake.Open(-1, "a.mpg", {44100}));
    EXPECT_EQ(fake.openedRequest.soundRate, 44100u);
    fake.items.push_back(MFakeMovieSource::MakePicture(4, 4, 0.0, 0xFFFF0000, 0xFF0000FF));
    MMovieItem item = fake.Next();
    ASSERT_EQ(item.kind, MMovieItem::Kind::Picture);
    EXPECT_TRUE(PixelNear(item.picture, 0, 0, 0xFFFF0000, 0));
    EXPECT_TRUE(PixelNear(item.picture, 3, 3, 0xFF0000FF, 0));
    EXPECT_EQ(fake.Next().kind, MMovieItem::Kind::End);
}

} // namespace
