/*
 * Draws an MMessageBox's current layout over the game picture each frame, when there is a box and
 * a device. It lays down an optional full-screen veil, the framed body with its title bar and
 * button strip, the title and the lines currently scrolled into view, the scroll track and thumb
 * while the text scrolls, and each button in its pressed, hovered or normal look, marking the
 * focused one. Everything is read from the box and nothing here changes it. Title and text are
 * drawn only with a font.
 */
#include "src/win/WinApp/MMessageBoxOverlay.h"

#include "src/core/display/MUiFont.h"
#include "src/win/WinApp/MBoxDrawing.h"
#include "src/win/WinApp/MMessageBox.h"

#include <utility>

void MMessageBoxOverlay::DrawOverlay(MDisplay& display)
{
    MDisplayDevice* device = display.GetDevice();
    if (!m_box || !device)
        return;
    using namespace BoxDrawing;
    const MMessageBoxLayout& l = m_box->Layout();
    MUiFont* font = GetUiFont();
    if (m_dimBehind)
        FillRect(*device, 0.0f, 0.0f, display.GetScreenWidth(), display.GetScreenHeight(), kVeil);

    Frame(*device, l.box, kBodyFill, kBorder, l.border);
    const MEditBoxRect& t = l.titleBar;
    FillRect(*device, static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.x + t.width),
             static_cast<float>(t.y + t.height), kTitleFill);
    const MEditBoxRect& s = l.strip;
    FillRect(*device, static_cast<float>(s.x), static_cast<float>(s.y), static_cast<float>(s.x + s.width),
             static_cast<float>(s.y + s.height), kStripFill);

    if (font) {
        // Title and text stay inside the box whatever their length.
        const MRectF savedClip = display.GetClipRect();
        // Clipped from the title bar's left to four units short of its right, down to the strip's
        // top, then restored.
        display.SetClipRect({static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.x + t.width - 4),
                             static_cast<float>(s.y)});
        font->Draw(m_box->Title(), l.titleX, l.titleY, l.titleSize, kTitleText);
        float y = l.textY;
        const int first = m_box->FirstLine();
        // Draws shownLines lines from FirstLine, stopping at the last line.
        for (int n = first; n < first + l.shownLines && n < static_cast<int>(l.lines.size()); ++n) {
            font->Draw(l.lines[static_cast<size_t>(n)], l.textX, y, l.textSize, kText);
            y += l.lineHeight;
        }
        display.SetClipRect(savedClip);
    }
    if (m_box->Scrolls()) {
        // The track first, then the thumb over it.
        for (const auto& [r, colour] : {std::pair{l.scrollTrack, kScrollTrack}, {m_box->ScrollThumb(), kScrollThumb}})
            FillRect(*device, static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
                     static_cast<float>(r.y + r.height), colour);
    }

    const int pressed = m_box->PressedButton();
    const int hovered = m_box->HoveredButton();
    for (std::size_t i = 0; i < l.buttons.size(); ++i) {
        const int index = static_cast<int>(i);
        // A pressed look wins; hovering shows only while no button is held.
        const ButtonLook look = pressed == index                  ? ButtonLook::Pressed
                                : pressed < 0 && hovered == index ? ButtonLook::Hovered
                                                                  : ButtonLook::Normal;
        Button(*device, font, l.buttons[i], m_box->ButtonLabels()[i], l.buttonTextSize, look,
               m_box->FocusedButton() == index);
    }
}
