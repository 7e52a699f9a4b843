#pragma once
// The presses that count for a screen that opens while the player may still hold the key that
// opened it: a save or load list opened by the press that turned the page. A button already held
// at the screen's first reading (or pressed in the very frame it opens, which on a record the
// screen shares with its opener reads as new) counts only once it has been let go and pressed
// again; every other press counts as the reading says, key repeat included.
//
// Use: call Open when the screen opens (or starts reading a new input), then Read once per frame
// in which the screen looks at its input, and act on the bits it returns:
//
//     m_presses.Open();                                  // when the screen opens
//     const uint32_t pressed = m_presses.Read(*m_input); // each frame it reads its input
//     if (pressed & InputKey::A) ...
//
// Read takes either a pad record (newly pressed = buttons & ~previousButtons, so repeat still
// works) or any reading as a mask of held buttons and a mask of new presses, for a screen that
// reads keys by its own codes (at most 32 of them). Frames in which the screen does not read
// (a dialog over it, say) may be skipped. One object per screen; main thread only.
// The engine's message box keeps the same rule on the window's key events, not on frame readings
// (the game's frames wait while it is open): see MMessageBox.h.

#include "src/core/input/MInput.h"

#include <cstdint>

class MPressesSinceOpen {
public:
    // The screen opens: its next reading decides which buttons were held already.
    void Open() { m_opening = true; }

    // This reading's presses that count.
    uint32_t Read(uint32_t held, uint32_t newlyPressed)
    {
        if (m_opening) {
            m_opening = false;
            m_heldAtOpen = held;
        }
        m_heldAtOpen &= held; // a button let go counts again from its next press
        return newlyPressed & ~m_heldAtOpen;
    }
    uint32_t Read(const MInput& input) { return Read(input.buttons, input.buttons & ~input.previousButtons); }

private:
    bool m_opening = true;
    uint32_t m_heldAtOpen = 0;
};
