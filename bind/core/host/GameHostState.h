#pragma once
// The game host's process-wide state (main thread only) and its window hooks.
#include <cstdint>
#include <string>
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/task/MLooper.h"

class MGameWindow;

struct GameHostState {
    bool configMode = false;
    bool fullScreen = false;
    int32_t scaleMode = 0;
    uint32_t functionKeys = 0;
    uint32_t previousFunctionKeys = 0;
    std::string typedThisFrame;
    std::string typedLastFrame;
    sqobject::ObjectInfo screenSizeCallback;
    MGameWindow* window = nullptr;
    std::string className = "orvek";
};

GameHostState& HostState();
// Clears the state (tests) and sets the window the host works with.
void ResetHostState(MGameWindow* window);

// 1.0, 0.666666 and 0.5.
float WindowScaleOf(int32_t mode);

// The window hooks.
void HostAltEnterHook();
void HostEscapeF11KeyHook(int key);
void HostEditKeyHook(int key);
void HostCharHook(int character);
// Maps a window client position to the virtual screen (uniform scale, centred).
void HostCoordinateMapper(float& x, float& y);
void HostMapPoint(float& x, float& y, int clientWidth, int clientHeight, int screenWidth, int screenHeight);
// The close confirmation (true: the window may close).
bool HostConfirmClose(int reason);

// The per-frame character and function-key snapshot.
class MWinKeyboardCharInput : public MLooperVSyncHook {
public:
    MWinKeyboardCharInput();
    ~MWinKeyboardCharInput() override;
    void OnVSync() override;
    // Removes the edit-key and character hooks from the window (set by whoever installed them).
    void (*removeHooks)() = nullptr;
};
