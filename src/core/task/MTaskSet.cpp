#include "src/core/task/MTaskSet.h"

MTaskSet::~MTaskSet() { DeleteAll(); }

void MTaskSet::Append(MTask* child)
{
    ScopedLock lock(*this);
    child->m_next = nullptr;
    *m_tailLink = child;
    m_tailLink = &child->m_next;
}

void MTaskSet::Prepend(MTask* child)
{
    ScopedLock lock(*this);
    child->m_next = m_head;
    if (m_tailLink == &m_head)
        m_tailLink = &child->m_next;
    m_head = child;
}

void MTaskSet::Remove(MTask* child)
{
    ScopedLock lock(*this);
    for (MTask** link = &m_head; *link; link = &(*link)->m_next) {
        if (*link != child)
            continue;
        *link = child->m_next;
        if (m_tailLink == &child->m_next)
            m_tailLink = link;
        // A pass that was about to continue from the removed node continues from its place.
        if (m_passLink == &child->m_next)
            m_passLink = link;
        child->m_next = nullptr;
        return;
    }
}

void MTaskSet::DeleteAll()
{
    ScopedLock lock(*this);
    MTask* child = m_head;
    m_head = nullptr;
    m_tailLink = &m_head;
    while (child) {
        MTask* next = child->m_next;
        DeleteChild(child);
        child = next;
    }
}

void MTaskSet::SetLocked()
{
    if (!m_mutex)
        m_mutex = std::make_unique<std::recursive_mutex>();
    m_locked = true;
}

MTask* MTaskSet::GetHead() const
{
    ScopedLock lock(*this);
    return m_head;
}

size_t MTaskSet::CountChildren() const
{
    ScopedLock lock(*this);
    size_t count = 0;
    for (const MTask* child = m_head; child; child = child->m_next)
        ++count;
    return count;
}

void MParallelTaskSet::Update()
{
    ScopedLock lock(*this);
    MTask** const outerPass = m_passLink; // a child may run this set's Update again
    m_passLink = &m_head;
    while (MTask* child = *m_passLink) {
        if (child->IsActive())
            Run(*child);
        MTask** link = m_passLink;
        // The child left the list during its run (it removed itself, or was removed): the link
        // now holds its successor, which is walked next. Advancing through the removed node
        // would lose the tail and corrupt later unlinks.
        if (*link != child)
            continue;
        if (child->IsFinished()) {
            *link = child->m_next;
            if (m_tailLink == &child->m_next)
                m_tailLink = link;
            DeleteChild(child);
        } else {
            m_passLink = &child->m_next;
        }
    }
    m_tailLink = m_passLink;
    m_passLink = outerPass;
    if (finishWhenEmpty) {
        ScopedLock again(*this);
        if (!m_head)
            SetState(kFinished);
    }
}

void MParallelTaskSet::Draw(int arg)
{
    ScopedLock lock(*this);
    for (MTask* child = m_head; child; child = child->m_next) {
        if (!child->hidden && !child->IsFinished())
            child->Draw(arg);
    }
}

void MSerialTaskSet::Update()
{
    ScopedLock lock(*this);
    while (MTask* head = m_head) {
        if (head->IsActive()) {
            Run(*head);
            if (m_head != head)
                continue; // the head left the list during its run
            if (head->IsActive())
                break; // still running: it stays the head
        }
        m_head = head->m_next;
        if (m_tailLink == &head->m_next)
            m_tailLink = &m_head;
        head->m_next = nullptr;
        // An inactive head is only unlinked: the set no longer holds it.
        if (head->IsFinished())
            DeleteChild(head);
    }
    if (!m_head)
        m_tailLink = &m_head;
    if (finishWhenEmpty && !m_head)
        SetState(kFinished);
}

void MSerialTaskSet::Draw(int arg)
{
    ScopedLock lock(*this);
    if (m_head && !m_head->hidden && !m_head->IsFinished())
        m_head->Draw(arg);
}
