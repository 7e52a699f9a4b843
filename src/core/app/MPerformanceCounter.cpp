#include "src/core/app/MPerformanceCounter.h"

#include "src/core/base/MPlatform.h"

MPerformanceCounter::MPerformanceCounter() : frequency_(GetClock().GetCounterFrequency())
{
    marks_.reserve(kMaxMarks);
    Restart();
}

MPerformanceCounter::~MPerformanceCounter()
{
    if (marks_.size() < kMaxMarks)
        Mark();
}

void MPerformanceCounter::Restart()
{
    start_ = GetClock().GetCounter();
    lastMark_ = start_;
    marks_.clear();
}

double MPerformanceCounter::Mark()
{
    lastMark_ = GetClock().GetCounter();
    const double seconds = frequency_ ? static_cast<double>(lastMark_ - start_) / static_cast<double>(frequency_) : 0.0;
    if (marks_.size() < kMaxMarks)
        marks_.push_back(seconds);
    return seconds;
}
