#pragma once
// The game's face to a platform medal service (awards, rich presence, profiles). Every request
// returns a task that the caller queues on the process's sub-process chain, so requests run one
// after another and a pending one is visible as a non-empty chain. This platform has no such
// service: each request is a timer of one frame and nothing is sent anywhere. What the process
// does keep is a private copy of the medal table handed to Init, in which a medal is found by
// its id.
//
// Ownership: the process owns its medal table; a returned task belongs to whoever queues it.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "src/core/psb/PSBObject.h"
#include "src/core/task/MProcess.h"

struct MMedalInstallRecord {
    int32_t reserved = 0;
    bool flag = true;
};

struct MMedalGiveRecord {
    int32_t first = -1;
    std::string medalId;
    int32_t second = 1;
};

struct MMedalContext {
    int32_t value = -1;
    std::string key; // "game_mode", "presence" or "context"
    std::string text;
    std::string secondText;
};

struct MMedalAwardRecord {
    int32_t value = -1;
    std::string awardId;
};

class MMedalSystem : public MProcess {
public:
    MMedalSystem() = default;
    ~MMedalSystem() override;

    virtual void Init(const PSBObject* document) = 0;
    virtual bool IsInitialized() { return true; }
    virtual void Exit() = 0;
    virtual MTask* Install(const MMedalInstallRecord& record, int32_t value);
    virtual MTask* CheckRequiredSize(int32_t* size);
    virtual MTask* Give(int32_t kind, const MMedalGiveRecord& record, int32_t* result) = 0;
    virtual MTask* SetContext(const MMedalContext& context);
    virtual MTask* SetAward(const MMedalAwardRecord& record);
    virtual MTask* ShowProfile(int32_t value);
    virtual void SetNotifyPosition(int32_t) {}
    // The entry of "medal_table" whose "name" equals `id` (the first of equal names); the
    // empty reference when there is no table, no such list or no such entry. An entry without
    // "name" is fatal: the table is the game's own data.
    virtual PSBValueRef FindMedal(const std::string& id) const;

    // Whether a request is still queued or running.
    bool HasPendingRequest() { return !GetChain().IsEmpty(); }
    const PSBObject* GetMedalTable() const { return m_medalTable.get(); }

protected:
    std::unique_ptr<PSBObject> m_medalTable;
};

class MMedalSystemWin : public MMedalSystem {
public:
    // Replaces the medal table by a copy of the document's bytes, so later changes to the
    // caller's document do not reach it. A copy that does not pass the document check is
    // refused (no table afterwards, one log line): lookups never read outside it. Null: nothing.
    void Init(const PSBObject* document) override;
    void Exit() override { m_medalTable.reset(); }
    MTask* CheckRequiredSize(int32_t* size) override;
    MTask* Give(int32_t kind, const MMedalGiveRecord& record, int32_t* result) override;
};
