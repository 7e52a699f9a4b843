// End-to-end: the engine itself runs small script archives packed at test time, headless with
// ORVEK_TEST_FRAMES, and what the scripts print reaches standard error.
#include "tests/host/EngineRunSupport.h"

#include <gtest/gtest-spi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST_F(EngineRun, ScriptsRunOverFramesAndTheProgramEndsWithThem)
{
    // The main script's file is read on a background worker, so it starts some frames after the
    // driver's fourth update; from then on every frame is one tick.
    Pack({{"main.nut",
           "local t = getCurrentTick();\n"
           "print(\"t:started \" + (t >= 1) + \"\\n\");\n"
           "print(\"t:wait \" + wait(3) + \" after \" + (getCurrentTick() - t) + \"\\n\");\n"
           "print(\"t:system \" + system(function(){ return 42; }) + \"\\n\");\n"
           "print(\"t:diff \" + getDiffTick() + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(100000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:started true\nt:wait 3 after 4\nt:system 42\nt:diff 1\n") << r.err;
}

TEST_F(EngineRun, SystemTerminateEndsTheProgramAtOnce)
{
    Pack({{"main.nut", "print(\"t:before\\n\"); System.terminate(); print(\"t:after\\n\");\n"}}, m_key, m_block);
    const RunResult r = Engine(600);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:before\n") << r.err;
}

TEST_F(EngineRun, FrameLimitStopsAGameThatRunsOn)
{
    Pack({{"main.nut", "while (true) { print(\"t:\" + getCurrentTick() + \"\\n\"); wait(0); }\n"}}, m_key, m_block);
    const RunResult r = Engine(600);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One line per frame from the script's first frame on; the frames before the driver's fourth
    // update have no tick, and the last frame is the 600th (tick 597).
    const std::string lines = ScriptLines(r.err);
    EXPECT_NE(lines.find("t:597\n"), std::string::npos) << r.err;
    EXPECT_EQ(lines.find("t:598\n"), std::string::npos) << r.err;
}

TEST_F(EngineRun, RandomAndGlobals)
{
    Pack({{"main.nut",
           "local r = Random(5);\n"
           "print(\"t:\" + Random(5).random() + \"\\n\");\n"
           "print(\"t:\" + r.intrandom(10) + \" \" + r.intrandom(10) + \" \" + r.intrandom(10) + \"\\n\");\n"
           "print(\"t:\" + TARGET + ARCHIVE_INFO_EXT + ARCHIVE_BODY_EXT + \"\\n\");\n"
           "print(\"t:\" + (ARGB2RGBA(0x11223344) == 0x22334411) + \" \" + (RGBA2ARGB(0x22334411) == 0x11223344) + "
           "\"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(100);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:0.660504\nt:9 10 9\nt:WIN.psb.m.bin\nt:true true\n") << r.err;
}

TEST_F(EngineRun, ResourceLoadsAndRunsAScriptOfTheArchive)
{
    Pack({{"main.nut",
           "local res = Resource();\n"
           "res.loadBinary(\"script/part.nut\");\n"
           "local waited = 0;\n"
           "while (res.getLoading()) { waited++; wait(0); }\n"
           "print(\"t:\" + res.exec(\"script/part.nut\") + \"\\n\");\n"
           "try { res.load(\"script/part.nut\"); } catch (e) { print(\"t:\" + e + \"\\n\"); }\n"
           "res.unload();\n"},
          {"part.nut", "return 6 * 7;\n"}},
         m_key, m_block);
    const RunResult r = Engine(200);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:42\nt:cannot load before unload.\n") << r.err;
}

TEST_F(EngineRun, ScriptErrorEndsTheThreadWithAnErrorLine)
{
    Pack({{"main.nut", "print(\"t:before\\n\");\nthrow \"t:broken\";\n"}}, m_key, m_block);
    const RunResult r = Engine(100);
    EXPECT_NE(r.err.find("error:script/main.nut:t:broken"), std::string::npos) << r.err;
}

// Memory a game script asks for and cannot have is a script error, not the end of the engine:
// the main script catches it and goes on; a thread that does not catch it ends with the usual
// error line, and the game runs on.
TEST_F(EngineRun, MemoryAScriptCannotHaveIsAScriptError)
{
    Pack({{"main.nut",
           "try { array(2000000000); } catch (e) { print(\"t:\" + e + \"\\n\"); }\n"
           "local a = [1];\n"
           "try { a.resize(2000000000); } catch (e) { print(\"t:\" + e + \" \" + a.len() + \"\\n\"); }\n"
           "fork(function(){ [0].resize(2000000000); print(\"t:never\\n\"); });\n"
           "wait(3);\n"
           "print(\"t:running\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(300);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:not enough memory\nt:not enough memory 1\nt:running\n") << r.err;
    EXPECT_NE(r.err.find("\nerror::not enough memory\n"), std::string::npos) << r.err;
}

// The same for sizes a script may ask for that the allocator then cannot give: the engine's
// catches of a failed allocation turn it into the script error, and the game goes on. A sanitizer
// build's allocator is told to give no single block over 64 MiB (the engine allocates through
// malloc there, see src/app/MallocOperatorNew.h); a plain build has no such limit short of the
// whole address space, whose use differs from machine to machine, and the case skips there
// (ORVEK_ALLOCATION_LIMIT, set with its listing among the cases that may skip).
TEST_F(EngineRun, AnAllocationTheMachineCannotGiveIsAScriptError)
{
#if ORVEK_ALLOCATION_LIMIT
    const std::string limit = "allocator_may_return_null=1:max_allocation_size_mb=64";
    const std::string environment =
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:" + limit + "\" TSAN_OPTIONS=\"$TSAN_OPTIONS:" + limit + "\"";
#else
    const std::string environment;
    GTEST_SKIP() << "only the sanitizer builds' allocators can be told to refuse a size";
#endif
    // 80 MB of array slots asked for by a native; a string doubled by the instructions themselves
    // until its copy's buffer (one and a half times the text) passes the limit.
    Pack({{"main.nut",
           "try { array(5000000); } catch (e) { print(\"t:array \" + e + \"\\n\"); }\n"
           "local s = \"x\";\n"
           "try { while (true) s += s; } catch (e) { print(\"t:string \" + e + \" \" + s.len() + \"\\n\"); }\n"
           "s = null;\n"
           "fork(function(){ [0].resize(5000000); print(\"t:never\\n\"); });\n"
           "wait(3);\n"
           "print(\"t:running \" + array(1000).len() + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(300, environment);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:array not enough memory\nt:string not enough memory 33554432\nt:running 1000\n")
        << r.err;
    EXPECT_NE(r.err.find("\nerror::not enough memory\n"), std::string::npos) << r.err;
}

// Memory or a thread that cannot be had where no script call can report it ends the program with
// one line and status 1, not an abort: here no thread can be made at all (each thread's stack
// would be as large as the stack limit, 64 TiB, which no address space holds), as under a tight
// address space limit.
TEST_F(EngineRun, NoThreadToBeHadEndsTheProgramWithOneLine)
{
    // ThreadSanitizer's runtime cannot start under such a stack limit (the kernel then lays the
    // address space out from the bottom up, over the places the sanitizer maps at): the case runs
    // in every other build, CI's sanitizer build among them.
#if defined(__SANITIZE_THREAD__)
    return;
#endif
    Pack({{"main.nut", "print(\"t:never\\n\");\n"}}, m_key, m_block);
    const RunResult r = Engine(100, "ulimit -s 68719476736 &&", 60);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("orvek: Resource temporarily unavailable: the program ends\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "") << r.err;
}

// A game that draws system-font text, in the default face and in named ones, ends with the leak
// check of a sanitizer build clean, whether its main script ends normally or with an error: the
// font configuration the faces were found in is kept for the whole run and must be given back
// before the check (it refers to its parts in a way the check cannot follow).
TEST_F(EngineRun, SystemFontTextLeavesTheExitLeakCheckClean)
{
    const std::string draw =
        "::l <- Layer();\n"
        "::v <- [];\n"
        "foreach (face in [\"\", \"Orvek No Such Face\", \"sans-serif\"]) {\n"
        "    local t = Indicator(l, SystemFont(2.0, face));\n"
        "    t.print(\"夜の駅 Agj\");\n"
        "    t.setVisible(true);\n"
        "    v.append(t);\n"
        "}\n"
        "wait(2);\n"
        "print(\"t:drawn \" + (v[0].getHeight() > 48) + \"\\n\");\n";
    struct Case {
        const char* name;
        std::string end;
        int exitCode;
    } const cases[] = {{"ends normally", "", 0}, {"ends with an error", "throw \"t:broken\";\n", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "src");
        Pack({{"main.nut", draw + c.end}}, m_key, m_block);
        const RunResult r = Engine(100000);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(ScriptLines(r.err), "t:drawn true\n") << r.err;
    }
}

// A main script that cannot be read, does not compile or ends with an uncaught error ends the
// program with status 1 and one line saying why, in test runs as in normal ones; a main script
// that ends normally (or runs on at the frame limit) ends it with 0.
TEST_F(EngineRun, ExitStatusTellsHowTheMainScriptEnded)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> scripts;
        // Empty: a normal run. The limit only stops a runaway: every case ends on its own, and the
        // main script is read on a background worker, which a busy machine may not run for many
        // frames, so a small limit could end a run before the read had failed.
        const char* frames;
        int exitCode;
        std::string line; // expected on standard error
    };
    const std::string data = (m_dir / "windata/").string();
    const Case kCases[] = {
        {"ends normally", {{"main.nut", "print(\"t:done\\n\");\n"}}, "100000", 0, ""},
        {"ends normally, normal run", {{"main.nut", "print(\"t:done\\n\");\n"}}, "", 0, ""},
        {"uncaught error",
         {{"main.nut", "throw \"t:broken\";\n"}},
         "100000",
         1,
         "orvek: the main script \"script/main.nut\" failed: t:broken\n"},
        {"uncaught error, normal run",
         {{"main.nut", "throw \"t:broken\";\n"}},
         "",
         1,
         "orvek: the main script \"script/main.nut\" failed: t:broken\n"},
        {"does not compile",
         {{"main.nut", "local x = ;\n"}},
         "100000",
         1,
         "orvek: the main script \"script/main.nut\" failed: expression expected\n"},
        {"missing",
         {{"other.nut", "print(\"t:never\\n\");\n"}},
         "100000",
         1,
         "orvek: cannot read the main script \"script/main.nut\" (data folders searched: " + data},
        {"missing, normal run",
         {{"other.nut", "print(\"t:never\\n\");\n"}},
         "",
         1,
         "orvek: cannot read the main script \"script/main.nut\" (data folders searched: " + data},
        // The driver starts the main script in its third update at the earliest: a limit of two
        // frames always ends the run before it.
        {"frame limit before the main script started",
         {{"main.nut", "print(\"t:never\\n\");\n"}},
         "2",
         1,
         "orvek: the frame limit ORVEK_TEST_FRAMES=2 ended the run before the main script \"script/main.nut\" started "
         "(it starts some frames in, once it is read); give the run more frames\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "src");
        Pack(c.scripts, m_key, m_block);
        const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
        const std::string frames = *c.frames ? std::string("ORVEK_TEST_FRAMES=") + c.frames + " " : "";
        const RunResult r = RunIn(m_dir, frames + "'" + engine + "'");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (c.exitCode != 0 && c.scripts.count("main.nut")) {
            EXPECT_EQ(ScriptLines(r.err), "") << r.err;
        }
        if (c.line.empty()) {
            EXPECT_EQ(r.err.find("the main script"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        }
    }
}

// Words on the command line that are no option reach the scripts as the stand-alone runner gives
// them, in the root array ARGS (the program path and the options left out); the main script, whose
// function takes no parameters, still runs.
TEST_F(EngineRun, ArgumentsReachTheScriptsInARGS)
{
    Pack({{"main.nut",
           "print(\"t:\" + ARGS.len() + \"\\n\");\n"
           "foreach (a in ARGS) print(\"t:[\" + a + \"]\\n\");\n"
           "fork(function() { print(\"t:thread \" + ARGS.len() + \"\\n\"); });\n"}},
         m_key, m_block);
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    RunResult r = RunIn(m_dir, "ORVEK_TEST_FRAMES=600 '" + engine + "' one 'two words' --window-size=320,200 '' three");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:4\nt:[one]\nt:[two words]\nt:[]\nt:[three]\nt:thread 4\n") << r.err;
    r = RunIn(m_dir, "ORVEK_TEST_FRAMES=600 '" + engine + "'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:0\nt:thread 0\n") << r.err;
}

// A script file's function takes no parameters: run by "system" or "fork" with arguments, none of
// the file runs and its thread ends with one line naming the file; "system" answers null and the
// game goes on. Without arguments the file runs and "system" answers what it returns.
TEST_F(EngineRun, AScriptFileRunWithArgumentsEndsWithOneLine)
{
    Pack({{"main.nut",
           "print(\"t:\" + system(\"script/child.nut\") + \"\\n\");\n"
           "print(\"t:null \" + (system(\"script/child.nut\", 5) == null) + \"\\n\");\n"
           "local t = fork(\"script/child.nut\", \"a\", \"b\");\n"
           "while (t.getStatus() != THREADSTATUS.NONE) wait(0);\n"
           "print(\"t:forked, null \" + (t.getExitCode() == null) + \"\\n\");\n"},
          {"child.nut", "print(\"t:child ran \" + vargc + \"\\n\");\nreturn \"done\";\n"}},
         m_key, m_block);
    const RunResult r = Engine(100000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:child ran 0\nt:done\nt:null true\nt:forked, null true\n") << r.err;
    const std::string line = "error:script/child.nut:a script file takes no arguments\n";
    size_t lines = 0;
    for (size_t at = r.err.find(line); at != std::string::npos; at = r.err.find(line, at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << r.err;
    EXPECT_EQ(r.err.find("AN ERROR HAS OCCURED"), std::string::npos) << r.err;
}

// The engine's own lines that show a text a script gave keep it on one line, control bytes escaped:
// a message box's text, which a test run prints, and the error line of a thread whose script file
// cannot be read can neither forge an engine line nor reach the terminal as an escape.
TEST_F(EngineRun, TextsFromScriptsStayOnTheEnginesLine)
{
    Pack({{"main.nut",
           "local forged = \"x\\norvek: FORGED\\n\\x1b[2J\";\n"
           "messageBox(forged);\n"
           "local t = fork(forged);\n"
           "while (t.getStatus() != THREADSTATUS.NONE) wait(0);\n"
           "print(\"t:done\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(100000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:done\n") << r.err;
    const std::string shown = "x\\norvek: FORGED\\n\\x1b[2J";
    EXPECT_NE(r.err.find(": " + shown + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error:" + shown + ":cannot read " + shown + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\norvek: FORGED"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// The report of a script error that nothing caught keeps its layout ("AN ERROR HAS OCCURED", the
// call stack, the locals), and the texts in it that come from the script (a text thrown that the
// script downloaded, say) are escaped on standard error and in the log file alike: a line end, a
// terminal escape, the C1 controls NEL and CSI, a direction override, a line separator, a CR.
TEST_F(EngineRun, TheScriptErrorReportShowsTheScriptsTextsEscaped)
{
    const std::string evil = "\\nFORGED-A\\x1b[31m\xe2\x80\xae\xe2\x80\xa8\xc2\x85\xc2\x9b\\r";
    Pack({{"main.nut",
           "function thrower(arg) { local evil = \"thrown\" + arg; throw evil; }\n"
           "print(\"t:before\\n\");\n"
           "thrower(\"" +
               evil + "\");\n"}},
         m_key, m_block);
    const RunResult r = RunIn(m_dir, EngineCommand("ORVEK_TEST_FRAMES=100", "--log-to-file=game.log"));
    const std::string shown = "thrown\\nFORGED-A\\x1b[31m\\xe2\\x80\\xae\\xe2\\x80\\xa8\\xc2\\x85\\xc2\\x9b\\r";
    std::ifstream in(m_dir / "game.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string* text : {&r.err, &log}) {
        SCOPED_TRACE(text == &log ? "the log file" : "standard error");
        EXPECT_NE(text->find("\nAN ERROR HAS OCCURED [" + shown + "]\n\nCALLSTACK\n*FUNCTION [thrower()] "),
                  std::string::npos)
            << *text;
        EXPECT_NE(text->find("\nLOCALS\n[evil] \"" + shown + "\"\n"), std::string::npos) << *text;
        EXPECT_EQ(text->find("\nFORGED-A"), std::string::npos) << *text;
        for (const char* raw : {"\x1b", "\r", "\xe2\x80\xae", "\xe2\x80\xa8", "\xc2\x85", "\xc2\x9b"})
            EXPECT_EQ(text->find(raw), std::string::npos) << *text;
    }
}

// A settings warning names the word it could not use on its own line: a word on the command line
// holding a line end, an escape, a C1 control or an overlong form is shown escaped.
TEST_F(EngineRun, ASettingsWarningKeepsTheWordItNamesOnItsLine)
{
    Pack({{"main.nut", "print(\"t:done\\n\");\n"}}, m_key, m_block);
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    RunResult r =
        RunIn(m_dir, "ORVEK_TEST_FRAMES=100000 '" + engine + "' \"$(printf '\\055\\055x\\302\\233y\\300\\212z')\"");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:done\n") << r.err;
    EXPECT_NE(r.err.find("orvek: --x\\xc2\\x9by\\xc0\\x8az is not an option"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;
    // A size that is none stops the run, its line escaped all the same.
    r = RunIn(m_dir, "ORVEK_TEST_FRAMES=100000 '" + engine +
                         "' \"$(printf '\\055\\055window-size=1\\033[2J\\norvek: FORGED')\"");
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(r.err.rfind("orvek: --window-size=1\\x1b[2J\\norvek: FORGED is not a size", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("\norvek: FORGED"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
}

// The demo started with words after the program's name runs as it does without them: its scene is
// built and comes to rest, and the run ends at the frame limit with status 0. (Leak checks are off
// as in the demo's screen checks: a library the demo's drivers load and unload again leaves blocks
// behind that the check cannot name.)
TEST_F(EngineRun, TheDemoRunsWithArguments)
{
    WriteFile(m_dir / "orvek.txt", ReadFile(fs::path(ORVEK_SOURCE_DIR) / "demo/orvek.txt"));
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    const std::string data = std::string(ORVEK_BINARY_DIR) + "/demo/windata/";
    const RunResult r =
        RunIn(m_dir, "ASAN_OPTIONS=detect_leaks=0 XDG_DOCUMENTS_DIR='" + m_dir.string() + "' ORVEK_TEST_FRAMES=900 '" +
                         engine + "' a --data-directory='" + data + "' b");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:scene ready\nt:scene still\n") << r.err;
}

// The run helpers fail a test whose program reported a sanitizer finding, even when it exited 0.
TEST_F(EngineRun, SanitizerReportsFailTheTest)
{
    EXPECT_NONFATAL_FAILURE(RunIn(m_dir, "sh -c \"echo 'x.cpp:1:2: runtime error: signed overflow' >&2\""),
                            "sanitizer report");
    EXPECT_NONFATAL_FAILURE(RunIn(m_dir, "sh -c \"echo '==1==ERROR: LeakSanitizer: detected memory leaks' >&2\""),
                            "sanitizer report");
}

// What a game leaves out of its settings file and out of the packer's command line alike is the
// engine's built-in archive key setting on both sides: the packer's defaults are the engine's.
TEST_F(EngineRun, ThePackersDefaultsAreTheEnginesBuiltInKeySettings)
{
    struct Case {
        const char* name;
        const char* packOptions;
        const char* settings; // the game's orvek.txt
        bool runs;
    };
    const Case kCases[] = {
        {"neither side sets anything", "", "", true},
        {"the key alone on both sides", "--key 0123456789abc", "ARCHIVE_KEY = 0123456789abc\n", true},
        {"the block length alone on both sides", "--block 64", "ARCHIVE_KEY_LENGTH = 64\n", true},
        {"no scrambling on both sides", "--block 0", "ARCHIVE_KEY_LENGTH = 0\n", true},
        {"no scrambling on one side only", "", "ARCHIVE_KEY_LENGTH = 0\n", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "src");
        PackWith({{"main.nut", "print(\"t:ran\\n\");\n"}}, c.packOptions);
        WriteFile(m_dir / "orvek.txt", c.settings);
        const RunResult r = Engine(100000);
        EXPECT_EQ(r.exitCode, c.runs ? 0 : 1) << r.err;
        EXPECT_EQ(ScriptLines(r.err), c.runs ? "t:ran\n" : "") << r.err;
    }
}

TEST_F(EngineRun, AGamesOwnConfigurationTextSetsItsArchiveKey)
{
    const std::string otherKey = "0123456789abc";
    Pack({{"main.nut", "print(\"t:own key\\n\");\n"}}, otherKey, "64");
    // Without the game's text the default key cannot read the archive.
    RunResult r = Engine(100);
    EXPECT_EQ(ScriptLines(r.err), "") << r.err;
    WriteFile(m_dir / "orvek.txt", "ARCHIVE_KEY = " + otherKey + "\nARCHIVE_KEY_LENGTH = 64\n");
    r = Engine(100);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:own key\n") << r.err;
}

} // namespace
