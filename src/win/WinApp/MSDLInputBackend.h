#pragma once
// The input back-end on SDL: keyboard state and relative mouse movement collected from the
// window's events, up to four game controllers with rumble, and the cursor over the window.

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

    // Fed by the window's event handling.
    void OnKey(SDL_Scancode scancode, bool down);
    void ReleaseAllKeys();
    void OnMouseMotion(int xrel, int yrel, float x, float y);
    void OnMouseButton(int button, bool down);
    void OnWheel(int dy);
    void OnCursorInside(bool inside) { m_cursorInside = inside; }
    void OnControllerAdded(int deviceIndex);
    void OnControllerRemoved(SDL_JoystickID instance);
    void CloseControllers();

    bool IsKeyDown(int vkey) const { return (m_keys[static_cast<uint8_t>(vkey)] & 0x80) != 0; }
    const MKeyboardState& KeyState() const { return m_keys; }

private:
    void SetKey(int vkey, bool down) { m_keys[static_cast<uint8_t>(vkey)] = down ? 0x80 : 0; }

    MKeyboardState m_keys{};
    bool m_keyboardAcquired = true;
    int32_t m_mouseDx = 0;
    int32_t m_mouseDy = 0;
    int32_t m_wheel = 0;
    uint8_t m_mouseButtons = 0;
    bool m_cursorInside = false;
    float m_cursorX = 0.0f;
    float m_cursorY = 0.0f;
    std::array<SDL_GameController*, 4> m_controllers{};
    std::atomic<uint32_t> m_connected{0};
};
