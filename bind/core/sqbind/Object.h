#pragma once
// The script class "Object", the base of most script classes: property reads and writes through
// the class's getters and setters or a delegate, and the notifications that threads wait for. Its
// native is the base of the native of every script class that derives from it.
//
// A native lives exactly as long as its script instance: the instance owns it through its user
// pointer, and the instance's release hook runs the script method "destructor" and then deletes
// the native. The native only refers back to its instance weakly (no reference is counted), which
// is safe because the instance always outlives it.
#include <list>
#include <string>
#include <unordered_map>
#include "bind/core/sqbind/ObjectInfo.h"

namespace sqobject {

class Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    // Pushes the script instance this native belongs to (null when detached).
    void PushSelf(HSQUIRRELVM v) const;
    ObjectInfo Self() const;
    bool HasSelf() const { return m_self._type == OT_INSTANCE; }

    // Waiting threads (held strongly until notified or their wait is cleared), in the order they
    // came; adding and removing one costs the same however many wait.
    void AddWaiter(const ObjectInfo& thread);
    void RemoveWaiter(const ObjectInfo& thread);
    // The same for the native of a waiting thread, without holding its instance meanwhile.
    void RemoveWaiter(const Object& thread);
    // "notify": the first waiter whose wait this ends is removed; "notifyAll": every waiter is
    // told and the list emptied.
    void Notify();
    void NotifyAll();
    size_t WaiterCount() const { return m_waiters.size(); }
    // Whether `value` is this native's own instance.
    bool IsSelf(const ObjectInfo& value) const { return IsSelf(value.Raw()); }
    bool IsSelf(const HSQOBJECT& value) const
    {
        return value._type == OT_INSTANCE && HasSelf() && value._unVal.pInstance == m_self._unVal.pInstance;
    }
    // The instance as a plain value, not held (the instance outlives its native).
    const HSQOBJECT& RawSelf() const { return m_self; }

    // A waiting thread is told that `notifier` fired; returns whether its wait ended. Only
    // threads override this.
    virtual bool OnNotify(const ObjectInfo& notifier)
    {
        (void)notifier;
        return false;
    }

    const ObjectInfo& GetDelegate() const { return m_delegate; }
    void SetDelegate(const ObjectInfo& delegate) { m_delegate = delegate; }

    // Ties `native` to the instance at `idx` (the constructor's "this"): its self, the
    // instance's user pointer and the release hook. A native attached before is deleted.
    static void Attach(HSQUIRRELVM v, SQInteger idx, Object* native);
    // The native of the instance at `idx` when its class is `tag`'s class or derives from it.
    static Object* Native(HSQUIRRELVM v, SQInteger idx, SQUserPointer tag);
    // The native of any instance of an "Object" class, or null.
    static Object* NativeOf(const ObjectInfo& value);

private:
    void RemoveWaiterKeyed(const void* key);

    HSQOBJECT m_self{OT_NULL, {}};
    std::list<ObjectInfo> m_waiters;
    // Each waiter's place in m_waiters, by its instance.
    std::unordered_map<const void*, std::list<ObjectInfo>::iterator> m_waiterPlaces;
    ObjectInfo m_delegate;
};

// The release hook of the sqobject policies: "destructor", then the native goes.
SQInteger ReleaseWithDestructor(SQUserPointer p, SQInteger size);

// Registers the script class "Object" (once per machine).
void RegisterObjectClass(HSQUIRRELVM v);

// "Get" + name with the first letter in upper case (and "Set" likewise).
std::string AccessorName(const char* prefix, const std::string& property);

} // namespace sqobject
