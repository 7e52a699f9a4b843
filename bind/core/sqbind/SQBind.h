#pragma once
// The binding kit: class registration with a type tag per class, the construction policies,
// argument conversion by the engine's number rules and the method thunks.
//
//   ClassBuilder<SQRandom>(v, "Random", ConstructorPolicy::Factory)
//       .Method("random", &SQRandom::Random)
//       .Method("intrandom", &SQRandom::IntRandom);
//
// Every bound method checks that "this" is an instance of its class (or a subclass) with a native
// attached, else it raises "bad instance"; missing arguments read as 0, 0.0, false or "".
//
// The module (orvek_sqbind) also holds: script object references, weak ones included (Object.h,
// ObjectInfo.h); the VM helpers (SQBindVM.h); script buffers (ScriptBuffer.h); PushMethod, which
// finds a script hook on an instance, and CallHook, which calls it and writes a failure before the
// hook runs, or inside a native hook, to the error output.
#include <cmath>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>
#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/SQBindVM.h"

namespace sqobject {

// One per bound native class: its type tag and its script class object.
template <class T>
struct ClassTag {
    static inline char tag = 0;
    static inline ObjectInfo classObject;
    static SQUserPointer Tag() { return &tag; }
};

// ---- what was bound, for the script reference -----------------------------------------------

// A script-side type of a converted argument or result: a type name, or a bound class named by
// its type tag once the classes are known.
struct ScriptType {
    const char* name = "";
    const void* classTag = nullptr;
};
// One class, method, function or constant bound through this kit. Methods whose native reads
// its own arguments are "raw" and carry no argument list. The file and line say where the
// registration was written: the script reference finds each entry's description from there.
struct BindingRecord {
    enum class Kind : uint8_t { Class, Member, Constant };
    Kind kind = Kind::Member;
    // The class's type tag; null for a function or value put into a table and for the constant
    // table's entries.
    const void* owner = nullptr;
    // A constant's name is its path from its owner: "GROUP.NAME" for an entry of a group (a
    // table of the constant table, or of a class), "NAME" for a value of its own.
    std::string name;
    bool raw = false;
    bool isStatic = false;
    bool constructible = false;             // for classes: scripts can call the class to make one
    bool constructorReadsArguments = false; // for classes: its constructor reads its own arguments
    std::vector<ScriptType> arguments;
    ScriptType result;
    const char* file = ""; // the source file that made the registration
    unsigned line = 0;     // and the line of the registration in it
};
// Every record so far, the latest registration of an (owner, name, kind) replacing the earlier.
const std::vector<BindingRecord>& BindingRecords();
void RecordBinding(BindingRecord record);
void RecordClass(const void* tag, const char* name, bool constructible, bool constructorReadsArguments,
                 const std::source_location& where);
// Records are made only after RecordBindings() (the script reference turns it on before the
// classes are registered): a game's start would otherwise keep ~1,500 records it never reads.
// It turns on the runtime's record of its library's registrations too (sqlibraryrecord.h), which
// must come before the machine is opened.
bool RecordingBindings();
void RecordBindings();

// One integer constant of a group.
struct NamedConstant {
    const char* name;
    int32_t value;
};

// ---- argument conversion -------------------------------------------------------------------

// The thunks pop a closure's free value before reading, so the stack holds exactly the
// arguments: an index above the top is a missing argument.
// An integer; a float truncated toward zero, past the integers held at the nearer end of them
// and NaN as 0 (SaturatingInt); a bool as 0 or 1; any other value as 0.
SQInteger ReadInt(HSQUIRRELVM v, SQInteger idx);
SQFloat ReadFloat(HSQUIRRELVM v, SQInteger idx);
bool ReadBool(HSQUIRRELVM v, SQInteger idx);
std::string ReadString(HSQUIRRELVM v, SQInteger idx);

// A name, path or address from a script, for a native that hands it to the file system or to a
// C interface. Those end a text at its first zero byte while a script string may go on past one,
// so a check that reads "..\0/x" whole and a use that reads ".." would see two different names.
// The text is therefore kept whole, and every name rule of the engine refuses one holding a zero
// byte (IsConfinedRelativePath, the lookups beneath a base folder, the address checks): the
// operation then fails exactly as it does for any name it refuses (false, -1, null, a failed
// request), also where the name is only used later (a record's path, a download's file). Reading
// such a name writes one log line naming the native.
struct ScriptPath {
    std::string text;
    bool refused = false; // the text holds a zero byte
};
// Argument `idx` as ReadString reads it, as a name.
ScriptPath ReadScriptPath(HSQUIRRELVM v, SQInteger idx);
// A text a native took from elsewhere than its own argument (an array's item, a thread's target),
// as a name.
ScriptPath ToScriptPath(HSQUIRRELVM v, std::string text);

template <class T, class = void>
struct Arg;
template <>
struct Arg<int32_t> {
    static int32_t Read(HSQUIRRELVM v, SQInteger i) { return ReadInt(v, i); }
};
template <>
struct Arg<uint32_t> {
    static uint32_t Read(HSQUIRRELVM v, SQInteger i) { return static_cast<uint32_t>(ReadInt(v, i)); }
};
template <>
struct Arg<float> {
    static float Read(HSQUIRRELVM v, SQInteger i) { return ReadFloat(v, i); }
};
template <>
struct Arg<bool> {
    static bool Read(HSQUIRRELVM v, SQInteger i) { return ReadBool(v, i); }
};
template <>
struct Arg<std::string> {
    static std::string Read(HSQUIRRELVM v, SQInteger i) { return ReadString(v, i); }
};
template <>
struct Arg<ScriptPath> {
    static ScriptPath Read(HSQUIRRELVM v, SQInteger i) { return ReadScriptPath(v, i); }
};
template <>
struct Arg<ObjectInfo> {
    static ObjectInfo Read(HSQUIRRELVM v, SQInteger i) { return i <= sq_gettop(v) ? ObjectInfo(v, i) : ObjectInfo(); }
};
template <class T>
struct Arg<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static T* Read(HSQUIRRELVM v, SQInteger i)
    {
        if (i > sq_gettop(v))
            return nullptr;
        return static_cast<T*>(Object::Native(v, i, ClassTag<T>::Tag()));
    }
};

template <class T>
using ArgOf = Arg<std::remove_cv_t<std::remove_reference_t<T>>>;

template <class T>
ScriptType ScriptTypeOf()
{
    using U = std::remove_cv_t<std::remove_reference_t<T>>;
    if constexpr (std::is_void_v<U>)
        return {};
    else if constexpr (std::is_same_v<U, bool>)
        return {"bool"};
    else if constexpr (std::is_integral_v<U>)
        return {"integer"};
    else if constexpr (std::is_floating_point_v<U>)
        return {"float"};
    else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, ScriptPath>)
        return {"string"};
    else if constexpr (std::is_pointer_v<U>)
        return {"instance", ClassTag<std::remove_pointer_t<U>>::Tag()};
    else
        return {"any"};
}

// The record of a converted method or function of the given signature.
template <class R, class... A>
BindingRecord ConvertedRecord(const void* owner, const char* name, bool isStatic, const std::source_location& where)
{
    BindingRecord record;
    record.owner = owner;
    record.name = name;
    record.isStatic = isStatic;
    record.arguments = {ScriptTypeOf<A>()...};
    record.result = ScriptTypeOf<R>();
    record.file = where.file_name();
    record.line = where.line();
    return record;
}
// The same for a member function, its types taken from `fn` (for binders with their own thunks).
template <class C, class R, class... A>
BindingRecord ConvertedRecord(R (C::*)(A...), const void* owner, const char* name, const std::source_location& where)
{
    return ConvertedRecord<R, A...>(owner, name, false, where);
}

// The type tag of the class at `idx` (the class itself when it has none), or null when the value
// there is no class (a table).
const void* ClassTagAt(HSQUIRRELVM v, SQInteger idx);

// ---- results --------------------------------------------------------------------------------

inline void PushValue(HSQUIRRELVM v, int32_t x) { sq_pushinteger(v, x); }
inline void PushValue(HSQUIRRELVM v, uint32_t x) { sq_pushinteger(v, static_cast<SQInteger>(x)); }
inline void PushValue(HSQUIRRELVM v, float x) { sq_pushfloat(v, x); }
inline void PushValue(HSQUIRRELVM v, double x) { sq_pushfloat(v, static_cast<float>(x)); }
inline void PushValue(HSQUIRRELVM v, bool x) { sq_pushbool(v, x ? SQTrue : SQFalse); }
inline void PushValue(HSQUIRRELVM v, const std::string& x)
{
    sq_pushstring(v, x.c_str(), static_cast<SQInteger>(x.size()));
}
inline void PushValue(HSQUIRRELVM v, const ObjectInfo& x) { x.Push(v); }

// ---- thunks ---------------------------------------------------------------------------------

// The native of "this" for a method of class T, or null (the caller raises "bad instance").
// Classes deriving from Object hold an Object*; value classes hold their T* directly.
template <class T>
T* ThisNative(HSQUIRRELVM v)
{
    if constexpr (std::is_base_of_v<Object, T>) {
        return static_cast<T*>(Object::Native(v, 1, ClassTag<T>::Tag()));
    } else {
        if (sq_gettype(v, 1) != OT_INSTANCE)
            return nullptr;
        SQUserPointer p = nullptr;
        if (SQ_FAILED(sq_getinstanceup(v, 1, &p, ClassTag<T>::Tag()))) {
            sq_reseterror(v);
            return nullptr;
        }
        return static_cast<T*>(p);
    }
}

SQInteger BadInstance(HSQUIRRELVM v);

// Copies the closure's one free value (on top) and pops it.
template <class F>
F TakeFreeValue(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    sq_getuserdata(v, -1, &p, nullptr);
    F value = *static_cast<F*>(p);
    sq_pop(v, 1);
    return value;
}

template <class C, class R, class... A, size_t... I>
SQInteger CallMethod(HSQUIRRELVM v, C* self, R (C::*fn)(A...), std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        (self->*fn)(ArgOf<A>::Read(v, static_cast<SQInteger>(I) + 2)...);
        return 0;
    } else {
        PushValue(v, (self->*fn)(ArgOf<A>::Read(v, static_cast<SQInteger>(I) + 2)...));
        return 1;
    }
}

template <class C, class R, class... A>
SQInteger MethodThunk(HSQUIRRELVM v)
{
    using Fn = R (C::*)(A...);
    const Fn fn = TakeFreeValue<Fn>(v);
    C* self = ThisNative<C>(v);
    if (!self)
        return BadInstance(v);
    return CallMethod(v, self, fn, std::index_sequence_for<A...>{});
}

// A method that reads its own arguments: returns the number of results (0 or 1) or an error.
template <class C>
SQInteger RawMethodThunk(HSQUIRRELVM v)
{
    using Fn = SQInteger (C::*)(HSQUIRRELVM);
    const Fn fn = TakeFreeValue<Fn>(v);
    C* self = ThisNative<C>(v);
    if (!self)
        return BadInstance(v);
    return (self->*fn)(v);
}

template <class R, class... A, size_t... I>
SQInteger CallFunction(HSQUIRRELVM v, R (*fn)(A...), std::index_sequence<I...>)
{
    if constexpr (std::is_void_v<R>) {
        fn(ArgOf<A>::Read(v, static_cast<SQInteger>(I) + 2)...);
        return 0;
    } else {
        PushValue(v, fn(ArgOf<A>::Read(v, static_cast<SQInteger>(I) + 2)...));
        return 1;
    }
}

template <class R, class... A>
SQInteger FunctionThunk(HSQUIRRELVM v)
{
    using Fn = R (*)(A...);
    const Fn fn = TakeFreeValue<Fn>(v);
    return CallFunction(v, fn, std::index_sequence_for<A...>{});
}

// Pushes a native closure of `thunk` carrying `payload` as its one free value.
template <class P>
void PushThunk(HSQUIRRELVM v, SQFUNCTION thunk, const P& payload, const char* name)
{
    static_assert(std::is_trivially_copyable_v<P>);
    void* ud = sq_newuserdata(v, sizeof(P));
    new (ud) P(payload);
    sq_newclosure(v, thunk, 1);
    sq_setnativeclosurename(v, -1, name);
}

// Sets `name` := the value on top in the table or class at `idx` (a new slot), popping it.
void NewSlot(HSQUIRRELVM v, SQInteger idx, const char* name, bool isStatic);

// Binds a free function with converted arguments into the table or class on top of the stack.
template <class R, class... A>
void BindFunction(HSQUIRRELVM v, const char* name, R (*fn)(A...), bool isStatic = false,
                  const std::source_location& where = std::source_location::current())
{
    if (RecordingBindings())
        RecordBinding(ConvertedRecord<R, A...>(ClassTagAt(v, -1), name, isStatic, where));
    sq_pushstring(v, name, -1);
    PushThunk(v, &FunctionThunk<R, A...>, fn, name);
    sq_newslot(v, -3, isStatic ? SQTrue : SQFalse);
}

// Binds a raw native (reads the stack itself) into the table or class on top.
void BindRaw(HSQUIRRELVM v, const char* name, SQFUNCTION fn, bool isStatic = false,
             const std::source_location& where = std::source_location::current());

// ---- script hooks ---------------------------------------------------------------------------

// Pushes the member `name` of the instance `self` when it is a function (a script or a native
// closure) and returns true; otherwise leaves the stack as it was. A raw get: the instance's own
// values and its class's members (a script subclass's methods included), no delegate or getter.
bool PushMethod(HSQUIRRELVM v, const ObjectInfo& self, const char* name);

// ---- construction policies ------------------------------------------------------------------

// The first four are for classes deriving from "Object"; the last three for small value classes
// without a script base class, whose release hook only deletes the native.
enum class ConstructorPolicy {
    Factory,            // T::Create(v) reads the arguments; null fails the construction
    DefaultConstructor, // new T(); arguments ignored
    VMConstructor,      // new T(), attached, then T::Construct(v) reads the arguments
    NOConstructor,      // "can't create instance"
    ValueFactory,       // T::Create(v) as for Factory
    ValueAllocator,     // new T()
    CopyOnly,           // scripts cannot construct it; natives push copies (PushCopy)
};

template <class T>
SQInteger DeleteValueNative(SQUserPointer p, SQInteger)
{
    delete static_cast<T*>(p);
    return 0;
}

template <class T>
void AttachValue(HSQUIRRELVM v, SQInteger idx, T* native)
{
    SQUserPointer old = nullptr;
    sq_getinstanceup(v, idx, &old, nullptr);
    sq_setinstanceup(v, idx, native);
    sq_setreleasehook(v, idx, &DeleteValueNative<T>);
    if (old && old != native)
        delete static_cast<T*>(old);
}

template <class T>
SQInteger ValueAllocatorNative(HSQUIRRELVM v)
{
    AttachValue(v, 1, new T());
    return 0;
}
template <class T>
SQInteger ValueFactoryNative(HSQUIRRELVM v)
{
    std::unique_ptr<T> native(T::Create(v));
    if (!native)
        return SQ_ERROR;
    AttachValue(v, 1, native.release());
    return 0;
}

// Pushes a new instance of the value class T holding a copy of `value`; false (nothing pushed)
// when T is not registered. Classes deriving from "Object" cannot be copied this way.
template <class T>
bool PushCopy(HSQUIRRELVM v, const T& value)
{
    static_assert(!std::is_base_of_v<Object, T>, "script objects are not copied by value");
    if (ClassTag<T>::classObject.IsNull())
        return false;
    ClassTag<T>::classObject.Push(v);
    sq_createinstance(v, -1);
    sq_remove(v, -2);
    AttachValue(v, -1, new T(value));
    return true;
}

// Pushes a new instance of the "Object"-derived class T that owns `native`, attached as the
// class's constructor would attach it (the script constructor does not run). Pushes null, and
// the native goes, when there is none, T is not registered or the instance cannot be made.
template <class T>
void PushNew(HSQUIRRELVM v, std::unique_ptr<T> native)
{
    static_assert(std::is_base_of_v<Object, T>, "value classes are pushed with PushCopy");
    if (!native || ClassTag<T>::classObject.IsNull()) {
        sq_pushnull(v);
        return;
    }
    ClassTag<T>::classObject.Push(v);
    if (SQ_FAILED(sq_createinstance(v, -1))) {
        sq_pop(v, 1);
        sq_pushnull(v);
        return;
    }
    sq_remove(v, -2);
    Object::Attach(v, -1, native.release());
}

SQInteger CannotCreate(HSQUIRRELVM v);

template <class T>
SQInteger DefaultConstructorNative(HSQUIRRELVM v)
{
    Object::Attach(v, 1, new T());
    return 0;
}
// The native is attached first, then reads its own arguments (it may need its instance).
template <class T>
SQInteger VMConstructorNative(HSQUIRRELVM v)
{
    T* native = new T();
    Object::Attach(v, 1, native);
    return native->Construct(v);
}
// What a factory made is the constructor's until the instance holds it; a factory keeps what it
// makes the same way until it returns it.
template <class T>
SQInteger FactoryNative(HSQUIRRELVM v)
{
    std::unique_ptr<T> native(T::Create(v));
    if (!native)
        return SQ_ERROR;
    Object::Attach(v, 1, native.release());
    return 0;
}

SQInteger WeakRefNative(HSQUIRRELVM v);

// Creates and registers one script class: deriving from "Object" (or from the registered class of
// `Base`, a native base class of T) when T derives from sqobject::Object, else a value class
// without a base. Method binders add to it; the builder leaves the stack as it found it.
template <class T, class Base = Object>
class ClassBuilder {
    static_assert(std::is_base_of_v<Base, T> || !std::is_base_of_v<Object, T>);

public:
    ClassBuilder(HSQUIRRELVM v, const char* name, ConstructorPolicy policy, bool putInRoot = true,
                 const std::source_location& where = std::source_location::current())
        : m_v(v)
    {
        if (ClassTag<T>::classObject.IsNull()) {
            if constexpr (std::is_base_of_v<Object, T>) {
                PushBase(v);
                sq_newclass(v, SQTrue);
            } else {
                sq_newclass(v, SQFalse);
            }
            sq_settypetag(v, -1, ClassTag<T>::Tag());
            ClassTag<T>::classObject.Get(v, -1);
            AddClassReset(&ClassTag<T>::classObject);
            sq_pop(v, 1);
            SQFUNCTION ctor = &CannotCreate;
            if constexpr (std::is_base_of_v<Object, T>) {
                if constexpr (std::is_default_constructible_v<T>) {
                    if (policy == ConstructorPolicy::DefaultConstructor)
                        ctor = &DefaultConstructorNative<T>;
                }
                if constexpr (requires(HSQUIRRELVM vm) { T::Create(vm); }) {
                    if (policy == ConstructorPolicy::Factory)
                        ctor = &FactoryNative<T>;
                }
                if constexpr (requires(T t, HSQUIRRELVM vm) { t.Construct(vm); }) {
                    if (policy == ConstructorPolicy::VMConstructor)
                        ctor = &VMConstructorNative<T>;
                }
            } else {
                if constexpr (std::is_default_constructible_v<T>) {
                    if (policy == ConstructorPolicy::ValueAllocator)
                        ctor = &ValueAllocatorNative<T>;
                }
                if constexpr (requires(HSQUIRRELVM vm) { T::Create(vm); }) {
                    if (policy == ConstructorPolicy::ValueFactory)
                        ctor = &ValueFactoryNative<T>;
                }
            }
            ClassTag<T>::classObject.Push(v);
            BindRaw(v, "constructor", ctor);
            if constexpr (std::is_base_of_v<Object, T>)
                BindRaw(v, "weakref", &WeakRefNative);
            sq_pop(v, 1);
            if (RecordingBindings()) {
                const bool constructible = ctor != &CannotCreate;
                RecordClass(ClassTag<T>::Tag(), name, constructible,
                            constructible && policy != ConstructorPolicy::DefaultConstructor &&
                                policy != ConstructorPolicy::ValueAllocator,
                            where);
            }
        }
        if (putInRoot) {
            sq_pushroottable(v);
            sq_pushstring(v, name, -1);
            ClassTag<T>::classObject.Push(v);
            sq_newslot(v, -3, SQFalse);
            sq_pop(v, 1);
        }
    }

    template <class C, class R, class... A>
    ClassBuilder& Method(const char* name, R (C::*fn)(A...),
                         const std::source_location& where = std::source_location::current())
    {
        using Fn = R (C::*)(A...);
        if (RecordingBindings())
            RecordBinding(ConvertedRecord<R, A...>(ClassTag<T>::Tag(), name, false, where));
        ClassTag<T>::classObject.Push(m_v);
        sq_pushstring(m_v, name, -1);
        PushThunk<Fn>(m_v, &MethodThunk<C, R, A...>, fn, name);
        sq_newslot(m_v, -3, SQFalse);
        sq_pop(m_v, 1);
        return *this;
    }
    template <class C>
    ClassBuilder& RawMethod(const char* name, SQInteger (C::*fn)(HSQUIRRELVM),
                            const std::source_location& where = std::source_location::current())
    {
        using Fn = SQInteger (C::*)(HSQUIRRELVM);
        if (RecordingBindings()) {
            BindingRecord record;
            record.owner = ClassTag<T>::Tag();
            record.name = name;
            record.raw = true;
            record.file = where.file_name();
            record.line = where.line();
            RecordBinding(std::move(record));
        }
        ClassTag<T>::classObject.Push(m_v);
        sq_pushstring(m_v, name, -1);
        PushThunk<Fn>(m_v, &RawMethodThunk<C>, fn, name);
        sq_newslot(m_v, -3, SQFalse);
        sq_pop(m_v, 1);
        return *this;
    }
    // A static member (a free function or raw native).
    ClassBuilder& StaticRaw(const char* name, SQFUNCTION fn,
                            const std::source_location& where = std::source_location::current())
    {
        ClassTag<T>::classObject.Push(m_v);
        BindRaw(m_v, name, fn, true, where);
        sq_pop(m_v, 1);
        return *this;
    }
    // A static table `group` of integer constants on the class ("Class.GROUP.NAME" in scripts).
    ClassBuilder& Constants(const char* group, std::span<const NamedConstant> constants,
                            const std::source_location& where = std::source_location::current());

private:
    static void PushBase(HSQUIRRELVM v);
    HSQUIRRELVM m_v;
};

// Pushes the class "Object".
void PushObjectClass(HSQUIRRELVM v);
// Sets `group` := a new table of the constants in the class or table on top of the stack.
void NewConstantSlot(HSQUIRRELVM v, const char* group, std::span<const NamedConstant> constants, bool isStatic);

template <class T, class Base>
void ClassBuilder<T, Base>::PushBase(HSQUIRRELVM v)
{
    if constexpr (std::is_same_v<Base, Object>)
        PushObjectClass(v);
    else
        ClassTag<Base>::classObject.Push(v);
}

// Puts the group into the machine's constant table as a table under `group`.
void NewConstantTable(HSQUIRRELVM v, const char* group, std::span<const NamedConstant> constants,
                      const std::source_location& where = std::source_location::current());
// Adds the constants to the group's table, creating the table when the group has none yet, so that
// several classes can share one group whichever registers first (a name given twice takes the
// later value).
void AddToConstantTable(HSQUIRRELVM v, const char* group, std::span<const NamedConstant> constants,
                        const std::source_location& where = std::source_location::current());
// Records the group's entries for the script reference, the group's table belonging to `owner` (a
// class's type tag, or null for the constant table).
void RecordConstants(const void* owner, const char* group, std::span<const NamedConstant> constants,
                     const std::source_location& where);
// Records, for the script reference, a value that the caller puts into the table on top of the
// stack by other means than BindValue (the description is read above this call).
void RecordValue(HSQUIRRELVM v, const char* name, const std::source_location& where = std::source_location::current());
// Sets `name` := `value` (a new slot) in the table on top of the stack.
void BindValue(HSQUIRRELVM v, const char* name, int32_t value,
               const std::source_location& where = std::source_location::current());
void BindValue(HSQUIRRELVM v, const char* name, const char* value,
               const std::source_location& where = std::source_location::current());

template <class T, class Base>
ClassBuilder<T, Base>& ClassBuilder<T, Base>::Constants(const char* group, std::span<const NamedConstant> constants,
                                                        const std::source_location& where)
{
    if (RecordingBindings())
        RecordConstants(ClassTag<T>::Tag(), group, constants, where);
    ClassTag<T>::classObject.Push(m_v);
    NewConstantSlot(m_v, group, constants, true);
    sq_pop(m_v, 1);
    return *this;
}

// Raises `message` as a script error (returns the error code for the native to return).
SQInteger ThrowError(HSQUIRRELVM v, const std::string& message);
// Raises the binding's type error for the argument at `idx`: "wrong argument type, expected
// '<expected>' got '<its type name>'".
SQInteger ThrowTypeError(HSQUIRRELVM v, SQInteger idx, const char* expected);

// Calls a script hook `name` of an engine object: the function at -(params + 1) with the `params`
// values above it (this first), as sq_call with the error handler on. An error raised while a
// script hook runs reaches the VM's error handler there. A call that fails before any of it runs
// (a parameter count the hook does not take) and any failure of a native hook never reach the
// handler, so they are written to the error output here, with the hook's name.
SQRESULT CallHook(HSQUIRRELVM v, const char* name, SQInteger params, SQBool retval);

// Forgets every registration (the machine they lived on is gone). For the driver's teardown.
void ResetClassRegistrations();
void AddClassReset(ObjectInfo* classObject);

} // namespace sqobject
