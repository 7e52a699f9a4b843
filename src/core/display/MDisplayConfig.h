#pragma once
// The configuration values the display and its device read, filled at start-up from the
// application settings. The device writes back the full-screen flags when it switches.
#include <cstdint>

struct MDisplayConfig {
    int screenWidth = 640;  // "SCREEN_W"
    int screenHeight = 480; // "SCREEN_H"
    int windowWidth = 640;  // "WINDOW_W"
    int windowHeight = 480; // "WINDOW_H"
    int clientWidth = 640;  // the window's client size (back-buffer size at creation)
    int clientHeight = 480;
    bool fullScreenMode = false;     // "FULLSCREEN_MODE"
    bool fullScreenTypePure = false; // "FULLSCREEN_TYPE_PURE": exclusive full screen
    int fullScreenRefreshRate = 0;   // "FULLSCREEN_REFRESHRATE"
    bool useDepthStencil = false;    // "USE_DEPTH_STENCIL"
    bool windowVSync = false;        // "WINDOW_VSYNC"
    bool pureDevice = true;          // "D3D_PUREDEVICE"
    int displayAdapterId = 0;        // "DISPLAYADAPTER_ID"
    int fitMode = 0;                 // "FIT_MODE"
    float resourceHeight = 0.0f;     // "RSC_H" as float
    float resourceAspect = 0.0f;     // "RSC_W" / "RSC_H"
    bool mouseCursor = true;         // "MOUSE_CURSOR"
    bool fullScreenCursor = true;    // "FULLSCREEN_CURSOR"
    float safeScreenRatioX = 1.0f;   // "SAFE_SCREEN_RATIO_X"
    float safeScreenRatioY = 1.0f;   // "SAFE_SCREEN_RATIO_Y"
};
