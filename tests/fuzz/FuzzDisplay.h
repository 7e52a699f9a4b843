#pragma once
// A display over the fake device for the targets that make textures, with the running platform
// spec "win". Made for each input, so no recorded draw or upload outlives the input.
#include <memory>

#include "src/core/config/MAppSettings.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MDisplayConfig.h"
#include "src/core/display/MFakeDisplayDevice.h"

class FuzzDisplay {
public:
    FuzzDisplay()
    {
        SetPlatformSpec("win");
        m_display = std::make_unique<MDisplay>(0, m_config, [this](MDisplay& d) {
            auto device = std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
            m_device = device.get();
            return device;
        });
    }
    MFakeDisplayDevice* Device() const { return m_device; }

private:
    MDisplayConfig m_config;
    std::unique_ptr<MDisplay> m_display;
    MFakeDisplayDevice* m_device = nullptr;
};
