#pragma once
// The message box drawn over the game picture (see MMessageBox.h): a window-like panel in the
// middle of the screen with a title bar, the text in black on white written with the engine's
// box font, and the buttons on a grey band along its bottom, the focused one ringed; a text that
// scrolls shows the lines it is at, a scroll bar beside them. While the
// game's picture behind it is held still, it is dimmed a little, so that the box reads as the
// one thing that answers.
#include "src/core/display/MDisplay.h"

#include <cstdint>

class MMessageBox;

class MMessageBoxOverlay : public MDisplayOverlay {
public:
    // Colours (0xAARRGGBB).
    static constexpr uint32_t kVeil = 0x59000000u;
    static constexpr uint32_t kBorder = 0xFF5F6B7Au;
    static constexpr uint32_t kTitleFill = 0xFF2B5797u;
    static constexpr uint32_t kTitleText = 0xFFFFFFFFu;
    static constexpr uint32_t kBodyFill = 0xFFFFFFFFu;
    static constexpr uint32_t kStripFill = 0xFFF0F0F0u;
    static constexpr uint32_t kScrollTrack = 0xFFE6E6E6u;
    static constexpr uint32_t kScrollThumb = 0xFF8C8C8Cu;

    // The box to draw (null: nothing), and whether the picture under it is dimmed.
    void SetBox(const MMessageBox* box, bool dimBehind)
    {
        m_box = box;
        m_dimBehind = dimBehind;
    }
    void DrawOverlay(MDisplay& display) override;

private:
    const MMessageBox* m_box = nullptr;
    bool m_dimBehind = false;
};
