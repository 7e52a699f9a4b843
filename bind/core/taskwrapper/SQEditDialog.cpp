#include "bind/core/taskwrapper/SQEditDialog.h"

#include "bind/core/taskwrapper/WrapperBind.h"

SQEditDialogProcess::SQEditDialogProcess() { m_records.push_back({std::make_unique<MEditDialogState>(), nullptr}); }

SQEditDialogProcess::~SQEditDialogProcess()
{
    GetChildren().DeleteAll();
    GetChain().DeleteAll();
}

bool SQEditDialogProcess::HasTask(const MEditDialogTask* task) const
{
    if (!task)
        return false;
    // Main thread only (the child set's lock is never switched on for an edit process).
    // Only this process adds entries to its children, and each new entry is recorded as the
    // newest, so a pointer found here is the live task it was recorded for.
    auto& children = const_cast<SQEditDialogProcess*>(this)->GetChildren();
    for (const MTask* t = children.GetHead(); t; t = MTaskSet::NextSibling(*t)) {
        if (t == task)
            return true;
    }
    return false;
}

MEditDialogTask* SQEditDialogProcess::StartEntry()
{
    // Records whose entries are gone are dropped (the script's own record always stays).
    for (size_t i = m_records.size() - 1; i-- > 0;) {
        if (!HasTask(m_records[i].task))
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (HasTask(m_records.back().task)) {
        auto fresh = std::make_unique<MEditDialogState>();
        fresh->text = m_records.back().state->text;
        fresh->maxLength = m_records.back().state->maxLength;
        m_records.push_back({std::move(fresh), nullptr});
    }
    Record& record = m_records.back();
    MEditDialogTask* task = Start(record.state.get());
    record.task = task;
    AppendChild(task); // the child set takes its lock when it has one
    return task;
}

SQEditDialog::SQEditDialog()
    : SQTaskWrapper(std::make_unique<SQEditDialogProcess>()),
      m_edit(static_cast<SQEditDialogProcess*>(GetNative()))
{}

MEditDialogTask* SQEditDialog::CurrentTask()
{
    if (m_current && !m_edit->HasTask(m_current))
        m_current = nullptr;
    return m_current;
}

void SQEditDialog::Start() { m_current = m_edit->StartEntry(); }

void SQEditDialog::Cancel()
{
    if (MEditDialogTask* task = CurrentTask())
        task->Cancel();
}

void SQEditDialog::Close()
{
    if (MEditDialogTask* task = CurrentTask())
        task->Close();
}

bool SQEditDialog::GetRunning()
{
    const bool running = !m_edit->GetChildren().IsEmpty();
    if (running && CurrentTask() && m_edit->State().status != 0)
        m_current = nullptr; // the entry has ended: forget it while it winds down
    return running;
}

bool SQEditDialog::IsModified()
{
    MEditDialogTask* task = CurrentTask();
    return task && task->SyncText();
}

namespace sqobject {
template <>
void ClassBuilder<SQEditDialog>::PushBase(HSQUIRRELVM v)
{
    PushTaskWrapperClass(v);
}
} // namespace sqobject

void SQEditDialog::Register(HSQUIRRELVM v)
{
    using taskwrapper::BindMethod;
    // Registered again (the same machine), the class only goes into the root table once more.
    const bool first = sqobject::ClassTag<SQEditDialog>::classObject.IsNull();
    sqobject::ClassBuilder<SQEditDialog>(v, "EditDialog", sqobject::ConstructorPolicy::DefaultConstructor);
    if (!first)
        return;
    BindMethod<SQEditDialog, &SQEditDialog::Init>(v, "init");
    BindMethod<SQEditDialog, &SQEditDialog::Start>(v, "start");
    BindMethod<SQEditDialog, &SQEditDialog::Cancel>(v, "cancel");
    BindMethod<SQEditDialog, &SQEditDialog::Close>(v, "close");
    BindMethod<SQEditDialog, &SQEditDialog::GetRunning>(v, "getRunning");
    BindMethod<SQEditDialog, &SQEditDialog::SetText>(v, "setText");
    BindMethod<SQEditDialog, &SQEditDialog::GetText>(v, "getText");
    BindMethod<SQEditDialog, &SQEditDialog::SetTextMaxLength>(v, "setTextMaxLength");
    BindMethod<SQEditDialog, &SQEditDialog::IsShowing>(v, "isShowing");
    BindMethod<SQEditDialog, &SQEditDialog::IsCanceled>(v, "isCanceled");
    BindMethod<SQEditDialog, &SQEditDialog::IsModified>(v, "isModified");
}
