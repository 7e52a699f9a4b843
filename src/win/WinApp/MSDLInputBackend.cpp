/*
 * Implements the SDL input back-end: the window's event handlers collect mouse motion, wheel and
 * cursor position in fields and send key, mouse-button and controller-button presses into m_latch,
 * and the engine's Read calls turn that state into readings. Controllers live in four slots:
 * m_controllers holds the open handles, and the atomic m_connected mirrors them with one bit per
 * slot, which IsPadConnected tests. ReadMouse hands out the summed deltas and zeroes them, so each
 * reading covers the movement since the one before it.
 */
#include "src/win/WinApp/MSDLInputBackend.h"

#include "src/core/input/MInputKeys.h"
#include "src/win/WinApp/SDLKeyMap.h"

#include <algorithm>

namespace {

// The wheel of one notch, in the units the engine's mouse reading uses.
constexpr int32_t kWheelNotch = 120;

// Rumble lasts until it is switched off; SDL wants a duration, so ask for a long one.
constexpr Uint32 kRumbleMilliseconds = 60000;

// Negation is done in int and clamped because -(-32768) does not fit int16_t: a raw -32768 flips
// to 32767, while 100 flips to -100.
int16_t Axis(SDL_GameController* controller, SDL_GameControllerAxis axis, bool flip)
{
    const int v = SDL_GameControllerGetAxis(controller, axis);
    if (!flip)
        return static_cast<int16_t>(v);
    // The engine's raw pads count y upwards; SDL counts it downwards.
    return static_cast<int16_t>(std::clamp(-v, -32768, 32767));
}

// A negative raw value counts as 0, then the range 0..32767 scales to 0..255: 32767 gives 255, and
// 16384 gives 4177920 / 32767 = 127.
uint8_t Trigger(SDL_GameController* controller, SDL_GameControllerAxis axis)
{
    const int v = std::max(0, static_cast<int>(SDL_GameControllerGetAxis(controller, axis)));
    return static_cast<uint8_t>(v * 255 / 32767);
}

struct ButtonMap {
    SDL_GameControllerButton sdl;
    uint16_t pad;
};

// Serves both the polling in ReadPad and the events in OnControllerButton; any SDL button not
// listed here is never reported.
constexpr ButtonMap kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, PadButton::DPAD_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DPAD_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PadButton::DPAD_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DPAD_RIGHT},
    {SDL_CONTROLLER_BUTTON_START, PadButton::START},
    {SDL_CONTROLLER_BUTTON_BACK, PadButton::BACK},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, PadButton::LEFT_THUMB},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PadButton::RIGHT_THUMB},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PadButton::LEFT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RIGHT_SHOULDER},
    {SDL_CONTROLLER_BUTTON_A, PadButton::A},
    {SDL_CONTROLLER_BUTTON_B, PadButton::B},
    {SDL_CONTROLLER_BUTTON_X, PadButton::X},
    {SDL_CONTROLLER_BUTTON_Y, PadButton::Y},
};

} // namespace

MSDLInputBackend::~MSDLInputBackend() { CloseControllers(); }

bool MSDLInputBackend::ReadKeyboard(MKeyboardState& state)
{
    // A keyboard that is not acquired leaves `state` untouched and reports no reading.
    if (!m_keyboardAcquired)
        return false;
    state = KeyState();
    return true;
}

bool MSDLInputBackend::ReadMouse(MMouseReading& reading)
{
    reading.dx = m_mouseDx;
    reading.dy = m_mouseDy;
    reading.wheel = m_wheel;
    reading.buttons = m_latch.MouseButtons();
    // Zeroing after the copy means a second read before new events reports no movement.
    m_mouseDx = m_mouseDy = m_wheel = 0;
    return true;
}

bool MSDLInputBackend::IsPadConnected(int pad)
{
    // The range check runs before the shift, so an out-of-range pad never shifts past the mask's
    // width.
    return pad >= 0 && pad < 4 && (m_connected.load() & (1u << pad)) != 0;
}

bool MSDLInputBackend::ReadPad(int pad, MPadState& state)
{
    if (!IsPadConnected(pad) || !m_controllers[pad])
        return false;
    SDL_GameController* c = m_controllers[pad];
    state = {};
    for (const ButtonMap& b : kButtons) {
        if (SDL_GameControllerGetButton(c, b.sdl))
            state.buttons = static_cast<uint16_t>(state.buttons | b.pad);
    }
    // SDL's state is the last one its events left; a tap that came and went is in the latch.
    state.buttons = static_cast<uint16_t>(state.buttons | m_latch.PadButtons(pad));
    state.leftTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    state.rightTrigger = Trigger(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    state.thumbLX = Axis(c, SDL_CONTROLLER_AXIS_LEFTX, false);
    state.thumbLY = Axis(c, SDL_CONTROLLER_AXIS_LEFTY, true);
    state.thumbRX = Axis(c, SDL_CONTROLLER_AXIS_RIGHTX, false);
    state.thumbRY = Axis(c, SDL_CONTROLLER_AXIS_RIGHTY, true);
    return true;
}

void MSDLInputBackend::SetPadVibration(int pad, uint16_t lowFrequency, uint16_t highFrequency)
{
    if (pad < 0 || pad >= 4 || !m_controllers[pad])
        return;
    // Both strengths zero ask for a duration of 0, which stops the rumble.
    SDL_GameControllerRumble(m_controllers[pad], lowFrequency, highFrequency,
                             (lowFrequency | highFrequency) != 0 ? kRumbleMilliseconds : 0);
}

bool MSDLInputBackend::GetCursorClientPosition(float& x, float& y)
{
    // A press let go within the frame reports where it was pressed, ahead of the live cursor;
    // otherwise the last motion position is used, but only while the cursor is inside.
    if (m_latch.LetGoPressPosition(x, y))
        return true;
    if (!m_cursorInside)
        return false;
    x = m_cursorX;
    y = m_cursorY;
    return true;
}

void MSDLInputBackend::OnKey(SDL_Scancode scancode, bool down, bool altHeld)
{
    const int vkey = VirtualKeyFromScancode(scancode);
    // A scancode with no virtual key is dropped before any Alt+Enter tracking.
    if (vkey == 0)
        return;
    // This runs before the Alt+Enter check, so the keypad code reaches the latch even when the
    // generic Return code below is held back.
    if (scancode == SDL_SCANCODE_KP_ENTER)
        m_latch.Key(VKey::NUMPAD_ENTER, down); // the keypad's own code counts with Alt too
    if (scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) {
        // Index 0 is Return and 1 is keypad Enter, so each key keeps its own mark.
        bool& ofAltEnter = m_enterOfAltEnter[scancode == SDL_SCANCODE_KP_ENTER ? 1 : 0];
        // A key already down when Alt arrives is not claimed. Its auto-repeat with Alt held finds
        // IsKeyDown true, so its release still reaches the latch and clears it.
        if (down && altHeld && !ofAltEnter && !IsKeyDown(vkey))
            ofAltEnter = true;
        // Once a key is marked, every event of that key stays out of the latch, and its release
        // clears the mark whether or not Alt is still down.
        if (ofAltEnter) {
            if (!down)
                ofAltEnter = false;
            return;
        }
    }
    m_latch.Key(vkey, down);
    // The generic modifier codes are held while either side is; a side's press presses them.
    const auto generic = [&](int code, int left, int right) {
        if (vkey == left || vkey == right)
            m_latch.Key(code, down || IsKeyDown(left) || IsKeyDown(right));
    };
    generic(VKey::SHIFT, VKey::LSHIFT, VKey::RSHIFT);
    generic(VKey::CONTROL, VKey::LCONTROL, VKey::RCONTROL);
    generic(VKey::MENU, VKey::LMENU, VKey::RMENU);
}

void MSDLInputBackend::OnMouseMotion(int xrel, int yrel, float x, float y)
{
    // The deltas add up until ReadMouse takes them. A motion event marks the cursor inside even if
    // no enter event came.
    m_mouseDx += xrel;
    m_mouseDy += yrel;
    m_cursorX = x;
    m_cursorY = y;
    m_cursorInside = true;
}

void MSDLInputBackend::OnMouseButton(int button, bool down, float x, float y)
{
    m_latch.MouseButton(button, down, x, y);
}

// Scans the four slots for an open controller with this instance, returning -1 when none has it.
int MSDLInputBackend::SlotOf(SDL_JoystickID instance) const
{
    for (int slot = 0; slot < 4; ++slot) {
        SDL_GameController* c = m_controllers[slot];
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == instance)
            return slot;
    }
    return -1;
}

void MSDLInputBackend::OnControllerButton(SDL_JoystickID instance, int button, bool down)
{
    const int slot = SlotOf(instance);
    for (const ButtonMap& b : kButtons) {
        if (b.sdl == button)
            m_latch.PadButtons(slot, b.pad, down);
    }
}

// One notch (dy = 1) adds 120, and dy = -2 adds -240; the total builds up until ReadMouse.
void MSDLInputBackend::OnWheel(int dy) { m_wheel += dy * kWheelNotch; }

void MSDLInputBackend::OnControllerAdded(int deviceIndex)
{
    // A joystick that SDL does not treat as a game controller is ignored.
    if (!SDL_IsGameController(deviceIndex))
        return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A second add event for a device already open is ignored, so it never takes two slots.
    for (SDL_GameController* c : m_controllers) {
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id)
            return; // already open
    }
    // The device takes the first free slot; with all four taken it is not opened.
    for (int slot = 0; slot < 4; ++slot) {
        if (m_controllers[slot])
            continue;
        m_controllers[slot] = SDL_GameControllerOpen(deviceIndex);
        // A failed open leaves the slot empty and its bit clear, and no other slot is tried.
        if (m_controllers[slot])
            m_connected.fetch_or(1u << slot);
        return;
    }
}

void MSDLInputBackend::OnControllerRemoved(SDL_JoystickID instance)
{
    for (int slot = 0; slot < 4; ++slot) {
        SDL_GameController* c = m_controllers[slot];
        if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == instance) {
            // The bit is cleared and the latched buttons released before the handle closes, so no
            // reading shows the pad or a button stuck down.
            m_connected.fetch_and(~(1u << slot));
            m_latch.ReleasePad(slot);
            SDL_GameControllerClose(c);
            m_controllers[slot] = nullptr;
        }
    }
}

void MSDLInputBackend::CloseControllers()
{
    for (SDL_GameController*& c : m_controllers) {
        if (c)
            SDL_GameControllerClose(c);
        c = nullptr;
    }
    // Latched buttons are released for every pad, not only the open ones.
    for (int pad = 0; pad < MInputLatch::kPads; ++pad)
        m_latch.ReleasePad(pad);
    m_connected = 0;
}
