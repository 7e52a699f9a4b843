/*
 * Binds the script class PSBValue: it registers its metamethods, turns document values into script
 * values and resolves keys against the list or object under its cursor. Reads go through
 * GetCursorTarget (ScriptCursor.h), which calls back Lookup to find the item and PushTarget to
 * convert it. Each nested list or object read becomes a new PSBValue that shares the same
 * SQPSBDocument holder, so the document outlives the PSBObject it came from. Iteration over an
 * object snapshots its key names in m_keys when a foreach starts and walks that snapshot on later
 * calls.
 */
#include "bind/core/utility/SQPSBValue.h"

#include <algorithm>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/ScriptCursor.h"
#include "src/core/psb/PSBObject.h"

using namespace sqobject;

namespace {
constexpr const char* kInvalidArgument = "invalid argument.";
} // namespace

void SQPSBValue::Register(HSQUIRRELVM v)
{
    // The _get, _nexti and _typeof metamethods let scripts index, foreach and typeof a value as if
    // it were an array or table.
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
    // Scalars are copied out by value here; only lists and objects keep a reference into the
    // document, through the shared holder passed along.
    switch (value.Kind()) {
    case kPSBKindBool: sq_pushbool(v, value.ToBool() ? SQTrue : SQFalse); return;
    case kPSBKindInt: sq_pushinteger(v, value.ToInt()); return;
    case kPSBKindFloat: sq_pushfloat(v, value.ToFloat()); return;
    case kPSBKindString: sq_pushstring(v, value.ToString(), -1); return;
    case kPSBKindList:
    case kPSBKindObject:
        // When the new instance cannot be pushed, the script receives null instead of an error.
        if (!PushCopy(v, SQPSBValue(document, value)))
            sq_pushnull(v);
        return;
    default: sq_pushnull(v); return; // null and resources
    }
}

const SQPSBValue* SQPSBValue::Get(HSQUIRRELVM v, SQInteger idx)
{
    // The type check comes before the tag lookup, so a non-instance or out-of-range slot returns
    // null without touching the VM's error state.
    if (idx > sq_gettop(v) || sq_gettype(v, idx) != OT_INSTANCE)
        return nullptr;
    SQUserPointer p = nullptr;
    // A value of another class fails the tag check and leaves an error on the VM, so the error is
    // reset and the caller just sees null.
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
    // Members of an object are named only by strings; an integer key on an object counts as
    // missing rather than raising a type error.
    case kPSBKindObject: return sq_gettype(v, idx) == OT_STRING && m_cursor.FindKey(KeyText(v, idx), value);
    default: return false;
    }
}

void SQPSBValue::PushTarget(HSQUIRRELVM v, const PSBValueRef& value) const { PushValue(v, m_document, value); }

SQInteger SQPSBValue::Len(HSQUIRRELVM v)
{
    return PushCursorLength(v, m_cursor.Kind() == kPSBKindList, m_cursor.Count(), "psbvalue is not array.");
}

SQInteger SQPSBValue::GetMember(HSQUIRRELVM v) { return GetCursorTarget(*this, v, false); }

SQInteger SQPSBValue::GetValue(HSQUIRRELVM v) { return GetCursorTarget(*this, v, true); }

SQInteger SQPSBValue::NextIndex(HSQUIRRELVM v)
{
    if (sq_gettop(v) != 2)
        return sq_throwerror(v, kInvalidArgument);
    switch (m_cursor.Kind()) {
    case kPSBKindList: return PushNextCursorIndex(v, m_cursor.Count());
    case kPSBKindObject: {
        size_t next = 0;
        // A null key means foreach is starting, so the key names are rebuilt from the document and
        // the first one is returned.
        if (sq_gettype(v, 2) == OT_NULL) {
            m_cursor.KeyNames(&m_keys);
        } else {
            // A previous key that is not a string is searched as the empty string.
            const std::string previous = sq_gettype(v, 2) == OT_STRING ? KeyText(v, 2) : std::string();
            const auto it = std::find(m_keys.begin(), m_keys.end(), previous);
            // For keys ["a", "b"], the previous key "a" is found at 0 and gives next 1, which is
            // "b". The previous key "b" gives 2, past the end, so null is pushed and the loop
            // stops. A key not in the snapshot also ends the loop.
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
    switch (m_cursor.Kind()) {
    case kPSBKindList: return PushCursorExists(v, IsCursorIndex(v, 2, m_cursor.Count()));
    case kPSBKindObject: return PushCursorExists(v, sq_gettype(v, 2) == OT_STRING && m_cursor.HasKey(KeyText(v, 2)));
    default: return PushCursorExists(v, false);
    }
}

SQInteger SQPSBValue::TypeOf(HSQUIRRELVM v)
{
    const PSBValueKind kind = m_cursor.Kind();
    // Only lists and objects are ever wrapped, so any other kind reports "null".
    sq_pushstring(v, kind == kPSBKindList ? "array" : (kind == kPSBKindObject ? "table" : "null"), -1);
    return 1;
}
