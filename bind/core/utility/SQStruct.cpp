/*
 * Binds the script classes Struct, StructValue and StructRaw. A Struct builds its MStruct layout
 * once, in the constructor, from the root of the shared config document under the root name, and
 * owns the record's bytes. StructValues are MStructValue cursors into those bytes that hold the
 * owning Struct's ObjectInfo. Reads and writes use the cursor protocol of ScriptCursor.h: Lookup
 * resolves an index or field name, and PushField converts the result, turning arrays and structs
 * into further StructValues. Flag queries and byte copies first check the array field's type code.
 */
#include "bind/core/utility/SQStruct.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQBinary.h"
#include "bind/core/utility/SQPSBObject.h"
#include "bind/core/utility/SQPSBValue.h"
#include "bind/core/utility/ScriptCursor.h"
#include "src/core/base/DebugLog.h"
#include "src/core/psb/PSBObject.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";
// These are the array type codes of the layout: 9 for flags and 10 for an int8 array. IsFlags and
// IsInt8Array compare ArrayField()->type against them.
constexpr uint32_t kFlagsField = 9;
constexpr uint32_t kInt8ArrayField = 10;

// A bool field takes a value as a flag; a value that is no number, bool or null gives false.
bool ReadFlagValue(HSQUIRRELVM v, SQInteger idx)
{
    // Strings, null and instances all store false here instead of being converted, unlike int and
    // float fields, which go through ReadInt and ReadFloat.
    switch (sq_gettype(v, idx)) {
    case OT_BOOL:
    case OT_INTEGER:
    case OT_FLOAT: return ReadBool(v, idx);
    default: return false;
    }
}
} // namespace

// ---- Struct ---------------------------------------------------------------------------------

SQStruct::SQStruct(std::shared_ptr<SQPSBDocument> config, std::string rootName)
    : m_config(std::move(config)),
      m_rootName(std::move(rootName))
{
    // A Struct without a config, or whose holder has no document, passes MStruct an empty
    // PSBValueRef as its root.
    const PSBObject* document = m_config ? m_config->Get() : nullptr;
    m_record = std::make_unique<MStruct>(m_rootName, document ? document->Root() : PSBValueRef());
}

SQStruct* SQStruct::Create(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    // Slot 1 is the instance, so top 2 means config only and top 3 means config plus root name.
    // Any other count leaves config null and raises.
    const SQPSBObject* config = top == 2 || top == 3 ? SQPSBObject::Get(v, 2) : nullptr;
    // A PSBValue as the config is refused as well: only a whole document describes a record.
    if (!config || (top == 3 && sq_gettype(v, 3) != OT_STRING)) {
        sq_throwerror(v, kInvalidArgument);
        return nullptr;
    }
    // The new record shares the config's holder, so dropping the PSBObject in script does not free
    // the document the layout came from.
    auto made = std::make_unique<SQStruct>(config->Document(), top == 3 ? KeyText(v, 3) : std::string("root"));
    // The script sees a refused layout only later, as a missing "root"; the log names the field.
    const MStruct& record = *made->m_record;
    // A refused layout is only logged here. The Struct is still returned, and its getRoot raises
    // later. A valid layout that still reports a problem is logged as a warning.
    if (!record.IsValid()) {
        DebugLog(0, __FILE__, __LINE__, __func__,
                 "Struct: the layout is refused: %s; the record has no fields (getRoot fails with \"invalid struct "
                 "config.\").\n",
                 ShownInLog(record.Problem()).c_str());
    } else if (!record.Problem().empty()) {
        DebugLog(0, __FILE__, __LINE__, __func__, "Struct: %s.\n", ShownInLog(record.Problem()).c_str());
    }
    // Ownership of the new Struct passes to the caller, which is the binding's factory.
    return made.release();
}

void SQStruct::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQStruct>(v, "Struct", ConstructorPolicy::Factory)
        .RawMethod("getRoot", &SQStruct::GetRoot)
        .Method("getRootSize", &SQStruct::GetRootSize)
        .Method("clear", &SQStruct::Clear)
        .Method("purge", &SQStruct::Purge)
        .RawMethod("serialize", &SQStruct::Serialize)
        .RawMethod("unserialize", &SQStruct::Unserialize)
        .RawMethod("dup", &SQStruct::Dup)
        .RawMethod("_cmp", &SQStruct::Cmp);
}

SQStruct* SQStruct::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v))
        return nullptr;
    return static_cast<SQStruct*>(Object::Native(v, idx, ClassTag<SQStruct>::Tag()));
}

SQInteger SQStruct::GetRoot(HSQUIRRELVM v)
{
    // The same check guards every later access, since a refused layout still builds a Struct.
    if (!m_record->IsValid())
        return sq_throwerror(v, "invalid struct config.");
    SQStructValue::Push(v, Self(), m_record->Root());
    return 1;
}

void SQStruct::Clear()
{
    // A zero size skips the memset, so Data() is never touched for an empty record.
    if (m_record->Size())
        std::memset(m_record->Data(), 0, m_record->Size());
}

SQInteger SQStruct::Serialize(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    const uint32_t size = m_record->Size();
    // An empty record yields a Binary of size 0 built from null data.
    SQBinary::PushBytes(v, size ? m_record->Data() : nullptr, size);
    return 1;
}

SQInteger SQStruct::Unserialize(HSQUIRRELVM v)
{
    const SQBinary* binary = sq_gettop(v) == 2 ? SQBinary::Get(v, 2) : nullptr;
    // Records of another layout are refused as a whole: the sizes must match exactly.
    if (!binary || binary->Size() != m_record->Size())
        return sq_throwerror(v, kInvalidArgument);
    // Equal sizes of zero copy nothing, and neither pointer is read.
    if (binary->Size() && binary->Data())
        std::memcpy(m_record->Data(), binary->Data(), binary->Size());
    return 0;
}

SQInteger SQStruct::Dup(HSQUIRRELVM v)
{
    auto copy = std::make_unique<SQStruct>(m_config, m_rootName);
    // The copy is built from the same config and root, so its size normally matches. A record
    // whose bytes were released (HasData false) is not copied, and the copy keeps its fresh bytes.
    if (m_record->HasData() && m_record->Size() == copy->m_record->Size())
        std::memcpy(copy->m_record->Data(), m_record->Data(), m_record->Size());
    PushNew(v, std::move(copy));
    return 1;
}

SQInteger SQStruct::Cmp(HSQUIRRELVM v)
{
    SQStruct* other = sq_gettop(v) == 2 ? Get(v, 2) : nullptr;
    if (!other)
        return sq_throwerror(v, kInvalidArgument);
    const uint32_t size = m_record->Size();
    const uint32_t otherSize = other->m_record->Size();
    // Records are ordered by size first, then by bytes. Sizes 8 and 12 give -1 without reading any
    // data. Equal sizes go to memcmp, whose sign is reduced to -1, 0 or 1.
    int result = size < otherSize ? -1 : (size > otherSize ? 1 : 0);
    if (result == 0 && size) {
        const int bytes = std::memcmp(m_record->Data(), other->m_record->Data(), size);
        result = bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
    }
    sq_pushinteger(v, result);
    return 1;
}

// ---- StructValue ----------------------------------------------------------------------------

void SQStructValue::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQStructValue>(v, "StructValue", ConstructorPolicy::CopyOnly)
        .RawMethod("len", &SQStructValue::Len)
        .RawMethod("_get", &SQStructValue::GetMember)
        .RawMethod("getValue", &SQStructValue::GetValue)
        .RawMethod("_set", &SQStructValue::SetMember)
        .RawMethod("_nexti", &SQStructValue::NextIndex)
        .RawMethod("_exist", &SQStructValue::Exist)
        .RawMethod("_typeof", &SQStructValue::TypeOf)
        .RawMethod("countFlags", &SQStructValue::CountFlags)
        .RawMethod("andFlags", &SQStructValue::AndFlags)
        .RawMethod("orFlags", &SQStructValue::OrFlags)
        .RawMethod("storeBinary", &SQStructValue::StoreBinary)
        .RawMethod("restoreBinary", &SQStructValue::RestoreBinary)
        .Method("clear", &SQStructValue::Clear);
}

void SQStructValue::Push(HSQUIRRELVM v, const ObjectInfo& owner, const MStructValue& cursor)
{
    // When the instance cannot be pushed, null is pushed so the stack still gains one value.
    if (!PushCopy(v, SQStructValue(owner, cursor)))
        sq_pushnull(v);
}

void SQStructValue::PushField(HSQUIRRELVM v, const ObjectInfo& owner, const MStructValue& cursor)
{
    switch (cursor.Kind()) {
    case kMStructBool: sq_pushbool(v, cursor.GetBit() ? SQTrue : SQFalse); return;
    case kMStructInt: sq_pushinteger(v, cursor.GetInt()); return;
    case kMStructFloat: sq_pushfloat(v, cursor.GetFloat()); return;
    case kMStructString: {
        // GetString returns the text by value. It is pushed with its explicit length.
        const std::string text = cursor.GetString();
        sq_pushstring(v, text.c_str(), static_cast<SQInteger>(text.size()));
        return;
    }
    case kMStructArray:
    case kMStructStruct: Push(v, owner, cursor); return;
    default: sq_pushnull(v); return;
    }
}

const SQStructValue* SQStructValue::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v) || sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, ClassTag<SQStructValue>::Tag()))) {
        sq_reseterror(v);
        return nullptr;
    }
    return static_cast<const SQStructValue*>(p);
}

bool SQStructValue::GetInt8Array(HSQUIRRELVM v, SQInteger idx, MStructValue* field)
{
    const SQStructValue* value = Get(v, idx);
    // Only an int8 array field qualifies; any other StructValue is refused.
    if (!value || !value->IsInt8Array())
        return false;
    *field = value->m_cursor;
    return true;
}

bool SQStructValue::IsFlags() const
{
    // The && ensures ArrayField() is read only when the cursor really is an array.
    return m_cursor.Kind() == kMStructArray && m_cursor.ArrayField()->type == kFlagsField;
}

bool SQStructValue::IsInt8Array() const
{
    return m_cursor.Kind() == kMStructArray && m_cursor.ArrayField()->type == kInt8ArrayField;
}

bool SQStructValue::Lookup(HSQUIRRELVM v, SQInteger idx, MStructValue* target) const
{
    switch (m_cursor.Kind()) {
    case kMStructArray: {
        // As in PSBValue, the index is compared unsigned against Count(), and an index past the
        // end counts as missing.
        const uint32_t index = ReadIndexKey(v, idx);
        if (index >= m_cursor.Count())
            return false;
        *target = m_cursor.Element(index);
        return true;
    }
    case kMStructStruct: {
        if (sq_gettype(v, idx) != OT_STRING)
            return false;
        const std::string name = KeyText(v, idx);
        if (!m_cursor.HasField(name))
            return false;
        *target = m_cursor.Field(name);
        return true;
    }
    default: return false;
    }
}

void SQStructValue::PushTarget(HSQUIRRELVM v, const MStructValue& target) const { PushField(v, m_owner, target); }

SQInteger SQStructValue::Len(HSQUIRRELVM v)
{
    return PushCursorLength(v, m_cursor.Kind() == kMStructArray, m_cursor.Count(), "structvalue is not array.");
}

SQInteger SQStructValue::GetMember(HSQUIRRELVM v) { return GetCursorTarget(*this, v, false); }

SQInteger SQStructValue::GetValue(HSQUIRRELVM v) { return GetCursorTarget(*this, v, true); }

SQInteger SQStructValue::SetMember(HSQUIRRELVM v)
{
    MStructValue target;
    // Too few arguments or an unknown key returns SQ_ERROR without a message of its own.
    if (sq_gettop(v) < 3 || !Lookup(v, 2, &target))
        return SQ_ERROR;
    switch (target.Kind()) {
    // Each field converts the value to its own type, so a bool field given the string "x" stores
    // false.
    case kMStructBool: target.SetBit(ReadFlagValue(v, 3)); break;
    case kMStructInt: target.SetInt(ReadInt(v, 3)); break;
    case kMStructFloat: target.SetFloat(ReadFloat(v, 3)); break;
    case kMStructString: target.SetString(ReadString(v, 3)); break;
    default: return SQ_ERROR; // arrays and structs are not assigned
    }
    return 0;
}

SQInteger SQStructValue::NextIndex(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    // A null key marks the start of a foreach.
    const bool first = sq_gettype(v, 2) == OT_NULL;
    switch (m_cursor.Kind()) {
    case kMStructArray: return PushNextCursorIndex(v, m_cursor.Count());
    case kMStructStruct: {
        std::string previous;
        // A non-string previous key is passed as an empty name.
        if (!first && sq_gettype(v, 2) == OT_STRING)
            previous = KeyText(v, 2);
        // A null pointer asks for the first field name. Once no name follows, null is pushed,
        // which ends the foreach.
        const std::string* next = m_cursor.FieldNameAfter(first ? nullptr : &previous);
        if (next)
            sq_pushstring(v, next->c_str(), static_cast<SQInteger>(next->size()));
        else
            sq_pushnull(v);
        return 1;
    }
    default: return sq_throwerror(v, "structvalue is not iteratable.");
    }
}

SQInteger SQStructValue::Exist(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, kInvalidArgument);
    switch (m_cursor.Kind()) {
    case kMStructArray: return PushCursorExists(v, IsCursorIndex(v, 2, m_cursor.Count()));
    case kMStructStruct: return PushCursorExists(v, sq_gettype(v, 2) == OT_STRING && m_cursor.HasField(KeyText(v, 2)));
    default: return PushCursorExists(v, false);
    }
}

SQInteger SQStructValue::TypeOf(HSQUIRRELVM v)
{
    // The name is chosen by the cursor's numeric kind; any kind past the table reads "null".
    static const char* const kNames[] = {"null", "bool", "integer", "float", "string", "array", "table"};
    const uint32_t kind = m_cursor.Kind();
    sq_pushstring(v, kind < std::size(kNames) ? kNames[kind] : "null", -1);
    return 1;
}

bool SQStructValue::ReadBits(HSQUIRRELVM v, std::vector<uint32_t>& bits) const
{
    const uint32_t count = m_cursor.Count();
    auto take = [&](HSQUIRRELVM vm, SQInteger idx) {
        SQInteger bit = 0;
        // Only real integers are accepted. A negative bit such as -1 becomes 4294967295 after the
        // cast, fails the test against count, and is refused.
        if (sq_gettype(vm, idx) != OT_INTEGER || SQ_FAILED(sq_getinteger(vm, idx, &bit)) ||
            static_cast<uint32_t>(bit) >= count)
            return false;
        bits.push_back(static_cast<uint32_t>(bit));
        return true;
    };
    const SQInteger top = sq_gettop(v);
    for (SQInteger i = 2; i <= top; ++i) {
        if (sq_gettype(v, i) != OT_ARRAY) {
            if (!take(v, i))
                return false;
            continue;
        }
        // Each element of an array argument is fetched onto the stack with rawget, checked, and
        // popped before the next one, so the stack stays balanced even on failure.
        const SQInteger n = sq_getsize(v, i);
        for (SQInteger k = 0; k < n; ++k) {
            sq_pushinteger(v, k);
            sq_rawget(v, i);
            const bool ok = take(v, -1);
            sq_pop(v, 1);
            if (!ok)
                return false;
        }
    }
    return true;
}

template <class All, class Listed>
SQInteger SQStructValue::QueryFlags(HSQUIRRELVM v, All all, Listed listed)
{
    if (!IsFlags())
        return sq_throwerror(v, "structvalue is not flags.");
    // With no bit arguments, the query covers the whole field.
    if (sq_gettop(v) == 1) {
        sqobject::PushValue(v, all());
        return 1;
    }
    std::vector<uint32_t> bits;
    // A single bad bit makes the whole call raise, and no partial result is returned.
    if (!ReadBits(v, bits))
        return sq_throwerror(v, kInvalidArgument);
    sqobject::PushValue(v, listed(bits));
    return 1;
}

SQInteger SQStructValue::CountFlags(HSQUIRRELVM v)
{
    return QueryFlags(
        v, [&] { return m_cursor.CountAllFlags(); },
        [&](const std::vector<uint32_t>& bits) { return m_cursor.CountFlags(bits); });
}

SQInteger SQStructValue::AndFlags(HSQUIRRELVM v)
{
    return QueryFlags(
        v, [&] { return m_cursor.AllFlagsSet(); },
        [&](const std::vector<uint32_t>& bits) { return m_cursor.AndFlags(bits); });
}

SQInteger SQStructValue::OrFlags(HSQUIRRELVM v)
{
    return QueryFlags(
        v, [&] { return m_cursor.AnyFlagSet(); },
        [&](const std::vector<uint32_t>& bits) { return m_cursor.OrFlags(bits); });
}

SQInteger SQStructValue::StoreBinary(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    if (!IsInt8Array())
        return sq_throwerror(v, "this value is not stream.");
    const SQBinary* binary = SQBinary::Get(v, 2);
    if (!binary)
        return sq_throwerror(v, kInvalidArgument);
    // The limit is the field's declared byte size, not the size of the Binary.
    const uint32_t fieldSize = m_cursor.ArrayField()->size;
    if (binary->Size() > fieldSize)
        return sq_throwerror(v, "not enogh size of stream to store binary.");
    // Never past the end of either.
    if (binary->Data())
        m_cursor.WriteBytes(binary->Data(), std::min(binary->Size(), fieldSize));
    return 0;
}

SQInteger SQStructValue::RestoreBinary(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    if (!IsInt8Array())
        return sq_throwerror(v, "this value is not stream.");
    // The buffer is sized from the field, so the Binary always holds the field's full length.
    std::vector<uint8_t> bytes(m_cursor.ArrayField()->size);
    m_cursor.ReadBytes(bytes.data(), bytes.size());
    SQBinary::PushOwned(v, std::move(bytes));
    return 1;
}

// ---- StructRaw ------------------------------------------------------------------------------

void SQStructRaw::Register(HSQUIRRELVM v) { ClassBuilder<SQStructRaw>(v, "StructRaw", ConstructorPolicy::CopyOnly); }
