#pragma once
// What was made on a display's device by code the display does not know (the shared glyph
// atlas of the system font) is given back through these hooks: a display calls every hook with
// its device just before it destroys the device. Main thread only.
class MDisplayDevice;

using MDeviceReleaseHook = void (*)(MDisplayDevice& device);

/// Adds a hook; adding the same hook again does nothing.
void AddDeviceReleaseHook(MDeviceReleaseHook hook);
/// Calls every hook with `device` (the display does this).
void RunDeviceReleaseHooks(MDisplayDevice& device);
