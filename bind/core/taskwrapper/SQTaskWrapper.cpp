#include "bind/core/taskwrapper/SQTaskWrapper.h"

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/sqbind/SQBind.h"
#include "bind/core/taskwrapper/WrapperBind.h"

SQTaskWrapper::SQTaskWrapper(std::unique_ptr<MTask> native)
{
    // The native is this constructor's until its set holds it, the set until the game set does.
    auto taskSet = std::make_unique<MParallelTaskSet>(false);
    m_native = native.get();
    if (native)
        taskSet->Append(native.release());
    m_taskSet = taskSet.release();
    SQDriver* driver = SQDriver::Peek();
    MParallelTaskSet* game = driver ? driver->GetGameTaskSet() : nullptr;
    if (game)
        game->Append(m_taskSet); // takes the game set's lock when it has one
    else
        m_ownsTaskSet = true;
}

SQTaskWrapper::~SQTaskWrapper()
{
    if (m_ownsTaskSet)
        delete m_taskSet;
    else
        m_taskSet->SetState(MTask::kFinished); // the game task set deletes it on its next update
}

bool SQTaskWrapper::GetRunning() { return !m_taskSet->IsEmpty(); }

void PushTaskWrapperClass(HSQUIRRELVM v)
{
    const sqobject::ObjectInfo& base = sqobject::ClassTag<SQTaskWrapper>::classObject;
    if (base.IsNull())
        sqobject::PushObjectClass(v);
    else
        base.Push(v);
}

void SQTaskWrapper::Register(HSQUIRRELVM v)
{
    // Registered again (the same machine), the class only goes into the root table once more.
    const bool first = sqobject::ClassTag<SQTaskWrapper>::classObject.IsNull();
    sqobject::ClassBuilder<SQTaskWrapper>(v, "TaskWrapper", sqobject::ConstructorPolicy::NOConstructor);
    if (!first)
        return;
    taskwrapper::BindMethod<SQTaskWrapper, &SQTaskWrapper::GetRunning>(v, "getRunning");
}
