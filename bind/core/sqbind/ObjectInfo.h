#pragma once
// A held script value of the base virtual machine: keeps the value alive (a strong reference)
// until it is replaced or the holder goes. It can be pushed onto any machine of the same shared
// state and offers the few array operations the runtime needs.
#include <string>
#include "squirrel/include/squirrel.h"

namespace sqobject {

class ObjectInfo {
public:
    ObjectInfo();
    // Holds the value at `idx` of `v`'s stack.
    ObjectInfo(HSQUIRRELVM v, SQInteger idx);
    ObjectInfo(const ObjectInfo& other);
    ObjectInfo(ObjectInfo&& other) noexcept;
    ObjectInfo& operator=(const ObjectInfo& other);
    ObjectInfo& operator=(ObjectInfo&& other) noexcept;
    ~ObjectInfo();

    // Holds the value at `idx` (replacing the held one).
    void Get(HSQUIRRELVM v, SQInteger idx);
    // Holds the value on top of `v`'s stack and pops it.
    void Pop(HSQUIRRELVM v);
    // Holds a weak reference to the value at `idx` when it is a reference-counted object (the
    // object may go while held; it then resolves to null), else the value itself.
    void GetWeak(HSQUIRRELVM v, SQInteger idx);
    static ObjectInfo WeakOf(const ObjectInfo& value);
    void Push(HSQUIRRELVM v) const;
    void Clear();

    SQObjectType Type() const { return m_obj._type; }
    bool IsNull() const { return m_obj._type == OT_NULL; }
    bool IsArray() const { return m_obj._type == OT_ARRAY; }
    bool IsString() const { return m_obj._type == OT_STRING; }
    bool IsInstance() const { return m_obj._type == OT_INSTANCE; }
    bool IsWeak() const { return m_obj._type == OT_WEAKREF; }
    // The value a weak reference refers to (null once that has gone); any other value as is.
    ObjectInfo Resolved() const;
    const HSQOBJECT& Raw() const { return m_obj; }
    // Same value (identity for reference values, equal for numbers and strings).
    bool Equals(const ObjectInfo& other) const;
    std::string ToString() const;
    // The machine of a thread value, or null.
    HSQUIRRELVM Thread() const { return m_obj._type == OT_THREAD ? m_obj._unVal.pThread : nullptr; }

    // Array helpers.
    static ObjectInfo NewArray();
    SQInteger Length() const;
    ObjectInfo At(SQInteger index) const;
    void Append(const ObjectInfo& value);
    void Set(SQInteger index, const ObjectInfo& value);
    void RemoveAt(SQInteger index);
    // Drops the elements from `size` on (or adds nulls up to it).
    void Resize(SQInteger size);
    // Removes every element equal to `value`; returns whether one was found.
    bool RemoveValue(const ObjectInfo& value);
    bool Contains(const ObjectInfo& value) const;

private:
    HSQOBJECT m_obj;
};

} // namespace sqobject
