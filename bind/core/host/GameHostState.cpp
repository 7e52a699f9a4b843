/*
 * Keeps the game host's one process-wide state and the window hooks that read and change it.
 * ResetHostState must run first, since the hooks do nothing without the window it stores. Key and
 * character hooks add to the text typed this frame or switch full screen and scale.
 * MWinKeyboardCharInput, on each vsync, turns the typed text and held keys into the previous
 * frame's snapshot. Pointer positions go through HostCoordinateMapper onto the settings' virtual
 * screen.
 */
#include "bind/core/host/GameHostState.h"

#include <algorithm>
#include <array>

#include "bind/core/host/MGameWindow.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/sound/MSound.h"

namespace {
GameHostState g_state;
}

GameHostState& HostState() { return g_state; }

void ResetHostState(MGameWindow* window)
{
    // Replacing the whole struct also drops the script callback, both typed buffers and the modes,
    // not only the window.
    g_state = GameHostState();
    g_state.window = window;
}

float WindowScaleOf(int32_t mode)
{
    static constexpr float kScales[3] = {1.0f, 0.666666f, 0.5f};
    // A mode outside 0 to 2 falls back to index 0, so mode 7 gives 1.0.
    return kScales[mode >= 0 && mode < 3 ? mode : 0];
}

void HostAltEnterHook()
{
    if (g_state.configMode || !g_state.window)
        return;
    g_state.fullScreen = g_state.window->ToggleFullscreen();
}

void HostEscapeF11KeyHook(int key)
{
    if (key == 27) {
        WinAppState().RequestClose(MWinAppState::kCloseKey);
    } else if (key == 122) {
        if (g_state.fullScreen || g_state.configMode || !g_state.window)
            return;
        // Cycles 0, 1, 2, 0. The switch is refused in full screen and config mode, where the scale
        // stays as it is.
        g_state.scaleMode = (g_state.scaleMode + 1) % 3;
        g_state.window->SetWindowScale(WindowScaleOf(g_state.scaleMode));
    }
}

void HostEditKeyHook(int key)
{
    if (key == 37 || key == 39 || key == 46)
        g_state.typedThisFrame += static_cast<char>(key);
}

void HostCharHook(int character) { g_state.typedThisFrame += static_cast<char>(character & 0xFF); }

void HostMapPoint(float& x, float& y, int clientWidth, int clientHeight, int screenWidth, int screenHeight)
{
    if (screenWidth <= 0 || screenHeight <= 0)
        return;
    // The smaller ratio fits the whole virtual screen inside the client area and leaves bars on
    // the other axis: a 1000x480 client on a 640x480 screen gives s = 1.
    const float s = std::min(static_cast<float>(clientHeight) / static_cast<float>(screenHeight),
                             static_cast<float>(clientWidth) / static_cast<float>(screenWidth));
    // Also catches a zero client size, and NaN.
    if (!(s > 0.0f))
        return;
    // Halves are taken in integers. In the example above, x = 180 maps to (180 - 500) / 1 + 320 =
    // 0, the left edge of the picture.
    x = (x - static_cast<float>(clientWidth / 2)) / s + static_cast<float>(screenWidth / 2);
    y = (y - static_cast<float>(clientHeight / 2)) / s + static_cast<float>(screenHeight / 2);
}

void HostCoordinateMapper(float& x, float& y)
{
    if (!g_state.window)
        return;
    int w = 0, h = 0;
    g_state.window->ClientSize(w, h);
    const MAppSettings& settings = AppSettings();
    HostMapPoint(x, y, w, h, settings.screenWidth, settings.screenHeight);
}

bool HostConfirmClose(int reason)
{
    // The close button and Escape ask the player first; other reasons close at once. Once the
    // close is agreed the sound system stops its fades and lets go of its files before the
    // window goes, and HTTP requests and file hashes still running stop now, all at once, rather
    // than one by one as their script objects go.
    if (reason == MWinAppState::kCloseButton || reason == MWinAppState::kCloseKey) {
        if (g_state.window && !g_state.window->AskYesNo("終了してよろしいですか？", "終了確認"))
            return false;
    }
    MSound::GetInstance()->BeginShutdown();
    WWWObject::CancelAll();
    return true;
}

MWinKeyboardCharInput::MWinKeyboardCharInput() = default;

MWinKeyboardCharInput::~MWinKeyboardCharInput()
{
    if (removeHooks)
        removeHooks();
}

void MWinKeyboardCharInput::OnVSync()
{
    // The clear after the move is needed because a moved-from string is left in an unspecified
    // state.
    g_state.typedLastFrame = std::move(g_state.typedThisFrame);
    g_state.typedThisFrame.clear();
    g_state.previousFunctionKeys = g_state.functionKeys;
    g_state.functionKeys = 0;
    // Without focus both masks stay 0, so no key counts as held.
    if (!g_state.window || !g_state.window->HasKeyboardFocus())
        return;
    std::array<uint8_t, 256> keys{};
    g_state.window->KeyboardState(keys);
    uint32_t mask = 0;
    // Keys 0x70 to 0x87 fill bits 0 to 23, and keys 1 to 4 fill bits 24 to 27.
    for (uint32_t i = 0; i < 24; ++i) {
        if (keys[0x70 + i] & 0x80)
            mask |= 1u << i;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (keys[1 + i] & 0x80)
            mask |= 1u << (24 + i);
    }
    g_state.functionKeys = mask;
}
