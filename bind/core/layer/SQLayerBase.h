#pragma once
// The script layer base: every layer a script builds is a script object (sqobject::Object) and,
// at the same time, a native layer (MLayerBase: a process with a priority, a base clip and a
// locator that places its content). It is listed in the LayerManager of its owner: the script
// driver's default manager for no owner, a Screen's manager, or a LayerFolder's manager.
//
// The owner is held weakly: an owner may be released while its layers live on; its layers then
// have no manager and are neither updated nor drawn until "setOwner" gives them a live one.
// The native is owned by its script instance and goes when the instance is released.
//
// The script class "LayerBase" has no constructor: each layer class's factory reads the optional
// owner with ParseOwnerArgument, refuses arguments it does not take with "invalid argument.",
// and constructs with the owner.
#include <cstdint>

#include "bind/core/layer/SQAnimateHandler.h"
#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/layer/MLayerBase.h"

class LayerManager;

/// The base of every layer ("Layer", "AffineLayer", "LayerFolder", "ScreenProjection",
/// "LayerProxy" and the other layer classes). A layer is drawn by its owner: the game screen when
/// it has none, a "Screen" or a "LayerFolder", which draws its layers in ascending priority. Its
/// content is placed by an offset, a centre, a scale and a rotation of its own, inside two clips.
class SQLayerBase : public sqobject::Object, public MLayerBase {
public:
    // Stores the owner (weakly when it is an object) and enters the owner's manager, if any.
    explicit SQLayerBase(const sqobject::ObjectInfo& owner);
    // Leaves the manager (MLayerBase) and releases the owner; the process then deletes the tree.
    ~SQLayerBase() override;

    static void Register(HSQUIRRELVM v);

    // Reads the optional first argument of a layer constructor: null (consumed, no owner), a
    // "Screen" or a "LayerFolder" (consumed, the owner), anything else (not consumed, no owner).
    // `remaining` counts the arguments after the instance that are left, `next` is the stack
    // index of the first of them.
    static void ParseOwnerArgument(HSQUIRRELVM v, sqobject::ObjectInfo& owner, SQInteger& remaining, SQInteger& next);
    // The manager of an owner value: the default manager for a plain null (the script driver is
    // made on first use), none for a released owner, the manager the driver lists for a Screen,
    // a LayerFolder's own manager, none for anything else.
    static LayerManager* FindOwnerLayerManager(const sqobject::ObjectInfo& owner);

    // The owner object, or null when there is none or it has been released.
    sqobject::ObjectInfo GetOwnerObject() const { return m_owner.Resolved(); }

    // Script methods.
    /// setOwner(owner: Screen or LayerFolder or null)
    /// Moves the layer to `owner` (null: the game screen), last among the layers of equal
    /// priority there; another value, a released owner, or a folder that is this layer or lies
    /// inside it raises "invalid argument.".
    SQInteger SetOwner(HSQUIRRELVM v);
    /// getOwner() -> Screen or LayerFolder or null
    /// The layer's owner; null when it has none (it is drawn on the game screen) or the owner has
    /// been released, which leaves the layer undrawn until `setOwner`.
    sqobject::ObjectInfo GetOwner() { return GetOwnerObject(); }
    /// Sets the draw order among the layers of the same owner: they are drawn in ascending
    /// priority, a higher value later and so on top, equal values in the order they joined the
    /// owner. An "AffineLayer" has its priority rewritten by its depth order.
    void SetPriorityValue(float priority) { SetPriority(priority); }
    /// The layer's priority (0.0 at start).
    float GetPriorityValue() { return GetPriority(); }
    /// Sets whether the pictures the layer shows are filtered smoothly (true) or by the nearest
    /// pixel (false, the default) when scaled or turned; a "Layer" passes it on to its objects and
    /// motions.
    void SetSmoothingFlag(bool smoothing) { SetSmoothing(smoothing ? 1 : 0); }
    /// True when smooth filtering was asked for with `setSmoothing`.
    bool GetSmoothingFlag() { return GetSmoothing() != 0; }
    /// Shows or hides the layer with everything on it; a hidden layer keeps updating, so its
    /// motions and animations go on.
    void SetVisibleFlag(bool visible) { SetVisible(visible); }
    /// True when the layer is shown (the default).
    bool GetVisibleFlag() { return IsVisible(); }
    /// Stops every running offset, centre, scale and angle animation of the layer at once; the
    /// values stay where they are.
    void StopAnime() { StopAnimations(); }
    /// True while an offset, centre, scale or angle animation runs; it turns false at the first
    /// update after the last one ends.
    bool GetAnimating() { return IsAnimating(); }
    /// Sets the camera position over the layer's content: the content is drawn moved by −x, −y,
    /// so a positive offset moves it left and up (0, 0 at start).
    void SetOffset(float x, float y);
    /// The x of the content's offset (`setOffset`).
    float GetOffsetX() { return GetLocator().offsetX; }
    /// The y of the content's offset (`setOffset`).
    float GetOffsetY() { return GetLocator().offsetY; }
    /// Sets the point of the content, in its own coordinates, about which it is scaled and turned;
    /// that point itself stays in place (0, 0 at start).
    void SetCenter(float x, float y);
    /// Scales the content by x and y about its centre (`setCenter`); 1.0 keeps the size.
    void SetScale(float x, float y);
    /// The content's horizontal scale (1.0 at start).
    float GetScaleX() { return GetLocator().scaleX; }
    /// The content's vertical scale (1.0 at start).
    float GetScaleY() { return GetLocator().scaleY; }
    /// Scales the content by `scale` in both directions, as `setScale`(scale, scale).
    void SetZoom(float scale) { SetScale(scale, scale); }
    /// Turns the content about its centre to `radians`, clockwise on the screen for a positive
    /// angle (y grows downward).
    void SetAngleRad(float radians) { GetLocator().rotation = radians; }
    /// Turns the content about its centre to `degrees`, clockwise on the screen for a positive
    /// angle (y grows downward).
    void SetAngleDeg(float degrees);
    /// Moves the offset from its current value to x, y over `duration` frames (1/60 s at the
    /// default pace) with easing code `easing` (0 linear, 1 to 10 ease in, −1 to −10 ease out,
    /// above 10 or below −10 in and then out), ending a running `animateOffset`.
    void AnimateOffset(float x, float y, int32_t duration, int32_t easing);
    /// Moves the centre from its current value to x, y over `duration` frames with easing code
    /// `easing` as in `animateOffset`, ending a running `animateCenter`.
    void AnimateCenter(float x, float y, int32_t duration, int32_t easing);
    /// Changes the scale from its current value to x, y over `duration` frames with easing code
    /// `easing` as in `animateOffset`, ending a running `animateScale`.
    void AnimateScale(float x, float y, int32_t duration, int32_t easing);
    /// Turns the content from its current angle to `degrees` the short way round (at most 180
    /// degrees) over `duration` frames with easing code `easing` as in `animateOffset`, ending a
    /// running angle animation.
    void AnimateAngleDeg(float degrees, int32_t duration, int32_t easing);
    /// Turns the content from its current angle to `radians` the short way round (at most π)
    /// over `duration` frames with easing code `easing` as in `animateOffset`, ending a running
    /// angle animation.
    void AnimateAngleRad(float radians, int32_t duration, int32_t easing);
    /// Draws the layer only inside the rectangle width × height whose top-left corner is x, y, in
    /// the coordinates the layer is drawn in (for a layer on the game screen, 0, 0 is the screen's
    /// centre); a width or height of 0 shows nothing, a negative one switches the clip off.
    void SetBaseClipRect(float x, float y, float width, float height) { SetBaseClip(x, y, width, height); }
    /// Switches the clip of `setBaseClip` off (the default).
    void ResetBaseClipRect() { ResetBaseClip(); }
    /// Draws the layer's content only inside the rectangle width × height at x, y in the
    /// content's own coordinates, so it moves and scales with the content (turned content is
    /// clipped by the upright box around the turned rectangle); a width or height of 0 shows
    /// nothing, a negative one switches the clip off.
    void SetClip(float x, float y, float width, float height) { GetLocator().SetClip(x, y, width, height); }
    /// Switches the clip of `setClip` off (the default).
    void ResetClip() { GetLocator().ResetClip(); }

    // Makes a handler of `kind` for `anim` and attaches it to the animation set, ending a running
    // animation of the same kind.
    void AttachAnimation(SQAnimateKind kind, MAnime* anim);

private:
    // Whether this layer is `folder` or one of the folders that own it, directly or through
    // other folders: making it the folder's owner would close a loop.
    bool IsOwnerAncestorOf(const sqobject::ObjectInfo& folder) const;

    sqobject::ObjectInfo m_owner;
};

// The native layer of a script value, or null when it is no layer.
SQLayerBase* GetLayerArgument(HSQUIRRELVM v, SQInteger idx);
