#pragma once
// The native bases of the objects that scripts place on a motion layer (SQMotionLayerBase):
//
// - SQLayerObject: belongs to one layer for its whole life and is listed in the layer's object
//   list. Whichever goes first, the two stay consistent: an object released first leaves the
//   list and finishes its drawing tasks (the layer's sets delete them); a layer released first
//   marks its objects ownerGone, after which they touch neither layer nor tasks and their
//   methods do nothing.
// - SQLayerScaleObject: a picture-type object whose drawing task (native) sits in the layer's
//   object set; the first transform that is not the identity moves it into a 2D camera locator
//   of its own at the tail of the object set (and it stays there).
// - SQLayerView: a view-type object whose drawing task is an MView (GetView); its position
//   animations run in a handler set made in the layer's child set on first use. The script class
//   "LayerView" carries its methods.
#include <cstdint>

#include "bind/core/layer/SQMotionLayerBase.h"
#include "bind/core/sqbind/SQBind.h"

class M2DCameraLocator;
class MView;

class SQLayerObject : public sqobject::Object {
public:
    // Joins the owner's object list.
    explicit SQLayerObject(SQMotionLayerBase* owner);
    // Leaves the owner's object list unless the owner has gone.
    ~SQLayerObject() override;

    // The owner's smoothing changed. Objects that own textures pass it on.
    virtual void OnSmoothing(bool smoothing) { (void)smoothing; }
    // The owner is going: from now on nothing of it may be touched.
    void OnOwnerGone() { m_ownerGone = true; }

    SQMotionLayerBase* GetOwnerLayer() const { return m_ownerGone ? nullptr : m_owner; }
    bool IsOwnerGone() const { return m_ownerGone; }

private:
    SQMotionLayerBase* m_owner;
    bool m_ownerGone = false;
};

class SQLayerScaleObject : public SQLayerObject {
public:
    explicit SQLayerScaleObject(SQMotionLayerBase* owner) : SQLayerObject(owner) {}
    // Unless the owner has gone, finishes the locator (or the native when there is none); the
    // object set deletes it at its next update.
    ~SQLayerScaleObject() override;

    // Appends the drawing task at the tail of the owner's object set and keeps it as native.
    void SetNative(MTask* native);
    MTask* GetNative() const { return m_native; }
    M2DCameraLocator* GetObjectLocator() const { return m_locator; }
    // Moves the native into a new locator at the tail of the object set, once.
    void EnsureLocator();

    // The six transform and visibility operations every picture-type class registers.
    /// Moves the object by −x, −y on its layer (a positive offset moves it left and up). The first
    /// `setOffset`, `setScale` or `setRot` that changes the object (not 0, 0; 1, 1; 0) also moves it
    /// to the end of the layer's drawing order, over the objects there so far, where it stays.
    void SetOffset(float x, float y);
    /// Scales the object by x and y about the layer's point 0, 0 (1.0 keeps the size); the first
    /// change of the object moves it to the end of the layer's drawing order, as `setOffset` says.
    void SetScale(float x, float y);
    /// Turns the object to `radians` about the layer's point 0, 0, clockwise on the screen for a
    /// positive angle, after its scale and before its offset; the first change of the object moves
    /// it to the end of the layer's drawing order, as `setOffset` says.
    void SetRot(float radians);
    /// Scales the object by `scale` in both directions, as `setScale`(scale, scale).
    void SetPrimaryScale(float scale) { SetScale(scale, scale); }
    /// Shows or hides the object; does nothing once its layer has been released.
    void SetVisible(bool visible);
    /// True when the object is shown; false once its layer has been released.
    bool GetVisible();

    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;

private:
    M2DCameraLocator* m_locator = nullptr;
    MTask* m_native = nullptr;
};

// Binds the six operations of the scale object on the script class of T, in their order.
template <class T>
void AddScaleObjectMethods(sqobject::ClassBuilder<T>& builder)
{
    builder.Method("setOffset", static_cast<void (T::*)(float, float)>(&SQLayerScaleObject::SetOffset))
        .Method("setScale", static_cast<void (T::*)(float, float)>(&SQLayerScaleObject::SetScale))
        .Method("setRot", static_cast<void (T::*)(float)>(&SQLayerScaleObject::SetRot))
        .Method("setPrimaryScale", static_cast<void (T::*)(float)>(&SQLayerScaleObject::SetPrimaryScale))
        .Method("setVisible", static_cast<void (T::*)(bool)>(&SQLayerScaleObject::SetVisible))
        .Method("getVisible", static_cast<bool (T::*)()>(&SQLayerScaleObject::GetVisible));
}

/// The base of the text views placed on a layer, "Console" and "Indicator": their place, size,
/// visibility and position animation, in the coordinates of their layer's content. Once the layer
/// has been released every member does nothing and answers false or 0.0.
class SQLayerView : public SQLayerObject {
public:
    explicit SQLayerView(SQMotionLayerBase* owner) : SQLayerObject(owner) {}
    // Unless the owner has gone, finishes the handler set; the child set deletes it.
    ~SQLayerView() override;

    static void Register(HSQUIRRELVM v);

    // Makes the handler set in the owner's child set on first use, then attaches the handler,
    // which it owns from the call on (deleted with the owner gone or when the set cannot be made).
    virtual void AttachAnimateHandler(SQAnimateHandler* handler);
    // The view the methods work on; none in the base.
    virtual MView* GetView() { return nullptr; }

    MParallelTaskSet* GetHandlerSet() const { return m_handlerSet; }

    /// Shows or hides the view (a "Console" and an "Indicator" start hidden).
    void SetVisible(bool visible);
    /// True when the view is shown.
    bool GetVisible();
    /// Places the view's top-left corner at x, y.
    void SetCoord(float x, float y);
    /// Moves the view so that its left edge is at x; its top stays.
    void SetLeft(float x);
    /// The x of the view's left edge.
    float GetLeft();
    /// Moves the view so that its top edge is at y; its left stays.
    void SetTop(float y);
    /// The y of the view's top edge.
    float GetTop();
    /// Moves the view so that its right edge is at `right`; its size and top stay.
    void SetRight(float right);
    /// The x of the view's right edge (left plus width).
    float GetRight();
    /// Moves the view so that its bottom edge is at `bottom`; its size and left stay.
    void SetBottom(float bottom);
    /// The y of the view's bottom edge (top plus height).
    float GetBottom();
    /// Asks the view for the size width × height in pixels; a "Console" and an "Indicator" keep
    /// the size they have, so for them nothing changes.
    void SetSize(float width, float height);
    /// Asks the view for the width `width`, keeping its height; a "Console" and an "Indicator"
    /// keep the size they have.
    void SetWidth(float width);
    /// The view's width in pixels.
    float GetWidth();
    /// Asks the view for the height `height`, keeping its width; a "Console" and an "Indicator"
    /// keep the size they have.
    void SetHeight(float height);
    /// The view's height in pixels.
    float GetHeight();
    /// Moves the view's top-left corner from where it is to x, y over `duration` frames (1/60 s
    /// at the default pace) with easing code `easing` (0 linear, 1 to 10 ease in, −1 to −10 ease
    /// out, above 10 or below −10 in and then out), ending a running `animateCoord`.
    void AnimateCoord(float x, float y, int32_t duration, int32_t easing);
    /// Stops every running animation of the view at once (its `animateCoord` and its class's
    /// opacity animation); the values stay where they are.
    void StopAnime();
    /// True while an animation of the view runs; it turns false at the first update after the
    /// last one ends.
    bool GetAnimating();

private:
    // The view while the owner lives.
    MView* LiveView() { return IsOwnerGone() ? nullptr : GetView(); }

    MParallelTaskSet* m_handlerSet = nullptr; // owned by the owner's child set
};
