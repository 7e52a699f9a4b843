// Fuzz target: a movie file from outside, read through the FFmpeg source to its end (at most a
// bounded number of items) as the player reads it: a few pictures held ahead, the bytes held told
// to the source before each read (read on only while it allows it, or while none is held), each
// picture given back once done with. Every picture must have the bytes of its size. Each file the source
// accepts (its tables checked against it first) goes through the demuxer and the decoders within
// a memory and a processor-time bound: what the tables claim is held to the file before the
// demuxer sizes its index by it, and pictures to their budget. The time is the process's
// processor time, not the wall clock's, which a loaded machine (or the sanitizers beside other
// runs) stretches: a 4096 x 2160 JPEG 2000 picture, at the budget, takes seconds of either.

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <string>

#include "src/win/movie/MFFmpegMovieSource.h"
#include "tests/fuzz/FuzzSupport.h"

// The sanitizers' count of the bytes allocated now, where a sanitizer runs.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// Well over a 4096 x 2160 picture with its decoder and a few converted copies, far under the
// gigabytes an unchecked index or picture takes.
constexpr size_t kMostHeldBytes = 512u << 20;
constexpr double kMostProcessorSeconds = 20.0;

double ProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

size_t HeldBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void RequireWithinBounds(size_t before, double start)
{
    const size_t held = HeldBytes();
    FuzzRequire(held < before || held - before <= kMostHeldBytes, "a movie held more memory than its bound");
    FuzzRequire(ProcessorSeconds() - start <= kMostProcessorSeconds, "a movie took more processor time than its bound");
}

} // namespace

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
        const size_t before = HeldBytes();
        const double start = ProcessorSeconds();
        auto source = CreateFFmpegMovieSource();
        if (OpenMovie(*source, path, {48000})) {
            RequireWithinBounds(before, start);
            std::deque<MMoviePicture> held;
            uint64_t heldBytes = 0;
            const auto giveBack = [&] {
                heldBytes -= held.front().bgra.size();
                source->Recycle(std::move(held.front()));
                held.pop_front();
            };
            for (int i = 0; i < 2000; ++i) {
                if (held.size() >= 4 || (!held.empty() && !source->MayReadOn(heldBytes))) {
                    giveBack();
                    continue;
                }
                if (held.empty())
                    source->MayReadOn(0);
                MMovieItem item = source->Next();
                if (item.kind == MMovieItem::Kind::End)
                    break;
                if (item.kind == MMovieItem::Kind::Picture) {
                    FuzzRequire(item.picture.bgra.size() ==
                                    static_cast<size_t>(item.picture.width) * item.picture.height * 4,
                                "a picture without the bytes of its size");
                    heldBytes += item.picture.bgra.size();
                    held.push_back(std::move(item.picture));
                }
                RequireWithinBounds(before, start);
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
