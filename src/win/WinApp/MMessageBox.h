#pragma once
// The engine's own modal message box: the close confirmation and the scripts' "messageBox". It is
// drawn over the game picture inside the main window with the engine's box font
// (MMessageBoxOverlay.h), so that Japanese reads right whatever fonts the X server offers, and
// the application runs its events while it is open (MWinApp::RunMessageBox); the game's frames
// wait until it is answered.
//
// While open the box has the keyboard and the pointer:
// - Enter or Space choose the focused button, Escape the box's cancel button; the arrow keys and
//   Tab (Shift+Tab backwards) move the focus from button to button.
// - A left press and release on the same button choose it; presses elsewhere do nothing.
// - A key already held when the box opened (the Escape that asked to close, Enter held to read
//   on) counts only once it has been released and pressed again.
// A text too long for the screen makes the box smaller, but never its text smaller than a player
// reads (kReadableTextSize window points): past that the box shows as many lines as fit and
// scrolls, by Page Up and Page Down, Home and End, the mouse wheel, and a press on the scroll
// bar's track. On a screen that holds not even one line of it, the box says it cannot be shown
// (Open is false) and its owner shows the text some other way.
// This class is the box's state, layout and rules, free of SDL so that tests can drive it.
#include "src/core/app/MEditDialog.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class MUiFont;

// Where the box's parts lie, in screen units.
struct MMessageBoxLayout {
    MEditBoxRect box;      // the whole box, its border included
    MEditBoxRect titleBar; // inside the border
    MEditBoxRect strip;    // the band along the bottom that holds the buttons
    std::vector<MEditBoxRect> buttons;
    std::vector<std::string> lines;   // the text broken to fit the box
    int shownLines = 0;               // of them at once: all, unless the text scrolls
    MEditBoxRect scrollTrack;         // along the right of the text while it scrolls; else empty
    float textX = 0.0f, textY = 0.0f; // top-left corner of the first line
    float titleX = 0.0f, titleY = 0.0f;
    float lineHeight = 0.0f;
    float textSize = 0.0f, titleSize = 0.0f, buttonTextSize = 0.0f;
    int border = 1;
};

class MMessageBox {
public:
    // Sizes in window points; the layout multiplies them by the screen units per window point so
    // that the box reads the same whatever the window's scale.
    static constexpr float kTextSize = 15.0f;
    static constexpr float kTitleSize = 13.0f;
    static constexpr float kTitleHeight = 26.0f;
    static constexpr float kMargin = 18.0f; // around the text
    static constexpr float kButtonWidth = 84.0f;
    static constexpr float kButtonHeight = 26.0f;
    static constexpr float kButtonGap = 10.0f;
    static constexpr float kStripPadding = 11.0f;
    static constexpr float kMinWidth = 260.0f;
    static constexpr float kScreenMargin = 8.0f;      // kept free around the box on a small screen
    static constexpr float kReadableTextSize = 11.0f; // the smallest text a box made smaller keeps
    static constexpr float kScrollBarWidth = 6.0f;
    static constexpr int kWheelLines = 3; // a notch of the wheel scrolls

    // `text` (UTF-8; "\n" breaks a line), `title`, the buttons' labels from left to right, the
    // button focused at the start and the one Escape chooses.
    MMessageBox(std::string text, std::string title, std::vector<std::string> buttons, int focused, int cancel);

    // Lays the box out in the middle of a screen of that size (screen units); `unit` is the screen
    // units per window point, `font` measures (null: a rough estimate, and nothing is drawn).
    // `heldKeys` are the keys held as the box opens (by virtual key, high bit set while held).
    // False when the screen cannot hold the box with one line of its text at a readable size.
    bool Open(int screenWidth, int screenHeight, float unit, MUiFont* font, const std::array<uint8_t, 256>& heldKeys);

    // The keyboard, by virtual key.
    void OnKeyDown(int vkey, bool shift);
    void OnKeyUp(int vkey);
    // Every key is up now (the window lost the keyboard).
    void ForgetHeldKeys() { m_waitForRelease.fill(false); }
    // The pointer in screen units (button 0 left, 1 right, 2 middle).
    void OnPointerDown(int button, float x, float y);
    void OnPointerUp(int button, float x, float y);
    void OnPointerMove(float x, float y);
    // The wheel: notches away from the player scroll up.
    void OnWheel(int notches);
    // The first line shown, moved by `lines` within the text (nothing unless it scrolls).
    void ScrollBy(int lines);
    int FirstLine() const { return m_firstLine; }
    bool Scrolls() const { return m_layout.shownLines < static_cast<int>(m_layout.lines.size()); }
    // The part of the scroll bar's track that stands for the lines shown (empty unless it scrolls).
    MEditBoxRect ScrollThumb() const;
    // Answers with `button`; the first answer stands.
    void Choose(int button);
    // Answers with the cancel button, as when the application is told to end.
    void Cancel() { Choose(m_cancel); }

    bool IsAnswered() const { return m_answer >= 0; }
    // The chosen button's index, -1 while none is.
    int Answer() const { return m_answer; }

    const std::string& Text() const { return m_text; }
    const std::string& Title() const { return m_title; }
    const std::vector<std::string>& ButtonLabels() const { return m_labels; }
    const MMessageBoxLayout& Layout() const { return m_layout; }
    int FocusedButton() const { return m_focused; }
    int CancelButton() const { return m_cancel; }
    // The button held down with the pointer still on it (drawn pressed), or -1.
    int PressedButton() const;
    // The button under the pointer, or -1.
    int HoveredButton() const { return ButtonAt(m_pointerX, m_pointerY); }
    int ButtonAt(float x, float y) const;

private:
    // `shownLines` 0 shows every line.
    void LayOut(int screenWidth, int screenHeight, float unit, MUiFont* font, int shownLines);
    void MoveFocus(int step);

    std::string m_text, m_title;
    std::vector<std::string> m_labels;
    int m_focused = 0;
    int m_cancel = 0;
    int m_answer = -1;
    int m_pressed = -1; // where the left button went down
    int m_firstLine = 0;
    float m_pointerX = -1.0f, m_pointerY = -1.0f;
    std::array<bool, 256> m_waitForRelease{};
    MMessageBoxLayout m_layout;
};

// Breaks UTF-8 text into lines no wider than `maxWidth` as `measure` (a line's width) sees them:
// at every "\n", then where a line grows too wide, after its last space when it has one and else
// between two characters (Japanese has no spaces); every line keeps at least one character.
std::vector<std::string> BreakLines(const std::string& text, float maxWidth,
                                    const std::function<float(const std::string&)>& measure);
