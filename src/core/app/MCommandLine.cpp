#include "src/core/app/MCommandLine.h"

#include "src/core/config/MResCfg.h"

#include <string_view>

namespace {

// "W,H" gives both numbers; a single "N" gives N for both.
void ParsePair(std::string_view value, int& first, int& second)
{
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        first = second = ParseConfigInt(value);
        return;
    }
    first = ParseConfigInt(value.substr(0, comma));
    second = ParseConfigInt(value.substr(comma + 1));
}

// A window or screen size, "W,H" or "N", each side checked as the settings file checks its sizes. A
// side of 0 keeps the configured one (the way to give only the other side); an option that gives
// no side at all, and a side that is not a size in pixels, keep the configured size with a line.
void ParseSizeOption(std::string_view argument, std::string_view value, MSizeKind kind, int& width, int& height,
                     std::vector<std::string>& warnings)
{
    const std::size_t comma = value.find(',');
    const bool pair = comma != std::string_view::npos;
    const std::string_view texts[2] = {pair ? value.substr(0, comma) : value, pair ? value.substr(comma + 1) : value};
    int sides[2] = {0, 0};
    bool refused[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        int number = 0;
        if (!ReadWholeNumber(texts[i], number))
            refused[i] = true;
        else if (number != 0 && IsPixelSize(kind, number))
            sides[i] = number;
        else if (number != 0)
            refused[i] = true;
    }
    if (sides[0] == 0 && sides[1] == 0)
        refused[0] = refused[1] = true;
    if (refused[0] && refused[1]) {
        warnings.push_back(NotAPixelSizeLine(argument, "configured size"));
        return;
    }
    for (int i = 0; i < 2; ++i) {
        if (refused[i])
            warnings.push_back(NotAPixelSizeLine(std::string(argument) + ": " + std::string(texts[i]),
                                                 i == 0 ? "configured width" : "configured height"));
    }
    width = sides[0];
    height = sides[1];
}

bool TakeOption(std::string_view argument, std::string_view option, std::string_view& value)
{
    if (argument.substr(0, option.size()) != option)
        return false;
    value = argument.substr(option.size());
    return true;
}

} // namespace

MCommandLine ParseCommandLine(const std::vector<std::string>& argv)
{
    MCommandLine result;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string_view argument = argv[i];
        std::string_view value;
        // The program path is never an option.
        if (i == 0) {
            result.arguments.emplace_back(argument);
            continue;
        }
        if (TakeOption(argument, "--data-directory=", value)) {
            result.dataDirectory = std::string(value);
        } else if (TakeOption(argument, "--backup-directory=", value)) {
            // Accepted for compatibility; the save folder is the game host's (or the game's settings').
        } else if (TakeOption(argument, "--web-directory=", value)) {
            result.webDirectory = std::string(value);
        } else if (TakeOption(argument, "--window-size=", value)) {
            ParseSizeOption(argument, value, MSizeKind::kWindow, result.overrides.windowWidth,
                            result.overrides.windowHeight, result.warnings);
        } else if (TakeOption(argument, "--screen-size=", value)) {
            ParseSizeOption(argument, value, MSizeKind::kScreen, result.overrides.screenWidth,
                            result.overrides.screenHeight, result.warnings);
        } else if (TakeOption(argument, "--window-dpi=", value)) {
            int x = 0;
            int y = 0;
            ParsePair(value, x, y);
            result.overrides.dpiX = static_cast<float>(x);
            result.overrides.dpiY = static_cast<float>(y);
        } else if (TakeOption(argument, "--display-adapter-id=", value)) {
            result.displayAdapterId = ParseConfigInt(value);
        } else if (TakeOption(argument, "--use-depth-stencil=", value)) {
            result.overrides.useDepthStencil = ParseConfigInt(value) != 0;
        } else if (TakeOption(argument, "--log-to-file=", value)) {
            result.logFile = std::string(value);
        } else {
            result.arguments.emplace_back(argument);
        }
    }
    return result;
}

MCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    std::vector<std::string> copy;
    for (int i = 0; i < argc; ++i)
        copy.emplace_back(argv[i] ? argv[i] : "");
    return ParseCommandLine(copy);
}
