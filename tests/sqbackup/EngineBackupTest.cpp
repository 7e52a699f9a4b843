// End to end: the engine registers the save classes; a packed script prepares the save folder
// under the player's documents (HOME of the test's own). The saves a game asks for just before it
// ends are written, however it ends; a save cut short by a forced end leaves its slot as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/core/psb/PSBWriter.h"
#include "tests/host/EngineRunSupport.h"
#include "tests/sqbackup/SaveBatches.h"

namespace {

class BackupEngine : public EngineRun {
protected:
    // The folder of the player's documents, HOME of the test's own (or `home`).
    std::string Home() const { return Home(m_dir); }
    static std::string Home(const std::filesystem::path& home)
    {
        return "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + home.string() + "/.config' XDG_DOCUMENTS_DIR=";
    }
    // Where the game's saves go: the save folder under the documents of the test's own HOME.
    std::filesystem::path SaveFolder() const { return m_dir / "Documents/My Games/torvi_yul/NORVELLA/jpn/savedata"; }
    // The document `root`, packed for the game to read as `name` (Resource.loadRaw) below its data
    // folder.
    void PackDocument(const PSBWriterValue& root, const std::string& name)
    {
        std::vector<uint8_t> data;
        ASSERT_TRUE(PSBWriter().WriteToBytes(&data, root));
        WriteFile(m_dir / "plain/document.psb", std::string(data.begin(), data.end()));
        std::filesystem::create_directories((m_dir / "windata" / name).parent_path());
        const std::string pack = std::string(ORVEK_BINARY_DIR) + "/tools/pack/orvek-pack";
        const RunResult r = RunIn(m_dir, "'" + pack + "' file plain/document.psb 'windata/" + name + "' --name '" +
                                             name + "' --key " + m_key + " --block " + m_block);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The save layout "data/save.psb": a record of `bytes` bytes, packed beside the scripts.
    void PackLayout(uint32_t bytes)
    {
        PSBWriterValue root;
        PSBWriterValue& field = root.Member("root").Member("bytes");
        field.Append().SetInt(10);
        field.Append().SetInt(static_cast<int32_t>(bytes));
        PackDocument(root, "data/save.psb");
    }
    // Packs a main script that prepares `kSlots` segments of one slot each (segment i keeps slot
    // i), then runs `body`. saveAll(v) asks every segment to save its record with v in its first
    // and last byte, all in one frame.
    void PackGame(const std::string& body)
    {
        Pack({{"main.nut", "const SLOTS = " + std::to_string(kSlots) + ";\n" + kPrelude + body}}, m_key, m_block);
    }
    // The slots as a second run reads them back: "v,v" for a save read whole, "none" for no file,
    // "broken" for one that does not read.
    std::vector<std::string> ReadSlots()
    {
        PackSlotReader();
        const RunResult r = RunIn(m_dir, EngineCommand(Home() + " ORVEK_TEST_FRAMES=100000"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return SlotsRead(r.err);
    }
    // The game that reads the slots back, each in a line "t:v,v", "t:none" or "t:broken".
    void PackSlotReader()
    {
        PackGame(
            "foreach (i, s in segments) {\n"
            "  s.autoload();\n"
            "  while (s.getRunning()) wait(0);\n"
            "  local b = records[i].root.bytes;\n"
            "  print(\"t:\" + (s.getSuccess() ? b[0] + \",\" + b[b.len() - 1] : s.getNofile() ? \"none\" : \"broken\") "
            "+ \"\\n\");\n"
            "}\n");
    }
    std::vector<std::string> SlotsRead(const std::string& err)
    {
        std::vector<std::string> slots;
        std::istringstream lines(ScriptLines(err));
        for (std::string line; std::getline(lines, line);)
            slots.push_back(line.substr(2));
        EXPECT_EQ(slots.size(), kSlots) << err;
        return slots;
    }

    static constexpr size_t kSlots = 6;
    static constexpr const char* kPrelude =
        "function loadDocument(path) {\n"
        "  local resource = Resource();\n"
        "  resource.loadRaw(path);\n"
        "  while (resource.getLoading()) wait(0);\n"
        "  return {resource = resource, document = resource.find(path)};\n"
        "}\n"
        "::layout <- loadDocument(\"data/save.psb\");\n"
        "::backup <- BackupManager();\n"
        "::records <- [];\n"
        "::segments <- [];\n"
        "for (local i = 0; i < SLOTS; i++) {\n"
        "  records.append(Struct(layout.document));\n"
        "  segments.append(backup.addSegment(records[i], SLOTS));\n"
        "}\n"
        "backup.setEnableMetaData(true);\n"
        "backup.setSecureFileId(\"a key of the game\");\n"
        "backup.init();\n"
        "while (backup.getRunning()) wait(0);\n"
        "foreach (i, s in segments) s.setFileId(i);\n"
        "function saveAll(v) {\n"
        "  foreach (i, s in segments) {\n"
        "    local b = records[i].root.bytes;\n"
        "    b[0] = v;\n"
        "    b[b.len() - 1] = v;\n"
        "    s.autosave();\n"
        "  }\n"
        "}\n";
};

TEST_F(BackupEngine, ScriptsPrepareTheSaveFolderUnderTheDocuments)
{
    Pack({{"main.nut",
           "print(\"t:\" + typeof BackupSegment + \" \" + typeof AdvBackupSegment + \" \" + "
           "LOGIN_CLOUD_RESULT.FAILED + \"\\n\");\n"
           "local m = BackupManager();\n"
           "local e = stillnotmanaf();\n"
           "m.init(); e.init();\n"
           "while (m.getRunning() || e.getRunning()) wait(0);\n"
           "print(\"t:\" + m.getInitSuccess() + \" \" + e.getSuccess() + \"\\n\");\n"}},
         m_key, m_block);
    const std::string engine = std::string(ORVEK_BINARY_DIR) + "/src/app/orvek";
    const std::string home = m_dir.string();
    const RunResult r = RunIn(m_dir, "HOME='" + home + "' XDG_CONFIG_HOME='" + home + "/.config' " +
                                         "XDG_DOCUMENTS_DIR= ORVEK_TEST_FRAMES=600 '" + engine + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:class class 2\nt:true true\n") << r.err;
    const std::filesystem::path folder = SaveFolder();
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
}

// Saves asked for in the frame the game ends in are on disk and load back, however the game ends:
// its scripts end, it closes at once (System.exit with FORCE_TERMINATE_ON_CLOSE, as the window's
// close button then does), it terminates, or a signal asks it to end (as closing the window does
// once the player agreed; SIGHUP as a closed terminal sends it). Records of some megabytes,
// encrypted, make the saves outlast the end's own frames. Under a signal the game saves batch
// after batch, each asked for once the last has ended: the signal comes while one is being
// written, and that one is what the slots hold. When the log's readers go away (standard error's,
// and a log file's that is a FIFO) while the saves are written, the lines the game prints on are
// dropped and never end or hold up the game.
TEST_F(BackupEngine, SavesAskedForAsTheGameEndsAreWritten)
{
    PackLayout(4u << 20);
    // Two seconds of frames on a window, printing in each: well after the reader has gone.
    constexpr const char* kPrintingOn =
        "saveAll(7);\n"
        "print(\"t:asked 7\\n\");\n"
        "for (local i = 0; i < 120; i++) {\n"
        "  print(\"a line of the log that nobody reads any more\\n\");\n"
        "  wait(0);\n"
        "}\n";
    struct Case {
        const char* name;
        const char* body;
        bool forceClose;        // FORCE_TERMINATE_ON_CLOSE = 1 in the game's settings
        int signal;             // sent once the script has asked for its third batch
        bool readersGo = false; // once the script has asked for its saves
    };
    const Case kCases[] = {
        {"the scripts end", "saveAll(7);\n", false, 0},
        {"System.exit closing at once", "saveAll(7);\nSystem.exit();\nprint(\"t:never\\n\");\n", true, 0},
        {"System.terminate", "saveAll(7);\nSystem.terminate();\nprint(\"t:never\\n\");\n", false, 0},
        {"SIGTERM in a test run", kSaveBatches, false, SIGTERM},
        {"SIGINT on a window", kSaveBatches, false, SIGINT},
        {"SIGHUP in a test run", kSaveBatches, false, SIGHUP},
        {"the log's readers gone", kPrintingOn, false, 0, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "Documents");
        std::filesystem::remove(m_dir / "orvek.txt");
        std::filesystem::remove(m_dir / "log.fifo");
        if (c.forceClose)
            WriteFile(m_dir / "orvek.txt", "FORCE_TERMINATE_ON_CLOSE = 1\n");
        // The log file's reader, there from the start (the engine drops a FIFO that has none).
        int logReader = -1;
        if (c.readersGo) {
            ASSERT_EQ(mkfifo((m_dir / "log.fifo").c_str(), 0600), 0);
            logReader = open((m_dir / "log.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(logReader, 0);
        }
        PackGame(c.body);
        const bool window = c.signal == SIGINT || c.readersGo;
        const std::string run = window ? " SDL_VIDEODRIVER=offscreen" : " ORVEK_TEST_FRAMES=100000000";
        EngineProcess engine(m_dir, EngineCommand(Home() + " SDL_AUDIODRIVER=dummy" + run,
                                                  logReader >= 0 ? "--log-to-file=log.fifo" : ""));
        if (c.signal) {
            ASSERT_TRUE(engine.ReadUntil("t:asked 3\n", 120)) << engine.Err();
            engine.Signal(c.signal);
        } else if (c.readersGo) {
            ASSERT_TRUE(engine.ReadUntil("t:asked 7\n", 120)) << engine.Err();
            engine.StopReading(false);
            close(logReader);
        }
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(engine.WaitForEnd(120, status, seconds)) << engine.Err();
        std::string value = "7";
        if (c.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << "\n" << engine.Err();
            const size_t last = engine.Err().rfind("t:asked ");
            value = engine.Err().substr(last + 8, engine.Err().find('\n', last) - last - 8);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << engine.Err();
        }
        EXPECT_EQ(engine.Err().find("t:never"), std::string::npos);
        EXPECT_EQ(ReadSlots(), std::vector<std::string>(kSlots, value + "," + value)) << engine.Err();
    }
}

// Every other signal that would end a program from outside it ends the game as SIGTERM does: the
// saves asked for are written, and the game then ends with that signal's own status. Each signal's
// game saves batch after batch in a home of its own, all side by side; the signal comes once the
// first batch has been asked for. SIGXCPU comes from the kernel too, at a processor time limit and
// again each second of processor time after it: the end the first one asked for goes on.
TEST_F(BackupEngine, EverySignalThatWouldEndTheGameWritesTheSavesAskedFirst)
{
    constexpr double kGameSeconds = 180; // each game's run, and each read back
    PackLayout(1u << 20);
    PackGame(kSaveBatches);
    struct Case {
        const char* name; // the signal's, as the engine's line says it
        int signal;
        bool byLimit = false; // the kernel's, at a processor time limit set once the first batch is asked
    };
    const Case kCases[] = {
        {"SIGUSR1", SIGUSR1},
        {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM},
        {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},
        {"SIGIO", SIGIO},
        {"SIGPWR", SIGPWR},
        {"SIGSTKFLT", SIGSTKFLT},
        {"SIGXCPU", SIGXCPU},
        {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMAX", SIGRTMAX},
        // A second of processor time past what the game took up to its first batch: into the
        // batches, however long the start took on this machine.
        {"SIGXCPU", SIGXCPU, true},
    };
    const auto home = [this](size_t i) { return m_dir / ("home" + std::to_string(i)); };
    std::vector<std::unique_ptr<EngineProcess>> games;
    for (size_t i = 0; i < std::size(kCases); ++i)
        games.push_back(std::make_unique<EngineProcess>(
            m_dir, EngineCommand(Home(home(i)) + " SDL_AUDIODRIVER=dummy ORVEK_TEST_FRAMES=100000000")));
    // Each signal comes as soon as its game has asked for its first batch, while that is written.
    std::vector<bool> told(std::size(kCases), false);
    const auto started = std::chrono::steady_clock::now();
    size_t left = std::size(kCases);
    while (left > 0) {
        ASSERT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), kGameSeconds);
        for (size_t i = 0; i < std::size(kCases); ++i) {
            if (told[i] || !games[i]->ReadUntil("t:asked 1\n", 0))
                continue;
            if (kCases[i].byLimit)
                ASSERT_TRUE(LimitProcessorTimeFromNow(games[i]->Pid(), 1));
            else
                games[i]->Signal(kCases[i].signal);
            told[i] = true;
            --left;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::string> values;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(std::string(kCases[i].name) + (kCases[i].byLimit ? " at a processor time limit" : ""));
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(games[i]->WaitForEnd(kGameSeconds, status, seconds)) << games[i]->Err();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == kCases[i].signal) << status << "\n" << games[i]->Err();
        const std::string& err = games[i]->Err();
        EXPECT_NE(err.find(std::string("orvek: ") + kCases[i].name + ": the game ends"), std::string::npos) << err;
        const size_t last = err.rfind("t:asked ");
        ASSERT_NE(last, std::string::npos) << err;
        values.push_back(err.substr(last + 8, err.find('\n', last) - last - 8));
    }
    // Read back, side by side again.
    PackSlotReader();
    std::vector<std::unique_ptr<EngineProcess>> readers;
    for (size_t i = 0; i < std::size(kCases); ++i)
        readers.push_back(
            std::make_unique<EngineProcess>(m_dir, EngineCommand(Home(home(i)) + " ORVEK_TEST_FRAMES=100000")));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(std::string(kCases[i].name) + (kCases[i].byLimit ? " at a processor time limit" : ""));
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(readers[i]->WaitForEnd(kGameSeconds, status, seconds)) << readers[i]->Err();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readers[i]->Err();
        EXPECT_EQ(SlotsRead(readers[i]->Err()), std::vector<std::string>(kSlots, values[i] + "," + values[i]));
    }
}

// A save larger than the file size limit (ulimit -f) fails alone, with its line, and the game goes
// on: the write past the limit fails instead of ending the game, and the slot keeps what it held. A
// limit exactly the size of the save's file lets it be written.
TEST_F(BackupEngine, ASavePastTheFileSizeLimitFailsAloneAndTheGameGoesOn)
{
    constexpr uint32_t kRecord = 1u << 20;
    constexpr uint64_t kDataFile = kRecord + 16; // a keyed save's data file: the record and its cipher's block
    PackLayout(kRecord);
    struct Case {
        const char* name;
        uint64_t limit;
        int value;           // saved into every slot
        const char* written; // how many saves worked, as the script says
        const char* slots;   // what the slots then hold
    };
    const Case kCases[] = {
        {"a limit of exactly the file", kDataFile, 1, "t:written 6\n", "1,1"},
        {"a limit one byte below it", kDataFile - 1, 2, "t:written 0\n", "1,1"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PackGame("saveAll(" + std::to_string(c.value) +
                 ");\n"
                 "while (backup.getRunning()) wait(0);\n"
                 "local written = 0;\n"
                 "foreach (s in segments) written += s.getSuccess() ? 1 : 0;\n"
                 "print(\"t:written \" + written + \"\\n\");\n"
                 "print(\"t:went on\\n\");\n");
        const RunResult r = RunIn(
            m_dir, EngineCommand(Home() + " ORVEK_TEST_FRAMES=100000 prlimit --fsize=" + std::to_string(c.limit)));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ScriptLines(r.err), std::string(c.written) + "t:went on\n") << r.err;
        // Each failed save says which file and why.
        const bool failing = c.value == 2;
        size_t lines = 0;
        for (size_t at = r.err.find("backup: cannot save "); at != std::string::npos;
             at = r.err.find("backup: cannot save ", at + 1)) {
            EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find(": File too large"), std::string::npos) << r.err;
            ++lines;
        }
        EXPECT_EQ(lines, failing ? kSlots : 0u) << r.err;
        EXPECT_EQ(ReadSlots(), std::vector<std::string>(kSlots, c.slots));
    }
}

// Saves asked for just before a script that runs on without waiting start when they are asked
// for, not at a frame that never comes: SIGTERM then ends the game through the watch (the frame
// loop never comes back), and every slot holds the save asked for.
TEST_F(BackupEngine, SavesAskedForBeforeAScriptThatNeverWaitsAreWritten)
{
    if (!kSignalsReachAStuckMainThread)
        return;
    PackLayout(4096);
    PackGame("saveAll(7);\nprint(\"t:asked\\n\");\nwhile (true) {}\n");
    EngineProcess engine(m_dir, EngineCommand(Home() + " SDL_AUDIODRIVER=dummy ORVEK_TEST_FRAMES=100000000"));
    ASSERT_TRUE(engine.ReadUntil("t:asked\n", 120)) << engine.Err();
    engine.Signal(SIGTERM);
    int status = 0;
    double seconds = 0;
    ASSERT_TRUE(engine.WaitForEnd(60, status, seconds)) << engine.Err();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << engine.Err();
    EXPECT_EQ(ReadSlots(), std::vector<std::string>(kSlots, "7,7")) << engine.Err();
}

// An end that does not wait for the saves (a second signal while they are being finished, the
// watch ending a game whose script never lets the frame loop come back, or SIGQUIT) leaves every
// slot whole: the new save or the one before it, never a broken one.
TEST_F(BackupEngine, AForcedEndLeavesEverySlotWhole)
{
    PackLayout(8u << 20);
    PackGame("saveAll(1);\n");
    ASSERT_EQ(RunIn(m_dir, EngineCommand(Home() + " ORVEK_TEST_FRAMES=100000")).exitCode, 0);
    ASSERT_EQ(ReadSlots(), std::vector<std::string>(kSlots, "1,1"));
    struct Case {
        const char* name;
        const char* body;
        std::vector<int> signals;
        int endsAs;
    };
    const Case kCases[] = {
        {"a second signal while the saves are finished",
         "saveAll(7);\nprint(\"t:asked\\n\");\nwhile (true) wait(0);\n",
         {SIGTERM, SIGINT},
         SIGINT},
        {"the watch ending a spinning script",
         "saveAll(7);\nwait(0);\nwait(0);\nprint(\"t:asked\\n\");\nwhile (true) {}\n",
         {SIGTERM},
         SIGTERM},
        // SIGQUIT keeps its meaning, an end at once.
        {"SIGQUIT while the saves are written",
         "saveAll(7);\nprint(\"t:asked\\n\");\nwhile (true) wait(0);\n",
         {SIGQUIT},
         SIGQUIT},
    };
    const std::set<std::string> whole = {"1,1", "7,7"};
    for (const Case& c : kCases) {
        if (std::string(c.body).find("while (true) {}") != std::string::npos && !kSignalsReachAStuckMainThread)
            continue;
        SCOPED_TRACE(c.name);
        PackGame(c.body);
        EngineProcess engine(m_dir, EngineCommand(Home() + " SDL_AUDIODRIVER=dummy ORVEK_TEST_FRAMES=100000000"));
        ASSERT_TRUE(engine.ReadUntil("t:asked\n", 120)) << engine.Err();
        for (size_t i = 0; i < c.signals.size(); ++i) {
            // The next once the first has been taken (its line said): two pending at once would be
            // taken lowest number first, and a loaded machine may not run the game for a while.
            if (i > 0)
                ASSERT_TRUE(engine.ReadUntil("the game ends (a second signal ends it at once)\n", 60)) << engine.Err();
            engine.Signal(c.signals[i]);
        }
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(engine.WaitForEnd(120, status, seconds)) << engine.Err();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.endsAs) << status << "\n" << engine.Err();
        for (const std::string& slot : ReadSlots())
            EXPECT_TRUE(whole.count(slot)) << slot;
    }
}

// The saves asked for are held back by another holder of the save folder's lock (a second copy of
// the game, a backup tool), as a disk that takes seconds for each save holds them: the end cannot
// write them. 3 s after the signal, one line says how many saves are still being written and that a
// second signal loses them; the second signal names exactly those, and every slot keeps what it
// held. Or the lock is let go after that line and the end writes them all: each slot holds the
// newest save asked for. A game that saves all six slots every frame (a load among the saves every
// twentieth frame) has at most one save of each slot waiting, besides the one being written; a game
// that asked for one save says it alone, and so does the watch that ends a game whose script never
// lets the frame come back.
TEST_F(BackupEngine, TheEndSaysWhatItStillWritesAndASecondSignalNamesWhatItLoses)
{
    PackLayout(64);
    PackGame("saveAll(1);\n");
    ASSERT_EQ(RunIn(m_dir, EngineCommand(Home() + " ORVEK_TEST_FRAMES=100000")).exitCode, 0);
    ASSERT_EQ(ReadSlots(), std::vector<std::string>(kSlots, "1,1"));
    // Waits for the test to hold the save folder's lock, then saves.
    const std::string waitForTheLock =
        "print(\"t:ready\\n\");\n"
        "local go = FileInfo();\n"
        "go.setName(\"go\");\n"
        "while (go.fetchStat(ROOT_DIR_ID.ALL) < 0) wait(0);\n";
    const std::string everyFrame =
        "local n = 1;\n"
        "while (true) {\n"
        "  n += 1;\n"
        "  saveAll(n);\n"
        "  if (n % 20 == 0) segments[0].autoload();\n"
        "  print(\"t:asked \" + n + \"\\n\");\n"
        "  wait(0);\n"
        "}\n";
    const std::string oneSave =
        "local b = records[0].root.bytes;\n"
        "b[0] = 5;\n"
        "b[b.len() - 1] = 5;\n"
        "segments[0].autosave();\n"
        "print(\"t:asked 5\\n\");\n";
    struct Case {
        const char* name;
        std::string body;
        bool spinning;    // the script never lets the frame come back: the watch ends the game
        bool letGo;       // the lock is let go after the line: the end writes the saves
        const char* left; // what the line of the end still writing counts ("" for none)
        const char* lost; // what the lost-saves line counts and names ("" for no line)
    };
    const Case kCases[] = {
        {"one save, a second signal", oneSave + "while (true) wait(0);\n", false, false,
         "the game is still writing 1 save it asked for, 3 s after SIGTERM; a second signal ends it at once and "
         "loses it\n",
         "orvek: 1 save operation asked for is lost (their slots keep what they held): save of data_000_0000.bin\n"},
        {"one save, a spinning script", oneSave + "while (true) {}\n", true, false, "",
         "orvek: 1 save operation asked for is lost (their slots keep what they held): save of data_000_0000.bin\n"},
        {"saves every frame, a second signal", everyFrame, false, false, "the game is still writing ", ""},
        {"saves every frame, the lock let go", everyFrame, false, true, "the game is still writing ", ""},
    };
    const auto name = [](size_t slot) {
        char text[32];
        std::snprintf(text, sizeof text, "save of data_%03zu_%04zu.bin", slot, slot);
        return std::string(text);
    };
    // The slot of each "backup: cannot save" line: saves that failed, keeping what their slot held.
    const auto failedSlots = [](const std::string& err) {
        std::set<size_t> slots;
        for (size_t at = err.find("backup: cannot save "); at != std::string::npos;
             at = err.find("backup: cannot save ", at + 1)) {
            const size_t name = err.find("data_", at);
            if (name != std::string::npos && name < err.find('\n', at))
                slots.insert(std::strtoul(err.c_str() + name + 9, nullptr, 10));
        }
        return slots;
    };
    for (const Case& c : kCases) {
        if (c.spinning && !kSignalsReachAStuckMainThread)
            continue;
        SCOPED_TRACE(c.name);
        // The engine waits 10 s for the folder's lock, then fails the save that waits and those
        // behind it. A run starved so long (a loaded machine) that its wait ran out, as its "cannot
        // lock" line says, proves less: what its lines say is still checked against the slots, and
        // it is run again for the rest, up to three times.
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
            PackGame(waitForTheLock + c.body); // the slots' reader of the attempt before packed its own
            std::filesystem::remove(m_dir / "windata/go");
            // On a window, whose frames keep their pace, so that a game waiting each frame leaves
            // the test its share of a loaded machine; a spinning script in a test run.
            EngineProcess engine(m_dir, EngineCommand(Home() + " SDL_AUDIODRIVER=dummy" +
                                                      (c.spinning ? " ORVEK_TEST_FRAMES=100000000" : "")));
            ASSERT_TRUE(engine.ReadUntil("t:ready\n", 120)) << engine.Err();
            const int lock = open(SaveFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(lock, 0);
            ASSERT_EQ(flock(lock, LOCK_EX), 0);
            WriteFile(m_dir / "windata/go", "");
            ASSERT_TRUE(engine.ReadUntil("t:asked ", 120)) << engine.Err();
            if (c.body == everyFrame) {
                ASSERT_TRUE(engine.ReadUntil("t:asked 12\n", 120)) << engine.Err();
            }
            engine.Signal(SIGTERM);
            int endsAs = SIGTERM;
            // The line of the end still writing, unless every save failed on the lock before it.
            const bool said = !c.spinning && engine.ReadUntil(c.left, 60) && engine.ReadUntil("\n", 10);
            if (said) {
                if (c.letGo) {
                    close(lock);
                } else {
                    // SIGUSR1, which no shell sets aside for a job it starts in the background.
                    endsAs = SIGUSR1;
                    engine.Signal(SIGUSR1);
                }
            }
            int status = 0;
            double seconds = 0;
            ASSERT_TRUE(engine.WaitForEnd(60, status, seconds)) << engine.Err();
            if (!c.letGo || !said)
                close(lock);
            const std::string& err = engine.Err();
            const bool starved = err.find("backup: cannot lock the save folder") != std::string::npos;
            if (!c.spinning) {
                ASSERT_TRUE(said || starved) << "no line of the end still writing\n" << err;
            }
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == endsAs) << status << "\n" << err;
            const size_t last = err.rfind("t:asked ");
            ASSERT_NE(last, std::string::npos) << err;
            const std::string value = err.substr(last + 8, err.find('\n', last) - last - 8);
            const std::vector<std::string> slots = ReadSlots();
            // What the lines say is what the slots hold, starved or not: a slot named lost, or whose
            // save failed with its line, keeps what it held; every other holds the newest save.
            std::string names;
            size_t lostCount = 0;
            for (const char* form : {" save operation asked for is lost", " save operations asked for are lost"}) {
                const size_t at = err.find(form);
                if (at == std::string::npos)
                    continue;
                lostCount = std::strtoul(err.c_str() + err.rfind("orvek: ", at) + 7, nullptr, 10);
                const size_t list = err.find("): ", at) + 3;
                names = err.substr(list, err.find('\n', list) - list);
            }
            const std::set<size_t> failed = failedSlots(err);
            for (size_t slot = 0; slot < kSlots; ++slot) {
                SCOPED_TRACE("slot " + std::to_string(slot));
                const bool named = names.find(name(slot)) != std::string::npos;
                std::string holds = value + "," + value;
                if (named || failed.count(slot))
                    holds = "1,1";
                else if (c.body.rfind(oneSave, 0) == 0) // slot 0 alone was asked for
                    holds = slot == 0 ? "5,5" : "1,1";
                EXPECT_EQ(slots[slot], holds) << err;
            }
            EXPECT_EQ(names.find("load"), std::string::npos) << names;
            EXPECT_EQ(names.find(" more"), std::string::npos) << "every name fits the line\n" << names;
            size_t namedCount = names.empty() ? 0 : 1;
            for (size_t at = names.find(", "); at != std::string::npos; at = names.find(", ", at + 1))
                ++namedCount;
            EXPECT_EQ(namedCount, lostCount) << "the line names as many saves as it counts\n" << err;
            if (starved && attempt < 2)
                continue;
            if (starved)
                break;
            if (c.letGo) {
                EXPECT_EQ(err.find("lost"), std::string::npos) << err;
                EXPECT_EQ(slots, std::vector<std::string>(kSlots, value + "," + value)) << err;
                break;
            }
            if (*c.lost) {
                EXPECT_NE(err.find(c.lost), std::string::npos) << err;
                EXPECT_EQ(slots, std::vector<std::string>(kSlots, "1,1")) << err;
                break;
            }
            // The count said while the end wrote, the saves named when it lost them: with the lock
            // held nothing was written, so every slot is named (once, or twice when its save being
            // written and a newer one waiting are both lost), and every slot keeps its old save.
            const size_t leftLine = err.find(c.left);
            ASSERT_NE(leftLine, std::string::npos) << err;
            const size_t left = std::strtoul(err.c_str() + leftLine + std::strlen(c.left), nullptr, 10);
            EXPECT_GE(left, kSlots) << err;
            EXPECT_LE(left, kSlots + 1) << "one waiting per slot and the one being written\n" << err;
            EXPECT_EQ(lostCount, left) << err;
            for (size_t slot = 0; slot < kSlots; ++slot)
                EXPECT_NE(names.find(name(slot)), std::string::npos) << names;
            EXPECT_EQ(slots, std::vector<std::string>(kSlots, "1,1")) << err;
            break;
        }
    }
}

// The end does not wait behind reads whose result no script will take: a game that has asked for
// many reads (one packed document of some megabytes under hundreds of names, as a game prefetching
// its pictures does; read in a row on the worker its saves use too) asks for its saves and ends,
// by SIGTERM or by its scripts ending. The end comes within the test's bound, far below what the
// reads take (400 took tens of seconds here; these take minutes), and every save asked for is
// written. The bound is a busy machine's: four suites at once beside busy loops, an end has taken
// more than 8 s.
TEST_F(BackupEngine, TheEndDoesNotWaitBehindReadsNobodyTakes)
{
    constexpr int kReads = 2000;
    constexpr double kEndBound = 30.0; // seconds from the end's start to the process's
    PackLayout(4096);
    {
        std::vector<uint8_t> blob(4u << 20);
        uint32_t state = 12345;
        for (uint8_t& b : blob) {
            state = state * 1103515245u + 12345u;
            b = static_cast<uint8_t>(state >> 24);
        }
        PSBWriterValue root;
        root.Member("blob").SetResource(blob.data(), blob.size());
        PackDocument(root, "data/0/big.psb");
        // The scrambling follows the last part of the name: every link reads as the same file.
        for (int i = 1; i < kReads; ++i) {
            const std::filesystem::path folder = m_dir / "windata/data" / std::to_string(i);
            std::filesystem::create_directories(folder);
            std::filesystem::create_hard_link(m_dir / "windata/data/0/big.psb", folder / "big.psb");
        }
    }
    const std::string ask = "for (local i = 0; i < " + std::to_string(kReads) +
                            "; i++) Resource().loadRaw(\"data/\" + i + \"/big.psb\");\n"
                            "saveAll(7);\n"
                            "print(\"t:asked\\n\");\n";
    struct Case {
        const char* name;
        const char* then;
        int signal;
    };
    const Case kCases[] = {
        {"SIGTERM", "while (true) wait(0);\n", SIGTERM},
        {"the scripts end", "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "Documents");
        PackGame(ask + c.then);
        EngineProcess engine(m_dir, EngineCommand(Home() + " SDL_AUDIODRIVER=dummy ORVEK_TEST_FRAMES=100000000"));
        ASSERT_TRUE(engine.ReadUntil("t:asked\n", 120)) << engine.Err();
        const auto asked = std::chrono::steady_clock::now();
        if (c.signal)
            engine.Signal(c.signal);
        int status = 0;
        double afterSignal = 0;
        const bool ended = engine.WaitForEnd(kEndBound, status, afterSignal);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        ASSERT_TRUE(ended) << "no end within " << kEndBound << " s\n" << engine.Err();
        std::printf("%s: the end took %.2f s\n", c.name, seconds); // the figure, in the test's log
        EXPECT_LE(seconds, kEndBound);
        if (c.signal)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status << "\n" << engine.Err();
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << engine.Err();
        // Every save asked for was written whole: the data file of a keyed 4,096-byte record and
        // its meta file, in each slot (that such slots load back, the tests above show).
        const std::filesystem::path folder = SaveFolder();
        for (size_t i = 0; i < kSlots; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "data_%03zu_%04zu.bin", i, i);
            std::error_code error;
            EXPECT_EQ(std::filesystem::file_size(folder / name, error), 4096u + 16u) << name;
            name[0] = 'm', name[1] = 'e', name[2] = 't', name[3] = 'a';
            EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
        }
    }
}

} // namespace
