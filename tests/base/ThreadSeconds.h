#pragma once
// The processor time the calling thread has had, in seconds: what a step costs the thread itself,
// whatever else the machine runs (a loaded machine stretches the wall time of any step).
#include <time.h>

inline double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
