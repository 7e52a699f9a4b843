#pragma once
// Task sets: intrusive singly linked child lists with a tail link. A set owns its children and
// deletes each one once it has finished. A set may be switched to locked mode, after which every
// list operation, Update and Draw hold its own recursive mutex, so other threads may append to
// or remove from it at any time (children may also change their own set during a pass).

#include <memory>
#include <mutex>

#include "src/core/task/MTask.h"

class MTaskSet : public MTask {
public:
    explicit MTaskSet(bool finishWhenEmpty) : finishWhenEmpty(finishWhenEmpty) {}
    /// Deletes every child, whatever its state.
    ~MTaskSet() override;

    /// Takes ownership of `child` and appends it at the tail. Never fails.
    void Append(MTask* child);
    /// Takes ownership of `child` and puts it at the head. A pass running over the set does
    /// not reach it.
    void Prepend(MTask* child);
    /// Appends and returns the child, for `auto* t = set.Append(std::make_unique<T>(...))`.
    template <class T>
    T* Append(std::unique_ptr<T> child)
    {
        T* raw = child.release();
        Append(static_cast<MTask*>(raw));
        return raw;
    }
    /// Unlinks the first node equal to `child` without deleting it (the caller takes it back).
    /// A child not in the list is ignored.
    void Remove(MTask* child);
    /// Deletes every child (any state) and empties the list.
    void DeleteAll();
    /// Switches locking on (creating the mutex once). Never switched off again.
    void SetLocked();
    bool IsLocked() const { return m_locked; }

    /// First child, or null. Read under the lock.
    MTask* GetHead() const;
    bool IsEmpty() const { return GetHead() == nullptr; }
    /// Number of children (walks the list under the lock).
    size_t CountChildren() const;
    /// Calls `visit` on every child in list order, under the lock when the set is locked.
    /// `visit` must not add to or remove from this set.
    template <class F>
    void ForEachChild(F&& visit) const
    {
        ScopedLock lock(*this);
        for (MTask* child = m_head; child; child = child->m_next)
            visit(*child);
    }
    /// Next sibling of a child of this set (for walking; hold the set still while walking).
    static MTask* NextSibling(const MTask& child) { return child.m_next; }

    /// At the end of each Update the set finishes itself when its list is empty.
    bool finishWhenEmpty;

protected:
    /// Takes the set's mutex only when locking was on at entry; released on every way out.
    class ScopedLock {
    public:
        explicit ScopedLock(const MTaskSet& set) : m_mutex(set.m_locked ? set.m_mutex.get() : nullptr)
        {
            if (m_mutex)
                m_mutex->lock();
        }
        ~ScopedLock()
        {
            if (m_mutex)
                m_mutex->unlock();
        }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        std::recursive_mutex* m_mutex;
    };

    static MTask*& NextLink(MTask& task) { return task.m_next; }
    void DeleteChild(MTask* child) { delete child; }

    MTask* m_head = nullptr;
    MTask** m_tailLink = &m_head;
    /// During an Update pass: the link that points at the child being run. Remove keeps it
    /// valid when it unlinks the node holding it, so a pass never walks a removed node.
    MTask** m_passLink = nullptr;

private:
    bool m_locked = false;
    std::unique_ptr<std::recursive_mutex> m_mutex;
};

/// Runs every active child each frame; deletes finished children in the same pass.
class MParallelTaskSet : public MTaskSet {
public:
    explicit MParallelTaskSet(bool finishWhenEmpty = false) : MTaskSet(finishWhenEmpty) {}
    void Update() override;
    /// Draws every child that is not hidden and not finished (inactive children are drawn).
    void Draw(int arg) override;
};

/// Runs only its head child; when that child ends, the next one starts in the same frame.
/// A head that becomes inactive (not finished) is unlinked without being deleted.
class MSerialTaskSet : public MTaskSet {
public:
    explicit MSerialTaskSet(bool finishWhenEmpty = false) : MTaskSet(finishWhenEmpty) {}
    void Update() override;
    /// Draws the head child only, when it is not hidden and not finished.
    void Draw(int arg) override;
};
