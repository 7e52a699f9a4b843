#pragma once
// The sound mixer's resampler on libswresample: a windowed-sinc filter laid out for the voice's
// step when it is made, following later pitch changes by stretching its step smoothly (no new
// filter, so no break in the sound). Installed at start-up as the sound system's resampler.
#include <cstdint>
#include <memory>

#include "src/core/sound/MSoundResampler.h"

// The filter: taps per phase at a step of 1 (more when the step shrinks the band), phases as a
// power of two (interpolated between), the cut-off as a share of the lower Nyquist rate.
struct MSoundResamplerQuality {
    int filterSize = 16;
    int phaseShift = 8;
    double cutoff = 0.91;
};

std::unique_ptr<MSoundResampler> CreateFFmpegSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate);
// Benchmarks try other filters; everything else uses the default.
std::unique_ptr<MSoundResampler> CreateFFmpegSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate,
                                                            const MSoundResamplerQuality& quality);
void InstallFFmpegSoundResampler();
