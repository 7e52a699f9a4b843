#pragma once
// A benchmark's display: a window device (the GL device or a subclass) on the headless window,
// screen, window and client all `width` x `height`. Returns the device, which the display owns.
#include <memory>

#include "src/core/display/MDisplay.h"
#include "src/win/d3d/MHeadlessWindow.h"
#include "src/win/d3d/MWinD3DWin.h"

template <class Device = MWinD3DWin>
Device* OpenBenchDisplay(MDisplayConfig& config, std::unique_ptr<MDisplay>& display, int width, int height)
{
    auto* window = GetHeadlessWindow();
    config.screenWidth = config.windowWidth = config.clientWidth = width;
    config.screenHeight = config.windowHeight = config.clientHeight = height;
    Device* device = nullptr;
    display = std::make_unique<MDisplay>(0, config, [&](MDisplay&) {
        auto made = std::make_unique<Device>(window, false, width, height, config);
        device = made.get();
        return made;
    });
    return device;
}
