#include "bind/core/utility/SQPSBValue.h"

#include <algorithm>

#include "bind/core/sqbind/SQBind.h"
#include "src/core/psb/PSBObject.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";

std::string KeyAt(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* s = nullptr;
    sq_getstring(v, idx, &s);
    return std::string(s ? s : "", static_cast<size_t>(sq_getsize(v, idx)));
}
} // namespace

uint32_t ReadIndexKey(HSQUIRRELVM v, SQInteger idx)
{
    const SQObjectType type = sq_gettype(v, idx);
    if (type != OT_INTEGER && type != OT_FLOAT)
        return 0;
    return static_cast<uint32_t>(ReadInt(v, idx));
}

SQInteger ThrowMissingIndex(HSQUIRRELVM v, SQInteger idx)
{
    // The key as the machine prints it for a missing index: strings and numbers by their text,
    // other values by their type.
    std::string key;
    switch (sq_gettype(v, idx)) {
    case OT_STRING: key = KeyAt(v, idx); break;
    case OT_INTEGER:
    case OT_FLOAT: key = ReadString(v, idx); break;
    case OT_NULL: key = "null"; break;
    case OT_BOOL: key = "bool"; break;
    case OT_TABLE: key = "table"; break;
    case OT_ARRAY: key = "array"; break;
    case OT_INSTANCE: key = "instance"; break;
    case OT_CLASS: key = "class"; break;
    default: key = "object"; break;
    }
    return ThrowError(v, "the index '" + key.substr(0, 50) + "' does not exist");
}

void SQPSBValue::Register(HSQUIRRELVM v)
{
    ClassBuilder<SQPSBValue>(v, "PSBValue", ConstructorPolicy::CopyOnly)
        .RawMethod("len", &SQPSBValue::Len)
        .RawMethod("_get", &SQPSBValue::GetMember)
        .RawMethod("getValue", &SQPSBValue::GetValue)
        .RawMethod("_nexti", &SQPSBValue::NextIndex)
        .RawMethod("_exist", &SQPSBValue::Exist)
        .RawMethod("_typeof", &SQPSBValue::TypeOf);
}

void SQPSBValue::PushValue(HSQUIRRELVM v, const std::shared_ptr<SQPSBDocument>& document, const PSBValueRef& value)
{
    switch (value.Kind()) {
    case kPSBKindBool: sq_pushbool(v, value.ToBool() ? SQTrue : SQFalse); return;
    case kPSBKindInt: sq_pushinteger(v, value.ToInt()); return;
    case kPSBKindFloat: sq_pushfloat(v, value.ToFloat()); return;
    case kPSBKindString: sq_pushstring(v, value.ToString(), -1); return;
    case kPSBKindList:
    case kPSBKindObject:
        if (!PushCopy(v, SQPSBValue(document, value)))
            sq_pushnull(v);
        return;
    default: sq_pushnull(v); return; // null and resources
    }
}

const SQPSBValue* SQPSBValue::Get(HSQUIRRELVM v, SQInteger idx)
{
    if (idx > sq_gettop(v) || sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, idx, &p, ClassTag<SQPSBValue>::Tag()))) {
        sq_reseterror(v);
        return nullptr;
    }
    return static_cast<const SQPSBValue*>(p);
}

bool SQPSBValue::Lookup(HSQUIRRELVM v, SQInteger idx, PSBValueRef* value) const
{
    switch (m_cursor.Kind()) {
    case kPSBKindList: {
        // Checked here, unsigned, so a huge or negative index never reaches the document.
        const uint32_t index = ReadIndexKey(v, idx);
        if (index >= m_cursor.Count())
            return false;
        *value = m_cursor.Item(index);
        return true;
    }
    case kPSBKindObject: return sq_gettype(v, idx) == OT_STRING && m_cursor.FindKey(KeyAt(v, idx), value);
    default: return false;
    }
}

SQInteger SQPSBValue::Len(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, kInvalidArgument);
    if (m_cursor.Kind() != kPSBKindList)
        return sq_throwerror(v, "psbvalue is not array.");
    sq_pushinteger(v, static_cast<SQInteger>(m_cursor.Count()));
    return 1;
}

SQInteger SQPSBValue::GetMember(HSQUIRRELVM v)
{
    PSBValueRef value;
    // A failed look-up leaves the message to the machine (the index does not exist).
    if (sq_gettop(v) < 2 || !Lookup(v, 2, &value))
        return SQ_ERROR;
    PushValue(v, m_document, value);
    return 1;
}

SQInteger SQPSBValue::GetValue(HSQUIRRELVM v)
{
    PSBValueRef value;
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, kInvalidArgument);
    if (!Lookup(v, 2, &value))
        return ThrowMissingIndex(v, 2);
    PushValue(v, m_document, value);
    return 1;
}

SQInteger SQPSBValue::NextIndex(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    const bool first = sq_gettype(v, 2) == OT_NULL;
    switch (m_cursor.Kind()) {
    case kPSBKindList: {
        const uint64_t next = first ? 0 : uint64_t{ReadIndexKey(v, 2)} + 1;
        if (next < m_cursor.Count())
            sq_pushinteger(v, static_cast<SQInteger>(next));
        else
            sq_pushnull(v);
        return 1;
    }
    case kPSBKindObject: {
        size_t next = 0;
        if (first) {
            m_cursor.KeyNames(&m_keys);
        } else {
            const std::string previous = sq_gettype(v, 2) == OT_STRING ? KeyAt(v, 2) : std::string();
            const auto it = std::find(m_keys.begin(), m_keys.end(), previous);
            next = it == m_keys.end() ? m_keys.size() : static_cast<size_t>(it - m_keys.begin()) + 1;
        }
        if (next < m_keys.size())
            sq_pushstring(v, m_keys[next].c_str(), static_cast<SQInteger>(m_keys[next].size()));
        else
            sq_pushnull(v);
        return 1;
    }
    default: return sq_throwerror(v, "psbvalue is not iteratable.");
    }
}

SQInteger SQPSBValue::Exist(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, kInvalidArgument);
    bool exists = false;
    switch (m_cursor.Kind()) {
    case kPSBKindList: {
        SQInteger index = 0;
        exists = sq_gettype(v, 2) == OT_INTEGER && SQ_SUCCEEDED(sq_getinteger(v, 2, &index)) &&
                 static_cast<uint32_t>(index) < m_cursor.Count();
        break;
    }
    case kPSBKindObject: exists = sq_gettype(v, 2) == OT_STRING && m_cursor.HasKey(KeyAt(v, 2)); break;
    default: break;
    }
    // A key that does not exist fails the look-up, as indexing does.
    if (!exists)
        return ThrowMissingIndex(v, 2);
    sq_pushbool(v, SQTrue);
    return 1;
}

SQInteger SQPSBValue::TypeOf(HSQUIRRELVM v)
{
    const PSBValueKind kind = m_cursor.Kind();
    sq_pushstring(v, kind == kPSBKindList ? "array" : (kind == kPSBKindObject ? "table" : "null"), -1);
    return 1;
}
