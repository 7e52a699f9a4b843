#include "src/win/Backup/MBackupManager.h"

#include <cstring>
#include <string>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MPathMacro.h"
#include "src/core/config/MAppSettings.h"
#include "src/core/psb/MStruct.h"
#include "src/core/task/MBgTask.h"
#include "src/win/Backup/MBackupFiles.h"
#include "src/win/Backup/MSaveFileSystem.h"

namespace {

// Every save operation runs on this worker, in queue order.
constexpr uint32_t kSaveWorker = 2;

std::string Slashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

void WipeText(std::string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace

MBgTask* KeptToTheEnd(MBgTask* task)
{
    // The game's end finishes what the game asked of its saves rather than dropping it.
    task->KeepToTheEnd();
    return task;
}

MBackupFolderText& EngineBackupFolder()
{
    static MBackupFolderText folder;
    return folder;
}

MBackupManager::MBackupManager() : MBackupManager(MBackupVariant::kEngine, EngineBackupFolder()) {}

MBackupManager::MBackupManager(MBackupVariant variant, MBackupFolderText& folder)
    : m_variant(variant),
      m_folder(folder),
      m_files(&PosixSaveFileSystem())
{}

MBackupManager::~MBackupManager() { WipeText(m_secureFileId); }

std::unique_ptr<MBackupSegment> MBackupManager::NewSegment(MStruct* record, int32_t maxFileNumber, int32_t segmentId)
{
    return std::make_unique<MBackupSegment>(this, record, maxFileNumber, segmentId);
}

MBackupSegment* MBackupManager::AddSegment(MStruct* record, int32_t maxFileNumber)
{
    if (record)
        record->Data(); // allocated here, on the main thread, never later on the worker
    m_segments.push_back(NewSegment(record, maxFileNumber, static_cast<int32_t>(m_segments.size())));
    return m_segments.back().get();
}

MBackupSegment* MBackupManager::SegmentAt(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_segments.size())
        return nullptr;
    return m_segments[static_cast<size_t>(index)].get();
}

void MBackupManager::SetSecureFileId(std::string key)
{
    WipeText(m_secureFileId);
    m_secureFileId = std::move(key);
}

void MBackupManager::SetFileSystem(MSaveFileSystem* files) { m_files = files ? files : &PosixSaveFileSystem(); }

std::string MBackupManager::BackupFolder() const
{
    std::lock_guard<std::mutex> lock(m_folder.mutex);
    return m_folder.text;
}

std::string MBackupManager::BackupFolderFailure() const
{
    std::lock_guard<std::mutex> lock(m_folder.mutex);
    return m_folder.failure;
}

bool MBackupManager::PrepareBackupFolder(MSaveFileSystem& files, MBackupFolderText& folder)
{
    const MAppSettings& settings = AppSettings();
    std::string path = Slashes(settings.backupBasePath);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path = Slashes(path + settings.backupDirName);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    std::string why;
    if (path.empty()) {
        why = "its name is empty";
    } else if (path.size() > kBackupFolderMaxLength) {
        why = "its name is longer than " + std::to_string(kBackupFolderMaxLength) + " bytes";
    } else if (path.front() != '/') {
        // A relative folder would lie wherever the game happens to run: above all the text of a
        // macro that could not be expanded (no home folder), made as a folder beside the game.
        MPathMacroStop stop;
        if (path.front() == '<' || path.front() == '%')
            ExpandPathMacros(path, GetPathMacroHost(), &stop);
        why = stop.why == MPathMacroStop::Why::kNone
                  ? "it is not an absolute folder"
                  : "a path macro at its start could not be expanded: " + PathMacroStopText(stop);
        if (stop.why == MPathMacroStop::Why::kNoFolder)
            why += " (the home folder comes from HOME, else from the password database)";
    }
    // Each missing folder on the way is made in turn; a part that exists as a file stops it.
    for (size_t at = path.find('/', 1); why.empty(); at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (const int error = part.empty() ? 0 : files.MakeFolder(part))
            why = "cannot make " + part + ": " + std::strerror(error);
        if (at == std::string::npos)
            break;
    }
    if (why.empty()) {
        if (const int error = files.CheckFolder(path))
            why = std::strerror(error);
    }
    std::lock_guard<std::mutex> lock(folder.mutex);
    if (!why.empty()) {
        folder.text.clear();
        folder.failure = "cannot prepare the save folder " + ShownInLog(path) + ": " + ShownInLog(why);
        DebugLog(0, __FILE__, __LINE__, __func__, "backup: %s\n", folder.failure.c_str());
        return false;
    }
    folder.text = path;
    folder.failure.clear();
    return true;
}

void MBackupManager::InitTask()
{
    m_initSuccess = false;
    if (BackupFolder().empty() && !PrepareBackupFolder(*m_files, m_folder))
        return;
    {
        // Without the lock the slots stay as they are: each is settled at its next access.
        const MSaveFolderLock lock(*m_files, BackupFolder());
        if (lock.Held())
            RecoverSaveFolder(*m_files, BackupFolder());
    }
    for (const std::unique_ptr<MBackupSegment>& segment : m_segments)
        segment->PrepareForInit(m_layoutSource);
    m_initDone = true;
    m_initSuccess = true;
}

MTask* MBackupManager::QueueSave(MBackupSegment* segment)
{
    return KeptToTheEnd(new MBgCallTask1<MBackupSegment, MBackupSaveData>(
        kSaveWorker, segment, &MBackupSegment::SaveTask, segment->CaptureSaveData()));
}

MTask* MBackupManager::QueueLoad(MBackupSegment* segment)
{
    segment->RecordData(); // a record not yet allocated is allocated on this thread
    return KeptToTheEnd(new MBgCallTask0<MBackupSegment>(kSaveWorker, segment, &MBackupSegment::LoadTask));
}

MTask* MBackupManager::QueueDelete(MBackupSegment* segment)
{
    return KeptToTheEnd(new MBgCallTask0<MBackupSegment>(kSaveWorker, segment, &MBackupSegment::DeleteTask));
}

MTask* MBackupManager::QueueHost(MBackupSegment* segment, std::string text)
{
    return KeptToTheEnd(new MBgCallTask1<MBackupSegment, std::string>(kSaveWorker, segment, &MBackupSegment::HostTask,
                                                                      std::move(text)));
}

MTask* MBackupManager::QueueInit()
{
    for (const std::unique_ptr<MBackupSegment>& segment : m_segments)
        segment->RecordData();
    return KeptToTheEnd(new MBgCallTask0<MBackupManager>(kSaveWorker, this, &MBackupManager::InitTask));
}
