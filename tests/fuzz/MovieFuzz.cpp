// Fuzz target: a movie file from outside, read through the FFmpeg source to its end (at most a
// bounded number of items): every picture must have the bytes of its size.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The module stays loaded for the whole run: each unload and reload of FFmpeg's libraries
    // leaves behind what a few of them allocate at their start, which the leak check reports.
    static const std::shared_ptr<const FFmpegModuleApi> module = AcquireFFmpegModule();
    // The source opens files by name.
    static const std::string path = "/tmp/orvek-fuzz-movie-" + std::to_string(getpid());
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        auto source = CreateFFmpegMovieSource();
        if (OpenMovie(*source, path, {48000})) {
            for (int i = 0; i < 2000; ++i) {
                const MMovieItem item = source->Next();
                if (item.kind == MMovieItem::Kind::End)
                    break;
                if (item.kind == MMovieItem::Kind::Picture)
                    FuzzRequire(item.picture.bgra.size() ==
                                    static_cast<size_t>(item.picture.width) * item.picture.height * 4,
                                "a picture without the bytes of its size");
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
