// The table of ends: a game (SaveEndGame.cpp, the engine's end with its saves) asks for a save of
// every slot and is told to end; what the end's lines say is checked against what the next start
// reads from each slot. The rows cross how the main thread is (still coming back to its frames,
// so that the end writes the saves, or stuck in a script, so that the watch ends it), the disk (a
// plain one; one whose save folder another process holds locked; one whose every commit, the data
// file's rename, takes 1.5 s) and how many saves the lines have to name. Every row runs side by
// side with the others, each game in a folder of its own.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/backup/BackupTestSupport.h"
#include "tests/host/EngineRunSupport.h"

namespace {

using namespace backup_test;

// What the end's lines said: how many saves were left while it wrote them, and which it lost.
struct EndLines {
    long left = -1;                 // "the game is still writing N save(s)": none said
    long lost = -1;                 // "N save operation(s) asked for are lost": none said
    std::vector<std::string> named; // the names said whole
    long more = 0;                  // "and N more"
    std::string lostLine;
};

EndLines ReadEndLines(const std::string& err)
{
    EndLines lines;
    std::smatch match;
    if (std::regex_search(err, match, std::regex("orvek: the game is still writing ([0-9]+) saves? it asked for")))
        lines.left = std::stol(match[1]);
    const std::regex lostLine(
        "orvek: ([0-9]+) save operations? asked for (?:is|are) lost \\(their slots keep what "
        "they held\\): ([^\n]*)\n");
    if (!std::regex_search(err, match, lostLine))
        return lines;
    lines.lost = std::stol(match[1]);
    lines.lostLine = match[0];
    std::string list = match[2];
    const std::regex more("(?:, )?and ([0-9]+) more$");
    if (std::regex_search(list, match, more)) {
        lines.more = std::stol(match[1]);
        list = list.substr(0, static_cast<size_t>(match.position(0)));
    }
    std::istringstream names(list);
    for (std::string name; std::getline(names, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        lines.named.push_back(name);
    }
    return lines;
}

// What the next start reads from each slot of segment 0 in `base`'s save folder: 1 or 2 (the
// record's value), 0 for a slot that does not load whole.
std::vector<int> SlotsRead(const std::string& base, int slots)
{
    UseFolderSettings();
    AppSettings().backupBasePath = base;
    MBackupManager manager;
    manager.SetEnableMetaData(true);
    Record record(64);
    MBackupSegment* segment = manager.AddSegment(&record.record, slots);
    manager.InitTask(); // settles what a save cut off by the end left
    std::vector<int> values;
    for (int slot = 0; slot < slots; ++slot) {
        segment->fileId = slot;
        record.Fill(0xEE);
        segment->LoadTask(segment->TakeCallFields());
        const std::vector<uint8_t> bytes = record.Bytes();
        const bool whole =
            segment->success && std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == bytes[0]; });
        values.push_back(whole ? bytes[0] : 0);
    }
    return values;
}

std::string SlotName(int slot)
{
    char name[48];
    std::snprintf(name, sizeof name, "save of data_000_%04d.bin", slot);
    return name;
}

enum class Disk { kPlain, kLocked, kSlowRename };

struct Row {
    const char* name;
    bool stuck; // the main thread never comes back: the watch ends the game
    Disk disk;
    int slots;
    // The lost-saves line as it must read, for a row whose end loses every save ("" otherwise).
    std::string lostText;
};

// The names of slots 0 .. count - 1, ", " between them.
std::string Names(int count)
{
    std::string names;
    for (int slot = 0; slot < count; ++slot)
        names += (slot ? ", " : "") + SlotName(slot);
    return names;
}

std::string LostLine(int count, const std::string& list)
{
    return "orvek: " + std::to_string(count) + " save operation" + (count == 1 ? "" : "s") + " asked for " +
           (count == 1 ? "is" : "are") + " lost (their slots keep what they held): " + list + "\n";
}

// A row as it runs.
struct Game {
    const Row* row = nullptr;
    std::filesystem::path base;
    std::unique_ptr<EngineProcess> process;
    int lock = -1;
    int step = 0;           // 0 started, 1 ready, 2 asked and signalled, 3 second signal given or none
    std::string committing; // the save whose commit was under way at the second signal
    int endsAs = SIGTERM;
};

TEST(BackupEnd, WhatTheEndSaysIsWhatTheSlotsHold)
{
    constexpr double kRunSeconds = 120; // a hang margin: each row takes some seconds
    // A line naming 14 saves whole takes 376 of the 399 bytes a line may name; the 15th is counted.
    const Row kRows[] = {
        {"the end writes them, a plain disk", false, Disk::kPlain, 32, ""},
        {"a stuck script, a plain disk", true, Disk::kPlain, 32, ""},
        {"the end writes them, a locked folder, 1 save", false, Disk::kLocked, 1, LostLine(1, SlotName(0))},
        {"the end writes them, a locked folder, 14 saves", false, Disk::kLocked, 14, LostLine(14, Names(14))},
        {"the end writes them, a locked folder, 15 saves", false, Disk::kLocked, 15,
         LostLine(15, Names(14) + ", and 1 more")},
        {"the end writes them, a locked folder, 32 saves", false, Disk::kLocked, 32,
         LostLine(32, Names(14) + ", and 18 more")},
        {"a stuck script, a locked folder, 15 saves", true, Disk::kLocked, 15,
         LostLine(15, Names(14) + ", and 1 more")},
        // Commits of 1.5 s each: 3 s after the signal, a save whose commit starts then has others
        // behind it.
        {"the end writes them, commits of 1.5 s", false, Disk::kSlowRename, 6, ""},
        {"a stuck script, commits of 1.5 s", true, Disk::kSlowRename, 4, ""},
    };
    char pattern[] = "/tmp/orvek-backup-end-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    const std::string game = std::string(ORVEK_BINARY_DIR) + "/tests/backup/save_end_game";
    std::vector<const Row*> rows;
    for (const Row& row : kRows) {
        if (!row.stuck || kSignalsReachAStuckMainThread)
            rows.push_back(&row);
    }
    std::vector<Game> games(rows.size());
    for (size_t i = 0; i < games.size(); ++i) {
        Game& g = games[i];
        g.row = rows[i];
        g.base = root / ("game" + std::to_string(i));
        std::filesystem::create_directories(g.base);
        const char* disk = g.row->disk == Disk::kSlowRename ? "slow-rename" : "plain";
        g.process = std::make_unique<EngineProcess>(g.base, "'" + game + "' '" + g.base.string() + "' " +
                                                                std::to_string(g.row->slots) + " " + disk + " " +
                                                                (g.row->stuck ? "stuck" : "writing"));
    }
    // Each game is driven on as its lines come, all side by side.
    const auto started = std::chrono::steady_clock::now();
    for (size_t done = 0; done < games.size();) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > kRunSeconds) {
            for (const Game& g : games)
                ADD_FAILURE() << g.row->name << ": step " << g.step << "\n" << g.process->Err();
            FAIL() << "the games did not come to their ends";
        }
        done = 0;
        for (Game& g : games) {
            EngineProcess& p = *g.process;
            // What each game has said since, read without waiting (a text it never says).
            p.ReadUntil(std::string(1, '\0'), 0);
            if (g.step == 0 && p.ReadUntil("ready\n", 0)) {
                if (g.row->disk == Disk::kLocked) {
                    // Another process's lock, as a second copy of the game or a backup tool holds it.
                    g.lock = open((g.base / "savedata").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    ASSERT_GE(g.lock, 0);
                    ASSERT_EQ(flock(g.lock, LOCK_EX), 0);
                }
                WriteFile(g.base / "go", "");
                g.step = 1;
            } else if (g.step == 1 && p.ReadUntil("asked ", 0) && p.ReadUntil("\n", 0)) {
                p.Signal(SIGTERM);
                g.step = 2;
            } else if (g.step == 2) {
                if (g.row->stuck || g.row->disk == Disk::kPlain) {
                    g.step = 3;
                } else if (g.row->disk == Disk::kLocked && p.ReadUntil("orvek: the game is still writing", 0)) {
                    g.endsAs = SIGUSR1;
                    p.Signal(SIGUSR1);
                    g.step = 3;
                } else if (g.row->disk == Disk::kSlowRename && p.ReadUntil("orvek: the game is still writing", 0)) {
                    // The second signal as a commit starts (a rename said after that line, not yet
                    // done): it has most of its 1.5 s still to go.
                    const std::string& err = p.Err();
                    const size_t at = err.rfind("renaming ");
                    if (at != std::string::npos && at > err.find("orvek: the game is still writing")) {
                        const std::string name = err.substr(at + 9, err.find('\n', at) - at - 9);
                        if (err.find("renamed " + name, at) == std::string::npos) {
                            g.committing = name;
                            g.endsAs = SIGUSR1;
                            p.Signal(SIGUSR1);
                            g.step = 3;
                        }
                    }
                }
            }
            done += g.step == 3 ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (Game& g : games) {
        SCOPED_TRACE(g.row->name);
        int status = 0;
        double seconds = 0;
        ASSERT_TRUE(g.process->WaitForEnd(kRunSeconds, status, seconds)) << g.process->Err();
        if (g.lock >= 0)
            close(g.lock);
        const std::string& err = g.process->Err();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == g.endsAs) << status << "\n" << err;
        const EndLines lines = ReadEndLines(err);
        const std::vector<int> slots = SlotsRead(g.base.string(), g.row->slots);
        // Every slot loads whole: the old record or the new.
        std::set<std::string> kept; // the slots that hold the old record
        for (int slot = 0; slot < g.row->slots; ++slot) {
            EXPECT_TRUE(slots[slot] == 1 || slots[slot] == 2) << "slot " << slot << ": " << slots[slot] << "\n" << err;
            if (slots[slot] == 1)
                kept.insert(SlotName(slot));
        }
        // What the lines say is what the disk holds: the saves lost are exactly those whose slots
        // keep the old record, each name said whole and those past the line's room counted.
        const long lost = lines.lost < 0 ? 0 : lines.lost;
        EXPECT_EQ(static_cast<size_t>(lost), kept.size()) << err;
        EXPECT_EQ(static_cast<long>(lines.named.size()) + lines.more, lost) << lines.lostLine;
        for (const std::string& name : lines.named)
            EXPECT_TRUE(kept.count(name)) << name << " is named lost, yet its slot holds the new save\n" << err;
        EXPECT_EQ(std::set<std::string>(lines.named.begin(), lines.named.end()).size(), lines.named.size())
            << lines.lostLine;
        // An end that does not wait for the saves names them before it ends; one that writes them
        // loses none.
        if (!g.row->stuck && g.row->disk == Disk::kPlain) {
            EXPECT_EQ(lines.lost, -1) << err;
        }
        if (!g.row->lostText.empty()) {
            EXPECT_EQ(lines.lostLine, g.row->lostText) << err;
            if (!g.row->stuck) {
                EXPECT_EQ(lines.left, g.row->slots) << "every save was still left 3 s after the signal\n" << err;
            }
        }
        if (g.row->stuck) {
            EXPECT_NE(err.find("orvek: the game has not ended within 3 s of SIGTERM: its main thread does not come "
                               "back to the frame loop from a script"),
                      std::string::npos)
                << err;
        }
        // The commit under way at the second signal was waited for: it is written, and not named.
        if (!g.committing.empty()) {
            const int slot = std::atoi(g.committing.c_str() + 9);
            EXPECT_EQ(slots[slot], 2) << g.committing << "\n" << err;
            EXPECT_FALSE(kept.count(SlotName(slot))) << err;
            EXPECT_GE(lines.lost, 1) << "the saves behind it are lost\n" << err;
            const size_t renamed = err.find("renamed " + g.committing);
            EXPECT_LT(renamed, err.find("save operation")) << "the end's line came before the commit ended\n" << err;
        }
    }
    std::filesystem::remove_all(root);
}

} // namespace
