#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "src/core/base/MPathMacro.h"
#include "src/win/platform/MLinuxFolders.h"
#include "src/win/platform/MEndSignals.h"
#include "src/win/platform/MLinuxPlatform.h"

namespace {

TEST(LinuxPlatform, ClockSleepAndProcessors)
{
    MSteadyClock clock;
    MThreadSleeper sleeper;
    const uint64_t before = clock.GetCounter();
    const uint32_t beforeMs = clock.GetMilliseconds();
    sleeper.Sleep(20);
    const uint64_t elapsed = clock.GetCounter() - before;
    EXPECT_GE(elapsed, 20u * clock.GetCounterFrequency() / 1000);
    EXPECT_GE(static_cast<uint32_t>(clock.GetMilliseconds() - beforeMs), 19u);

    MLinuxSystemInfo system;
    EXPECT_GE(system.GetProcessorCount(), 1u);
    EXPECT_NE(system.GetProcessAffinityMask(), 0u);
    // Lowering our own priority is always allowed; the answer of raising it depends on rights.
    bool lowered = false;
    std::thread([&] { lowered = system.SetCurrentThreadPriority(-2); }).join();
    EXPECT_TRUE(lowered);
}

// The page faults of the second of two frames of a GL driver's command memory: `megabytes` in
// blocks of 64 KB (below the threshold of large blocks, so from the heap), each written, all freed
// in order as the frame ends.
long SecondFrameFaults(size_t megabytes)
{
    constexpr size_t kBlock = 64 * 1024;
    std::vector<void*> blocks(megabytes * 1024 * 1024 / kBlock);
    long faults = 0;
    for (int frame = 0; frame < 2; ++frame) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        for (void*& block : blocks) {
            block = std::malloc(kBlock);
            std::memset(block, frame + 1, kBlock);
            asm volatile("" : : "r"(block) : "memory"); // written, not optimised away
        }
        for (void* block : blocks)
            std::free(block);
        getrusage(RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
    }
    return faults;
}

// The heap's top is kept for the next frame up to 64 MB (a software rasteriser's frame of a
// thousand texture changes takes tens of megabytes in such blocks): a frame within it faults in
// nothing again; one past it gives its pages back, so the memory does not stay at a peak. The top
// also holds what lay free there before (under a megabyte here), hence the rows 4 MB either side.
TEST(LinuxPlatform, TheHeapsTopIsKeptForTheNextFrameUpTo64MB)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator serves the heap in the C library's place";
#endif
    InstallLinuxPlatform();
    struct Row {
        size_t megabytes;
        bool kept;
    };
    for (const Row row : {Row{1, true}, Row{16, true}, Row{60, true}, Row{68, false}, Row{128, false}}) {
        const long pages = static_cast<long>(row.megabytes * 1024 * 1024 / 4096);
        const long faults = SecondFrameFaults(row.megabytes);
        if (row.kept)
            EXPECT_LT(faults, pages / 16 + 16) << row.megabytes << " MB: " << faults << " of " << pages << " pages";
        else
            EXPECT_GT(faults, pages / 2) << row.megabytes << " MB: " << faults << " of " << pages << " pages";
    }
}

TEST(LinuxFolders, ParsesUserDirs)
{
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "  XDG_MUSIC_DIR = \"/srv/music\"  \n"
        "XDG_VIDEOS_DIR=\"relative/not/allowed\"\n"
        "XDG_BROKEN_DIR=unquoted\n"
        "OTHER=\"$HOME/x\"\n";
    const auto dirs = ParseUserDirs(text, "/home/u");
    EXPECT_EQ(dirs, (std::map<std::string, std::string>{{"XDG_DESKTOP_DIR", "/home/u/Desktop"},
                                                        {"XDG_DOCUMENTS_DIR", "/home/u/Dokumente"},
                                                        {"XDG_MUSIC_DIR", "/srv/music"}}));
}

// A made-up environment for the host: the process environment is left alone.
std::map<std::string, std::string>& FakeEnvironment()
{
    static std::map<std::string, std::string> environment;
    return environment;
}

const char* FakeGetenv(const char* name)
{
    const auto it = FakeEnvironment().find(name);
    return it == FakeEnvironment().end() ? nullptr : it->second.c_str();
}

TEST(LinuxFolders, KnownFoldersFromXdgWithFallbacks)
{
    const std::string home = std::string(ORVEK_BINARY_DIR) + "/xdg_home_" + std::to_string(::getpid());
    const std::string config = home + "/config";
    ::mkdir(home.c_str(), 0755);
    ::mkdir(config.c_str(), 0755);
    std::ofstream(config + "/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n";

    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        MKnownFolder folder;
        std::string expected;
    };
    const std::vector<Case> kCases = {
        {"documents from user-dirs",
         {{"HOME", home}, {"XDG_CONFIG_HOME", config}},
         MKnownFolder::Documents,
         home + "/Docs/"},
        {"documents fallback", {{"HOME", home}}, MKnownFolder::Documents, home + "/Documents"},
        {"variable overrides the file",
         {{"HOME", home}, {"XDG_CONFIG_HOME", config}, {"XDG_DOCUMENTS_DIR", "/elsewhere"}},
         MKnownFolder::Documents,
         "/elsewhere"},
        {"pictures", {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, MKnownFolder::Screenshots, home + "/Pics"},
        {"music falls back to home", {{"HOME", home}, {"XDG_CONFIG_HOME", config}}, MKnownFolder::Music, home},
        {"profile", {{"HOME", home}}, MKnownFolder::Profile, home},
        {"roaming data", {{"HOME", home}}, MKnownFolder::RoamingAppData, home + "/.config"},
        {"local data honours XDG_DATA_HOME",
         {{"HOME", home}, {"XDG_DATA_HOME", "/data"}},
         MKnownFolder::LocalAppData,
         "/data"},
        {"user profiles", {{"HOME", "/home/u"}}, MKnownFolder::UserProfiles, "/home"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        FakeEnvironment() = c.environment;
        MLinuxPathMacroHost host(&FakeGetenv);
        EXPECT_EQ(host.GetKnownFolder(c.folder), c.expected);
    }

    FakeEnvironment() = {{"HOME", home}, {"XDG_CONFIG_HOME", config}};
    MLinuxPathMacroHost host(&FakeGetenv);
    EXPECT_EQ(host.GetSpecialFolder(5), home + "/Docs/");
    EXPECT_EQ(host.GetSpecialFolder(999), std::nullopt);
    EXPECT_EQ(ExpandPathMacros("<Documents>\\My Games\\game\\jpn", &host), home + "/Docs/My Games/game/jpn");

    // Without $HOME (unset or empty) the home folder is the password database's; with none there
    // either, the folders fail and the macro stays as written.
    const auto passwordHome = []() -> std::optional<std::string> { return std::string("/home/fromdb"); };
    const auto noPasswordHome = []() -> std::optional<std::string> { return std::nullopt; };
    for (const std::map<std::string, std::string>& environment :
         {std::map<std::string, std::string>{}, std::map<std::string, std::string>{{"HOME", ""}}}) {
        FakeEnvironment() = environment;
        MLinuxPathMacroHost fromDatabase(&FakeGetenv, passwordHome);
        EXPECT_EQ(fromDatabase.GetKnownFolder(MKnownFolder::Documents), "/home/fromdb/Documents");
        EXPECT_EQ(ExpandPathMacros("<Documents>\\My Games\\g", &fromDatabase), "/home/fromdb/Documents/My Games/g");
        MLinuxPathMacroHost homeless(&FakeGetenv, noPasswordHome);
        EXPECT_EQ(homeless.GetKnownFolder(MKnownFolder::Documents), std::nullopt);
        EXPECT_EQ(ExpandPathMacros("<Documents>\\My Games\\g", &homeless), "<Documents>/My Games/g");
    }
    // The real database: the home folder the C library's own lookup gives for the user running
    // the tests, and nothing for a user it does not know or whose entry names no absolute folder
    // (an empty one, as some containers' entries have, is no home).
    const passwd* own = ::getpwuid(::getuid());
    const bool absolute = own && own->pw_dir && own->pw_dir[0] == '/';
    EXPECT_EQ(PasswordDatabaseHome(), absolute ? std::optional<std::string>(own->pw_dir) : std::nullopt);
    std::remove((config + "/user-dirs.dirs").c_str());
    ::rmdir(config.c_str());
    ::rmdir(home.c_str());
}

TEST(LinuxLocale, FromLcAllThenLang)
{
    struct Case {
        const char* lcAll;
        const char* lang;
        uint16_t lcid;
    };
    const Case kCases[] = {
        {nullptr, "ja_JP.UTF-8", 0x0411},
        {"en_US.UTF-8", "ja_JP.UTF-8", 0x0409},
        {"", "de_DE.UTF-8", 0x0407},
        {nullptr, "C.UTF-8", 0},
        {nullptr, nullptr, 0},
    };
    for (const auto& c : kCases) {
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        MLinuxLocaleSource source;
        EXPECT_EQ(source.GetUserDefaultLcid(), c.lcid) << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
    }
    struct Zone {
        const char* tz;
        int32_t offset;
    };
    for (const Zone& zone : {Zone{"JST-9", 540}, Zone{"EST5EDT", -300}, Zone{"IST-5:30", 330}, Zone{"UTC0", 0},
                             Zone{"NST3:30NDT", -210}}) {
        setenv("TZ", zone.tz, 1);
        MLinuxLocaleSource source;
        EXPECT_EQ(source.GetStandardTimezoneOffset(), zone.offset) << zone.tz;
    }
    unsetenv("TZ");
}

// What each signal does, by its name: every one whose default would end the program from outside
// asks the game to end; the two that a failed write raises do nothing; the faults of the process,
// SIGQUIT's end at once, the uncatchable ones and those that stop, continue or are ignored keep
// their own action.
TEST(EndSignals, EverySignalHasItsAction)
{
    using A = MSignalAction;
    struct Case {
        int signal;
        const char* name;
        A action;
    };
    const Case kCases[] = {
        {SIGTERM, "SIGTERM", A::kEndRequest},
        {SIGINT, "SIGINT", A::kEndRequest},
        {SIGHUP, "SIGHUP", A::kEndRequest},
        {SIGUSR1, "SIGUSR1", A::kEndRequest},
        {SIGUSR2, "SIGUSR2", A::kEndRequest},
        {SIGALRM, "SIGALRM", A::kEndRequest},
        {SIGVTALRM, "SIGVTALRM", A::kEndRequest},
        {SIGPROF, "SIGPROF", A::kEndRequest},
        {SIGIO, "SIGIO", A::kEndRequest},
        {SIGPWR, "SIGPWR", A::kEndRequest},
        {SIGSTKFLT, "SIGSTKFLT", A::kEndRequest},
        {SIGXCPU, "SIGXCPU", A::kEndRequest},
        {SIGRTMIN, "SIGRTMIN", A::kEndRequest},
        {SIGRTMIN + 1, "SIGRTMIN+1", A::kEndRequest},
        {SIGRTMIN + 15, "SIGRTMIN+15", A::kEndRequest},
        {SIGRTMAX - 14, "SIGRTMAX-14", A::kEndRequest},
        {SIGRTMAX - 1, "SIGRTMAX-1", A::kEndRequest},
        {SIGRTMAX, "SIGRTMAX", A::kEndRequest},
        {SIGPIPE, "SIGPIPE", A::kFailedWrite},
        {SIGXFSZ, "SIGXFSZ", A::kFailedWrite},
        {SIGSEGV, "SIGSEGV", A::kDefault},
        {SIGBUS, "SIGBUS", A::kDefault},
        {SIGILL, "SIGILL", A::kDefault},
        {SIGFPE, "SIGFPE", A::kDefault},
        {SIGTRAP, "SIGTRAP", A::kDefault},
        {SIGSYS, "SIGSYS", A::kDefault},
        {SIGABRT, "SIGABRT", A::kDefault},
        {SIGQUIT, "SIGQUIT", A::kDefault},
        {SIGKILL, "SIGKILL", A::kDefault},
        {SIGSTOP, "SIGSTOP", A::kDefault},
        {SIGTSTP, "SIGTSTP", A::kDefault},
        {SIGTTIN, "SIGTTIN", A::kDefault},
        {SIGTTOU, "SIGTTOU", A::kDefault},
        {SIGCONT, "SIGCONT", A::kDefault},
        {SIGCHLD, "SIGCHLD", A::kDefault},
        {SIGURG, "SIGURG", A::kDefault},
        {SIGWINCH, "SIGWINCH", A::kDefault},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EndSignalAction(c.signal), c.action);
        EXPECT_STREQ(EndSignalName(c.signal), c.name);
    }
    // Numbers that are no signal of this system.
    for (const int number : {0, -1, NSIG, 1000}) {
        EXPECT_EQ(EndSignalAction(number), A::kDefault) << number;
        EXPECT_EQ(std::string(EndSignalName(number)), "signal " + std::to_string(number));
    }
}

// The watch's line says what the main thread was doing when the grace ran out: a script is blamed
// only when one was running; an engine still starting or still reading the main script is said to
// be so. The main thread says what it does as it goes, and a scope puts back what it found.
TEST(EndSignals, TheWatchSaysWhatTheMainThreadWasDoing)
{
    using A = MMainActivity;
    const struct {
        A activity;
        const char* says;
    } kCases[] = {
        {A::kStarting, "its main thread is still starting the engine"},
        {A::kReadingMain, "its main thread is still reading the main script"},
        {A::kReadingScript, "its main thread is reading a script file a thread runs"},
        {A::kScript, "from a script (a script that runs on without wait"},
        {A::kFrame, "from the frame's work outside the scripts"},
    };
    for (const auto& c : kCases) {
        const std::string line = MainThreadDoing(c.activity);
        SCOPED_TRACE(line);
        EXPECT_NE(line.find(c.says), std::string::npos);
        EXPECT_EQ(line.find("without wait") != std::string::npos, c.activity == A::kScript);
    }
    ResetEndRequest();
    EXPECT_EQ(MainActivity(), A::kStarting);
    SetMainActivity(A::kFrame);
    {
        const MMainActivityScope scripts(A::kScript);
        EXPECT_EQ(MainActivity(), A::kScript);
        {
            const MMainActivityScope reading(A::kReadingMain);
            EXPECT_EQ(MainActivity(), A::kReadingMain);
        }
        EXPECT_EQ(MainActivity(), A::kScript);
    }
    EXPECT_EQ(MainActivity(), A::kFrame);
    ResetEndRequest();
}

} // namespace
