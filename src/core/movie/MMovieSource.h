#pragma once
// A movie's decoded contents, read in stream order by the player's decode thread: pictures as
// top-down BGRA of the picture's own size, sound as float stereo at the rate the player asks for,
// then the end. The platform side decodes files; MFakeMovieSource plays a script for tests.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct MMoviePicture {
    int width = 0;
    int height = 0;
    double time = 0.0;         // presentation time in seconds from the movie's start
    std::vector<uint8_t> bgra; // width * height * 4 bytes, first row at the top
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

class MMovieSource {
public:
    virtual ~MMovieSource() = default;
    // Opens a movie file; sound is delivered at soundRate frames a second. False when the file is
    // missing, unreadable or holds neither pictures nor sound.
    virtual bool Open(const std::string& path, uint32_t soundRate) = 0;
    virtual bool HasPicture() const = 0;
    virtual bool HasSound() const = 0;
    // The next item in stream order. End once every stream has ended, after a read error too; a
    // damaged packet is skipped. Keeps answering End after the end.
    virtual MMovieItem Next() = 0;
};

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
    uint32_t openedRate = 0;

    bool Open(const std::string& path, uint32_t soundRate) override;
    bool HasPicture() const override { return hasPicture; }
    bool HasSound() const override { return hasSound; }
    MMovieItem Next() override;

    // A picture of the given size, top half `top` and bottom half `bottom` (BGRA words 0xAARRGGBB).
    static MMovieItem MakePicture(int width, int height, double time, uint32_t top, uint32_t bottom);
};
