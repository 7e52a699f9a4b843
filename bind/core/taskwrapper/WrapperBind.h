#pragma once
// Method binding for the task-wrapper classes. Unlike the kit's generic thunks, a bad receiver
// is told apart: a value that is not an instance, an instance of an unrelated class and an
// instance without a native each raise their own message. Arguments convert by the kit's rules.
#include <source_location>
#include <utility>

#include "bind/core/sqbind/SQBind.h"

namespace taskwrapper {

// The native of "this" for a method of C, or null after raising the matching error into `error`.
template <class C>
C* Receiver(HSQUIRRELVM v, SQInteger& error)
{
    if (sq_gettop(v) < 1 || sq_gettype(v, 1) != OT_INSTANCE) {
        error = sq_throwerror(v, "the object is not a class instance");
        return nullptr;
    }
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, sqobject::ClassTag<C>::Tag()))) {
        sq_reseterror(v);
        error = sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    if (!p) {
        error = sqobject::BadInstance(v);
        return nullptr;
    }
    return static_cast<C*>(static_cast<sqobject::Object*>(p));
}

template <auto Fn>
struct Thunk;

template <class C, class R, class... A, R (C::*Fn)(A...)>
struct Thunk<Fn> {
    static SQInteger Call(HSQUIRRELVM v)
    {
        SQInteger error = 0;
        C* self = Receiver<C>(v, error);
        if (!self)
            return error;
        return Invoke(v, self, std::index_sequence_for<A...>{});
    }

private:
    template <size_t... I>
    static SQInteger Invoke(HSQUIRRELVM v, C* self, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (self->*Fn)(sqobject::ArgOf<A>::Read(v, static_cast<SQInteger>(I) + 2)...);
            return 0;
        } else {
            sqobject::PushValue(v, (self->*Fn)(sqobject::ArgOf<A>::Read(v, static_cast<SQInteger>(I) + 2)...));
            return 1;
        }
    }
};

// Binds the member `Fn` as the method `name` of T's script class (registered before).
template <class T, auto Fn>
void BindMethod(HSQUIRRELVM v, const char* name, const std::source_location& where = std::source_location::current())
{
    sqobject::ClassTag<T>::classObject.Push(v);
    sqobject::BindRaw(v, name, &Thunk<Fn>::Call, false, where);
    sq_pop(v, 1);
    // Its arguments convert as a typed method's do: the record says so.
    if (sqobject::RecordingBindings())
        sqobject::RecordBinding(sqobject::ConvertedRecord(Fn, sqobject::ClassTag<T>::Tag(), name, where));
}

} // namespace taskwrapper
