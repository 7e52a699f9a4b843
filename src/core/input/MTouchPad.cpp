/*
 * Touch events write per-touch bits and positions into the back state under the mutex, and
 * CopyTouchState moves them to the front state that readers use for the frame. UpdateIfNeeded
 * copies once until OnPostLoop clears m_touchCopied; Update copies unconditionally. The touched,
 * released and moved edge bits are cleared after each copy, while touching and moving carry over.
 */
#include "src/core/input/MTouchPad.h"

MTouchPad::MTouchPad() { ResetTouchState(); }

void MTouchPad::OnPostLoop() { m_touchCopied = false; }

bool MTouchPad::Enable()
{
    // Reset is virtual, so a derived pad's Enable also clears its own state before input is
    // accepted.
    Reset();
    m_enabled = true;
    return true;
}

void MTouchPad::UpdateIfNeeded()
{
    if (m_touchCopied)
        return;
    CopyTouchState();
    m_touchCopied = true;
}

void MTouchPad::Update() { CopyTouchState(); }

void MTouchPad::Disable()
{
    m_enabled = false;
    // Disable clears only the base state, unlike Enable, which goes through the virtual Reset.
    ResetTouchState();
}

void MTouchPad::Reset() { ResetTouchState(); }

void MTouchPad::ResetTouchState()
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < kTouches; ++i) {
        m_backTouchPosition[i] = m_backMovePosition[i] = {};
        m_frontTouchPosition[i] = m_frontMovePosition[i] = {};
    }
    m_backTouching = m_backTouched = m_backReleased = m_backMoving = m_backMoved = 0;
    m_frontTouching = m_frontTouched = m_frontReleased = m_frontMoving = m_frontMoved = 0;
    m_lastTouchIndex = m_currentTouchIndex = m_touchCount = 0;
}

void MTouchPad::TouchDown(int touch, float x, float y)
{
    if (!m_enabled || touch < 0 || touch >= kTouches)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << touch);
    std::lock_guard lock(m_mutex);
    m_backTouching |= bit;
    m_backTouched |= bit;
    // A new touch starts not moving, with its move position equal to its start, so drags measure
    // from here.
    m_backMoving &= static_cast<uint8_t>(~bit);
    m_backMovePosition[touch] = m_backTouchPosition[touch] = {x, y};
    m_lastTouchIndex = touch;
}

void MTouchPad::TouchUp(int touch, float x, float y)
{
    if (!m_enabled || touch < 0 || touch >= kTouches)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << touch);
    std::lock_guard lock(m_mutex);
    m_backReleased |= bit;
    m_backTouching &= static_cast<uint8_t>(~bit);
    // The release point is kept only when the touch was moving in the last copy; otherwise the
    // move position stays where it was.
    if ((m_frontMoving & bit) != 0)
        m_backMovePosition[touch] = {x, y};
}

void MTouchPad::TouchMove(int touch, float x, float y)
{
    if (!m_enabled || touch < 0 || touch >= kTouches)
        return;
    const uint8_t bit = static_cast<uint8_t>(1u << touch);
    std::lock_guard lock(m_mutex);
    m_backMoved |= bit;
    // A move also marks the touch as down, so a move arriving without a down still counts as
    // touching.
    m_backTouching |= bit;
    m_backMoving |= bit;
    m_backMovePosition[touch] = {x, y};
}

void MTouchPad::CopyTouchState()
{
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < kTouches; ++i) {
            m_frontTouchPosition[i] = m_backTouchPosition[i];
            m_frontMovePosition[i] = m_backMovePosition[i];
        }
        m_frontTouching = m_backTouching;
        m_frontMoving = m_backMoving;
        m_frontTouched = m_backTouched;
        m_frontReleased = m_backReleased;
        m_frontMoved = m_backMoved;
        m_backTouched = m_backReleased = m_backMoved = 0;
        m_currentTouchIndex = m_lastTouchIndex;
    }
    // Only the low four bits count, one per touch.
    m_touchCount = CountBits(m_frontTouching & 0xFu);
}
