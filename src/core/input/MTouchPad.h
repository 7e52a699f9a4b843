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
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    virtual void Disable();
    virtual void Reset();
    virtual void TouchDown(int touch, float x, float y);
    virtual void TouchUp(int touch, float x, float y);
    virtual void TouchMove(int touch, float x, float y);

    bool IsEnabled() const { return m_enabled; }

    // Front state.
    uint8_t Touching() const { return m_frontTouching; }
    uint8_t Touched() const { return m_frontTouched; }
    uint8_t Released() const { return m_frontReleased; }
    uint8_t Moving() const { return m_frontMoving; }
    uint8_t Moved() const { return m_frontMoved; }
    int TouchCount() const { return m_touchCount; }
    int CurrentTouchIndex() const { return m_currentTouchIndex; }
    MInputPoint TouchPosition(int touch) const { return m_frontTouchPosition[touch]; }
    MInputPoint MovePosition(int touch) const { return m_frontMovePosition[touch]; }

protected:
    // The copy from back to front, and the parts of the back state a key pad reads.
    void CopyTouchState();
    void ResetTouchState();
    bool m_touchCopied = false;
    MInputPoint m_backTouchPosition[kTouches];
    MInputPoint m_backMovePosition[kTouches];

private:
    MInputPoint m_frontTouchPosition[kTouches];
    MInputPoint m_frontMovePosition[kTouches];
    uint8_t m_backTouching = 0, m_backTouched = 0, m_backReleased = 0, m_backMoving = 0, m_backMoved = 0;
    uint8_t m_frontTouching = 0, m_frontTouched = 0, m_frontReleased = 0, m_frontMoving = 0, m_frontMoved = 0;
    int m_lastTouchIndex = 0;
    int m_currentTouchIndex = 0;
    int m_touchCount = 0;
    bool m_enabled = false;
    std::mutex m_mutex;
};
