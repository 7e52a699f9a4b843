#pragma once
// What the input devices need from the platform: the keyboard, the relative mouse, the cursor
// and up to four game pads. The SDL implementation lives in src/win/WinApp; MFakeInputBackend
// drives the same code in tests.
//
// Readings count every press: a button pressed and let go again since the last frame boundary
// reads as held in this frame's readings (keyboard, mouse buttons, pad buttons) and as released in
// the next, and the cursor reads where that press happened; a press that comes before a reading
// has shown the last one let go reads a frame later. Both back-ends keep their buttons in an
// MInputLatch (MInputLatch.h), whose boundary the frame host marks before it hands over a frame's
// events.

#include "src/core/input/MInputLatch.h"

#include <array>
#include <cstdint>
#include <mutex>

// One pad's raw reading: pad buttons (PadButton bits), triggers 0..255, stick axes in the
// signed 16-bit range with y positive upwards.
struct MPadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// The mouse movement of one frame and its held buttons (bit n for button n, 0..7).
struct MMouseReading {
    int32_t dx = 0;
    int32_t dy = 0;
    int32_t wheel = 0;
    uint8_t buttons = 0;
};

// A snapshot of the keyboard, indexed by virtual-key code; the high bit marks a held key.
using MKeyboardState = std::array<uint8_t, 256>;

class MInputBackend {
public:
    virtual ~MInputBackend() = default;

    // Whether the devices could be set up. Without a keyboard the input devices do not start.
    virtual bool HasKeyboard() = 0;
    virtual bool HasMouse() = 0;

    // Focus changes: the keyboard is read only while acquired.
    virtual void AcquireKeyboard(bool acquire) = 0;
    virtual void AcquireMouse() = 0;

    // The keyboard state; false when it cannot be read this frame.
    virtual bool ReadKeyboard(MKeyboardState& state) = 0;
    // The mouse movement since the last call; false when it cannot be read.
    virtual bool ReadMouse(MMouseReading& reading) = 0;

    // Whether pad 0..3 is connected. Called from the pad-polling thread: must be thread safe.
    virtual bool IsPadConnected(int pad) = 0;
    // A connected pad's state (main thread). False when it is not connected.
    virtual bool ReadPad(int pad, MPadState& state) = 0;
    // Vibration of both motors, 0 (off) to 0xFFFF.
    virtual void SetPadVibration(int pad, uint16_t lowFrequency, uint16_t highFrequency) = 0;

    // The cursor in the main window's client coordinates; false when the cursor is not over
    // the client area or another window covers it there. In a frame whose reading holds a mouse
    // press that has been let go already, the place of that press (where the player clicked).
    virtual bool GetCursorClientPosition(float& x, float& y) = 0;
};

// A complete in-memory input back-end: tests set keys, mouse movement, pads and the cursor,
// and read back the vibration that the engine asked for. Held state is set directly (keys,
// mouse, pads); presses and releases as the events would report them go through `latch`, whose
// readings are or-ed in, with `latch.NextFrame()` as the frame boundary.
class MFakeInputBackend : public MInputBackend {
public:
    bool HasKeyboard() override { return hasKeyboard; }
    bool HasMouse() override { return hasMouse; }
    void AcquireKeyboard(bool acquire) override { keyboardAcquired = acquire; }
    void AcquireMouse() override { ++mouseAcquireCount; }

    bool ReadKeyboard(MKeyboardState& state) override
    {
        if (failKeyboardRead)
            return false;
        state = keys;
        latch.AddKeys(state);
        return true;
    }
    bool ReadMouse(MMouseReading& reading) override
    {
        ++mouseReadCount;
        if (failMouseRead)
            return false;
        reading = mouse;
        reading.buttons = static_cast<uint8_t>(reading.buttons | latch.MouseButtons());
        return true;
    }
    bool IsPadConnected(int pad) override
    {
        std::lock_guard lock(m_mutex);
        return pad >= 0 && pad < 4 && connected[pad];
    }
    bool ReadPad(int pad, MPadState& state) override
    {
        if (!IsPadConnected(pad))
            return false;
        state = pads[pad];
        state.buttons = static_cast<uint16_t>(state.buttons | latch.PadButtons(pad));
        return true;
    }
    void SetPadVibration(int pad, uint16_t low, uint16_t high) override
    {
        if (pad >= 0 && pad < 4) {
            vibrationLow[pad] = low;
            vibrationHigh[pad] = high;
            ++vibrationCalls[pad];
        }
    }
    bool GetCursorClientPosition(float& x, float& y) override
    {
        if (latch.LetGoPressPosition(x, y))
            return true;
        if (!cursorInside)
            return false;
        x = cursorX;
        y = cursorY;
        return true;
    }

    void SetKey(int vkey, bool down) { keys[static_cast<uint8_t>(vkey)] = down ? 0x80 : 0; }
    void SetConnected(int pad, bool on)
    {
        std::lock_guard lock(m_mutex);
        connected[pad] = on;
    }

    bool hasKeyboard = true;
    bool hasMouse = true;
    bool keyboardAcquired = false;
    int mouseAcquireCount = 0;
    int mouseReadCount = 0;
    bool failKeyboardRead = false;
    bool failMouseRead = false;
    MKeyboardState keys{};
    MMouseReading mouse;
    std::array<MPadState, 4> pads{};
    std::array<uint16_t, 4> vibrationLow{};
    std::array<uint16_t, 4> vibrationHigh{};
    std::array<int, 4> vibrationCalls{};
    bool cursorInside = false;
    float cursorX = 0.0f;
    float cursorY = 0.0f;
    MInputLatch latch;

private:
    std::mutex m_mutex;
    std::array<bool, 4> connected{};
};
