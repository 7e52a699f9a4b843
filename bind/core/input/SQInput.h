#pragma once
// The script classes of the player's input. "InputHub" owns a pad hub of four pads, which runs
// in the script driver's game task set while the instance lives; "Input" is one pad of a hub
// together with the mouse, the touch pad and the on-screen key pad. An Input holds its hub's
// script instance, so the pad record it reads never outlives the hub.
//
// Positions handed to scripts are centred on the display's screen rectangle; a position that
// is negative on either axis (not set, or outside the window) reads as (-10000, -10000).
//
// An Input also has its own MWinMouseInput, the touch handlers of "driveTouchEvent" and the table
// Input.KEY. Both classes are registered by the driver's core registration.
#include <cstdint>
#include <memory>

#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/input/MInput.h"
#include "src/core/input/MWinMouseInput.h"

/// The pad hub: reads four pads once per displayed frame while the instance lives, and hands
/// out one Input per pad. Pad 0 also carries the keyboard, touches and the on-screen key pad, so a
/// game played on one device reads pad 0 alone. Making a hub switches the on-screen key pad off.
class SQInputHub : public sqobject::Object {
public:
    SQInputHub();
    ~SQInputHub() override;

    static void Register(HSQUIRRELVM v);

    /// The number of pads the hub reads: 4.
    int32_t GetInputNum() { return m_hub->GetInputNum(); }
    /// inputAt(index: number or bool) -> Input
    /// A new Input for pad `index`, 0 to 3 (a float is truncated; a larger or a negative index
    /// gives pad 3); a missing argument or one of another kind makes the call fail without a
    /// message.
    SQInteger InputAt(HSQUIRRELVM v);
    /// Sets whether the left stick also presses the direction bits (UP, DOWN, LEFT, RIGHT, two of
    /// them on a diagonal) when it is pushed at least 0.6 of the way and no direction is held;
    /// off at first.
    void SetTransferAnalogToDigital(bool on) { m_hub->transferLeftStick = on; }
    /// True when the left stick also presses the direction bits (`setTransferAnalogToDigital`).
    bool GetTransferAnalogToDigital() { return m_hub->transferLeftStick; }
    /// Sets whether the right stick also presses R_UP, R_DOWN, R_LEFT and R_RIGHT when it is
    /// pushed at least 0.6 of the way and none of them is held; off at first.
    void SetTransferRightAnalogToDigital(bool on) { m_hub->transferRightStick = on; }
    /// True when the right stick also presses the R_ direction bits
    /// (`setTransferRightAnalogToDigital`).
    bool GetTransferRightAnalogToDigital() { return m_hub->transferRightStick; }

    MSingleInputHub* Hub() const { return m_hub; }

private:
    MSingleInputHub* m_hub; // owned by the game task set once appended, else by this object
    bool m_ownsHub = false;
};

/// One pad of an InputHub (from `inputAt`) together with the mouse, the touches and the
/// on-screen key pad. A `mask` is Input.KEY values or-ed together. Mouse and touch positions are
/// screen pixels centred on the screen: 0, 0 is the screen's centre, x grows to the right and y
/// downward; a position not known (no touch yet, the cursor off the window) or left of or above
/// the screen reads −10000, −10000.
class SQInput : public sqobject::Object {
public:
    SQInput(MInput* input, const sqobject::ObjectInfo& hub);

    static void Register(HSQUIRRELVM v);

    /// The bits of `mask` that are held now; 0 when none is.
    int32_t Key(int32_t mask) { return static_cast<int32_t>(m_input->buttons & static_cast<uint32_t>(mask)); }
    /// The bits of `mask` that went down this frame (held now, not held in the frame before); a
    /// button under key repeat (`setKeyRepeat`) reads as pressed again while it is held.
    int32_t KeyPressed(int32_t mask);
    /// The bits of `mask` that came up this frame (held in the frame before, not now).
    int32_t KeyReleased(int32_t mask);
    /// True in the frame in which all of `mask` is held and was not all held in the frame before,
    /// that is when the last button of a combination goes down.
    bool IsComboKeyPressed(int32_t mask);
    /// The way the held direction bits point, in steps of 45 degrees clockwise from right: 0 RIGHT,
    /// 1 RIGHT and DOWN, 2 DOWN, 3 LEFT and DOWN, 4 LEFT, 5 LEFT and UP, 6 UP, 7 RIGHT and UP;
    /// -1 for none, and for opposite directions held together.
    int32_t GetStick();
    /// The left stick's horizontal position, −1.0 (left) to 1.0 (right); 0.0 at rest.
    float GetAnalogStickX() { return m_input->leftStickX; }
    /// The left stick's vertical position, −1.0 (up) to 1.0 (down); 0.0 at rest.
    float GetAnalogStickY() { return m_input->leftStickY; }
    /// The way the left stick points, 0 to 7 in steps of 45 degrees clockwise from right (2 is
    /// down, 6 up), each sector centred on its direction; 0 at rest.
    int32_t GetAnalogStickAngle() { return StickAngle(m_input->leftStickX, m_input->leftStickY); }
    /// The right stick's horizontal position, −1.0 (left) to 1.0 (right); 0.0 at rest.
    float GetRightAnalogStickX() { return m_input->rightStickX; }
    /// The right stick's vertical position, −1.0 (up) to 1.0 (down); 0.0 at rest.
    float GetRightAnalogStickY() { return m_input->rightStickY; }
    /// The way the right stick points, 0 to 7 as in `getAnalogStickAngle`; 0 at rest.
    int32_t GetRightAnalogStickAngle() { return StickAngle(m_input->rightStickX, m_input->rightStickY); }
    /// The x of pad 0's touch point in screen pixels from the screen's left edge (not centred):
    /// where the current touch is, or where it came up in the frame it did; 0.0 otherwise and on
    /// pads 1 to 3.
    float GetTouchPointX() { return m_input->touchX; }
    /// The y of pad 0's touch point in screen pixels from the screen's top edge (not centred),
    /// as `getTouchPointX`.
    float GetTouchPointY() { return m_input->touchY; }
    /// Makes the buttons of `mask` repeat while held: `keyPressed` reports them again after
    /// `delay` frames and then every `interval` frames; a mask of 0 turns repeat off.
    void SetKeyRepeat(int32_t mask, int32_t delay, int32_t interval);
    /// Makes the pad vibrate for `frames` frames (1/60 s each at the default pace); 0 stops it,
    /// and a negative count is taken as a very large one.
    void Rumble(int32_t frames) { m_input->rumbleTime = static_cast<float>(static_cast<uint32_t>(frames)); }
    /// Switches the on-screen key pad (touch areas that press pad 0's buttons and sticks) on or
    /// off and clears its state; its buttons reach pad 0 only while the setting "SOFTKEYPAD" is
    /// on.
    void SetEnableSoftKeyPad(bool on);
    /// getBoundsAlignTouchPoint(bounds: table) -> table
    /// The pad's touch point (`getTouchPointX`, `getTouchPointY`) carried from the screen into
    /// the rectangle `bounds` ("left", "top", "right", "bottom"; a missing member reads 0): a table
    /// with "x" = left + touch x / screen width × (right − left) and "y" likewise with top and
    /// bottom, so the screen's corners become the rectangle's; (left, top) without a screen.
    /// Anything but one table raises "invalid argument.".
    SQInteger GetBoundsAlignTouchPoint(HSQUIRRELVM v);
    /// getTouchPos() -> table
    /// Where touch 0 last went down, as a table of floats "x" and "y", centred on the screen;
    /// −10000, −10000 before any touch.
    SQInteger GetTouchPos(HSQUIRRELVM v);
    /// getMovePos() -> table
    /// Where touch 0 is now, or where it came up, as a table of floats "x" and "y", centred on the
    /// screen; −10000, −10000 before any touch.
    SQInteger GetMovePos(HSQUIRRELVM v);
    /// True while touch 0 is down (a finger, or the left mouse button while the setting
    /// "MOUSE_TO_TOUCHPAD" is on, as it is by default).
    bool GetTouching() { return TouchFlag(&MTouchPad::Touching); }
    /// True in a frame in which touch 0 moved.
    // The touch pad's own names run the other way: its "moved" mask is this frame's moves and its
    // "moving" mask says a touch has moved since it went down.
    bool GetMoving() { return TouchFlag(&MTouchPad::Moved); }
    /// True in the frame in which touch 0 went down.
    bool GetTouched() { return TouchFlag(&MTouchPad::Touched); }
    /// True in the frame in which touch 0 came up.
    bool GetReleased() { return TouchFlag(&MTouchPad::Released); }
    /// True once touch 0 has moved since it last went down; it stays true after the touch comes
    /// up, until the next touch goes down.
    bool GetMoved() { return TouchFlag(&MTouchPad::Moving); }
    /// getTouches() -> array
    /// One table per touch that is down, in touch order (up to 4): "startX" and "startY" where it
    /// went down, "x" and "y" where it is now (floats, centred on the screen) and "id" its index
    /// 0 to 3.
    SQInteger GetTouches(HSQUIRRELVM v);
    /// driveTouchEvent() -> bool or null
    /// driveTouchEvent(target: instance or table) -> bool or null
    /// Calls the touch handlers of `target` (this Input when left out; a weak reference is
    /// followed) for touches 0 to 3 in order: `onTouchDown(x, y, id)` where a touch went down
    /// this frame, `onTouchMove(x, y, id)` where it moved this frame (as `getMoving`),
    /// `onTouchUp(x, y, id)` where it came up, all centred, then `onMoultiTouch()` once when any
    /// was called; true when a handler returned something other than null, else null.
    SQInteger DriveTouchEvent(HSQUIRRELVM v);
    /// getMousePos() -> table
    /// The mouse cursor as a table of floats "x" and "y" in screen pixels centred on the screen:
    /// 0, 0 is the screen's centre, x grows to the right and y downward; −10000, −10000 when the
    /// cursor is not over the window (or left of or above the screen).
    SQInteger GetMousePos(HSQUIRRELVM v);
    /// getMouseMove() -> table
    /// How far the cursor moved since the frame before, as a table of floats "x" and "y" in screen
    /// pixels (right and down are positive); off the window the cursor counts as being at −100,
    /// −100 of the screen.
    SQInteger GetMouseMove(HSQUIRRELVM v);
    /// The mouse buttons held now: bit 0 (1) left, bit 1 (2) right, bit 2 (4) middle.
    int32_t GetMouseButton() { return m_mouse->buttons; }
    /// The mouse buttons that went down this frame, bits as in `getMouseButton`.
    int32_t GetMouseButtonPressed() { return m_mouse->pressed; }
    /// The mouse buttons that came up this frame, bits as in `getMouseButton`.
    int32_t GetMouseButtonReleased() { return m_mouse->released; }
    /// The wheel this frame: 1 turned away from the player, -1 toward the player, 0 not turned.
    int32_t GetMouseWheel() { return m_mouse->wheel > 0 ? 1 : (m_mouse->wheel < 0 ? -1 : 0); }

    MInput* Pad() const { return m_input; }
    MWinMouseInput* Mouse() const { return m_mouse.get(); }

    // Sector 0..7 of a stick deflection (0 at rest).
    static int32_t StickAngle(float x, float y);

private:
    bool TouchFlag(uint8_t (MTouchPad::*flags)() const);

    MInput* m_input;
    sqobject::ObjectInfo m_hub; // keeps the hub, and so the pad record, alive
    std::unique_ptr<MWinMouseInput> m_mouse;
};
