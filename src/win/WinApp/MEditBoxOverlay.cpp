#include "src/win/WinApp/MEditBoxOverlay.h"

#include "src/core/app/MEditDialog.h"
#include "src/core/base/MPlatform.h"
#include "src/core/display/MUiFont.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Colours of a plain light desktop theme (0xAARRGGBB).
constexpr uint32_t kFieldFill = 0xFFFFFFFFu;
constexpr uint32_t kFieldBorder = 0xFF7A7A7Au;
constexpr uint32_t kText = 0xFF000000u;
constexpr uint32_t kButtonFill = 0xFFE1E1E1u;
constexpr uint32_t kButtonBorder = 0xFFADADADu;
constexpr uint32_t kHoverFill = 0xFFE5F1FBu;
constexpr uint32_t kHoverBorder = 0xFF0078D7u;
constexpr uint32_t kPressedFill = 0xFFCCE4F7u;
constexpr uint32_t kPressedBorder = 0xFF005499u;

void FillRect(MDisplayDevice& device, float l, float t, float r, float b, uint32_t colour)
{
    MDrawVertex v[4] = {
        {l, t, 0.0f, colour, 0.0f, 0.0f},
        {r, t, 0.0f, colour, 0.0f, 0.0f},
        {r, b, 0.0f, colour, 0.0f, 0.0f},
        {l, b, 0.0f, colour, 0.0f, 0.0f},
    };
    device.DrawUntexturedQuad(v);
}

// A rectangle with a one-unit border.
void Frame(MDisplayDevice& device, const MEditBoxRect& r, uint32_t fill, uint32_t border)
{
    const float l = static_cast<float>(r.x), t = static_cast<float>(r.y);
    const float rr = l + static_cast<float>(r.width), b = t + static_cast<float>(r.height);
    FillRect(device, l, t, rr, b, border);
    FillRect(device, l + 1, t + 1, rr - 1, b - 1, fill);
}

// The first `count` characters of a UTF-8 text (invalid bytes count one each, as the session
// counts them).
std::string Prefix(const std::string& utf8, int count)
{
    std::size_t i = 0;
    for (int n = 0; n < count && i < utf8.size(); ++n) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xF8) == 0xF0)
            length = 4;
        i = std::min(utf8.size(), i + length);
    }
    return utf8.substr(0, i);
}

void Button(MDisplayDevice& device, MUiFont* font, const MEditBoxRect& r, const char* label, bool pressed, bool hovered)
{
    Frame(device, r,
          pressed   ? kPressedFill
          : hovered ? kHoverFill
                    : kButtonFill,
          pressed   ? kPressedBorder
          : hovered ? kHoverBorder
                    : kButtonBorder);
    if (!font)
        return;
    const MUiTextSize size = font->Measure(label, MEditBoxOverlay::kTextSize);
    // Centred on whole units so that the label stays sharp; a pressed label sinks by one.
    const float x = std::floor(static_cast<float>(r.x) + (static_cast<float>(r.width) - size.width) / 2);
    const float y = std::floor(static_cast<float>(r.y) + (static_cast<float>(r.height) - size.height) / 2);
    font->Draw(label, pressed ? x + 1 : x, pressed ? y + 1 : y, MEditBoxOverlay::kTextSize, kText);
}

} // namespace

float KeepCaretVisible(float previousScroll, float caretX, float textWidth, float visible)
{
    const float room = std::max(visible - 1.0f, 0.0f); // the caret is one unit wide
    float scroll = previousScroll;
    scroll = std::min(scroll, caretX);                           // caret left of the view: follow it
    scroll = std::max(scroll, caretX - room);                    // caret right of the view: follow it
    scroll = std::min(scroll, std::max(textWidth - room, 0.0f)); // no empty room after the end
    return std::max(scroll, 0.0f);
}

void MEditBoxOverlay::DrawOverlay(MDisplay& display)
{
    MEditSession& session = EditSession();
    const bool wasDrawn = m_drewBox;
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
    if (font) {
        const MUiTextSize whole = font->Measure(line, kTextSize);
        textWidth = whole.width;
        lineHeight = whole.height > 0.0f ? whole.height : kTextSize;
        committedWidth = font->Measure(committed, kTextSize).width;
        caretInText = committedWidth;
        if (!session.composition.empty())
            caretInText += font->Measure(Prefix(session.composition, session.compositionCursor), kTextSize).width;
    }
    session.scrollX = KeepCaretVisible(session.scrollX, caretInText, textWidth, visible);
    const float textLeft = innerLeft - session.scrollX;
    const float textTop = std::floor(static_cast<float>(field.y) + (static_cast<float>(field.height) - lineHeight) / 2);

    const MRectF savedClip = display.GetClipRect();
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
    const float caretBottom = std::min(textTop + lineHeight, static_cast<float>(field.y + field.height - 3));
    if (caretOn)
        FillRect(*device, caret, caretTop, caret + 1.0f, caretBottom, kText);
    m_drewCaret = caretOn;
    m_lastCaretX = caret;
    display.SetClipRect(savedClip);

    // The buttons.
    const MEditSession::Part pressed = session.PressedButton();
    const MEditSession::Part hovered = session.HoveredPart();
    Button(*device, font, layout.ok, "Ok", pressed == MEditSession::Part::Ok,
           pressed == MEditSession::Part::None && hovered == MEditSession::Part::Ok);
    Button(*device, font, layout.cancel, "Cancel", pressed == MEditSession::Part::Cancel,
           pressed == MEditSession::Part::None && hovered == MEditSession::Part::Cancel);
}
