#pragma once
// The script class "System": no instances, every member a static method of the class object
// (System.getFps()). Most methods read or write a field of the object that owns the behaviour
// (the main loop, the display and its device, the resource cache, the window); this class fixes
// the script-facing names, arguments, results and messages.
//
// What it covers: frame timing from the main loop, logs, the debug menu (which pauses the game
// task set), the resource meter, the display's bounds, safe ratios, view and mask modes, archives
// and the resource cache, the local date, the timer alert and close path of the window
// (MAppWindowServices, which MWinApp installs), the locale, and the constant tables
// SystemDrawLatency, SystemConsoleRegion, SYSTEM and TIMERALERTFLAG. Registered by the driver's
// core registration.
#include <cstdint>

#include "squirrel/include/squirrel.h"

namespace SQSystem {

void Register(HSQUIRRELVM v);

// The debug menu flag: while it is set the script driver's game task set is paused.
/// True while the debug menu flag is set (see `setDebugMenuActive`).
bool GetDebugMenuActive();
/// Sets the debug menu flag (false at first): while it is true the engine's game tasks (input
/// hubs, dialogs, network requests and other TaskWrapper tasks) are paused; script threads and
/// layers go on.
void SetDebugMenuActive(bool active);

// Seconds since 1970 for "getLocalDateTime" and the timer alerts (the system clock unless
// replaced; tests fix it).
using NowSource = int64_t (*)();
void SetNowSource(NowSource source);

} // namespace SQSystem
