/*
 * Binds the save manager to scripts as a layer class, with one template instantiated for each of
 * two variants. Each instance owns a shared SQBackupHost, which holds the backup manager and an
 * operations set that is also the layer's drawn content. Script methods queue manager tasks into
 * that set and read state back from the manager and its segments. The adventure variant adds batch
 * load and save and per-segment result queries.
 */
#include "bind/core/backup/SQBackupManager.h"

#include "bind/core/backup/SQBackupHost.h"
#include "bind/core/backup/SQBackupSegment.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQStruct.h"
#include "dudavezaz/src/win/AdvBackup/MAdvBackupList.h"
#include "src/core/task/MTaskSet.h"

namespace {

// Each manager lays its list-mode segments out with a layout-only list of its variant. The
// measures keep no state.
MBackupListLayoutMeasure g_engineListLayout;
// Shared by every manager of a variant; NewManager gives each new manager a pointer to the one
// matching its variant.
MAdvBackupListLayoutMeasure g_advListLayout;

std::unique_ptr<MBackupManager> NewManager(MBackupVariant variant)
{
    std::unique_ptr<MBackupManager> manager;
    if (variant == MBackupVariant::kAdventure) {
        manager = std::make_unique<MAdvBackupManager>();
        manager->SetListLayoutSource(&g_advListLayout);
    } else {
        manager = std::make_unique<MBackupManager>();
        manager->SetListLayoutSource(&g_engineListLayout);
    }
    return manager;
}

} // namespace

template <MBackupVariant kVariant>
SQBackupManagerLayer<kVariant>::SQBackupManagerLayer(const sqobject::ObjectInfo& owner) : SQLayerBase(owner)
{
    // The operations set draws with the layer: the list screens it holds are the layer's content.
    auto* operations = new MParallelTaskSet(false);
    // The layer's content takes the set, while the host gets only a reference and relies on the
    // set outliving it.
    AppendContent(operations);
    m_host = std::make_shared<SQBackupHost>(NewManager(kVariant), *operations);
}

template <MBackupVariant kVariant>
SQBackupManagerLayer<kVariant>::~SQBackupManagerLayer()
{
    // Before the layer's process goes: pending tasks are taken off the worker and the segments
    // deleted; handles still held by scripts find their manager gone.
    m_host.reset();
}

// Accepts only the owner argument; any argument left over makes creation fail with a script error
// and no object.
template <MBackupVariant kVariant>
SQBackupManagerLayer<kVariant>* SQBackupManagerLayer<kVariant>::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger remaining = 0;
    SQInteger next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining != 0) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQBackupManagerLayer(owner);
}

template <MBackupVariant kVariant>
SQInteger SQBackupManagerLayer<kVariant>::AddSegment(HSQUIRRELVM v)
{
    // Argument 2 must be a "Struct" instance, and a non-instance and an instance of another class
    // raise different errors. Argument 3 is the maximum file number.
    if (sq_gettop(v) < 2 || sq_gettype(v, 2) != OT_INSTANCE)
        return sq_throwerror(v, "the object is not a class instance");
    SQStruct* record = SQStruct::Get(v, 2);
    if (!record)
        return sq_throwerror(v, "invalid type tag");
    const int32_t maxFileNumber = sqobject::ReadInt(v, 3);
    // The segment keeps a pointer to the Struct's record, so the host holds the script instance
    // for as long as the manager lives.
    m_host->HoldStruct(sqobject::ObjectInfo(v, 2));
    MBackupSegment* segment = m_host->Manager().AddSegment(&record->Record(), maxFileNumber);
    // The handle holds the host weakly, so once this layer drops the host the handle does nothing.
    SQBackupSegmentHandle<kVariant>::Push(v, m_host, segment);
    return 1;
}

template <MBackupVariant kVariant>
SQInteger SQBackupManagerLayer<kVariant>::GetSegment(HSQUIRRELVM v)
{
    SQBackupSegmentHandle<kVariant>::Push(v, m_host, m_host->Manager().SegmentAt(sqobject::ReadInt(v, 2)));
    return 1;
}

template <MBackupVariant kVariant>
void SQBackupManagerLayer<kVariant>::Init()
{
    // Initialisation runs as a task at the tail of the operations set, and getRunning stays true
    // until the set empties.
    m_host->Queue(m_host->Manager().QueueInit());
}

template <MBackupVariant kVariant>
bool SQBackupManagerLayer<kVariant>::GetRunning()
{
    return m_host->Running();
}

template <MBackupVariant kVariant>
bool SQBackupManagerLayer<kVariant>::GetInitSuccess()
{
    return m_host->Manager().InitSuccess();
}

template <MBackupVariant kVariant>
void SQBackupManagerLayer<kVariant>::SetTitle(std::string title)
{
    m_host->Manager().SetTitle(std::move(title));
}

template <MBackupVariant kVariant>
std::string SQBackupManagerLayer<kVariant>::GetTitle()
{
    return m_host->Manager().Title();
}

template <MBackupVariant kVariant>
void SQBackupManagerLayer<kVariant>::SetSecureFileId(std::string key)
{
    m_host->Manager().SetSecureFileId(std::move(key));
}

template <MBackupVariant kVariant>
std::string SQBackupManagerLayer<kVariant>::GetSecureFileId()
{
    return m_host->Manager().SecureFileId();
}

template <MBackupVariant kVariant>
void SQBackupManagerLayer<kVariant>::SetEnableMetaData(bool enable)
{
    m_host->Manager().SetEnableMetaData(enable);
}

template <MBackupVariant kVariant>
bool SQBackupManagerLayer<kVariant>::GetEnableMetaData()
{
    return m_host->Manager().EnableMetaData();
}

template <MBackupVariant kVariant>
SQInteger SQBackupManagerLayer<kVariant>::QueueBatch(HSQUIRRELVM v, bool save)
{
    std::vector<MAdvBackupManager::FileData> entries;
    // The batch array is optional: with no argument the task gets an empty entry list, and a
    // non-array argument throws before anything is queued. For example, [{segmentId=1, struct=s}]
    // becomes one entry with segment id 1, file id -1 and s's root record, and s is held until the
    // task goes.
    if (sq_gettop(v) >= 2) {
        if (sq_gettype(v, 2) != OT_ARRAY)
            return sq_throwerror(v, "invalid argument.");
        ReadFileDataArray(v, 2, &entries);
    }
    MAdvBackupManager* manager = m_host->AdvManager();
    m_host->Queue(save ? manager->QueueAutoSave(std::move(entries)) : manager->QueueAutoLoad(std::move(entries)));
    return 0;
}

template <MBackupVariant kVariant>
bool SQBackupManagerLayer<kVariant>::GetAllSuccess()
{
    const MBackupManager& manager = m_host->Manager();
    // With no segments the loop never runs and the result is true.
    for (size_t i = 0; i < manager.SegmentCount(); ++i) {
        if (!manager.SegmentAt(static_cast<int32_t>(i))->success)
            return false;
    }
    return true;
}

// flag names the bool member of each segment to test; with no segments the result is false.
template <MBackupVariant kVariant>
bool SQBackupManagerLayer<kVariant>::AnyFlag(bool MBackupSegment::*flag) const
{
    const MBackupManager& manager = m_host->Manager();
    for (size_t i = 0; i < manager.SegmentCount(); ++i) {
        if (manager.SegmentAt(static_cast<int32_t>(i))->*flag)
            return true;
    }
    return false;
}

template <MBackupVariant kVariant>
void SQBackupManagerLayer<kVariant>::Register(HSQUIRRELVM v)
{
    using M = SQBackupManagerLayer;
    constexpr bool kAdventure = kVariant == MBackupVariant::kAdventure;
    sqobject::ClassBuilder<M, SQLayerBase> builder(v, kAdventure ? "BackupManager" : "stillnotmanaf",
                                                   sqobject::ConstructorPolicy::Factory);
    builder.RawMethod("addSegment", &M::AddSegment)
        .RawMethod("getSegment", &M::GetSegment)
        .Method("init", &M::Init)
        .Method("getRunning", &M::GetRunning)
        .Method("setTitle", &M::SetTitle)
        .Method("getTitle", &M::GetTitle)
        .Method("setTitleId", &M::SetTitleId)
        .Method("getTitleId", &M::GetTitleId)
        .Method("setSecureFileId", &M::SetSecureFileId)
        .Method("getSecureFileId", &M::GetSecureFileId)
        .Method("setEnableMetaData", &M::SetEnableMetaData)
        .Method("getEnableMetaData", &M::GetEnableMetaData);
    if constexpr (kAdventure) {
        builder.Method("getInitSuccess", &M::GetInitSuccess)
            .RawMethod("autoload", &M::AutoLoad)
            .RawMethod("autosave", &M::AutoSave)
            .Method("getSuccess", &M::GetAllSuccess)
            .Method("getNospace", &M::GetAnyNospace)
            .Method("getBroken", &M::GetAnyBroken)
            .Method("getNofile", &M::GetAnyNofile)
            .Method("getOffline", &M::GetAnyOffline)
            .Method("setDialogName", &M::SetDialogName)
            .Method("getDialogName", &M::GetDialogName);
    } else {
        // The engine variant's getSuccess reports only whether initialisation succeeded, not any
        // per-segment result.
        builder.Method("getSuccess", &M::GetInitSuccess);
    }
    RegisterLoginCloudResult(v);
}

// The member templates are defined only in this file, so both variants are instantiated here for
// other files to link against.
template class SQBackupManagerLayer<MBackupVariant::kEngine>;
template class SQBackupManagerLayer<MBackupVariant::kAdventure>;
