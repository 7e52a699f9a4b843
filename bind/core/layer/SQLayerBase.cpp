/*
 * Implements the script class "LayerBase". A layer finds its owner's LayerManager with
 * FindOwnerLayerManager and joins it when constructed, and leaves it when destroyed. setOwner
 * looks the manager up again and refuses loops with IsOwnerAncestorOf before it moves the layer.
 * The setters write the locator directly. Each animate method builds an MAnime and passes it to
 * AttachAnimation, which wraps it in an SQAnimateHandler placed in the animation set.
 */
#include "bind/core/layer/SQLayerBase.h"

#include <memory>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/layer/SQLayerFolder.h"
#include "bind/core/layer/SQScreen.h"
#include "bind/core/sqbind/SQBind.h"
#include "src/core/layer/LayerManager.h"

using sqobject::ClassTag;
using sqobject::ObjectInfo;

namespace {
// π/180, so the locator always stores radians; 90 degrees becomes about 1.5708.
constexpr float kRadiansPerDegree = 0.017453292f;
// 180/π, used by AnimateAngleRad so that every angle animation goes through the degree path; π
// radians becomes about 180 degrees.
constexpr float kDegreesPerRadian = 57.29578f;

// Pushes the value, asks for the native carrying T's class tag and pops it again, leaving the
// stack as it was. The result is null when there is no VM, when the value is not an instance, or
// when it is an instance of an unrelated class.
template <class T>
T* NativeOfValue(const ObjectInfo& value)
{
    HSQUIRRELVM v = sqobject::GetVM();
    if (!v || !value.IsInstance())
        return nullptr;
    value.Push(v);
    auto* native = static_cast<T*>(sqobject::Object::Native(v, -1, ClassTag<T>::Tag()));
    sq_pop(v, 1);
    return native;
}

// An owner value as held: a weak reference to an object, a plain null otherwise.
ObjectInfo HoldOwner(const ObjectInfo& owner) { return owner.IsInstance() ? ObjectInfo::WeakOf(owner) : ObjectInfo(); }

// Casts the script's signed frame count to the unsigned count the Create*Anime calls take.
uint32_t Frames(int32_t duration) { return static_cast<uint32_t>(duration); }
} // namespace

// A released weak owner, or a value that is neither a Screen nor a LayerFolder, yields no manager,
// so such a layer is built but not listed anywhere.
SQLayerBase::SQLayerBase(const ObjectInfo& owner) : m_owner(HoldOwner(owner))
{
    if (LayerManager* manager = FindOwnerLayerManager(m_owner))
        manager->Add(this);
}

SQLayerBase::~SQLayerBase()
{
    // Leaving the manager first: the owner's release below may run script code.
    if (LayerManager* manager = GetManager())
        manager->Remove(this);
    m_owner.Clear();
}

void SQLayerBase::ParseOwnerArgument(HSQUIRRELVM v, ObjectInfo& owner, SQInteger& remaining, SQInteger& next)
{
    // Stack slot 1 is the instance, so arguments start at slot 2. For Layer(screen) the top is 2,
    // so remaining is 1 and next is 2; consuming the owner then leaves remaining 0 and next 3.
    remaining = sq_gettop(v) - 1;
    next = 2;
    owner.Clear();
    if (remaining < 1)
        return;
    const bool isOwner = sq_gettype(v, 2) == OT_NULL || sqobject::Object::Native(v, 2, ClassTag<SQScreen>::Tag()) ||
                         sqobject::Object::Native(v, 2, ClassTag<SQLayerFolder>::Tag());
    // The value stays unconsumed so the factory can reject it. SQLayerFolder::Create, for example,
    // raises "invalid argument." because remaining is then not 0.
    if (!isOwner)
        return;
    owner.Get(v, 2);
    --remaining;
    ++next;
}

LayerManager* SQLayerBase::FindOwnerLayerManager(const ObjectInfo& owner)
{
    const ObjectInfo object = owner.Resolved();
    if (object.IsNull()) {
        // A weak owner that resolves to null was released, while a plain null means no owner and
        // picks the driver's default manager.
        if (owner.IsWeak())
            return nullptr; // the owner has been released
        return SQDriver::GetInstance()->GetDefaultLayerManager();
    }
    if (const SQScreen* screen = NativeOfValue<SQScreen>(object))
        return screen->GetLayerManager();
    if (const SQLayerFolder* folder = NativeOfValue<SQLayerFolder>(object))
        return folder->GetManager();
    return nullptr;
}

bool SQLayerBase::IsOwnerAncestorOf(const ObjectInfo& folder) const
{
    // The owner tree is kept free of loops, so the walk ends at a root owner.
    const SQLayerFolder* at = NativeOfValue<SQLayerFolder>(folder);
    // Climbs the owner chain starting at `folder`. Example: folder A owns folder B, and
    // A.setOwner(B) is called. At B the check fails, then B's owner is A, which is this layer, so
    // it returns true. A value that is not a folder stops the walk at once and returns false.
    while (at) {
        if (static_cast<const SQLayerBase*>(at) == this)
            return true;
        at = NativeOfValue<SQLayerFolder>(at->GetOwnerObject());
    }
    return false;
}

SQInteger SQLayerBase::SetOwner(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, "invalid argument.");
    const ObjectInfo owner(v, 2);
    LayerManager* manager = FindOwnerLayerManager(owner);
    // A folder may not come to own itself, directly or through the folders it contains: its
    // manager would then draw and update it from inside its own tree without end.
    if (!manager || IsOwnerAncestorOf(owner))
        return sq_throwerror(v, "invalid argument.");
    manager->Add(this); // leaves the current manager first
    // The owner is stored only after both checks pass, so a refused setOwner leaves the owner and
    // the manager unchanged.
    m_owner = HoldOwner(owner);
    return 0;
}

void SQLayerBase::SetOffset(float x, float y)
{
    GetLocator().offsetX = x;
    GetLocator().offsetY = y;
}

void SQLayerBase::SetCenter(float x, float y)
{
    GetLocator().centerX = x;
    GetLocator().centerY = y;
}

void SQLayerBase::SetScale(float x, float y)
{
    GetLocator().scaleX = x;
    GetLocator().scaleY = y;
}

void SQLayerBase::SetAngleDeg(float degrees) { GetLocator().rotation = degrees * kRadiansPerDegree; }

void SQLayerBase::AttachAnimation(SQAnimateKind kind, MAnime* anim)
{
    // The animation is made before its handler: it is owned here until the handler holds it.
    std::unique_ptr<MAnime> owned(anim);
    // Until the handler exists, `owned` still holds the animation, so it is deleted if the
    // handler's allocation throws. Ownership passes only after the handler is built.
    auto handler = std::make_unique<SQAnimateHandler>(kind, owned.get());
    owned.release();
    // The handler leaves its unique_ptr here and goes to AttachTo as a raw pointer, together with
    // the animation it holds.
    SQAnimateHandler::AttachTo(handler.release(), GetAnimSet());
}

void SQLayerBase::AnimateOffset(float x, float y, int32_t duration, int32_t easing)
{
    AttachAnimation(SQAnimateKind::LayerOffset, CreateOffsetAnime(x, y, Frames(duration), easing));
}

void SQLayerBase::AnimateCenter(float x, float y, int32_t duration, int32_t easing)
{
    AttachAnimation(SQAnimateKind::LayerCenter, CreateCenterAnime(x, y, Frames(duration), easing));
}

void SQLayerBase::AnimateScale(float x, float y, int32_t duration, int32_t easing)
{
    AttachAnimation(SQAnimateKind::LayerScale, CreateScaleAnime(x, y, Frames(duration), easing));
}

void SQLayerBase::AnimateAngleDeg(float degrees, int32_t duration, int32_t easing)
{
    AttachAnimation(SQAnimateKind::LayerAngle, CreateAngleAnime(degrees, Frames(duration), easing));
}

void SQLayerBase::AnimateAngleRad(float radians, int32_t duration, int32_t easing)
{
    AnimateAngleDeg(radians * kDegreesPerRadian, duration, easing);
}

void SQLayerBase::Register(HSQUIRRELVM v)
{
    // No constructor, so scripts cannot make a "LayerBase" themselves. Derived classes registered
    // with it as base, as "LayerFolder" is, get these methods. setOwner is a raw method because it
    // reads the stack itself to check the argument count and raise errors.
    sqobject::ClassBuilder<SQLayerBase>(v, "LayerBase", sqobject::ConstructorPolicy::NOConstructor)
        .RawMethod("setOwner", &SQLayerBase::SetOwner)
        .Method("getOwner", &SQLayerBase::GetOwner)
        .Method("setPriority", &SQLayerBase::SetPriorityValue)
        .Method("getPriority", &SQLayerBase::GetPriorityValue)
        .Method("setSmoothing", &SQLayerBase::SetSmoothingFlag)
        .Method("getSmoothing", &SQLayerBase::GetSmoothingFlag)
        .Method("setVisible", &SQLayerBase::SetVisibleFlag)
        .Method("getVisible", &SQLayerBase::GetVisibleFlag)
        .Method("stopAnime", &SQLayerBase::StopAnime)
        .Method("getAnimating", &SQLayerBase::GetAnimating)
        .Method("setOffset", &SQLayerBase::SetOffset)
        .Method("getOffsetX", &SQLayerBase::GetOffsetX)
        .Method("getOffsetY", &SQLayerBase::GetOffsetY)
        .Method("setCenter", &SQLayerBase::SetCenter)
        .Method("setScale", &SQLayerBase::SetScale)
        .Method("getScaleX", &SQLayerBase::GetScaleX)
        .Method("getScaleY", &SQLayerBase::GetScaleY)
        .Method("setZoom", &SQLayerBase::SetZoom)
        .Method("setAngleRad", &SQLayerBase::SetAngleRad)
        .Method("setAngleDeg", &SQLayerBase::SetAngleDeg)
        .Method("animateOffset", &SQLayerBase::AnimateOffset)
        .Method("animateCenter", &SQLayerBase::AnimateCenter)
        .Method("animateScale", &SQLayerBase::AnimateScale)
        .Method("animateAngleDeg", &SQLayerBase::AnimateAngleDeg)
        .Method("animateAngleRad", &SQLayerBase::AnimateAngleRad)
        .Method("setBaseClip", &SQLayerBase::SetBaseClipRect)
        .Method("resetBaseClip", &SQLayerBase::ResetBaseClipRect)
        .Method("setClip", &SQLayerBase::SetClip)
        .Method("resetClip", &SQLayerBase::ResetClip);
}

SQLayerBase* GetLayerArgument(HSQUIRRELVM v, SQInteger idx)
{
    // An index past the top returns null without touching the stack. Otherwise a value that is not
    // a layer also gives null.
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQLayerBase*>(sqobject::Object::Native(v, idx, ClassTag<SQLayerBase>::Tag()));
}
