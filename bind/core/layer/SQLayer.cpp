#include "bind/core/layer/SQLayer.h"

#include "bind/core/sqbind/SQBind.h"
#include "src/core/motion/MMotionLayer.h"
#include "src/core/task/MClip.h"

SQLayer::SQLayer(const sqobject::ObjectInfo& owner) : SQMotionLayerBase(owner)
{
    m_objectSet = new MParallelTaskSet(false);
    m_motionSet = new MParallelTaskSet(false);
    m_fore = new MMotionLayer();
    m_back = new MMotionLayer();
    m_objectClip = new MClip();
    m_objectClip->Append(m_objectSet);
    AppendContent(m_motionSet);
    AppendContent(m_back);
    AppendContent(m_objectClip);
    AppendContent(m_fore);
}

SQLayer::~SQLayer()
{
    // The motion tasks go before the documents they play can be released.
    m_motionSet->DeleteAll();
    m_iconPictures.clear();
    m_motionResources.clear();
}

SQLayer* SQLayer::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    if (remaining != 0) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQLayer(owner);
}

SQLayer* SQLayer::FromArgument(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQLayer*>(sqobject::Object::Native(v, idx, sqobject::ClassTag<SQLayer>::Tag()));
}

void SQLayer::SetSmoothing(uint8_t smoothing)
{
    SQMotionLayerBase::SetSmoothing(smoothing);
    const uint32_t on = smoothing != 0 ? 1u : 0u;
    m_fore->SetSmoothing(on, on);
    m_back->SetSmoothing(on, on);
}

MMotionManager* SQLayer::GetMotionManager(int32_t plane)
{
    return plane == 0 ? static_cast<MMotionManager*>(m_back) : static_cast<MMotionManager*>(m_fore);
}

void SQLayer::SetObjectClip(float x, float y, float width, float height)
{
    m_objectClip->clipRect = {x, y, x + width, y + height};
}

void SQLayer::ResetObjectClip() { m_objectClip->clipRect = {1.0f, 1.0f, -1.0f, -1.0f}; }

void SQLayer::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQLayer, SQMotionLayerBase>(v, "Layer", sqobject::ConstructorPolicy::Factory)
        .Method("setObjectClip", &SQLayer::SetObjectClip)
        .Method("resetObjectClip", &SQLayer::ResetObjectClip);
}
