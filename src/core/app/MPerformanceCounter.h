#pragma once
// Timing marks within one frame: seconds since the frame's start, at most 64 of them. The
// display restarts it at the start of every frame.

#include <cstdint>
#include <vector>

class MPerformanceCounter {
public:
    static constexpr std::size_t kMaxMarks = 64;

    MPerformanceCounter();
    // Records one last mark when there is room.
    ~MPerformanceCounter();

    // A new start: the marks are forgotten.
    void Restart();
    // Seconds since the start; recorded when fewer than 64 marks exist. Returns the value.
    double Mark();

    uint64_t Frequency() const { return m_frequency; }
    const std::vector<double>& Marks() const { return m_marks; }

private:
    uint64_t m_frequency;
    uint64_t m_start = 0;
    uint64_t m_lastMark = 0;
    std::vector<double> m_marks;
};
