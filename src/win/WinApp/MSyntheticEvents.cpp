/*
 * Builds SDL events from engine-level values and pushes them onto SDL's queue. Each event is
 * stamped with the current tick count and addressed to the application's window through WindowId.
 * Key gets its scancode from the virtual-key map and derives the keycode from that scancode, while
 * the text calls copy UTF-8 into SDL's fixed buffers. The pad calls share one virtual joystick in
 * g_pad: AttachPad must come first, PadButton does nothing without it, and DetachPad closes the
 * pad, detaches it and ends the subsystem that AttachPad started.
 */
#include "src/win/WinApp/MSyntheticEvents.h"

#include "src/win/WinApp/MWinApp.h"
#include "src/win/WinApp/SDLKeyMap.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace SyntheticEvents {

namespace {

// With no application or window the ID is 0.
Uint32 WindowId()
{
    MWinApp* app = MWinApp::Instance();
    SDL_Window* window = app ? app->GetSDLWindow() : nullptr;
    return window ? SDL_GetWindowID(window) : 0;
}

// The one virtual pad, null while none is attached.
SDL_Joystick* g_pad = nullptr;

void Push(SDL_Event& event)
{
    // Events built here start zeroed, so the time is filled in as SDL would fill in a real
    // event's.
    event.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

} // namespace

void Key(int vkey, bool down, bool alt, bool repeat)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = WindowId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = ScancodeFromVirtualKey(vkey);
    event.key.keysym.sym = SDL_GetKeyFromScancode(event.key.keysym.scancode);
    // Alt is always reported as left Alt, and no other modifier is ever set.
    event.key.keysym.mod = alt ? KMOD_LALT : KMOD_NONE;
    Push(event);
}

void Text(const std::string& utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = WindowId();
    // The event is zeroed and at most size-1 bytes are copied, so a long string is cut short but
    // stays terminated.
    std::strncpy(event.text.text, utf8.c_str(), sizeof(event.text.text) - 1);
    Push(event);
}

void Composition(const std::string& utf8) { Composition(utf8, -1); }

void Composition(const std::string& utf8, int cursor)
{
    SDL_Event event{};
    event.type = SDL_TEXTEDITING;
    event.edit.windowID = WindowId();
    std::strncpy(event.edit.text, utf8.c_str(), sizeof(event.edit.text) - 1);
    // SDL counts the caret in characters; no part of the composition is selected.
    Sint32 characters = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx) in the copied text. For
    // example, "日本" is 6 bytes with 2 lead bytes, which gives 2.
    for (unsigned char c : std::string(event.edit.text))
        characters += (c & 0xC0) != 0x80 ? 1 : 0;
    // A negative cursor puts the caret after the last character.
    event.edit.start = cursor < 0 ? characters : cursor;
    event.edit.length = 0;
    Push(event);
}

void MouseButton(int button, bool down, int x, int y)
{
    static constexpr Uint8 kButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = WindowId();
    // An index outside 0..2 falls back to the left button.
    event.button.button = kButtons[button < 0 || button > 2 ? 0 : button];
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    Push(event);
}

void MouseMotion(int x, int y, int xrel, int yrel)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = WindowId();
    event.motion.x = x;
    event.motion.y = y;
    event.motion.xrel = xrel;
    event.motion.yrel = yrel;
    Push(event);
}

void Wheel(int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = WindowId();
    event.wheel.y = dy;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(event);
}

void Window(WindowEvent kind, int data1, int data2)
{
    // This table is indexed by WindowEvent's value, so its order must match the enum's.
    static constexpr Uint8 kKinds[] = {
        SDL_WINDOWEVENT_CLOSE,        SDL_WINDOWEVENT_MINIMIZED,  SDL_WINDOWEVENT_RESTORED,
        SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_SIZE_CHANGED,
        SDL_WINDOWEVENT_ENTER,        SDL_WINDOWEVENT_LEAVE,
    };
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = WindowId();
    event.window.event = kKinds[static_cast<int>(kind)];
    event.window.data1 = data1;
    event.window.data2 = data2;
    Push(event);
}

void Touch(Finger kind, long long fingerId, float x, float y)
{
    SDL_Event event{};
    event.type = kind == Finger::Down ? SDL_FINGERDOWN : kind == Finger::Motion ? SDL_FINGERMOTION : SDL_FINGERUP;
    // Every synthetic finger belongs to touch device 1.
    event.tfinger.touchId = 1;
    event.tfinger.fingerId = fingerId;
    event.tfinger.x = x;
    event.tfinger.y = y;
    event.tfinger.pressure = 1.0f;
    event.tfinger.windowID = WindowId();
    Push(event);
}

void Quit()
{
    SDL_Event event{};
    // A quit is not tied to a window, so no window ID is set.
    event.type = SDL_QUIT;
    Push(event);
}

bool AttachPad()
{
    // Attaching again keeps the existing pad and reports success.
    if (g_pad)
        return true;
    // SDL drops a pad's events while none of its windows has the keyboard, which a window
    // driven by synthetic events (never focused by a window manager) never has.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    // It declares the full set of controller axes and buttons, with no hats, so SDL can map the
    // device as a game controller.
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index < 0)
        return false;
    g_pad = SDL_JoystickOpen(index);
    // If the open fails, the virtual device is detached again so that no pad is left half
    // attached.
    if (!g_pad)
        SDL_JoystickDetachVirtual(index);
    return g_pad != nullptr;
}

void PadButton(int button, bool down)
{
    if (!g_pad)
        return;
    SDL_JoystickSetVirtualButton(g_pad, button, down ? SDL_PRESSED : SDL_RELEASED);
    // The change becomes the pad's event now, ahead of whatever is queued after it.
    SDL_JoystickUpdate();
}

void DetachPad()
{
    if (!g_pad)
        return;
    // The instance ID is read while the handle is still open.
    const SDL_JoystickID id = SDL_JoystickInstanceID(g_pad);
    SDL_JoystickClose(g_pad);
    g_pad = nullptr;
    // Detaching takes a device index, so it is found by matching the instance ID.
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == id) {
            SDL_JoystickDetachVirtual(index);
            break;
        }
    }
    // This balances the SDL_InitSubSystem call in AttachPad.
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

} // namespace SyntheticEvents
