// What a small movie file may cost, whatever it claims: the streams that will play are chosen and
// their stated sizes checked before anything is decoded, every other stream discarded; a picture
// stream whose packets all fail ends after a bounded run of them; the player never stages a
// picture past its budget; and the runs let go of that are still ending are held to a budget
// that a new open waits for, whatever the script calls meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "src/core/base/MRegularFile.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayback.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/core/sound/MSoundMixer.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/base/LogTextCapture.h"
#include "tests/base/PeakMemory.h"
#include "tests/base/ThreadSeconds.h"
#include "tools/moviegen/MovieFixture.h"
#include "tests/movie/MovieTempDir.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;
// How long a wait for what the code does may take before the test fails rather than hangs: what
// the tests prove is counted (pictures, runs, packets, the threads' processor time), never timed
// on the wall clock, which four runs at once on two busy cores stretch many times over.
constexpr auto kHangMargin = std::chrono::seconds(60);

// Writes `muxer`'s file at `out` with one track for each of `inputs` (the picture stream of each
// movie file, packets copied as they are): a movie of many tracks, each stating what its own
// movie states.
bool WriteTracks(const std::string& out, const char* muxer, const std::vector<std::string>& inputs)
{
    std::vector<AVFormatContext*> ins;
    const auto closeAll = [&] {
        for (AVFormatContext*& in : ins)
            avformat_close_input(&in);
    };
    for (const std::string& input : inputs) {
        AVFormatContext* in = nullptr;
        if (avformat_open_input(&in, input.c_str(), nullptr, nullptr) < 0 || in->nb_streams < 1) {
            avformat_close_input(&in);
            closeAll();
            return false;
        }
        ins.push_back(in);
    }
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, muxer, out.c_str()) < 0) {
        closeAll();
        return false;
    }
    bool ok = true;
    for (AVFormatContext* in : ins) {
        AVStream* stream = avformat_new_stream(format, nullptr);
        ok = ok && stream && avcodec_parameters_copy(stream->codecpar, in->streams[0]->codecpar) >= 0;
        if (stream) {
            stream->codecpar->codec_tag = 0;
            stream->time_base = in->streams[0]->time_base;
        }
    }
    ok = ok && avio_open(&format->pb, out.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    AVPacket* packet = av_packet_alloc();
    for (size_t n = 0; n < ins.size() && ok; ++n) {
        while (ok && av_read_frame(ins[n], packet) >= 0) {
            if (packet->stream_index == 0) {
                av_packet_rescale_ts(packet, ins[n]->streams[0]->time_base, format->streams[n]->time_base);
                packet->stream_index = static_cast<int>(n);
                packet->pos = -1;
                ok = av_interleaved_write_frame(format, packet) >= 0;
            }
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    ok = ok && av_write_trailer(format) >= 0;
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    closeAll();
    return ok;
}

struct Read {
    size_t pictures = 0;
    size_t items = 0;
    size_t soundFrames = 0;
};

Read ReadAll(MMovieSource& source)
{
    Read read;
    for (MMovieItem item = source.Next(); item.kind != MMovieItem::Kind::End; item = source.Next()) {
        ++read.items;
        read.pictures += item.kind == MMovieItem::Kind::Picture;
        read.soundFrames += item.sound.samples.size() / 2;
    }
    return read;
}

// A movie of many picture tracks, each stating 16384 x 16112 (a decoder sizes its tables by that,
// some 100 MB each), or one small track first and the rest claiming: the claim is refused before
// the stream information is read (a budget of no time at all to read it shows it is not read),
// and a track not chosen to play is never decoded.
TEST(MovieBudget, ManyTracksClaimingLargePicturesAreRefusedBeforeAnyDecode)
{
    MovieTempDir dir;
    const MovieFixturePart claims{5, 16, 16, 16384, 16112}, small{5, 16, 16};
    ASSERT_TRUE(WriteMovieFixtureParts(dir.File("claims.mkv"), MovieFixtureKind::H264Matroska, {claims}));
    ASSERT_TRUE(WriteMovieFixtureParts(dir.File("small.mkv"), MovieFixtureKind::H264Matroska, {small}));
    const std::string claimsFile = dir.File("claims.mkv"), smallFile = dir.File("small.mkv");
    const std::string refused =
        "cannot be played: its pictures are 16384 x 16112, more than the 8847360 pixels a "
        "movie's picture may have";
    struct Case {
        const char* name;
        const char* file;
        const char* muxer;
        std::vector<std::string> tracks;
        double streamInfoSeconds;
        std::string line; // after the path; empty: none
        size_t pictures;  // read when it opens
    };
    const Case cases[] = {
        {"8 Matroska tracks claiming", "eight.mkv", "matroska", std::vector<std::string>(8, claimsFile), 0.0, refused,
         0},
        {"64 Matroska tracks claiming", "many.mkv", "matroska", std::vector<std::string>(64, claimsFile), 0.0, refused,
         0},
        {"8 MP4 tracks claiming", "eight.mp4", "mp4", std::vector<std::string>(8, claimsFile), 0.0, refused, 0},
        {"a small track, then 7 claiming",
         "first.mkv",
         "matroska",
         {smallFile, claimsFile, claimsFile, claimsFile, claimsFile, claimsFile, claimsFile, claimsFile},
         5.0,
         "",
         5},
        // The budget for reading the stream information is met at once: the movie is refused there.
        {"a small track, then 7 claiming, no time to read",
         "first.mkv",
         "matroska",
         {smallFile, claimsFile, claimsFile, claimsFile, claimsFile, claimsFile, claimsFile, claimsFile},
         0.0,
         "cannot be played: reading its stream information took more than 0 s of decoding",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.file);
        ASSERT_TRUE(WriteTracks(file, c.muxer, c.tracks));
        LogTextCapture log;
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        auto source = CreateFFmpegMovieSource();
        ASSERT_NE(source, nullptr);
        MMovieRequest request;
        request.streamInfoSeconds = c.streamInfoSeconds;
        const bool opened = OpenMovie(*source, file, request);
        EXPECT_EQ(opened, c.pictures > 0);
        if (opened)
            EXPECT_EQ(ReadAll(*source).pictures, c.pictures);
        EXPECT_LT(PeakMemoryMB() - before, 40) << "MB taken to open and read it";
        EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + file + " " + c.line + "\n");
    }
}

// A raw H.264 stream whose slices, in runs, cannot be decoded (each refers to a picture parameter
// set that cannot exist): `runs` alternates the slices damaged and those left whole, from the
// first slice on. Empty when the stream has fewer slices.
std::vector<char> WithFailingSlices(std::vector<char> bytes, const std::vector<int>& runs)
{
    int slice = 0, end = 0;
    for (int run : runs)
        end += run;
    for (size_t at = 0; at + 7 < bytes.size() && slice < end; ++at) {
        if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1)
            continue;
        const int type = bytes[at + 3] & 0x1F;
        if (type != 1 && type != 5)
            continue;
        int first = 0;
        size_t run = 0;
        while (first + runs[run] <= slice)
            first += runs[run++];
        if (run % 2 == 0) {
            // first_mb_in_slice 0, slice type 0, pps_id 256: past the 256 a stream may have.
            bytes[at + 4] = static_cast<char>(0xC0);
            bytes[at + 5] = static_cast<char>(0x20);
            bytes[at + 6] = static_cast<char>(0x3F);
        }
        ++slice;
    }
    return slice == end ? bytes : std::vector<char>{};
}

// A picture stream whose packets fail one after another before its first picture: a run of 31
// is played through, and the 32nd in a row ends the pictures before the rest of the file is read,
// the movie refused with one line. A packet that decodes but shows no picture yet (a predicted
// picture whose key frame is missing) starts the run again: 31 failing around it on each side
// still play. Counted, not timed.
TEST(MovieBudget, APictureStreamWhosePacketsAllFailEndsAfterABoundedRun)
{
    MovieTempDir dir;
    // Two pictures whose key frame is filler: one packet (the raw stream's parser joins the
    // filler to the predicted picture after it) that decodes to no picture.
    MovieFixturePart unseen{2, 16, 16};
    unseen.keyFrame = false;
    const MovieFixturePart good{10, 16, 16};
    const auto failing = [](int frames) { return MovieFixturePart{frames, 16, 16}; };
    struct Case {
        const char* name;
        std::vector<MovieFixturePart> parts;
        std::vector<int> runs; // slices damaged, then left whole, and so on
        size_t pictures;
        std::string line;
    };
    const std::string file = dir.File("raw.h264");
    const std::string refused =
        "cannot be played: its first 32 picture packets in a row cannot be decoded, and it has shown no picture";
    const Case cases[] = {
        {"31 failing packets, then pictures", {failing(31), good}, {31}, 10, ""},
        {"32 failing packets", {failing(32), good}, {32}, 0, refused},
        {"31 failing, one showing no picture yet, 31 failing, then pictures",
         {failing(31), unseen, failing(31), good},
         {31, 1, 31},
         10,
         ""},
        {"31 failing, one showing no picture yet, 32 failing",
         {failing(31), unseen, failing(32), good},
         {31, 1, 32},
         0,
         refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteMovieFixtureParts(file, MovieFixtureKind::H264Raw, c.parts));
        const std::vector<char> bytes = WithFailingSlices(ReadMovieBytes(file), c.runs);
        ASSERT_FALSE(bytes.empty());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        LogTextCapture log;
        auto source = CreateFFmpegMovieSource();
        // The open decodes up to the first picture: a stream refused before it is refused there.
        const bool opened = OpenMovie(*source, file, MMovieRequest{});
        EXPECT_EQ(opened, c.pictures > 0);
        if (opened) {
            EXPECT_EQ(ReadAll(*source).pictures, c.pictures);
            EXPECT_EQ(source->Next().kind, MMovieItem::Kind::End);
        }
        EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + file + " " + c.line + "\n");
    }
}

// A size that no container states, claimed by the stream's own headers: an FLV file's H.264
// stream (found only as the file is read) or a raw H.264 stream. The library reads the stream
// information without decoding a picture, and the movie's own decoder meets the claim at the open
// before it sizes anything by it: a one-picture file claiming 16384 x 16112 (H.264's tables alone
// would be 100 MB, its pictures 400 MB more) is refused with one line, in an empty game's memory
// and a small part of a second of the opening thread's processor time. The same files of 16 x 16
// play.
TEST(MovieBudget, AClaimNoContainerStatesIsRefusedAtTheOpen)
{
    MovieTempDir dir;
    const MovieFixturePart claims{1, 16, 16, 16384, 16112}, plain{1, 16, 16};
    const std::string refused =
        "cannot be played: its pictures are 16384 x 16112, more than the 8847360 pixels a movie's picture may have";
    const struct Case {
        const char* name;
        const char* file;
        MovieFixtureKind kind;
        MovieFixturePart part;
        std::string line; // after the path; empty: it plays its picture
    } cases[] = {
        {"H.264 in FLV claiming 16384 x 16112", "claims.flv", MovieFixtureKind::H264Flv, claims, refused},
        {"raw H.264 claiming 16384 x 16112", "claims.h264", MovieFixtureKind::H264Raw, claims, refused},
        {"H.264 in FLV of 16 x 16", "plain.flv", MovieFixtureKind::H264Flv, plain, ""},
        {"raw H.264 of 16 x 16", "plain.h264", MovieFixtureKind::H264Raw, plain, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.file);
        ASSERT_TRUE(WriteMovieFixtureParts(file, c.kind, {c.part}));
        LogTextCapture log;
        // The module's load (the first row's) is not the open's: it is counted by neither bound.
        auto source = CreateFFmpegMovieSource();
        ASSERT_NE(source, nullptr);
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        const double start = ThreadSeconds();
        const bool opened = OpenMovie(*source, file, MMovieRequest{48000});
        EXPECT_LT(ThreadSeconds() - start, 0.5) << "seconds of processor time taken to open it";
        EXPECT_EQ(opened, c.line.empty());
        if (opened)
            EXPECT_EQ(ReadAll(*source).pictures, 1u);
        EXPECT_LT(PeakMemoryMB() - before, 40) << "MB taken to open it";
        EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + file + " " + c.line + "\n");
    }
}

// A picture stream with no key frame to start from decodes each packet to no picture. Once its
// first 5 s of packets (125 at its 25 a second) have shown none, its pictures end with one line:
// the movie is refused at its open, or its sound plays on. A key frame as the 125th packet still
// starts the pictures; as the 126th it comes too late. Counted, not timed.
TEST(MovieBudget, APictureStreamWithoutAKeyFrameEndsAfterItsFirstSeconds)
{
    MovieTempDir dir;
    const auto unseen = [](int frames) {
        MovieFixturePart part{frames, 16, 16};
        part.keyFrame = false;
        return part;
    };
    const MovieFixturePart good{10, 16, 16};
    const std::string none = "its first 5 s of pictures (125 packets) decode to none";
    const struct Case {
        const char* name;
        MovieFixtureKind kind;
        std::vector<MovieFixturePart> parts;
        size_t pictures;
        double soundSeconds; // at least; 0: none
        std::string line;    // after the path; empty: none
    } cases[] = {
        {"124 packets without a key frame, then one", MovieFixtureKind::H264Matroska, {unseen(124), good}, 10, 0, ""},
        {"125 packets without a key frame, then one",
         MovieFixtureKind::H264Matroska,
         {unseen(125), good},
         0,
         0,
         "cannot be played: " + none},
        {"10 s without a key frame", MovieFixtureKind::H264Matroska, {unseen(250)}, 0, 0, "cannot be played: " + none},
        {"10 s without a key frame, with sound",
         MovieFixtureKind::H264Mp4Aac,
         {unseen(250)},
         0,
         9.9,
         "has shown no picture: " + none + "; its pictures end there, its sound plays on"},
        // A transport stream states its sound's settings only in its packets.
        {"10 s without a key frame, with sound, in a transport stream",
         MovieFixtureKind::H264TsAac,
         {unseen(250)},
         0,
         9.9,
         "has shown no picture: " + none + "; its pictures end there, its sound plays on"},
    };
    constexpr uint32_t kRate = 48000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.kind == MovieFixtureKind::H264Mp4Aac  ? "movie.mp4"
                                          : c.kind == MovieFixtureKind::H264TsAac ? "movie.ts"
                                                                                  : "movie.mkv");
        ASSERT_TRUE(WriteMovieFixtureParts(file, c.kind, c.parts));
        LogTextCapture log;
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        auto source = CreateFFmpegMovieSource();
        const bool opened = OpenMovie(*source, file, MMovieRequest{kRate});
        EXPECT_EQ(opened, c.pictures > 0 || c.soundSeconds > 0);
        if (opened) {
            const Read read = ReadAll(*source);
            EXPECT_EQ(read.pictures, c.pictures);
            EXPECT_GE(read.soundFrames, static_cast<size_t>(c.soundSeconds * kRate));
        }
        EXPECT_LT(PeakMemoryMB() - before, 40) << "MB taken to open and read it";
        EXPECT_EQ(log.Text(), c.line.empty() ? "" : "movie: " + file + " " + c.line + "\n");
    }
}

// The player holds pictures to its own budget in pixels (4096 x 2160), whatever a source lets
// through: a picture of one column more is never staged, and the movie's texture is made at the
// next picture's size.
TEST(MovieBudget, APicturePastThePlayersBudgetIsNeverStaged)
{
    const struct Case {
        const char* name;
        int width, height;
        bool staged;
    } cases[] = {
        {"4096 x 2160, exactly the budget", 4096, 2160, true},
        {"4097 x 2160, one column past it", 4097, 2160, false},
        {"2160 x 4097, one row past it", 2160, 4097, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MFakeDisplayDevice device(640, 480);
        std::atomic<double> now{0.0};
        MMoviePlayback player(&device, nullptr, [&now] { return now.load(); });
        auto source = std::make_unique<MFakeMovieSource>();
        source->items.push_back(MFakeMovieSource::MakePicture(c.width, c.height, 0.0, kRed, kBlue));
        source->items.push_back(MFakeMovieSource::MakePicture(4, 4, 1.0, kGreen, kGreen));
        player.Play(std::move(source));
        const auto updateUntil = [&](auto done) {
            for (const Clock::time_point until = Clock::now() + kHangMargin; !done();) {
                if (Clock::now() > until)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                player.Update();
            }
            return true;
        };
        if (c.staged)
            ASSERT_TRUE(updateUntil([&] { return !device.uploads.empty(); }));
        now = 1.0;
        ASSERT_TRUE(updateUntil([&] { return !player.IsPlaying(); }));
        const size_t large = static_cast<size_t>(c.width) * c.height * 4;
        size_t largeUploads = 0;
        for (const auto& up : device.uploads)
            largeUploads += up.bytes.size() == large;
        EXPECT_EQ(largeUploads, c.staged ? 1u : 0u);
        EXPECT_EQ(player.GetWidth(), c.staged ? c.width : 4);
        EXPECT_EQ(player.GetHeight(), c.staged ? c.height : 4);
    }
}

// A source whose open waits at a gate the test opens: runs let go of while it waits are still
// ending, as long as the test wants.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int made = 0;  // sources made (opens begun)
    int alive = 0; // sources not yet let go

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, kHangMargin, [&] { return open; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    template <class F>
    bool Until(F done)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kHangMargin, [&] { return done(); });
    }
    int Made()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return made;
    }
};
std::shared_ptr<Gate> g_gate;

class GatedSource : public MMovieSource {
public:
    GatedSource() : m_gate(g_gate)
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        ++m_gate->made;
        ++m_gate->alive;
        m_gate->changed.notify_all();
    }
    ~GatedSource() override
    {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        --m_gate->alive;
        m_gate->changed.notify_all();
    }
    bool Open(int fd, const std::string&, const MMovieRequest&) override
    {
        CloseRegularFile(fd);
        m_gate->Wait();
        return true;
    }
    bool HasPicture() const override { return true; }
    bool HasSound() const override { return false; }
    MMovieItem Next() override
    {
        if (m_next >= 2)
            return {};
        return MFakeMovieSource::MakePicture(2, 2, 0.04 * m_next++, kBlue, kBlue);
    }
    static std::unique_ptr<MMovieSource> Make() { return std::make_unique<GatedSource>(); }

private:
    std::shared_ptr<Gate> m_gate;
    int m_next = 0;
};

bool WaitForNoEndingRuns()
{
    for (const Clock::time_point until = Clock::now() + kHangMargin; MMoviePlayback::CountEndingRuns() > 0;) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// With four runs let go of still ending (their opens held at the gate), a new play waits: no
// thread is made for it, however many frames pass, and the movie counts as playing; past two
// seconds of the player's clock it says so in one line. Every call at that step: a stop, two,
// another play, a play and a stop in one frame, a stop and a play, the player released. Once a
// run has ended, the waiting play (if still asked for) opens and plays. Run under ASan and TSan.
TEST(MovieBudget, ANewOpenWaitsWhileTheEndingRunsFillTheirBudget)
{
    MovieTempDir dir;
    const std::string file = dir.File("gated");
    std::ofstream(file) << "movie";
    enum class Call { None, Stop, StopTwice, PlayAnother, PlayAnotherThenStop, StopThenPlayAnother, Release };
    const struct Case {
        const char* name;
        Call call;
        bool plays; // a movie plays once the gate opens
    } cases[] = {
        {"no call", Call::None, true},
        {"stop", Call::Stop, false},
        {"stop twice", Call::StopTwice, false},
        {"another play", Call::PlayAnother, true},
        {"another play and a stop in one frame", Call::PlayAnotherThenStop, false},
        {"a stop and another play in one frame", Call::StopThenPlayAnother, true},
        {"the player released", Call::Release, false},
    };
    ASSERT_TRUE(WaitForNoEndingRuns());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_gate = std::make_shared<Gate>();
        const std::shared_ptr<Gate> gate = g_gate;
        MFakeDisplayDevice device(640, 480);
        std::atomic<double> now{0.0};
        auto player = std::make_unique<MMoviePlayback>(&device, nullptr, [&now] { return now.load(); });
        const auto play = [&] {
            int error = 0;
            struct stat info {};
            const int fd = OpenRegularFileForReading(file.c_str(), error, info);
            ASSERT_GE(fd, 0);
            player->Play(&GatedSource::Make, fd, file, MMovieRequest{});
        };
        // Four plays, each opened on its thread and stopped: four runs ending.
        for (int i = 0; i < 4; ++i) {
            play();
            player->Update();
            player->Stop();
        }
        ASSERT_EQ(MMoviePlayback::CountEndingRuns(), 4u);
        ASSERT_TRUE(gate->Until([&] { return gate->made == 4; })) << "the four opens did not begin";
        LogTextCapture log;
        play();
        for (int frame = 0; frame < 10; ++frame) {
            player->Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(gate->Made(), 4) << "an open began past the budget";
        EXPECT_TRUE(player->IsPlaying());
        EXPECT_EQ(log.Text(), "");
        now = 2.5;
        player->Update();
        player->Update();
        EXPECT_EQ(log.Text(), "movie: " + file + " waits for 4 stopped movies to end before it opens\n");
        const auto callStart = Clock::now();
        switch (c.call) {
        case Call::None: break;
        case Call::Stop: player->Stop(); break;
        case Call::StopTwice:
            player->Stop();
            player->Stop();
            break;
        case Call::PlayAnother: play(); break;
        case Call::PlayAnotherThenStop:
            play();
            player->Stop();
            break;
        case Call::StopThenPlayAnother:
            player->Stop();
            play();
            break;
        case Call::Release: player.reset(); break;
        }
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - callStart).count(), 1.0) << "the call waited";
        if (player) {
            player->Update();
            EXPECT_EQ(gate->Made(), 4);
            EXPECT_EQ(player->IsPlaying(), c.plays);
        }
        gate->Open();
        ASSERT_TRUE(WaitForNoEndingRuns());
        if (c.plays) {
            for (const Clock::time_point until = Clock::now() + kHangMargin;
                 player->IsPlaying() && Clock::now() < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                now = now + 0.04;
                player->Update();
            }
            EXPECT_FALSE(player->IsPlaying());
            EXPECT_EQ(gate->Made(), 5);
            ASSERT_FALSE(device.uploads.empty());
            EXPECT_EQ(device.uploads.back().bytes.size(), 2u * 2u * 4u);
        } else {
            EXPECT_EQ(gate->Made(), 4);
            EXPECT_TRUE(device.uploads.empty());
        }
        player.reset();
        ASSERT_TRUE(WaitForNoEndingRuns());
        std::unique_lock<std::mutex> lock(gate->mutex);
        EXPECT_EQ(gate->alive, 0) << "a source is kept after its run ended";
    }
    g_gate.reset();
}

// A hundred plays and stops a second of a 16-KB file claiming 16k pictures on four players: the
// runs let go of that are still ending stay within their budget (four, and the one each player
// had playing as it stopped), and so does the memory.
TEST(MovieBudget, PlaysAndStopsOfAClaimingFileHoldTheEndingRunsToTheirBudget)
{
    MovieTempDir dir;
    const MovieFixturePart second{25, 16, 16}, claims{25, 16, 16, 16384, 16112};
    ASSERT_TRUE(WriteMovieFixtureParts(dir.File("grows.h264"), MovieFixtureKind::H264Raw, {second, claims}));
    ASSERT_TRUE(WriteMovieFixtureParts(dir.File("claims.h264"), MovieFixtureKind::H264Raw, {claims}));
    SetFirstSearchDirectory(dir.Folder());
    InstallFFmpegMovieSource();
    {
        MFakeDisplayDevice device(640, 480);
        std::vector<std::unique_ptr<MMoviePlayer>> players;
        for (int i = 0; i < 4; ++i)
            players.push_back(std::make_unique<MMoviePlayer>(&device, nullptr));
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        size_t mostEnding = 0;
        for (int cycle = 0; cycle < 100; ++cycle) {
            for (size_t i = 0; i < players.size(); ++i) {
                players[i]->Play(i % 2 == 0 ? "grows.h264" : "claims.h264");
                players[i]->Update();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (auto& player : players)
                player->Stop();
            mostEnding = std::max(mostEnding, MMoviePlayback::CountEndingRuns());
        }
        EXPECT_LE(mostEnding, 4u + 4u);
        const long taken = PeakMemoryMB() - before;
        EXPECT_LT(taken, 400) << "MB taken by the plays";
        std::printf("100 cycles on 4 players: at most %zu runs ending, %ld MB taken at the peak\n", mostEnding, taken);
    }
    EXPECT_TRUE(WaitForNoEndingRuns());
    SetMovieSourceFactory(nullptr);
    ResetSearchDirectories();
}

} // namespace
