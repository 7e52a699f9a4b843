// What a movie's header claims is held to its file and to the display: an index of more samples
// than the file can hold, more tracks than a movie has, a table larger than its box, pictures
// larger than the display's largest texture. Each is refused with the movie's one line, read on
// the decode thread while the frame loop keeps its pace and another movie plays on; and what it
// costs in memory stays small. Many plays in a row cost the main thread little.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/base/LogTextCapture.h"
#include "tests/base/PeakMemory.h"
#include "tests/base/ThreadSeconds.h"
#include "tests/movie/QuickTimeFixture.h"
#include "tools/moviegen/MovieFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace quicktime;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

// A 90 kHz time stamp of an MPEG stream's packet header, read and written in its five bytes.
uint64_t PesTime(const uint8_t* p)
{
    return (static_cast<uint64_t>(p[0] >> 1) & 7) << 30 | static_cast<uint64_t>(p[1]) << 22 |
           static_cast<uint64_t>(p[2] >> 1) << 15 | static_cast<uint64_t>(p[3]) << 7 | p[4] >> 1;
}
void PutPesTime(uint8_t* p, uint64_t t)
{
    p[0] = static_cast<uint8_t>((p[0] & 0xF0) | ((t >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(t >> 22);
    p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(t >> 7);
    p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
}

// An MPEG stream whose packets from `from` seconds after the first on are stamped `gap` seconds
// later: a jump in its timestamps, its length stated past the jump.
std::vector<char> WithTimestampGap(std::vector<char> bytes, double from, double gap)
{
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    int64_t first = -1;
    for (size_t at = 0; at + 19 < bytes.size(); ++at) {
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1 || b[at + 3] < 0xC0 || b[at + 3] > 0xEF)
            continue;
        size_t h = at + 6;
        uint8_t* pts = nullptr;
        uint8_t* dts = nullptr;
        if ((b[h] & 0xC0) == 0x80) { // MPEG-2 packet header
            if (b[h + 1] & 0x80)
                pts = b + h + 3;
            if ((b[h + 1] & 0xC0) == 0xC0)
                dts = b + h + 8;
        } else { // MPEG-1: stuffing, a buffer size, then the stamps
            while (h < at + 22 && b[h] == 0xFF)
                ++h;
            if ((b[h] & 0xC0) == 0x40)
                h += 2;
            if ((b[h] & 0xE0) == 0x20)
                pts = b + h;
            if ((b[h] & 0xF0) == 0x30)
                dts = b + h + 5;
        }
        if (!pts)
            continue;
        const uint64_t t = PesTime(pts);
        if (first < 0)
            first = static_cast<int64_t>(t);
        if (t < static_cast<uint64_t>(first) + static_cast<uint64_t>(from * 90000))
            continue;
        const auto ticks = static_cast<uint64_t>(gap * 90000);
        PutPesTime(pts, t + ticks);
        if (dts)
            PutPesTime(dts, PesTime(dts) + ticks);
    }
    return bytes;
}

// An ASF movie whose sound (wmav2) states `rate` frames a second.
std::vector<char> WithSoundRate(std::vector<char> bytes, uint32_t rate)
{
    for (size_t at = 0; at + 8 <= bytes.size(); ++at) {
        if (bytes[at] == 0x61 && bytes[at + 1] == 0x01 && (bytes[at + 2] == 1 || bytes[at + 2] == 2) &&
            bytes[at + 3] == 0) {
            for (int i = 0; i < 4; ++i)
                bytes[at + 4 + i] = static_cast<char>(rate >> (8 * i));
            break;
        }
    }
    return bytes;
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
    ASSERT_TRUE(WriteMovieFixture(File("demo.mpg"), MovieFixtureKind::Mpeg1, 1500)); // 60 s
    ASSERT_TRUE(WriteMovieFixture(File("picture.mpg"), MovieFixtureKind::Mpeg1, 5)); // 16 x 16
    // Past the 4096 x 2160 pixels a picture may have, by a few pixels: from the start, and from
    // the second second of a movie of 16 x 16 pictures.
    ASSERT_TRUE(WriteMovieFixture(File("large.mpg"), MovieFixtureKind::Mpeg1, 2, 4094, 2176));
    ASSERT_TRUE(WriteMovieFixture(File("second.mpg"), MovieFixtureKind::Mpeg1, 25));
    std::vector<char> grows = ReadMovieBytes(File("second.mpg"));
    const std::vector<char> large = ReadMovieBytes(File("large.mpg"));
    grows.insert(grows.end(), large.begin(), large.end());
    // The same in the codecs whose stream headers state their size: a second of 16 x 16 H.264
    // pictures whose second key frame claims 16384 x 16112 (a decoder sizes its tables by that),
    // and a VP9 key frame claiming it behind an IVF header stating 16 x 16.
    const MovieFixturePart second{25, 16, 16}, claims{25, 16, 16, 16384, 16112};
    ASSERT_TRUE(WriteMovieFixtureParts(File("grows.mkv"), MovieFixtureKind::H264Matroska, {second, claims}));
    ASSERT_TRUE(WriteMovieFixtureParts(File("claims.ivf"), MovieFixtureKind::Vp9Ivf, {claims}));
    // A picture claiming it where no container states a size (an FLV file's stream is found only
    // as the file is read), and ten seconds of pictures without a key frame to start from.
    const MovieFixturePart claimsOnce{1, 16, 16, 16384, 16112};
    ASSERT_TRUE(WriteMovieFixtureParts(File("claims.flv"), MovieFixtureKind::H264Flv, {claimsOnce}));
    ASSERT_TRUE(WriteMovieFixtureParts(File("claims.h264"), MovieFixtureKind::H264Raw, {claimsOnce}));
    MovieFixturePart unseen{250, 16, 16};
    unseen.keyFrame = false;
    ASSERT_TRUE(WriteMovieFixtureParts(File("unseen.mkv"), MovieFixtureKind::H264Matroska, {unseen}));
    std::vector<char> claimsBehindItsHeader = ReadMovieBytes(File("claims.ivf"));
    for (int at : {12, 14}) { // the header's width and height, little-endian
        claimsBehindItsHeader[at] = 16;
        claimsBehindItsHeader[at + 1] = 0;
    }
    // Five pictures, then five more 50,000 s later (a transport stream stamps each picture).
    ASSERT_TRUE(WriteMovieFixture(File("ten.ts"), MovieFixtureKind::Mpeg1Ts, 10));
    const std::vector<char> gap = WithTimestampGap(ReadMovieBytes(File("ten.ts")), 0.2, 50000.0);
    // A second of pictures whose sound says 999 frames a second: decoded, and refused by the
    // engine's lowest rate.
    ASSERT_TRUE(WriteMovieFixture(File("tone.asf"), MovieFixtureKind::Wmv2Asf, 25));
    const std::vector<char> refusedSound = WithSoundRate(ReadMovieBytes(File("tone.asf")), 999);
    const auto text = [](const std::vector<char>& bytes) { return std::string(bytes.begin(), bytes.end()); };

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
    // Sound indexed by chunks, 40 of 0x7FFFFFFF samples each, behind QuickTime's data handler.
    Track chunks;
    chunks.sound = true;
    chunks.dataHandler = true;
    std::string offsets;
    for (int i = 0; i < 40; ++i)
        offsets += Big32(36);
    chunks.extraTables = FullBox("stco", 0, Big32(40) + offsets) +
                         FullBox("stsc", 0, Big32(1) + Big32(1) + Big32(0x7FFFFFFF) + Big32(1));
    // 85,000,000 one-byte samples stated again where the demuxer reads it too: in the track's user
    // data, in four edit boxes in it, and (the control) in the sample table.
    const std::string lateSizes = FullBox("stsz", 0, Big32(1) + Big32(85000000));
    Track userData;
    userData.userData = Box("udta", lateSizes);
    Track nested;
    nested.userData = Box("udta", Box("edts", Box("edts", Box("edts", Box("edts", lateSizes)))));
    Track sampleTable;
    sampleTable.extraTables = lateSizes;
    // A sync table of a billion entries in the sample description's own boxes, which the demuxer
    // reads after the description's fixed fields.
    Track inDescription;
    inDescription.entryBoxes = Box("glbl", FullBox("stss", 0, Big32(1u << 30)));
    // Nested in edit boxes in the user data so that the claim is the deepest box the demuxer
    // reads (depth 10: the movie box is at 0, the track at 1, its user data at 2), and one deeper,
    // which it reads no more.
    const auto nestedTo = [&](int depth) {
        std::string box = lateSizes;
        for (int d = depth - 1; d >= 3; --d)
            box = Box("edts", box);
        Track t;
        t.userData = Box("udta", box);
        return t;
    };
    // Tables at their edge: exactly full, and claiming one entry more than they hold.
    const auto table = [](const char* type, uint32_t count) {
        Track t;
        t.extraTables = FullBox(type, 0, Big32(count) + Big32(36) + Big32(37));
        return t;
    };
    // Fragment runs of as many samples as the file has bytes (the track's 25 included), and one more.
    const auto fragmented = [](int64_t beyond) {
        const auto movie = [](uint32_t count) {
            return Movie({Track{}}, 4096,
                         Box("moof", Box("traf", FullBox("tfhd", 0, Big32(1)) + FullBox("trun", 0, Big32(count)))));
        };
        const size_t size = movie(0).size();
        return movie(static_cast<uint32_t>(static_cast<int64_t>(size) - 25 + beyond));
    };
    const std::string cmov = Movie({Track{}}, 4096, Box("moov", Box("cmov", std::string(32, '\0'))));

    struct Case {
        const char* name;
        std::string file; // written unless empty
        const char* movie;
        uint32_t largestPicture;
        std::string line;        // the movie's line after its path; empty: none
        double playsAtLeast = 0; // seconds of its own it plays on the steady clock
    };
    const std::string one = Movie({big}), two = Movie({half, half}), many = Movie(std::vector<Track>(1000));
    const std::string sounds = Movie({sound}), sync = Movie({syncTable}),
                      fragmentedBig = Movie({Track{}}, 4096, fragments);
    const std::string chunked = Movie({chunks}), inUserData = Movie({userData}), inEdits = Movie({nested}),
                      inSampleTable = Movie({sampleTable});
    const std::string atFileSize = fragmented(0), pastFileSize = fragmented(1);
    const auto size = [](const std::string& bytes) { return std::to_string(bytes.size()); };
    const auto refused = [](const std::string& why) { return "cannot be played: " + why; };
    const Case cases[] = {
        {"80,000,000 one-byte samples in one chunk", one, "one.mov", 16384,
         refused("a track claims 80000000 samples of 1 byte, more than its " + size(one) + " bytes can hold")},
        {"two tracks of 40,000,000", two, "two.mp4", 16384,
         refused("a track claims 40000000 samples of 1 byte, more than its " + size(two) + " bytes can hold")},
        {"1,000 tracks", many, "many.mov", 16384, refused("it has 1000 tracks, more than the 64 a movie may have")},
        {"65 tracks", Movie(std::vector<Track>(65)), "tracks65.mov", 16384,
         refused("it has 65 tracks, more than the 64 a movie may have")},
        {"64 tracks", Movie(std::vector<Track>(64)), "tracks64.mov", 16384, ""},
        {"sound chunks of 4,000,000,000 samples", sounds, "sound.mov", 16384,
         refused("a track claims 4000000000 samples of sound in its chunks, more than its " + size(sounds) +
                 " bytes can hold")},
        {"40 sound chunks of 0x7FFFFFFF samples behind a data handler", chunked, "chunked.mov", 16384,
         refused("a track claims 85899345880 samples of sound in its chunks, more than its " + size(chunked) +
                 " bytes can hold")},
        {"85,000,000 samples in the sample table", inSampleTable, "stbl.mov", 16384,
         refused("a track claims 85000000 samples of 1 byte, more than its " + size(inSampleTable) +
                 " bytes can hold")},
        {"85,000,000 samples in the track's user data", inUserData, "udta.mov", 16384,
         refused("a track claims 85000000 samples of 1 byte, more than its " + size(inUserData) + " bytes can hold")},
        {"85,000,000 samples in four edit boxes in the user data", inEdits, "edts.mov", 16384,
         refused("a track claims 85000000 samples of 1 byte, more than its " + size(inEdits) + " bytes can hold")},
        {"a sync table of a billion entries in a sample description's own boxes", Movie({inDescription}), "stsd.mov",
         16384, refused("its 'stss' table claims 1073741824 entries, more than its box holds")},
        {"85,000,000 samples at depth 10, the deepest read", Movie({nestedTo(10)}), "depth10.mov", 16384,
         refused("a track claims 85000000 samples of 1 byte, more than its " + size(Movie({nestedTo(10)})) +
                 " bytes can hold")},
        {"85,000,000 samples at depth 11, past the deepest read", Movie({nestedTo(11)}), "depth11.mov", 16384, ""},
        {"a sync table of a billion entries", sync, "sync.mov", 16384,
         refused("its 'stss' table claims 1073741824 entries, more than its box holds")},
        {"a sync table exactly full", Movie({table("stss", 2)}), "stss2.mov", 16384, ""},
        {"a sync table one entry over", Movie({table("stss", 3)}), "stss3.mov", 16384,
         refused("its 'stss' table claims 3 entries, more than its box holds")},
        {"a chunk table exactly full", Movie({table("stco", 2)}), "stco2.mov", 16384, ""},
        {"a chunk table one entry over", Movie({table("stco", 3)}), "stco3.mov", 16384,
         refused("its 'stco' table claims 3 entries, more than its box holds")},
        {"a compressed header", cmov, "cmov.mov", 16384,
         refused("its header is compressed, and only plain headers are read")},
        {"fragments of 80,000,000 samples", fragmentedBig, "fragments.mp4", 16384,
         refused("its tracks claim 80000025 samples together, more than its " + size(fragmentedBig) +
                 " bytes can hold")},
        {"fragments of as many samples as the file's bytes", atFileSize, "runs.mp4", 16384, ""},
        {"fragments of one sample more", pastFileSize, "runs1.mp4", 16384,
         refused("its tracks claim " + std::to_string(pastFileSize.size() + 1) + " samples together, more than its " +
                 size(pastFileSize) + " bytes can hold")},
        // Matroska's demuxer fails its open at the stream past the bound; 65 open and are counted.
        {"70 Matroska tracks", MatroskaTracks(70), "tracks.mkv", 16384, refused("it has more than 64 streams")},
        {"65 Matroska tracks", MatroskaTracks(65), "tracks65.mkv", 16384, refused("it has more than 64 streams")},
        {"pictures larger than the display", "", "picture.mpg", 8,
         refused("its pictures are 16 x 16, larger than the display takes (8 a side)")},
        {"pictures of more pixels than a picture may have", "", "large.mpg", 16384,
         refused("its pictures are 4094 x 2176, more than the 8847360 pixels a movie's picture may have")},
        {"pictures that grow past them in the second second", text(grows), "grows.mpg", 16384,
         "has pictures past 16384 a side or 8847360 pixels from the middle of its stream; its pictures end there", 0.9},
        {"H.264 pictures claiming 16384 x 16112 from their second key frame", "", "grows.mkv", 16384,
         "has pictures past 16384 a side or 8847360 pixels from the middle of its stream; its pictures end there", 0.9},
        {"a VP9 key frame claiming 16384 x 16112 behind a header of 16 x 16", text(claimsBehindItsHeader), "claims.ivf",
         16384, refused("its pictures are 16384 x 16112, more than the 8847360 pixels a movie's picture may have")},
        {"H.264 in FLV claiming 16384 x 16112", "", "claims.flv", 16384,
         refused("its pictures are 16384 x 16112, more than the 8847360 pixels a movie's picture may have")},
        {"raw H.264 claiming 16384 x 16112", "", "claims.h264", 16384,
         refused("its pictures are 16384 x 16112, more than the 8847360 pixels a movie's picture may have")},
        {"10 s of pictures without a key frame", "", "unseen.mkv", 16384,
         refused("its first 5 s of pictures (125 packets) decode to none")},
        {"a jump of 50,000 s in its timestamps", text(gap), "gap.ts", 16384, ""},
        {"sound of 999 frames a second", text(refusedSound), "rate.asf", 16384,
         "has sound frames without valid settings; their sound is dropped", 0.9},
    };
    MFakeDisplayDevice device(640, 480);
    MSoundMixer mixer(0, 48000); // a mixer that nobody pulls: its movies' sound is dry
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
        MMoviePlayer player(&device, &mixer);
        LogTextCapture log;
        ResetPeakMemory();
        const long memoryBefore = PeakMemoryMB();
        const size_t demoUploads = device.uploads.size();
        // The frame loop: a frame every 20 ms, each of them short, until the movie is refused or
        // ends.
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
        EXPECT_FALSE(player.IsPlaying()) << "not ended within 10 s";
        EXPECT_GE(SecondsSince(start), c.playsAtLeast) << "its pictures ran ahead of their times";
        EXPECT_LT(longestFrame, 0.05);
        EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + File(c.movie) + " " + c.line + "\n");
        EXPECT_LT(PeakMemoryMB() - memoryBefore, 100) << "MB taken while it was opened";
        device.maxTextureSide = 16384;
        // The other movie went on meanwhile: it shows a picture within 5 s, however loaded the
        // machine (a picture every 40 ms when it keeps up).
        for (const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
             device.uploads.size() == demoUploads && Clock::now() < until;) {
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
