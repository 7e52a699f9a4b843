/*
 * Advances a movie clock in stretches, each measured from its own start values. The stored time,
 * steady time and frame count only ever increase.
 */
#include "src/core/movie/MMovieClock.h"

#include <algorithm>

void MMovieClock::Start(double steady, uint32_t rate)
{
    *this = MMovieClock();
    m_rate = rate;
    m_steady = steady;
}

double MMovieClock::Advance(double steady, uint64_t heard, bool dry)
{
    const bool tookSound = m_rate > 0 && heard > m_heard;
    // Uses m_dry from the previous call, so the input's state at the start of the interval decides
    // whether steady time counts.
    const Stretch stretch = tookSound ? Stretch::Sound : (m_rate == 0 || m_dry) ? Stretch::Steady : Stretch::Held;
    if (stretch != m_stretch) {
        // A new stretch begins where the last call left the clock.
        m_stretch = stretch;
        m_stretchTime = m_time;
        m_stretchSteady = m_steady;
        m_stretchHeard = m_heard;
    }
    double time = m_stretchTime;
    if (stretch == Stretch::Sound)
        time += static_cast<double>(heard - m_stretchHeard) / m_rate;
    else if (stretch == Stretch::Steady)
        time += std::max(0.0, steady - m_stretchSteady);
    // The maxima keep the clock from going back even if steady or heard is reported lower.
    m_time = std::max(m_time, time);
    m_steady = std::max(m_steady, steady);
    m_heard = std::max(m_heard, heard);
    m_dry = m_rate == 0 || dry;
    return m_time;
}
