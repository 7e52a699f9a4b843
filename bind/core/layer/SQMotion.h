#pragma once
// The script class "Motion": a motion shown and played on a motion layer. A Motion owns one
// motion task in its layer's motion set, hosted by the layer's BACK or FORE plane, and passes the
// player's action and sync events to the script members "onAction" and "onSync" while events are
// enabled. Once the layer has gone every method does nothing and answers a fixed default.
//
// The "MOTION" constant table carries the play flags, transform steps, layer types, coordinates,
// shape codes and colour filter types of the motion system.
#include <string>

#include "bind/core/layer/SQLayerObject.h"
#include "src/core/motion/MMotionEventListener.h"

class MMotion;
class MMotionPlayer;

class SQMotion : public SQLayerObject, public MMotionEventListener {
public:
    // A Motion owning `task`, which it puts at the tail of the layer's motion set, or at its
    // head when `insert` is set.
    SQMotion(SQMotionLayerBase* owner, MMotion* task, bool insert);
    ~SQMotion() override;

    static void Register(HSQUIRRELVM v);
    // "Motion"(layer[, plane[, insert]]), "Motion"(layer, motion[, plane[, insert]]),
    // "Motion"(motion[, plane[, insert]]).
    static SQMotion* Create(HSQUIRRELVM v);
    static SQMotion* FromArgument(HSQUIRRELVM v, SQInteger idx);

    // The player while the owner lives, else null.
    MMotionPlayer* LivePlayer() const;
    MMotion* Task() const { return m_task; }

    void OnAction(MMotionPlayer* player, const char* layerLabel, const char* action) override;
    void OnSync(MMotionPlayer* player) override;

    SQInteger Play(HSQUIRRELVM v);
    void SetMotion(std::string name);
    void SetStealthMotion(std::string name);
    std::string GetMotion();
    std::string GetStealthMotion();
    void SetChara(std::string name);
    void SetStealthChara(std::string name);
    std::string GetChara();
    std::string GetStealthChara();
    void Stop();
    void SkipToSync();
    bool GetPlaying();
    bool GetAllPlaying();
    SQInteger SetTickCount(HSQUIRRELVM v);
    float GetTickCount();
    float GetLastTime();
    float GetLoopTime();
    void Progress(float frameDelta);
    void Pause(bool paused);
    void SetSpeed(float speed);
    float GetSpeed();
    void SetPriority(float priority);
    float GetPriority();
    bool GetSyncWaiting();
    void ReleaseSyncWait();
    void SetEventEnabled(bool enabled) { m_eventEnabled = enabled; }
    bool GetEventEnabled() { return m_eventEnabled; }

private:
    // Calls the script member `name` of this Motion's instance with the pushed arguments when it
    // is a function.
    void CallMember(const char* name, const char* first, const char* second, int count);

    MMotion* m_task;
    bool m_eventEnabled = false;
};
