/*
 * Holds one script value strongly, moves and copies that hold, and offers a few helpers for
 * arrays. The helpers and conversions work on the machine from GetVM(), not on a machine passed
 * in. Every push a helper makes is popped before it returns. Weak references are made through the
 * engine's weakref and read back through Resolved.
 */
#include "bind/core/sqbind/ObjectInfo.h"

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"

namespace sqobject {

namespace {
// References are counted only for reference-counted types and only while a machine exists. Release
// resets the handle to null in every case, so a holder never keeps a stale pointer.
void AddRef(HSQOBJECT& o)
{
    if (ISREFCOUNTED(o._type) && GetVM())
        sq_addref(GetVM(), &o);
}
void Release(HSQOBJECT& o)
{
    if (ISREFCOUNTED(o._type) && GetVM())
        sq_release(GetVM(), &o);
    sq_resetobject(&o);
}
} // namespace

ObjectInfo::ObjectInfo() { sq_resetobject(&m_obj); }

ObjectInfo::ObjectInfo(HSQUIRRELVM v, SQInteger idx) : ObjectInfo() { Get(v, idx); }

ObjectInfo::ObjectInfo(const ObjectInfo& other) : m_obj(other.m_obj) { AddRef(m_obj); }

ObjectInfo::ObjectInfo(ObjectInfo&& other) noexcept : m_obj(other.m_obj) { sq_resetobject(&other.m_obj); }

// The new value gains its reference before the old one is dropped. If both holders share an object
// that only this holder keeps alive, releasing first could free it before it is taken.
ObjectInfo& ObjectInfo::operator=(const ObjectInfo& other)
{
    if (this != &other) {
        HSQOBJECT held = other.m_obj;
        AddRef(held);
        Release(m_obj);
        m_obj = held;
    }
    return *this;
}

ObjectInfo& ObjectInfo::operator=(ObjectInfo&& other) noexcept
{
    if (this != &other) {
        // The old value is detached from this holder before it is released. Release runs last,
        // once both holders are consistent again.
        HSQOBJECT old = m_obj;
        m_obj = other.m_obj;
        sq_resetobject(&other.m_obj);
        Release(old);
    }
    return *this;
}

ObjectInfo::~ObjectInfo() { Release(m_obj); }

void ObjectInfo::Get(HSQUIRRELVM v, SQInteger idx)
{
    // Same order as the copy assignment: add the new reference, then release the old one.
    HSQOBJECT o;
    sq_getstackobj(v, idx, &o);
    AddRef(o);
    Release(m_obj);
    m_obj = o;
}

void ObjectInfo::Pop(HSQUIRRELVM v)
{
    Get(v, -1);
    sq_pop(v, 1);
}

void ObjectInfo::GetWeak(HSQUIRRELVM v, SQInteger idx)
{
    // sq_weakref pushes a weak reference, or the value itself when it is not reference-counted.
    // Pop then holds it and pops it, which leaves the stack as it was.
    sq_weakref(v, idx);
    Pop(v);
}

ObjectInfo ObjectInfo::WeakOf(const ObjectInfo& value)
{
    ObjectInfo result;
    if (HSQUIRRELVM v = GetVM()) {
        value.Push(v);
        result.GetWeak(v, -1);
        sq_pop(v, 1);
    }
    return result;
}

ObjectInfo ObjectInfo::Resolved() const
{
    HSQUIRRELVM v = GetVM();
    if (!IsWeak() || !v)
        return *this;
    ObjectInfo result;
    Push(v);
    // On success the referred value is pushed above the weak reference and Pop takes it. The
    // result otherwise stays null, and the final pop removes the weak reference in both cases.
    if (SQ_SUCCEEDED(sq_getweakrefval(v, -1)))
        result.Pop(v);
    sq_pop(v, 1);
    return result;
}

void ObjectInfo::Push(HSQUIRRELVM v) const { sq_pushobject(v, m_obj); }

void ObjectInfo::Clear()
{
    // Release may run script code (a destructor) that looks at this holder: empty it first.
    HSQOBJECT old = m_obj;
    sq_resetobject(&m_obj);
    Release(old);
}

bool ObjectInfo::Equals(const ObjectInfo& other) const
{
    // Values of different types are equal only when both are numbers with the same float value:
    // integer 2 equals float 2.0, while integer 1 and the string "1" are unequal.
    if (m_obj._type != other.m_obj._type) {
        if (sq_isnumeric(m_obj) && sq_isnumeric(other.m_obj))
            return sq_objtofloat(const_cast<HSQOBJECT*>(&m_obj)) == sq_objtofloat(const_cast<HSQOBJECT*>(&other.m_obj));
        return false;
    }
    switch (m_obj._type) {
    case OT_NULL: return true;
    case OT_INTEGER: return m_obj._unVal.nInteger == other.m_obj._unVal.nInteger;
    case OT_FLOAT: return m_obj._unVal.fFloat == other.m_obj._unVal.fFloat;
    // Booleans are compared by their truth, not by their stored integer.
    case OT_BOOL: return (m_obj._unVal.nInteger != 0) == (other.m_obj._unVal.nInteger != 0);
    case OT_STRING: {
        // Strings are interned in the shared state: equal text is the same object.
        return m_obj._unVal.pString == other.m_obj._unVal.pString;
    }
    // Arrays, tables, instances and other reference values compare by identity.
    default: return m_obj._unVal.raw == other.m_obj._unVal.raw;
    }
}

std::string ObjectInfo::ToString() const
{
    HSQUIRRELVM v = GetVM();
    if (!v)
        return {};
    Push(v);
    std::string result = ReadString(v, sq_gettop(v));
    sq_pop(v, 1);
    return result;
}

ObjectInfo ObjectInfo::NewArray()
{
    ObjectInfo result;
    HSQUIRRELVM v = GetVM();
    sq_newarray(v, 0);
    result.Pop(v);
    return result;
}

SQInteger ObjectInfo::Length() const
{
    if (!IsArray())
        return 0;
    HSQUIRRELVM v = GetVM();
    Push(v);
    const SQInteger n = sq_getsize(v, -1);
    sq_pop(v, 1);
    return n;
}

ObjectInfo ObjectInfo::At(SQInteger index) const
{
    ObjectInfo result;
    if (!IsArray())
        return result;
    HSQUIRRELVM v = GetVM();
    // The stack is restored whether or not rawget succeeds, so an index out of range gives a null
    // result.
    const SQInteger top = sq_gettop(v);
    Push(v);
    sq_pushinteger(v, index);
    if (SQ_SUCCEEDED(sq_rawget(v, -2)))
        result.Get(v, -1);
    sq_settop(v, top);
    return result;
}

void ObjectInfo::Append(const ObjectInfo& value)
{
    if (!IsArray())
        return;
    HSQUIRRELVM v = GetVM();
    const SQInteger top = sq_gettop(v);
    Push(v);
    value.Push(v);
    sq_arrayappend(v, -2);
    sq_settop(v, top);
}

void ObjectInfo::Set(SQInteger index, const ObjectInfo& value)
{
    if (!IsArray())
        return;
    HSQUIRRELVM v = GetVM();
    const SQInteger top = sq_gettop(v);
    Push(v);
    sq_pushinteger(v, index);
    value.Push(v);
    sq_rawset(v, -3);
    sq_settop(v, top);
}

void ObjectInfo::Resize(SQInteger size)
{
    if (!IsArray())
        return;
    HSQUIRRELVM v = GetVM();
    const SQInteger top = sq_gettop(v);
    Push(v);
    sq_arrayresize(v, -1, size);
    sq_settop(v, top);
}

void ObjectInfo::RemoveAt(SQInteger index)
{
    if (!IsArray())
        return;
    HSQUIRRELVM v = GetVM();
    const SQInteger top = sq_gettop(v);
    Push(v);
    sq_arrayremove(v, -1, index);
    sq_settop(v, top);
}

bool ObjectInfo::RemoveValue(const ObjectInfo& value)
{
    bool found = false;
    // Walks from the end so a removal does not shift elements not yet checked. For [1,2,1] and
    // value 1, indexes 2, 1 and 0 are checked, and both ones go.
    for (SQInteger i = Length() - 1; i >= 0; --i) {
        if (At(i).Equals(value)) {
            RemoveAt(i);
            found = true;
        }
    }
    return found;
}

bool ObjectInfo::Contains(const ObjectInfo& value) const
{
    // Length is 0 for a value that is not an array, so Contains is then false.
    const SQInteger n = Length();
    for (SQInteger i = 0; i < n; ++i) {
        if (At(i).Equals(value))
            return true;
    }
    return false;
}

} // namespace sqobject
