#pragma once
// The on-screen key pad: turns touches into pad buttons, a direction pad and analog sticks, so a
// game can be played with touch or mouse alone. It is the application's touch pad. It draws
// nothing; the game draws the picture that belongs to its layout.

#include "src/core/input/MTouchPad.h"

struct MInputRect {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool Contains(float x, float y) const { return left <= x && x < right && top <= y && y < bottom; }
};

namespace SoftKey {
constexpr uint32_t A = 0x1, B = 0x2, X = 0x4, Y = 0x8, L = 0x10, R = 0x20, START = 0x40, SELECT = 0x80;
constexpr uint32_t UP = 0x100, DOWN = 0x200, LEFT = 0x400, RIGHT = 0x800;
constexpr uint32_t EXTRA1 = 0x1000, EXTRA2 = 0x2000;
// A touch that steers a direction carries this bit with its direction bits; alone it is the
// centre (pointing nowhere yet).
constexpr uint32_t DIRECTION_CODE = 0x80000000u;
} // namespace SoftKey

class MSoftKeyPad : public MTouchPad {
public:
    static constexpr int kOneButtonLayout = 99999;

    MSoftKeyPad(const MInputRect& areaA, const MInputRect& areaB, int layout);

    void OnPostLoop() override;
    bool Enable() override;
    void UpdateIfNeeded() override;
    void Update() override;
    void Reset() override;
    void TouchDown(int touch, float x, float y) override;
    void TouchUp(int touch, float x, float y) override;
    void TouchMove(int touch, float x, float y) override;
    virtual void UpdateSticks(int touch, float x, float y);
    virtual uint32_t HitTest(int touch, float x, float y);

    bool active = true;

    uint32_t Buttons() const { return m_buttons; }
    uint32_t PressedButtons() const { return m_pressed; }
    uint32_t ReleasedButtons() const { return m_released; }
    uint32_t TouchValue(int touch) const { return m_touchValue[touch]; }
    bool LeftStickActive() const { return m_leftStickActive; }
    bool RightStickActive() const { return m_rightStickActive; }
    MInputPoint LeftStick() const { return m_leftStick; }
    MInputPoint RightStick() const { return m_rightStick; }
    int Layout() const { return m_layout; }

private:
    void UpdateKeyPad();
    void ResetKeyPad();
    uint32_t DragDirection(int touch, bool rings, bool eightWayOnly) const;
    uint32_t DragDirectionOwnRings(int touch) const;
    uint32_t HitLeftArea(int touch, float x, float y) const;
    uint32_t HitRightArea(float x, float y) const;
    MInputPoint StickOffset(int touch, float scale) const;

    MInputRect m_areaA;
    MInputRect m_areaB;
    int m_layout;
    uint32_t m_touchValue[kTouches] = {};
    uint32_t m_buttons = 0;
    uint32_t m_pressed = 0;
    uint32_t m_released = 0;
    bool m_leftStickActive = false;
    bool m_rightStickActive = false;
    MInputPoint m_leftStick{0.0f, 0.0f};
    MInputPoint m_rightStick{0.0f, 0.0f};
    bool m_keyPadCopied = false;
    float m_directionRadius = 10.0f;
    float m_stickRadius = 100.0f;
    float m_innerRing = 4.0f;
};

// The application's key pad (which is also its touch pad) and mouse reader, once the window
// has made them; null before.
MSoftKeyPad* GetAppSoftKeyPad();
void SetAppSoftKeyPad(MSoftKeyPad* keyPad);
MMouse* GetAppMouse();
void SetAppMouse(MMouse* mouse);

// Maps a point from the rectangle in which the screen is shown (dest, window client units) onto
// the screen rectangle: x' = trunc(screen width * (x - dest.left) / dest width), likewise y.
// An empty destination leaves the point unmapped and returns false.
bool MapPointBetweenRects(const MInputRect& screen, const MInputRect& dest, float& x, float& y);
