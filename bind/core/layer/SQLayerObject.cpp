/*
 * Implements the native side of the objects placed on a motion layer: joining and leaving the
 * owner's object list, moving a picture's drawing task into a locator of its own when it is first
 * transformed, and the view's placement, size and position animation. Every method checks the
 * ownerGone flag before touching a task, because a released layer has already deleted the tasks
 * these objects point at. Scale objects record their offset and scale in their own fields even
 * without a locator. The view's edge setters work out the new top-left corner from the view's
 * current rect and size.
 */
#include "bind/core/layer/SQLayerObject.h"

#include <memory>

#include "src/core/layer/M2DCameraLocator.h"
#include "src/core/task/MView.h"

// A null owner marks the object ownerGone at once, so every later method does nothing and the
// destructor never dereferences the null owner.
SQLayerObject::SQLayerObject(SQMotionLayerBase* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->AddObject(this);
    else
        m_ownerGone = true;
}

SQLayerObject::~SQLayerObject()
{
    // This check also covers an object that was made with a null owner.
    if (!m_ownerGone)
        m_owner->RemoveObject(this);
}

// ---- scale objects ----------------------------------------------------------------------------

SQLayerScaleObject::~SQLayerScaleObject()
{
    // Once the owner has gone, its sets have deleted the locator and the native, so both pointers
    // dangle and must not be used.
    if (IsOwnerGone())
        return;
    // After EnsureLocator the native sits inside the locator, and the locator is what sits in the
    // object set, so only the locator is finished.
    if (m_locator)
        m_locator->Finish();
    else if (m_native)
        m_native->Finish();
}

void SQLayerScaleObject::SetNative(MTask* native)
{
    m_native = native;
    // Without an owner the task is still kept as native, but no set holds it.
    if (SQMotionLayerBase* owner = GetOwnerLayer())
        owner->GetObjectSet()->Append(native);
}

void SQLayerScaleObject::EnsureLocator()
{
    SQMotionLayerBase* owner = GetOwnerLayer();
    // A second call, or a call with the owner gone, does nothing, so at most one locator is ever
    // made for each object.
    if (m_locator || !owner)
        return;
    MParallelTaskSet* objects = owner->GetObjectSet();
    m_locator = new M2DCameraLocator();
    // The native leaves the object set before it joins the locator, so it sits in only one of
    // them. Appending the locator at the tail puts the object over everything already in the set.
    if (m_native)
        objects->Remove(m_native);
    objects->Append(m_locator);
    if (m_native)
        m_locator->Append(m_native);
}

void SQLayerScaleObject::SetOffset(float x, float y)
{
    if (IsOwnerGone())
        return;
    offsetX = x;
    offsetY = y;
    // For example, setOffset(0, 0) on a fresh object only records the fields, while setOffset(5,
    // 0) makes the locator. Once a locator exists, identity values are written to it too, so a
    // later return to 0, 0 takes effect.
    if (!m_locator && x == 0.0f && y == 0.0f)
        return;
    EnsureLocator();
    m_locator->offsetX = x;
    m_locator->offsetY = y;
}

void SQLayerScaleObject::SetScale(float x, float y)
{
    if (IsOwnerGone())
        return;
    scaleX = x;
    scaleY = y;
    if (!m_locator && x == 1.0f && y == 1.0f)
        return;
    EnsureLocator();
    m_locator->scaleX = x;
    m_locator->scaleY = y;
}

void SQLayerScaleObject::SetRot(float radians)
{
    if (IsOwnerGone())
        return;
    // No field holds the angle; it lives only in the locator, so a zero angle needs no locator.
    if (!m_locator && radians == 0.0f)
        return;
    EnsureLocator();
    m_locator->rotation = radians;
}

void SQLayerScaleObject::SetVisible(bool visible)
{
    // The native's hidden flag is set even when the native sits inside a locator.
    if (!IsOwnerGone() && m_native)
        m_native->hidden = !visible;
}

bool SQLayerScaleObject::GetVisible() { return !IsOwnerGone() && m_native && !m_native->hidden; }

// ---- views ------------------------------------------------------------------------------------

SQLayerView::~SQLayerView()
{
    // With the owner gone, the child set has already deleted the handler set.
    if (!IsOwnerGone() && m_handlerSet)
        m_handlerSet->Finish();
}

void SQLayerView::AttachAnimateHandler(SQAnimateHandler* handler)
{
    // The handler is the caller's to give: it goes with a failure to make the set it joins.
    std::unique_ptr<SQAnimateHandler> owned(handler);
    SQMotionLayerBase* owner = GetOwnerLayer();
    if (!owner)
        return;
    // The set is made on first use only. The unique_ptr keeps ownership until Append returns, then
    // ownership passes to the child set.
    if (!m_handlerSet) {
        auto set = std::make_unique<MParallelTaskSet>(false);
        owner->GetChildSet().Append(set.get());
        m_handlerSet = set.release();
    }
    SQAnimateHandler::AttachTo(owned.release(), *m_handlerSet);
}

void SQLayerView::SetVisible(bool visible)
{
    if (MView* view = LiveView())
        view->hidden = !visible;
}

bool SQLayerView::GetVisible()
{
    MView* view = LiveView();
    return view && !view->hidden;
}

void SQLayerView::SetCoord(float x, float y)
{
    if (MView* view = LiveView())
        view->SetPosition(x, y);
}

namespace {
// RectOf and SizeOf answer zeros for a null view, so the getters return 0.0 once the owner has
// gone.
struct Rect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};
Rect RectOf(MView* view)
{
    Rect r;
    if (view)
        view->GetRect(r.left, r.top, r.right, r.bottom);
    return r;
}
struct Size {
    float width = 0.0f, height = 0.0f;
};
Size SizeOf(MView* view)
{
    Size s;
    if (view)
        view->GetSize(s.width, s.height);
    return s;
}
} // namespace

void SQLayerView::SetLeft(float x)
{
    if (MView* view = LiveView())
        view->SetPosition(x, RectOf(view).top);
}

float SQLayerView::GetLeft() { return RectOf(LiveView()).left; }

void SQLayerView::SetTop(float y)
{
    if (MView* view = LiveView())
        view->SetPosition(RectOf(view).left, y);
}

float SQLayerView::GetTop() { return RectOf(LiveView()).top; }

void SQLayerView::SetRight(float right)
{
    // For example, a view whose left is 10 and width is 100 gets setRight(300), so its left
    // becomes 200 and its top stays.
    if (MView* view = LiveView())
        view->SetPosition(right - SizeOf(view).width, RectOf(view).top);
}

float SQLayerView::GetRight() { return RectOf(LiveView()).right; }

void SQLayerView::SetBottom(float bottom)
{
    if (MView* view = LiveView())
        view->SetPosition(RectOf(view).left, bottom - SizeOf(view).height);
}

float SQLayerView::GetBottom() { return RectOf(LiveView()).bottom; }

void SQLayerView::SetSize(float width, float height)
{
    if (MView* view = LiveView())
        view->SetSize(width, height);
}

void SQLayerView::SetWidth(float width)
{
    if (MView* view = LiveView())
        view->SetSize(width, SizeOf(view).height);
}

float SQLayerView::GetWidth() { return SizeOf(LiveView()).width; }

void SQLayerView::SetHeight(float height)
{
    if (MView* view = LiveView())
        view->SetSize(SizeOf(view).width, height);
}

float SQLayerView::GetHeight() { return SizeOf(LiveView()).height; }

void SQLayerView::AnimateCoord(float x, float y, int32_t duration, int32_t easing)
{
    MView* view = LiveView();
    if (!view)
        return;
    float fromX = 0.0f, fromY = 0.0f;
    // The animation starts from the view's position at the time of the call, not from the end of
    // any earlier animation.
    view->GetPosition(fromX, fromY);
    AttachAnimateHandler(new SQAnimateHandler(
        SQAnimateKind::ViewCoord,
        MView::CreateCoordAnime(view, fromX, fromY, x, y, static_cast<uint32_t>(duration), easing)));
}

void SQLayerView::StopAnime()
{
    // DeleteAll empties the set but keeps it, so a later animateCoord reuses it and GetAnimating
    // answers false.
    if (!IsOwnerGone() && m_handlerSet)
        m_handlerSet->DeleteAll();
}

bool SQLayerView::GetAnimating() { return !IsOwnerGone() && m_handlerSet && !m_handlerSet->IsEmpty(); }

void SQLayerView::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQLayerView>(v, "LayerView", sqobject::ConstructorPolicy::NOConstructor)
        .Method("setVisible", &SQLayerView::SetVisible)
        .Method("getVisible", &SQLayerView::GetVisible)
        .Method("setCoord", &SQLayerView::SetCoord)
        .Method("setLeft", &SQLayerView::SetLeft)
        .Method("getLeft", &SQLayerView::GetLeft)
        .Method("setTop", &SQLayerView::SetTop)
        .Method("getTop", &SQLayerView::GetTop)
        .Method("setRight", &SQLayerView::SetRight)
        .Method("getRight", &SQLayerView::GetRight)
        .Method("setBottom", &SQLayerView::SetBottom)
        .Method("getBottom", &SQLayerView::GetBottom)
        .Method("setSize", &SQLayerView::SetSize)
        .Method("setWidth", &SQLayerView::SetWidth)
        .Method("getWidth", &SQLayerView::GetWidth)
        .Method("setHeight", &SQLayerView::SetHeight)
        .Method("getHeight", &SQLayerView::GetHeight)
        .Method("animateCoord", &SQLayerView::AnimateCoord)
        .Method("stopAnime", &SQLayerView::StopAnime)
        .Method("getAnimating", &SQLayerView::GetAnimating);
}
