/*
 * Keeps a list of the layer objects placed on a motion layer, which it does not own, and passes
 * layer-wide events to them. A smoothing change is forwarded to each object in list order. The
 * layer's destruction tells each object that its owner is gone. Objects add and remove themselves,
 * and script values are turned into this layer type by a class-tag lookup.
 */
#include "bind/core/layer/SQMotionLayerBase.h"

#include <algorithm>

#include "bind/core/layer/SQLayerObject.h"
#include "bind/core/sqbind/SQBind.h"

SQMotionLayerBase::~SQMotionLayerBase()
{
    for (SQLayerObject* object : m_objects)
        object->OnOwnerGone();
    m_objects.clear();
}

void SQMotionLayerBase::SetSmoothing(uint8_t smoothing)
{
    SQLayerBase::SetSmoothing(smoothing);
    // Objects get only on or off, so any nonzero value, such as 2, reads as true.
    for (SQLayerObject* object : m_objects)
        object->OnSmoothing(smoothing != 0);
}

void SQMotionLayerBase::RemoveObject(SQLayerObject* object)
{
    // Removing an object that is not listed, or one already removed, does nothing; only the first
    // match is erased.
    const auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it != m_objects.end())
        m_objects.erase(it);
}

SQMotionLayerBase* SQMotionLayerBase::FromArgument(HSQUIRRELVM v, SQInteger idx)
{
    // An index past the stack top yields null instead of reading an empty slot.
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQMotionLayerBase*>(
        sqobject::Object::Native(v, idx, sqobject::ClassTag<SQMotionLayerBase>::Tag()));
}

void SQMotionLayerBase::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQMotionLayerBase, SQLayerBase>(v, "MotionLayerBase",
                                                           sqobject::ConstructorPolicy::NOConstructor);
}

SQMotionLayerBase* SQMotionLayerBase::FromStack(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQMotionLayerBase*>(
        sqobject::Object::Native(v, idx, sqobject::ClassTag<SQMotionLayerBase>::Tag()));
}
