#pragma once
// The input back-end on SDL: keyboard state and relative mouse movement collected from the
// window's events, up to four game controllers with rumble, and the cursor over the window.
// Keys, mouse buttons and controller buttons go through one MInputLatch, so a press let go
// before the frame's reading still reads as pressed in that frame; the window marks the frame
// boundary (BeginFrameEvents) before it hands over the frame's events.

#include "src/core/input/MInputBackend.h"

#include <SDL2/SDL.h>

#include <array>
#include <atomic>
#include <cstdint>

class MSDLInputBackend : public MInputBackend {
public:
    MSDLInputBackend() = default;
    ~MSDLInputBackend() override;

    bool HasKeyboard() override { return true; }
    bool HasMouse() override { return true; }
    void AcquireKeyboard(bool acquire) override { m_keyboardAcquired = acquire; }
    void AcquireMouse() override {}
    bool ReadKeyboard(MKeyboardState& state) override;
    bool ReadMouse(MMouseReading& reading) override;
    bool IsPadConnected(int pad) override;
    bool ReadPad(int pad, MPadState& state) override;
    void SetPadVibration(int pad, uint16_t lowFrequency, uint16_t highFrequency) override;
    bool GetCursorClientPosition(float& x, float& y) override;

    // Fed by the window's event handling, after BeginFrameEvents for each frame's events.
    void BeginFrameEvents() { m_latch.NextFrame(); }
    // `altHeld`: Alt was held as the key went down. Enter pressed with Alt is the window's full
    // screen switch, not the game's Enter: it stays out of the readings until it comes up, even
    // when Alt comes up first (as a player's fingers often leave the keys). The keypad's own
    // Enter code is read as always.
    void OnKey(SDL_Scancode scancode, bool down, bool altHeld = false);
    void ReleaseAllKeys()
    {
        m_latch.ReleaseKeys();
        m_enterOfAltEnter[0] = m_enterOfAltEnter[1] = false;
    }
    void OnMouseMotion(int xrel, int yrel, float x, float y);
    // (x, y): where the press or release happened, in window points.
    void OnMouseButton(int button, bool down, float x, float y);
    void OnControllerButton(SDL_JoystickID instance, int button, bool down);
    void OnWheel(int dy);
    void OnCursorInside(bool inside) { m_cursorInside = inside; }
    void OnControllerAdded(int deviceIndex);
    void OnControllerRemoved(SDL_JoystickID instance);
    void CloseControllers();

    // Held now (a key pressed and let go within the frame is not).
    bool IsKeyDown(int vkey) const { return m_latch.KeyHeld(vkey); }
    // The frame's keyboard reading, as ReadKeyboard gives it.
    MKeyboardState KeyState() const
    {
        MKeyboardState state{};
        m_latch.AddKeys(state);
        return state;
    }

private:
    int SlotOf(SDL_JoystickID instance) const;

    MInputLatch m_latch;
    bool m_enterOfAltEnter[2] = {}; // Return, keypad Enter: down as part of Alt+Enter
    bool m_keyboardAcquired = true;
    int32_t m_mouseDx = 0;
    int32_t m_mouseDy = 0;
    int32_t m_wheel = 0;
    bool m_cursorInside = false;
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    std::array<SDL_GameController*, 4> m_controllers{};
    std::atomic<uint32_t> m_connected{0};
};
