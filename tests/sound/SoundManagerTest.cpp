// The sound manager's closing sequence and file bookkeeping, and the hook table.
#include <gtest/gtest.h>

#include <memory>

#include "src/core/sound/MSound.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"

namespace {

// Counters shared between a test and its fake file. The fake holds only a reference, so the test
// can still read them after the manager has deleted the file.
struct FileLog {
    int updates = 0;
    int unloads = 0;
    bool deleted = false;
    bool idle = false;
};

// Writes each call the manager makes into its FileLog. IsIdle returns the flag the test sets, so
// the test chooses when an unloading file may be deleted. The destructor sets deleted, which shows
// when the manager has released ownership.
class FakeSoundFile : public MSound::SoundConfig {
public:
    explicit FakeSoundFile(FileLog& log) : m_log(log) {}
    ~FakeSoundFile() override { m_log.deleted = true; }
    void Update() override { ++m_log.updates; }
    void BeginUnload() override { ++m_log.unloads; }
    bool IsIdle() override { return m_log.idle; }

private:
    FileLog& m_log;
};

// Counts each Update into the caller's counter and sets the caller's flag when destroyed, so a
// test can see a fade being stepped and then being dropped by the manager.
class FadeTask : public MTask {
public:
    explicit FadeTask(bool& deleted, int& steps) : m_deleted(deleted), m_steps(steps) {}
    ~FadeTask() override { m_deleted = true; }
    void Update() override { ++m_steps; }

private:
    bool& m_deleted;
    int& m_steps;
};

// A fresh manager per test (the singleton lives for the process otherwise).
struct SoundFixture {
    // Destroying first discards any manager an earlier test left behind; GetInstance then builds a
    // new one with no files, fades or closing state.
    SoundFixture()
    {
        MSound::DestroyInstance();
        sound = MSound::GetInstance();
    }
    ~SoundFixture() { MSound::DestroyInstance(); }
    MSound* sound;
};

TEST(SoundManager, GetInstanceMakesOneManagerOnFirstUse)
{
    MSound::DestroyInstance();
    // Peek reports the current instance without creating one, so it stays null here until
    // GetInstance runs.
    EXPECT_EQ(MSound::Peek(), nullptr);
    MSound* first = MSound::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MSound::GetInstance(), first);
    EXPECT_EQ(MSound::Peek(), first);
    EXPECT_FALSE(first->IsClosing());
    MSound::DestroyInstance();
    EXPECT_EQ(MSound::Peek(), nullptr);
}

TEST(SoundManager, BeginShutdownStopsFadesAndSchedulesEveryFileOnce)
{
    SoundFixture f;
    FileLog a, b;
    ASSERT_TRUE(f.sound->EnterSoundFile("a", std::make_unique<FakeSoundFile>(a)));
    ASSERT_TRUE(f.sound->EnterSoundFile("b", std::make_unique<FakeSoundFile>(b)));
    bool fadeDeleted = false;
    int fadeSteps = 0;
    f.sound->GetFadeSet().Append(new FadeTask(fadeDeleted, fadeSteps));
    // One frame steps each fade task once and updates each loaded file once.
    f.sound->OnPostLoop();
    EXPECT_EQ(fadeSteps, 1);
    EXPECT_EQ(a.updates, 1);

    // Shutdown deletes the fade tasks and calls BeginUnload on each loaded file. It moves the
    // files from the loaded count to the unloading count but does not delete them yet.
    f.sound->BeginShutdown();
    EXPECT_TRUE(f.sound->IsClosing());
    EXPECT_TRUE(fadeDeleted);
    EXPECT_TRUE(f.sound->GetFadeSet().IsEmpty());
    EXPECT_EQ(a.unloads, 1);
    EXPECT_EQ(b.unloads, 1);
    EXPECT_EQ(f.sound->CountSoundFiles(), 0u);
    EXPECT_EQ(f.sound->CountUnloadingFiles(), 2u);
    EXPECT_FALSE(a.deleted);

    // A second call (the player closes twice, or another close reason follows) changes nothing.
    f.sound->BeginShutdown();
    EXPECT_TRUE(f.sound->IsClosing());
    EXPECT_EQ(a.unloads, 1);
    EXPECT_EQ(b.unloads, 1);
    EXPECT_EQ(f.sound->CountUnloadingFiles(), 2u);

    // Nothing new is taken on while closing.
    FileLog late;
    // Refused while closing. The unique_ptr handed in is destroyed, which is why late.deleted
    // turns true.
    EXPECT_FALSE(f.sound->EnterSoundFile("c", std::make_unique<FakeSoundFile>(late)));
    EXPECT_TRUE(late.deleted);
    EXPECT_FALSE(f.sound->HasSoundFile("c"));

    // Unloading files go once they are idle; the frame keeps updating the others.
    a.idle = true;
    // Only the idle file is deleted. b is still updated: its second update, after the one in the
    // earlier frame.
    f.sound->OnPostLoop();
    EXPECT_TRUE(a.deleted);
    EXPECT_FALSE(b.deleted);
    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(f.sound->CountUnloadingFiles(), 1u);
    b.idle = true;
    f.sound->OnPostLoop();
    EXPECT_TRUE(b.deleted);
    EXPECT_EQ(f.sound->CountUnloadingFiles(), 0u);
}

TEST(SoundManager, FilesByNameAndUnloading)
{
    SoundFixture f;
    FileLog a, again;
    ASSERT_TRUE(f.sound->EnterSoundFile("a", std::make_unique<FakeSoundFile>(a)));
    // A duplicate name is refused. The new file is destroyed and the first one is kept.
    EXPECT_FALSE(f.sound->EnterSoundFile("a", std::make_unique<FakeSoundFile>(again)));
    EXPECT_TRUE(again.deleted);
    EXPECT_FALSE(a.deleted);
    f.sound->UnloadSoundFile("missing"); // nothing
    EXPECT_EQ(f.sound->CountSoundFiles(), 1u);
    f.sound->UnloadSoundFile("a");
    EXPECT_EQ(a.unloads, 1);
    EXPECT_FALSE(f.sound->HasSoundFile("a"));
    EXPECT_EQ(f.sound->CountUnloadingFiles(), 1u);
    EXPECT_FALSE(f.sound->IsClosing());
    // Closing later does not unload it a second time.
    f.sound->BeginShutdown();
    // A file that is already unloading is not passed to BeginUnload again by BeginShutdown.
    EXPECT_EQ(a.unloads, 1);
}

// These fakes are never called; only their addresses matter, as they are compared with the table's
// pointers.
bool FakeLoad(const std::string&, bool) { return true; }
bool FakeFetch(const std::string&, PSBObject**) { return true; }
void FakeUnload(const std::string&) {}
void FakeStore(const std::string&, PSBObject*) {}

TEST(SoundResourceCacheHooks, ConnectSetsAllFourAndTheFlagDisconnectClearsThem)
{
    MSoundResourceCacheHooks& hooks = MSoundResourceCacheHooks::Get();
    hooks.Disconnect();
    EXPECT_FALSE(hooks.IsConnected());
    hooks.Connect(&FakeLoad, &FakeFetch, &FakeUnload, &FakeStore);
    EXPECT_TRUE(hooks.connected);
    EXPECT_TRUE(hooks.IsConnected());
    EXPECT_EQ(hooks.load, &FakeLoad);
    EXPECT_EQ(hooks.fetch, &FakeFetch);
    EXPECT_EQ(hooks.unload, &FakeUnload);
    EXPECT_EQ(hooks.store, &FakeStore);
    EXPECT_EQ(&MSoundResourceCacheHooks::Get(), &hooks);
    // A table with an operation missing does not count as connected.
    hooks.store = nullptr;
    // The connected flag is still set, but clearing store alone makes IsConnected false, so it
    // also depends on the pointers.
    EXPECT_FALSE(hooks.IsConnected());
    // Disconnect clears both the flag and all four pointers.
    hooks.Disconnect();
    EXPECT_FALSE(hooks.connected);
    EXPECT_EQ(hooks.load, nullptr);
    EXPECT_EQ(hooks.fetch, nullptr);
    EXPECT_EQ(hooks.unload, nullptr);
    EXPECT_EQ(hooks.store, nullptr);
}

} // namespace
