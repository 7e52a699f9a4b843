#include "src/win/d3d/MHeadlessWindow.h"

#include "src/core/base/DebugLog.h"

#include <SDL2/SDL.h>

#include <cstdlib>

SDL_Window* GetHeadlessWindow()
{
    static SDL_Window* window = [] {
        // An explicit choice in the environment wins; otherwise stay off any real display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            DebugLog(1, __FILE__, __LINE__, __func__, "headless window: %s\n", SDL_GetError());
            return static_cast<SDL_Window*>(nullptr);
        }
        return SDL_CreateWindow("orvek", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }();
    return window;
}
