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
    void AcquireKeyboard(bool acquire) override { keyboardAcquired_ = acquire; }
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
    void OnCursorInside(bool inside) { cursorInside_ = inside; }
    void OnControllerAdded(int deviceIndex);
    void OnControllerRemoved(SDL_JoystickID instance);
    void CloseControllers();

    bool IsKeyDown(int vkey) const { return (keys_[static_cast<uint8_t>(vkey)] & 0x80) != 0; }
    const MKeyboardState& KeyState() const { return keys_; }

private:
    void SetKey(int vkey, bool down) { keys_[static_cast<uint8_t>(vkey)] = down ? 0x80 : 0; }

    MKeyboardState keys_{};
    bool keyboardAcquired_ = true;
    int32_t mouseDx_ = 0;
    int32_t mouseDy_ = 0;
    int32_t wheel_ = 0;
    uint8_t mouseButtons_ = 0;
    bool cursorInside_ = false;
    float cursorX_ = 0.0f;
    float cursorY_ = 0.0f;
    std::array<SDL_GameController*, 4> controllers_{};
    std::atomic<uint32_t> connected_{0};
};
