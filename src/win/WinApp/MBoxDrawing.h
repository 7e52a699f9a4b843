#pragma once
// Drawing shared by the boxes the platform layer draws over the game picture in place of native
// controls (the text-entry box, the message box): filled and framed rectangles and push buttons
// in the colours of a plain light desktop theme, through the device in the current transform.
#include "src/core/app/MEditDialog.h"

#include <cstddef>
#include <cstdint>
#include <string>

class MDisplayDevice;
class MUiFont;

namespace BoxDrawing {

// Colours (0xAARRGGBB).
constexpr uint32_t kText = 0xFF000000u;
constexpr uint32_t kButtonFill = 0xFFE1E1E1u;
constexpr uint32_t kButtonBorder = 0xFFADADADu;
constexpr uint32_t kHoverFill = 0xFFE5F1FBu;
constexpr uint32_t kHoverBorder = 0xFF0078D7u;
constexpr uint32_t kPressedFill = 0xFFCCE4F7u;
constexpr uint32_t kPressedBorder = 0xFF005499u;

void FillRect(MDisplayDevice& device, float left, float top, float right, float bottom, uint32_t argb);
// A rectangle with a border `border` units wide.
void Frame(MDisplayDevice& device, const MEditBoxRect& r, uint32_t fill, uint32_t borderColour, int border = 1);

enum class ButtonLook { Normal, Hovered, Pressed };
// A push button with its label centred on whole units (so that it stays sharp); a pressed label
// sinks by one unit. A focused button (the one the keyboard acts on) gets a second, inner border
// line in the highlight colour.
void Button(MDisplayDevice& device, MUiFont* font, const MEditBoxRect& r, const std::string& label, float textSize,
            ButtonLook look, bool focused = false);

// The byte after the character that starts at `at` of a UTF-8 text (an invalid byte counts as one
// character, as the font draws it).
std::size_t NextCharacter(const std::string& utf8, std::size_t at);

} // namespace BoxDrawing
