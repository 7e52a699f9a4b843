#pragma once
// The script class "Motion": a motion shown and played on a motion layer. A Motion owns one
// motion task in its layer's motion set, hosted by the layer's BACK or FORE plane, and passes the
// player's action and sync events to the script members "onAction" and "onSync" while events are
// enabled. Once the layer has gone every method does nothing and answers a fixed default.
//
// A child view is a Motion over a nested player of another motion: it owns no task, is not
// registered as the nested player's listener (it never receives events) and ignores "pause".
//
// Every layer of the engine places its motions by 2D coordinates (none is a position layer), so
// the 3D position methods keep their fixed answers.
//
// The "MOTION" constant table carries the play flags, transform steps, layer types, coordinates,
// shape codes and colour filter types of the motion system.
#include <string>

#include "bind/core/layer/SQLayerObject.h"
#include "src/core/motion/MMotionEventListener.h"

class MMotion;
class MMotionPlayer;
class MParallelTaskSet;
class SQAnimateHandler;

class SQMotion : public SQLayerObject, public MMotionEventListener {
public:
    // A Motion owning `task`, which it puts at the tail of the layer's motion set, or at its
    // head when `insert` is set.
    SQMotion(SQMotionLayerBase* owner, MMotion* task, bool insert);
    // A child view over `nested`, a player that another motion of `owner` owns.
    SQMotion(SQMotionLayerBase* owner, MMotionPlayer* nested);
    ~SQMotion() override;

    static void Register(HSQUIRRELVM v);
    // "Motion"(layer[, plane[, insert]]), "Motion"(layer, motion[, plane[, insert]]),
    // "Motion"(motion[, plane[, insert]]).
    static SQMotion* Create(HSQUIRRELVM v);
    static SQMotion* FromArgument(HSQUIRRELVM v, SQInteger idx);

    // The player while the owner lives, else null.
    MMotionPlayer* LivePlayer() const;
    // The owned task; null for a child view.
    MMotion* Task() const { return m_task; }
    bool OwnsTask() const { return m_task != nullptr; }
    // The animate handlers' set, none before the first animation.
    MParallelTaskSet* GetHandlerSet() const { return m_handlerSet; }
    // Makes the handler set at the tail of the owner's child set on first use, then attaches the
    // handler; with the owner gone the handler is deleted.
    void AttachAnimateHandler(SQAnimateHandler* handler);

    void OnAction(MMotionPlayer* player, const char* layerLabel, const char* action) override;
    void OnSync(MMotionPlayer* player) override;

    SQInteger Play(HSQUIRRELVM v);
    void SetMotion(std::string name);
    void SetStealthMotion(std::string name);
    const std::string& GetMotion();
    const std::string& GetStealthMotion();
    void SetChara(std::string name);
    void SetStealthChara(std::string name);
    const std::string& GetChara();
    const std::string& GetStealthChara();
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

    // "setPosition" and "animatePosition" take any arguments and do nothing; "getPosition"
    // answers [0, 0, 0].
    SQInteger SetPosition(HSQUIRRELVM v);
    SQInteger GetPosition(HSQUIRRELVM v);
    SQInteger AnimatePosition(HSQUIRRELVM v);

private:
    // Calls the script member `name` of this Motion's instance with the pushed arguments when it
    // is a function.
    void CallMember(const char* name, const char* first, const char* second, int count);

    MMotion* m_task = nullptr;                // owned by the owner's motion set; null for a child view
    MMotionPlayer* m_player;                  // the task, or the nested player of a child view
    MParallelTaskSet* m_handlerSet = nullptr; // owned by the owner's child set
    bool m_eventEnabled = false;
    // The last names handed out.
    std::string m_charaCache, m_stealthCharaCache, m_motionCache, m_stealthMotionCache;
};
