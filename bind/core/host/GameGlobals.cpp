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

int32_t GetSystemTickCount()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<int32_t>(static_cast<uint32_t>(ms.count()));
}

std::string RemoveCR(std::string text)
{
    std::erase(text, '\n');
    return text;
}

int32_t CountCR(std::string text) { return static_cast<int32_t>(std::count(text.begin(), text.end(), '\n')); }

bool IsDownloadTitle() { return false; }

void MessageBox(std::string text)
{
    GameHostState& s = HostState();
    if (s.window)
        s.window->ShowMessage(text, s.className);
}

SQInteger InitScreenShot(HSQUIRRELVM) { return 0; }
void SetRecordEnable(bool) {}
void InitDLC() {}

int32_t FuncKeyPressed(int32_t mask)
{
    const GameHostState& s = HostState();
    return static_cast<int32_t>((s.previousFunctionKeys ^ s.functionKeys) & s.functionKeys &
                                static_cast<uint32_t>(mask));
}

std::string GetWMChar() { return HostState().typedLastFrame; }

SQInteger EntryChangeScreenSizeCallback(HSQUIRRELVM v)
{
    HostState().screenSizeCallback = sq_gettop(v) >= 2 ? sqobject::ObjectInfo(v, 2) : sqobject::ObjectInfo();
    return 0;
}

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

int32_t GetScaleMode() { return HostState().scaleMode; }

bool SetFullScreen(bool on)
{
    GameHostState& s = HostState();
    if (s.fullScreen != on && s.window)
        s.fullScreen = s.window->ToggleFullscreen();
    return s.fullScreen != on;
}

bool GetFullScreen() { return HostState().fullScreen; }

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
    BindValue(v, "TARGET", "WIN");
    BindValue(v, "ARCHIVE_INFO_EXT", ".psb.m");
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
