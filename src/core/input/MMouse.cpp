#include "src/core/input/MMouse.h"

#include <bit>

int CountBits(uint32_t bits) { return std::popcount(bits); }

MMouse::MMouse()
{
    Reset();
    // The back wheel movement accumulates from zero; only the front copy starts "unset".
    for (MInputPoint& w : backWheelMovement_)
        w = {0.0f, 0.0f};
}

void MMouse::OnPostLoop() { copied_ = false; }

bool MMouse::Enable()
{
    Reset();
    enabled_ = true;
    return true;
}

void MMouse::UpdateIfNeeded()
{
    if (copied_)
        return;
    Copy();
    copied_ = true;
}

void MMouse::Update() { Copy(); }

void MMouse::Disable()
{
    enabled_ = false;
    Reset();
}

void MMouse::Reset()
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kButtons; ++i) {
        downPosition_[i] = {};
        currentPosition_[i] = {};
    }
    for (int i = 0; i < kWheelAxes; ++i) {
        frontWheelMovement_[i] = {};
        backWheelMovement_[i] = {0.0f, 0.0f};
    }
    backDown_ = backPressed_ = backReleased_ = backMoving_ = backMoved_ = backWheel_ = 0;
    frontDown_ = frontPressed_ = frontReleased_ = frontMoving_ = frontMoved_ = frontWheel_ = 0;
    buttonsHeld_ = wheelAxesTouched_ = 0;
    lastButton_ = lastWheelAxis_ = 0;
}

void MMouse::ButtonDown(int button, float x, float y)
{
    if (!enabled_ || button < 0 || button >= kButtons)
        return;
    downPosition_[button] = currentPosition_[button] = {x, y};
    lastButton_ = button;
    const uint8_t bit = static_cast<uint8_t>(1u << button);
    std::lock_guard lock(mutex_);
    backDown_ |= bit;
    backPressed_ |= bit;
    backMoving_ &= static_cast<uint8_t>(~bit);
}

void MMouse::ButtonUp(int button, float x, float y)
{
    if (!enabled_ || button < 0 || button >= kButtons)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << button);
    if ((frontMoving_ & bit) != 0 && x >= 0.0f && y >= 0.0f)
        currentPosition_[button] = {x, y};
    std::lock_guard lock(mutex_);
    backReleased_ |= bit;
    backDown_ &= static_cast<uint8_t>(~bit);
}

void MMouse::Move(float x, float y)
{
    if (!enabled_)
        return;
    currentPosition_[0] = {x, y};
    for (int b = 1; b < kButtons; ++b) {
        if ((backDown_ & (1u << b)) != 0)
            currentPosition_[b] = {x, y};
    }
    std::lock_guard lock(mutex_);
    backMoved_ |= 1u;
    backMoving_ |= 1u;
}

void MMouse::Wheel(int axis, float dx, float dy)
{
    if (!enabled_ || axis < 0 || axis >= kWheelAxes)
        return;
    backWheelMovement_[axis].x += dx;
    backWheelMovement_[axis].y += dy;
    const uint8_t bit = static_cast<uint8_t>(1u << axis);
    frontWheel_ |= bit;
    lastWheelAxis_ = axis;
    std::lock_guard lock(mutex_);
    backWheel_ |= bit;
}

void MMouse::Copy()
{
    {
        std::lock_guard lock(mutex_);
        frontDown_ = backDown_;
        frontPressed_ = backPressed_;
        frontReleased_ = backReleased_;
        frontMoved_ = backMoved_;
        frontWheel_ = backWheel_;
        backPressed_ = backReleased_ = backMoved_ = backWheel_ = 0;
        frontMoving_ = backMoving_;
        for (int i = 0; i < kWheelAxes; ++i) {
            frontWheelMovement_[i] = backWheelMovement_[i];
            backWheelMovement_[i] = {0.0f, 0.0f};
        }
    }
    buttonsHeld_ = CountBits(frontDown_);
    wheelAxesTouched_ = CountBits(frontWheel_ & 0xFu);
}
