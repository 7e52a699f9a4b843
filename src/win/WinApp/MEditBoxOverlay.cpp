/*
 * Draws the edit session's box each frame: a framed field holding the committed text followed by
 * the IME composition on one clipped line, a blinking one-unit caret, and the Ok and Cancel
 * buttons. DrawOverlay reads the session's text, composition, composition caret and layout, and
 * writes back the session's sideways scroll, worked out by KeepCaretVisible. It records what it
 * drew for the accessors. The blink phase restarts when the text, composition or composition caret
 * differs from the last drawn frame, or when the last frame drew no box.
 */
#include "src/win/WinApp/MEditBoxOverlay.h"

#include "src/core/app/MEditDialog.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MUiFont.h"
#include "src/win/WinApp/MBoxDrawing.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using BoxDrawing::FillRect;
using BoxDrawing::Frame;
using BoxDrawing::kText;

constexpr uint32_t kFieldFill = 0xFFFFFFFFu;
constexpr uint32_t kFieldBorder = 0xFF7A7A7Au;

// The first `count` characters of a UTF-8 text (invalid bytes count one each, as the session
// counts them).
std::string Prefix(const std::string& utf8, int count)
{
    // Stops after `count` characters or at the end, so a count past the length gives the whole
    // text and zero or less gives an empty one.
    std::size_t i = 0;
    for (int n = 0; n < count && i < utf8.size(); ++n)
        i = BoxDrawing::NextCharacter(utf8, i);
    return utf8.substr(0, i);
}

// A pressed look wins over a hovered one.
void Button(MDisplayDevice& device, MUiFont* font, const MEditBoxRect& r, const char* label, bool pressed, bool hovered)
{
    using BoxDrawing::ButtonLook;
    BoxDrawing::Button(device, font, r, label, MEditBoxOverlay::kTextSize,
                       pressed   ? ButtonLook::Pressed
                       : hovered ? ButtonLook::Hovered
                                 : ButtonLook::Normal);
}

} // namespace

// Example: previous scroll 0, caret at 150, text 200 wide, field 100 wide: room 99, then
// min(0,150)=0, max(0,51)=51, min(51,101)=51, so the view moves just enough to show the caret.
float KeepCaretVisible(float previousScroll, float caretX, float textWidth, float visible)
{
    const float room = std::max(visible - 1.0f, 0.0f); // the caret is one unit wide
    float scroll = previousScroll;
    scroll = std::min(scroll, caretX);                           // caret left of the view: follow it
    scroll = std::max(scroll, caretX - room);                    // caret right of the view: follow it
    // A text shorter than the field (50 wide in 100) gives max(50-99,0)=0, so it stays at the
    // left.
    scroll = std::min(scroll, std::max(textWidth - room, 0.0f)); // no empty room after the end
    return std::max(scroll, 0.0f);
}

void MEditBoxOverlay::DrawOverlay(MDisplay& display)
{
    MEditSession& session = EditSession();
    // Read before the reset, so a box reappearing after a frame without one restarts the blink.
    const bool wasDrawn = m_drewBox;
    // Cleared before the early return, so DrewBox and DrewCaret are false on frames that draw
    // nothing.
    m_drewBox = m_drewCaret = false;
    MDisplayDevice* device = display.GetDevice();
    if (!session.BoxExists() || !device)
        return;
    m_drewBox = true;
    const uint32_t now = GetClock().GetMilliseconds();
    if (!wasDrawn || session.text != m_shownText || session.composition != m_shownComposition ||
        session.compositionCursor != m_shownCursor) {
        m_shownText = session.text;
        m_shownComposition = session.composition;
        m_shownCursor = session.compositionCursor;
        m_blinkStart = now;
    }
    // Unsigned: the millisecond clock wraps.
    const bool caretOn = ((now - m_blinkStart) / kBlinkMilliseconds) % 2 == 0;
    const MEditBoxLayout& layout = session.Layout();
    MUiFont* font = GetUiFont();

    // The field.
    const MEditBoxRect& field = layout.field;
    Frame(*device, field, kFieldFill, kFieldBorder);
    const float innerLeft = static_cast<float>(field.x) + kPadding;
    const float innerRight = static_cast<float>(field.x + field.width) - kPadding;
    const float visible = std::max(innerRight - innerLeft, 0.0f);

    // Text, composition and caret, measured along one line.
    const std::string committed = session.text;
    const std::string line = committed + session.composition;
    float textWidth = 0.0f, committedWidth = 0.0f, caretInText = 0.0f, lineHeight = kTextSize;
    // Without a font every width stays zero, so the caret stands at the field's inner left and the
    // scroll is zero.
    if (font) {
        const MUiTextSize whole = font->Measure(line, kTextSize);
        textWidth = whole.width;
        lineHeight = whole.height > 0.0f ? whole.height : kTextSize;
        committedWidth = font->Measure(committed, kTextSize).width;
        // The caret follows the committed text, plus the composition's first compositionCursor
        // characters while there is one.
        caretInText = committedWidth;
        if (!session.composition.empty())
            caretInText += font->Measure(Prefix(session.composition, session.compositionCursor), kTextSize).width;
    }
    session.scrollX = KeepCaretVisible(session.scrollX, caretInText, textWidth, visible);
    const float textLeft = innerLeft - session.scrollX;
    // Centres the line vertically, floored to a whole unit.
    const float textTop = std::floor(static_cast<float>(field.y) + (static_cast<float>(field.height) - lineHeight) / 2);

    const MRectF savedClip = display.GetClipRect();
    // Clips to the padded inner span and one unit inside the top and bottom border, so scrolled
    // text cannot cover the frame; the saved clip is restored afterwards.
    display.SetClipRect(
        {innerLeft, static_cast<float>(field.y + 1), innerRight, static_cast<float>(field.y + field.height - 1)});
    if (font && !line.empty())
        font->Draw(line, textLeft, textTop, kTextSize, kText);
    if (!session.composition.empty()) {
        // The composition is underlined along its whole length, just below the baseline area.
        const float underline = std::min(textTop + lineHeight - 1.0f, static_cast<float>(field.y + field.height - 3));
        FillRect(*device, textLeft + committedWidth, underline, textLeft + textWidth, underline + 1.0f, kText);
    }
    const float caret = std::floor(textLeft + caretInText);
    const float caretTop = std::max(textTop, static_cast<float>(field.y + 3));
    // The caret is kept three units inside the field's top and bottom.
    const float caretBottom = std::min(textTop + lineHeight, static_cast<float>(field.y + field.height - 3));
    if (caretOn)
        FillRect(*device, caret, caretTop, caret + 1.0f, caretBottom, kText);
    m_drewCaret = caretOn;
    // Recorded whether the caret is shown or hidden in this phase.
    m_lastCaretX = caret;
    display.SetClipRect(savedClip);

    // The buttons.
    const MEditSession::Part pressed = session.PressedButton();
    const MEditSession::Part hovered = session.HoveredPart();
    // Hovering shows only while no button is held.
    Button(*device, font, layout.ok, "Ok", pressed == MEditSession::Part::Ok,
           pressed == MEditSession::Part::None && hovered == MEditSession::Part::Ok);
    Button(*device, font, layout.cancel, "Cancel", pressed == MEditSession::Part::Cancel,
           pressed == MEditSession::Part::None && hovered == MEditSession::Part::Cancel);
}
