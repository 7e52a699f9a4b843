#pragma once
// A movie's decoded contents, read in stream order by the player's decode thread: pictures as
// top-down BGRA of the picture's own size, sound as float stereo at the rate the player asks for,
// then the end. The platform side decodes files; MFakeMovieSource plays a script for tests.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "src/core/base/MUninitializedAllocator.h"

// A picture's bytes: grown without being cleared, as they are written whole before they are read.
using MMoviePixels = std::vector<uint8_t, MUninitializedAllocator<uint8_t>>;

struct MMoviePicture {
    int width = 0;
    int height = 0;
    double time = 0.0; // presentation time in seconds from the movie's start
    MMoviePixels bgra; // width * height * 4 bytes, first row at the top
};

struct MMovieSound {
    double time = 0.0;          // presentation time of the first frame in seconds
    std::vector<float> samples; // interleaved stereo at the rate given to Open
};

struct MMovieItem {
    enum class Kind { Picture, Sound, End };
    Kind kind = Kind::End;
    MMoviePicture picture;
    MMovieSound sound;
};

// What the player asks of a movie it opens.
struct MMovieRequest {
    static constexpr uint32_t kDefaultLargestPicture = 16384;
    // A 4096 x 2160 picture: 35 MB converted, a little over half that decoded. A movie a game
    // ships is at most that; a file claiming more is damaged or hostile.
    static constexpr uint64_t kDefaultMostPixels = 4096ull * 2160;

    uint32_t soundRate = 0; // sound is delivered at this many frames a second; 0: not decoded
    // The largest width or height a picture may have (the device's largest texture): a movie
    // whose pictures are larger is refused, and such a picture is never decoded.
    uint32_t largestPicture = kDefaultLargestPicture;
    // The most pixels a picture may have: a movie whose stream says more is refused, and a picture
    // of more (a size that grows mid-stream) is neither decoded nor converted; the stream's
    // pictures end there, with one line.
    uint64_t mostPixels = kDefaultMostPixels;
    // The most memory a movie's pictures may take as a whole: the decoder's (those it refers back
    // to, those it holds back to reorder, the one it decodes, with the tables it keeps beside each
    // picture and its own tables and working buffers), the pictures converted and read ahead, and
    // the player's kPlayerCopies of the newest. A 4096 x 2160 movie within its codec's own limits
    // takes at most some 280 MB with no picture read ahead: the four converted copies (142 MB)
    // beside an AV1 decoder's 8 reference pictures and the one it decodes (150 MB), or HEVC's or
    // H.264's 6 pictures and their tables (120-130 MB); a 1920 x 1080 one whose decoder holds 5
    // reads about 30 pictures ahead. A movie whose decoder alone would take more is refused at
    // the picture that would, with one line: at its open, or from the middle of its stream with
    // its sound playing on.
    static constexpr uint64_t kDefaultMostBytes = uint64_t{288} << 20;
    uint64_t mostBytes = kDefaultMostBytes;
    // The player's copies of its newest picture: its two staging buffers and the texture.
    static constexpr uint64_t kPlayerCopies = 3;
    // The processor time the opening thread may spend reading the stream information (the
    // library reads the start of the streams that will play there and decodes a little of their
    // sound); a movie that takes more is refused.
    static constexpr double kDefaultStreamInfoSeconds = 5.0;
    double streamInfoSeconds = kDefaultStreamInfoSeconds;
    // Once true, an open or a read under way gives up as soon as it can (the player stopped).
    const std::atomic<bool>* cancel = nullptr;
};

class MMovieSource {
public:
    virtual ~MMovieSource() = default;
    // Opens the movie in the regular file open for reading at `fd` (the source keeps it and
    // closes it, whatever the answer); `path` names it in log lines. It reads the file, so the
    // player calls it on its decode thread. False when the file is unreadable, holds neither
    // pictures nor sound, or is refused (damaged, or more than the request allows).
    virtual bool Open(int fd, const std::string& path, const MMovieRequest& request) = 0;
    virtual bool HasPicture() const = 0;
    virtual bool HasSound() const = 0;
    // The next item in stream order. End once every stream has ended, after a read error too; a
    // damaged packet is skipped. Keeps answering End after the end.
    virtual MMovieItem Next() = 0;
    // Whether the next item may be read within the movie's memory (MMovieRequest::mostBytes) while
    // the caller holds `heldBytes` of the pictures Next handed out: room for the decoder's next
    // picture and its conversion. The player asks before each read while it holds pictures, and
    // reads one whatever the answer when it holds none; a caller that never asks holds nothing
    // as far as the source knows.
    virtual bool MayReadOn(uint64_t /*heldBytes*/) { return true; }
    // A picture the caller is done with (shown or dropped): its buffer is used again for a later
    // picture of the same size, its bytes no longer counted as the caller's.
    virtual void Recycle(MMoviePicture&& /*picture*/) {}
};

// Opens the regular file at `path` without waiting on what else it may be (MRegularFile.h) and the
// movie in it, on the calling thread (tests and tools; the player opens on its decode thread).
bool OpenMovie(MMovieSource& source, const std::string& path, const MMovieRequest& request);

// Makes the source the player uses for files (installed by the platform at start-up).
using MMovieSourceFactory = std::unique_ptr<MMovieSource> (*)();
void SetMovieSourceFactory(MMovieSourceFactory factory);
std::unique_ptr<MMovieSource> CreateMovieSource(); // null when no factory is installed

// A scripted source: Open succeeds for the paths it was told of, Next hands out the queued items.
class MFakeMovieSource : public MMovieSource {
public:
    std::vector<std::string> openable;
    std::deque<MMovieItem> items;
    bool hasPicture = true;
    bool hasSound = false;
    std::string openedPath;
    MMovieRequest openedRequest;

    bool Open(int fd, const std::string& path, const MMovieRequest& request) override;
    bool HasPicture() const override { return hasPicture; }
    bool HasSound() const override { return hasSound; }
    MMovieItem Next() override;

    // A picture of the given size, top half `top` and bottom half `bottom` (BGRA words 0xAARRGGBB).
    static MMovieItem MakePicture(int width, int height, double time, uint32_t top, uint32_t bottom);
};
