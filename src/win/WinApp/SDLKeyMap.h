#pragma once
// Physical keys (SDL scancodes) to the virtual-key codes that key hooks and the keyboard state
// speak, and back (for synthetic test input).

#include <SDL2/SDL_scancode.h>

// The virtual-key code of a physical key, or 0 when it has none. Both Enter keys give RETURN;
// the numeric pad keys give their numeric codes whatever the Num Lock state, as a physical
// keyboard reading does.
int VirtualKeyFromScancode(SDL_Scancode scancode);
// One physical key for a virtual-key code (the left one of a pair), or SDL_SCANCODE_UNKNOWN.
SDL_Scancode ScancodeFromVirtualKey(int vkey);
