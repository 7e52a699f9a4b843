#include "src/win/audio/MFFmpegSoundResampler.h"

#include <algorithm>
#include <cmath>

#include "src/win/ffmpeg/MFFmpegModule.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

// Pitch changes stretch the step over this many output frames; it is set again long before
// that runs out.
constexpr int kStretchSpan = 1 << 24;
// The filter's step may be stretched this far either way; a voice pitched further from where
// it started stays at the limit.
constexpr double kMaxStretch = 8.0;
// A step this close to the filter's own is taken as it: a stretched filter costs twice as much,
// and the difference (the rounding of the voice's rate to whole frames a second, under 0.05
// cent) is far below hearing.
constexpr double kUnstretched = 3e-5;

class FFmpegSoundResampler : public MSoundResampler {
public:
    ~FFmpegSoundResampler() override { swr_free(&m_swr); }

    bool Open(uint32_t channels, uint32_t inRate, uint32_t outRate, const MSoundResamplerQuality& quality)
    {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, static_cast<int>(channels));
        if (swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_FLT, static_cast<int>(outRate), &layout,
                                AV_SAMPLE_FMT_FLT, static_cast<int>(inRate), 0, nullptr) < 0)
            return false;
        av_opt_set_int(m_swr, "filter_size", quality.filterSize, 0);
        av_opt_set_int(m_swr, "phase_shift", quality.phaseShift, 0);
        av_opt_set_int(m_swr, "linear_interp", 1, 0);
        av_opt_set_double(m_swr, "cutoff", quality.cutoff, 0);
        // Resample even at equal rates: a voice made at step 1 may be pitched later.
        av_opt_set_int(m_swr, "flags", SWR_FLAG_RESAMPLE, 0);
        if (swr_init(m_swr) < 0)
            return false;
        m_inRate = inRate;
        m_design = static_cast<double>(inRate) / outRate;
        // The filter spans more input when it narrows the band, and a stretch may widen it.
        m_lookAhead = static_cast<int64_t>(std::ceil(quality.filterSize * std::max(1.0, m_design) * 2)) + 2;
        m_step = m_design;
        return true;
    }

    uint32_t Process(const float* in, uint32_t inFrames, uint32_t* consumed, float* out, uint32_t outFrames,
                     double step) override
    {
        Follow(step);
        // Input for the frames asked and the filter's look-ahead, less what it already holds.
        const int64_t held = swr_get_delay(m_swr, m_inRate);
        const auto wanted = static_cast<int64_t>(std::ceil(outFrames * m_step)) + m_lookAhead - held;
        const auto give = static_cast<int>(std::clamp<int64_t>(wanted, 0, inFrames));
        const auto* inPlanes = reinterpret_cast<const uint8_t*>(in);
        auto* outPlanes = reinterpret_cast<uint8_t*>(out);
        const int made = swr_convert(m_swr, &outPlanes, static_cast<int>(outFrames), &inPlanes, give);
        *consumed = static_cast<uint32_t>(give);
        return Count(made);
    }

    uint32_t Drain(float* out, uint32_t outFrames, double step) override
    {
        Follow(step);
        auto* outPlanes = reinterpret_cast<uint8_t*>(out);
        return Count(swr_convert(m_swr, &outPlanes, static_cast<int>(outFrames), nullptr, 0));
    }

    void Prime(const float* history, uint32_t frames, double step) override
    {
        Follow(step);
        if (frames == 0)
            return;
        // The output of the history is dropped as it comes: the next frame out is the next in.
        swr_drop_output(m_swr, static_cast<int>(std::lround(frames / m_step)));
        const auto* inPlanes = reinterpret_cast<const uint8_t*>(history);
        swr_convert(m_swr, nullptr, 0, &inPlanes, static_cast<int>(frames));
    }

private:
    uint32_t Count(int made)
    {
        if (made <= 0)
            return 0;
        m_sinceStretch += made;
        return static_cast<uint32_t>(made);
    }

    // Stretches the filter's step to `step` (source frames per output frame).
    void Follow(double step)
    {
        step = std::clamp(step, m_design / kMaxStretch, m_design * kMaxStretch);
        if (step == m_step && m_sinceStretch < kStretchSpan / 2)
            return;
        m_step = step;
        m_sinceStretch = 0;
        const double delta = (1.0 - step / m_design) * kStretchSpan;
        if (std::fabs(step / m_design - 1.0) < kUnstretched)
            swr_set_compensation(m_swr, 0, 0);
        else
            swr_set_compensation(m_swr, static_cast<int>(std::lround(delta)), kStretchSpan);
    }

    SwrContext* m_swr = nullptr;
    uint32_t m_inRate = 0;
    int64_t m_lookAhead = 0;
    double m_design = 1.0;
    double m_step = 1.0;
    int64_t m_sinceStretch = 0;
};

} // namespace

std::unique_ptr<MSoundResampler> CreateFFmpegSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate,
                                                            const MSoundResamplerQuality& quality)
{
    if (channels < 1 || channels > 2 || inRate == 0 || outRate == 0)
        return nullptr;
    auto resampler = std::make_unique<FFmpegSoundResampler>();
    if (!resampler->Open(channels, inRate, outRate, quality))
        return nullptr;
    return resampler;
}

std::unique_ptr<MSoundResampler> CreateFFmpegSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate)
{
    return CreateFFmpegSoundResampler(channels, inRate, outRate, MSoundResamplerQuality{});
}

void InstallFFmpegSoundResampler()
{
    RouteFFmpegLog();
    SetSoundResamplerFactory(&CreateFFmpegSoundResampler);
}
