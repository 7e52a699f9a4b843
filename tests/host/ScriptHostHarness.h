#pragma once
// A script driver brought to its ticking state without a main script, on which tests run short
// scripts and step frames by hand (tick step 1, no main loop). With a display, an MDisplay of
// 640 x 480 over the fake device records what is drawn; without one the classes run display-less.
#include <functional>
#include <memory>
#include <string>
#include "bind/core/SQDriver/SQDriver.h"
#include "src/core/display/MDisplayConfig.h"

class MDisplay;
class MFakeDisplayDevice;

class ScriptHost {
public:
    explicit ScriptHost(bool withDisplay = false);
    ~ScriptHost();
    // Compiles and runs `source` on the base machine; returns the error text or "".
    std::string Run(const std::string& source);
    // The value of a script expression as text ("null" for null), or "error: ..." when it raised.
    // The value stays in the root slot "__out" until the next Eval.
    std::string Eval(const std::string& expression);
    // Runs the driver for `frames` frames.
    void Frames(int frames);
    // Runs frames (waking the file reader's worker each frame) until `done`; false when it did
    // not happen within `maxFrames`.
    bool FramesUntil(const std::function<bool()>& done, int maxFrames = 20000);
    // Everything printed so far (the print ring).
    static std::string Printed() { return SQDriver::GetPrintLog(); }
    static std::string Errors() { return SQDriver::GetErrorLog(); }
    SQDriver& Driver() { return *m_driver; }
    MDisplay* Display() const { return m_display.get(); }
    MFakeDisplayDevice* Device() const { return m_device; }

private:
    MDisplayConfig m_displayConfig;
    std::unique_ptr<MDisplay> m_display;
    MFakeDisplayDevice* m_device = nullptr;
    SQDriver* m_driver;
};

// The processor time the calling thread has had, in milliseconds: what a script run costs itself,
// whatever else the machine runs (a loaded machine stretches the wall time of any step).
double ThreadMs();
