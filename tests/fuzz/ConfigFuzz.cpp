// Fuzz target: a configuration text (the player-editable "<program>.txt" beside the executable)
// parsed, merged over the embedded defaults, turned into the application settings and applied to
// a display (on the recording device), as the start-up does: the screen the display makes is
// held to what a display shows.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "src/core/config/MAppSettings.h"
#include "src/core/config/MWinResCfg.h"
#include "src/core/display/MDisplay.h"
#include "src/core/display/MFakeDisplayDevice.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MWinResCfg file;
    // Parse takes any text; each entry it yields must hold at least one value and be found again
    // by its own key, and the getters run their conversions on the fuzzed values.
    file.Parse(text);
    for (const MResCfgEntry& entry : file.Entries()) {
        FuzzRequire(!entry.values.empty(), "an entry without values");
        FuzzRequire(file.Find(entry.key) >= 0, "an entry not found by its key");
        (void)file.GetInt(entry.key);
        (void)file.GetFloat(entry.key);
        (void)file.GetValues(entry.key);
    }
    (void)MResCfg::Trim(text.substr(0, 256));
    (void)ParseConfigInt(text.substr(0, 64));
    (void)ParseConfigFloat(text.substr(0, 64));

    // The parsed file is merged over the embedded defaults, so keys it lacks keep their default
    // values, and fixed directories give path settings a known base.
    MWinResCfg merged(kDefaultConfigResourceId);
    merged.Merge(file);
    MSettingsEnvironment environment;
    environment.currentDirectory = "/game";
    environment.executableDirectory = "/game/bin";
    MAppSettings settings = DefaultAppSettings();
    // Same order as start-up: the merged config, then empty overrides, then the values derived
    // from the merged file.
    settings.ApplyConfig(merged, environment);
    settings.ApplyOverrides(MSettingsOverrides());
    settings.FinishDerived(merged, environment);

    MDisplayConfig config;
    config.screenWidth = settings.screenWidth;
    config.screenHeight = settings.screenHeight;
    config.windowWidth = config.clientWidth = settings.windowWidth;
    config.windowHeight = config.clientHeight = settings.windowHeight;
    config.fullScreenMode = settings.fullScreen;
    config.useDepthStencil = settings.useDepthStencil;
    config.fitMode = settings.fitMode;
    config.resourceHeight = settings.resourceHeight;
    config.resourceAspect = settings.resourceAspect;
    config.safeScreenRatioX = settings.safeScreenRatioX;
    config.safeScreenRatioY = settings.safeScreenRatioY;
    int64_t largest = 0;
    {
        // Each time the display asks for a device, the factory records the largest width times
        // height; the product is taken in 64 bits so two large sizes cannot overflow, e.g. 4096 x
        // 2160 gives 8847360.
        MDisplay display(0, config, [&](MDisplay& d) {
            largest =
                std::max(largest, static_cast<int64_t>(d.GetScreenWidth()) * static_cast<int64_t>(d.GetScreenHeight()));
            return std::make_unique<MFakeDisplayDevice>(d.GetScreenWidth(), d.GetScreenHeight());
        });
        display.SetSafeRatio(settings.safeScreenRatioX, settings.safeScreenRatioY);
        // One frame is begun and presented inside the scope, so the display and its device are
        // destroyed before the bound is checked.
        display.BeginFrame();
        display.Present();
    }
    // Holds every screen the display asked for, not only the last, to the display's own pixel
    // bound.
    FuzzRequire(largest <= MDisplay::kMostScreenPixels, "a screen past what a display shows");
    return 0;
}
