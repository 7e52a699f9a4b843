// What playing a movie costs in memory: a large movie's pictures are converted and staged into
// buffers used again, so the decode thread faults in no picture's pages picture by picture (under
// the game's own heap settings); a small file at the player's pixel budget takes no more than the
// movie's memory budget, whatever its decoder would hold; and a size a decoder refuses itself gets
// the size line. The movies are written by our own generator, the hostile ones from its output.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/movie/MMoviePlayback.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "src/win/platform/MLinuxPlatform.h"
#include "tests/base/LogTextCapture.h"
#include "tests/base/PeakMemory.h"
#include "tools/moviegen/MovieFixture.h"
#include "tests/movie/MovieTempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a wait for what the code does may take before the test fails rather than hangs.
constexpr auto kHangMargin = std::chrono::seconds(300);

long ThreadMinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// What a FaultCountingSource counted, kept by the test: the player's decode thread lets the source
// go when the movie ends.
struct FaultCount {
    std::atomic<int> pictures{0};
    std::atomic<long> faults{-1}; // set at the end
};

// The FFmpeg source, counting on the thread that reads it (the player's decode thread) its minor
// page faults from the `from`th picture handed out to the end.
class FaultCountingSource : public MMovieSource {
public:
    FaultCountingSource(std::unique_ptr<MMovieSource> inner, int from, std::shared_ptr<FaultCount> count)
        : m_inner(std::move(inner)),
          m_from(from),
          m_count(std::move(count))
    {}
    bool Open(int fd, const std::string& path, const MMovieRequest& request) override
    {
        return m_inner->Open(fd, path, request);
    }
    bool HasPicture() const override { return m_inner->HasPicture(); }
    bool HasSound() const override { return m_inner->HasSound(); }
    MMovieItem Next() override
    {
        MMovieItem item = m_inner->Next();
        if (item.kind == MMovieItem::Kind::Picture && m_count->pictures.fetch_add(1) + 1 == m_from)
            m_faultsFrom = ThreadMinorFaults();
        if (item.kind == MMovieItem::Kind::End && m_faultsFrom >= 0 && m_count->faults.load() < 0)
            m_count->faults.store(ThreadMinorFaults() - m_faultsFrom);
        return item;
    }
    bool MayReadOn(uint64_t heldBytes) override { return m_inner->MayReadOn(heldBytes); }
    void Recycle(MMoviePicture&& picture) override { m_inner->Recycle(std::move(picture)); }

private:
    std::unique_ptr<MMovieSource> m_inner;
    int m_from;
    std::shared_ptr<FaultCount> m_count;
    long m_faultsFrom = -1;
};

// A device that keeps no copy of each upload (the fake one keeps every upload), counting them;
// with `keepPixels`, it keeps each texture's pixels as a real device does, written by each upload.
class CountingDevice : public MFakeDisplayDevice {
public:
    using MFakeDisplayDevice::MFakeDisplayDevice;
    bool UploadTexture(MTextureRecord* record, int, const MRect& rect, const void* data, int pitch) override
    {
        uploadCount.fetch_add(1);
        if (keepPixels && data) {
            const size_t row = static_cast<size_t>(record->width) * 4;
            std::vector<uint8_t>& pixels = m_pixels[record];
            pixels.resize(row * static_cast<size_t>(record->height));
            for (int y = rect.top; y < rect.bottom; ++y)
                std::memcpy(pixels.data() + row * static_cast<size_t>(y) + static_cast<size_t>(rect.left) * 4,
                            static_cast<const uint8_t*>(data) + static_cast<size_t>(pitch) * (y - rect.top),
                            static_cast<size_t>(rect.right - rect.left) * 4);
        }
        return data != nullptr;
    }
    bool ReleaseTexture(MTextureRecord* record) override
    {
        m_pixels.erase(record);
        return MFakeDisplayDevice::ReleaseTexture(record);
    }
    std::atomic<int> uploadCount{0};
    bool keepPixels = false;

private:
    std::map<MTextureRecord*, std::vector<uint8_t>> m_pixels; // the main thread's
};

// Plays the source on the test's clock, moved on by a picture's time once each picture is
// uploaded (a picture the decode thread has not yet staged is waited for), to its end.
bool PlayPictureByPicture(MMoviePlayback& player, CountingDevice& device, std::atomic<double>& now,
                          std::unique_ptr<MMovieSource> source, int picture)
{
    player.Play(std::move(source));
    const auto until = Clock::now() + kHangMargin;
    int shown = 0;
    while (player.IsPlaying() && Clock::now() < until) {
        player.Update();
        if (device.uploadCount.load() > shown) {
            shown = device.uploadCount.load();
            now.store(static_cast<double>(shown) / picture + 1e-6);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return !player.IsPlaying();
}

// 3 s of 1920 x 1080 pictures played to their end, read ahead by at most two pictures: from the
// 10th picture on (the buffers of those read ahead made by then), the decode thread (decode,
// conversion, staging) faults in hardly a page a picture. A picture is 2,025 pages of 4 KB: a
// buffer allocated afresh for each (the platform's heap hands a block of a picture's size to the
// system as it is freed, so the next is mapped and faulted in again) costs that much on each.
TEST(MovieMemory, A1080pMovieFaultsInNoPicturesPagesPictureByPicture)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race detector's shadow of the memory touched is faulted in and resident beside it";
#endif
    InstallLinuxPlatform(); // the game's heap settings
    MovieTempDir dir;
    const std::string file = dir.File("large.mp4");
    ASSERT_TRUE(WriteMovieFixture(file, MovieFixtureKind::H264Mp4, 75, 1920, 1080));
    const auto count = std::make_shared<FaultCount>();
    auto counting = std::make_unique<FaultCountingSource>(CreateFFmpegMovieSource(), 10, count);
    ASSERT_TRUE(OpenMovie(*counting, file, MMovieRequest{}));
    CountingDevice device(640, 480);
    std::atomic<double> now{0.0};
    {
        MMoviePlayback player(&device, nullptr, [&now] { return now.load(); });
        MMoviePlayback::ReadAhead readAhead;
        readAhead.pictures = 2;
        player.SetReadAhead(readAhead);
        ASSERT_TRUE(PlayPictureByPicture(player, device, now, std::move(counting), 25));
        ASSERT_EQ(count->pictures.load(), 75);
        ASSERT_GE(count->faults.load(), 0);
        const double perPicture = static_cast<double>(count->faults.load()) / (75 - 10);
        EXPECT_LT(perPicture, 64.0) << count->faults.load() << " minor faults over 65 pictures of 1920 x 1080";
    }
}

// Small files at the player's pixel budget (4096 x 2160), played whole under the game's heap
// settings on a device that keeps its texture's pixels: one JPEG 2000 picture (its decoder works
// in 32-bit coefficients, 53 MB at 4:2:0), and H.264 whose stream, after 4 pictures that refer
// back to one (the player's copies made by then), says each picture may refer back to 16 before
// it, which its decoder then holds (13 MB each, and 5 MB of its own tables beside each). Given a
// budget of 256 MB, what the process takes while one plays stays within it and what the process
// takes beside any movie; the picture past the decoder's share is refused with one line, its
// pictures ending there. (Each took 600 MB and more when every picture had five copies and the
// decoder held what it asked for; 274 MB, 18 past the budget, when the decoder's tables beside
// its pictures were not counted.)
TEST(MovieMemory, SmallFilesAtThePixelBudgetStayWithinTheMovieMemoryBudget)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the race detector's shadow of the memory touched is faulted in and resident beside it";
#endif
    InstallLinuxPlatform(); // the game's heap settings
    constexpr long kBudgetMB = 256;
    // What playing a movie takes beside the movie's own (the decode thread's stack, the decoders'
    // code and constant tables first touched, the demuxer, the conversion's context): at most 5 MB
    // playing a 128 x 128 movie of either kind here, alone in a process. The heap's kept top (the
    // platform's trim threshold) holds only small blocks freed at an arena's top: a movie's
    // pictures and tables are blocks past the mmap threshold, mappings of their own.
    constexpr long kBesideMB = 8;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's own beside them: its shadow, an eighth of the memory touched, and
    // the chunks its allocator keeps (11 MB beside a 128 x 128 movie, 60 MB beside these).
    constexpr long kMostMB = (kBudgetMB + kBesideMB) * 9 / 8 + 16;
#else
    constexpr long kMostMB = kBudgetMB + kBesideMB;
#endif
    MovieTempDir dir;
    MovieFixturePart first{4, 4096, 2160}, references{12, 4096, 2160};
    first.references = 1;
    references.references = 16;
    const std::string h264 = dir.File("references.mkv"), j2k = dir.File("picture.j2k");
    ASSERT_TRUE(WriteMovieFixtureParts(h264, MovieFixtureKind::H264Matroska, {first, references}));
    ASSERT_TRUE(WritePictureFixture(j2k, PictureFixtureCodec::Jpeg2000, 4096, 2160));
    EXPECT_LT(fs::file_size(h264), 100'000u);
    EXPECT_LT(fs::file_size(j2k), 10'000u);
    const struct {
        const char* name;
        std::string file;
        int pictures;       // at least staged
        std::string line;   // after the path, up to the count of the decoder's pictures; empty: none
        std::string ending; // after that count
    } cases[] = {
        {"H.264 with 16 reference pictures", h264, 5, "needs more than the 256 MB a movie may take for its pictures (",
         " decoded pictures of 4096 x 2160 and the player's copies); its pictures end there"},
        {"a JPEG 2000 picture", j2k, 1, "", ""},
    };
    // The H.264 movie first: a movie played before leaves the heap's arenas grown, which the next
    // one fills before the process grows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogTextCapture log;
        CountingDevice device(640, 480);
        device.keepPixels = true;
        std::atomic<double> now{0.0};
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        {
            MMoviePlayback player(&device, nullptr, [&now] { return now.load(); });
            // Read ahead by two pictures at most: the decoder's pictures take the rest.
            MMoviePlayback::ReadAhead readAhead;
            readAhead.pictures = 2;
            player.SetReadAhead(readAhead);
            auto source = CreateFFmpegMovieSource();
            MMovieRequest request;
            request.mostBytes = uint64_t{kBudgetMB} << 20;
            ASSERT_TRUE(OpenMovie(*source, c.file, request));
            ASSERT_TRUE(PlayPictureByPicture(player, device, now, std::move(source), 25));
        }
        while (MMoviePlayback::CountEndingRuns() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LT(PeakMemoryMB() - before, kMostMB) << "MB taken while it played";
        EXPECT_GE(device.uploadCount.load(), c.pictures);
        const std::string text = log.Text();
        if (c.line.empty()) {
            EXPECT_EQ(text, "");
        } else {
            const std::string head = "movie: " + c.file + " " + c.line, tail = c.ending + "\n";
            EXPECT_TRUE(text.starts_with(head) && text.ends_with(tail) && text.size() > head.size() + tail.size() &&
                        text.find('\n') == text.size() - 1)
                << text;
        }
    }
}

// The CRC of a PNG chunk (its type and data).
uint32_t PngCrc(const uint8_t* bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void PutBig(std::vector<char>& bytes, size_t at, uint32_t value, int size)
{
    for (int n = 0; n < size; ++n)
        bytes[at + n] = static_cast<char>(value >> (8 * (size - 1 - n)));
}

// Every start of `code` in the bytes (a start code or a marker), just past it.
std::vector<size_t> Find(const std::vector<char>& bytes, const std::string& code)
{
    std::vector<size_t> at;
    for (auto it = std::search(bytes.begin(), bytes.end(), code.begin(), code.end()); it != bytes.end();
         it = std::search(it + 1, bytes.end(), code.begin(), code.end()))
        at.push_back(static_cast<size_t>(it - bytes.begin()) + code.size());
    return at;
}

// Small files of the decoders that check a picture's size themselves, before asking for its
// buffer, each stating a size past the budget: the movie is refused at its open with the size
// line naming the size the decoder refused (a raw MPEG-2 stream was refused for its failed
// packets instead, and a PNG picture played nothing, with no line at all).
TEST(MovieMemory, EachDecoderThatChecksSizesItselfGetsTheSizeLine)
{
    MovieTempDir dir;
    const auto mpeg2 = [](std::vector<char> bytes) {
        // The sequence header's 12-bit sizes and its extension's two more bits of each: 16383.
        for (size_t at : Find(bytes, std::string("\0\0\1\xB3", 4))) {
            bytes[at] = static_cast<char>(0xFF);
            bytes[at + 1] = static_cast<char>(0xFF);
            bytes[at + 2] = static_cast<char>(0xFF);
        }
        for (size_t at : Find(bytes, std::string("\0\0\1\xB5", 4)))
            if ((static_cast<uint8_t>(bytes[at]) >> 4) == 1) {
                bytes[at + 1] = static_cast<char>(bytes[at + 1] | 0x01);
                bytes[at + 2] = static_cast<char>(bytes[at + 2] | 0xE0);
            }
        return bytes;
    };
    const auto png = [](std::vector<char> bytes) {
        PutBig(bytes, 16, 16384, 4);
        PutBig(bytes, 20, 16384, 4);
        PutBig(bytes, 29, PngCrc(reinterpret_cast<const uint8_t*>(bytes.data()) + 12, 17), 4);
        return bytes;
    };
    const auto jpeg = [](std::vector<char> bytes) {
        for (size_t at : Find(bytes, "\xFF\xC0")) {
            PutBig(bytes, at + 3, 16384, 2);
            PutBig(bytes, at + 5, 16384, 2);
        }
        return bytes;
    };
    const std::string most = "8847360 pixels a movie's picture may have";
    const struct {
        const char* name;
        PictureFixtureCodec codec;
        int frames;
        std::function<std::vector<char>(std::vector<char>)> state;
        const char* file;
        std::string line;
    } cases[] = {
        {"raw MPEG-2 stating 16383 x 16383", PictureFixtureCodec::Mpeg2, 5, mpeg2, "claims.m2v",
         "its pictures are 16383 x 16383, more than the " + most},
        {"PNG stating 16384 x 16384", PictureFixtureCodec::Png, 1, png, "claims.png",
         "its pictures are 16384 x 16384, more than the " + most},
        {"JPEG stating 16384 x 16384", PictureFixtureCodec::Jpeg, 1, jpeg, "claims.jpg",
         "its pictures are 16384 x 16384, more than the " + most},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.file);
        ASSERT_TRUE(WritePictureFixture(file, c.codec, 16, 16, c.frames));
        const std::vector<char> bytes = c.state(ReadMovieBytes(file));
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        LogTextCapture log;
        ResetPeakMemory();
        const long before = PeakMemoryMB();
        auto source = CreateFFmpegMovieSource();
        EXPECT_FALSE(OpenMovie(*source, file, MMovieRequest{48000}));
        EXPECT_LT(PeakMemoryMB() - before, 40) << "MB taken to open it";
        EXPECT_EQ(log.Text(), "movie: " + file + " cannot be played: " + c.line + "\n");
    }
}

} // namespace
