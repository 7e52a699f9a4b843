#pragma once
// Shared pieces of the save-data tests: a typed record of N bytes, a manager on the fake file
// system with its folder prepared, the debug lines written, and a task set driven until its
// background tasks are done.
#include <chrono>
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
    std::lock_guard lock2(AdvBackupFolder().mutex);
    AdvBackupFolder().text.clear();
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
