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
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    virtual void Disable();
    virtual void Reset();
    virtual void ButtonDown(int button, float x, float y);
    virtual void ButtonUp(int button, float x, float y);
    virtual void Move(float x, float y);
    virtual void Wheel(int axis, float dx, float dy);

    bool IsEnabled() const { return m_enabled; }

    // Front state.
    uint8_t Down() const { return m_frontDown; }
    uint8_t Pressed() const { return m_frontPressed; }
    uint8_t Released() const { return m_frontReleased; }
    uint8_t Moving() const { return m_frontMoving; }
    uint8_t Moved() const { return m_frontMoved; }
    uint8_t WheelMask() const { return m_frontWheel; }
    int ButtonsHeld() const { return m_buttonsHeld; }
    int WheelAxesTouched() const { return m_wheelAxesTouched; }
    MInputPoint WheelMovement(int axis) const { return m_frontWheelMovement[axis]; }
    MInputPoint DownPosition(int button) const { return m_downPosition[button]; }
    MInputPoint CurrentPosition(int button) const { return m_currentPosition[button]; }
    int LastButton() const { return m_lastButton; }
    int LastWheelAxis() const { return m_lastWheelAxis; }

private:
    void Copy();

    MInputPoint m_downPosition[kButtons];
    MInputPoint m_currentPosition[kButtons];
    MInputPoint m_backWheelMovement[kWheelAxes];
    MInputPoint m_frontWheelMovement[kWheelAxes];
    uint8_t m_backDown = 0, m_backPressed = 0, m_backReleased = 0, m_backMoving = 0, m_backMoved = 0, m_backWheel = 0;
    uint8_t m_frontDown = 0, m_frontPressed = 0, m_frontReleased = 0, m_frontMoving = 0, m_frontMoved = 0,
            m_frontWheel = 0;
    int m_buttonsHeld = 0;
    int m_wheelAxesTouched = 0;
    int m_lastButton = 0;
    int m_lastWheelAxis = 0;
    bool m_copied = false;
    bool m_enabled = false;
    std::mutex m_mutex;
};

int CountBits(uint32_t bits);
