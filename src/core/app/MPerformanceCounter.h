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

    uint64_t Frequency() const { return frequency_; }
    const std::vector<double>& Marks() const { return marks_; }

private:
    uint64_t frequency_;
    uint64_t start_ = 0;
    uint64_t lastMark_ = 0;
    std::vector<double> marks_;
};
