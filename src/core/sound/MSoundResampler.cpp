/*
 * Picks the resampler for a voice and supplies the built-in linear one. CreateSoundResampler calls
 * the factory installed through SetSoundResamplerFactory, or CreateLinearSoundResampler when none
 * is set. The linear resampler keeps one held frame and a phase from 0 to 1 toward the next input
 * frame. Each output frame advances the phase by the step, and each time the phase passes 1 a new
 * frame is taken in, so the step can change between calls without a jump.
 */
#include "src/core/sound/MSoundResampler.h"

namespace {

MSoundResamplerFactory g_factory = nullptr;

class LinearResampler : public MSoundResampler {
public:
    explicit LinearResampler(uint32_t channels) : m_channels(channels) {}

    uint32_t Process(const float* in, uint32_t inFrames, uint32_t* consumed, float* out, uint32_t outFrames,
                     double step) override
    {
        uint32_t used = 0, made = 0;
        // The very first frame only becomes the held frame; output also needs a next frame.
        if (!m_hasFrame && inFrames > 0) {
            Take(in);
            used = 1;
        }
        for (;;) {
            while (m_phase >= 1.0 && used < inFrames) {
                Take(in + static_cast<size_t>(used) * m_channels);
                ++used;
                m_phase -= 1.0;
            }
            // The next input frame is read but not consumed until the phase reaches it. With step
            // 0.5, held A and input B, the outputs are A, then halfway between A and B, then B is
            // taken in at phase 0.
            if (!m_hasFrame || m_phase >= 1.0 || used >= inFrames || made >= outFrames)
                break;
            const float* next = in + static_cast<size_t>(used) * m_channels;
            const auto t = static_cast<float>(m_phase);
            for (uint32_t c = 0; c < m_channels; ++c)
                out[made * m_channels + c] = m_frame[c] + (next[c] - m_frame[c]) * t;
            ++made;
            m_phase += step;
        }
        *consumed = used;
        return made;
    }

    uint32_t Drain(float* out, uint32_t outFrames, double step) override
    {
        // After the last frame comes silence.
        uint32_t made = 0;
        while (m_hasFrame && m_phase < 1.0 && made < outFrames) {
            const auto t = static_cast<float>(m_phase);
            for (uint32_t c = 0; c < m_channels; ++c)
                out[made * m_channels + c] = m_frame[c] * (1.0f - t);
            ++made;
            m_phase += step;
        }
        return made;
    }

    void Prime(const float* history, uint32_t frames, double) override
    {
        if (frames == 0)
            return;
        // Only the last history frame matters here. Phase 1 makes the next Process take its first
        // input frame at once and output it unchanged; the step is not used.
        Take(history + static_cast<size_t>(frames - 1) * m_channels);
        m_phase = 1.0; // the next input frame is the next output
    }

private:
    void Take(const float* frame)
    {
        for (uint32_t c = 0; c < m_channels; ++c)
            m_frame[c] = frame[c];
        m_hasFrame = true;
    }

    uint32_t m_channels;
    float m_frame[2] = {};
    bool m_hasFrame = false;
    double m_phase = 0.0; // between the held frame (0) and the next input frame (1)
};

} // namespace

void SetSoundResamplerFactory(MSoundResamplerFactory factory) { g_factory = factory; }

std::unique_ptr<MSoundResampler> CreateSoundResampler(uint32_t channels, uint32_t inRate, uint32_t outRate)
{
    return (g_factory ? g_factory : &CreateLinearSoundResampler)(channels, inRate, outRate);
}

std::unique_ptr<MSoundResampler> CreateLinearSoundResampler(uint32_t channels, uint32_t, uint32_t)
{
    // m_frame has room for two samples, so any other channel count gives null; the rates are
    // ignored.
    if (channels < 1 || channels > 2)
        return nullptr;
    return std::make_unique<LinearResampler>(channels);
}
