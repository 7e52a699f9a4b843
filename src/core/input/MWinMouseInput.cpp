#include "src/core/input/MWinMouseInput.h"

#include "src/core/input/MInputDevices.h"

MWinMouseInput::MWinMouseInput() : MLooperVSyncHook(false) { enabled = true; }

void MWinMouseInput::OnVSync()
{
    float cx = 0.0f;
    float cy = 0.0f;
    MInputBackend* backend = GetInputBackend();
    if (backend && backend->GetCursorClientPosition(cx, cy)) {
        MapWindowToScreen(cx, cy);
        x = static_cast<int>(cx);
        y = static_cast<int>(cy);
    } else {
        x = kOutside;
        y = kOutside;
    }

    const MMouseReading mouse = GetFrameMouseState();
    if (firstFrame_) {
        firstFrame_ = false;
        previousButtons_ = mouse.buttons;
        previousX_ = x;
        previousY_ = y;
    }
    buttons = mouse.buttons;
    const uint8_t changed = static_cast<uint8_t>(buttons ^ previousButtons_);
    pressed = static_cast<uint8_t>(changed & buttons);
    released = static_cast<uint8_t>(changed & ~buttons);
    wheel = mouse.wheel;
    moveX = x - previousX_;
    moveY = y - previousY_;
    previousButtons_ = buttons;
    previousX_ = x;
    previousY_ = y;
}
