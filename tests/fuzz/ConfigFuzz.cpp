// Fuzz target: a configuration text (the player-editable "<program>.txt" beside the executable)
// parsed, merged over the embedded defaults and turned into the application settings.

#include <cstdint>
#include <string>
#include <string_view>

#include "src/core/config/MAppSettings.h"
#include "src/core/config/MWinResCfg.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    MWinResCfg file;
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

    MWinResCfg merged(kDefaultConfigResourceId);
    merged.Merge(file);
    MSettingsEnvironment environment;
    environment.currentDirectory = "/game";
    environment.executableDirectory = "/game/bin";
    MAppSettings settings = DefaultAppSettings();
    settings.ApplyConfig(merged, environment);
    settings.ApplyOverrides(MSettingsOverrides());
    settings.FinishDerived(merged, environment);
    return 0;
}
