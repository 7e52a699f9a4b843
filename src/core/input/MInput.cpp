/*
 * Turns the pads, the touch screen and the on-screen key pad into one MInput per pad each vsync.
 * OnVSync reads keyboard and mouse, then for every pad builds an MRawPadRecord in ReadPad (touch,
 * pad buttons, triggers and sticks, on-screen keys, sticks as directions), hands it to OnPadRead
 * and folds it into that pad's MInput. Update keeps the last reading's buttons beside the new ones
 * and applies key repeat. Vibration follows each input's rumbleTime. The first hub made sets up
 * the input devices, once per process.
 */
#include "src/core/input/MInput.h"

#include "src/core/config/MAppSettings.h"
#include "src/core/input/MInputDevices.h"
#include "src/core/input/MInputKeys.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeftDeadZone = 7849;
constexpr int kRightDeadZone = 8689;
constexpr uint8_t kTriggerThreshold = 29;
constexpr uint16_t kRumbleStrength = 0x8000;

// Raw values within ±deadZone read as 0, and the rest are not rescaled past the dead zone: raw
// 7850 with dead zone 7849 gives about 0.24. Negative values divide by 32768 and positive ones by
// 32767, so both ends of the int16 range map to exactly -1 and 1.
float AxisValue(int raw, int deadZone)
{
    if (raw >= -deadZone && raw <= deadZone)
        return 0.0f;
    return raw < 0 ? static_cast<float>(raw) / 32768.0f : static_cast<float>(raw) / 32767.0f;
}

struct PadButtonMap {
    uint16_t pad;
    uint32_t key;
};

constexpr PadButtonMap kPadButtons[] = {
    {PadButton::DPAD_UP, InputKey::UP},
    {PadButton::DPAD_DOWN, InputKey::DOWN},
    {PadButton::DPAD_LEFT, InputKey::LEFT},
    {PadButton::DPAD_RIGHT, InputKey::RIGHT},
    {PadButton::A, InputKey::A},
    {PadButton::B, InputKey::B},
    {PadButton::X, InputKey::X},
    {PadButton::Y, InputKey::Y},
    {PadButton::LEFT_SHOULDER, InputKey::L},
    {PadButton::RIGHT_SHOULDER, InputKey::R},
    {PadButton::LEFT_THUMB, InputKey::L3},
    {PadButton::RIGHT_THUMB, InputKey::R3},
    {PadButton::START, InputKey::START},
    {PadButton::BACK, InputKey::SELECT},
};

struct SoftKeyMap {
    uint32_t soft;
    uint32_t key;
};

constexpr SoftKeyMap kSoftKeys[] = {
    {SoftKey::A, InputKey::A},         {SoftKey::B, InputKey::B},           {SoftKey::X, InputKey::X},
    {SoftKey::Y, InputKey::Y},         {SoftKey::L, InputKey::L},           {SoftKey::R, InputKey::R},
    {SoftKey::START, InputKey::START}, {SoftKey::SELECT, InputKey::SELECT}, {SoftKey::UP, InputKey::UP},
    {SoftKey::DOWN, InputKey::DOWN},   {SoftKey::LEFT, InputKey::LEFT},     {SoftKey::RIGHT, InputKey::RIGHT},
};

// Set by the first MInputHub constructed and never cleared, so InitInputDevices runs once however
// many hubs are made.
bool g_anyHubMade = false;

} // namespace

void MInput::Update(const MRawPadRecord& raw)
{
    // A button is newly pressed when it is set in buttons but not in previousButtons.
    previousButtons = buttons;
    buttons = raw.buttons;
    leftStickX = raw.leftStickX;
    leftStickY = raw.leftStickY;
    rightStickX = raw.rightStickX;
    rightStickY = raw.rightStickY;
    leftTrigger = raw.leftTrigger;
    rightTrigger = raw.rightTrigger;
    touchX = raw.touchX;
    touchY = raw.touchY;

    if (repeatMask == 0)
        return;
    // With no repeat button held, the timer goes back to the full delay, so the next press waits
    // that long before its first repeat.
    if ((buttons & repeatMask) == 0) {
        repeatTimer = static_cast<float>(repeatDelay);
        return;
    }
    repeatTimer -= std::trunc(GetFrameStep());
    if (repeatTimer <= 0.0f) {
        // The overshoot carries into the next period: interval 4 and a timer of -1 give 3, clamped
        // at 0.
        previousButtons &= ~repeatMask; // the repeat buttons read as newly pressed this frame
        const float next = static_cast<float>(repeatInterval) + repeatTimer;
        repeatTimer = next <= 0.0f ? 0.0f : next;
    }
}

void MInput::SetKeyRepeat(uint32_t mask, uint32_t delay, uint32_t interval)
{
    repeatMask = mask;
    repeatDelay = delay;
    repeatInterval = interval;
    repeatTimer = static_cast<float>(delay);
}

// y is negated. When both axes are non-zero, both are scaled by 1/sqrt(1 + r²), r being the
// smaller axis over the larger, so the vector's length becomes the larger axis's magnitude: (1,
// 0.5) becomes about (0.894, 0.447), length 1.
void ConvertStick(int16_t rawX, int16_t rawY, int deadZone, float& x, float& y)
{
    x = AxisValue(rawX, deadZone);
    y = -AxisValue(rawY, deadZone);
    if (x != 0.0f && y != 0.0f) {
        const float ratio = std::fabs(x) <= std::fabs(y) ? x / y : y / x;
        const float scale = 1.0f / std::sqrt(1.0f + ratio * ratio);
        x *= scale;
        y *= scale;
    }
}

// Below length 0.6 there is no direction. The angle is shifted by 360 to stay positive and by 22
// so each 45-degree sector lies around its direction: (1, 0) gives 382, then 22, sector 0, RIGHT;
// (0, 1) gives 472, then 112, sector 2, DOWN; (-1, 0) gives sector 4, LEFT.
uint32_t StickToDirection(float x, float y, bool right)
{
    if (std::sqrt(x * x + y * y) < 0.6f)
        return 0;
    const int angle = static_cast<int>(std::atan2(y, x) * 360.0f / 6.2831855f + 360.0f + 22.0f);
    const int sector = (angle % 360) / 45;
    static constexpr uint32_t kLeft[8] = {
        InputKey::RIGHT, InputKey::RIGHT | InputKey::DOWN, InputKey::DOWN, InputKey::LEFT | InputKey::DOWN,
        InputKey::LEFT,  InputKey::LEFT | InputKey::UP,    InputKey::UP,   InputKey::RIGHT | InputKey::UP,
    };
    static constexpr uint32_t kRight[8] = {
        InputKey::R_RIGHT, InputKey::R_RIGHT | InputKey::R_DOWN, InputKey::R_DOWN, InputKey::R_LEFT | InputKey::R_DOWN,
        InputKey::R_LEFT,  InputKey::R_LEFT | InputKey::R_UP,    InputKey::R_UP,   InputKey::R_RIGHT | InputKey::R_UP,
    };
    return right ? kRight[sector] : kLeft[sector];
}

MInputHub::MInputHub() : MLooperVSyncHook(false)
{
    if (!g_anyHubMade) {
        g_anyHubMade = true;
        InitInputDevices();
    }
}

// The pad count is clamped to 1 to kMaxPads, but an MInput is made for every slot. The touch pad
// starts inactive and reset.
MSingleInputHub::MSingleInputHub(int padCount) : m_padCount(std::clamp(padCount, 1, kMaxPads))
{
    for (auto& input : m_inputs)
        input = std::make_unique<MInput>();
    m_touchPad = GetAppSoftKeyPad();
    if (m_touchPad) {
        m_touchPad->active = false;
        m_touchPad->Reset();
    }
    enabled = true;
}

// Stops vibration only on pads this hub switched on that are still connected.
MSingleInputHub::~MSingleInputHub()
{
    const uint32_t connected = GetConnectedPadMask();
    for (int pad = 0; pad < kMaxPads; ++pad) {
        if (m_rumbleOn[pad] && (connected & (1u << pad)) != 0)
            SetPadVibration(pad, 0, 0);
    }
}

// The index is read as unsigned, so a negative one wraps high and is clamped too: with two pads,
// index -1 or 5 both give input 1.
MInput* MSingleInputHub::InputAt(int index)
{
    const unsigned last = static_cast<unsigned>(m_padCount - 1);
    const unsigned i = std::min(static_cast<unsigned>(index), last);
    return m_inputs[i].get();
}

void MSingleInputHub::ReadPad(int pad, MRawPadRecord& raw)
{
    // Cleared first: when GetPadState fails (non-zero), only the touch and on-screen key parts are
    // left in the record.
    raw = {};
    // 1. Touch point (pad 0 only).
    if (pad == 0 && m_touchPad) {
        const int i = m_touchPad->CurrentTouchIndex();
        const bool inRange = i >= 0 && i < MTouchPad::kTouches;
        const MInputPoint point = inRange ? m_touchPad->MovePosition(i) : MInputPoint{-1.0f, -1.0f};
        // A tap that touched and let go since the last reading reads as a touch in this one, as
        // a quick key or click does.
        if (((m_touchPad->Touching() | m_touchPad->Touched()) & (1u << i)) != 0) {
            raw.buttons = InputKey::TOUCH;
            raw.touchX = point.x;
            raw.touchY = point.y;
        } else if ((m_touchPad->Released() & (1u << i)) != 0) {
            raw.touchX = point.x;
            raw.touchY = point.y;
        }
    }

    // 2. to 5. The pad itself.
    MPadState state;
    if (GetPadState(pad, state) == 0) {
        // Starts from raw.buttons so the TOUCH bit set above is kept.
        uint32_t mask = raw.buttons;
        for (const PadButtonMap& m : kPadButtons) {
            if ((state.buttons & m.pad) != 0)
                mask |= m.key;
        }
        // A trigger past 29 of 255 also reads as L2 or R2, while its analogue value is still given
        // as 0 to 1.
        if (state.leftTrigger > kTriggerThreshold)
            mask |= InputKey::L2;
        if (state.rightTrigger > kTriggerThreshold)
            mask |= InputKey::R2;
        // Only the BACK and R_DIRECTION keys are taken from the keyboard.
        mask |= GetKeyboardKeys() & (InputKey::BACK | InputKey::R_DIRECTION);
        raw.buttons = mask;
        ConvertStick(state.thumbLX, state.thumbLY, kLeftDeadZone, raw.leftStickX, raw.leftStickY);
        ConvertStick(state.thumbRX, state.thumbRY, kRightDeadZone, raw.rightStickX, raw.rightStickY);
        raw.leftTrigger = static_cast<float>(state.leftTrigger) / 255.0f;
        raw.rightTrigger = static_cast<float>(state.rightTrigger) / 255.0f;
    }

    // 6. On-screen key pad.
    MSoftKeyPad* keyPad = GetAppSoftKeyPad();
    // The on-screen keys add to the pad's bits; its sticks replace the pad's only while active.
    if (pad == 0 && keyPad && AppSettings().softKeyPadShown) {
        const uint32_t soft = keyPad->Buttons();
        for (const SoftKeyMap& m : kSoftKeys) {
            if ((soft & m.soft) != 0)
                raw.buttons |= m.key;
        }
        if (keyPad->LeftStickActive()) {
            raw.leftStickX = keyPad->LeftStick().x;
            raw.leftStickY = keyPad->LeftStick().y;
        }
        if (keyPad->RightStickActive()) {
            raw.rightStickX = keyPad->RightStick().x;
            raw.rightStickY = keyPad->RightStick().y;
        }
    }

    // 7. Sticks as directions.
    if (transferLeftStick && (raw.buttons & InputKey::DIRECTION) == 0 &&
        (raw.leftStickX != 0.0f || raw.leftStickY != 0.0f))
        raw.buttons |= StickToDirection(raw.leftStickX, raw.leftStickY, false);
    // A stick gives a direction only when no direction key of its side is already set, so the
    // d-pad or a key wins over the stick.
    if (transferRightStick && (raw.buttons & InputKey::R_DIRECTION) == 0 &&
        (raw.rightStickX != 0.0f || raw.rightStickY != 0.0f))
        raw.buttons |= StickToDirection(raw.rightStickX, raw.rightStickY, true);
}

void MSingleInputHub::OnVSync()
{
    ReadKeyboardAndMouse();
    const uint32_t connected = GetConnectedPadMask();
    // Every slot up to kMaxPads is read and updated, not only the clamped pad count.
    for (int pad = 0; pad < kMaxPads; ++pad) {
        MRawPadRecord raw;
        ReadPad(pad, raw);
        OnPadRead(pad, raw);
        m_inputs[pad]->Update(raw);
        // Buttons held when the hub starts must not read as newly pressed.
        if (pad == 0 && m_firstFrame)
            m_inputs[pad]->Update(raw);
    }
    m_firstFrame = false;
    UpdateRumble(connected);
}

// Disconnected pads are skipped with m_rumbleOn left as it was. rumbleTime counts down by the
// frame step and stops at 0, and vibration stays on in any frame it was non-zero: 1.5 with step 1
// vibrates two frames and stops on the third. The device is called only when the state changes.
void MSingleInputHub::UpdateRumble(uint32_t connectedMask)
{
    const float step = GetFrameStep();
    for (int pad = 0; pad < kMaxPads; ++pad) {
        if ((connectedMask & (1u << pad)) == 0)
            continue;
        MInput& input = *m_inputs[pad];
        bool want = false;
        if (input.rumbleTime != 0.0f) {
            input.rumbleTime -= std::min(input.rumbleTime, step);
            want = true;
        }
        if (want != m_rumbleOn[pad]) {
            m_rumbleOn[pad] = want;
            const uint16_t strength = want ? kRumbleStrength : 0;
            SetPadVibration(pad, strength, strength);
        }
    }
}
