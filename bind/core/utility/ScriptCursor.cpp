/*
 * Shared helpers that the cursor classes call from their metamethods. Keys are read as unsigned
 * indexes, and "len" and "_nexti" answer from an item count that the caller supplies. A failed
 * look-up ends in ThrowMissingIndex, so every caller raises the same "the index '...' does not
 * exist" text. Nothing is stored between calls.
 */
#include "bind/core/utility/ScriptCursor.h"

#include "bind/core/sqbind/SQBind.h"

uint32_t ReadIndexKey(HSQUIRRELVM v, SQInteger idx)
{
    const SQObjectType type = sq_gettype(v, idx);
    if (type != OT_INTEGER && type != OT_FLOAT)
        return 0;
    // A negative key wraps to a large index, so -1 reads as 4294967295 and fails any `< count`
    // test.
    return static_cast<uint32_t>(sqobject::ReadInt(v, idx));
}

std::string KeyText(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar* s = nullptr;
    if (SQ_FAILED(sq_getstring(v, idx, &s)) || !s)
        return std::string();
    // Taking the length from sq_getsize keeps every byte of a string that contains NUL characters.
    return std::string(s, static_cast<size_t>(sq_getsize(v, idx)));
}

SQInteger ThrowMissingIndex(HSQUIRRELVM v, SQInteger idx)
{
    // The key as the machine prints it for a missing index: strings and numbers by their text,
    // other values by their type.
    std::string key;
    switch (sq_gettype(v, idx)) {
    case OT_STRING: key = KeyText(v, idx); break;
    case OT_INTEGER:
    case OT_FLOAT: key = sqobject::ReadString(v, idx); break;
    case OT_NULL: key = "null"; break;
    case OT_BOOL: key = "bool"; break;
    case OT_TABLE: key = "table"; break;
    case OT_ARRAY: key = "array"; break;
    case OT_INSTANCE: key = "instance"; break;
    case OT_CLASS: key = "class"; break;
    default: key = "object"; break;
    }
    return sqobject::ThrowError(v, "the index '" + key.substr(0, 50) + "' does not exist");
}

SQInteger PushCursorLength(HSQUIRRELVM v, bool isArray, uint32_t count, const char* notArray)
{
    if (sq_gettop(v) != 1)
        return sq_throwerror(v, "invalid argument.");
    if (!isArray)
        return sq_throwerror(v, notArray);
    sq_pushinteger(v, static_cast<SQInteger>(count));
    return 1;
}

SQInteger PushNextCursorIndex(HSQUIRRELVM v, uint32_t count)
{
    // The sum is widened to 64 bits so that a previous key of 4294967295 gives 4294967296 and ends
    // the walk instead of wrapping to 0. With count 3, the keys run null→0, 0→1, 1→2, and 2 gives
    // null.
    const uint64_t next = sq_gettype(v, 2) == OT_NULL ? 0 : uint64_t{ReadIndexKey(v, 2)} + 1;
    if (next < count)
        sq_pushinteger(v, static_cast<SQInteger>(next));
    else
        sq_pushnull(v);
    return 1;
}

bool IsCursorIndex(HSQUIRRELVM v, SQInteger idx, uint32_t count)
{
    SQInteger index = 0;
    // Only integer keys count here; a float such as 1.0, which ReadIndexKey accepts, is not an
    // index for "_exist".
    return sq_gettype(v, idx) == OT_INTEGER && SQ_SUCCEEDED(sq_getinteger(v, idx, &index)) &&
           static_cast<uint32_t>(index) < count;
}

SQInteger PushCursorExists(HSQUIRRELVM v, bool exists)
{
    if (!exists)
        return ThrowMissingIndex(v, 2);
    sq_pushbool(v, SQTrue);
    return 1;
}
