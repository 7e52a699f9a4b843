#pragma once
// What a save manager script object shares with the segment handles it hands out: the backup
// manager, the operations set its tasks and list screens run in, and the script values that must
// outlive the worker's use of them (every bound "Struct", the list documents given to segments).
//
// The manager script object owns the host; handles hold it weakly, so a handle whose manager has
// been released does nothing, and reads the flags its segment was left with (LastFlags). Main
// thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "bind/core/sqbind/ObjectInfo.h"
#include "dudavezaz/src/win/AdvBackup/MAdvBackupManager.h"
#include "src/win/Backup/MBackupManager.h"

class MParallelTaskSet;
class MTask;
class SQPSBDocument;

class SQBackupHost {
public:
    // `operations` belongs to the manager's layer (drawn with it) and outlives the host.
    SQBackupHost(std::unique_ptr<MBackupManager> manager, MParallelTaskSet& operations);
    // Takes pending tasks off the worker (waiting for a running one) before the segments go, then
    // finishes the operations set, which its owner deletes.
    ~SQBackupHost();
    SQBackupHost(const SQBackupHost&) = delete;
    SQBackupHost& operator=(const SQBackupHost&) = delete;

    MBackupManager& Manager() const { return *m_manager; }
    // The adventure manager, or null for the engine's.
    MAdvBackupManager* AdvManager() const { return dynamic_cast<MAdvBackupManager*>(m_manager.get()); }

    // Appends at the tail of the operations set.
    void Queue(MTask* task);
    // Any task or list screen in the set.
    bool Running() const;

    // Keeps a bound "Struct" instance alive as long as the manager.
    void HoldStruct(const sqobject::ObjectInfo& instance) { m_structs.push_back(instance); }
    // Keeps a document given to a segment alive as long as the manager.
    void HoldDocument(std::shared_ptr<SQPSBDocument> document) { m_documents.push_back(std::move(document)); }

    // The flags of each segment (by segment id) as the manager left them: filled when the host
    // goes, once no operation runs any more. A segment whose last operation asked for was dropped
    // unrun has every flag false.
    using LastFlags = std::vector<MBackupFlags>;
    const std::shared_ptr<LastFlags>& SegmentsLastFlags() const { return m_lastFlags; }

private:
    std::unique_ptr<MBackupManager> m_manager;
    std::shared_ptr<LastFlags> m_lastFlags = std::make_shared<LastFlags>();
    MParallelTaskSet& m_operations;
    std::vector<sqobject::ObjectInfo> m_structs;
    std::vector<std::shared_ptr<SQPSBDocument>> m_documents;
};

// Reads the batch argument at `idx` (an array of tables) into entries. An entry naming a
// "Struct" or "StructValue" instance holds that instance (FileData::owner) until its task goes.
void ReadFileDataArray(HSQUIRRELVM v, SQInteger idx, std::vector<MAdvBackupManager::FileData>* entries);
