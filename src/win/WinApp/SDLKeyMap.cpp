/*
 * Maps SDL scancodes to the engine's virtual-key codes through one table with an entry per
 * scancode. The table is built on first use from contiguous ranges (letters, digits, numeric pad,
 * function keys), then from a list of single keys. VirtualKeyFromScancode indexes the table.
 * ScancodeFromVirtualKey handles keypad Enter and the side-less modifier codes itself and
 * otherwise searches the same table, so both directions agree.
 */
#include "src/win/WinApp/SDLKeyMap.h"

#include "src/core/input/MInputKeys.h"

#include <array>

namespace {

struct Pair {
    SDL_Scancode scancode;
    int vkey;
};

// Applied after the ranges in BuildTable, so an entry here wins over a range. Three scancodes
// share RETURN, which is why the reverse lookup has to choose one.
constexpr Pair kPairs[] = {
    {SDL_SCANCODE_BACKSPACE, VKey::BACKSPACE},
    {SDL_SCANCODE_TAB, VKey::TAB},
    {SDL_SCANCODE_RETURN, VKey::RETURN},
    {SDL_SCANCODE_KP_ENTER, VKey::RETURN},
    {SDL_SCANCODE_RETURN2, VKey::RETURN},
    {SDL_SCANCODE_PAUSE, VKey::PAUSE},
    {SDL_SCANCODE_CAPSLOCK, VKey::CAPITAL},
    {SDL_SCANCODE_ESCAPE, VKey::ESCAPE},
    {SDL_SCANCODE_SPACE, VKey::SPACE},
    {SDL_SCANCODE_PAGEUP, VKey::PRIOR},
    {SDL_SCANCODE_PAGEDOWN, VKey::NEXT},
    {SDL_SCANCODE_END, VKey::END},
    {SDL_SCANCODE_HOME, VKey::HOME},
    {SDL_SCANCODE_LEFT, VKey::LEFT},
    {SDL_SCANCODE_UP, VKey::UP},
    {SDL_SCANCODE_RIGHT, VKey::RIGHT},
    {SDL_SCANCODE_DOWN, VKey::DOWN},
    {SDL_SCANCODE_PRINTSCREEN, VKey::SNAPSHOT},
    {SDL_SCANCODE_INSERT, VKey::INSERT},
    {SDL_SCANCODE_DELETE, VKey::DELETE_},
    {SDL_SCANCODE_LGUI, VKey::LWIN},
    {SDL_SCANCODE_RGUI, VKey::RWIN},
    {SDL_SCANCODE_APPLICATION, VKey::APPS},
    {SDL_SCANCODE_KP_MULTIPLY, VKey::MULTIPLY},
    {SDL_SCANCODE_KP_PLUS, VKey::ADD},
    {SDL_SCANCODE_KP_MINUS, VKey::SUBTRACT},
    {SDL_SCANCODE_KP_PERIOD, VKey::DECIMAL},
    {SDL_SCANCODE_KP_DIVIDE, VKey::DIVIDE},
    {SDL_SCANCODE_NUMLOCKCLEAR, VKey::NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VKey::SCROLL},
    {SDL_SCANCODE_LSHIFT, VKey::LSHIFT},
    {SDL_SCANCODE_RSHIFT, VKey::RSHIFT},
    {SDL_SCANCODE_LCTRL, VKey::LCONTROL},
    {SDL_SCANCODE_RCTRL, VKey::RCONTROL},
    {SDL_SCANCODE_LALT, VKey::LMENU},
    {SDL_SCANCODE_RALT, VKey::RMENU},
    {SDL_SCANCODE_SEMICOLON, VKey::OEM_1},
    {SDL_SCANCODE_EQUALS, VKey::OEM_PLUS},
    {SDL_SCANCODE_COMMA, VKey::OEM_COMMA},
    {SDL_SCANCODE_MINUS, VKey::OEM_MINUS},
    {SDL_SCANCODE_PERIOD, VKey::OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VKey::OEM_2},
    {SDL_SCANCODE_GRAVE, VKey::OEM_3},
    {SDL_SCANCODE_LEFTBRACKET, VKey::OEM_4},
    {SDL_SCANCODE_BACKSLASH, VKey::OEM_5},
    {SDL_SCANCODE_RIGHTBRACKET, VKey::OEM_6},
    {SDL_SCANCODE_APOSTROPHE, VKey::OEM_7},
    {SDL_SCANCODE_NONUSBACKSLASH, VKey::OEM_102},
};

std::array<int, SDL_NUM_SCANCODES> BuildTable()
{
    std::array<int, SDL_NUM_SCANCODES> table{};
    // The table starts zero-filled, and 0 means no virtual key. Each range relies on SDL and VKey
    // numbering it contiguously: the third letter, C, maps to KEY_A + 2.
    for (int i = 0; i < 26; ++i)
        table[SDL_SCANCODE_A + i] = VKey::KEY_A + i;
    // SDL numbers the main-row digits 1..9, 0.
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_1 + i] = VKey::KEY_0 + 1 + i;
    table[SDL_SCANCODE_0] = VKey::KEY_0;
    for (int i = 0; i < 9; ++i)
        table[SDL_SCANCODE_KP_1 + i] = VKey::NUMPAD0 + 1 + i;
    table[SDL_SCANCODE_KP_0] = VKey::NUMPAD0;
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F1 + i] = VKey::F1 + i;
    // F13 to F24 continue from F12's code: SDL_SCANCODE_F13 gives VKey::F1 + 12.
    for (int i = 0; i < 12; ++i)
        table[SDL_SCANCODE_F13 + i] = VKey::F1 + 12 + i;
    for (const Pair& p : kPairs)
        table[p.scancode] = p.vkey;
    return table;
}

const std::array<int, SDL_NUM_SCANCODES>& Table()
{
    // A function-local static, so the table is built once, on the first call; C++ makes that first
    // initialization thread-safe.
    static const std::array<int, SDL_NUM_SCANCODES> table = BuildTable();
    return table;
}

} // namespace

int VirtualKeyFromScancode(SDL_Scancode scancode)
{
    // Out-of-range values, a negative enum value included, give 0 rather than reading outside the
    // table.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return Table()[scancode];
}

SDL_Scancode ScancodeFromVirtualKey(int vkey)
{
    // These codes have no table entry of their own. The table sends keypad Enter to RETURN and
    // holds only the sided modifier codes, so the keypad or left key is chosen here.
    if (vkey == VKey::NUMPAD_ENTER)
        return SDL_SCANCODE_KP_ENTER;
    if (vkey == VKey::SHIFT)
        return SDL_SCANCODE_LSHIFT;
    if (vkey == VKey::CONTROL)
        return SDL_SCANCODE_LCTRL;
    if (vkey == VKey::MENU)
        return SDL_SCANCODE_LALT;
    const auto& table = Table();
    // Searches upward, so a code reached from several scancodes gives the lowest-numbered one:
    // RETURN gives the main Return key rather than keypad Enter or RETURN2. A vkey of 0 never
    // matches, because 0 marks unmapped entries.
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) {
        if (table[i] == vkey && vkey != 0)
            return static_cast<SDL_Scancode>(i);
    }
    return SDL_SCANCODE_UNKNOWN;
}
