#pragma once
// The rate conversion of one voice: from its sound's rate, times its pitch ratio, to the output
// rate. The mixer hands each voice's frames in order (across loop ends) and asks for output
// frames; the step (source frames per output frame) may change from one pass to the next, and a
// resampler follows it without a break in its output. The platform installs a filtered one; the
// built-in one interpolates linearly and serves where none is installed.
//
// Made on the main thread (which may allocate), used only on the device thread afterwards.
#include <cstdint>
#include <memory>

class MSoundResampler {
public:
    virtual ~MSoundResampler() = default;
    // Reads up to `inFrames` interleaved frames from `in` (sets `consumed`) and writes up to
    // `outFrames` frames to `out`, at `step` source frames per output frame. Returns the frames
    // written; it may hold input back for its filter.
    virtual uint32_t Process(const float* in, uint32_t inFrames, uint32_t* consumed, float* out, uint32_t outFrames,
                             double step) = 0;
    // The input has ended: writes what it still holds (the filter's tail), up to `outFrames`.
    // Returns 0 once nothing is left.
    virtual uint32_t Drain(float* out, uint32_t outFrames, double step) = 0;
    // Starts the resampler in the middle of a sound: `frames` frames of the sound up to where
    // it goes on, whose output is not wanted. The next output lines up with the following frame.
    virtual void Prime(const float* history, uint32_t frames, double step) = 0;
};

// Makes a resampler for `channels` interleaved channels whose filter is designed for `inRate`
// to `outRate` (the voice's rate times its pitch ratio, and the output rate). Null on failure.
using MSoundResamplerFactory = std::unique_ptr<MSoundResampler> (*)(uint32_t channels, uint32_t inRate,
                                                                    uint32_t outRate);
// The platform installs its resampler at start-up; null restores the built-in one.
void SetSoundResamplerFactory(MSoundResamplerFactory factory);
std::unique_ptr<MSoundResampler> CreateSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate);
// The built-in one: linear interpolation between neighbouring frames, no filter (it aliases).
std::unique_ptr<MSoundResampler> CreateLinearSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate);
