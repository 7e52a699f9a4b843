#pragma once
// The save manager script classes "stillnotmanaf" (engine) and "BackupManager" (adventure, with
// loads and saves of several segments at once): layers that own a game's save segments, run their
// saves and loads in the background and draw the save and load list screens they open. Each owns
// a backup manager and its operations set, appended to the layer's content. Segments come from
// "addSegment" and "getSegment" as handles (SQBackupSegment.h); the manager holds every bound
// "Struct" instance.
//
// Releasing the instance takes the pending operations off the worker (waiting for a running one)
// and deletes the manager with its segments before the layer goes.
//
// The module (orvek_sqbackup) also holds the segment handles "BackupSegment" and
// "AdvBackupSegment" (SQBackupSegment.h) and what a manager shares with its handles, weakly held
// by them (SQBackupHost.h). The game host's start-up registers the engine pair in the core list
// and the adventure pair in the game's.
#include <cstdint>
#include <memory>
#include <string>

#include "bind/core/layer/SQLayerBase.h"
#include "src/win/Backup/MBackupSegment.h"

class SQBackupHost;

template <MBackupVariant kVariant>
class SQBackupManagerLayer : public SQLayerBase {
public:
    explicit SQBackupManagerLayer(const sqobject::ObjectInfo& owner);
    ~SQBackupManagerLayer() override;

    /// BackupManager(owner: Screen or LayerFolder or null = null)
    /// stillnotmanaf(owner: Screen or LayerFolder or null = null)
    /// An empty save manager, placed as a layer in `owner` (null: the default screen) so that the
    /// list screens it opens draw there; any other argument raises "invalid argument.".
    // The constructor: the optional owner of every layer, nothing else.
    static SQBackupManagerLayer* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    const std::shared_ptr<SQBackupHost>& Host() const { return m_host; }

    /// addSegment(record: Struct, maxFileNum: integer) -> BackupSegment or AdvBackupSegment
    /// Adds a segment that saves and loads the whole of `record` in the slots 0 to `maxFileNum` − 1
    /// (the number the list screens offer), with the next segment id (0 for the first); add every
    /// segment before `init`. A first argument that is no instance raises "the object is not a
    /// class instance", another class than Struct "invalid type tag". The segment id names the
    /// slot files, which every manager keeps in the one save folder: while another manager holds
    /// a segment of that id, this one is refused (one log line), and its saves, loads and deletes
    /// fail without touching a file.
    SQInteger AddSegment(HSQUIRRELVM v);
    /// getSegment(index: integer) -> BackupSegment or AdvBackupSegment or null
    /// A new handle on the segment with the segment id `index` (0 for the first added); null for
    /// an index outside 0 to the number of segments − 1.
    SQInteger GetSegment(HSQUIRRELVM v);
    /// Queues the preparation of the save folder (settling saves a crash left unfinished) and of
    /// the slot records of the segments given list resources. Call it once, after adding the
    /// segments and setting their list resources and before any save or load, then wait while
    /// `getRunning` is true and read `getInitSuccess` ("stillnotmanaf": `getSuccess`).
    void Init();
    /// True while a save, load, delete or `init` of this manager is queued or running, or one of
    /// its list screens is open; the results are read once it is false.
    bool GetRunning();
    /// True once the last `init` has finished and prepared the save folder; false before, and
    /// when the folder could not be made or used (another `init` tries again).
    bool GetInitSuccess();
    /// Sets a title that only `getTitle` reads back.
    void SetTitle(std::string title);
    /// The text given to `setTitle`; "" at first.
    std::string GetTitle();
    /// Does nothing.
    void SetTitleId(std::string titleId) { (void)titleId; }
    /// Always "00000000".
    std::string GetTitleId() { return "00000000"; }
    /// Sets the key that encrypts the data files of the saves that follow (its first 32 bytes are
    /// used) and that loads must then match; "" (at first) saves without encryption.
    void SetSecureFileId(std::string key);
    /// The key given to `setSecureFileId`; "" at first.
    std::string GetSecureFileId();
    /// Turns on (true) or off (false, at first) the meta file: each save then also writes
    /// `meta_SSS_FFFF.bin` (time, sizes, digest) beside `data_SSS_FFFF.bin`, and each load needs
    /// it and checks the data against it.
    void SetEnableMetaData(bool enable);
    /// True when saves write and loads check the meta file (see `setEnableMetaData`).
    bool GetEnableMetaData();
    // Adventure only.
    /// autoload()
    /// autoload(entries: array)
    /// Queues one load of several segments: each entry, a table {segmentId, fileId, struct}, loads
    /// segment `segmentId` (default: its index in the array) from slot `fileId` (which becomes its
    /// file id; default −1: its own file id) and, when that worked, copies the record into `struct`
    /// (a Struct or StructValue, optional); without `entries` every segment loads from its own file
    /// id. Entries naming no segment are skipped; an argument that is no array raises "invalid
    /// argument.".
    SQInteger AutoLoad(HSQUIRRELVM v) { return QueueBatch(v, false); }
    /// autosave()
    /// autosave(entries: array)
    /// Queues one save of several segments, with entries as `autoload` takes them: an entry's
    /// `struct` is first copied into the segment's record, at this call. Without `entries` every
    /// segment saves into its own file id; an argument that is no array raises "invalid argument.".
    SQInteger AutoSave(HSQUIRRELVM v) { return QueueBatch(v, true); }
    /// True when every segment's `getSuccess` is true (also with no segment): after a batch, when
    /// each segment it named worked.
    bool GetAllSuccess();
    /// True when any segment's `getNospace` is true.
    bool GetAnyNospace() { return AnyFlag(&MBackupSegment::nospace); }
    /// True when any segment's `getBroken` is true.
    bool GetAnyBroken() { return AnyFlag(&MBackupSegment::broken); }
    /// True when any segment's `getNofile` is true.
    bool GetAnyNofile() { return AnyFlag(&MBackupSegment::nofile); }
    /// Always false: no segment works offline.
    bool GetAnyOffline() { return AnyFlag(&MBackupSegment::offline); }
    /// Sets a name that only `getDialogName` reads back.
    void SetDialogName(std::string name) { m_dialogName = std::move(name); }
    /// The name given to `setDialogName`; "" at first.
    std::string GetDialogName() { return m_dialogName; }

private:
    SQInteger QueueBatch(HSQUIRRELVM v, bool save);
    bool AnyFlag(bool MBackupSegment::*flag) const;

    std::shared_ptr<SQBackupHost> m_host;
    std::string m_dialogName;
};

using SQBackupManager = SQBackupManagerLayer<MBackupVariant::kEngine>;
using SQAdvBackupManager = SQBackupManagerLayer<MBackupVariant::kAdventure>;

extern template class SQBackupManagerLayer<MBackupVariant::kEngine>;
extern template class SQBackupManagerLayer<MBackupVariant::kAdventure>;
