// Command-line options and the arguments passed on to the game host.

#include "src/core/app/MCommandLine.h"

#include <gtest/gtest.h>

namespace {

// Each row gives one option. A 0 means the side or DPI is left to the settings file, -1 means the
// default adapter, and an empty depth means no override.
TEST(ShellCommandLine, Options)
{
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        int windowW, windowH, screenW, screenH;
        float dpiX, dpiY;
        int adapter;
        std::optional<bool> depth;
    };
    // Worked rows: "--window-size=500" gives 500 for both sides, and "--window-dpi=120" sets both
    // DPIs. "--use-depth-stencil=7" means on, like any nonzero number. Blanks around a number and
    // a leading plus are accepted.
    const Case cases[] = {
        {"window W,H", {"p", "--window-size=960,544"}, 960, 544, 0, 0, 0, 0, -1, {}},
        {"window N", {"p", "--window-size=500"}, 500, 500, 0, 0, 0, 0, -1, {}},
        {"window zero width", {"p", "--window-size=0,300"}, 0, 300, 0, 0, 0, 0, -1, {}},
        {"screen pair with blanks and signs", {"p", "--screen-size= 320 ,+240"}, 0, 0, 320, 240, 0, 0, -1, {}},
        {"dpi", {"p", "--window-dpi=144,96"}, 0, 0, 0, 0, 144, 96, -1, {}},
        {"dpi single", {"p", "--window-dpi=120"}, 0, 0, 0, 0, 120, 120, -1, {}},
        {"adapter", {"p", "--display-adapter-id=2"}, 0, 0, 0, 0, 0, 0, 2, {}},
        {"adapter -1", {"p", "--display-adapter-id=-1"}, 0, 0, 0, 0, 0, 0, -1, {}},
        {"depth off", {"p", "--use-depth-stencil=0"}, 0, 0, 0, 0, 0, 0, -1, false},
        {"depth on", {"p", "--use-depth-stencil=7"}, 0, 0, 0, 0, 0, 0, -1, true},
        {"no number keeps the configured size", {"p", "--window-size=abc"}, 0, 0, 0, 0, 0, 0, -1, {}},
    };
    for (const Case& c : cases) {
        // The braced argv converts to the vector overload.
        const MCommandLine cl = ParseCommandLine(c.argv);
        EXPECT_EQ(cl.overrides.windowWidth, c.windowW) << c.name;
        EXPECT_EQ(cl.overrides.windowHeight, c.windowH) << c.name;
        EXPECT_EQ(cl.overrides.screenWidth, c.screenW) << c.name;
        EXPECT_EQ(cl.overrides.screenHeight, c.screenH) << c.name;
        EXPECT_FLOAT_EQ(cl.overrides.dpiX, c.dpiX) << c.name;
        EXPECT_FLOAT_EQ(cl.overrides.dpiY, c.dpiY) << c.name;
        EXPECT_EQ(cl.displayAdapterId, c.adapter) << c.name;
        EXPECT_EQ(cl.overrides.useDepthStencil, c.depth) << c.name;
        // Every recognised engine option is taken out of the arguments passed on to the game; the
        // program name stays first.
        EXPECT_EQ(cl.arguments, std::vector<std::string>{"p"}) << c.name;
    }
}

// The options that take numbers but no size take whole numbers, as the settings file's number
// settings do: a value that is none is one line among the errors, and the configured value stays.
TEST(ShellCommandLine, NumbersThatAreNoWholeNumberAreRefused)
{
    // Each expected error is the argument exactly as typed, followed by one fixed sentence per
    // option, so the loop compares whole lines.
    const std::string kDpi = " is not a whole number of dots per inch, or two (X,Y; negative: the screen's own)";
    const std::string kAdapter = " is not a whole number (the display's number, 0 for the first)";
    const std::string kDepth = " is not a whole number (1: depth and stencil buffers, 0: none)";
    const struct {
        std::string argument;
        std::string error;
    } kCases[] = {
        {"--window-dpi=abc", "--window-dpi=abc" + kDpi},
        {"--window-dpi=96,x", "--window-dpi=96,x" + kDpi},
        {"--window-dpi=96.5", "--window-dpi=96.5" + kDpi},
        {"--window-dpi=", "--window-dpi=" + kDpi},
        {"--display-adapter-id=x", "--display-adapter-id=x" + kAdapter},
        {"--display-adapter-id=1,2", "--display-adapter-id=1,2" + kAdapter},
        {"--use-depth-stencil=yes", "--use-depth-stencil=yes" + kDepth},
        {"--use-depth-stencil=99999999999", "--use-depth-stencil=99999999999" + kDepth},
    };
    // The rows cover a decimal, an empty value, a pair where one number is wanted, and a number
    // past the int range. Each refused value leaves its override unset: DPI 0, adapter -1, depth
    // empty.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.argument);
        const MCommandLine cl = ParseCommandLine({"p", c.argument});
        EXPECT_EQ(cl.errors, std::vector<std::string>{c.error});
        EXPECT_FLOAT_EQ(cl.overrides.dpiX, 0);
        EXPECT_FLOAT_EQ(cl.overrides.dpiY, 0);
        EXPECT_EQ(cl.displayAdapterId, -1);
        EXPECT_EQ(cl.overrides.useDepthStencil, std::nullopt);
        EXPECT_EQ(cl.arguments, std::vector<std::string>{"p"});
    }
}

// Window and screen sizes are checked as the settings file checks WINDOW_W and WINDOW_H (a negative
// screen side, which in the file follows the window, is refused too): what is refused is an option
// the engine cannot honour, one line among the errors, and no side of it is taken.
TEST(ShellCommandLine, SizesAreCheckedAsTheSettingsFileChecksThem)
{
    // Each row gives the overrides expected after parsing, plus the warnings and errors as
    // separate lists.
    struct Case {
        const char* argument;
        int width, height; // the overrides: 0 keeps the configured side
        std::vector<std::string> warnings;
        std::vector<std::string> errors;
    };
    // Both sides must be whole numbers from 1 to 2147483647; 0 on its own keeps the configured
    // side.
    const std::string kNotASize =
        " is not a size in pixels (a whole number from 1 to 2147483647; 0 keeps the "
        "configured side)";
    // 0 keeps the configured side, so "0,0" is a size that changes nothing, not one that is no size.
    const std::string kNoSide = " sets no side (0 keeps the configured one); the configured size is used";
    // When the whole value fails, the line names just the argument. When one side of a pair fails,
    // the line adds ": " and that side, as with 800,abc. Any failure drops both sides, even a
    // valid 800.
    const Case cases[] = {
        {"--window-size=800,600", 800, 600, {}, {}},
        {"--window-size=0,300", 0, 300, {}, {}}, // 0: only the other side is given
        {"--window-size=-1,-1", 0, 0, {}, {"--window-size=-1,-1" + kNotASize}},
        {"--window-size=-1", 0, 0, {}, {"--window-size=-1" + kNotASize}},
        {"--window-size=0,0", 0, 0, {"--window-size=0,0" + kNoSide}, {}},
        {"--window-size=0", 0, 0, {"--window-size=0" + kNoSide}, {}},
        {"--window-size=abc,abc", 0, 0, {}, {"--window-size=abc,abc" + kNotASize}},
        {"--window-size=", 0, 0, {}, {"--window-size=" + kNotASize}},
        {"--window-size=800,abc", 0, 0, {}, {"--window-size=800,abc: abc" + kNotASize}},
        {"--window-size=800px,600", 0, 0, {}, {"--window-size=800px,600: 800px" + kNotASize}},
        {"--window-size=99999999999,10", 0, 0, {}, {"--window-size=99999999999,10: 99999999999" + kNotASize}},
        {"--window-size=0,-5", 0, 0, {}, {"--window-size=0,-5: -5" + kNotASize}},
        {"--screen-size=-1,-1", 0, 0, {}, {"--screen-size=-1,-1" + kNotASize}},
        {"--screen-size=-5,-5", 0, 0, {}, {"--screen-size=-5,-5" + kNotASize}},
        {"--screen-size=320,-5", 0, 0, {}, {"--screen-size=320,-5: -5" + kNotASize}},
        {"--screen-size=320,0", 320, 0, {}, {}},
        {"--screen-size=0,0", 0, 0, {"--screen-size=0,0" + kNoSide}, {}},
        {"--screen-size=x", 0, 0, {}, {"--screen-size=x" + kNotASize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const MCommandLine cl = ParseCommandLine(std::vector<std::string>{"p", c.argument});
        // The option's prefix decides which pair of overrides the row's width and height are
        // compared with.
        const bool screen = std::string(c.argument).starts_with("--screen");
        EXPECT_EQ(screen ? cl.overrides.screenWidth : cl.overrides.windowWidth, c.width);
        EXPECT_EQ(screen ? cl.overrides.screenHeight : cl.overrides.windowHeight, c.height);
        // A pair of zeros only warns and a refusal only errors; no row expects both.
        EXPECT_EQ(cl.warnings, c.warnings);
        EXPECT_EQ(cl.errors, c.errors);
    }

    // A single number gives both sides and is refused, for the window and the screen alike, exactly
    // where the settings file refuses it as a window side (a whole number of 1 or more).
    struct Single {
        const char* number;
        int window, screen; // both sides; 0: refused with a line (or, for "0", no side set)
    };
    // Leading and trailing blanks and one plus sign are accepted. Anything else around the digits,
    // a sign alone, a sign in front of a negative number or an inner blank refuses the value.
    const Single singles[] = {
        {"640", 640, 640}, {"+640", 640, 640}, {" 640 ", 640, 640}, {"1", 1, 1}, {"0", 0, 0}, {"-1", 0, 0},
        {"-640", 0, 0},    {"abc", 0, 0},      {"640px", 0, 0},     {"", 0, 0},  {"+", 0, 0}, {"6 4", 0, 0},
    };
    for (const Single& c : singles) {
        // The window and screen options must treat every number the same way, so each one is tried
        // with both.
        for (const bool screen : {false, true}) {
            const std::string argument = std::string(screen ? "--screen-size=" : "--window-size=") + c.number;
            SCOPED_TRACE(argument);
            const MCommandLine cl = ParseCommandLine(std::vector<std::string>{"p", argument});
            const int side = screen ? c.screen : c.window;
            EXPECT_EQ(screen ? cl.overrides.screenWidth : cl.overrides.windowWidth, side);
            EXPECT_EQ(screen ? cl.overrides.screenHeight : cl.overrides.windowHeight, side);
            // "0" on its own is the no-side case: it gives a warning, no error, and both sides
            // stay 0.
            const bool noSide = std::string(c.number) == "0";
            const std::vector<std::string> none;
            EXPECT_EQ(cl.warnings, noSide ? std::vector<std::string>{argument + kNoSide} : none);
            // A nonzero expected side means accepted without any line. Otherwise, unless the value
            // is "0", exactly one not-a-size error is expected.
            EXPECT_EQ(cl.errors, side != 0 || noSide ? none : std::vector<std::string>{argument + kNotASize});
        }
    }
}

// "--" ends the engine's options: every word after it reaches the game as it is. Before it, a word
// written as an option that is none of the engine's reaches the game too, with one line naming it.
TEST(ShellCommandLine, EndOfOptionsAndWordsThatAreNoOption)
{
    // Every unknown-option warning ends with this sentence, because the word still reaches the
    // game.
    const std::string kPassed = "; it is passed to the scripts in ARGS";
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::vector<std::string> arguments;
        std::vector<std::string> warnings;
        int windowWidth;
    };
    // The hint names the nearest option, including its "=" where the option takes one. Options are
    // matched case-sensitively, and words with a single dash or text before the dashes pass on
    // silently. After the first "--" every word passes, even a second "--"; the separator itself
    // is dropped.
    const Case cases[] = {
        {"a misspelled option",
         {"p", "--data-dirctory=/data", "a"},
         {"p", "--data-dirctory=/data", "a"},
         {"--data-dirctory=/data is not an option the engine knows (did you mean --data-directory=?)" + kPassed},
         0},
        {"an option without its = and one in capitals",
         {"p", "--window-size", "--Screen-Size=320,240"},
         {"p", "--window-size", "--Screen-Size=320,240"},
         {"--window-size is not an option the engine knows (did you mean --window-size=?)" + kPassed,
          "--Screen-Size=320,240 is not an option the engine knows (did you mean --screen-size=?)" + kPassed},
         0},
        {"a word near no option",
         {"p", "--verbose"},
         {"p", "--verbose"},
         {"--verbose is not an option the engine knows" + kPassed},
         0},
        {"the program's own options misspelled, and the script reference after another word",
         {"p", "--hepl", "--print-script-referense", "a", "--print-script-reference"},
         {"p", "--hepl", "--print-script-referense", "a", "--print-script-reference"},
         {"--hepl is not an option the engine knows (did you mean --help?)" + kPassed,
          "--print-script-referense is not an option the engine knows (did you mean --print-script-reference?)" +
              kPassed,
          "--print-script-reference is an option only as the first word" + kPassed},
         0},
        {"words that are not written as options",
         {"p", "-v", "x--window-size=1", "-"},
         {"p", "-v", "x--window-size=1", "-"},
         {},
         0},
        {"options after -- are the game's",
         {"p", "--window-size=800,600", "a", "--", "--window-size=320,200", "--", "--data-dirctory=x"},
         {"p", "a", "--window-size=320,200", "--", "--data-dirctory=x"},
         {},
         800},
        {"-- at the end", {"p", "a", "--"}, {"p", "a"}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MCommandLine cl = ParseCommandLine(c.argv);
        EXPECT_EQ(cl.arguments, c.arguments);
        EXPECT_EQ(cl.warnings, c.warnings);
        EXPECT_EQ(cl.overrides.windowWidth, c.windowWidth);
        // No row sets the data directory, not even with the misspelt option before or after "--".
        EXPECT_FALSE(cl.dataDirectory.has_value());
    }
}

TEST(ShellCommandLine, DirectoriesAndLeftoverArguments)
{
    // Engine options are taken out wherever they stand, and the other words keep their order. The
    // backup-directory option is consumed too, though no field for it is checked.
    const MCommandLine cl = ParseCommandLine(std::vector<std::string>{
        "/bin/game", "a", "--window-size=800,600", "--data-directory=/data", "--web-directory=web/",
        "--backup-directory=/ignored", "--log-to-file=/tmp/log.txt", "b", "x--window-size=1"});
    EXPECT_EQ(cl.arguments, (std::vector<std::string>{"/bin/game", "a", "b", "x--window-size=1"}));
    EXPECT_EQ(cl.dataDirectory, std::optional<std::string>("/data"));
    EXPECT_EQ(cl.webDirectory, std::optional<std::string>("web/"));
    EXPECT_EQ(cl.logFile, std::optional<std::string>("/tmp/log.txt"));
    EXPECT_EQ(cl.overrides.windowWidth, 800);

    const char* argv[] = {"prog", "--window-size=3"};
    // The argc/argv overload parses the same way; one number sets the height as well.
    const MCommandLine fromArgv = ParseCommandLine(2, argv);
    EXPECT_EQ(fromArgv.arguments.size(), 1u);
    EXPECT_EQ(fromArgv.overrides.windowHeight, 3);
    EXPECT_FALSE(fromArgv.dataDirectory.has_value());
}

} // namespace
