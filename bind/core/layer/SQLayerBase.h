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
    SQInteger SetOwner(HSQUIRRELVM v);
    sqobject::ObjectInfo GetOwner() { return GetOwnerObject(); }
    void SetPriorityValue(float priority) { SetPriority(priority); }
    float GetPriorityValue() { return GetPriority(); }
    void SetSmoothingFlag(bool smoothing) { SetSmoothing(smoothing ? 1 : 0); }
    bool GetSmoothingFlag() { return GetSmoothing() != 0; }
    void SetVisibleFlag(bool visible) { SetVisible(visible); }
    bool GetVisibleFlag() { return IsVisible(); }
    void StopAnime() { StopAnimations(); }
    bool GetAnimating() { return IsAnimating(); }
    void SetOffset(float x, float y);
    float GetOffsetX() { return GetLocator().offsetX; }
    float GetOffsetY() { return GetLocator().offsetY; }
    void SetCenter(float x, float y);
    void SetScale(float x, float y);
    float GetScaleX() { return GetLocator().scaleX; }
    float GetScaleY() { return GetLocator().scaleY; }
    void SetZoom(float scale) { SetScale(scale, scale); }
    void SetAngleRad(float radians) { GetLocator().rotation = radians; }
    void SetAngleDeg(float degrees);
    void AnimateOffset(float x, float y, int32_t duration, int32_t easing);
    void AnimateCenter(float x, float y, int32_t duration, int32_t easing);
    void AnimateScale(float x, float y, int32_t duration, int32_t easing);
    void AnimateAngleDeg(float degrees, int32_t duration, int32_t easing);
    void AnimateAngleRad(float radians, int32_t duration, int32_t easing);
    void SetBaseClipRect(float x, float y, float width, float height) { SetBaseClip(x, y, width, height); }
    void ResetBaseClipRect() { ResetBaseClip(); }
    void SetClip(float x, float y, float width, float height) { GetLocator().SetClip(x, y, width, height); }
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
