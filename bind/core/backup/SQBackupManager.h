#pragma once
// The save manager script classes "stillnotmanaf" (engine) and "BackupManager" (adventure): layers
// (so that the list screens they open draw with the scene) that own a backup manager and its
// operations set, appended to the layer's content. Segments come from "addSegment" and
// "getSegment" as handles (SQBackupSegment.h); the manager holds every bound "Struct" instance.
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

    // The constructor: the optional owner of every layer, nothing else.
    static SQBackupManagerLayer* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);

    const std::shared_ptr<SQBackupHost>& Host() const { return m_host; }

    SQInteger AddSegment(HSQUIRRELVM v);
    SQInteger GetSegment(HSQUIRRELVM v);
    void Init();
    bool GetRunning();
    bool GetInitSuccess();
    void SetTitle(std::string title);
    std::string GetTitle();
    void SetTitleId(std::string) {}
    std::string GetTitleId() { return "00000000"; }
    void SetSecureFileId(std::string key);
    std::string GetSecureFileId();
    void SetEnableMetaData(bool enable);
    bool GetEnableMetaData();
    // Adventure only.
    SQInteger AutoLoad(HSQUIRRELVM v) { return QueueBatch(v, false); }
    SQInteger AutoSave(HSQUIRRELVM v) { return QueueBatch(v, true); }
    bool GetAllSuccess();
    bool GetAnyNospace() { return AnyFlag(&MBackupSegment::nospace); }
    bool GetAnyBroken() { return AnyFlag(&MBackupSegment::broken); }
    bool GetAnyNofile() { return AnyFlag(&MBackupSegment::nofile); }
    bool GetAnyOffline() { return AnyFlag(&MBackupSegment::offline); }
    void SetDialogName(std::string name) { m_dialogName = std::move(name); }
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
