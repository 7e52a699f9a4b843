#include "bind/core/system/SQSystem.h"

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
#include "src/core/display/MDisplay.h"
#include "src/core/file/MArchiveMount.h"
#include "src/core/file/MFileReadTask.h"
#include "src/core/meter/MResourceMeter.h"
#include "src/core/task/MLooper.h"
#include "src/win/shell/MFileServices.h"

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
std::string GetSpecText() { return GetSpec(); }
void SetVariableFrame(bool on)
{
    if (MLooper* looper = Looper())
        looper->variableFrame = on;
}
bool GetVariableFrame() { return Looper() && Looper()->variableFrame; }
void SetInterval(int32_t interval)
{
    if (MLooper* looper = Looper())
        looper->interval = static_cast<uint32_t>(interval);
}
int32_t GetInterval() { return Looper() ? static_cast<int32_t>(Looper()->interval) : 1; }
void SetBgMargin(float margin)
{
    if (MLooper* looper = Looper())
        looper->bgMargin = margin;
}
float GetBgMargin() { return Looper() ? Looper()->bgMargin : 0.0f; }
float GetPassedFrame() { return GetFrameStep(); }
float GetUsedFrame() { return Looper() ? Looper()->frameStep : 0.0f; }
float GetElapsedFrame()
{
    // Frames since the last frame-step measurement; the loop measures from the same clock.
    const uint32_t now = GetClock().GetMilliseconds();
    const uint32_t last = Looper() ? Looper()->GetLastMeasureMilliseconds() : now;
    return static_cast<float>(static_cast<uint32_t>(now - last)) * 60.0f / 1000.0f;
}
float GetCpuLoad() { return Looper() ? Looper()->cpuLoad : 0.0f; }
float GetGpuLoad() { return Looper() ? Looper()->gpuLoad : 0.0f; }
float GetFps() { return Looper() ? Looper()->framesPerSecond : 0.0f; }
int32_t GetTotalGameLoopCount() { return Looper() ? static_cast<int32_t>(Looper()->frameCounter) : 0; }
int32_t GetSystemSecond() { return Looper() ? static_cast<int32_t>(Looper()->totalTime / 60.0) : 0; }
int32_t GetSystemMilliSecond() { return Looper() ? static_cast<int32_t>(Looper()->totalTime * 1000.0 / 60.0) : 0; }
void SetDrawLatency(int32_t) {}
int32_t GetDrawLatency() { return 1; }
bool GetDebugBuild() { return false; }

// ---- debug, logs and notices ----------------------------------------------------------------

void SetResourceMeter(bool shown)
{
    SQDriver* driver = SQDriver::Peek();
    if (MResourceMeter* meter = driver ? driver->GetResourceMeter() : nullptr)
        meter->hidden = !shown;
}
bool GetResourceMeter()
{
    SQDriver* driver = SQDriver::Peek();
    const MResourceMeter* meter = driver ? driver->GetResourceMeter() : nullptr;
    return meter && !meter->hidden;
}
float GetSqHeapLoad() { return static_cast<float>(SQDriver::GetScriptHeapLoad()); }
std::string GetLog() { return SQDriver::GetPrintLog(); }
std::string GetErrLog() { return SQDriver::GetErrorLog(); }

std::string StringOrEmpty(HSQUIRRELVM v, SQInteger idx)
{
    return sq_gettype(v, idx) == OT_STRING ? sqobject::ReadString(v, idx) : std::string();
}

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

SQInteger GetScreenBounds(HSQUIRRELVM v) { return PushBounds(v, Display() ? Display()->GetExtents() : MRectF{}); }
SQInteger GetSafeScreenBounds(HSQUIRRELVM v)
{
    return PushBounds(v, Display() ? Display()->GetSafeExtents() : MRectF{});
}
void SetDrawSafeScreenBounds(bool on)
{
    if (MDisplay* display = Display())
        display->SetDrawSafeBounds(on);
}
bool GetDrawSafeScreenBounds() { return Display() && Display()->GetDrawSafeBounds(); }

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
SQInteger GetSafeScreenRatio(HSQUIRRELVM v)
{
    sq_newtable(v);
    SetSlot(v, "x", Display() ? Display()->GetSafeRatioX() : 1.0f);
    SetSlot(v, "y", Display() ? Display()->GetSafeRatioY() : 1.0f);
    return 1;
}
void SetDrawTearingTestGauge(bool on)
{
    if (MDisplay* display = Display())
        display->SetDrawTearingGauge(on);
}
bool GetDrawTearingTestGauge() { return Display() && Display()->GetDrawTearingGauge(); }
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
bool GetStereo3DAvailable() { return Display() && Display()->IsStereoAvailable(); }
void SetStereo3DMode(int32_t mode)
{
    if (MDisplay* display = Display())
        display->SetViewMode(mode);
}
int32_t GetStereo3DMode() { return Display() ? Display()->GetViewMode() : 0; }
float GetStereo3DDisplaySize() { return -1.0f; }
SQInteger GetDpi(HSQUIRRELVM v)
{
    float x = 96.0f, y = 96.0f;
    if (MAppWindowServices* window = GetAppWindowServices())
        window->GetDpi(x, y);
    sq_newtable(v);
    SetSlot(v, "x", x);
    SetSlot(v, "y", y);
    return 1;
}
MDisplayDevice* Device() { return Display() ? Display()->GetDevice() : nullptr; }
void SetMaskMode(int32_t mode)
{
    if (MDisplayDevice* device = Device())
        device->SetMaskMode(mode);
}
int32_t GetMaskMode() { return Device() ? Device()->GetMaskMode() : 0; }
int32_t Zero() { return 0; }

// ---- archives and the resource cache --------------------------------------------------------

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
    MountArchive(sqobject::ReadString(v, 2), sqobject::ReadString(v, 3), sqobject::ReadString(v, 4), keepHandle);
    return 0;
}
void UnmountArchiveNative(std::string prefix) { UnmountArchive(prefix); }
void SetPSBTexAutoExtractNative(bool on) { SetPSBTexAutoExtract(on); }
bool GetPSBTexAutoExtractNative() { return GetPSBTexAutoExtract(); }
void SetResourceCacheLimitSize(int32_t bytes)
{
    if (ResourceManager* cache = Cache())
        cache->cacheLimitSize = static_cast<uint32_t>(bytes);
}
int32_t GetResourceCacheLimitSize() { return Cache() ? static_cast<int32_t>(Cache()->cacheLimitSize) : 0; }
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
void PrefetchResource(std::string name)
{
    if (ResourceManager* cache = Cache())
        cache->Prefetch(name, kFileReadDocument, true);
}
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

void Exit()
{
    if (MAppWindowServices* window = GetAppWindowServices())
        window->PostCloseMessage();
    else
        WinAppState().RequestClose(MWinAppState::kCloseButton);
}
void Terminate()
{
    std::fflush(nullptr);
    std::_Exit(0);
}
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
std::string GetUuid() { return MakeGuidString(); }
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

SQInteger GetTimerAlertLastFired(HSQUIRRELVM v)
{
    if (sq_gettop(v) > 1)
        return sq_throwerror(v, "invalid argument.");
    MAppWindowServices* window = GetAppWindowServices();
    const uint64_t fired = window ? window->TimerAlert().LastFiredTime() : 0;
    PushTime(v, fired ? SecondsOfLocalFileTime(fired) : 0, true);
    return 1;
}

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
    const std::string params[3] = {sqobject::ReadString(v, 4), args >= 4 ? sqobject::ReadString(v, 5) : "",
                                   args >= 5 ? sqobject::ReadString(v, 6) : ""};
    const int result = ExecApp(*document, section, params[0].c_str(), args >= 4 ? params[1].c_str() : nullptr,
                               args >= 5 ? params[2].c_str() : nullptr);
    sq_pushinteger(v, result);
    return 1;
}

void ClearTimerAlert()
{
    if (MAppWindowServices* window = GetAppWindowServices()) {
        window->StopAlertTimer();
        window->TimerAlert().ClearFired();
    }
}
void ClearTimerAlertFired()
{
    if (MAppWindowServices* window = GetAppWindowServices())
        window->TimerAlert().ClearFired();
}
int32_t GetTimerAlertFired()
{
    MAppWindowServices* window = GetAppWindowServices();
    return window && window->TimerAlert().Fired() ? 1 : 0;
}
int32_t GetAvailMemoryKB() { return 0; }

// ---- locale ---------------------------------------------------------------------------------

std::string GetCountryString() { return GetLocale().country; }
int32_t GetCountryInt() { return GetLocale().countryCode; }
std::string GetLanguageString() { return GetLocale().language; }
int32_t GetLanguageInt() { return GetLocale().languageCode; }
std::string GetTimeZoneString() { return GetLocale().timezoneText; }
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
    Static(v, "getInterlace", &False);
    Static(v, "getUseHardwareScaler", &False);
    Static(v, "getPal50Hz", &False);
    Static(v, "getStereo3DAvailable", &GetStereo3DAvailable);
    Static(v, "setStereo3DMode", &SetStereo3DMode);
    Static(v, "getStereo3DMode", &GetStereo3DMode);
    Static(v, "getStereo3DDisplaySize", &GetStereo3DDisplaySize);
    raw("getDpi", &GetDpi);
    Static(v, "setMaskMode", &SetMaskMode);
    Static(v, "getMaskMode", &GetMaskMode);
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
    raw("getResourceLoadingEntryList", &EntryList<ResourceManager::Map::Loading>);
    raw("getResourceActiveEntryList", &EntryList<ResourceManager::Map::Active>);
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
        {"MODE_1V", 1},
        {"MODE_2V", 2},
    };
    sqobject::NewConstantTable(v, "SystemDrawLatency", kDrawLatencies);
    static constexpr NamedConstant kConsoleRegions[] = {
        {"JAPAN", 0}, {"USA", 1}, {"EUROPE", 2}, {"ASIA", 3}, {"OTHER", 4},
    };
    sqobject::NewConstantTable(v, "SystemConsoleRegion", kConsoleRegions);
    static constexpr NamedConstant kMaskModes[] = {
        {"MASK_MODE_STENCIL", 0},
        {"MASK_MODE_ALPHA", 1},
    };
    sqobject::NewConstantTable(v, "SYSTEM", kMaskModes);
    static constexpr NamedConstant kTimerAlertFlags[] = {
        {"SNOOZE", 1},      {"DAILY", 2},         {"WEEKLY_ALL", 0x7F00}, {"SUNDAY", 0x100},  {"MONDAY", 0x200},
        {"TUESDAY", 0x400}, {"WEDNESDAY", 0x800}, {"THURSDAY", 0x1000},   {"FRIDAY", 0x2000}, {"SATURDAY", 0x4000},
    };
    sqobject::NewConstantTable(v, "TIMERALERTFLAG", kTimerAlertFlags);
}

} // namespace SQSystem
