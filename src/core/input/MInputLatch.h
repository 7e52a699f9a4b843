#pragma once
// Presses shorter than a frame. The platform reports presses and releases as events, while the
// engine reads the devices once per displayed frame: a tap whose press and release both fall
// between two readings (a touchpad's tap-to-click, a synthetic click, a quick key) would read
// as never pressed. The latch keeps every press the events report until the frame's reading has
// seen it: from its press to the next frame boundary a button reads as held even when it was let
// go meanwhile, so it reads as pressed in that frame and as released in the next. A button held
// across boundaries reads as it is.
//
// One latch serves the three kinds of device an input back-end reads: the keyboard's keys (by
// virtual-key code), the mouse's eight buttons with the place of a press, and each of the four
// pads' buttons (PadButton bits). Both back-ends (the SDL one and MFakeInputBackend) keep their
// buttons in one, so every reader of the seam (the pad hubs, the mouse readers) sees the same
// frame. The frame host marks the boundary (NextFrame) before it hands over a frame's events.
// Main thread only.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>

// Held buttons and the buttons pressed since the last frame boundary, for `Count` buttons.
template <std::size_t Count>
class MPressLatch {
public:
    void Set(std::size_t button, bool down)
    {
        if (button >= Count)
            return;
        m_held.set(button, down);
        if (down)
            m_pressed.set(button);
    }
    // Held as the events left it.
    bool Held(std::size_t button) const { return button < Count && m_held.test(button); }
    // What this frame's reading sees: held, or pressed since the boundary.
    bool Reads(std::size_t button) const { return button < Count && (m_held.test(button) || m_pressed.test(button)); }
    bool PressedThisFrame(std::size_t button) const { return button < Count && m_pressed.test(button); }
    // Pressed since the boundary and let go already: seen only through the latch.
    bool LetGo(std::size_t button) const { return button < Count && m_pressed.test(button) && !m_held.test(button); }
    void NextFrame() { m_pressed.reset(); }
    void Clear()
    {
        m_held.reset();
        m_pressed.reset();
    }

private:
    std::bitset<Count> m_held;
    std::bitset<Count> m_pressed;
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
    // The keyboard went to another window: what it held, and what it pressed this frame, is gone.
    void ReleaseKeys() { m_keys.Clear(); }
    // The pad was unplugged.
    void ReleasePad(int pad);

    // The frame boundary: presses already read and let go are forgotten.
    void NextFrame();

    // The frame's readings.
    bool KeyReads(int vkey) const { return m_keys.Reads(static_cast<std::size_t>(vkey)); }
    // Held now (modifiers, frame pacing): a key let go is not held, whatever the latch keeps.
    bool KeyHeld(int vkey) const { return m_keys.Held(static_cast<std::size_t>(vkey)); }
    // Sets the high bit of every key that reads as held this frame (others are left alone).
    void AddKeys(std::array<uint8_t, 256>& state) const;
    uint8_t MouseButtons() const;
    // Where the frame's first press that has already been let go happened; false when there is
    // none (a pointer reading then uses the cursor as it is).
    bool LetGoPressPosition(float& x, float& y) const;
    uint16_t PadButtons(int pad) const;

private:
    MPressLatch<256> m_keys;
    MPressLatch<kMouseButtons> m_mouse;
    MPressLatch<16> m_pads[kPads];
    // Where each button was first pressed this frame, and in which order the buttons went down.
    struct Press {
        float x = 0.0f;
        float y = 0.0f;
        int order = 0;
    };
    Press m_presses[kMouseButtons];
    int m_pressCount = 0;
};
