/*
 * A process-wide factory slot makes the platform's movie sources, and OpenMovie opens a file and
 * hands it to a source on the caller's thread. MFakeMovieSource follows the same contract as the
 * platform sources, which tests rely on: Open closes the descriptor whatever its answer, and Next
 * hands out a queued script, then End.
 */
#include "src/core/movie/MMovieSource.h"

#include <algorithm>
#include <atomic>

#include "src/core/base/MRegularFile.h"

namespace {
// An atomic, because it is installed at start-up and read by decode threads; it stays null until
// installed.
std::atomic<MMovieSourceFactory> g_factory{nullptr};
}

void SetMovieSourceFactory(MMovieSourceFactory factory) { g_factory.store(factory); }

std::unique_ptr<MMovieSource> CreateMovieSource()
{
    const MMovieSourceFactory factory = g_factory.load();
    return factory ? factory() : nullptr;
}

bool OpenMovie(MMovieSource& source, const std::string& path, const MMovieRequest& request)
{
    int error = 0;
    struct stat info {};
    const int fd = OpenRegularFileForReading(path.c_str(), error, info);
    // The short circuit keeps a failed open, a negative descriptor, from ever reaching the source.
    return fd >= 0 && source.Open(fd, path, request);
}

bool MFakeMovieSource::Open(int fd, const std::string& path, const MMovieRequest& request)
{
    // The descriptor is closed before the path check, so even a refused path keeps the source's
    // rule of closing it.
    CloseRegularFile(fd);
    if (std::find(openable.begin(), openable.end(), path) == openable.end())
        return false;
    openedPath = path;
    openedRequest = request;
    return true;
}

MMovieItem MFakeMovieSource::Next()
{
    // A default item has the kind End, so an exhausted script keeps answering End.
    if (items.empty())
        return {};
    MMovieItem item = std::move(items.front());
    items.pop_front();
    return item;
}

MMovieItem MFakeMovieSource::MakePicture(int width, int height, double time, uint32_t top, uint32_t bottom)
{
    MMovieItem item;
    item.kind = MMovieItem::Kind::Picture;
    item.picture.width = width;
    item.picture.height = height;
    item.picture.time = time;
    item.picture.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // The middle row of an odd height goes to the bottom colour: for height 5, rows 0 and 1
        // are top and rows 2 to 4 are bottom.
        const uint32_t colour = y < height / 2 ? top : bottom;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = item.picture.bgra.data() + (static_cast<size_t>(y) * width + x) * 4;
            // The word's lowest byte is blue, so 0xAARRGGBB lands in memory as B, G, R, A.
            p[0] = static_cast<uint8_t>(colour);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour >> 16);
            p[3] = static_cast<uint8_t>(colour >> 24);
        }
    }
    return item;
}
