/*
 * Reads script arguments leniently, raises the kit's stock errors and calls script hooks,
 * reporting their failures. Builds class slots and constant tables on the stack of a given
 * machine. When recording is on, it also keeps one record per binding, deduplicated across
 * machines. Class objects that registrations cache are listed so ResetClassRegistrations can clear
 * them. That makes the next registration build them again, as RegisterObjectClass does when its
 * class object is null.
 */
#include "bind/core/sqbind/SQBind.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <tuple>
#include <vector>

#include "squirrel/include/sqcallcheck.h"
#include "squirrel/include/sqlibraryrecord.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MSaturatingInt.h"

namespace sqobject {

// An argument past the top reads as 0. A float goes through SaturatingInt, a bool becomes 1 or 0,
// and every other type reads as 0.
SQInteger ReadInt(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return 0;
    HSQOBJECT o;
    sq_getstackobj(v, idx, &o);
    switch (o._type) {
    case OT_INTEGER: return o._unVal.nInteger;
    case OT_FLOAT: return SaturatingInt(o._unVal.fFloat);
    case OT_BOOL: return o._unVal.nInteger ? 1 : 0;
    default: return 0;
    }
}

// An argument past the top and any type other than number or bool read as 0.
SQFloat ReadFloat(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return 0.0f;
    HSQOBJECT o;
    sq_getstackobj(v, idx, &o);
    switch (o._type) {
    case OT_INTEGER: return static_cast<SQFloat>(o._unVal.nInteger);
    case OT_FLOAT: return o._unVal.fFloat;
    case OT_BOOL: return o._unVal.nInteger ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

// An argument past the top and null read as false. Any other kind of value, such as a string or a
// table, reads as true.
bool ReadBool(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return false;
    HSQOBJECT o;
    sq_getstackobj(v, idx, &o);
    switch (o._type) {
    case OT_NULL: return false;
    case OT_BOOL:
    case OT_INTEGER: return o._unVal.nInteger != 0;
    case OT_FLOAT:
        // The engine's flag rule: a float is truncated first, so 0.5 is false; NaN is true.
        return std::isnan(o._unVal.fFloat) || SaturatingInt(o._unVal.fFloat) != 0;
    default: return true;
    }
}

// sq_tostring pushes a converted copy. Its length comes from sq_getsize rather than a zero
// terminator, so embedded zero bytes survive; ToScriptPath relies on this to see them. settop then
// restores the stack.
std::string ReadString(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return {};
    const SQInteger top = sq_gettop(v);
    sq_tostring(v, idx);
    const SQChar* s = nullptr;
    std::string result;
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &s)) && s)
        result.assign(s, static_cast<size_t>(sq_getsize(v, -1)));
    sq_settop(v, top);
    return result;
}

ScriptPath ReadScriptPath(HSQUIRRELVM v, SQInteger idx) { return ToScriptPath(v, ReadString(v, idx)); }

ScriptPath ToScriptPath(HSQUIRRELVM v, std::string text)
{
    ScriptPath path{std::move(text)};
    // A name holding a zero byte is refused and logged under the name of the native function at
    // call level 0, or "?" when that is unknown.
    path.refused = path.text.find('\0') != std::string::npos;
    if (path.refused) {
        SQStackInfos native{};
        const char* name = SQ_SUCCEEDED(sq_stackinfos(v, 0, &native)) && native.funcname ? native.funcname : "?";
        DebugLog(0, __FILE__, __LINE__, __func__, "%s: the name \"%s\" holds a zero byte and is refused\n", name,
                 ShownInLog(path.text).c_str());
    }
    return path;
}

SQInteger BadInstance(HSQUIRRELVM v) { return sq_throwerror(v, "bad instance"); }

SQInteger CannotCreate(HSQUIRRELVM v) { return sq_throwerror(v, "can't create instance"); }

SQInteger ThrowError(HSQUIRRELVM v, const std::string& message) { return sq_throwerror(v, message.c_str()); }

SQInteger ThrowTypeError(HSQUIRRELVM v, SQInteger idx, const char* expected)
{
    // An index past the top is reported as "null". The given type name is cut to 50 characters so
    // the message fits its buffer.
    const char* given = idx <= sq_gettop(v) ? sq_typenameof(sq_gettype(v, idx)) : "null";
    char message[160];
    snprintf(message, sizeof message, "wrong argument type, expected '%s' got '%.50s'", expected, given);
    return sq_throwerror(v, message);
}

SQRESULT CallHook(HSQUIRRELVM v, const char* name, SQInteger params, SQBool retval)
{
    // The callee sits just below its `params` arguments, and `unseen` is decided before the call
    // consumes them.
    const SQObjectType type = sq_gettype(v, -(params + 1));
    const bool unseen = type == OT_NATIVECLOSURE || !sq_closureacceptscount(v, -(params + 1), params);
    if (SQ_SUCCEEDED(sq_call(v, params, retval, SQTrue)))
        return SQ_OK;
    SQPRINTFUNCTION errorOutput = sq_geterrorfunc(v);
    // Only when `unseen` is the error written here. The last error and its string form are pushed,
    // and the pop of two removes both.
    if (unseen && errorOutput) {
        sq_getlasterror(v);
        sq_tostring(v, -1);
        const SQChar* text = nullptr;
        std::string shown;
        if (SQ_SUCCEEDED(sq_getstring(v, -1, &text)) && text)
            shown = ShownInLog(std::string_view(text, static_cast<size_t>(sq_getsize(v, -1))));
        // The error output is the log: the script's text escaped as every name on a line is.
        errorOutput(v, "\nAN ERROR HAS OCCURED [%s] calling the hook '%s' with %d argument(s)\n", shown.c_str(),
                    ShownInLog(name).c_str(), static_cast<int>(params - 1));
        sq_pop(v, 2);
    }
    return SQ_ERROR;
}

SQInteger WeakRefNative(HSQUIRRELVM v)
{
    sq_weakref(v, 1);
    return 1;
}

// The value on top is pushed again above the name so the original can be popped afterwards. A
// negative index is moved by the two new entries: with the table at -2 under the value, it becomes
// -4.
void NewSlot(HSQUIRRELVM v, SQInteger idx, const char* name, bool isStatic)
{
    sq_pushstring(v, name, -1);
    sq_push(v, -2);
    sq_newslot(v, idx > 0 ? idx : idx - 2, isStatic ? SQTrue : SQFalse);
    sq_pop(v, 1);
}

void NewConstantSlot(HSQUIRRELVM v, const char* group, std::span<const NamedConstant> constants, bool isStatic)
{
    // Each constant goes into the new table, which lies at -3 below name and value. The final
    // newslot adds the table under `group` to the target, now at -3, and leaves the caller's stack
    // as it was.
    sq_pushstring(v, group, -1);
    sq_newtable(v);
    for (const NamedConstant& constant : constants) {
        sq_pushstring(v, constant.name, -1);
        sq_pushinteger(v, constant.value);
        sq_newslot(v, -3, SQFalse);
    }
    sq_newslot(v, -3, isStatic ? SQTrue : SQFalse);
}

void RecordConstants(const void* owner, const char* group, std::span<const NamedConstant> constants,
                     const std::source_location& where)
{
    for (const NamedConstant& constant : constants) {
        BindingRecord record;
        record.kind = BindingRecord::Kind::Constant;
        record.owner = owner;
        record.name = std::string(group) + "." + constant.name;
        record.file = where.file_name();
        record.line = where.line();
        RecordBinding(std::move(record));
    }
}

void NewConstantTable(HSQUIRRELVM v, const char* group, std::span<const NamedConstant> constants,
                      const std::source_location& where)
{
    if (RecordingBindings())
        RecordConstants(nullptr, group, constants, where);
    // The constant table is pushed, given the group and popped, so the stack ends as it began.
    sq_pushconsttable(v);
    NewConstantSlot(v, group, constants, false);
    sq_pop(v, 1);
}

void AddToConstantTable(HSQUIRRELVM v, const char* group, std::span<const NamedConstant> constants,
                        const std::source_location& where)
{
    const SQInteger top = sq_gettop(v);
    sq_pushconsttable(v);
    sq_pushstring(v, group, -1);
    // A missing group, or one whose value is not a table, starts over as a new table.
    // NewConstantTable then records the constants, so they are not recorded twice.
    if (SQ_FAILED(sq_get(v, -2)) || sq_gettype(v, -1) != OT_TABLE) {
        sq_settop(v, top);
        NewConstantTable(v, group, constants, where);
        return;
    }
    if (RecordingBindings())
        RecordConstants(nullptr, group, constants, where);
    // The existing table is on top. Each name and value pushed above it puts it at -3, and a name
    // already present takes the new value.
    for (const NamedConstant& constant : constants) {
        sq_pushstring(v, constant.name, -1);
        sq_pushinteger(v, constant.value);
        sq_newslot(v, -3, SQFalse);
    }
    sq_settop(v, top);
}

const void* ClassTagAt(HSQUIRRELVM v, SQInteger idx)
{
    SQUserPointer tag = nullptr;
    if (sq_gettype(v, idx) != OT_CLASS || SQ_FAILED(sq_gettypetag(v, idx, &tag)))
        return nullptr;
    // A tagged class is known by its tag. Any value that is not a class gives null, as a table
    // does.
    if (tag)
        return tag;
    // A class made without the kit has no tag: its identity tells it from tables and other classes.
    HSQOBJECT object;
    sq_getstackobj(v, idx, &object);
    return object._unVal.pRefCounted;
}

namespace {
std::vector<BindingRecord>& Records()
{
    static std::vector<BindingRecord> records;
    return records;
}
// Every machine registers the same bindings again: the index finds the record to replace.
std::map<std::tuple<const void*, BindingRecord::Kind, std::string>, size_t>& RecordIndex()
{
    static std::map<std::tuple<const void*, BindingRecord::Kind, std::string>, size_t> index;
    return index;
}
} // namespace

const std::vector<BindingRecord>& BindingRecords() { return Records(); }

namespace {
// Relaxed order is enough: the flag guards nothing but itself.
std::atomic<bool> g_recording{false};
} // namespace

bool RecordingBindings() { return g_recording.load(std::memory_order_relaxed); }

void RecordBindings()
{
    g_recording.store(true, std::memory_order_relaxed);
    sq::RecordLibrary();
}

void RecordBinding(BindingRecord record)
{
    // Keyed by owner, kind and name. The first registration appends and stores its index, and each
    // later machine overwrites that record in place. The list keeps first-seen order and does not
    // grow with every machine.
    auto [it, added] = RecordIndex().try_emplace({record.owner, record.kind, record.name}, Records().size());
    if (added)
        Records().push_back(std::move(record));
    else
        Records()[it->second] = std::move(record);
}

void RecordClass(const void* tag, const char* name, bool constructible, bool constructorReadsArguments,
                 const std::source_location& where)
{
    BindingRecord record;
    record.kind = BindingRecord::Kind::Class;
    record.owner = tag;
    record.name = name;
    record.constructible = constructible;
    record.constructorReadsArguments = constructorReadsArguments;
    record.file = where.file_name();
    record.line = where.line();
    RecordBinding(std::move(record));
}

void BindRaw(HSQUIRRELVM v, const char* name, SQFUNCTION fn, bool isStatic, const std::source_location& where)
{
    if (RecordingBindings()) {
        BindingRecord record;
        // The owner is the tag of the class on top of the stack, or null when bindings go into a
        // table.
        record.owner = ClassTagAt(v, -1);
        record.name = name;
        record.raw = true;
        record.isStatic = isStatic;
        record.file = where.file_name();
        record.line = where.line();
        RecordBinding(std::move(record));
    }
    // After the name and the closure are pushed, the target is at -3. newslot consumes both and
    // leaves the target on top for the next binding.
    sq_pushstring(v, name, -1);
    sq_newclosure(v, fn, 0);
    sq_setnativeclosurename(v, -1, name);
    sq_newslot(v, -3, isStatic ? SQTrue : SQFalse);
}

void RecordValue(HSQUIRRELVM v, const char* name, const std::source_location& where)
{
    if (!RecordingBindings())
        return;
    BindingRecord record;
    record.kind = BindingRecord::Kind::Constant;
    record.owner = ClassTagAt(v, -1);
    record.name = name;
    record.file = where.file_name();
    record.line = where.line();
    RecordBinding(std::move(record));
}

void BindValue(HSQUIRRELVM v, const char* name, int32_t value, const std::source_location& where)
{
    RecordValue(v, name, where);
    sq_pushstring(v, name, -1);
    sq_pushinteger(v, value);
    sq_newslot(v, -3, SQFalse);
}

void BindValue(HSQUIRRELVM v, const char* name, const char* value, const std::source_location& where)
{
    RecordValue(v, name, where);
    sq_pushstring(v, name, -1);
    sq_pushstring(v, value, -1);
    sq_newslot(v, -3, SQFalse);
}

namespace {
std::vector<ObjectInfo*>& ClassResets()
{
    static std::vector<ObjectInfo*> list;
    return list;
}
} // namespace

void AddClassReset(ObjectInfo* classObject) { ClassResets().push_back(classObject); }

void ResetClassRegistrations()
{
    // Each cached class object is emptied, and the list is cleared because every registration that
    // runs again adds its holder anew.
    for (ObjectInfo* o : ClassResets())
        o->Clear();
    ClassResets().clear();
}

bool PushMethod(HSQUIRRELVM v, const ObjectInfo& self, const char* name)
{
    if (!v || !self.IsInstance())
        return false;
    const SQInteger top = sq_gettop(v);
    self.Push(v);
    sq_pushstring(v, name, -1);
    // On success only the function stays above the original top, since the instance is removed
    // below it. Every failure restores the stack.
    if (SQ_FAILED(sq_rawget(v, -2))) {
        sq_reseterror(v);
        sq_settop(v, top);
        return false;
    }
    const SQObjectType type = sq_gettype(v, -1);
    if (type != OT_CLOSURE && type != OT_NATIVECLOSURE) {
        sq_settop(v, top);
        return false;
    }
    sq_remove(v, -2);
    return true;
}

} // namespace sqobject
