#pragma once
// The time a movie's pictures are shown by, kept by its decode thread alone: the sound the mixer
// has taken from the movie's input while sound plays, and the steady clock while the input runs
// dry (before the first sound, in a gap, after the sound's end, or in a movie without sound),
// added up piece by piece so that it never goes back. A dry spell's time is not taken back when
// the sound comes again: the sound after it is heard that much later against its pictures, and
// every sample is still heard once, in order. Tests give it times and frame counts by hand.
#include <cstdint>

class MMovieClock {
public:
    // Starts at 0 at the steady time `steady`; `rate` is the sound's frames a second at the mixer
    // (0: the movie has no sound input, and the clock is the steady clock from the start).
    void Start(double steady, uint32_t rate);
    // The time now, in seconds from the start: `steady` is the steady clock, `heard` the frames
    // the mixer has taken from the input so far, `dry` whether the input holds nothing and
    // nothing waits to go into it. The stretch since the last call counts as sound when frames
    // were taken in it, as steady time when the input was dry at its start, and not at all
    // otherwise (sound buffered that the mixer has not taken yet).
    double Advance(double steady, uint64_t heard, bool dry);
    double Now() const { return m_time; }

private:
    enum class Stretch { Held, Sound, Steady };

    uint32_t m_rate = 0;
    double m_steady = 0.0; // at the last call
    uint64_t m_heard = 0;
    bool m_dry = true;
    double m_time = 0.0;
    // The stretch under way and what it is counted from: its time at its start plus the steady
    // time or the frames since then, so that a long stretch adds no rounding of its own.
    Stretch m_stretch = Stretch::Held;
    double m_stretchTime = 0.0;
    double m_stretchSteady = 0.0;
    uint64_t m_stretchHeard = 0;
};
