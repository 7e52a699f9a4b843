#include "bind/core/host/GameGlobals.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "bind/core/host/GameHostState.h"
#include "bind/core/host/MGameWindow.h"
#include "bind/core/host/ReadedTextCount.h"
#include "bind/core/sqbind/SQBind.h"

using sqobject::BindFunction;
using sqobject::BindRaw;
using sqobject::BindValue;

float CalcPitch(float percent)
{
    if (percent <= 0.0f)
        percent = 100.0f;
    return std::log2(percent / 100.0f);
}

int32_t ARGB2RGBA(int32_t colour)
{
    const uint32_t c = static_cast<uint32_t>(colour);
    return static_cast<int32_t>((c << 8) | (c >> 24));
}

int32_t RGBA2ARGB(int32_t colour)
{
    const uint32_t c = static_cast<uint32_t>(colour);
    return static_cast<int32_t>((c >> 8) | (c << 24));
}

namespace {

/// Milliseconds of a clock counting since the system started, as a 32-bit count (it wraps, and
/// reads negative from about 24.8 days on).
int32_t GetSystemTickCount()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<int32_t>(static_cast<uint32_t>(ms.count()));
}

/// `text` without its line feeds ("\n"); carriage returns stay.
std::string RemoveCR(std::string text)
{
    std::erase(text, '\n');
    return text;
}

/// The number of line feeds ("\n") in `text`.
int32_t CountCR(std::string text) { return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')); }

/// Always false.
bool IsDownloadTitle() { return false; }

/// Shows `text` in a message box with an OK button, titled with the setting CLASSNAME, and returns
/// once the player has closed it; nothing without a window.
void MessageBox(std::string text)
{
    GameHostState& s = HostState();
    if (s.window)
        s.window->ShowMessage(text, s.className);
}

/// initScreenShot(...)
/// Does nothing, whatever its arguments.
SQInteger InitScreenShot(HSQUIRRELVM) { return 0; }
/// Does nothing.
void SetRecordEnable(bool on) { (void)on; }
/// Does nothing.
void InitDLC() {}

/// The function keys among `mask` that went down at the last frame, as a mask with bit 0 for F1
/// to bit 23 for F24 (bits 24 to 27 stay 0); a held key counts only in its first frame, and
/// nothing counts while the window lacks the keyboard focus.
int32_t FuncKeyPressed(int32_t mask)
{
    const GameHostState& s = HostState();
    return static_cast<int32_t>((s.previousFunctionKeys ^ s.functionKeys) & s.functionKeys &
                                static_cast<uint32_t>(mask));
}

/// The characters typed during the last frame, in UTF-8, with "\r" for Enter, "\b" for
/// Backspace, "\t" for Tab and "\x1B" for Escape, and "%", "'" and "." for the left and right
/// arrow keys and Delete; "" when none.
std::string GetWMChar() { return HostState().typedLastFrame; }

/// entryChangeScreenSizeCallback(callback: any = null)
/// Keeps `callback` in place of the one kept before (none without an argument); the engine never
/// calls it.
SQInteger EntryChangeScreenSizeCallback(HSQUIRRELVM v)
{
    HostState().screenSizeCallback = sq_gettop(v) >= 2 ? sqobject::ObjectInfo(v, 2) : sqobject::ObjectInfo();
    return 0;
}

/// Sizes the window to the screen size times 1.0 (`mode` 0), 0.666666 (1) or 0.5 (2), as F11
/// steps through them; true when it changed, false in full screen, for another value or for the
/// current mode.
bool SetScaleMode(int32_t mode)
{
    GameHostState& s = HostState();
    if (s.fullScreen || mode < 0 || mode > 2 || mode == s.scaleMode)
        return false;
    s.scaleMode = mode;
    if (s.window)
        s.window->SetWindowScale(WindowScaleOf(mode));
    return true;
}

/// The window scale mode (see `setScaleMode`); 0 at first.
int32_t GetScaleMode() { return HostState().scaleMode; }

/// Switches full screen on (true) or off (false) when it is not so already, as Alt+Enter does;
/// answers true when the switch did not take effect, else false.
bool SetFullScreen(bool on)
{
    GameHostState& s = HostState();
    if (s.fullScreen != on && s.window)
        s.fullScreen = s.window->ToggleFullscreen();
    return s.fullScreen != on;
}

/// True while the game shows in full screen.
bool GetFullScreen() { return HostState().fullScreen; }

/// Sets config mode (false at first): while it is true, Alt+Enter and F11 change neither full
/// screen nor the window size.
void SetConfigMode(bool on) { HostState().configMode = on; }

} // namespace

void RegisterGameHostGlobals(HSQUIRRELVM v)
{
    sq_pushroottable(v);
    BindFunction(v, "calcPitch", &CalcPitch);
    BindFunction(v, "ARGB2RGBA", &ARGB2RGBA);
    BindFunction(v, "RGBA2ARGB", &RGBA2ARGB);
    BindRaw(v, "getReadedTextCount", &GetReadedTextCountNative);
    BindFunction(v, "GetSystemTickCount", &GetSystemTickCount);
    BindFunction(v, "removeCR", &RemoveCR);
    BindFunction(v, "countCR", &CountCR);
    /// The platform the game runs on, "WIN".
    BindValue(v, "TARGET", "WIN");
    /// The ending of an archive's index file name, ".psb.m" (the `index` of `System.mountArchive`).
    BindValue(v, "ARCHIVE_INFO_EXT", ".psb.m");
    /// The ending of an archive's body file name, ".bin" (the `body` of `System.mountArchive`).
    BindValue(v, "ARCHIVE_BODY_EXT", ".bin");
    BindFunction(v, "isDownloadTitle", &IsDownloadTitle);
    BindFunction(v, "messageBox", &MessageBox);
    BindRaw(v, "initScreenShot", &InitScreenShot);
    BindFunction(v, "setRecordEnable", &SetRecordEnable);
    BindFunction(v, "initDLC", &InitDLC);
    BindFunction(v, "funcKeyPressed", &FuncKeyPressed);
    BindFunction(v, "getWMChar", &GetWMChar);
    BindRaw(v, "entryChangeScreenSizeCallback", &EntryChangeScreenSizeCallback);
    BindFunction(v, "setScaleMode", &SetScaleMode);
    BindFunction(v, "getScaleMode", &GetScaleMode);
    BindFunction(v, "setFullScreen", &SetFullScreen);
    BindFunction(v, "getFullScreen", &GetFullScreen);
    BindFunction(v, "setConfigMode", &SetConfigMode);
    sq_pop(v, 1);
}
