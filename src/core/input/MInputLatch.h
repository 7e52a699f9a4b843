#pragma once
// Presses shorter than a frame. The platform reports presses and releases as events, while the
// engine reads the devices once per displayed frame: a tap whose press and release both fall
// between two readings (a touchpad's tap-to-click, a synthetic click, a quick key) would read
// as never pressed, and a second tap that comes before the reading has shown the first one let
// go would read as one long press. The latch keeps the changes the events report and lets each
// reading show the next one: a tap reads as held in one frame and as released in the next, a
// button let go and pressed again within a frame reads as released and then held again, one
// frame later. A button held across frames reads as it is; a reading is never more than a few
// changes behind (two whole taps within one frame still both count).
//
// One latch serves the three kinds of device an input back-end reads: the keyboard's keys (by
// virtual-key code), the mouse's eight buttons with the place of a press, and each of the four
// pads' buttons (PadButton bits). Both back-ends (the SDL one and MFakeInputBackend) keep their
// buttons in one, so every reader of the seam (the pad hubs, the mouse readers) sees the same
// frame. The frame host marks the boundary (NextFrame) before it hands over a frame's events.
// Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>

// The levels of `Count` buttons: the one the last reading showed and the changes not yet shown.
// Changes alternate, so a count of them says everything.
template <std::size_t Count>
class MPressLatch {
public:
    // Changes a reading may fall behind the events by.
    static constexpr uint8_t kMaxPending = 4;

    void Set(std::size_t button, bool down)
    {
        if (button >= Count)
            return;
        Button& b = m_buttons[button];
        if (down == Current(b))
            return; // a repeat of the level it has
        // Beyond what the readings can catch up with, the change undoes the last one kept: the
        // level stays right, a tap is lost.
        b.pending = b.pending == kMaxPending ? b.pending - 1 : b.pending + 1;
    }
    // The level the events left.
    bool Held(std::size_t button) const { return button < Count && Current(m_buttons[button]); }
    // The level this frame's reading shows.
    bool Reads(std::size_t button) const { return button < Count && Shown(m_buttons[button]); }
    // This frame's reading shows a press the events have let go since.
    bool LetGo(std::size_t button) const { return Reads(button) && !Held(button); }
    // This frame's reading shows a press not shown before: the frame boundary consumes it.
    bool ShowsNewPress(std::size_t button) const
    {
        return button < Count && m_buttons[button].pending != 0 && !m_buttons[button].shown;
    }
    uint8_t Pending(std::size_t button) const { return button < Count ? m_buttons[button].pending : 0; }
    // The frame boundary: what this frame's reading showed is shown; the next change comes next.
    void NextFrame()
    {
        for (Button& b : m_buttons) {
            if (b.pending != 0) {
                b.shown = !b.shown;
                --b.pending;
            }
        }
    }
    // Everything up at once: the next reading shows it released.
    void Clear() { m_buttons = {}; }

private:
    struct Button {
        bool shown = false;
        uint8_t pending = 0;
    };
    static bool Current(const Button& b) { return (b.pending & 1u) != 0 ? !b.shown : b.shown; }
    static bool Shown(const Button& b) { return b.pending != 0 ? !b.shown : b.shown; }

    std::array<Button, Count> m_buttons{};
};

class MInputLatch {
public:
    static constexpr int kPads = 4;
    static constexpr int kMouseButtons = 8;

    // Events. Out-of-range keys, buttons and pads are ignored.
    void Key(int vkey, bool down) { m_keys.Set(static_cast<std::size_t>(vkey), down); }
    // (x, y): where the pointer was at the event, in the window's client coordinates.
    void MouseButton(int button, bool down, float x, float y);
    void PadButtons(int pad, uint16_t buttons, bool down);
    // The keyboard went to another window: every key reads as let go, taps not yet read included.
    void ReleaseKeys() { m_keys.Clear(); }
    // The pad was unplugged.
    void ReleasePad(int pad);

    // The frame boundary: each button's next change becomes readable.
    void NextFrame();

    // The frame's readings.
    // Held now (modifiers, frame pacing): a key let go is not held, whatever the latch keeps.
    bool KeyHeld(int vkey) const { return m_keys.Held(static_cast<std::size_t>(vkey)); }
    // Sets the high bit of every key that reads as held this frame (others are left alone).
    void AddKeys(std::array<uint8_t, 256>& state) const;
    uint8_t MouseButtons() const;
    // Where the press that this frame's reading shows and that has been let go since happened
    // (the earliest, when several buttons were tapped); false when there is none: a pointer
    // reading then uses the cursor as it is.
    bool LetGoPressPosition(float& x, float& y) const;
    uint16_t PadButtons(int pad) const;

private:
    MPressLatch<256> m_keys;
    MPressLatch<kMouseButtons> m_mouse;
    MPressLatch<16> m_pads[kPads];
    // Where each mouse button's presses not yet shown happened (at most two are kept, as the
    // latch keeps two taps), oldest first, and in which order the presses came.
    struct Press {
        float x = 0.0f;
        float y = 0.0f;
        uint32_t order = 0;
    };
    struct Presses {
        Press press[2];
        int count = 0;
    };
    Presses m_presses[kMouseButtons];
    uint32_t m_pressCount = 0;
};
