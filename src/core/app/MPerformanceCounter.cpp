#include "src/core/app/MPerformanceCounter.h"

#include "src/core/base/MPlatform.h"

MPerformanceCounter::MPerformanceCounter() : m_frequency(GetClock().GetCounterFrequency())
{
    m_marks.reserve(kMaxMarks);
    Restart();
}

MPerformanceCounter::~MPerformanceCounter()
{
    if (m_marks.size() < kMaxMarks)
        Mark();
}

void MPerformanceCounter::Restart()
{
    m_start = GetClock().GetCounter();
    m_lastMark = m_start;
    m_marks.clear();
}

double MPerformanceCounter::Mark()
{
    m_lastMark = GetClock().GetCounter();
    const double seconds =
        m_frequency ? static_cast<double>(m_lastMark - m_start) / static_cast<double>(m_frequency) : 0.0;
    if (m_marks.size() < kMaxMarks)
        m_marks.push_back(seconds);
    return seconds;
}
