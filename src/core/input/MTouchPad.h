#pragma once
// Double-buffered state of up to four touch points (down, move, up), fed by the window from
// touches and, when configured, from the left mouse button.

#include "src/core/input/MMouse.h"

class MTouchPad : public MLooperPostLoopHook, public MLooperVSyncHook {
public:
    static constexpr int kTouches = 4;

    MTouchPad();
    ~MTouchPad() override = default;

    void OnPostLoop() override;
    void OnVSync() override { UpdateIfNeeded(); }

    virtual bool Enable();
    virtual void UpdateIfNeeded();
    virtual void Update();
    virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
    virtual void Disable();
    virtual void Reset();
    virtual void TouchDown(int touch, float x, float y);
    virtual void TouchUp(int touch, float x, float y);
    virtual void TouchMove(int touch, float x, float y);

    bool IsEnabled() const { return enabled_; }

    // Front state.
    uint8_t Touching() const { return frontTouching_; }
    uint8_t Touched() const { return frontTouched_; }
    uint8_t Released() const { return frontReleased_; }
    uint8_t Moving() const { return frontMoving_; }
    uint8_t Moved() const { return frontMoved_; }
    int TouchCount() const { return touchCount_; }
    int CurrentTouchIndex() const { return currentTouchIndex_; }
    MInputPoint TouchPosition(int touch) const { return frontTouchPosition_[touch]; }
    MInputPoint MovePosition(int touch) const { return frontMovePosition_[touch]; }

protected:
    // The copy from back to front, and the parts of the back state a key pad reads.
    void CopyTouchState();
    void ResetTouchState();
    bool touchCopied_ = false;
    MInputPoint backTouchPosition_[kTouches];
    MInputPoint backMovePosition_[kTouches];

private:
    MInputPoint frontTouchPosition_[kTouches];
    MInputPoint frontMovePosition_[kTouches];
    uint8_t backTouching_ = 0, backTouched_ = 0, backReleased_ = 0, backMoving_ = 0, backMoved_ = 0;
    uint8_t frontTouching_ = 0, frontTouched_ = 0, frontReleased_ = 0, frontMoving_ = 0, frontMoved_ = 0;
    int lastTouchIndex_ = 0;
    int currentTouchIndex_ = 0;
    int touchCount_ = 0;
    bool enabled_ = false;
    std::mutex mutex_;
};
