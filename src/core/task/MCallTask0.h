#pragma once
// A task that calls one member function of an object once and then finishes.

#include "src/core/task/MTask.h"

template <class T>
class MCallTask0 : public MTask {
public:
    using Method = void (T::*)();
    MCallTask0(T* object, Method method) : m_object(object), m_method(method) {}

    void Update() override
    {
        (m_object->*m_method)();
        SetState(kFinished);
    }

private:
    T* m_object;
    Method m_method;
};

/// A task that finishes `target` when it runs (the target need not be in the same set).
inline MCallTask0<MTask>* MakeFinisher(MTask* target) { return new MCallTask0<MTask>(target, &MTask::Finish); }
/// A task that shows `target` when it runs.
inline MCallTask0<MTask>* MakeShower(MTask* target) { return new MCallTask0<MTask>(target, &MTask::Show); }
/// A task that activates `target` when it runs.
inline MCallTask0<MTask>* MakeActivator(MTask* target) { return new MCallTask0<MTask>(target, &MTask::Activate); }
/// A task that deactivates `target` when it runs.
inline MCallTask0<MTask>* MakeDeactivator(MTask* target) { return new MCallTask0<MTask>(target, &MTask::Deactivate); }
