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
#include <memory>
#include <string>

#include "bind/core/layer/SQLayerObject.h"
#include "src/core/motion/MMotionEventListener.h"
#include "src/core/motion/MMotionPlayerRef.h"

class MMotion;
class MMotionPlayer;
class MParallelTaskSet;
class SQAnimateHandler;

/// A motion shown on a "Layer": a chara and motion of the documents registered with the layer
/// (`Layer.registerMotionResource`), played on the layer's back plane (under its objects) or its
/// front plane (over them) and placed in the layer's content coordinates. While events are enabled
/// it calls its script members "onAction"(layerLabel, action) and "onSync"() as the clip passes
/// its action and sync tags. Once its layer has been released every member does nothing and
/// answers a fixed default, except `getLayerMotion`, `getLayerSetter` and `getLayerGetter`, which
/// raise. A Motion from `getLayerMotion` or `MotionLayerGetter.getMotion` works on a nested
/// motion: it gets no events, ignores `pause`, and acts as one whose layer has gone once that
/// nested motion is released or replaced by another clip.
class SQMotion : public SQLayerObject, public MMotionEventListener {
public:
    // A Motion owning `task`, which it puts at the tail of the layer's motion set, or at its
    // head when `insert` is set.
    SQMotion(SQMotionLayerBase* owner, std::unique_ptr<MMotion> task, bool insert);
    // A child view over `nested`, a player that another motion of `owner` owns.
    SQMotion(SQMotionLayerBase* owner, MMotionPlayer* nested);
    ~SQMotion() override;

    static void Register(HSQUIRRELVM v);
    // "Motion"(layer[, plane[, insert]]), "Motion"(layer, motion[, plane[, insert]]),
    // "Motion"(motion[, plane[, insert]]).
    /// Motion(layer: Layer, plane: integer = 0, insert: integer = 0)
    /// Motion(layer: Layer, source: Motion, plane: integer = 0, insert: integer = 0)
    /// Motion(source: Motion, plane: integer = 0, insert: integer = 0)
    /// A hidden motion playing nothing on `layer`'s plane MOTION.BACK (0) or MOTION.FORE (any other
    /// value), at the end of the layer's motions or, with MOTION.INSERT, at their head (which
    /// decides among parts of equal depth and priority); with `source`, a copy of that motion in
    /// its state and visibility (a copy of a hidden motion can never be shown), on `layer` or else
    /// on `source`'s own layer and plane (`plane` then has no effect). Other arguments raise
    /// "invalid argument.".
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
    // handler, which it owns from the call on (deleted with the owner gone or when the set cannot
    // be made).
    void AttachAnimateHandler(SQAnimateHandler* handler);

    void OnAction(MMotionPlayer* player, const char* layerLabel, const char* action) override;
    void OnSync(MMotionPlayer* player) override;

    /// play(name: string, flags: integer = 0)
    /// Plays motion `name` of the current chara with the MOTION play flags `flags`; without FORCE
    /// or AS_CAN the name last played is not started again, even once it has ended, and a name no
    /// registered document has stops the motion. A name that is not a string, or another number
    /// of arguments, raises "invalid argument.".
    SQInteger Play(HSQUIRRELVM v);
    // The name setters take a string only: anything else raises the binding's type error.
    /// setMotion(name: string)
    /// Plays motion `name` as `play`(name) does; a name that is not a string raises "wrong
    /// argument type, expected 'string' got '…'" with the type given.
    SQInteger SetMotion(HSQUIRRELVM v);
    /// setStealthMotion(name: string)
    /// Plays motion `name` as `play`(name, MOTION.STEALTH) does: `getMotion` keeps the name played
    /// before, and before any chara is set the name is only remembered until the next play. A name
    /// that is not a string raises as `setMotion` does.
    SQInteger SetStealthMotion(HSQUIRRELVM v);
    /// The name of the motion last played without MOTION.STEALTH; "" before any, and after the
    /// chara changed.
    const std::string& GetMotion();
    /// The name of the motion actually playing, played with MOTION.STEALTH or not; "" before any.
    const std::string& GetStealthMotion();
    /// setChara(name: string)
    /// Chooses chara `name` of the registered documents for the motions played next; a name other
    /// than the current one stops the motion and clears both motion names. A name that is not a
    /// string raises as `setMotion` does.
    SQInteger SetChara(HSQUIRRELVM v);
    /// setStealthChara(name: string)
    /// Chooses chara `name` as `setChara` does while `getChara` keeps the chara chosen before;
    /// before any chara is set the name is only remembered until the next `setChara`. A name that
    /// is not a string raises as `setMotion` does.
    SQInteger SetStealthChara(HSQUIRRELVM v);
    /// The chara last chosen with `setChara`; "" before any.
    const std::string& GetChara();
    /// The chara in use, chosen with `setChara` or `setStealthChara`; "" before any.
    const std::string& GetStealthChara();
    /// Stops the motion where it is: its time no longer advances and `getPlaying` turns false,
    /// while its last picture stays drawn.
    void Stop();
    /// Moves a playing motion whose clip does not loop to its next sync tag (the first at or after
    /// the current time), or to the clip's last frame when there is none.
    void SkipToSync();
    /// True while the motion plays: from a play until `stop`, or until a clip that does not loop
    /// reaches its last frame.
    bool GetPlaying();
    /// True while the motion or one of its nested motions plays.
    bool GetAllPlaying();
    /// setTickCount(time: number)
    /// setTickCount(label: string)
    /// Moves the playing clip to `time` in frames (below 0 counts as 0, beyond the clip's last
    /// frame as the last frame), or to the tag labelled `label` (nothing when no tag has it);
    /// other arguments raise "invalid argument.".
    SQInteger SetTickCount(HSQUIRRELVM v);
    /// The motion's current time in frames (1/60 s at the default pace).
    float GetTickCount();
    /// The time of the clip's last frame, in frames.
    float GetLastTime();
    /// The time in frames the clip goes back to after its last frame; negative when it does not
    /// loop.
    float GetLoopTime();
    /// Advances the motion by `frameDelta` frames times its speed at once and evaluates it; the
    /// events this raises reach the script before it returns (for a multithreaded motion, after
    /// the frame's worker threads finish).
    void Progress(float frameDelta);
    /// Pauses the motion (true): it neither advances nor evaluates but stays drawn; false lets it
    /// go on.
    void Pause(bool paused);
    /// Sets how many frames of the clip pass per frame (1.0 at start); a negative speed plays
    /// backwards and one that is not a finite number holds the time.
    void SetSpeed(float speed);
    /// The speed (1.0 at start).
    float GetSpeed();
    /// Sets the priority of the motion and its nested motions on their plane: parts at the same
    /// depth are drawn in ascending priority, so a higher value is drawn on top (0.0 at start).
    void SetPriority(float priority);
    /// The motion's priority (0.0 at start).
    float GetPriority();
    /// True while the motion holds at a sync tag, waiting for `releaseSyncWait`.
    bool GetSyncWaiting();
    /// Lets a motion holding at a sync tag go on.
    void ReleaseSyncWait();
    /// Sets whether the motion calls its script members "onAction"(layerLabel, action) and
    /// "onSync"() as its clip passes action and sync tags (false at start).
    void SetEventEnabled(bool enabled) { m_eventEnabled = enabled; }
    /// True when events reach the script members (`setEventEnabled`).
    bool GetEventEnabled() { return m_eventEnabled; }

    // "setPosition" and "animatePosition" take any arguments and do nothing; "getPosition"
    // answers [0, 0, 0].
    /// setPosition(...)
    /// Does nothing: motions on the engine's layers are placed by 2D coordinates (`setCoord`).
    SQInteger SetPosition(HSQUIRRELVM v);
    /// getPosition() -> array
    /// Always [0, 0, 0]: motions on the engine's layers have no 3D position.
    SQInteger GetPosition(HSQUIRRELVM v);
    /// animatePosition(...)
    /// Does nothing: motions on the engine's layers have no 3D position (`animateCoord` moves
    /// them).
    SQInteger AnimatePosition(HSQUIRRELVM v);

    // Placement and transform of the root layer.
    /// Shows or hides the whole motion; a new Motion stays hidden until `setVisible`(true).
    void SetVisible(bool visible);
    /// True when the motion is shown; false for a new Motion until `setVisible`(true).
    bool GetVisible();
    /// Places the motion's origin at x, y in the layer's content coordinates.
    void SetCoord(float x, float y);
    /// Places the motion's origin at x, keeping its y.
    void SetLeft(float x);
    /// The x of the motion's origin (0.0 at start).
    float GetLeft();
    /// Places the motion's origin at y, keeping its x.
    void SetTop(float y);
    /// The y of the motion's origin (0.0 at start).
    float GetTop();
    /// The left edge of the current clip's bounds as its document gives them, in the motion's
    /// own coordinates; 0.0 before a clip is played.
    float GetBoundsLeft();
    /// The top edge of the current clip's bounds as its document gives them, in the motion's own
    /// coordinates; 0.0 before a clip is played.
    float GetBoundsTop();
    /// The right edge of the current clip's bounds as its document gives them, in the motion's
    /// own coordinates; 0.0 before a clip is played.
    float GetBoundsRight();
    /// The bottom edge of the current clip's bounds as its document gives them, in the motion's
    /// own coordinates; 0.0 before a clip is played.
    float GetBoundsBottom();
    /// Mirrors the whole motion about its origin: left to right when `x` is true, top to bottom
    /// when `y` is.
    void SetFlip(bool x, bool y);
    /// Mirrors the whole motion left to right about its origin when `flip` is true.
    void SetFlipX(bool flip);
    /// Mirrors the whole motion top to bottom about its origin when `flip` is true.
    void SetFlipY(bool flip);
    /// True when the motion is mirrored left to right.
    bool GetFlipX();
    /// True when the motion is mirrored top to bottom.
    bool GetFlipY();
    /// Scales the whole motion about its origin by x and y (1.0 keeps the size).
    void SetZoom(float x, float y);
    /// Scales the whole motion horizontally about its origin by `zoom`, keeping its vertical zoom.
    void SetZoomX(float zoom);
    /// Scales the whole motion vertically about its origin by `zoom`, keeping its horizontal zoom.
    void SetZoomY(float zoom);
    /// The motion's horizontal zoom (1.0 at start).
    float GetZoomX();
    /// The motion's vertical zoom (1.0 at start).
    float GetZoomY();
    /// Slants the whole motion about its origin: each point's x gains x × its y, and its y gains
    /// y × its x.
    void SetSlant(float x, float y);
    /// Slants the whole motion horizontally: each point's x gains `slant` × its y.
    void SetSlantX(float slant);
    /// Slants the whole motion vertically: each point's y gains `slant` × its x.
    void SetSlantY(float slant);
    /// The motion's horizontal slant (0.0 at start).
    float GetSlantX();
    /// The motion's vertical slant (0.0 at start).
    float GetSlantY();
    /// Turns the whole motion about its origin to `degrees`, clockwise on the screen; a selector
    /// clip instead chooses by this angle which of its motions plays. A value that is not a
    /// finite number counts as 0.
    void SetAngleDeg(float degrees);
    /// Turns the whole motion about its origin to `radians`, clockwise on the screen; a selector
    /// clip instead chooses by this angle which of its motions plays.
    void SetAngleRad(float radians);
    /// The motion's angle in degrees (for a selector clip its selecting angle).
    float GetAngleDeg();
    /// The motion's angle in radians (for a selector clip its selecting angle).
    float GetAngleRad();
    /// Sets the opacity of the whole motion, 0 (invisible) to 255 (opaque, the default); other
    /// values are stored unchanged.
    void SetOpacity(int32_t opacity);
    /// The motion's opacity (255 at start).
    int32_t GetOpacity();
    /// Sets the plane in which the motion's flips, slant, zoom and angle move its layers:
    /// MOTION.COORDINATE_RECUTANGULAR_XY (0, the default) or _XZ (1, where z takes the place of
    /// y); the change alone does not make the motion evaluate again (`modifyRoot` does).
    void SetCoordinate(int32_t coordinate);
    /// The plane of `setCoordinate` (MOTION.COORDINATE_RECUTANGULAR_XY or _XZ).
    int32_t GetCoordinate();
    /// setTransformOrder(order: array)
    /// Sets the order in which the motion's flips, angle, zoom and slant act, as four
    /// MOTION.TRANFORM_* values each used once, the first acting first; a missing item counts as
    /// 0, and another array or argument raises "invalid argument".
    SQInteger SetTransformOrder(HSQUIRRELVM v);
    /// getTransformOrder() -> array
    /// The motion's four transform steps as MOTION.TRANFORM_* integers, the first acting first.
    SQInteger GetTransformOrder(HSQUIRRELVM v);
    /// Sets whether the motion's layers take its placement and opacity only where their own
    /// inheritance settings ask for them (true), or always (false, the default).
    void SetIndependentLayerInherit(bool independent);
    /// True when `setIndependentLayerInherit` made the layers independent.
    bool GetIndependentLayerInherit();
    /// Makes the motion evaluate its layers again at its next update, as a change of its
    /// placement would.
    void ModifyRoot();
    /// True when the last evaluation changed a layer of the motion or of its nested motions.
    bool GetModified();

    // Colours and lighting; colours are 0xRRGGBBAA.
    /// Filters every colour the motion and its nested motions draw with the MOTION.COLOR_FILTER_*
    /// `type`, its strength the alpha of `colour` (0xRRGGBBAA): BLEND mixes towards the colour,
    /// ADD adds it, SUBTRACT takes it away, NEGATE inverts, NONE (the default) filters nothing.
    void SetColorFilter(int32_t type, int32_t colour);
    /// Tints the motion (not its nested motions, which keep their own) by the colour weight
    /// `colour`, 0xRRGGBBAA with 0x80 standing for 1.0 in red, green and blue and 0xFF in alpha;
    /// the weight is applied twice, so 0x404040FF leaves a quarter of each colour.
    void SetColorWeight(int32_t colour);
    /// The colour weight (0x808080FF at start, which leaves colours unchanged).
    int32_t GetColorWeight();
    /// Stores an emissive colour (0xRRGGBBAA) for the motion and its nested motions; the drawing
    /// does not use it.
    void SetEmissiveColor(int32_t colour);
    /// The emissive colour (0 at start).
    int32_t GetEmissiveColor();
    /// Stores an ambient light factor for the motion and its nested motions; the drawing does not
    /// use it.
    void SetAmbientFactor(float factor);
    /// The ambient factor (1.0 at start).
    float GetAmbientFactor();
    /// Sets the ambient factor to 0.0 when `ignore` is true, else to 1.0.
    void SetIgnoreAmbient(bool ignore);
    /// True when the ambient factor is 0.0.
    bool GetIgnoreAmbient();
    /// Multiplies the number of cells the motion's mesh layers are divided into (1.0 at start);
    /// more cells bend pictures more smoothly.
    void SetMeshDivisionRatio(float ratio);
    /// The mesh division ratio (1.0 at start).
    float GetMeshDivisionRatio();

    // Variables.
    /// setVariable(name: string, value: number, flags: integer = 0)
    /// Sets motion variable `name` to `value` (not a number: 0), moving the parameters of that name
    /// in the motion and its nested motions; "scope::name" or "scope/name" reaches only the nested
    /// motions whose layer labels end with the path `scope`. `flags` are MOTION play flags for a
    /// nested motion the change makes play; a name that is not a string, or fewer than two or more
    /// than three arguments, raise "invalid argument.".
    SQInteger SetVariable(HSQUIRRELVM v);
    /// getVariable(name: string) -> float
    /// The value motion variable `name` was last given by `setVariable` or `animateVariable`; 0.0
    /// for one never set. A name that is not a string raises as `setMotion` does.
    SQInteger GetVariable(HSQUIRRELVM v);
    /// getVariableKeys() -> array
    /// The names of the variables the parameters of the current clip and its nested motions
    /// follow, in ascending order (a name repeats when several parameters share it).
    SQInteger GetVariableKeys(HSQUIRRELVM v);

    // Animations of the root and the player, run in the handler set.
    /// Moves the motion's origin from where it is to x, y over `duration` frames (1/60 s at the
    /// default pace) with easing code `easing` (0 linear, 1 to 10 ease in, −1 to −10 ease out,
    /// above 10 or below −10 in and then out), ending a running `animateCoord`.
    void AnimateCoord(float x, float y, int32_t duration, int32_t easing);
    /// Changes the motion's zoom from its current value to x, y over `duration` frames with easing
    /// code `easing` as in `animateCoord`, ending a running `animateZoom`.
    void AnimateZoom(float x, float y, int32_t duration, int32_t easing);
    /// Changes the motion's slant from its current value to x, y over `duration` frames with
    /// easing code `easing` as in `animateCoord`, ending a running `animateSlant`.
    void AnimateSlant(float x, float y, int32_t duration, int32_t easing);
    /// Turns the motion from its current angle to `degrees` the short way round (at most 180
    /// degrees) over `duration` frames with easing code `easing` as in `animateCoord`, ending a
    /// running angle animation.
    void AnimateAngleDeg(float degrees, int32_t duration, int32_t easing);
    /// Turns the motion from its current angle to `radians` the short way round (at most π) over
    /// `duration` frames with easing code `easing` as in `animateCoord`, ending a running angle
    /// animation.
    void AnimateAngleRad(float radians, int32_t duration, int32_t easing);
    /// Changes the motion's opacity from its current value to `opacity` over `duration` frames
    /// with easing code `easing` as in `animateCoord`, ending a running `animateOpacity`.
    void AnimateOpacity(int32_t opacity, int32_t duration, int32_t easing);
    /// Sets the colour filter `type` (as `setColorFilter`) and fades the filter colour from its
    /// current value to `colour` over `duration` frames with easing code `easing` as in
    /// `animateCoord`, ending a running `animateColorFilter`.
    void AnimateColorFilter(int32_t type, int32_t colour, int32_t duration, int32_t easing);
    /// Fades the colour weight (as `setColorWeight`) from its current value to `colour` over
    /// `duration` frames with easing code `easing` as in `animateCoord`, ending a running
    /// `animateColorWeight`.
    void AnimateColorWeight(int32_t colour, int32_t duration, int32_t easing);
    /// Fades the emissive colour from its current value to `colour` over `duration` frames with
    /// easing code `easing` as in `animateCoord`, ending a running `animateEmissiveColor`.
    void AnimateEmissiveColor(int32_t colour, int32_t duration, int32_t easing);
    /// animateVariable(name: string, value: float, duration: integer, easing: integer)
    /// Moves motion variable `name` from its current value to `value` over `duration` frames with
    /// easing code `easing` as in `animateCoord`, ending a running animation of the same variable
    /// only; a name that is not a string raises as `setMotion` does.
    SQInteger AnimateVariable(HSQUIRRELVM v);
    /// Stops every running animation of the motion at once; the values stay where they are.
    void StopAnime();
    /// True while an animation of the motion runs; it turns false at the first update after the
    /// last one ends.
    bool GetAnimating();

    // Hit test, layers and camera.
    /// True when a SHAPE layer of the motion or of its nested motions contains the point x, y,
    /// given in the layer's content coordinates as for `setCoord`.
    bool Contains(float x, float y);
    /// getLayerNames(filter: string = "") -> array
    /// The labels of the layers of the motion and its nested motions, each once in ascending
    /// order, only those containing `filter` when it is not empty; a filter that is not a string,
    /// or more arguments, raise "invalid argument.".
    SQInteger GetLayerNames(HSQUIRRELVM v);
    /// getLayerMotion(name: string) -> Motion or null
    /// A Motion over the nested motion of the MOTION layer labelled `name` (this motion's layers
    /// searched first, then its nested motions'), to play and place it on its own; null when no
    /// layer has that label or it is not a MOTION layer. Once the layer has gone it raises
    /// "Motion.getLayerMotion() owner layer already desructed." and a line feed.
    SQInteger GetLayerMotion(HSQUIRRELVM v);
    /// getLayerSetter(name: string) -> MotionLayerSetter or null
    /// A "MotionLayerSetter" for the layer labelled `name` (this motion's layers searched first,
    /// then its nested motions'); null when no layer has that label. Once the layer has gone it
    /// raises "Motion.getLayerSetter() owner layer already desructed." and a line feed.
    SQInteger GetLayerSetter(HSQUIRRELVM v);
    /// getLayerGetter(name: string) -> MotionLayerGetter or null
    /// A "MotionLayerGetter" for the layer labelled `name` (this motion's layers searched first,
    /// then its nested motions'); null when no layer has that label. Once the layer has gone it
    /// raises "Motion.getLayerGetter() owner layer already desructed." and a line feed.
    SQInteger GetLayerGetter(HSQUIRRELVM v);
    /// True while a CAMERA layer of the motion is shown.
    bool GetCameraAlive();
    /// getCameraOffset() -> array
    /// [x, y]: the move, in whole units, that brings the focus of the motion's shown CAMERA layer
    /// (its target layer, else the camera itself) to the motion's origin; the last values while
    /// no camera is shown, [0, 0] before any.
    SQInteger GetCameraOffset(HSQUIRRELVM v);
    /// getCameraPosition() -> array
    /// getCameraTarget() -> array
    /// Always [0, 0, 0]: motions on the engine's layers have no 3D camera.
    SQInteger GetCameraPosition(HSQUIRRELVM v);
    /// Always 0.0: motions on the engine's layers have no 3D camera.
    float GetCameraFOV() { return 0.0f; }

    // The static members over the default transform order.
    /// setDefaultTransformOrder(order: array)
    /// Sets the transform order every Motion made afterwards starts with (FLIP, SLANT, ZOOM, ANGLE
    /// at start), checked as in `setTransformOrder`; another argument raises "invalid argument".
    static SQInteger SetDefaultTransformOrder(HSQUIRRELVM v);
    /// getDefaultTransformOrder() -> array
    /// The transform order new Motions start with, as four MOTION.TRANFORM_* integers.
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
