#pragma once
// The script class "Motion": a motion shown and played on a motion layer. A Motion owns one
// motion task in its layer's motion set, hosted by the layer's BACK or FORE plane, and passes the
// player's action and sync events to the script members "onAction" and "onSync" while events are
// enabled. Once the layer has gone every method does nothing and answers a fixed default.
//
// A child view is a Motion over a nested player of another motion: it owns no task, is not
// registered as the nested player's listener (it never receives events) and ignores "pause". It
// holds a reference that tells it when the nested player is gone (the other motion released or
// playing another clip); from then on it answers like a Motion whose layer has gone.
//
// Every layer of the engine places its motions by 2D coordinates (none is a position layer), so
// the 3D position methods keep their fixed answers.
//
// The "MOTION" constant table carries the play flags, transform steps, layer types, coordinates,
// shape codes and colour filter types of the motion system.
#include <cstdint>
#include <string>

#include "bind/core/layer/SQLayerObject.h"
#include "src/core/motion/MMotionEventListener.h"
#include "src/core/motion/MMotionPlayerRef.h"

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

    // The player while the owner lives (and, for a child view, while the nested player does),
    // else null.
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
    // The name setters take a string only: anything else raises the binding's type error.
    SQInteger SetMotion(HSQUIRRELVM v);
    SQInteger SetStealthMotion(HSQUIRRELVM v);
    const std::string& GetMotion();
    const std::string& GetStealthMotion();
    SQInteger SetChara(HSQUIRRELVM v);
    SQInteger SetStealthChara(HSQUIRRELVM v);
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

    // Placement and transform of the root layer.
    void SetVisible(bool visible);
    bool GetVisible();
    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    float GetBoundsLeft();
    float GetBoundsTop();
    float GetBoundsRight();
    float GetBoundsBottom();
    void SetFlip(bool x, bool y);
    void SetFlipX(bool flip);
    void SetFlipY(bool flip);
    bool GetFlipX();
    bool GetFlipY();
    void SetZoom(float x, float y);
    void SetZoomX(float zoom);
    void SetZoomY(float zoom);
    float GetZoomX();
    float GetZoomY();
    void SetSlant(float x, float y);
    void SetSlantX(float slant);
    void SetSlantY(float slant);
    float GetSlantX();
    float GetSlantY();
    void SetAngleDeg(float degrees);
    void SetAngleRad(float radians);
    float GetAngleDeg();
    float GetAngleRad();
    void SetOpacity(int32_t opacity);
    int32_t GetOpacity();
    void SetCoordinate(int32_t coordinate);
    int32_t GetCoordinate();
    SQInteger SetTransformOrder(HSQUIRRELVM v);
    SQInteger GetTransformOrder(HSQUIRRELVM v);
    void SetIndependentLayerInherit(bool independent);
    bool GetIndependentLayerInherit();
    void ModifyRoot();
    bool GetModified();

    // Colours and lighting; colours are 0xRRGGBBAA.
    void SetColorFilter(int32_t type, int32_t colour);
    void SetColorWeight(int32_t colour);
    int32_t GetColorWeight();
    void SetEmissiveColor(int32_t colour);
    int32_t GetEmissiveColor();
    void SetAmbientFactor(float factor);
    float GetAmbientFactor();
    void SetIgnoreAmbient(bool ignore);
    bool GetIgnoreAmbient();
    void SetMeshDivisionRatio(float ratio);
    float GetMeshDivisionRatio();

    // Variables.
    SQInteger SetVariable(HSQUIRRELVM v);
    SQInteger GetVariable(HSQUIRRELVM v);
    SQInteger GetVariableKeys(HSQUIRRELVM v);

    // Animations of the root and the player, run in the handler set.
    void AnimateCoord(float x, float y, int32_t duration, int32_t easing);
    void AnimateZoom(float x, float y, int32_t duration, int32_t easing);
    void AnimateSlant(float x, float y, int32_t duration, int32_t easing);
    void AnimateAngleDeg(float degrees, int32_t duration, int32_t easing);
    void AnimateAngleRad(float radians, int32_t duration, int32_t easing);
    void AnimateOpacity(int32_t opacity, int32_t duration, int32_t easing);
    void AnimateColorFilter(int32_t type, int32_t colour, int32_t duration, int32_t easing);
    void AnimateColorWeight(int32_t colour, int32_t duration, int32_t easing);
    void AnimateEmissiveColor(int32_t colour, int32_t duration, int32_t easing);
    SQInteger AnimateVariable(HSQUIRRELVM v);
    void StopAnime();
    bool GetAnimating();

    // Hit test, layers and camera.
    bool Contains(float x, float y);
    SQInteger GetLayerNames(HSQUIRRELVM v);
    SQInteger GetLayerMotion(HSQUIRRELVM v);
    SQInteger GetLayerSetter(HSQUIRRELVM v);
    SQInteger GetLayerGetter(HSQUIRRELVM v);
    bool GetCameraAlive();
    SQInteger GetCameraOffset(HSQUIRRELVM v);
    SQInteger GetCameraPosition(HSQUIRRELVM v);
    float GetCameraFOV() { return 0.0f; }

    // The static members over the default transform order.
    static SQInteger SetDefaultTransformOrder(HSQUIRRELVM v);
    static SQInteger GetDefaultTransformOrder(HSQUIRRELVM v);

private:
    template <class Apply>
    SQInteger WithName(HSQUIRRELVM v, Apply apply);
    // Calls the script member `name` of this Motion's instance with the pushed arguments when it
    // is a function.
    void CallMember(const char* name, const char* first, const char* second, int count);

    MMotion* m_task = nullptr;                // owned by the owner's motion set; null for a child view
    MMotionPlayer* m_player;                  // the task, or the nested player of a child view
    MMotionPlayerRef m_view;                  // a child view's: tells when the nested player has gone
    MParallelTaskSet* m_handlerSet = nullptr; // owned by the owner's child set
    bool m_eventEnabled = false;
    // The last names handed out.
    std::string m_charaCache, m_stealthCharaCache, m_motionCache, m_stealthMotionCache;
};
