/*
 * Window event calls (ButtonDown, ButtonUp, Move, Wheel) set bits in the back masks under the
 * mutex, and Copy moves them to the front masks that readers use for the frame. UpdateIfNeeded
 * copies at most once until OnPostLoop clears m_copied, while Update copies on every call. Copy
 * clears the back press, release, move and wheel bits but keeps the held and moving masks, so a
 * button held across frames stays in Down without showing in Pressed again. Button positions are
 * not double-buffered: they are written as the events arrive.
 */
#include "src/core/input/MMouse.h"

#include <bit>

// Number of set bits, used for the held-button and touched-axis counts after each copy.
int CountBits(uint32_t bits) { return std::popcount(bits); }

MMouse::MMouse()
{
    Reset();
    // The back wheel movement accumulates from zero; only the front copy starts "unset".
    for (MInputPoint& w : m_backWheelMovement)
        w = {0.0f, 0.0f};
}

// Clearing the flag lets the next UpdateIfNeeded copy again, so each loop gets at most one copy
// through that path.
void MMouse::OnPostLoop() { m_copied = false; }

bool MMouse::Enable()
{
    Reset();
    m_enabled = true;
    return true;
}

void MMouse::UpdateIfNeeded()
{
    if (m_copied)
        return;
    Copy();
    m_copied = true;
}

void MMouse::Update() { Copy(); }

void MMouse::Disable()
{
    m_enabled = false;
    Reset();
}

void MMouse::Reset()
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < kButtons; ++i) {
        m_downPosition[i] = {};
        m_currentPosition[i] = {};
    }
    for (int i = 0; i < kWheelAxes; ++i) {
        m_frontWheelMovement[i] = {};
        m_backWheelMovement[i] = {0.0f, 0.0f};
    }
    m_backDown = m_backPressed = m_backReleased = m_backMoving = m_backMoved = m_backWheel = 0;
    m_frontDown = m_frontPressed = m_frontReleased = m_frontMoving = m_frontMoved = m_frontWheel = 0;
    m_buttonsHeld = m_wheelAxesTouched = 0;
    m_lastButton = m_lastWheelAxis = 0;
}

void MMouse::ButtonDown(int button, float x, float y)
{
    if (!m_enabled || button < 0 || button >= kButtons)
        return;
    // Both positions start at the press point; Move later updates only the current position while
    // the button's back bit is held.
    m_downPosition[button] = m_currentPosition[button] = {x, y};
    m_lastButton = button;
    // Button 3 gives bit 0x08; the range check above keeps the shift within the eight bits of the
    // masks.
    const uint8_t bit = static_cast<uint8_t>(1u << button);
    std::lock_guard lock(m_mutex);
    m_backDown |= bit;
    m_backPressed |= bit;
    // Clears this button's moving bit; Move sets only bit 0, so only button 0 regains it after a
    // later move.
    m_backMoving &= static_cast<uint8_t>(~bit);
}

void MMouse::ButtonUp(int button, float x, float y)
{
    if (!m_enabled || button < 0 || button >= kButtons)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << button);
    // The release point replaces the current position only if the front copy showed the button
    // moving and neither coordinate is negative, so a release at (-1, -1) keeps the last known
    // position.
    if ((m_frontMoving & bit) != 0 && x >= 0.0f && y >= 0.0f)
        m_currentPosition[button] = {x, y};
    std::lock_guard lock(m_mutex);
    m_backReleased |= bit;
    m_backDown &= static_cast<uint8_t>(~bit);
}

void MMouse::Move(float x, float y)
{
    if (!m_enabled)
        return;
    m_currentPosition[0] = {x, y};
    // Position 0 follows the cursor at all times; other buttons follow it only while their back
    // down bit is set.
    for (int b = 1; b < kButtons; ++b) {
        if ((m_backDown & (1u << b)) != 0)
            m_currentPosition[b] = {x, y};
    }
    std::lock_guard lock(m_mutex);
    m_backMoved |= 1u;
    m_backMoving |= 1u;
}

void MMouse::Wheel(int axis, float dx, float dy)
{
    if (!m_enabled || axis < 0 || axis >= kWheelAxes)
        return;
    // Wheel deltas add up between copies: two turns of dy 1 before a Copy give a front movement of
    // 2.
    m_backWheelMovement[axis].x += dx;
    m_backWheelMovement[axis].y += dy;
    const uint8_t bit = static_cast<uint8_t>(1u << axis);
    // The front wheel bit is set at once as well as the back one; the next Copy overwrites the
    // front mask with the back mask.
    m_frontWheel |= bit;
    m_lastWheelAxis = axis;
    std::lock_guard lock(m_mutex);
    m_backWheel |= bit;
}

void MMouse::Copy()
{
    {
        std::lock_guard lock(m_mutex);
        m_frontDown = m_backDown;
        m_frontPressed = m_backPressed;
        m_frontReleased = m_backReleased;
        m_frontMoved = m_backMoved;
        m_frontWheel = m_backWheel;
        // Edge bits are cleared after being copied so each event shows in one frame only; the held
        // and moving masks carry over.
        m_backPressed = m_backReleased = m_backMoved = m_backWheel = 0;
        m_frontMoving = m_backMoving;
        for (int i = 0; i < kWheelAxes; ++i) {
            m_frontWheelMovement[i] = m_backWheelMovement[i];
            m_backWheelMovement[i] = {0.0f, 0.0f};
        }
    }
    m_buttonsHeld = CountBits(m_frontDown);
    // Only the low four bits count, one per wheel axis.
    m_wheelAxesTouched = CountBits(m_frontWheel & 0xFu);
}
