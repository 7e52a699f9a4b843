#include "bind/core/backup/SQBackupHost.h"

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/utility/SQStruct.h"
#include "src/core/task/MTaskSet.h"

SQBackupHost::SQBackupHost(std::unique_ptr<MBackupManager> manager, MParallelTaskSet& operations)
    : m_manager(std::move(manager)),
      m_operations(operations)
{}

SQBackupHost::~SQBackupHost()
{
    // Deleting a background task takes it off its worker's queue or waits for its work to end, so
    // no worker touches a segment once this loop is over.
    m_operations.DeleteAll();
    // What the handles that outlive the manager read: a save that was written stays a success.
    for (size_t i = 0; i < m_manager->SegmentCount(); ++i) {
        const MBackupSegment* segment = m_manager->SegmentAt(static_cast<int32_t>(i));
        m_lastFlags->push_back(segment->LastAskedHasRun() ? segment->Flags() : MBackupFlags{});
    }
    m_manager.reset();
    m_operations.Finish();
}

void SQBackupHost::Queue(MTask* task) { m_operations.Append(task); }

bool SQBackupHost::Running() const { return !m_operations.IsEmpty(); }

namespace {

// The slot `key` of the table at `idx`, pushed; false (nothing pushed) when absent.
bool PushSlot(HSQUIRRELVM v, SQInteger idx, const char* key)
{
    sq_pushstring(v, key, -1);
    if (SQ_FAILED(sq_rawget(v, idx))) {
        sq_reseterror(v);
        return false;
    }
    return true;
}

int32_t ReadIntSlot(HSQUIRRELVM v, SQInteger idx, const char* key, int32_t absent)
{
    if (!PushSlot(v, idx, key))
        return absent;
    const int32_t value = sqobject::ReadInt(v, sq_gettop(v));
    sq_pop(v, 1);
    return value;
}

} // namespace

void ReadFileDataArray(HSQUIRRELVM v, SQInteger idx, std::vector<MAdvBackupManager::FileData>* entries)
{
    const SQInteger count = sq_getsize(v, idx);
    for (SQInteger i = 0; i < count; ++i) {
        MAdvBackupManager::FileData entry;
        entry.segmentId = static_cast<int32_t>(i);
        sq_pushinteger(v, i);
        if (SQ_FAILED(sq_rawget(v, idx))) {
            sq_reseterror(v);
            entries->push_back(entry);
            continue;
        }
        const SQInteger element = sq_gettop(v);
        if (sq_gettype(v, element) == OT_TABLE) {
            entry.segmentId = ReadIntSlot(v, element, "segmentId", static_cast<int32_t>(i));
            entry.fileId = ReadIntSlot(v, element, "fileId", -1);
            if (PushSlot(v, element, "struct")) {
                const SQInteger at = sq_gettop(v);
                if (SQStruct* record = SQStruct::Get(v, at)) {
                    entry.structValue = record->Record().Root();
                } else if (const SQStructValue* value = SQStructValue::Get(v, at)) {
                    entry.structValue = value->Cursor();
                }
                if (MAdvBackupManager::IsUsable(entry.structValue))
                    entry.owner = std::make_shared<sqobject::ObjectInfo>(v, at);
                sq_pop(v, 1);
            }
        }
        sq_pop(v, 1);
        entries->push_back(std::move(entry));
    }
}
