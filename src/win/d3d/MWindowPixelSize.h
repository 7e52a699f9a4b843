#pragma once
// The size in pixels that a window's own framebuffer really has, kept on the SDL window by whoever
// knows it. SDL's own size can be one the window never got (a full screen that no window manager
// granted, src/win/WinApp/MX11Window.h): the device presents into the size kept here when there
// is one, and into SDL's drawable size otherwise. Main thread only.
#include <SDL2/SDL.h>

struct MWindowPixelSize {
    int width = 0;
    int height = 0;
};

inline constexpr const char* kWindowPixelSizeKey = "orvek.pixelSize";

// Keeps `size` (the caller's, alive as long as the window) on the window; null forgets it.
inline void KeepWindowPixelSize(SDL_Window* window, MWindowPixelSize* size)
{
    SDL_SetWindowData(window, kWindowPixelSizeKey, size);
}

// The kept size, or SDL's drawable size when none is kept.
inline void WindowPixelSize(SDL_Window* window, int& width, int& height)
{
    const auto* kept = static_cast<const MWindowPixelSize*>(SDL_GetWindowData(window, kWindowPixelSizeKey));
    if (kept && kept->width > 0 && kept->height > 0) {
        width = kept->width;
        height = kept->height;
        return;
    }
    SDL_GL_GetDrawableSize(window, &width, &height);
}
