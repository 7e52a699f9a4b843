#include "src/core/input/MTouchPad.h"

MTouchPad::MTouchPad() { ResetTouchState(); }

void MTouchPad::OnPostLoop() { touchCopied_ = false; }

bool MTouchPad::Enable()
{
    Reset();
    enabled_ = true;
    return true;
}

void MTouchPad::UpdateIfNeeded()
{
    if (touchCopied_)
        return;
    CopyTouchState();
    touchCopied_ = true;
}

void MTouchPad::Update() { CopyTouchState(); }

void MTouchPad::Disable()
{
    enabled_ = false;
    ResetTouchState();
}

void MTouchPad::Reset() { ResetTouchState(); }

void MTouchPad::ResetTouchState()
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < kTouches; ++i) {
        backTouchPosition_[i] = backMovePosition_[i] = {};
        frontTouchPosition_[i] = frontMovePosition_[i] = {};
    }
    backTouching_ = backTouched_ = backReleased_ = backMoving_ = backMoved_ = 0;
    frontTouching_ = frontTouched_ = frontReleased_ = frontMoving_ = frontMoved_ = 0;
    lastTouchIndex_ = currentTouchIndex_ = touchCount_ = 0;
}

void MTouchPad::TouchDown(int touch, float x, float y)
{
    if (!enabled_ || touch < 0 || touch >= kTouches)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << touch);
    std::lock_guard lock(mutex_);
    backTouching_ |= bit;
    backTouched_ |= bit;
    backMoving_ &= static_cast<uint8_t>(~bit);
    backMovePosition_[touch] = backTouchPosition_[touch] = {x, y};
    lastTouchIndex_ = touch;
}

void MTouchPad::TouchUp(int touch, float x, float y)
{
    if (!enabled_ || touch < 0 || touch >= kTouches)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << touch);
    std::lock_guard lock(mutex_);
    backReleased_ |= bit;
    backTouching_ &= static_cast<uint8_t>(~bit);
    if ((frontMoving_ & bit) != 0)
        backMovePosition_[touch] = {x, y};
}

void MTouchPad::TouchMove(int touch, float x, float y)
{
    if (!enabled_ || touch < 0 || touch >= kTouches)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << touch);
    std::lock_guard lock(mutex_);
    backMoved_ |= bit;
    backTouching_ |= bit;
    backMoving_ |= bit;
    backMovePosition_[touch] = {x, y};
}

void MTouchPad::CopyTouchState()
{
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < kTouches; ++i) {
            frontTouchPosition_[i] = backTouchPosition_[i];
            frontMovePosition_[i] = backMovePosition_[i];
        }
        frontTouching_ = backTouching_;
        frontMoving_ = backMoving_;
        frontTouched_ = backTouched_;
        frontReleased_ = backReleased_;
        frontMoved_ = backMoved_;
        backTouched_ = backReleased_ = backMoved_ = 0;
        currentTouchIndex_ = lastTouchIndex_;
    }
    touchCount_ = CountBits(frontTouching_ & 0xFu);
}
