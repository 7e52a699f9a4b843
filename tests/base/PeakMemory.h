#pragma once
// The process's peak resident memory, started again from what it holds now: what a step took at
// its most, for tests that bound it.
#include <fstream>
#include <string>

inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// In MB since the last ResetPeakMemory (or the start); -1 when it cannot be read.
inline long PeakMemoryMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) / 1024;
    return -1;
}
