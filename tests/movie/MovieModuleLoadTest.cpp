// The frame never waits for the FFmpeg module's load. A movie's decode thread loads the module
// when its linger has run out, and while the C library's loader relocates it no thread can be
// made anywhere in the process: the main thread makes none for a movie. The load here waits at
// a gate the test opens (LoadGate.c), so the loader is busy for as long as the test looks, not
// for as long as a machine happens to take.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/core/display/MFakeDisplayDevice.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/movie/MMoviePlayer.h"
#include "src/core/task/MBgTask.h"
#include "src/win/movie/MFFmpegMovieSource.h"
#include "tools/moviegen/MovieFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Hang margins only: what the test proves is counted, not timed.
constexpr auto kHangMargin = std::chrono::seconds(60);

template <class F>
bool UpdateUntil(F done, MMoviePlayer& a, MMoviePlayer& b)
{
    for (const Clock::time_point until = Clock::now() + kHangMargin; !done();) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        a.Update();
        b.Update();
    }
    return true;
}

// The module's load held at the gate until Open(), or until the test's margin has passed (then
// the main thread waited for it: the watch opens the gate so that the test ends, and says so).
class LoadGate {
public:
    LoadGate()
    {
        m_ok = pipe(m_toLoad) == 0 && pipe(m_fromLoad) == 0;
        setenv("ORVEK_LOAD_GATE", (std::to_string(m_toLoad[0]) + " " + std::to_string(m_fromLoad[1])).c_str(), 1);
        setenv("ORVEK_LOAD_GATE_MODULE", ORVEK_TEST_FFMPEG_MODULE, 1);
        // Made before the load begins: no thread can be made while it waits.
        m_watch = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_changed.wait_for(lock, kHangMargin, [this] { return m_mainDone; })) {
                m_openedByWatch = true;
                lock.unlock();
                Open();
            }
        });
    }
    ~LoadGate()
    {
        MainDone();
        Open();
        m_watch.join();
        unsetenv("ORVEK_LOAD_GATE");
        unsetenv("ORVEK_LOAD_GATE_MODULE");
        for (int fd : {m_toLoad[0], m_toLoad[1], m_fromLoad[0], m_fromLoad[1]})
            close(fd);
    }
    bool Ok() const { return m_ok; }
    // True once the load waits at the gate (false past the margin).
    bool LoadWaits()
    {
        pollfd waiting{m_fromLoad[0], POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(kHangMargin).count())) != 1)
            return false;
        char byte = 0;
        return read(m_fromLoad[0], &byte, 1) == 1;
    }
    // Lets the load go on, and any later load of the module in this case too.
    void Open()
    {
        if (m_opened.exchange(true))
            return;
        const char bytes[16] = {};
        ssize_t written;
        do
            written = write(m_toLoad[1], bytes, sizeof bytes);
        while (written < 0 && errno == EINTR);
    }
    bool IsOpen() const { return m_opened.load(); }
    // The main thread is through the calls under test: the watch lets the gate be.
    void MainDone()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mainDone = true;
        m_changed.notify_all();
    }
    bool OpenedByWatch()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openedByWatch;
    }

private:
    int m_toLoad[2] = {-1, -1}, m_fromLoad[2] = {-1, -1};
    bool m_ok = false;
    std::atomic<bool> m_opened{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_mainDone = false;
    bool m_openedByWatch = false;
    std::thread m_watch;
};

// A folder of the case's own for its movies, searched first, with the FFmpeg source installed;
// taken down with the module's path and the source at the case's end.
class MovieFolder {
public:
    explicit MovieFolder(const std::string& name)
        : m_path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(m_path);
        SetFirstSearchDirectory(m_path.string() + "/");
        InstallFFmpegMovieSource();
    }
    ~MovieFolder()
    {
        SetFFmpegModulePath("");
        SetFFmpegModuleLinger(std::chrono::milliseconds(0));
        SetMovieSourceFactory(nullptr);
        ResetSearchDirectories();
        std::filesystem::remove_all(m_path);
    }
    bool Write(const char* name) const
    {
        return WriteMovieFixture((m_path / name).string(), MovieFixtureKind::Mpeg1, 10);
    }

private:
    std::filesystem::path m_path;
};

// The runs stopped have ended (their threads joined by the maker).
bool RunsLetGoHaveEnded()
{
    for (const Clock::time_point until = Clock::now() + kHangMargin; MMoviePlayback::CountEndingRuns() > 0;) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool LetGoOfTheModule()
{
    for (const Clock::time_point until = Clock::now() + kHangMargin; IsFFmpegModuleLoaded();) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A movie played once the module's linger has run out loads the module on its decode thread;
// meanwhile the main thread plays another movie, which needs a thread of its own: a second
// layer's movie in the same frame or in the next, or the same layer's movie played again. Each
// main-thread call returns while the load still waits at the gate; once it goes on, the movies
// asked for play to their ends.
TEST(MovieModuleLoad, TheMainThreadMakesNoThreadWhileTheModuleLoads)
{
    const MovieFolder folder("orvek-movie-load");
    ASSERT_TRUE(folder.Write("a.mpg"));
    ASSERT_TRUE(folder.Write("b.mpg"));
    enum class Second { OtherLayerSameFrame, OtherLayerNextFrame, SameLayerAgain };
    const struct Case {
        const char* name;
        Second second;
    } cases[] = {
        {"a second layer's movie in the same frame", Second::OtherLayerSameFrame},
        {"a second layer's movie in the next frame", Second::OtherLayerNextFrame},
        {"the same layer's movie played again", Second::SameLayerAgain},
    };
    SetFFmpegModuleLinger(std::chrono::milliseconds(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The linger has run out: the module is not loaded.
        ASSERT_TRUE(LetGoOfTheModule());
        LoadGate gate;
        ASSERT_TRUE(gate.Ok());
        SetFFmpegModulePath(ORVEK_TEST_LOAD_GATE);
        MFakeDisplayDevice deviceA(640, 480), deviceB(640, 480);
        MMoviePlayer a(&deviceA, nullptr), b(&deviceB, nullptr);
        a.Play("a.mpg");
        if (c.second == Second::OtherLayerSameFrame)
            b.Play("b.mpg");
        a.Update(); // a's thread is asked for: it loads the module
        b.Update();
        ASSERT_TRUE(gate.LoadWaits()) << "the module's load did not begin";
        switch (c.second) {
        case Second::OtherLayerSameFrame: break;
        case Second::OtherLayerNextFrame: b.Play("b.mpg"); break;
        case Second::SameLayerAgain: a.Play("b.mpg"); break;
        }
        for (int frame = 0; frame < 10; ++frame) {
            a.Update();
            b.Update();
        }
        gate.MainDone();
        EXPECT_FALSE(gate.OpenedByWatch()) << "the main thread waited for the module's load";
        EXPECT_FALSE(gate.IsOpen());
        EXPECT_TRUE(a.IsPlaying());
        EXPECT_EQ(b.IsPlaying(), c.second != Second::SameLayerAgain);
        gate.Open();
        ASSERT_TRUE(UpdateUntil([&] { return !a.IsPlaying() && !b.IsPlaying(); }, a, b));
        // Both movies asked for played: the one loading the module and the one asked for meanwhile.
        ASSERT_FALSE(deviceA.uploads.empty());
        EXPECT_EQ(deviceA.uploads.back().bytes.size(), 16u * 16u * 4u);
        if (c.second != Second::SameLayerAgain) {
            ASSERT_FALSE(deviceB.uploads.empty());
            EXPECT_EQ(deviceB.uploads.back().bytes.size(), 16u * 16u * 4u);
        }
        a.Stop();
        b.Stop();
        ASSERT_TRUE(RunsLetGoHaveEnded());
    }
    ASSERT_TRUE(LetGoOfTheModule());
}

// The same load, while a game's requests wait behind busy request workers: the pool grows on the
// main thread by a thread for each task left waiting, and the threads are handed to the thread
// maker, so the frame's hook returns while the load still holds the loader; once it goes on, the
// threads are made and every task starts.
TEST(MovieModuleLoad, TheRequestWorkersGrowWithoutTheMainThreadWaitingForTheLoad)
{
    const MovieFolder folder("orvek-request-load");
    ASSERT_TRUE(folder.Write("a.mpg"));
    // The four workers, as the game's start-up makes them, and the pool with its first threads,
    // made before the load (its first need makes them at once).
    MBgTaskManager::CreateAll();
    MBgTaskManager& pool = MBgTaskManager::Get(MBgTaskManager::kRequestWorkers);
    const size_t first = pool.GetThreadCount();
    constexpr size_t kLeftWaiting = 2;

    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        size_t started = 0;
        bool released = false;
        void Work()
        {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait_for(lock, kHangMargin, [this] { return released; });
        }
        size_t Started()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return started;
        }
    } held;
    std::vector<std::unique_ptr<MBgCallTask0<Held>>> tasks;

    SetFFmpegModuleLinger(std::chrono::milliseconds(0));
    ASSERT_TRUE(LetGoOfTheModule());
    {
        LoadGate gate;
        ASSERT_TRUE(gate.Ok());
        SetFFmpegModulePath(ORVEK_TEST_LOAD_GATE);
        MFakeDisplayDevice device(640, 480);
        MMoviePlayer player(&device, nullptr);
        player.Play("a.mpg");
        player.Update(); // the movie's thread is asked for: it loads the module
        ASSERT_TRUE(gate.LoadWaits()) << "the module's load did not begin";
        for (size_t i = 0; i < first + kLeftWaiting; ++i) {
            tasks.push_back(std::make_unique<MBgCallTask0<Held>>(MBgTaskManager::kRequestWorkers, &held, &Held::Work));
            tasks.back()->Update(); // queued, as its first update does
        }
        pool.OnPostLoop(); // the frame's hook: grows the pool by the tasks left waiting
        for (int frame = 0; frame < 10; ++frame)
            player.Update();
        gate.MainDone();
        EXPECT_FALSE(gate.OpenedByWatch()) << "the main thread waited for the module's load";
        EXPECT_FALSE(gate.IsOpen());
        EXPECT_EQ(pool.GetThreadCount(), first + kLeftWaiting);
        {
            // The pool's first threads were made before the load: they took their tasks.
            std::unique_lock<std::mutex> lock(held.mutex);
            EXPECT_TRUE(held.changed.wait_for(lock, kHangMargin, [&] { return held.started >= first; }));
        }
        gate.Open();
        {
            // Made once the load went on: every task has a thread.
            std::unique_lock<std::mutex> lock(held.mutex);
            EXPECT_TRUE(held.changed.wait_for(lock, kHangMargin, [&] { return held.started == tasks.size(); }));
            held.released = true;
            held.changed.notify_all();
        }
        tasks.clear(); // each waits for its Work
        player.Stop();
        ASSERT_TRUE(RunsLetGoHaveEnded());
    }
    ASSERT_TRUE(LetGoOfTheModule());
}

} // namespace
