// Command-line options and the arguments passed on to the game host.

#include "src/core/app/MCommandLine.h"

#include <gtest/gtest.h>

namespace {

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
    const Case cases[] = {
        {"window W,H", {"p", "--window-size=960,544"}, 960, 544, 0, 0, 0, 0, -1, {}},
        {"window N", {"p", "--window-size=500"}, 500, 500, 0, 0, 0, 0, -1, {}},
        {"window zero width", {"p", "--window-size=0,300"}, 0, 300, 0, 0, 0, 0, -1, {}},
        {"screen pair with blanks and junk", {"p", "--screen-size= 320x,+240"}, 0, 0, 320, 240, 0, 0, -1, {}},
        {"dpi", {"p", "--window-dpi=144,96"}, 0, 0, 0, 0, 144, 96, -1, {}},
        {"dpi single", {"p", "--window-dpi=120"}, 0, 0, 0, 0, 120, 120, -1, {}},
        {"adapter", {"p", "--display-adapter-id=2"}, 0, 0, 0, 0, 0, 0, 2, {}},
        {"adapter -1", {"p", "--display-adapter-id=-1"}, 0, 0, 0, 0, 0, 0, -1, {}},
        {"depth off", {"p", "--use-depth-stencil=0"}, 0, 0, 0, 0, 0, 0, -1, false},
        {"depth on", {"p", "--use-depth-stencil=7"}, 0, 0, 0, 0, 0, 0, -1, true},
        {"no digits read 0", {"p", "--window-size=abc"}, 0, 0, 0, 0, 0, 0, -1, {}},
    };
    for (const Case& c : cases) {
        const MCommandLine cl = ParseCommandLine(c.argv);
        EXPECT_EQ(cl.overrides.windowWidth, c.windowW) << c.name;
        EXPECT_EQ(cl.overrides.windowHeight, c.windowH) << c.name;
        EXPECT_EQ(cl.overrides.screenWidth, c.screenW) << c.name;
        EXPECT_EQ(cl.overrides.screenHeight, c.screenH) << c.name;
        EXPECT_FLOAT_EQ(cl.overrides.dpiX, c.dpiX) << c.name;
        EXPECT_FLOAT_EQ(cl.overrides.dpiY, c.dpiY) << c.name;
        EXPECT_EQ(cl.displayAdapterId, c.adapter) << c.name;
        EXPECT_EQ(cl.overrides.useDepthStencil, c.depth) << c.name;
        EXPECT_EQ(cl.arguments, std::vector<std::string>{"p"}) << c.name;
    }
}

TEST(ShellCommandLine, DirectoriesAndLeftoverArguments)
{
    const MCommandLine cl = ParseCommandLine(std::vector<std::string>{
        "/bin/game", "a", "--window-size=800,600", "--data-directory=/data", "--web-directory=web/",
        "--backup-directory=/ignored", "--log-to-file=/tmp/log.txt", "b", "x--window-size=1"});
    EXPECT_EQ(cl.arguments, (std::vector<std::string>{"/bin/game", "a", "b", "x--window-size=1"}));
    EXPECT_EQ(cl.dataDirectory, std::optional<std::string>("/data"));
    EXPECT_EQ(cl.webDirectory, std::optional<std::string>("web/"));
    EXPECT_EQ(cl.logFile, std::optional<std::string>("/tmp/log.txt"));
    EXPECT_EQ(cl.overrides.windowWidth, 800);

    const char* argv[] = {"prog", "--window-size=3"};
    const MCommandLine fromArgv = ParseCommandLine(2, argv);
    EXPECT_EQ(fromArgv.arguments.size(), 1u);
    EXPECT_EQ(fromArgv.overrides.windowHeight, 3);
    EXPECT_FALSE(fromArgv.dataDirectory.has_value());
}

} // namespace
