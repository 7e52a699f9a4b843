#include "bind/core/input/SQInput.h"

#include <cmath>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/display/MDisplay.h"
#include "src/core/input/MSoftKeyPad.h"

namespace {

constexpr float kNoPosition = -10000.0f;

// A screen position relative to the centre of the display's screen rectangle.
MInputPoint Centred(MInputPoint p)
{
    if (p.x < 0.0f || p.y < 0.0f)
        return {kNoPosition, kNoPosition};
    if (const MDisplay* display = MDisplay::Instance())
        display->CentreOnScreen(p.x, p.y);
    return p;
}

void SetFloat(HSQUIRRELVM v, const char* key, float value)
{
    sq_pushstring(v, key, -1);
    sq_pushfloat(v, value);
    sq_newslot(v, -3, SQFalse);
}

void PushPoint(HSQUIRRELVM v, MInputPoint p)
{
    sq_newtable(v);
    SetFloat(v, "x", p.x);
    SetFloat(v, "y", p.y);
}

MTouchPad* AppTouchPad() { return GetAppSoftKeyPad(); }

constexpr sqobject::NamedConstant kKeys[] = {
    /// Up on the direction pad; on the keyboard the up arrow, W or numeric 8.
    {"UP", 0x40},
    /// Down on the direction pad; on the keyboard the down arrow, S or numeric 2.
    {"DOWN", 0x80},
    /// Left on the direction pad; on the keyboard the left arrow, A or numeric 4.
    {"LEFT", 0x20},
    /// Right on the direction pad; on the keyboard the right arrow, D or numeric 6.
    {"RIGHT", 0x10},
    /// Button A; on the keyboard X, numeric 0, Backspace or Shift.
    {"A", 0x1},
    /// Button B; on the keyboard Z, Space, Enter (not with Alt) or numeric Enter.
    {"B", 0x2},
    /// The right shoulder button; on the keyboard E, numeric 9, Page Up or Ctrl.
    {"R", 0x100},
    /// The left shoulder button; on the keyboard Q, numeric 7 or Home.
    {"L", 0x200},
    /// The right trigger, pulled more than 29 of its 255 steps.
    {"R2", 0x20000},
    /// The left trigger, pulled more than 29 of its 255 steps.
    {"L2", 0x10000},
    /// The right stick pressed in.
    {"R3", 0x80000},
    /// The left stick pressed in.
    {"L3", 0x40000},
    /// Button X; on the keyboard C, 1 (main row) or numeric divide.
    {"X", 0x400},
    /// Button Y; on the keyboard V, numeric 1 or Insert.
    {"Y", 0x800},
    /// The pad's back (select) button; on the keyboard Delete.
    {"SELECT", 0x4},
    /// The pad's start button; no keyboard key.
    {"START", 0x8},
    /// Escape, and for one frame the window's close button; no pad button. Escape is first the
    /// engine's own key: it asks the player whether to end the game, Yes in focus, before the
    /// script's next frame (Yes ends the game there), so no game builds its own "back" on it.
    {"BACK", 0x100000},
    /// Held on pad 0 while a touch is down (a finger, or the left mouse button while the setting
    /// "MOUSE_TO_TOUCHPAD" is on).
    {"TOUCH", 0x1000},
    /// The home button; nothing presses it on this platform.
    {"HOME", 0x2000},
    /// The right stick pushed up (`setTransferRightAnalogToDigital`); on the keyboard R, [ or
    /// numeric plus.
    {"R_UP", 0x800000},
    /// The right stick pushed down (`setTransferRightAnalogToDigital`); on the keyboard F, ] or
    /// numeric minus.
    {"R_DOWN", 0x1000000},
    /// The right stick pushed left (`setTransferRightAnalogToDigital`); no keyboard key.
    {"R_LEFT", 0x400000},
    /// The right stick pushed right (`setTransferRightAnalogToDigital`); no keyboard key.
    {"R_RIGHT", 0x200000},
    /// UP, DOWN, LEFT and RIGHT together, for a mask.
    {"DIRECTION", 0xF0},
    /// R_UP, R_DOWN, R_LEFT and R_RIGHT together, for a mask.
    {"R_DIRECTION", 0x1E00000},
    /// Every button but the directions: A, B, X, Y, L, R, L2, R2, L3, R3, SELECT, START, BACK,
    /// TOUCH and HOME.
    {"BUTTON", 0x1E1FFF0F},
    /// Every bit, for a mask that takes any input.
    {"ALL", 0x1FFFFFFF},
};

SQInteger NothingNative(HSQUIRRELVM) { return 0; }
template <bool Answer>
SQInteger BoolNative(HSQUIRRELVM v)
{
    sq_pushbool(v, Answer ? SQTrue : SQFalse);
    return 1;
}
SQInteger ZeroFloatNative(HSQUIRRELVM v)
{
    sq_pushfloat(v, 0.0f);
    return 1;
}
/// getAccelerometerZ() -> float
/// Always 9.80665, standard gravity in metres per second squared: the device reads as lying
/// still and flat.
SQInteger GravityNative(HSQUIRRELVM v)
{
    sq_pushfloat(v, 9.80665f);
    return 1;
}
/// getAnalogPressSensitivity() -> integer
/// Always 0.
SQInteger ZeroNative(HSQUIRRELVM v)
{
    sq_pushinteger(v, 0);
    return 1;
}

// Calls the target's handler `name` with `args` (the target as environment) when it has one;
// returns whether it was called, and sets `answered` when it returned a value other than null.
bool CallHandler(HSQUIRRELVM v, SQInteger target, const char* name, const float* args, int argCount, int id,
                 bool* answered)
{
    const SQInteger top = sq_gettop(v);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, target))) {
        sq_settop(v, top);
        return false;
    }
    const SQObjectType type = sq_gettype(v, -1);
    if (type != OT_CLOSURE && type != OT_NATIVECLOSURE) {
        sq_settop(v, top);
        return false;
    }
    sq_push(v, target);
    for (int i = 0; i < argCount; ++i)
        sq_pushfloat(v, args[i]);
    if (argCount)
        sq_pushinteger(v, id);
    const SQInteger params = 1 + (argCount ? argCount + 1 : 0);
    if (SQ_SUCCEEDED(sq_call(v, params, SQTrue, SQTrue)) && sq_gettype(v, -1) != OT_NULL)
        *answered = true;
    sq_settop(v, top);
    return true;
}

} // namespace

// ---- InputHub -------------------------------------------------------------------------------

SQInputHub::SQInputHub() : m_hub(new MSingleInputHub(MSingleInputHub::kMaxPads))
{
    SQDriver* driver = SQDriver::Peek();
    MParallelTaskSet* game = driver ? driver->GetGameTaskSet() : nullptr;
    if (game)
        game->Append(m_hub); // under the set's lock when it has one
    else
        m_ownsHub = true;
}

SQInputHub::~SQInputHub()
{
    if (m_ownsHub)
        delete m_hub;
    else
        m_hub->SetState(MTask::kFinished); // the game task set deletes it on its next update
}

SQInteger SQInputHub::InputAt(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 2)
        return SQ_ERROR;
    const SQObjectType type = sq_gettype(v, 2);
    if (type != OT_INTEGER && type != OT_FLOAT && type != OT_BOOL)
        return SQ_ERROR; // fails without a message
    const int count = m_hub->GetInputNum();
    SQInteger index = sqobject::ReadInt(v, 2);
    if (index < 0 || index >= count)
        index = count - 1; // a negative index counts as too large
    sqobject::ClassTag<SQInput>::classObject.Push(v);
    sq_createinstance(v, -1);
    sq_remove(v, -2);
    sqobject::Object::Attach(v, sq_gettop(v), new SQInput(m_hub->InputAt(static_cast<int>(index)), Self()));
    return 1;
}

void SQInputHub::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQInputHub>(v, "InputHub", sqobject::ConstructorPolicy::DefaultConstructor)
        .Method("getInputNum", &SQInputHub::GetInputNum)
        .RawMethod("inputAt", &SQInputHub::InputAt)
        .Method("setTransferAnalogToDigital", &SQInputHub::SetTransferAnalogToDigital)
        .Method("getTransferAnalogToDigital", &SQInputHub::GetTransferAnalogToDigital)
        .Method("setTransferRightAnalogToDigital", &SQInputHub::SetTransferRightAnalogToDigital)
        .Method("getTransferRightAnalogToDigital", &SQInputHub::GetTransferRightAnalogToDigital)
        /// setAnalogPressSensitivity(sensitivity: number)
        /// Does nothing: buttons have no pressure reading here.
        .StaticRaw("setAnalogPressSensitivity", &NothingNative)
        .StaticRaw("getAnalogPressSensitivity", &ZeroNative)
        /// enableFrontTouchPad(on: bool)
        /// Does nothing: touches are always read.
        .StaticRaw("enableFrontTouchPad", &NothingNative);
}

// ---- Input ----------------------------------------------------------------------------------

SQInput::SQInput(MInput* input, const sqobject::ObjectInfo& hub)
    : m_input(input),
      m_hub(hub),
      m_mouse(std::make_unique<MWinMouseInput>())
{}

int32_t SQInput::KeyPressed(int32_t mask)
{
    const uint32_t pressed = m_input->buttons & ~m_input->previousButtons;
    return static_cast<int32_t>(pressed & static_cast<uint32_t>(mask));
}

int32_t SQInput::KeyReleased(int32_t mask)
{
    const uint32_t released = m_input->previousButtons & ~m_input->buttons;
    return static_cast<int32_t>(released & static_cast<uint32_t>(mask));
}

bool SQInput::IsComboKeyPressed(int32_t mask)
{
    const uint32_t m = static_cast<uint32_t>(mask);
    return (m_input->buttons & m) == m && (m_input->previousButtons & m) != m;
}

int32_t SQInput::GetStick()
{
    switch (m_input->buttons & 0xF0u) {
    case 0x00: return -1;
    case 0x10: return 0; // right
    case 0x90: return 1; // right and down
    case 0x80: return 2; // down
    case 0xA0: return 3; // left and down
    case 0x20: return 4; // left
    case 0x60: return 5; // left and up
    case 0x40: return 6; // up
    case 0x50: return 7; // right and up
    default: return -1;  // opposite directions together
    }
}

int32_t SQInput::StickAngle(float x, float y)
{
    const int degrees = static_cast<int>(std::atan2(y, x) * 360.0f / 6.2831855f + 360.0f + 22.0f);
    return (degrees % 360) / 45;
}

void SQInput::SetKeyRepeat(int32_t mask, int32_t delay, int32_t interval)
{
    m_input->SetKeyRepeat(static_cast<uint32_t>(mask), static_cast<uint32_t>(delay), static_cast<uint32_t>(interval));
}

void SQInput::SetEnableSoftKeyPad(bool on)
{
    if (MSoftKeyPad* keyPad = GetAppSoftKeyPad()) {
        keyPad->active = on;
        keyPad->Reset();
    }
}

SQInteger SQInput::GetBoundsAlignTouchPoint(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2 || sq_gettype(v, 2) != OT_TABLE)
        return sq_throwerror(v, "invalid argument.");
    auto read = [v](const char* key) {
        sq_pushstring(v, key, -1);
        float value = 0.0f;
        if (SQ_SUCCEEDED(sq_get(v, 2))) {
            value = sqobject::ReadFloat(v, sq_gettop(v));
            sq_pop(v, 1);
        }
        return value;
    };
    const float left = read("left");
    const float top = read("top");
    const float right = read("right");
    const float bottom = read("bottom");
    // The touch point is in screen units from the screen's top-left corner: its share of the
    // screen's width and height is its share of the rectangle's.
    const MDisplay* display = MDisplay::Instance();
    const float width = display ? display->GetScreenWidth() : 0.0f;
    const float height = display ? display->GetScreenHeight() : 0.0f;
    sq_newtable(v);
    SetFloat(v, "x", width > 0.0f ? m_input->touchX / width * (right - left) + left : left);
    SetFloat(v, "y", height > 0.0f ? m_input->touchY / height * (bottom - top) + top : top);
    return 1;
}

SQInteger SQInput::GetTouchPos(HSQUIRRELVM v)
{
    const MTouchPad* pad = AppTouchPad();
    PushPoint(v, pad ? Centred(pad->TouchPosition(0)) : MInputPoint{kNoPosition, kNoPosition});
    return 1;
}

SQInteger SQInput::GetMovePos(HSQUIRRELVM v)
{
    const MTouchPad* pad = AppTouchPad();
    PushPoint(v, pad ? Centred(pad->MovePosition(0)) : MInputPoint{kNoPosition, kNoPosition});
    return 1;
}

bool SQInput::TouchFlag(uint8_t (MTouchPad::*flags)() const)
{
    const MTouchPad* pad = AppTouchPad();
    return pad && ((pad->*flags)() & 1u);
}

SQInteger SQInput::GetTouches(HSQUIRRELVM v)
{
    sq_newarray(v, 0);
    const MTouchPad* pad = AppTouchPad();
    if (!pad)
        return 1;
    for (int touch = 0; touch < MTouchPad::kTouches; ++touch) {
        if (!((pad->Touching() >> touch) & 1u))
            continue;
        const MInputPoint start = Centred(pad->TouchPosition(touch));
        const MInputPoint now = Centred(pad->MovePosition(touch));
        sq_newtable(v);
        SetFloat(v, "startX", start.x);
        SetFloat(v, "startY", start.y);
        SetFloat(v, "x", now.x);
        SetFloat(v, "y", now.y);
        sq_pushstring(v, "id", -1);
        sq_pushinteger(v, touch);
        sq_newslot(v, -3, SQFalse);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger SQInput::DriveTouchEvent(HSQUIRRELVM v)
{
    // The target: the argument (a weak reference is followed), or this Input.
    SQInteger target = 1;
    if (sq_gettop(v) >= 2) {
        target = 2;
        if (sq_gettype(v, 2) == OT_WEAKREF) {
            sq_getweakrefval(v, 2);
            target = sq_gettop(v);
        }
    }
    const MTouchPad* pad = AppTouchPad();
    bool answered = false;
    bool called = false;
    for (int touch = 0; pad && touch < MTouchPad::kTouches; ++touch) {
        const uint8_t bit = static_cast<uint8_t>(1u << touch);
        if (pad->Touched() & bit) {
            const MInputPoint p = Centred(pad->TouchPosition(touch));
            const float args[2] = {p.x, p.y};
            called |= CallHandler(v, target, "onTouchDown", args, 2, touch, &answered);
        }
        const MInputPoint now = Centred(pad->MovePosition(touch));
        const float args[2] = {now.x, now.y};
        if (pad->Moved() & bit) // moved this frame (not: has moved since it went down)
            called |= CallHandler(v, target, "onTouchMove", args, 2, touch, &answered);
        if (pad->Released() & bit)
            called |= CallHandler(v, target, "onTouchUp", args, 2, touch, &answered);
    }
    // The handler's name is spelled as the games expect it.
    if (called)
        CallHandler(v, target, "onMoultiTouch", nullptr, 0, 0, &answered);
    if (!answered)
        return 0;
    sq_pushbool(v, SQTrue);
    return 1;
}

SQInteger SQInput::GetMousePos(HSQUIRRELVM v)
{
    PushPoint(v, Centred({static_cast<float>(m_mouse->x), static_cast<float>(m_mouse->y)}));
    return 1;
}

SQInteger SQInput::GetMouseMove(HSQUIRRELVM v)
{
    PushPoint(v, {static_cast<float>(m_mouse->moveX), static_cast<float>(m_mouse->moveY)});
    return 1;
}

void SQInput::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQInput> builder(v, "Input", sqobject::ConstructorPolicy::NOConstructor);
    builder.Method("key", &SQInput::Key)
        .Method("keyPressed", &SQInput::KeyPressed)
        .Method("keyReleased", &SQInput::KeyReleased)
        .Method("isComboKeyPressed", &SQInput::IsComboKeyPressed)
        .Method("getStick", &SQInput::GetStick)
        .Method("getAnalogStickX", &SQInput::GetAnalogStickX)
        .Method("getAnalogStickY", &SQInput::GetAnalogStickY)
        .Method("getAnalogStickAngle", &SQInput::GetAnalogStickAngle)
        .Method("getRightAnalogStickX", &SQInput::GetRightAnalogStickX)
        .Method("getRightAnalogStickY", &SQInput::GetRightAnalogStickY)
        .Method("getRightAnalogStickAngle", &SQInput::GetRightAnalogStickAngle)
        .Method("getTouchPointX", &SQInput::GetTouchPointX)
        .Method("getTouchPointY", &SQInput::GetTouchPointY)
        .Method("setKeyRepeat", &SQInput::SetKeyRepeat)
        .Method("rumble", &SQInput::Rumble)
        /// getConnected() -> bool
        /// Always true, whether or not a pad is plugged in: the keyboard stands in for pad 0.
        .StaticRaw("getConnected", &BoolNative<true>)
        /// disconnect()
        /// Does nothing.
        .StaticRaw("disconnect", &NothingNative)
        /// setTouchPadEnabled(on: bool)
        /// Does nothing: touches are always read.
        .StaticRaw("setTouchPadEnabled", &NothingNative)
        /// getTouchPadEnabled() -> bool
        /// Always true.
        .StaticRaw("getTouchPadEnabled", &BoolNative<true>)
        .Method("setEnableSoftKeyPad", &SQInput::SetEnableSoftKeyPad)
        /// getHorizonRad() -> float
        /// Always 0.0: there is no tilt sensor here.
        .StaticRaw("getHorizonRad", &ZeroFloatNative)
        /// getHorizonDeg() -> float
        /// Always 0.0: there is no tilt sensor here.
        .StaticRaw("getHorizonDeg", &ZeroFloatNative)
        /// getAccelerometerX() -> float
        /// Always 0.0: the device reads as lying still and flat.
        .StaticRaw("getAccelerometerX", &ZeroFloatNative)
        /// getAccelerometerY() -> float
        /// Always 0.0: the device reads as lying still and flat.
        .StaticRaw("getAccelerometerY", &ZeroFloatNative)
        .StaticRaw("getAccelerometerZ", &GravityNative)
        .RawMethod("getBoundsAlignTouchPoint", &SQInput::GetBoundsAlignTouchPoint)
        .RawMethod("getTouchPos", &SQInput::GetTouchPos)
        .RawMethod("getMovePos", &SQInput::GetMovePos)
        .Method("getTouching", &SQInput::GetTouching)
        .Method("getMoving", &SQInput::GetMoving)
        .Method("getTouched", &SQInput::GetTouched)
        .Method("getReleased", &SQInput::GetReleased)
        .Method("getMoved", &SQInput::GetMoved)
        /// getSoftKeyPad() -> null
        /// Always null: scripts reach the on-screen key pad through `setEnableSoftKeyPad` and the pad's
        /// buttons.
        .StaticRaw("getSoftKeyPad", &NothingNative)
        .RawMethod("getTouches", &SQInput::GetTouches)
        .RawMethod("driveTouchEvent", &SQInput::DriveTouchEvent)
        .RawMethod("getMousePos", &SQInput::GetMousePos)
        .RawMethod("getMouseMove", &SQInput::GetMouseMove)
        .Method("getMouseButton", &SQInput::GetMouseButton)
        .Method("getMouseButtonPressed", &SQInput::GetMouseButtonPressed)
        .Method("getMouseButtonReleased", &SQInput::GetMouseButtonReleased)
        .Method("getMouseWheel", &SQInput::GetMouseWheel)
        /// The pad's buttons as bits, for the `mask` arguments and the results of the key methods.
        .Constants("KEY", kKeys);
}
