#pragma once
// The script class "MedalSystem": a task wrapper over the medal process. Each request method
// builds its record, asks the process for the request's task and queues it on the process's
// sub-process chain; "getRunning" is true while any request is queued or running.
#include <cstdint>

#include "bind/core/sqbind/ObjectInfo.h"
#include "bind/core/taskwrapper/SQTaskWrapper.h"
#include "src/core/medal/MMedalSystem.h"

/// Medals (awards the player earns), presence and profiles of a platform service. This platform has
/// none: requests are queued one after another, each keeps `getRunning` true for one frame, and
/// nothing is sent.
class SQMedalSystem : public SQTaskWrapper {
public:
    SQMedalSystem();

    static void Register(HSQUIRRELVM v);
    // Makes the medal process of each new instance (MMedalSystemWin unless replaced; a platform
    // with a real service, or a test recording the requests, installs its own). Null restores it.
    using MedalFactory = MMedalSystem* (*)();
    static void SetMedalFactory(MedalFactory factory);

    MMedalSystem* Medal() const { return static_cast<MMedalSystem*>(GetNative()); }
    // Queues a request's task on the medal process's chain.
    void Queue(MTask* task) { Medal()->AppendToChain(task); }

    /// Always true.
    bool IsAvailable() { return true; }
    /// Always true.
    bool GetInitialized() { return Medal()->IsInitialized(); }
    /// Drops the medal table kept by `init`.
    void Exit() { Medal()->Exit(); }
    /// Queues the request for the storage size the service needs, answered by `getRequiredSize`.
    void CheckRequiredSize() { Queue(Medal()->CheckRequiredSize(&m_requiredSize)); }
    /// The size in bytes answered by `checkRequiredSize`: 0 on this platform.
    int32_t GetRequiredSize() { return m_requiredSize; }
    /// True while a request is queued or running.
    bool GetRunning() { return Medal()->HasPendingRequest(); }
    /// The result of the last `give` as the service reports it: 0 on this platform.
    int32_t GetLastGiveResult() { return m_lastGiveResult; }
    /// Does nothing on this platform.
    void SetNotifyPosition(int32_t position) { Medal()->SetNotifyPosition(position); }

    int32_t* LastGiveResultSlot() { return &m_lastGiveResult; }
    // Holds the value at `idx` as the init value (replacing the previous one).
    void HoldInitValue(HSQUIRRELVM v, SQInteger idx) { m_initValue.Get(v, idx); }

private:
    int32_t m_requiredSize = 0;
    sqobject::ObjectInfo m_initValue;
    // Nothing on this platform writes it; it reads 0 until a service would.
    int32_t m_lastGiveResult = 0;
};
