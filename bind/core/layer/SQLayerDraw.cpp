/*
 * Registers "DrawObject" and "LayerDraw". DrawingProxy forwards each draw to the native DrawObject
 * behind its held value, and the opacity accessors guard against a released layer.
 */
#include "bind/core/layer/SQLayerDraw.h"

#include "bind/core/layer/SQLayer.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"

void SQDrawObject::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQDrawObject>(v, "DrawObject", sqobject::ConstructorPolicy::NOConstructor);
}

void DrawingProxy::Draw(int arg)
{
    HSQUIRRELVM v = sqobject::GetVM();
    if (!v)
        return;
    // The top is saved and restored, so the push leaves the stack unchanged whether or not a
    // native is found.
    const SQInteger top = sq_gettop(v);
    // A weak reference whose object is gone resolves to null; Native then returns null and nothing
    // is drawn.
    m_drawObject.Resolved().Push(v);
    auto* drawable =
        static_cast<SQDrawObject*>(sqobject::Object::Native(v, -1, sqobject::ClassTag<SQDrawObject>::Tag()));
    sq_settop(v, top);
    if (drawable)
        drawable->Draw(arg, opacity);
}

SQLayerDraw::SQLayerDraw(SQMotionLayerBase* owner, const sqobject::ObjectInfo& drawObject)
    : SQLayerScaleObject(owner),
      m_proxy(new DrawingProxy(drawObject))
{
    SetNative(m_proxy);
}

SQLayerDraw* SQLayerDraw::Create(HSQUIRRELVM v)
{
    // Needs at least the layer and the draw object (stack slots 2 and 3). A first argument that is
    // not a "Layer" makes FromArgument return null.
    SQMotionLayerBase* owner = sq_gettop(v) >= 3 ? SQLayer::FromArgument(v, 2) : nullptr;
    if (!owner) {
        sq_throwerror(v, "invalid argument");
        return nullptr;
    }
    return new SQLayerDraw(owner, sqobject::ObjectInfo(v, 3));
}

void SQLayerDraw::SetOpacity(int32_t opacity)
{
    // Once the owning layer is gone, m_proxy is no longer read or written: the setter does nothing
    // and the getter reports 255.
    if (!IsOwnerGone())
        m_proxy->opacity = opacity;
}

int32_t SQLayerDraw::GetOpacity() { return IsOwnerGone() ? 255 : m_proxy->opacity; }

void SQLayerDraw::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQLayerDraw> builder(v, "LayerDraw", sqobject::ConstructorPolicy::Factory);
    AddScaleObjectMethods(builder);
    builder.Method("setOpacity", &SQLayerDraw::SetOpacity).Method("getOpacity", &SQLayerDraw::GetOpacity);
}
