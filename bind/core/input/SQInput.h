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

class SQInputHub : public sqobject::Object {
public:
    SQInputHub();
    ~SQInputHub() override;

    static void Register(HSQUIRRELVM v);

    int32_t GetInputNum() { return m_hub->GetInputNum(); }
    // "inputAt": a new Input for the pad at the index, clamped to 0..3 (a negative index counts as
    // too large).
    SQInteger InputAt(HSQUIRRELVM v);
    void SetTransferAnalogToDigital(bool on) { m_hub->transferLeftStick = on; }
    bool GetTransferAnalogToDigital() { return m_hub->transferLeftStick; }
    void SetTransferRightAnalogToDigital(bool on) { m_hub->transferRightStick = on; }
    bool GetTransferRightAnalogToDigital() { return m_hub->transferRightStick; }

    MSingleInputHub* Hub() const { return m_hub; }

private:
    MSingleInputHub* m_hub; // owned by the game task set once appended, else by this object
    bool m_ownsHub = false;
};

class SQInput : public sqobject::Object {
public:
    SQInput(MInput* input, const sqobject::ObjectInfo& hub);

    static void Register(HSQUIRRELVM v);

    int32_t Key(int32_t mask) { return static_cast<int32_t>(m_input->buttons & static_cast<uint32_t>(mask)); }
    int32_t KeyPressed(int32_t mask);
    int32_t KeyReleased(int32_t mask);
    bool IsComboKeyPressed(int32_t mask);
    int32_t GetStick();
    float GetAnalogStickX() { return m_input->leftStickX; }
    float GetAnalogStickY() { return m_input->leftStickY; }
    int32_t GetAnalogStickAngle() { return StickAngle(m_input->leftStickX, m_input->leftStickY); }
    float GetRightAnalogStickX() { return m_input->rightStickX; }
    float GetRightAnalogStickY() { return m_input->rightStickY; }
    int32_t GetRightAnalogStickAngle() { return StickAngle(m_input->rightStickX, m_input->rightStickY); }
    float GetTouchPointX() { return m_input->touchX; }
    float GetTouchPointY() { return m_input->touchY; }
    void SetKeyRepeat(int32_t mask, int32_t delay, int32_t interval);
    void Rumble(int32_t frames) { m_input->rumbleTime = static_cast<float>(static_cast<uint32_t>(frames)); }
    void SetEnableSoftKeyPad(bool on);
    SQInteger GetBoundsAlignTouchPoint(HSQUIRRELVM v);
    SQInteger GetTouchPos(HSQUIRRELVM v);
    SQInteger GetMovePos(HSQUIRRELVM v);
    bool GetTouching() { return TouchFlag(&MTouchPad::Touching); }
    bool GetMoving() { return TouchFlag(&MTouchPad::Moving); }
    bool GetTouched() { return TouchFlag(&MTouchPad::Touched); }
    bool GetReleased() { return TouchFlag(&MTouchPad::Released); }
    bool GetMoved() { return TouchFlag(&MTouchPad::Moved); }
    SQInteger GetTouches(HSQUIRRELVM v);
    SQInteger DriveTouchEvent(HSQUIRRELVM v);
    SQInteger GetMousePos(HSQUIRRELVM v);
    SQInteger GetMouseMove(HSQUIRRELVM v);
    int32_t GetMouseButton() { return m_mouse->buttons; }
    int32_t GetMouseButtonPressed() { return m_mouse->pressed; }
    int32_t GetMouseButtonReleased() { return m_mouse->released; }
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
