#include "src/core/app/MCommandLine.h"

#include <algorithm>
#include <string_view>

namespace {

// The whole numbers of an option that gives numbers but no size: "X,Y" or "N" (both X and Y) when
// `pair`, else "N". Each is read as the settings file reads a number setting; a value that is no
// whole number, which the settings file would name in a line and read as its leading number, is an
// option the engine cannot honour: one line in `errors` (`what` says what the option takes).
bool ReadNumberOption(std::string_view argument, std::string_view value, bool pair, const char* what, int& first,
                      int& second, MCommandLine& result)
{
    const std::size_t comma = pair ? value.find(',') : std::string_view::npos;
    const bool two = comma != std::string_view::npos;
    if (ReadWholeNumber(two ? value.substr(0, comma) : value, first) &&
        ReadWholeNumber(two ? value.substr(comma + 1) : value, second))
        return true;
    result.errors.push_back(std::string(argument) + " is not " + what);
    return false;
}

// A window or screen size, "W,H" or "N", each side checked as the settings file checks a window
// side: a whole number of 1 or more. A side of 0 keeps the configured one (the way to give only the
// other side), so "0,0" changes nothing, which a warning says. A side that is not a size in pixels
// is an option the engine cannot honour: one line in `errors`, and the program does not start the
// game. A negative screen side, which in the settings file makes the screen follow the window, is
// refused here too: on a command line it is no size anyone means.
void ParseSizeOption(std::string_view argument, std::string_view value, int& width, int& height, MCommandLine& result)
{
    const std::size_t comma = value.find(',');
    const bool pair = comma != std::string_view::npos;
    const std::string_view texts[2] = {pair ? value.substr(0, comma) : value, pair ? value.substr(comma + 1) : value};
    int sides[2] = {0, 0};
    bool refused[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        int number = 0;
        refused[i] = !ReadWholeNumber(texts[i], number) || (number != 0 && !IsPixelSize(MSizeKind::kWindow, number));
        if (!refused[i])
            sides[i] = number;
    }
    if (refused[0] || refused[1]) {
        const std::string what = refused[0] && refused[1]
                                     ? std::string(argument)
                                     : std::string(argument) + ": " + std::string(texts[refused[0] ? 0 : 1]);
        result.errors.push_back(what +
                                " is not a size in pixels (a whole number from 1 to 2147483647; 0 keeps the "
                                "configured side)");
        return;
    }
    if (sides[0] == 0 && sides[1] == 0) {
        result.warnings.push_back(std::string(argument) +
                                  " sets no side (0 keeps the configured one); the configured size is used");
        return;
    }
    width = sides[0];
    height = sides[1];
}

// The engine's options, in the order an argument is tested against them.
enum class Option {
    kDataDirectory,
    kBackupDirectory,
    kWebDirectory,
    kWindowSize,
    kScreenSize,
    kWindowDpi,
    kDisplayAdapterId,
    kUseDepthStencil,
    kLogToFile,
};
constexpr struct {
    std::string_view text;
    Option option;
} kOptions[] = {
    {"--data-directory=", Option::kDataDirectory},
    {"--backup-directory=", Option::kBackupDirectory},
    {"--web-directory=", Option::kWebDirectory},
    {"--window-size=", Option::kWindowSize},
    {"--screen-size=", Option::kScreenSize},
    {"--window-dpi=", Option::kWindowDpi},
    {"--display-adapter-id=", Option::kDisplayAdapterId},
    {"--use-depth-stencil=", Option::kUseDepthStencil},
    {"--log-to-file=", Option::kLogToFile},
};
// Ends the engine's options: every word after it is the game's, as it is written.
constexpr std::string_view kEndOfOptions = "--";

void TakeOption(Option option, std::string_view argument, std::string_view value, MCommandLine& result)
{
    switch (option) {
    case Option::kDataDirectory: result.dataDirectory = std::string(value); break;
    case Option::kBackupDirectory:
        // Accepted for compatibility; the save folder is the game host's (or the game's settings').
        break;
    case Option::kWebDirectory: result.webDirectory = std::string(value); break;
    case Option::kWindowSize:
        ParseSizeOption(argument, value, result.overrides.windowWidth, result.overrides.windowHeight, result);
        break;
    case Option::kScreenSize:
        ParseSizeOption(argument, value, result.overrides.screenWidth, result.overrides.screenHeight, result);
        break;
    case Option::kWindowDpi: {
        int x = 0;
        int y = 0;
        if (ReadNumberOption(argument, value, true,
                             "a whole number of dots per inch, or two (X,Y; negative: the screen's own)", x, y,
                             result)) {
            result.overrides.dpiX = static_cast<float>(x);
            result.overrides.dpiY = static_cast<float>(y);
        }
        break;
    }
    case Option::kDisplayAdapterId: {
        int id = 0;
        if (ReadNumberOption(argument, value, false, "a whole number (the display's number, 0 for the first)", id, id,
                             result))
            result.displayAdapterId = id;
        break;
    }
    case Option::kUseDepthStencil: {
        int on = 0;
        if (ReadNumberOption(argument, value, false, "a whole number (1: depth and stencil buffers, 0: none)", on, on,
                             result))
            result.overrides.useDepthStencil = on != 0;
        break;
    }
    case Option::kLogToFile: result.logFile = std::string(value); break;
    }
}

// A word written as an option that is none of the engine's: most likely a misspelled one. It still
// reaches the game, which may read options of its own.
std::string UnknownOptionLine(std::string_view argument)
{
    const std::string passed = "; it is passed to the scripts in ARGS";
    if (argument == kPrintScriptReferenceOption)
        return std::string(argument) + " is an option only as the first word" + passed;
    static const std::vector<std::string> names = [] {
        std::vector<std::string> texts;
        for (const auto& known : kOptions)
            texts.emplace_back(known.text);
        texts.emplace_back(kHelpOption);
        texts.emplace_back(kPrintScriptReferenceOption);
        return texts;
    }();
    // The name with its "=", without the value.
    const std::size_t equals = argument.find('=');
    const std::string_view name = equals == std::string_view::npos ? argument : argument.substr(0, equals + 1);
    const std::string nearest = NearestName(name, names);
    return std::string(argument) + " is not an option the engine knows" +
           (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)") + passed;
}

} // namespace

MCommandLine ParseCommandLine(const std::vector<std::string>& argv)
{
    MCommandLine result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string_view argument = argv[i];
        // The program path is never an option.
        if (i == 0 || optionsEnded) {
            result.arguments.emplace_back(argument);
            continue;
        }
        if (argument == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        const auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const auto& option) { return argument.starts_with(option.text); });
        if (known != std::end(kOptions)) {
            TakeOption(known->option, argument, argument.substr(known->text.size()), result);
            continue;
        }
        if (argument.starts_with(kEndOfOptions))
            result.warnings.push_back(UnknownOptionLine(argument));
        result.arguments.emplace_back(argument);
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
