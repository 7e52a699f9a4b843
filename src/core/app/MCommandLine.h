#pragma once
// The program's command-line options. Arguments that are no option are kept, in order and
// program path first, for the game host.

#include "src/core/config/MAppSettings.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two options the program acts on before the others are read, each a mode of its own: help
// anywhere among the options, the script reference as the first word only (the words after it
// are its own). The parser leaves them to the program, and names them when it meets a word near
// one.
constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kPrintScriptReferenceOption = "--print-script-reference";

struct MCommandLine {
    std::optional<std::string> dataDirectory;
    std::optional<std::string> webDirectory;
    MSettingsOverrides overrides;       // window size, DPI, screen size, depth stencil
    int displayAdapterId = -1;          // -1: not given
    std::optional<std::string> logFile; // extra debug-log destination
    std::vector<std::string> arguments; // program path first
    // One line for each word written as an option that is none of the engine's (it is passed on all
    // the same) and for a size that sets no side; the program prints them.
    std::vector<std::string> warnings;
    // One line for each option value the engine cannot honour (a window or screen size that is no
    // size in pixels, checked as the settings file checks a window's; a DPI, a display or a depth
    // setting that is no whole number): the program prints them and ends with status 2, as for
    // other options it cannot use, without starting the game.
    std::vector<std::string> errors;
};

// Parses argv. Options are recognised only at the start of an argument; an argument that
// merely contains an option's text elsewhere is passed on like any other. "--" ends the options:
// it is dropped, and every argument after it is passed on as it is.
MCommandLine ParseCommandLine(int argc, const char* const* argv);
MCommandLine ParseCommandLine(const std::vector<std::string>& argv);
