#include "src/win/d3d/MHeadlessWindow.h"

#include "src/core/base/DebugLog.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
bool g_tried = false;        // one attempt until CloseHeadlessWindow
bool g_videoStarted = false; // this file holds one reference on SDL's video subsystem
SDL_Window* g_window = nullptr;

// Keeps every library now in the process mapped until the process ends, even after its last
// user closes it. Shutting SDL down unloads the GL driver, and memory the driver never frees
// is reachable only through the driver's own globals: unmapped, the exit-time leak check would
// report it as leaked by us.
void KeepLoadedLibrariesMapped()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) noexcept {
            // No exception crosses the loader's walk: without memory for a name the walk stops.
            try {
                if (info->dlpi_name && info->dlpi_name[0])
                    static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
                return 0;
            } catch (...) {
                return 1;
            }
        },
        &names);
    // Opened outside the walk, which holds the loader's lock; the handles are never closed.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace

SDL_Window* GetHeadlessWindow()
{
    if (g_tried)
        return g_window;
    g_tried = true;
    // An explicit choice in the environment wins; otherwise stay off any real display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        DebugLog(1, __FILE__, __LINE__, __func__, "headless window: %s\n", ShownInLog(SDL_GetError()).c_str());
        return nullptr;
    }
    g_videoStarted = true;
    g_window = SDL_CreateWindow("orvek", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_window)
        DebugLog(1, __FILE__, __LINE__, __func__, "headless window: %s\n", ShownInLog(SDL_GetError()).c_str());
    return g_window;
}

void CloseHeadlessWindow()
{
    if (g_videoStarted)
        KeepLoadedLibrariesMapped();
    if (g_window)
        SDL_DestroyWindow(g_window);
    g_window = nullptr;
    g_tried = false;
    if (!g_videoStarted)
        return;
    g_videoStarted = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // With nothing else of SDL in use, end it whole, with the driver's threads.
    if (SDL_WasInit(0) == 0)
        SDL_Quit();
}
