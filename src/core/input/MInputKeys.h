#pragma once
// Key and button codes shared by the input devices, the pad hub and the window.

#include <cstdint>

// Engine button mask bits (the script table Input.KEY uses the same values).
namespace InputKey {
constexpr uint32_t A = 0x1;
constexpr uint32_t B = 0x2;
constexpr uint32_t SELECT = 0x4;
constexpr uint32_t START = 0x8;
constexpr uint32_t RIGHT = 0x10;
constexpr uint32_t LEFT = 0x20;
constexpr uint32_t UP = 0x40;
constexpr uint32_t DOWN = 0x80;
constexpr uint32_t R = 0x100;
constexpr uint32_t L = 0x200;
constexpr uint32_t X = 0x400;
constexpr uint32_t Y = 0x800;
constexpr uint32_t TOUCH = 0x1000;
constexpr uint32_t HOME = 0x2000;
constexpr uint32_t L2 = 0x10000;
constexpr uint32_t R2 = 0x20000;
constexpr uint32_t L3 = 0x40000;
constexpr uint32_t R3 = 0x80000;
constexpr uint32_t BACK = 0x100000;
constexpr uint32_t R_RIGHT = 0x200000;
constexpr uint32_t R_LEFT = 0x400000;
constexpr uint32_t R_UP = 0x800000;
constexpr uint32_t R_DOWN = 0x1000000;
constexpr uint32_t DIRECTION = UP | DOWN | LEFT | RIGHT;
constexpr uint32_t R_DIRECTION = R_UP | R_DOWN | R_LEFT | R_RIGHT;
} // namespace InputKey

// Buttons of a raw game-pad reading (the layout of the common pad state record).
namespace PadButton {
constexpr uint16_t DPAD_UP = 0x0001;
constexpr uint16_t DPAD_DOWN = 0x0002;
constexpr uint16_t DPAD_LEFT = 0x0004;
constexpr uint16_t DPAD_RIGHT = 0x0008;
constexpr uint16_t START = 0x0010;
constexpr uint16_t BACK = 0x0020;
constexpr uint16_t LEFT_THUMB = 0x0040;
constexpr uint16_t RIGHT_THUMB = 0x0080;
constexpr uint16_t LEFT_SHOULDER = 0x0100;
constexpr uint16_t RIGHT_SHOULDER = 0x0200;
constexpr uint16_t A = 0x1000;
constexpr uint16_t B = 0x2000;
constexpr uint16_t X = 0x4000;
constexpr uint16_t Y = 0x8000;
} // namespace PadButton

// Virtual-key codes. Key hooks and the keyboard state speak these numbers, the ones scripts and
// game code written for the original platform expect. NUMPAD_ENTER has no code of its own
// there (it shares RETURN); the keyboard state marks it in an otherwise unused slot so that
// the key table can tell the two Enter keys apart.
namespace VKey {
constexpr int LBUTTON = 0x01, RBUTTON = 0x02, CANCEL = 0x03, MBUTTON = 0x04;
constexpr int BACKSPACE = 0x08, TAB = 0x09, RETURN = 0x0D, NUMPAD_ENTER = 0x0E;
constexpr int SHIFT = 0x10, CONTROL = 0x11, MENU = 0x12, PAUSE = 0x13, CAPITAL = 0x14;
constexpr int ESCAPE = 0x1B, SPACE = 0x20, PRIOR = 0x21, NEXT = 0x22, END = 0x23, HOME = 0x24;
constexpr int LEFT = 0x25, UP = 0x26, RIGHT = 0x27, DOWN = 0x28;
constexpr int SNAPSHOT = 0x2C, INSERT = 0x2D, DELETE_ = 0x2E;
constexpr int KEY_0 = 0x30; // '0' .. '9' are 0x30 .. 0x39
constexpr int KEY_A = 0x41; // 'A' .. 'Z' are 0x41 .. 0x5A
constexpr int LWIN = 0x5B, RWIN = 0x5C, APPS = 0x5D;
constexpr int NUMPAD0 = 0x60; // numeric 0 .. 9 are 0x60 .. 0x69
constexpr int MULTIPLY = 0x6A, ADD = 0x6B, SUBTRACT = 0x6D, DECIMAL = 0x6E, DIVIDE = 0x6F;
constexpr int F1 = 0x70; // F1 .. F24 are 0x70 .. 0x87
constexpr int NUMLOCK = 0x90, SCROLL = 0x91;
constexpr int LSHIFT = 0xA0, RSHIFT = 0xA1, LCONTROL = 0xA2, RCONTROL = 0xA3, LMENU = 0xA4, RMENU = 0xA5;
constexpr int OEM_1 = 0xBA, OEM_PLUS = 0xBB, OEM_COMMA = 0xBC, OEM_MINUS = 0xBD, OEM_PERIOD = 0xBE;
constexpr int OEM_2 = 0xBF, OEM_3 = 0xC0, OEM_4 = 0xDB, OEM_5 = 0xDC, OEM_6 = 0xDD, OEM_7 = 0xDE;
constexpr int OEM_102 = 0xE2;
constexpr int F10 = F1 + 9;
constexpr int F11 = F1 + 10;
} // namespace VKey
