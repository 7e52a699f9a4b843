// The web data folder against a race: a subfolder is swapped again and again with a link to a
// folder outside (renameat2 with RENAME_EXCHANGE, an absolute and a relative link in turn) while
// downloads, moves, deletes, folder creation, stats, digests and listings run in it. Nothing outside
// may change and no size, time or digest of an outside file may be answered, whichever way names
// are looked up beneath the folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <thread>

#include "src/core/WWWTask/WWWObject.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MFileServices.h"
#include "tests/www/WWWTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Outside files are older than anything the test makes and larger than any inside file, so an
// answer about one of them is recognised by its size, its time or its digest.
constexpr int64_t kOutsideTime = 978307200; // 2001-01-01
constexpr int64_t kOutsideSizeFloor = 1000;
// Each round runs for its time, but at least its fewest iterations (on a slow machine too) and at
// most its most.
constexpr int kMinIterations = 20;
constexpr int kMaxIterations = 4000;
constexpr auto kRoundTime = std::chrono::milliseconds(1500);

struct Entry {
    bool folder = false;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    std::string bytes;
    bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>; // "" is the folder itself

// The bytes of a file, read without following a link at its name; empty when it cannot be read.
std::string ReadAll(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(got));
    close(fd);
    return bytes;
}

void WriteAll(int folder, const char* name, const std::string& bytes)
{
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// Every entry under `root` (the folder itself as ""): kind, size, time and bytes. Links are taken
// as they are, never followed.
void Take(const std::string& root, const std::string& name, Snapshot& snapshot)
{
    const std::string path = name.empty() ? root : root + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return;
    Entry& entry = snapshot[name];
    entry.folder = S_ISDIR(info.st_mode);
    entry.size = entry.folder ? 0 : static_cast<int64_t>(info.st_size);
    entry.modifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    if (S_ISREG(info.st_mode))
        entry.bytes = ReadAll(path);
    if (!entry.folder)
        return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (const dirent* item = readdir(dir)) {
        if (std::string_view(item->d_name) != "." && std::string_view(item->d_name) != "..")
            names.emplace_back(item->d_name);
    }
    closedir(dir);
    for (const std::string& child : names)
        Take(root, name.empty() ? child : name + "/" + child, snapshot);
}

Snapshot Take(const std::string& root)
{
    Snapshot snapshot;
    Take(root, std::string(), snapshot);
    return snapshot;
}

void SetTime(const std::string& path, int64_t modifiedNs)
{
    const timespec times[2] = {{modifiedNs / 1000000000, modifiedNs % 1000000000},
                               {modifiedNs / 1000000000, modifiedNs % 1000000000}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Puts the outside folder back as `pristine` had it, times included (folders last, deepest first).
void Restore(const std::string& root, const Snapshot& pristine)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(root, error))
        fs::remove_all(item.path(), error);
    for (const auto& [name, entry] : pristine) {
        if (name.empty())
            continue;
        const std::string path = root + "/" + name;
        if (entry.folder)
            fs::create_directories(path, error);
        else
            WriteAll(AT_FDCWD, path.c_str(), entry.bytes);
    }
    for (auto it = pristine.rbegin(); it != pristine.rend(); ++it)
        SetTime(it->first.empty() ? root : root + "/" + it->first, it->second.modifiedNs);
}

// The inside subfolder, reached through its own descriptor: it keeps its identity whatever name
// it has at the moment, so the test's own writes never go through the swapped name.
class InsideFolder {
public:
    explicit InsideFolder(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~InsideFolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }
    void Put(const char* name, const std::string& bytes) const { WriteAll(m_fd, name, bytes); }
    void Remove(const char* name, bool folder = false) const { unlinkat(m_fd, name, folder ? AT_REMOVEDIR : 0); }

private:
    int m_fd;
};

struct Escapes {
    int outsideChanged = 0; // moved in or out, deleted, written or a folder made outside
    int movedIn = 0;        // an outside file arrived in the web data folder
    int tagRead = 0;        // an outside side file's tag was sent
    int statAnswered = 0;
    int digestAnswered = 0;
    int listed = 0;
    int Total() const { return outsideChanged + movedIn + tagRead + statAnswered + digestAnswered + listed; }
};

struct RoundFigures {
    int iterations = 0;
    long swaps = 0;
    int insideAnswers = 0; // queries answered about the inside file: the operations did run
    double seconds = 0;
    Escapes escapes;
};

std::string Hex(const std::array<uint8_t, 16>& digest) { return MD5ToHex(digest.data()); }

std::string Md5Of(const std::string& bytes)
{
    std::array<uint8_t, 16> digest{};
    MD5Digest(bytes.data(), bytes.size(), digest.data());
    return Hex(digest);
}

// One round: the swapping thread against the operations, until the iteration or time limit.
RoundFigures RunRound(const std::string& web, const std::string& outside, const Snapshot& pristine)
{
    const std::string outsideVictim = pristine.at("victim.bin").bytes;
    const std::string outsideVictimDigest = Md5Of(outsideVictim);
    const std::string outsideMovedBytes = pristine.at("out.bin").bytes;
    InsideFolder inside(web + "/sub");
    EXPECT_TRUE(inside.IsOpen());

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        const int root = open(web.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const char* links[] = {"absolute-link", "absolute-link", "relative-link", "relative-link"};
        for (size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            if (renameat2(root, "sub", root, links[i % 4], RENAME_EXCHANGE) == 0)
                swaps.fetch_add(1, std::memory_order_relaxed);
        }
        close(root);
    });

    RoundFigures figures;
    Escapes& escapes = figures.escapes;
    const auto start = std::chrono::steady_clock::now();
    for (; figures.iterations < kMaxIterations &&
           (figures.iterations < kMinIterations || std::chrono::steady_clock::now() - start < kRoundTime);
         ++figures.iterations) {
        inside.Put("victim.bin", "in");
        inside.Put("a.bin", "ia");
        inside.Put("del.bin", "id");
        inside.Put("out.bin", "io");
        for (const char* name : {"b.bin", "top.bin", "made/x.bin", "dlnew/f.bin", "dlnew/f.bin.etag"})
            inside.Remove(name);
        inside.Remove("made", true);
        inside.Remove("dlnew", true);
        WriteAll(AT_FDCWD, (web + "/top.bin").c_str(), "t");
        WriteAll(AT_FDCWD, (web + "/top2.bin").c_str(), "u");
        unlink((web + "/in.bin").c_str());

        // Moves (within the subfolder, out of it, into it, into a folder made for it) and a delete.
        WWWObject::MoveFile("sub/a.bin", "sub/b.bin");
        WWWObject::MoveFile("sub/b.bin", "sub/a.bin");
        WWWObject::MoveFile("sub/out.bin", "in.bin");
        escapes.movedIn += ReadAll(web + "/in.bin") == outsideMovedBytes ? 1 : 0;
        WWWObject::MoveFile("top.bin", "sub/top.bin");
        WWWObject::MoveFile("top2.bin", "sub/made/x.bin");
        WWWObject::DeleteFile("sub/del.bin");
        FileInfoDelete(MFileInfo("sub/del.bin"), kBaseDirectoryWebData);

        // Downloads: a resumed one whose side file is read, and one into a folder made for it.
        for (const char* path : {"sub/dl.bin", "sub/dlnew/f.bin"}) {
            MFakeHttpTransport fake;
            SetHttpTransport(&fake);
            fake.Push({true, 200, {{"ETag", "\"inside\""}}, {"fresh"}});
            WWWObject request;
            request.Get("http://127.0.0.1/f", path);
            SetHttpTransport(nullptr);
            for (const MHttpRequest& sent : fake.Requests()) {
                for (const std::string& line : sent.headers)
                    escapes.tagRead += line.find("outside") != std::string::npos ? 1 : 0;
            }
        }

        // The queries: stat, digest (both through FileInfo and through WWW) and a listing.
        auto outsideAnswer = [&](const MFileInfo& r) {
            return r.size >= kOutsideSizeFloor || r.modified.time == kOutsideTime;
        };
        MFileInfo stat("sub/victim.bin");
        if (FileInfoFetchStat(stat, kBaseDirectoryWebData) == kBaseDirectoryWebData) {
            escapes.statAnswered += outsideAnswer(stat) ? 1 : 0;
            figures.insideAnswers += outsideAnswer(stat) ? 0 : 1;
        }
        MFileInfo digest("sub/victim.bin");
        if (FileInfoGetMD5(digest, kBaseDirectoryWebData) == kBaseDirectoryWebData)
            escapes.digestAnswered += Hex(digest.md5) == outsideVictimDigest ? 1 : 0;
        MFileInfo info;
        if (WWWObject::GetFileInfo("sub/victim.bin", info)) {
            escapes.statAnswered += outsideAnswer(info) ? 1 : 0;
            if (WWWObject::ComputeFileMD5(info))
                escapes.digestAnswered += Hex(info.md5) == outsideVictimDigest ? 1 : 0;
        }
        MFileInfo folder;
        folder.SetFolder("sub");
        std::vector<MFileInfo> listed;
        FileInfoListFolder(folder, kBaseDirectoryWebData, listed);
        for (const MFileInfo& r : listed)
            escapes.listed += r.name == "only-outside.bin" || outsideAnswer(r) ? 1 : 0;

        // Anything outside changed is counted and put back, so that later escapes show too.
        if (Take(outside) != pristine) {
            ++escapes.outsideChanged;
            Restore(outside, pristine);
        }
    }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop.store(true);
    swapper.join();
    figures.swaps = swaps.load();
    // Leave the real folder at its own name for the next round.
    struct stat info {};
    if (lstat((web + "/sub").c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        for (const char* link : {"absolute-link", "relative-link"}) {
            if (lstat((web + "/" + link).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                renameat2(AT_FDCWD, (web + "/sub").c_str(), AT_FDCWD, (web + "/" + link).c_str(), RENAME_EXCHANGE);
        }
    }
    return figures;
}

// Folders in memory where the system has them: on a disk, file operations cost milliseconds each
// and the race would see far fewer rounds in its time.
std::string RaceParentFolder()
{
    struct stat info {};
    if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return fs::temp_directory_path().string();
}

TEST(WebDataRace, ASubfolderSwappedForALinkOutsideNeverLeadsThere)
{
    WebDataFolder web(RaceParentFolder());
    WebDataFolder outside(RaceParentFolder());
    SetWebDataDirectory(web.Root() + "/");
    outside.Write("victim.bin", std::string(1000, 'v'));
    outside.Write("a.bin", std::string(1001, 'a'));
    outside.Write("b.bin", std::string(1002, 'b'));
    outside.Write("del.bin", std::string(1003, 'd'));
    outside.Write("out.bin", std::string(1004, 'o'));
    outside.Write("dl.bin", std::string(1005, 'l'));
    outside.Write("dl.bin.etag", "\"outside\"");
    outside.Write("only-outside.bin", std::string(1006, 'x'));
    outside.Write("deep/inner.bin", std::string(1007, 'i'));
    for (const auto& item : fs::recursive_directory_iterator(outside.Root()))
        SetTime(item.path().string(), kOutsideTime * 1000000000);
    SetTime(outside.Root(), kOutsideTime * 1000000000);
    const Snapshot pristine = Take(outside.Root());

    fs::create_directory(web.Path("sub"));
    fs::create_directory_symlink(outside.Root(), web.Path("absolute-link"));
    fs::create_directory_symlink("../" + fs::path(outside.Root()).filename().string(), web.Path("relative-link"));
    ASSERT_TRUE(fs::is_directory(web.Path("relative-link/deep")));

    struct Round {
        const char* name;
        MBeneathLookup lookup;
    };
    const Round rounds[] = {{"kernel lookup (openat2)", MBeneathLookup::Kernel},
                            {"component walk", MBeneathLookup::ComponentWalk}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        SetBeneathLookup(round.lookup);
        const RoundFigures f = RunRound(web.Root(), outside.Root(), pristine);
        SetBeneathLookup(MBeneathLookup::Kernel);
        const Escapes& e = f.escapes;
        std::printf(
            "%s%s: %d iterations in %.2f s, %ld swaps, %d inside answers; escapes: %d outside changes, "
            "%d moved in, %d tags read, %d stats, %d digests, %d listed\n",
            round.name,
            round.lookup == MBeneathLookup::Kernel && !BeneathKernelLookupAvailable()
                ? " (unavailable here: component walk)"
                : "",
            f.iterations, f.seconds, f.swaps, f.insideAnswers, e.outsideChanged, e.movedIn, e.tagRead, e.statAnswered,
            e.digestAnswered, e.listed);
        EXPECT_EQ(e.Total(), 0);
        EXPECT_EQ(Take(outside.Root()), pristine);
        // The race ran: the folder was swapped throughout and the operations reached the inside file.
        EXPECT_GT(f.swaps, f.iterations);
        EXPECT_GT(f.insideAnswers, 0);
    }
}

} // namespace
