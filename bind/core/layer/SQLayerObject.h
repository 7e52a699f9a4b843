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
    void SetOffset(float x, float y);
    void SetScale(float x, float y);
    void SetRot(float radians);
    void SetPrimaryScale(float scale) { SetScale(scale, scale); }
    void SetVisible(bool visible);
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

class SQLayerView : public SQLayerObject {
public:
    explicit SQLayerView(SQMotionLayerBase* owner) : SQLayerObject(owner) {}
    // Unless the owner has gone, finishes the handler set; the child set deletes it.
    ~SQLayerView() override;

    static void Register(HSQUIRRELVM v);

    // Makes the handler set in the owner's child set on first use, then attaches the handler.
    virtual void AttachAnimateHandler(SQAnimateHandler* handler);
    // The view the methods work on; none in the base.
    virtual MView* GetView() { return nullptr; }

    MParallelTaskSet* GetHandlerSet() const { return m_handlerSet; }

    void SetVisible(bool visible);
    bool GetVisible();
    void SetCoord(float x, float y);
    void SetLeft(float x);
    float GetLeft();
    void SetTop(float y);
    float GetTop();
    void SetRight(float right);
    float GetRight();
    void SetBottom(float bottom);
    float GetBottom();
    void SetSize(float width, float height);
    void SetWidth(float width);
    float GetWidth();
    void SetHeight(float height);
    float GetHeight();
    void AnimateCoord(float x, float y, int32_t duration, int32_t easing);
    void StopAnime();
    bool GetAnimating();

private:
    // The view while the owner lives.
    MView* LiveView() { return IsOwnerGone() ? nullptr : GetView(); }

    MParallelTaskSet* m_handlerSet = nullptr; // owned by the owner's child set
};
