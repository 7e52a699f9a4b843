#include "bind/core/system/SQSystem.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <source_location>
#include <string>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/resource/ResourceManager.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/utility/SQTime.h"
#include "src/core/app/MAppWindowServices.h"
#include "src/core/app/MApplicationDriver.h"
#include "src/core/app/MWinAppState.h"
#include "src/core/base/MDateTime.h"
#include "src/core/base/MLocale.h"
#include "src/core/base/MPlatform.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MLooper.h"
#include "src/win/shell/MFileServices.h"
#include "src/core/base/MSaturatingInt.h"

namespace {

bool g_debugMenuActive = false;
SQSystem::NowSource g_now = nullptr;

int64_t Now() { return g_now ? g_now() : static_cast<int64_t>(std::time(nullptr)); }

// The class object's type tag: "System" has no instances.
struct SystemClass {};

MLooper* Looper() { return MLooper::Instance(); }
MDisplay* Display() { return MDisplay::Instance(); }
ResourceManager* Cache()
{
    SQDriver* driver = SQDriver::Peek();
    return driver ? driver->GetResourceManager() : nullptr;
}

// ---- table helpers --------------------------------------------------------------------------

void SetSlot(HSQUIRRELVM v, const char* key, float value)
{
    sq_pushstring(v, key, -1);
    sq_pushfloat(v, value);
    sq_newslot(v, -3, SQFalse);
}
void SetSlot(HSQUIRRELVM v, const char* key, SQInteger value)
{
    sq_pushstring(v, key, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

SQInteger PushBounds(HSQUIRRELVM v, const MRectF& r)
{
    sq_newtable(v);
    SetSlot(v, "left", r.left);
    SetSlot(v, "top", r.top);
    SetSlot(v, "right", r.right);
    SetSlot(v, "bottom", r.bottom);
    SetSlot(v, "width", r.right - r.left);
    SetSlot(v, "height", r.bottom - r.top);
    return 1;
}

bool IsNumber(HSQUIRRELVM v, SQInteger idx)
{
    const SQObjectType type = sq_gettype(v, idx);
    return type == OT_INTEGER || type == OT_FLOAT;
}

// A number of the value at idx as a float; 0 when it is not a number.
float NumberOrZero(HSQUIRRELVM v, SQInteger idx) { return IsNumber(v, idx) ? sqobject::ReadFloat(v, idx) : 0.0f; }

// The value of `key` in the table at idx, or false.
bool TableGet(HSQUIRRELVM v, SQInteger idx, const char* key)
{
    sq_pushstring(v, key, -1);
    if (SQ_SUCCEEDED(sq_rawget(v, idx)))
        return true;
    return false;
}

// ---- frame and timing -----------------------------------------------------------------------

const char* GetSpec() { return "win"; }
/// Always "win", the name of the platform the game runs on.
std::string GetSpecText() { return GetSpec(); }
/// Sets whether animations and timers advance each frame by the time the frame really took
/// (true), catching up after slow frames, or by `getInterval` frames (false, at first).
void SetVariableFrame(bool on)
{
    if (MLooper* looper = Looper())
        looper->variableFrame = on;
}
/// True when animations and timers advance by the measured frame time (see `setVariableFrame`).
bool GetVariableFrame() { return Looper() && Looper()->variableFrame; }
/// Sets how many 1/60-second frames each frame of the loop lasts (1 at first: 60 frames a
/// second; 2: 30 a second; 3: 20), which is also the step by which animations, timers and `wait`
/// advance each frame outside variable-frame mode. A value below 1 (0, a negative one, null,
/// NaN) reads as 1. The largest useful value is 60, one frame a second; a larger one is kept (up
/// to 2147483647) and makes each frame last that many 1/60 seconds, animations and waits jumping
/// as far at every frame, while the window still takes its events every 1/60 second: it closes,
/// and the game ends when asked, without waiting for the frame's end.
void SetInterval(int32_t interval)
{
    if (MLooper* looper = Looper())
        looper->interval = static_cast<uint32_t>(std::max(interval, 1));
}
/// The number of 1/60-second frames each loop frame lasts (see `setInterval`); 1 at first.
int32_t GetInterval() { return Looper() ? static_cast<int32_t>(Looper()->interval) : 1; }
/// Sets a value that only `getBgMargin` reads back.
void SetBgMargin(float margin)
{
    if (MLooper* looper = Looper())
        looper->bgMargin = margin;
}
/// The value given to `setBgMargin`; 0.0 at first.
float GetBgMargin() { return Looper() ? Looper()->bgMargin : 0.0f; }
/// The step, in 1/60-second frames, by which animations and timers advance this frame: the
/// measured frame time (at least 1) in variable-frame mode, else `getInterval`.
float GetPassedFrame() { return GetFrameStep(); }
/// How long the last frame took, in whole 1/60-second frames (at least 1; 0 before the first).
float GetUsedFrame() { return Looper() ? Looper()->frameStep : 0.0f; }
/// The time since the last frame ended, in 1/60-second frames with a fraction: how much of the
/// current frame has gone by.
float GetElapsedFrame()
{
    // Frames since the last frame-step measurement; the loop measures from the same clock.
    const uint32_t now = GetClock().GetMilliseconds();
    const uint32_t last = Looper() ? Looper()->GetLastMeasureMilliseconds() : now;
    return static_cast<float>(static_cast<uint32_t>(now - last)) * 60.0f / 1000.0f;
}
/// Always 0.0: the processor load is not measured.
float GetCpuLoad() { return Looper() ? Looper()->cpuLoad : 0.0f; }
/// Always 0.0: the graphics load is not measured.
float GetGpuLoad() { return Looper() ? Looper()->gpuLoad : 0.0f; }
/// The frames drawn in the last whole second, counted once a second.
float GetFps() { return Looper() ? Looper()->framesPerSecond : 0.0f; }
/// The number of frames the loop has completed since the start.
int32_t GetTotalGameLoopCount() { return Looper() ? static_cast<int32_t>(Looper()->frameCounter) : 0; }
/// The time the loop has run, in whole seconds, as the sum of the measured frame times.
int32_t GetSystemSecond() { return Looper() ? SaturatingInt(Looper()->totalTime / 60.0) : 0; }
/// The time the loop has run, in milliseconds, as the sum of the measured frame times (it stays
/// at 2147483647 from about 24.8 days on).
int32_t GetSystemMilliSecond() { return Looper() ? SaturatingInt(Looper()->totalTime * 1000.0 / 60.0) : 0; }
/// Does nothing.
void SetDrawLatency(int32_t latency) { (void)latency; }
/// Always 1 (SystemDrawLatency.MODE_1V).
int32_t GetDrawLatency() { return 1; }
/// Always false.
bool GetDebugBuild() { return false; }

// ---- debug, logs and notices ----------------------------------------------------------------

/// Shows (true) or hides (false, at first) the statistics overlay near the top left of the safe
/// area: frame rate, frame load, heap counters and texture memory.
void SetResourceMeter(bool shown)
{
    SQDriver* driver = SQDriver::Peek();
    if (MResourceMeter* meter = driver ? driver->GetResourceMeter() : nullptr)
        meter->hidden = !shown;
}
/// True while the statistics overlay is shown (see `setResourceMeter`).
bool GetResourceMeter()
{
    SQDriver* driver = SQDriver::Peek();
    const MResourceMeter* meter = driver ? driver->GetResourceMeter() : nullptr;
    return meter && !meter->hidden;
}
/// Always 0.0: the script heap is not measured.
float GetSqHeapLoad() { return static_cast<float>(SQDriver::GetScriptHeapLoad()); }
/// The last 100 texts the scripts printed (each `print` one entry, cut to 255 bytes), oldest
/// first and joined with nothing between; "" before any.
std::string GetLog() { return SQDriver::GetPrintLog(); }
/// The last 100 texts of the scripts' error output (error messages, call stacks), kept as
/// `getLog` keeps prints.
std::string GetErrLog() { return SQDriver::GetErrorLog(); }

std::string StringOrEmpty(HSQUIRRELVM v, SQInteger idx)
{
    return sq_gettype(v, idx) == OT_STRING ? sqobject::ReadString(v, idx) : std::string();
}

/// inform(message: string)
/// inform(message: string, options: table)
/// Hands a notice to the application, which shows nothing on this platform; `options` may hold
/// `error` (bool), `naviEnter` and `naviBack` (strings), and other arguments raise "invalid
/// argument.".
SQInteger Inform(HSQUIRRELVM v)
{
    MApplicationDriver* driver = MDiskApplicationDriver::Instance();
    const SQInteger args = sq_gettop(v) - 1;
    if (args == 1) {
        if (driver)
            driver->Inform(1, StringOrEmpty(v, 2), std::string(), std::string());
        return 0;
    }
    if (args != 2 || sq_gettype(v, 3) != OT_TABLE)
        return sq_throwerror(v, "invalid argument.");
    int kind = 1;
    std::string enter, back;
    const SQInteger top = sq_gettop(v);
    if (TableGet(v, 3, "error") && sq_gettype(v, -1) == OT_BOOL && sqobject::ReadBool(v, -1))
        kind = 2;
    sq_settop(v, top);
    if (TableGet(v, 3, "naviEnter"))
        enter = sqobject::ReadString(v, -1);
    sq_settop(v, top);
    if (TableGet(v, 3, "naviBack"))
        back = sqobject::ReadString(v, -1);
    sq_settop(v, top);
    if (driver)
        driver->Inform(kind, StringOrEmpty(v, 2), enter, back);
    return 0;
}

// ---- screen and display ---------------------------------------------------------------------

/// getScreenBounds() -> table
/// The screen in layer coordinates, whose centre is 0, 0 and whose y grows downward: {left,
/// top, right, bottom, width, height} as floats, left = −width / 2 and top = −height / 2.
SQInteger GetScreenBounds(HSQUIRRELVM v) { return PushBounds(v, Display() ? Display()->GetExtents() : MRectF{}); }
/// getSafeScreenBounds() -> table
/// The safe area as `getScreenBounds` gives the screen: the screen's left and right times the
/// safe ratio x, its top and bottom times y (0.95 unless the settings say otherwise).
SQInteger GetSafeScreenBounds(HSQUIRRELVM v)
{
    return PushBounds(v, Display() ? Display()->GetSafeExtents() : MRectF{});
}
/// Shows (true) or hides (false, at first) red half-transparent bands over the screen outside
/// the safe area.
void SetDrawSafeScreenBounds(bool on)
{
    if (MDisplay* display = Display())
        display->SetDrawSafeBounds(on);
}
/// True while the bands outside the safe area are shown.
bool GetDrawSafeScreenBounds() { return Display() && Display()->GetDrawSafeBounds(); }

/// setSafeScreenRatio(ratios: table)
/// setSafeScreenRatio(ratio: number)
/// setSafeScreenRatio(x: number, y: number)
/// Sets the safe area to the screen scaled by x across and y down about the centre: from a
/// table's `x` and `y` (each 1.0 when absent), one number for both, or two (a value that is no
/// number counts as 0). No argument or more than two raise "invalid argument.".
SQInteger SetSafeScreenRatio(HSQUIRRELVM v)
{
    const SQInteger args = sq_gettop(v) - 1;
    float x = 0.0f, y = 0.0f;
    if (args == 1 && sq_gettype(v, 2) == OT_TABLE) {
        const SQInteger top = sq_gettop(v);
        x = TableGet(v, 2, "x") ? sqobject::ReadFloat(v, -1) : 1.0f;
        sq_settop(v, top);
        y = TableGet(v, 2, "y") ? sqobject::ReadFloat(v, -1) : 1.0f;
        sq_settop(v, top);
    } else if (args == 1) {
        x = y = NumberOrZero(v, 2);
    } else if (args == 2) {
        x = NumberOrZero(v, 2);
        y = NumberOrZero(v, 3);
    } else {
        return sq_throwerror(v, "invalid argument.");
    }
    if (MDisplay* display = Display())
        display->SetSafeRatio(x, y);
    return 0;
}
/// getSafeScreenRatio() -> table
/// The safe ratios as {x, y}, floats (see `setSafeScreenRatio`).
SQInteger GetSafeScreenRatio(HSQUIRRELVM v)
{
    sq_newtable(v);
    SetSlot(v, "x", Display() ? Display()->GetSafeRatioX() : 1.0f);
    SetSlot(v, "y", Display() ? Display()->GetSafeRatioY() : 1.0f);
    return 1;
}
/// Shows (true) or hides (false, at first) a test pattern over the whole screen: a dark veil with
/// five slanted yellow bars moving each frame, to see tearing.
void SetDrawTearingTestGauge(bool on)
{
    if (MDisplay* display = Display())
        display->SetDrawTearingGauge(on);
}
/// True while the tearing test pattern is shown.
bool GetDrawTearingTestGauge() { return Display() && Display()->GetDrawTearingGauge(); }
/// getOutputResolution() -> table
/// The screen's size in layer units as {width, height}, floats: the game's screen size, whatever
/// the window's size.
SQInteger GetOutputResolution(HSQUIRRELVM v)
{
    const MRectF r = Display() ? Display()->GetExtents() : MRectF{};
    sq_newtable(v);
    SetSlot(v, "width", r.right - r.left);
    SetSlot(v, "height", r.bottom - r.top);
    return 1;
}
bool False() { return false; }
bool True() { return true; }
/// True when the display can show stereo; always false in this engine.
bool GetStereo3DAvailable() { return Display() && Display()->IsStereoAvailable(); }
/// Sets the view mode: 0 (at first) a single view, 2 two views side by side; 1, a view per eye,
/// needs stereo and is ignored (always, in this engine), as are other values.
void SetStereo3DMode(int32_t mode)
{
    if (MDisplay* display = Display())
        display->SetViewMode(mode);
}
/// The view mode set by `setStereo3DMode`; 0 at first.
int32_t GetStereo3DMode() { return Display() ? Display()->GetViewMode() : 0; }
/// Always −1.0: the size of a stereo display is not known.
float GetStereo3DDisplaySize() { return -1.0f; }
/// getDpi() -> table
/// The dots per inch the scripts are told, as {x, y}, floats: the settings WINDOW_DPI_X and
/// WINDOW_DPI_Y (or the command line's --window-dpi), else the screen's own; 96.0 each when the
/// system does not tell.
SQInteger GetDpi(HSQUIRRELVM v)
{
    // The application's settings hold the screen's own DPI where the game gives none; before they
    // are made (negative values) the window is asked.
    const MAppSettings& settings = AppSettings();
    float x = settings.dpiX, y = settings.dpiY;
    if (x < 0.0f || y < 0.0f) {
        x = y = 96.0f;
        if (MAppWindowServices* window = GetAppWindowServices())
            window->GetDpi(x, y);
    }
    sq_newtable(v);
    SetSlot(v, "x", x);
    SetSlot(v, "y", y);
    return 1;
}
MDisplayDevice* Device() { return Display() ? Display()->GetDevice() : nullptr; }
/// Sets how masks cut what they cover: SYSTEM.MASK_MODE_STENCIL (0, at first) or
/// SYSTEM.MASK_MODE_ALPHA (1).
void SetMaskMode(int32_t mode)
{
    if (MDisplayDevice* device = Device())
        device->SetMaskMode(mode);
}
/// The mask mode set by `setMaskMode` (a SYSTEM value); 0 without a display.
int32_t GetMaskMode() { return Device() ? Device()->GetMaskMode() : 0; }
int32_t Zero() { return 0; }

// ---- archives and the resource cache --------------------------------------------------------

/// mountArchive(prefix: string, index: string, body: string, keepOpen: bool = false)
/// Mounts an archive made by the packer: files asked for under the path `prefix` are read from
/// the file `body` at the places the index document `index` gives, from the next read on
/// (`keepOpen` keeps `body` open between reads). `index` and `body` are paths below the data
/// folder, `index` under the name `orvek-pack archive` wrote it to; an entry is asked for as
/// `prefix` followed by its path in the archive: by `Resource.load`, or, in an archive of packed
/// files (`orvek-pack archive --store`), by the form each was packed for (`Sound.load`,
/// `Resource.loadRaw`). Fewer than 3 arguments raise "invalid argument.", an argument of another
/// type "invalid argument N." (N from 1).
SQInteger MountArchiveNative(HSQUIRRELVM v)
{
    const SQInteger args = sq_gettop(v) - 1;
    if (args < 3)
        return sq_throwerror(v, "invalid argument.");
    for (SQInteger i = 2; i <= 4; ++i) {
        if (sq_gettype(v, i) != OT_STRING)
            return sq_throwerror(v, ("invalid argument " + std::to_string(i - 1) + ".").c_str());
    }
    if (args >= 4 && sq_gettype(v, 5) != OT_BOOL)
        return sq_throwerror(v, "invalid argument 4.");
    const bool keepHandle = args >= 4 && sqobject::ReadBool(v, 5);
    // Names holding a zero byte are kept whole: such an index or body is never read, and no name
    // is looked up under such a prefix (ScriptPath).
    MountArchive(sqobject::ReadScriptPath(v, 2).text, sqobject::ReadScriptPath(v, 3).text,
                 sqobject::ReadScriptPath(v, 4).text, keepHandle);
    return 0;
}
/// Drops the archives mounted, or waiting to be mounted, under `prefix`: its files are read from
/// the data folder again; an unknown prefix changes nothing.
void UnmountArchiveNative(std::string prefix) { UnmountArchive(prefix); }
/// Sets whether documents read from now on turn their pictures into textures as they load (true,
/// at first) or stay plain documents (false).
void SetPSBTexAutoExtractNative(bool on) { SetPSBTexAutoExtract(on); }
/// True when documents turn their pictures into textures as they load (see
/// `setPSBTexAutoExtract`).
bool GetPSBTexAutoExtractNative() { return GetPSBTexAutoExtract(); }
/// Sets how many bytes the resource cache may hold, loaded documents in use included, before it
/// drops those no longer used, least recently used first; 0 (at first) keeps none.
void SetResourceCacheLimitSize(int32_t bytes)
{
    if (ResourceManager* cache = Cache())
        cache->cacheLimitSize = static_cast<uint32_t>(bytes);
}
/// The resource cache's limit in bytes (see `setResourceCacheLimitSize`); 0 at first.
int32_t GetResourceCacheLimitSize() { return Cache() ? static_cast<int32_t>(Cache()->cacheLimitSize) : 0; }
/// getResourceState() -> table
/// The resource cache's figures as integers: {cacheLimitSize, totalActiveSize, totalCacheSize}
/// in bytes (of the limit, the entries in use and the kept unused ones) and {loadingEntryNum,
/// activeEntryNum, cacheEntryNum}, the number of entries loading, in use and kept.
SQInteger GetResourceState(HSQUIRRELVM v)
{
    const ResourceManager* cache = Cache();
    using Map = ResourceManager::Map;
    sq_newtable(v);
    SetSlot(v, "cacheLimitSize", cache ? static_cast<SQInteger>(cache->cacheLimitSize) : 0);
    SetSlot(v, "totalActiveSize", cache ? static_cast<SQInteger>(cache->GetTotalActiveSize()) : 0);
    SetSlot(v, "totalCacheSize", cache ? static_cast<SQInteger>(cache->GetTotalCacheSize()) : 0);
    SetSlot(v, "loadingEntryNum", cache ? static_cast<SQInteger>(cache->CountOf(Map::Loading)) : 0);
    SetSlot(v, "activeEntryNum", cache ? static_cast<SQInteger>(cache->CountOf(Map::Active)) : 0);
    SetSlot(v, "cacheEntryNum", cache ? static_cast<SQInteger>(cache->CountOf(Map::Cache)) : 0);
    return 1;
}
/// Starts reading the document `name` + ".m" into the resource cache, as `Resource.load` names
/// it, so that a later load finds it; nothing happens when it is loading or loaded already.
void PrefetchResource(sqobject::ScriptPath name)
{
    if (ResourceManager* cache = Cache())
        cache->Prefetch(name.text, kFileReadDocument, true);
}
/// Drops every entry the resource cache keeps unused and cancels the reads nobody waits for;
/// entries in use stay.
void ClearResourceCache()
{
    if (ResourceManager* cache = Cache())
        cache->Purge();
}
template <ResourceManager::Map M>
SQInteger EntryList(HSQUIRRELVM v)
{
    sq_newarray(v, 0);
    if (const ResourceManager* cache = Cache()) {
        for (const std::string& name : cache->NamesOf(M)) {
            if (name.empty())
                sq_pushnull(v);
            else
                sq_pushstring(v, name.c_str(), static_cast<SQInteger>(name.size()));
            sq_arrayappend(v, -2);
        }
    }
    return 1;
}

// ---- application, time and system -----------------------------------------------------------

/// Closes the game as the window's close button does: the player is asked "終了してよろしいですか？"
/// and the game ends on yes (at once when the setting FORCE_TERMINATE_ON_CLOSE is on, once the
/// saves, loads and deletes asked for are finished).
void Exit()
{
    if (MAppWindowServices* window = GetAppWindowServices())
        window->PostCloseMessage();
    else
        WinAppState().RequestClose(MWinAppState::kCloseButton);
}
/// Ends the program at once with exit status 0, without asking and without closing anything;
/// the saves, loads and deletes asked for before are finished first.
void Terminate()
{
    MBgTask::FinishKeptTasks();
    std::fflush(nullptr);
    std::_Exit(0);
}
/// getLocalDateTime() -> table
/// The local date and time now as integers: {sec, min, hour, mday, mon, year, wday, yday}, with
/// `mon` 1 to 12, the full `year`, `wday` 0 for Sunday to 6 and `yday` 0 for 1 January.
SQInteger GetLocalDateTime(HSQUIRRELVM v)
{
    const MDateTime local(Now(), true);
    const MDateTimeFields& f = local.fields;
    sq_newtable(v);
    SetSlot(v, "sec", static_cast<SQInteger>(f.second));
    SetSlot(v, "min", static_cast<SQInteger>(f.minute));
    SetSlot(v, "hour", static_cast<SQInteger>(f.hour));
    SetSlot(v, "mday", static_cast<SQInteger>(f.day));
    SetSlot(v, "mon", static_cast<SQInteger>(f.month));
    SetSlot(v, "year", static_cast<SQInteger>(f.year));
    SetSlot(v, "wday", static_cast<SQInteger>(f.dayOfWeek));
    SetSlot(v, "yday", static_cast<SQInteger>(f.dayOfYear));
    return 1;
}
/// A new random identifier, as 8-4-4-4-12 upper-case hexadecimal digits.
std::string GetUuid() { return MakeGuidString(); }
/// How many times the window has come back from being minimised since the start.
int32_t GetCountWake() { return WinAppState().WakeCount(); }

// The timer alert's arguments after the time: text1, text2 [, text3 [, flags [, count1 [, count2]]]].
struct AlertArguments {
    std::string first, second, sound;
    int32_t flags = 0, interval = 0, window = 0;
};
// Checks arguments 2..7; returns 0 or the error raised.
SQInteger ReadAlertArguments(HSQUIRRELVM v, AlertArguments* out)
{
    const SQInteger top = sq_gettop(v);
    const SQObjectType kinds[] = {OT_STRING, OT_STRING, OT_STRING, OT_INTEGER, OT_INTEGER, OT_INTEGER};
    for (SQInteger i = 3; i <= top && i <= 8; ++i) {
        if (sq_gettype(v, i) != kinds[i - 3])
            return sq_throwerror(v, ("invalid argument " + std::to_string(i - 1) + ".").c_str());
    }
    out->first = sqobject::ReadString(v, 3);
    out->second = sqobject::ReadString(v, 4);
    if (top >= 5)
        out->sound = sqobject::ReadString(v, 5);
    if (top >= 6)
        out->flags = static_cast<int32_t>(sqobject::ReadInt(v, 6));
    if (top >= 7)
        out->interval = static_cast<int32_t>(sqobject::ReadInt(v, 7));
    if (top >= 8)
        out->window = static_cast<int32_t>(sqobject::ReadInt(v, 8));
    return 0;
}

/// setTimerAlertBySecond(seconds: integer, text1: string, text2: string, sound: string = "", flags: integer = 0, interval: integer = 0, window: integer = 0)
/// Sets the timer alert to fire `seconds` from now (at least 1), replacing any earlier alert and
/// clearing the fired state, and then again as `flags` (TIMERALERTFLAG values, added) say with
/// `interval` and `window` in seconds (0 or less: 60 and 3600); once it fires,
/// `getTimerAlertFired` answers 1. The texts are kept but shown nowhere and `sound` plays nothing
/// in this build; fewer than 3 arguments raise "invalid number of argument.", an argument of
/// another type "invalid argument N." (N from 1).
SQInteger SetTimerAlertBySecond(HSQUIRRELVM v)
{
    if (sq_gettop(v) - 1 < 3)
        return sq_throwerror(v, "invalid number of argument.");
    if (sq_gettype(v, 2) != OT_INTEGER)
        return sq_throwerror(v, "invalid argument 1.");
    AlertArguments a;
    if (const SQInteger error = ReadAlertArguments(v, &a))
        return error;
    if (MAppWindowServices* window = GetAppWindowServices())
        window->TimerAlert().ScheduleAlarmAfter(sqobject::ReadInt(v, 2), a.first, a.second, a.sound,
                                                static_cast<uint32_t>(a.flags), a.interval, a.window);
    return 0;
}

/// setTimerAlertByTime(time: Time, text1: string, text2: string, sound: string = "", flags: integer = 0, interval: integer = 0, window: integer = 0)
/// As `setTimerAlertBySecond`, with the alert set to the local date and time of `time`, to the
/// second; a time already past sets no alert unless `flags` has TIMERALERTFLAG.DAILY or day
/// flags. A `time` that is no Time raises "invalid argument 1.".
SQInteger SetTimerAlertByTime(HSQUIRRELVM v)
{
    if (sq_gettop(v) - 1 < 3)
        return sq_throwerror(v, "invalid number of argument.");
    const SQTime* time = GetTimeArgument(v, 2);
    if (!time)
        return sq_throwerror(v, "invalid argument 1.");
    AlertArguments a;
    if (const SQInteger error = ReadAlertArguments(v, &a))
        return error;
    // The Time's local calendar fields, whether it holds local time or UTC.
    const MDateTime local(time->Time(), true);
    const MDateTimeFields& f = local.fields;
    if (MAppWindowServices* window = GetAppWindowServices())
        window->TimerAlert().ScheduleAlarmAt(f.year, f.month, f.day, f.hour, f.minute, f.second, a.first, a.second,
                                             a.sound, static_cast<uint32_t>(a.flags), a.interval, a.window);
    return 0;
}

// A local file time (100 ns since 1601-01-01 local) as seconds since 1970 of that local time.
int64_t SecondsOfLocalFileTime(uint64_t fileTime)
{
    constexpr int64_t kEpochDifference = 11644473600; // 1601-01-01 to 1970-01-01 in seconds
    const int64_t localSeconds = static_cast<int64_t>(fileTime / kFileTimeSecond) - kEpochDifference;
    // The seconds are local wall-clock time: the zone's offset turns them back into an instant.
    std::tm parts{};
    const std::time_t asUtc = static_cast<std::time_t>(localSeconds);
    gmtime_r(&asUtc, &parts);
    parts.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&parts));
}

/// getTimerAlertLastFired() -> Time
/// A local Time of the moment the timer alert last fired, or of 0 seconds (1970-01-01 00:00 UTC)
/// when it has not fired since it was set or cleared; an argument raises "invalid argument.".
SQInteger GetTimerAlertLastFired(HSQUIRRELVM v)
{
    if (sq_gettop(v) > 1)
        return sq_throwerror(v, "invalid argument.");
    MAppWindowServices* window = GetAppWindowServices();
    const uint64_t fired = window ? window->TimerAlert().LastFiredTime() : 0;
    PushTime(v, fired ? SecondsOfLocalFileTime(fired) : 0, true);
    return 1;
}

/// execApp(document: PSBObject, section: string, param1: string, param2: string = "", param3: string = "") -> integer
/// Starts what the entry `section` of `document` names (a list whose first item holds "file" and
/// may hold "parameters", "directory" and "verb", where %param1% to %param3% become the params and
/// %PARAM1% to %PARAM3% the same URL-encoded): a web address in the browser, a program in the data
/// folder with its parameters, another file there with the desktop's program. A verb, file or
/// directory holding a control byte, a web address naming no host, and a file or directory that is
/// absolute, has a ".." part or leads out of the data folder through a link are refused. A script
/// (a file starting "#!") is given to its interpreter as the file that was looked at, so it sees
/// "/dev/fd/N" as its own name: it finds its files through its working folder. Answers 0 when
/// started and −1 when refused; fewer than 3 arguments raise "invalid argument.", one of another
/// type "invalid argument N." (N from 1).
SQInteger ExecAppNative(HSQUIRRELVM v)
{
    const SQInteger args = sq_gettop(v) - 1;
    if (args < 3)
        return sq_throwerror(v, "invalid argument.");
    // The document must come from a "PSBFile" or "PSBObject": any other value would leave
    // nothing to read the program from.
    const SQPSBObject* object = SQPSBObject::Get(v, 2);
    const PSBObject* document = object ? object->GetDocument() : nullptr;
    if (!document)
        return sq_throwerror(v, "invalid argument 1.");
    for (SQInteger i = 3; i <= sq_gettop(v) && i <= 6; ++i) {
        if (sq_gettype(v, i) != OT_STRING)
            return sq_throwerror(v, ("invalid argument " + std::to_string(i - 1) + ".").c_str());
    }
    const std::string section = sqobject::ReadString(v, 3);
    const sqobject::ScriptPath params[3] = {sqobject::ReadScriptPath(v, 4),
                                            args >= 4 ? sqobject::ReadScriptPath(v, 5) : sqobject::ScriptPath(),
                                            args >= 5 ? sqobject::ReadScriptPath(v, 6) : sqobject::ScriptPath()};
    // The parameters become the program's names and arguments, which the shell takes up to a zero
    // byte: one holding it is refused as the shell refuses a request.
    if (params[0].refused || params[1].refused || params[2].refused) {
        sq_pushinteger(v, -1);
        return 1;
    }
    const int result = ExecApp(*document, section, params[0].text.c_str(), args >= 4 ? params[1].text.c_str() : nullptr,
                               args >= 5 ? params[2].text.c_str() : nullptr);
    sq_pushinteger(v, result);
    return 1;
}

/// Stops the timer alert, which fires no more until it is set again, and clears the fired state
/// (`getTimerAlertFired` 0, `getTimerAlertLastFired` 0 seconds).
void ClearTimerAlert()
{
    if (MAppWindowServices* window = GetAppWindowServices()) {
        window->StopAlertTimer();
        window->TimerAlert().ClearFired();
    }
}
/// Clears the fired state (`getTimerAlertFired` 0, `getTimerAlertLastFired` 0 seconds); the
/// alert itself goes on.
void ClearTimerAlertFired()
{
    if (MAppWindowServices* window = GetAppWindowServices())
        window->TimerAlert().ClearFired();
}
/// 1 once the timer alert has fired, until `clearTimerAlertFired`, `clearTimerAlert` or a new
/// alert; else 0 (the alert is checked ten times a second while the program runs).
int32_t GetTimerAlertFired()
{
    MAppWindowServices* window = GetAppWindowServices();
    return window && window->TimerAlert().Fired() ? 1 : 0;
}
/// Always 0: the memory is not measured.
int32_t GetAvailMemoryKB() { return 0; }

// ---- locale ---------------------------------------------------------------------------------

/// The user's country as two letters ("JP", "US"...), from the system's locale or the setting
/// OVERRIDE_LOCALE_COUNTRY; "JP" when neither tells.
std::string GetCountryString() { return GetLocale().country; }
/// The country of `getCountryString` as one number: its first letter's code × 256 + the
/// second's ("JP": 0x4A50).
int32_t GetCountryInt() { return GetLocale().countryCode; }
/// The user's language as two letters ("ja", "en"...), from the system's locale or the setting
/// OVERRIDE_LOCALE_LANGUAGE; "ja" when neither tells.
std::string GetLanguageString() { return GetLocale().language; }
/// The language of `getLanguageString` as one number: its first letter's code × 256 + the
/// second's ("ja": 0x6A61).
int32_t GetLanguageInt() { return GetLocale().languageCode; }
/// The standard time zone's offset from UTC as text, sign, hours and two-digit minutes ("+9:00",
/// "-5:00"), from the system or the setting OVERRIDE_LOCALE_TIMEZONE.
std::string GetTimeZoneString() { return GetLocale().timezoneText; }
/// The standard time zone's offset from UTC in minutes, east positive (540 for +9:00).
int32_t GetTimeZoneMinute() { return GetLocale().timezoneOffset; }

// ---- registration ---------------------------------------------------------------------------

template <class R, class... A>
void Static(HSQUIRRELVM v, const char* name, R (*fn)(A...),
            const std::source_location& where = std::source_location::current())
{
    sqobject::BindFunction(v, name, fn, true, where);
}

} // namespace

namespace SQSystem {

bool GetDebugMenuActive() { return g_debugMenuActive; }

void SetDebugMenuActive(bool active)
{
    g_debugMenuActive = active;
    SQDriver* driver = SQDriver::Peek();
    if (MParallelTaskSet* game = driver ? driver->GetGameTaskSet() : nullptr)
        game->SetState(active ? MTask::kInactive : MTask::kActive);
}

void SetNowSource(NowSource source) { g_now = source; }

void Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SystemClass>(v, "System", sqobject::ConstructorPolicy::NOConstructor);
    sqobject::ClassTag<SystemClass>::classObject.Push(v);
    auto raw = [v](const char* name, SQFUNCTION fn,
                   const std::source_location& where = std::source_location::current()) {
        sqobject::BindRaw(v, name, fn, true, where);
    };
    // Frame and timing.
    Static(v, "getSpec", &GetSpecText);
    Static(v, "setVariableFrame", &SetVariableFrame);
    Static(v, "getVariableFrame", &GetVariableFrame);
    Static(v, "setInterval", &SetInterval);
    Static(v, "getInterval", &GetInterval);
    Static(v, "setBgMargin", &SetBgMargin);
    Static(v, "getBgMargin", &GetBgMargin);
    Static(v, "getPassedFrame", &GetPassedFrame);
    Static(v, "getUsedFrame", &GetUsedFrame);
    Static(v, "getElapsedFrame", &GetElapsedFrame);
    Static(v, "getCpuLoad", &GetCpuLoad);
    Static(v, "getGpuLoad", &GetGpuLoad);
    Static(v, "getFps", &GetFps);
    Static(v, "getTotalGameLoopCount", &GetTotalGameLoopCount);
    Static(v, "getSystemSecond", &GetSystemSecond);
    Static(v, "getSystemMilliSecond", &GetSystemMilliSecond);
    Static(v, "setDrawLatency", &SetDrawLatency);
    Static(v, "getDrawLatency", &GetDrawLatency);
    Static(v, "getDebugBuild", &GetDebugBuild);
    // Debug, logs and notices.
    Static(v, "setDebugMenuActive", &SQSystem::SetDebugMenuActive);
    Static(v, "getDebugMenuActive", &SQSystem::GetDebugMenuActive);
    Static(v, "setResourceMeter", &SetResourceMeter);
    Static(v, "getResourceMeter", &GetResourceMeter);
    Static(v, "getSqHeapLoad", &GetSqHeapLoad);
    Static(v, "getLog", &GetLog);
    Static(v, "getErrLog", &GetErrLog);
    raw("inform", &Inform);
    // Screen and display.
    raw("getScreenBounds", &GetScreenBounds);
    raw("getSafeScreenBounds", &GetSafeScreenBounds);
    Static(v, "setDrawSafeScreenBounds", &SetDrawSafeScreenBounds);
    Static(v, "getDrawSafeScreenBounds", &GetDrawSafeScreenBounds);
    raw("setSafeScreenRatio", &SetSafeScreenRatio);
    raw("getSafeScreenRatio", &GetSafeScreenRatio);
    Static(v, "setDrawTearingTestGauge", &SetDrawTearingTestGauge);
    Static(v, "getDrawTearingTestGauge", &GetDrawTearingTestGauge);
    raw("getOutputResolution", &GetOutputResolution);
    /// Always false: the output is never interlaced.
    Static(v, "getInterlace", &False);
    /// Always false: no hardware scaler is used.
    Static(v, "getUseHardwareScaler", &False);
    /// Always false: the output is never 50 Hz PAL.
    Static(v, "getPal50Hz", &False);
    Static(v, "getStereo3DAvailable", &GetStereo3DAvailable);
    Static(v, "setStereo3DMode", &SetStereo3DMode);
    Static(v, "getStereo3DMode", &GetStereo3DMode);
    Static(v, "getStereo3DDisplaySize", &GetStereo3DDisplaySize);
    raw("getDpi", &GetDpi);
    Static(v, "setMaskMode", &SetMaskMode);
    Static(v, "getMaskMode", &GetMaskMode);
    /// Always 0 (SystemConsoleRegion.JAPAN).
    Static(v, "getConsoleRegion", &Zero);
    // Archives and the resource cache.
    raw("mountArchive", &MountArchiveNative);
    Static(v, "unmountArchive", &UnmountArchiveNative);
    Static(v, "setPSBTexAutoExtract", &SetPSBTexAutoExtractNative);
    Static(v, "getPSBTexAutoExtract", &GetPSBTexAutoExtractNative);
    Static(v, "setResourceCacheLimitSize", &SetResourceCacheLimitSize);
    Static(v, "getResourceCacheLimitSize", &GetResourceCacheLimitSize);
    raw("getResourceState", &GetResourceState);
    Static(v, "prefetchResource", &PrefetchResource);
    Static(v, "clearResourceCache", &ClearResourceCache);
    /// getResourceLoadingEntryList() -> array
    /// The names of the resource cache's entries still loading, as strings.
    raw("getResourceLoadingEntryList", &EntryList<ResourceManager::Map::Loading>);
    /// getResourceActiveEntryList() -> array
    /// The names of the resource cache's loaded entries in use, as strings.
    raw("getResourceActiveEntryList", &EntryList<ResourceManager::Map::Active>);
    /// getResourceCacheEntryList() -> array
    /// The names of the entries the resource cache keeps unused, as strings.
    raw("getResourceCacheEntryList", &EntryList<ResourceManager::Map::Cache>);
    // Application, time and system.
    Static(v, "exit", &Exit);
    Static(v, "terminate", &Terminate);
    raw("getLocalDateTime", &GetLocalDateTime);
    Static(v, "getUuid", &GetUuid);
    Static(v, "getCountWake", &GetCountWake);
    Static(v, "getAvailMemoryKB", &GetAvailMemoryKB);
    Static(v, "getTotalMemoryKB", &GetAvailMemoryKB);
    raw("setTimerAlertByTime", &SetTimerAlertByTime);
    raw("setTimerAlertBySecond", &SetTimerAlertBySecond);
    Static(v, "clearTimerAlert", &ClearTimerAlert);
    Static(v, "clearTimerAlertFired", &ClearTimerAlertFired);
    Static(v, "getTimerAlertFired", &GetTimerAlertFired);
    raw("getTimerAlertLastFired", &GetTimerAlertLastFired);
    raw("execApp", &ExecAppNative);
    // Locale.
    /// Always true: the locale getters below answer.
    Static(v, "isSupportLocale", &True);
    Static(v, "getCountryString", &GetCountryString);
    Static(v, "getCountryInt", &GetCountryInt);
    Static(v, "getLanguageString", &GetLanguageString);
    Static(v, "getLanguageInt", &GetLanguageInt);
    Static(v, "getTimeZoneString", &GetTimeZoneString);
    Static(v, "getTimeZoneMinute", &GetTimeZoneMinute);
    sq_pop(v, 1);

    using sqobject::NamedConstant;
    static constexpr NamedConstant kDrawLatencies[] = {
        /// A latency of one frame, the one `System.getDrawLatency` answers.
        {"MODE_1V", 1},
        /// A latency of two frames; the engine never uses it.
        {"MODE_2V", 2},
    };
    /// Draw latencies in frames: `System.getDrawLatency` always answers MODE_1V and
    /// `System.setDrawLatency` changes nothing.
    sqobject::NewConstantTable(v, "SystemDrawLatency", kDrawLatencies);
    static constexpr NamedConstant kConsoleRegions[] = {
        /// Japan, the region `System.getConsoleRegion` always answers.
        {"JAPAN", 0},
        /// The United States.
        {"USA", 1},
        /// Europe.
        {"EUROPE", 2},
        /// Asia outside Japan.
        {"ASIA", 3},
        /// Any other region.
        {"OTHER", 4},
    };
    /// Sales regions, to compare with `System.getConsoleRegion`.
    sqobject::NewConstantTable(v, "SystemConsoleRegion", kConsoleRegions);
    static constexpr NamedConstant kMaskModes[] = {
        /// Masks through the stencil buffer: each pixel is wholly inside or outside the mask.
        {"MASK_MODE_STENCIL", 0},
        /// Masks through a texture the mask shapes are drawn into, instead of the stencil buffer.
        {"MASK_MODE_ALPHA", 1},
    };
    /// The mask modes of `System.setMaskMode`.
    sqobject::NewConstantTable(v, "SYSTEM", kMaskModes);
    static constexpr NamedConstant kTimerAlertFlags[] = {
        /// Repeats: after the alert time the alert fires again every `interval` seconds until
        /// `window` seconds after it (with day flags at most 7 times a day), and the series
        /// repeats every day.
        {"SNOOZE", 1},
        /// An alert time already past when the alert is set moves to that time of day today, or
        /// tomorrow when that has passed too, instead of setting no alert.
        {"DAILY", 2},
        /// All seven day flags: the alert fires every day at its time of day.
        {"WEEKLY_ALL", 0x7F00},
        /// Fires on Sundays at the alert's time of day, every week; day flags add up, and without
        /// any the alert keeps to its date.
        {"SUNDAY", 0x100},
        /// Fires on Mondays at the alert's time of day, every week (see SUNDAY).
        {"MONDAY", 0x200},
        /// Fires on Tuesdays at the alert's time of day, every week (see SUNDAY).
        {"TUESDAY", 0x400},
        /// Fires on Wednesdays at the alert's time of day, every week (see SUNDAY).
        {"WEDNESDAY", 0x800},
        /// Fires on Thursdays at the alert's time of day, every week (see SUNDAY).
        {"THURSDAY", 0x1000},
        /// Fires on Fridays at the alert's time of day, every week (see SUNDAY).
        {"FRIDAY", 0x2000},
        /// Fires on Saturdays at the alert's time of day, every week (see SUNDAY).
        {"SATURDAY", 0x4000},
    };
    /// Flags of `System.setTimerAlertBySecond` and `setTimerAlertByTime`, added together; without
    /// any the alert fires once.
    sqobject::NewConstantTable(v, "TIMERALERTFLAG", kTimerAlertFlags);
}

} // namespace SQSystem
