#pragma once
// The entry box drawn by the platform layer over the game picture, standing in for the native
// edit field and push buttons the game would get elsewhere: a light field with the typed text
// (scrolled sideways so that the caret stays in view), the IME's composition underlined at the
// caret, and the "Ok" and "Cancel" buttons, drawn pressed while the pointer holds them.
#include "src/core/display/MDisplay.h"

#include <cstdint>
#include <string>

class MEditBoxOverlay : public MDisplayOverlay {
public:
    // Text size in screen units.
    static constexpr float kTextSize = 14.0f;
    // Room between the field's border and its text.
    static constexpr float kPadding = 3.0f;
    // The caret is shown and hidden in turn for this long each (engine clock); any change of the
    // text, the composition or its caret shows it again at once.
    static constexpr uint32_t kBlinkMilliseconds = 530;

    // Draws the session's box when it exists; nothing otherwise.
    void DrawOverlay(MDisplay& display) override;

    // Where the last drawn caret stood, in screen units (for tests), and whether a box was drawn.
    float LastCaretX() const { return m_lastCaretX; }
    bool DrewBox() const { return m_drewBox; }
    bool DrewCaret() const { return m_drewCaret; }

private:
    float m_lastCaretX = 0.0f;
    bool m_drewBox = false;
    bool m_drewCaret = false;
    // What the caret's blinking restarts on.
    std::string m_shownText;
    std::string m_shownComposition;
    int m_shownCursor = -1;
    uint32_t m_blinkStart = 0;
};

// The scroll that keeps a caret at `caretX` (from the start of the text) inside a field `visible`
// wide: the previous scroll moved as little as it must, never past the end of a text `textWidth`
// wide and never before its start.
float KeepCaretVisible(float previousScroll, float caretX, float textWidth, float visible);
