#include "bind/core/sqbind/Object.h"

#include <cctype>
#include <iterator>
#include <memory>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/sqbind/SQBindVM.h"

namespace sqobject {

Object::~Object() = default;

void Object::PushSelf(HSQUIRRELVM v) const { sq_pushobject(v, m_self); }

ObjectInfo Object::Self() const
{
    ObjectInfo result;
    if (HasSelf() && GetVM()) {
        PushSelf(GetVM());
        result.Pop(GetVM());
    }
    return result;
}

namespace {
const void* WaiterKey(const ObjectInfo& thread) { return thread.Raw()._unVal.pRefCounted; }
} // namespace

void Object::AddWaiter(const ObjectInfo& thread)
{
    if (m_waiterPlaces.count(WaiterKey(thread)))
        return;
    m_waiters.push_back(thread);
    try {
        m_waiterPlaces.emplace(WaiterKey(thread), std::prev(m_waiters.end()));
    } catch (...) {
        m_waiters.pop_back();
        throw;
    }
}

void Object::RemoveWaiter(const ObjectInfo& thread) { RemoveWaiterKeyed(WaiterKey(thread)); }

void Object::RemoveWaiter(const Object& thread) { RemoveWaiterKeyed(thread.m_self._unVal.pRefCounted); }

void Object::RemoveWaiterKeyed(const void* key)
{
    const auto place = m_waiterPlaces.find(key);
    if (place == m_waiterPlaces.end())
        return;
    ObjectInfo keep = std::move(*place->second); // released after the list is consistent again
    m_waiters.erase(place->second);
    m_waiterPlaces.erase(place);
}

void Object::Notify()
{
    const ObjectInfo self = Self();
    // A thread whose wait this does not end is left as it was (its notification changes nothing
    // and runs no script), so the walk goes on from it; the first whose wait it ends has left
    // the list (its wait is cleared) and the walk stops.
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        const ObjectInfo waiter = *it;
        Object* thread = NativeOf(waiter);
        if (thread && thread->OnNotify(self)) {
            RemoveWaiter(waiter);
            return;
        }
    }
}

void Object::NotifyAll()
{
    const ObjectInfo self = Self();
    std::list<ObjectInfo> waiters;
    waiters.swap(m_waiters);
    m_waiterPlaces.clear();
    for (const ObjectInfo& w : waiters) {
        if (Object* thread = NativeOf(w))
            thread->OnNotify(self);
    }
}

void Object::Attach(HSQUIRRELVM v, SQInteger idx, Object* native)
{
    SQUserPointer old = nullptr;
    sq_getinstanceup(v, idx, &old, nullptr);
    sq_getstackobj(v, idx, &native->m_self);
    sq_setinstanceup(v, idx, native);
    sq_setreleasehook(v, idx, &ReleaseWithDestructor);
    // A constructor run twice on one instance replaces the native; the first one goes.
    if (old && old != native)
        delete static_cast<Object*>(old);
}

Object* Object::Native(HSQUIRRELVM v, SQInteger idx, SQUserPointer tag)
{
    if (sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, tag))) {
        sq_reseterror(v);
        return nullptr;
    }
    return static_cast<Object*>(p);
}

Object* Object::NativeOf(const ObjectInfo& value)
{
    HSQUIRRELVM v = GetVM();
    if (!value.IsInstance() || !v)
        return nullptr;
    value.Push(v);
    Object* o = Native(v, -1, ClassTag<Object>::Tag());
    sq_pop(v, 1);
    return o;
}

SQInteger ReleaseWithDestructor(SQUserPointer p, SQInteger)
{
    Object* native = static_cast<Object*>(p);
    if (!native)
        return 0;
    HSQUIRRELVM v = GetVM();
    if (v && !IsVMClosing() && native->HasSelf()) {
        const SQInteger top = sq_gettop(v);
        native->PushSelf(v);
        sq_pushstring(v, "destructor", -1);
        if (SQ_SUCCEEDED(sq_get(v, -2))) {
            const SQObjectType t = sq_gettype(v, -1);
            if (t == OT_CLOSURE || t == OT_NATIVECLOSURE) {
                native->PushSelf(v);
                sq_call(v, 1, SQFalse, SQTrue);
            }
        } else {
            sq_reseterror(v);
        }
        sq_settop(v, top);
    }
    delete native;
    return 0;
}

std::string AccessorName(const char* prefix, const std::string& property)
{
    std::string name = prefix;
    name += property;
    const size_t at = std::char_traits<char>::length(prefix);
    if (name.size() > at)
        name[at] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[at])));
    return name;
}

namespace {

Object* ObjectThis(HSQUIRRELVM v) { return Object::Native(v, 1, ClassTag<Object>::Tag()); }

// Looks up `name` among the members of the instance's class; pushes it when it is a function.
bool PushClassMethod(HSQUIRRELVM v, const std::string& name)
{
    sq_getclass(v, 1);
    sq_pushstring(v, name.c_str(), static_cast<SQInteger>(name.size()));
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_reseterror(v);
        sq_pop(v, 1);
        return false;
    }
    sq_remove(v, -2);
    const SQObjectType t = sq_gettype(v, -1);
    if (t != OT_CLOSURE && t != OT_NATIVECLOSURE) {
        sq_pop(v, 1);
        return false;
    }
    return true;
}

/// Object(delegate: any = null)
/// An object whose property reads and writes fall back on `delegate` (null: none).
SQInteger ObjectConstructor(HSQUIRRELVM v)
{
    // Holding the delegate may allocate (the reference table grows): until the instance holds
    // the native, a failure frees it.
    auto native = std::make_unique<Object>();
    if (sq_gettop(v) >= 2 && sq_gettype(v, 2) != OT_NULL)
        native->SetDelegate(ObjectInfo(v, 2));
    Object::Attach(v, 1, native.release());
    return 0;
}

/// destructor()
/// Does nothing; the engine calls an instance's `destructor` when the instance is released, so a
/// script class derived from Object may define its own.
SQInteger ObjectDestructor(HSQUIRRELVM) { return 0; }

/// notify()
/// Wakes the first thread waiting for this object (see the global `wait`): it resumes with this
/// object at its next step; nothing happens when no thread waits.
SQInteger ObjectNotify(HSQUIRRELVM v)
{
    Object* self = ObjectThis(v);
    if (!self)
        return BadInstance(v);
    self->Notify();
    return 0;
}

/// notifyAll()
/// Wakes every thread waiting for this object: each resumes with this object at its next step.
SQInteger ObjectNotifyAll(HSQUIRRELVM v)
{
    Object* self = ObjectThis(v);
    if (!self)
        return BadInstance(v);
    self->NotifyAll();
    return 0;
}

/// hasSetProp(name: string) -> bool
/// True when the object's class has a setter for the property `name`: the method "set" + `name`
/// with its first letter in upper case (setWidth for "width").
SQInteger ObjectHasSetProp(HSQUIRRELVM v)
{
    const std::string name = AccessorName("set", ReadString(v, 2));
    const bool has = PushClassMethod(v, name);
    if (has)
        sq_pop(v, 1);
    sq_pushbool(v, has ? SQTrue : SQFalse);
    return 1;
}

/// setDelegate(delegate: any = null)
/// Sets the value (a table or an instance) whose members the object's property reads and writes
/// fall back on; null or no argument removes it.
SQInteger ObjectSetDelegate(HSQUIRRELVM v)
{
    Object* self = ObjectThis(v);
    if (!self)
        return BadInstance(v);
    self->SetDelegate(sq_gettop(v) >= 2 ? ObjectInfo(v, 2) : ObjectInfo());
    return 0;
}

/// getDelegate() -> any
/// The delegate given to the constructor or `setDelegate`; null when there is none.
SQInteger ObjectGetDelegate(HSQUIRRELVM v)
{
    Object* self = ObjectThis(v);
    if (!self)
        return BadInstance(v);
    self->GetDelegate().Push(v);
    return 1;
}

// Property read: "get" + Name of the class, else the delegate's member.
/// get(name: string) -> any
/// The property `name`, as `object.name` reads a name that is no member: what the class's getter
/// "get" + Name returns (getWidth for "width"), else the delegate's member `name`; without either
/// raises "the index 'name' does not exist" (with the name given).
SQInteger ObjectGetProperty(HSQUIRRELVM v)
{
    const std::string property = ReadString(v, 2);
    if (PushClassMethod(v, AccessorName("get", property))) {
        sq_push(v, 1);
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQTrue)))
            return SQ_ERROR;
        return 1;
    }
    Object* self = ObjectThis(v);
    if (self && !self->GetDelegate().IsNull()) {
        self->GetDelegate().Push(v);
        sq_push(v, 2);
        if (SQ_SUCCEEDED(sq_get(v, -2)))
            return 1;
        return SQ_ERROR;
    }
    return ThrowError(v, "the index '" + property + "' does not exist");
}

// Property write: "set" + Name of the class, else the delegate's member.
/// set(name: string, value: any)
/// Sets the property `name`, as `object.name = value` writes a name that is no member: through the
/// class's setter "set" + Name (setWidth for "width"), else the delegate's existing member `name`;
/// without either raises "the index 'name' does not exist" (with the name given).
SQInteger ObjectSetProperty(HSQUIRRELVM v)
{
    const std::string property = ReadString(v, 2);
    if (PushClassMethod(v, AccessorName("set", property))) {
        sq_push(v, 1);
        sq_push(v, 3);
        if (SQ_FAILED(sq_call(v, 2, SQFalse, SQTrue)))
            return SQ_ERROR;
        return 0;
    }
    Object* self = ObjectThis(v);
    if (self && !self->GetDelegate().IsNull()) {
        self->GetDelegate().Push(v);
        sq_push(v, 2);
        sq_push(v, 3);
        if (SQ_SUCCEEDED(sq_set(v, -3)))
            return 0;
        return SQ_ERROR;
    }
    return ThrowError(v, "the index '" + property + "' does not exist");
}

} // namespace

void PushObjectClass(HSQUIRRELVM v) { ClassTag<Object>::classObject.Push(v); }

void RegisterObjectClass(HSQUIRRELVM v)
{
    if (ClassTag<Object>::classObject.IsNull()) {
        sq_newclass(v, SQFalse);
        sq_settypetag(v, -1, ClassTag<Object>::Tag());
        ClassTag<Object>::classObject.Get(v, -1);
        AddClassReset(&ClassTag<Object>::classObject);
        BindRaw(v, "constructor", &ObjectConstructor);
        BindRaw(v, "weakref", &WeakRefNative);
        BindRaw(v, "destructor", &ObjectDestructor);
        BindRaw(v, "notify", &ObjectNotify);
        BindRaw(v, "notifyAll", &ObjectNotifyAll);
        BindRaw(v, "hasSetProp", &ObjectHasSetProp);
        BindRaw(v, "setDelegate", &ObjectSetDelegate);
        BindRaw(v, "getDelegate", &ObjectGetDelegate);
        BindRaw(v, "_get", &ObjectGetProperty);
        BindRaw(v, "_set", &ObjectSetProperty);
        BindRaw(v, "get", &ObjectGetProperty);
        BindRaw(v, "set", &ObjectSetProperty);
        sq_pop(v, 1);
        if (RecordingBindings())
            RecordClass(ClassTag<Object>::Tag(), "Object", true, true, std::source_location::current());
    }
    sq_pushroottable(v);
    sq_pushstring(v, "Object", -1);
    PushObjectClass(v);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

} // namespace sqobject
