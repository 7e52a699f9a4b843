/*
 * Each VSync reads the cursor position and the frame's mouse buttons and wheel, and derives
 * presses, releases and movement against the previous frame.
 */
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
        // A cursor position that cannot be read reports kOutside for both coordinates.
        x = kOutside;
        y = kOutside;
    }

    const MMouseReading mouse = GetFrameMouseState();
    // The first frame takes its own values as previous, so it reports no presses or movement.
    if (m_firstFrame) {
        m_firstFrame = false;
        m_previousButtons = mouse.buttons;
        m_previousX = x;
        m_previousY = y;
    }
    buttons = mouse.buttons;
    const uint8_t changed = static_cast<uint8_t>(buttons ^ m_previousButtons);
    // E.g. previous 0x01 and now 0x03: changed 0x02, pressed 0x02, released 0.
    pressed = static_cast<uint8_t>(changed & buttons);
    released = static_cast<uint8_t>(changed & ~buttons);
    wheel = mouse.wheel;
    moveX = x - m_previousX;
    moveY = y - m_previousY;
    m_previousButtons = buttons;
    m_previousX = x;
    m_previousY = y;
}
