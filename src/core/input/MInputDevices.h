#pragma once
// The process-wide input devices: keyboard (which doubles as pad 0), mouse and four game pads,
// the input focus that follows the main window, and the thread that watches which pads are
// connected.
//
// The module (orvek_input) also holds: the platform seam MInputBackend and its fake
// MFakeInputBackend (MInputBackend.h; the SDL back-end lives in src/win/WinApp); the pad records
// MInput and the hubs that read them once per displayed frame in their v-sync hook (MInput.h);
// MMouse, MTouchPad, the on-screen key pad MSoftKeyPad and MWinMouseInput; the key codes
// (MInputKeys.h); the window-to-screen pointer mapping (SetCoordinateMapper, below); the latch
// through which both back-ends keep presses shorter than a frame (MInputLatch.h); the presses
// that count for a screen opened while a key may still be held (MPressesSinceOpen.h).

#include "src/core/input/MInputBackend.h"

#include <cstdint>

// Result of GetPadState for a pad that is absent (or while the game has no input focus).
constexpr uint32_t kErrorDeviceNotConnected = 1167;

// Installs the back-end that the devices use (not owned; it must outlive them). Must be called
// before InitInputDevices; without one the devices run with nothing attached.
void SetInputBackend(MInputBackend* backend);
MInputBackend* GetInputBackend();

// Tests switch the pad-polling thread off and sweep the pads themselves with PollPadConnections.
void SetPadPollingThreadEnabled(bool enabled);

// Sets the devices up once; later calls return true at once. False when no keyboard is found.
bool InitInputDevices();
// Stops the polling thread and releases the devices; InitInputDevices may run again afterwards.
void ShutdownInputDevices();
bool InputDevicesInitialized();

// Focus: the keyboard is read only while the game has the input focus.
void SetInputFocus(bool focused);
bool HasInputFocus();

// Once per frame: rebuilds the keyboard keys and pad-0 buttons and reads the mouse.
void ReadKeyboardAndMouse();

// One pad's state with the keyboard's buttons or-ed into pad 0. Returns 0, or
// kErrorDeviceNotConnected (the state is then all zero, except that pad 0 still carries the
// keyboard and reports success).
uint32_t GetPadState(int pad, MPadState& state);

// One sweep of the polling thread: asks the back-end for every pad's connection.
void PollPadConnections();
// Bit i set while pad i is connected.
uint32_t GetConnectedPadMask();

// Set for one reading when the window's close button was pressed: the next keyboard reading
// reports BACK.
void SetBackRequest();

// Engine keys (InputKey bits) and pad buttons (PadButton bits) that the keyboard produced this
// frame.
uint32_t GetKeyboardKeys();
uint16_t GetKeyboardPadButtons();
// The mouse movement and buttons of the frame.
MMouseReading GetFrameMouseState();

// Sets a pad's vibration on both motors (0 switches it off).
void SetPadVibration(int pad, uint16_t lowFrequency, uint16_t highFrequency);

// The window-to-screen mapping of pointer positions. The start-up installs the client-to-screen
// mapping of the window; the game host may replace it. Without one, points stay as they are.
using MCoordinateMapper = void (*)(float& x, float& y);
void SetCoordinateMapper(MCoordinateMapper mapper);
MCoordinateMapper GetCoordinateMapper();
void MapWindowToScreen(float& x, float& y);
