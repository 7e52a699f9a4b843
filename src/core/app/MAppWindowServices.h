#pragma once
// What the scripts' System class asks of the application window: its close path, its timer
// alert and its DPI. The window installs itself at start-up; without a window (headless tools,
// tests) nothing is installed and the callers do without.
#include "src/core/app/MTimerAlert.h"

class MAppWindowServices {
public:
    virtual ~MAppWindowServices() = default;
    // The close button's path, with the close confirmation.
    virtual void PostCloseMessage() = 0;
    virtual MTimerAlert& TimerAlert() = 0;
    // Stops the alert timer of the window.
    virtual void StopAlertTimer() = 0;
    // The window's horizontal and vertical DPI.
    virtual void GetDpi(float& x, float& y) = 0;
};

MAppWindowServices* GetAppWindowServices();
void SetAppWindowServices(MAppWindowServices* services);
