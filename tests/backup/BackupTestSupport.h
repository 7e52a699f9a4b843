#pragma once
// Shared pieces of the save-data tests: a typed record of N bytes, a manager on the fake file
// system with its folder prepared, the debug lines written, and a task set driven until its
// background tasks are done.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dudavezaz/src/win/AdvBackup/MAdvBackupManager.h"
#include "src/core/base/DebugLog.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/psb/MStruct.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/psb/PSBWriter.h"
#include "src/core/task/MBgTask.h"
#include "src/core/task/MTaskSet.h"
#include "src/win/Backup/MBackupManager.h"
#include "src/win/Backup/MFakeSaveFileSystem.h"

namespace backup_test {

inline const char kBase[] = "/home/player/Documents";
inline const char kFolder[] = "/home/player/Documents/savedata";

// A file system that hands every call to another one: a test overrides only the calls it watches
// or disturbs, and a call the seam gains is forwarded here once. Enter and Leave run around each
// call, for a test that watches them all.
class ForwardingFiles : public MSaveFileSystem {
    template <class Call>
    auto Forward(Call&& call)
    {
        Enter();
        struct Left {
            ForwardingFiles& files;
            ~Left() { files.Leave(); }
        } left{*this};
        return call();
    }

public:
    explicit ForwardingFiles(MSaveFileSystem& target) : m_target(target) {}
    Handle Create(const std::string& path) override
    {
        return Forward([&] { return m_target.Create(path); });
    }
    bool Write(Handle file, const uint8_t* bytes, size_t length) override
    {
        return Forward([&] { return m_target.Write(file, bytes, length); });
    }
    bool Sync(Handle file) override
    {
        return Forward([&] { return m_target.Sync(file); });
    }
    void BeginSync(Handle file) override
    {
        Forward([&] {
            m_target.BeginSync(file);
            return true;
        });
    }
    bool EndSync(Handle file) override
    {
        return Forward([&] { return m_target.EndSync(file); });
    }
    bool Close(Handle file) override
    {
        return Forward([&] { return m_target.Close(file); });
    }
    bool Rename(const std::string& from, const std::string& to) override
    {
        return Forward([&] { return m_target.Rename(from, to); });
    }
    bool SyncFolder(const std::string& folder) override
    {
        return Forward([&] { return m_target.SyncFolder(folder); });
    }
    bool Unlink(const std::string& path) override
    {
        return Forward([&] { return m_target.Unlink(path); });
    }
    ReadStatus Read(const std::string& path, size_t cap, std::vector<uint8_t>* out) override
    {
        return Forward([&] { return m_target.Read(path, cap, out); });
    }
    PathStatus Stat(const std::string& path) override
    {
        return Forward([&] { return m_target.Stat(path); });
    }
    int MakeFolder(const std::string& path) override
    {
        return Forward([&] { return m_target.MakeFolder(path); });
    }
    int CheckFolder(const std::string& path) override
    {
        return Forward([&] { return m_target.CheckFolder(path); });
    }
    std::vector<std::string> ListFolder(const std::string& folder) override
    {
        return Forward([&] { return m_target.ListFolder(folder); });
    }
    Handle LockFolder(const std::string& folder) override
    {
        return Forward([&] { return m_target.LockFolder(folder); });
    }
    Handle TryLockFolder(const std::string& folder) override
    {
        return Forward([&] { return m_target.TryLockFolder(folder); });
    }
    void UnlockFolder(Handle lock) override
    {
        Forward([&] {
            m_target.UnlockFolder(lock);
            return true;
        });
    }
    std::string FailureReason() override
    {
        return Forward([&] { return m_target.FailureReason(); });
    }

protected:
    virtual void Enter() {}
    virtual void Leave() {}

private:
    MSaveFileSystem& m_target;
};

// Holds the first file a save creates until it is opened: the saves, loads and deletes asked for
// meanwhile stay pending behind it. A gate never opened lets the save on after 30 s, so that a test
// that fails to open it fails on its values rather than hanging.
class GateFiles : public ForwardingFiles {
public:
    using ForwardingFiles::ForwardingFiles;
    Handle Create(const std::string& path) override
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
        lock.unlock();
        return ForwardingFiles::Create(path);
    }
    bool WaitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
    }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// Every debug line written while it lives.
class LogCapture : public MDebugOutput {
public:
    LogCapture() { SetDebugOutput(this); }
    ~LogCapture() override { SetDebugOutput(nullptr); }
    void Write(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(text);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool Has(const std::string& line)
    {
        for (const std::string& l : Lines()) {
            if (l == line)
                return true;
        }
        return false;
    }
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A struct config document: "root" holds an int8 array "bytes" of `size` elements.
inline std::unique_ptr<PSBObject> RecordConfig(uint32_t size)
{
    PSBWriterValue root;
    PSBWriterValue& field = root.Member("root").Member("bytes");
    field.Append().SetInt(10);
    field.Append().SetInt(static_cast<int32_t>(size));
    std::vector<uint8_t> bytes;
    PSBWriter().WriteToBytes(&bytes, root);
    return PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied);
}

struct Record {
    explicit Record(uint32_t size) : config(RecordConfig(size)), record("root", *config) {}
    void Fill(uint8_t seed)
    {
        for (uint32_t i = 0; i < record.Size(); ++i)
            record.Data()[i] = static_cast<uint8_t>(seed + i * 7);
    }
    std::vector<uint8_t> Bytes() { return {record.Data(), record.Data() + record.Size()}; }
    std::unique_ptr<PSBObject> config;
    MStruct record;
};

inline void UseFolderSettings()
{
    AppSettings().backupBasePath = kBase;
    AppSettings().backupDirName = "savedata";
    std::lock_guard lock1(EngineBackupFolder().mutex);
    EngineBackupFolder().text.clear();
    EngineBackupFolder().failure.clear();
    std::lock_guard lock2(AdvBackupFolder().mutex);
    AdvBackupFolder().text.clear();
    AdvBackupFolder().failure.clear();
}

// Runs the manager's init at once on this thread.
inline bool InitNow(MBackupManager& manager, MFakeSaveFileSystem& files)
{
    manager.SetFileSystem(&files);
    manager.InitTask();
    return manager.InitSuccess();
}

inline std::string DataFile(int segment, int file)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/data_%03d_%04d.bin", kFolder, segment, file);
    return name;
}
inline std::string MetaFile(int segment, int file)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/meta_%03d_%04d.bin", kFolder, segment, file);
    return name;
}

// Updates the set (main thread) and wakes worker 2 until the set is empty; false after ~10 s.
inline bool RunUntilEmpty(MTaskSet& set)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 10000; ++i) {
        if (set.IsEmpty())
            return true;
        set.Update();
        MBgTaskManager::Get(2).OnPostLoop();
        std::this_thread::sleep_for(1ms);
    }
    return set.IsEmpty();
}

} // namespace backup_test
