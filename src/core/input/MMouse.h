#pragma once
// Double-buffered mouse state fed by the window: presses, releases, moves and wheel turns of up
// to eight buttons are collected in a back copy at any time of the frame and copied to the
// front copy once per frame, so every reader sees the same state for the whole frame.

#include "src/core/task/MLooper.h"

#include <cstdint>
#include <mutex>

struct MInputPoint {
    float x = -1.0f;
    float y = -1.0f;
};

class MMouse : public MLooperPostLoopHook, public MLooperVSyncHook {
public:
    static constexpr int kButtons = 8;
    static constexpr int kWheelAxes = 4;

    MMouse();
    ~MMouse() override = default;

    void OnPostLoop() override;
    void OnVSync() override { UpdateIfNeeded(); }

    virtual bool Enable();
    virtual void UpdateIfNeeded();
    virtual void Update();
    virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
    virtual void Disable();
    virtual void Reset();
    virtual void ButtonDown(int button, float x, float y);
    virtual void ButtonUp(int button, float x, float y);
    virtual void Move(float x, float y);
    virtual void Wheel(int axis, float dx, float dy);

    bool IsEnabled() const { return enabled_; }

    // Front state.
    uint8_t Down() const { return frontDown_; }
    uint8_t Pressed() const { return frontPressed_; }
    uint8_t Released() const { return frontReleased_; }
    uint8_t Moving() const { return frontMoving_; }
    uint8_t Moved() const { return frontMoved_; }
    uint8_t WheelMask() const { return frontWheel_; }
    int ButtonsHeld() const { return buttonsHeld_; }
    int WheelAxesTouched() const { return wheelAxesTouched_; }
    MInputPoint WheelMovement(int axis) const { return frontWheelMovement_[axis]; }
    MInputPoint DownPosition(int button) const { return downPosition_[button]; }
    MInputPoint CurrentPosition(int button) const { return currentPosition_[button]; }
    int LastButton() const { return lastButton_; }
    int LastWheelAxis() const { return lastWheelAxis_; }

private:
    void Copy();

    MInputPoint downPosition_[kButtons];
    MInputPoint currentPosition_[kButtons];
    MInputPoint backWheelMovement_[kWheelAxes];
    MInputPoint frontWheelMovement_[kWheelAxes];
    uint8_t backDown_ = 0, backPressed_ = 0, backReleased_ = 0, backMoving_ = 0, backMoved_ = 0, backWheel_ = 0;
    uint8_t frontDown_ = 0, frontPressed_ = 0, frontReleased_ = 0, frontMoving_ = 0, frontMoved_ = 0, frontWheel_ = 0;
    int buttonsHeld_ = 0;
    int wheelAxesTouched_ = 0;
    int lastButton_ = 0;
    int lastWheelAxis_ = 0;
    bool copied_ = false;
    bool enabled_ = false;
    std::mutex mutex_;
};

int CountBits(uint32_t bits);
