/*
 * Keeps the process-wide input state in one record built on first use and sends every device call
 * to the installed back-end, or to a back-end that reports nothing while none is installed.
 * InitInputDevices acquires the keyboard and mouse and starts a thread that sweeps the four pads'
 * connections every 16 ms into a mask shared under a mutex; ShutdownInputDevices stops and joins
 * that thread. Each frame, ReadKeyboardAndMouse rebuilds the keyboard's engine keys and pad
 * buttons and reads the mouse. GetPadState or-s those keyboard buttons into pad 0, so it must run
 * after that frame's ReadKeyboardAndMouse to see them.
 */
#include "src/core/input/MInputDevices.h"

#include "src/core/input/MInputKeys.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One keyboard key and the engine bits and pad buttons it produces; a padButtons of 0 means the
// key only reaches the engine mask.
struct KeyRow {
    int vkey;
    uint32_t keys;
    uint16_t padButtons;
};

// The keyboard as pad 0. Every row that is down contributes; the order does not matter.
constexpr KeyRow kKeyTable[] = {
    {VKey::UP, InputKey::UP, PadButton::DPAD_UP},
    {VKey::LEFT, InputKey::LEFT, PadButton::DPAD_LEFT},
    {VKey::DOWN, InputKey::DOWN, PadButton::DPAD_DOWN},
    {VKey::RIGHT, InputKey::RIGHT, PadButton::DPAD_RIGHT},
    {VKey::KEY_A + ('W' - 'A'), InputKey::UP, PadButton::DPAD_UP},
    {VKey::KEY_A + ('A' - 'A'), InputKey::LEFT, PadButton::DPAD_LEFT},
    {VKey::KEY_A + ('S' - 'A'), InputKey::DOWN, PadButton::DPAD_DOWN},
    {VKey::KEY_A + ('D' - 'A'), InputKey::RIGHT, PadButton::DPAD_RIGHT},
    {VKey::NUMPAD0 + 8, InputKey::UP, PadButton::DPAD_UP},
    {VKey::NUMPAD0 + 4, InputKey::LEFT, PadButton::DPAD_LEFT},
    {VKey::NUMPAD0 + 2, InputKey::DOWN, PadButton::DPAD_DOWN},
    {VKey::NUMPAD0 + 6, InputKey::RIGHT, PadButton::DPAD_RIGHT},
    {VKey::NUMPAD_ENTER, InputKey::B, PadButton::B},
    {VKey::KEY_A + ('Z' - 'A'), InputKey::B, PadButton::B},
    {VKey::NUMPAD0, InputKey::A, PadButton::A},
    {VKey::KEY_A + ('X' - 'A'), InputKey::A, PadButton::A},
    {VKey::BACKSPACE, InputKey::A, PadButton::A},
    {VKey::KEY_A + ('C' - 'A'), InputKey::X, PadButton::X},
    {VKey::DIVIDE, InputKey::X, PadButton::X},
    {VKey::KEY_0 + 1, InputKey::X, PadButton::X},
    {VKey::KEY_A + ('V' - 'A'), InputKey::Y, PadButton::Y},
    {VKey::NUMPAD0 + 1, InputKey::Y, PadButton::Y},
    {VKey::INSERT, InputKey::Y, PadButton::Y},
    {VKey::KEY_A + ('Q' - 'A'), InputKey::L, PadButton::LEFT_SHOULDER},
    {VKey::NUMPAD0 + 7, InputKey::L, PadButton::LEFT_SHOULDER},
    {VKey::HOME, InputKey::L, PadButton::LEFT_SHOULDER},
    {VKey::KEY_A + ('E' - 'A'), InputKey::R, PadButton::RIGHT_SHOULDER},
    {VKey::NUMPAD0 + 9, InputKey::R, PadButton::RIGHT_SHOULDER},
    {VKey::PRIOR, InputKey::R, PadButton::RIGHT_SHOULDER},
    {VKey::OEM_4, InputKey::R_UP, 0},
    {VKey::OEM_6, InputKey::R_DOWN, 0},
    {VKey::ADD, InputKey::R_UP, 0},
    {VKey::SUBTRACT, InputKey::R_DOWN, 0},
    {VKey::KEY_A + ('R' - 'A'), InputKey::R_UP, 0},
    {VKey::KEY_A + ('F' - 'A'), InputKey::R_DOWN, 0},
    {VKey::DELETE_, InputKey::SELECT, PadButton::BACK},
    {VKey::ESCAPE, InputKey::BACK, 0},
};

// Stands in while no back-end is installed: with no keyboard, InitInputDevices fails, and every
// reading fails.
class NullInputBackend : public MInputBackend {
public:
    bool HasKeyboard() override { return false; }
    bool HasMouse() override { return false; }
    void AcquireKeyboard(bool) override {}
    void AcquireMouse() override {}
    bool ReadKeyboard(MKeyboardState&) override { return false; }
    bool ReadMouse(MMouseReading&) override { return false; }
    bool IsPadConnected(int) override { return false; }
    bool ReadPad(int, MPadState&) override { return false; }
    void SetPadVibration(int, uint16_t, uint16_t) override {}
    bool GetCursorClientPosition(float&, float&) override { return false; }
};

// connectedMask is written by the polling thread and read on the main thread, so it is touched
// only under connectedMutex; stop is guarded by stopMutex and signalled through stopSignal.
struct InputDevices {
    MInputBackend* backend = nullptr;
    bool initialized = false;
    bool keyboard = false;
    bool mouse = false;
    bool focus = false;
    bool pollingThreadEnabled = true;

    std::mutex connectedMutex;
    uint32_t connectedMask = 0;

    uint32_t keyboardKeys = 0;
    uint16_t keyboardPadButtons = 0;
    std::atomic<bool> backRequest{false};
    MMouseReading mouseState;

    std::thread poller;
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    bool stop = false;
};

InputDevices& Devices()
{
    static InputDevices devices;
    return devices;
}

// Falls back to the null back-end, so callers never need to check for a missing one.
MInputBackend& Backend()
{
    static NullInputBackend none;
    InputDevices& d = Devices();
    return d.backend ? *d.backend : none;
}

bool KeyDown(const MKeyboardState& state, int vkey) { return (state[static_cast<std::size_t>(vkey)] & 0x80) != 0; }

// Stop is checked before each pad, so a shutdown waits for at most one back-end call rather than a
// whole sweep. IsPadConnected runs outside connectedMutex, so a slow back-end call never blocks
// GetConnectedPadMask on the main thread.
void PollLoop()
{
    InputDevices& d = Devices();
    for (;;) {
        for (int pad = 0; pad < 4; ++pad) {
            {
                std::lock_guard lock(d.stopMutex);
                if (d.stop)
                    return;
            }
            const bool connected = Backend().IsPadConnected(pad);
            std::lock_guard lock(d.connectedMutex);
            if (connected)
                d.connectedMask |= 1u << pad;
            else
                d.connectedMask &= ~(1u << pad);
        }
        std::unique_lock lock(d.stopMutex);
        // With a predicate, wait_for returns true as soon as stop is set and notified, and false
        // after 16 ms with stop still clear, which starts the next sweep.
        if (d.stopSignal.wait_for(lock, std::chrono::milliseconds(16), [&] { return d.stop; }))
            return;
    }
}

} // namespace

void SetInputBackend(MInputBackend* backend) { Devices().backend = backend; }

MInputBackend* GetInputBackend() { return Devices().backend; }

void SetPadPollingThreadEnabled(bool enabled) { Devices().pollingThreadEnabled = enabled; }

// Idempotent while initialized. The keyboard is required, but the mouse is optional. Focus starts
// as held.
bool InitInputDevices()
{
    InputDevices& d = Devices();
    if (d.initialized)
        return true;
    MInputBackend& backend = Backend();
    if (!backend.HasKeyboard())
        return false;
    d.keyboard = true;
    backend.AcquireKeyboard(true);
    d.focus = true;
    d.mouse = backend.HasMouse();
    if (d.mouse)
        backend.AcquireMouse();

    d.backRequest = false;
    {
        std::lock_guard lock(d.connectedMutex);
        // Pads read as absent until the first sweep, by the thread or by PollPadConnections.
        d.connectedMask = 0;
    }
    // Cleared so that a thread started after an earlier shutdown does not stop at once; the
    // previous thread has been joined, so none is reading it.
    d.stop = false;
    if (d.pollingThreadEnabled)
        d.poller = std::thread(PollLoop);
    d.initialized = true;
    return true;
}

void ShutdownInputDevices()
{
    InputDevices& d = Devices();
    if (!d.initialized)
        return;
    {
        // Setting stop under the mutex before notifying means the thread either sees it at its
        // next check or is woken from its wait by the notification.
        std::lock_guard lock(d.stopMutex);
        d.stop = true;
    }
    d.stopSignal.notify_all();
    if (d.poller.joinable())
        d.poller.join();
    if (d.keyboard)
        Backend().AcquireKeyboard(false);
    d.keyboard = false;
    d.mouse = false;
    d.focus = false;
    // Clears the frame's readings so that nothing from before the shutdown is reported;
    // connectedMask is reset by the next InitInputDevices instead.
    d.keyboardKeys = 0;
    d.keyboardPadButtons = 0;
    d.mouseState = {};
    d.initialized = false;
}

bool InputDevicesInitialized() { return Devices().initialized; }

// The keyboard's acquisition follows the focus, while the mouse is acquired again on every change,
// whether focus was gained or lost.
void SetInputFocus(bool focused)
{
    InputDevices& d = Devices();
    d.focus = focused;
    if (d.keyboard)
        Backend().AcquireKeyboard(focused);
    if (d.mouse)
        Backend().AcquireMouse();
}

bool HasInputFocus() { return Devices().focus; }

void ReadKeyboardAndMouse()
{
    InputDevices& d = Devices();
    // Every reading starts from zero, so an unfocused frame or a failed read reports nothing held.
    d.keyboardKeys = 0;
    d.keyboardPadButtons = 0;
    // A frame in which the mouse is not read reports no movement: keeping last frame's deltas
    // would make an unfocused game see the same motion and wheel turn again every frame. The
    // device keeps what happened meanwhile for the next reading.
    d.mouseState = {};
    if (!d.focus)
        return;
    if (d.keyboard) {
        // The request is consumed before the keyboard is read, so BACK is reported even when that
        // read fails.
        if (d.backRequest.exchange(false))
            d.keyboardKeys = InputKey::BACK;
        MKeyboardState state{};
        if (!Backend().ReadKeyboard(state))
            return;
        // Several keys map to the same bits; or-ing lets any one of them press the button.
        for (const KeyRow& row : kKeyTable) {
            if (KeyDown(state, row.vkey)) {
                d.keyboardKeys |= row.keys;
                d.keyboardPadButtons |= row.padButtons;
            }
        }
        if (KeyDown(state, VKey::CONTROL)) {
            d.keyboardKeys |= InputKey::R;
            d.keyboardPadButtons |= PadButton::RIGHT_SHOULDER;
        }
        if (KeyDown(state, VKey::SHIFT)) {
            d.keyboardKeys |= InputKey::A;
            d.keyboardPadButtons |= PadButton::A;
        }
        // Return counts as B only while Alt is not held, so Alt+Enter does not also press B.
        if (KeyDown(state, VKey::SPACE) || (KeyDown(state, VKey::RETURN) && !KeyDown(state, VKey::MENU))) {
            d.keyboardKeys |= InputKey::B;
            d.keyboardPadButtons |= PadButton::B;
        }
    }
    if (d.mouse) {
        MMouseReading reading;
        if (Backend().ReadMouse(reading))
            d.mouseState = reading;
    }
}

// The state is zeroed first, so every early return reports no buttons. Without focus, even pad 0
// reports not connected.
uint32_t GetPadState(int pad, MPadState& state)
{
    InputDevices& d = Devices();
    state = {};
    if (!d.focus || pad < 0 || pad > 3)
        return kErrorDeviceNotConnected;
    uint32_t result = kErrorDeviceNotConnected;
    // The connection comes from the last sweep, and the back-end read must also succeed; anything
    // a failed read left behind is discarded.
    if ((GetConnectedPadMask() & (1u << pad)) != 0 && Backend().ReadPad(pad, state))
        result = 0;
    else
        state = {};
    // Pad 0 always reports success while focused: with no pad attached and Z held, state.buttons
    // is 0x2000 (PadButton::B) and the result is 0.
    if (pad == 0) {
        state.buttons = static_cast<uint16_t>(state.buttons | d.keyboardPadButtons);
        result = 0;
    }
    return result;
}

// Runs the same sweep as the polling thread, without the stop checks; because the mask writes are
// locked, it may also run while the thread is alive.
void PollPadConnections()
{
    InputDevices& d = Devices();
    for (int pad = 0; pad < 4; ++pad) {
        const bool connected = Backend().IsPadConnected(pad);
        std::lock_guard lock(d.connectedMutex);
        if (connected)
            d.connectedMask |= 1u << pad;
        else
            d.connectedMask &= ~(1u << pad);
    }
}

uint32_t GetConnectedPadMask()
{
    InputDevices& d = Devices();
    std::lock_guard lock(d.connectedMutex);
    return d.connectedMask;
}

// Consumed by the next ReadKeyboardAndMouse that runs with focus and a keyboard.
void SetBackRequest() { Devices().backRequest = true; }

uint32_t GetKeyboardKeys() { return Devices().keyboardKeys; }

uint16_t GetKeyboardPadButtons() { return Devices().keyboardPadButtons; }

MMouseReading GetFrameMouseState() { return Devices().mouseState; }

void SetPadVibration(int pad, uint16_t lowFrequency, uint16_t highFrequency)
{
    Backend().SetPadVibration(pad, lowFrequency, highFrequency);
}

namespace {
// While this is null, MapWindowToScreen leaves points unchanged.
MCoordinateMapper g_coordinateMapper = nullptr;
}

void SetCoordinateMapper(MCoordinateMapper mapper) { g_coordinateMapper = mapper; }

MCoordinateMapper GetCoordinateMapper() { return g_coordinateMapper; }

void MapWindowToScreen(float& x, float& y)
{
    if (g_coordinateMapper)
        g_coordinateMapper(x, y);
}
