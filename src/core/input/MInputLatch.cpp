/*
 * Builds MInputLatch from three MPressLatch sets, for keys, mouse buttons and pad buttons, and
 * keeps for the mouse where each pending press happened. Event calls queue level changes, and
 * NextFrame advances each button by one change. The reading calls report the level each reading
 * shows. For each mouse button, the kept positions track the latch's pending presses, so press[0]
 * is always the oldest press not yet shown and consumed.
 */
#include "src/core/input/MInputLatch.h"

#include <utility>

#include "src/core/input/MInputKeys.h"

void MInputLatch::MouseButton(int button, bool down, float x, float y)
{
    if (button < 0 || button >= kMouseButtons)
        return;
    const auto b = static_cast<std::size_t>(button);
    // Repeats of the current level are dropped here, so no position is recorded for a press the
    // button already has.
    const bool wasDown = m_mouse.Held(b);
    if (down == wasDown)
        return;
    const uint8_t before = m_mouse.Pending(b);
    m_mouse.Set(b, down);
    Presses& presses = m_presses[button];
    // Pending grows for a new change; when the latch is full, the change instead undoes the last
    // one kept and pending shrinks.
    if (m_mouse.Pending(b) > before) {
        // At most two positions, matching the latch's four pending changes, which hold two whole
        // taps; order numbers rank presses across all buttons.
        if (down && presses.count < 2)
            presses.press[presses.count++] = {x, y, ++m_pressCount};
    } else if (wasDown && presses.count > 0) {
        --presses.count; // the press undone by this change was the last one kept
    }
}

void MInputLatch::PadButtons(int pad, uint16_t buttons, bool down)
{
    if (pad < 0 || pad >= kPads)
        return;
    for (std::size_t bit = 0; bit < 16; ++bit) {
        if ((buttons >> bit) & 1u)
            m_pads[pad].Set(bit, down);
    }
}

void MInputLatch::ReleasePad(int pad)
{
    if (pad >= 0 && pad < kPads)
        m_pads[pad].Clear();
}

void MInputLatch::NextFrame()
{
    for (int b = 0; b < kMouseButtons; ++b) {
        Presses& presses = m_presses[b];
        // Asked before the mouse latch advances, because it concerns the press the ending frame
        // showed. After two taps in one frame, the first boundary drops tap 1's position and moves
        // tap 2's into slot 0, where it stays until the frame that shows it.
        if (m_mouse.ShowsNewPress(static_cast<std::size_t>(b)) && presses.count > 0) {
            presses.press[0] = presses.press[1];
            --presses.count;
        }
    }
    m_keys.NextFrame();
    m_mouse.NextFrame();
    for (MPressLatch<16>& pad : m_pads)
        pad.NextFrame();
}

void MInputLatch::AddKeys(std::array<uint8_t, 256>& state) const
{
    for (std::size_t key = 0; key < state.size(); ++key) {
        // Only sets bits and never clears them, so keys the back-end's own state marks as held
        // stay held.
        if (m_keys.Reads(key))
            state[key] |= 0x80;
    }
    // The keyboard's state holds the mouse's three main buttons among its keys too, as the
    // function-key reading (bits 24 to 27 of "funcKeyPressed") expects; no pad key maps them.
    constexpr std::pair<int, int> kButtonKeys[] = {{0, VKey::LBUTTON}, {1, VKey::RBUTTON}, {2, VKey::MBUTTON}};
    for (const auto& [button, vkey] : kButtonKeys) {
        if (m_mouse.Reads(static_cast<std::size_t>(button)))
            state[static_cast<std::size_t>(vkey)] |= 0x80;
    }
}

uint8_t MInputLatch::MouseButtons() const
{
    uint8_t buttons = 0;
    for (int b = 0; b < kMouseButtons; ++b) {
        if (m_mouse.Reads(static_cast<std::size_t>(b)))
            buttons = static_cast<uint8_t>(buttons | (1u << b));
    }
    return buttons;
}

bool MInputLatch::LetGoPressPosition(float& x, float& y) const
{
    const Press* first = nullptr;
    for (int b = 0; b < kMouseButtons; ++b) {
        const Presses& presses = m_presses[b];
        // Only taps qualify: the reading shows a new press whose button is already up. The
        // smallest order among them is the earliest pressed.
        if (m_mouse.ShowsNewPress(static_cast<std::size_t>(b)) && m_mouse.LetGo(static_cast<std::size_t>(b)) &&
            presses.count > 0 && (!first || presses.press[0].order < first->order))
            first = &presses.press[0];
    }
    if (!first)
        return false;
    x = first->x;
    y = first->y;
    return true;
}

uint16_t MInputLatch::PadButtons(int pad) const
{
    if (pad < 0 || pad >= kPads)
        return 0;
    uint16_t buttons = 0;
    for (std::size_t bit = 0; bit < 16; ++bit) {
        if (m_pads[pad].Reads(bit))
            buttons = static_cast<uint16_t>(buttons | (1u << bit));
    }
    return buttons;
}
