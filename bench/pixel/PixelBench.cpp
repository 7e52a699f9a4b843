// The picture kernels of "RawImage" on a 1280 x 720 picture, each beside a plain loop over the
// same buffer: the box blur (radius 8 both ways) against a two-pass window sum, and scaling
// (area-average halving, nearest doubling) against a per-pixel copy of the same destination.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/core/pixel/PixelOperators.h"

namespace {

// Times the picture kernels on a fixed 1280 x 720 buffer of four bytes per pixel, each beside a
// plain loop over the same data. Each benchmark builds its input once, outside the timed loop.
// Each iteration then runs the kernel or loop and calls ClobberMemory so the writes are not
// dropped. SetPixelCounters reports items as the 921,600 pixels of a full frame for every
// benchmark.
constexpr int kWidth = 1280, kHeight = 720, kRadius = 8;

// Fills width*height*4 bytes from a linear congruential sequence with the fixed seed 12345, so
// every run blurs and scales the same bytes; each byte takes the top eight bits of the state.
std::vector<uint8_t> Picture(int width, int height)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// Items per second read as pixels per second. The shrink counts its 1280 x 720 source and the
// stretch its 1280 x 720 target.
void SetPixelCounters(benchmark::State& state, int64_t pixels) { state.SetItemsProcessed(state.iterations() * pixels); }

void BM_BoxBlur(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kWidth, kHeight);
    for (auto _ : state) {
        // Source and destination are one buffer with stride 1280*4 bytes, so each iteration blurs
        // the previous result rather than the original picture.
        BoxBlurPixels(pixels.data(), kWidth * 4, pixels.data(), kWidth * 4, kWidth, kHeight, kRadius, kRadius);
        benchmark::ClobberMemory();
    }
    SetPixelCounters(state, int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_BoxBlur)->Unit(benchmark::kMillisecond);

// The plain form: for every pixel the window sum of its row, then of its column, clipped.
void BM_BoxBlurPlainTwoPass(benchmark::State& state)
{
    std::vector<uint8_t> pixels = Picture(kWidth, kHeight);
    std::vector<uint8_t> temp(pixels.size());
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c) {
                    unsigned sum = 0, count = 0;
                    // The window is clipped at the edges and count holds its real width: at x = 0
                    // it spans pixels 0..8, nine pixels, while mid-row it spans 17.
                    for (int k = std::max(0, x - kRadius); k <= std::min(kWidth - 1, x + kRadius); ++k, ++count)
                        sum += pixels[(static_cast<size_t>(y) * kWidth + k) * 4 + c];
                    // The mean is truncated by integer division.
                    temp[(static_cast<size_t>(y) * kWidth + x) * 4 + c] = static_cast<uint8_t>(sum / count);
                }
        // The column pass reads temp, which holds the finished row pass, and writes back into
        // pixels, so the next iteration starts from the blurred picture as the in-place kernel
        // does.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c) {
                    unsigned sum = 0, count = 0;
                    for (int k = std::max(0, y - kRadius); k <= std::min(kHeight - 1, y + kRadius); ++k, ++count)
                        sum += temp[(static_cast<size_t>(k) * kWidth + x) * 4 + c];
                    pixels[(static_cast<size_t>(y) * kWidth + x) * 4 + c] = static_cast<uint8_t>(sum / count);
                }
        benchmark::ClobberMemory();
    }
    SetPixelCounters(state, int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_BoxBlurPlainTwoPass)->Unit(benchmark::kMillisecond);

void BM_ShrinkAreaAverageHalf(benchmark::State& state)
{
    const std::vector<uint8_t> source = Picture(kWidth, kHeight);
    // Quarter-size target: 640 x 360 pixels of four bytes, a stride of 640*4 = kWidth*2 bytes.
    std::vector<uint8_t> target(source.size() / 4);
    for (auto _ : state) {
        ShrinkAreaAverage(source.data(), kWidth * 4, kWidth, kHeight, target.data(), kWidth * 2, kWidth / 2,
                          kHeight / 2);
        benchmark::ClobberMemory();
    }
    SetPixelCounters(state, int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ShrinkAreaAverageHalf)->Unit(benchmark::kMillisecond);

void BM_StretchNearestDouble(benchmark::State& state)
{
    // Half-size source of 640 x 360 pixels with stride kWidth*2 bytes, doubled into the full 1280
    // x 720 target.
    const std::vector<uint8_t> source = Picture(kWidth / 2, kHeight / 2);
    std::vector<uint8_t> target(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        StretchNearest(source.data(), kWidth * 2, kWidth / 2, kHeight / 2, target.data(), kWidth * 4, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    SetPixelCounters(state, int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_StretchNearestDouble)->Unit(benchmark::kMillisecond);

// A plain per-pixel copy of a whole 1280 x 720 destination, the floor for both scalings.
void BM_PlainPixelCopy(benchmark::State& state)
{
    const std::vector<uint8_t> source = Picture(kWidth, kHeight);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        // Copies four bytes at a time over all 921,600 pixels, writing every destination pixel as
        // both scalers do.
        for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i)
            std::memcpy(&target[i * 4], &source[i * 4], 4);
        benchmark::ClobberMemory();
    }
    SetPixelCounters(state, int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_PlainPixelCopy)->Unit(benchmark::kMillisecond);

} // namespace
