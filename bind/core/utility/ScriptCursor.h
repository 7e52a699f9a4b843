#pragma once
// What the cursor classes "PSBValue" and "StructValue" share: scripts use both like arrays (a list,
// an array field) and tables (an object, a struct), with the same keys, look-ups and messages.
//
// A cursor class provides `Target` (what a key names), `Lookup(v, idx, &target)` (false when the
// key at idx names nothing) and `PushTarget(v, target)`.
#include <cstdint>
#include <string>
#include "squirrel/include/squirrel.h"

// The index that a script key names: an integer, a float truncated toward zero; any other value
// reads as 0. Compared unsigned, so a negative index is out of every range.
uint32_t ReadIndexKey(HSQUIRRELVM v, SQInteger idx);
// The bytes of the string at `idx`.
std::string KeyText(HSQUIRRELVM v, SQInteger idx);
// Raises the machine's error for a key that does not exist (the text a failed index gives).
SQInteger ThrowMissingIndex(HSQUIRRELVM v, SQInteger idx);

// "len": the item count of an array-like cursor, `notArray` for a table-like one.
SQInteger PushCursorLength(HSQUIRRELVM v, bool isArray, uint32_t count, const char* notArray);
// "_nexti" of an array-like cursor: null gives 0, else the index after the previous key (read as
// an index), until `count`, then null.
SQInteger PushNextCursorIndex(HSQUIRRELVM v, uint32_t count);
// "_exist" of an array-like cursor: an integer key below `count`.
bool IsCursorIndex(HSQUIRRELVM v, SQInteger idx, uint32_t count);
// The answer of "_exist": true, or the missing-index error of a look-up that failed.
SQInteger PushCursorExists(HSQUIRRELVM v, bool exists);

// "_get" (`raise` false: a failed look-up fails without a message of its own, and the machine
// reports the missing index) and "getValue" (`raise` true: it raises that message itself, since a
// method's failure has no message of the machine's).
template <class Cursor>
SQInteger GetCursorTarget(const Cursor& cursor, HSQUIRRELVM v, bool raise)
{
    typename Cursor::Target target;
    if (sq_gettop(v) < 2)
        return raise ? sq_throwerror(v, "invalid argument.") : SQ_ERROR;
    if (!cursor.Lookup(v, 2, &target))
        return raise ? ThrowMissingIndex(v, 2) : SQ_ERROR;
    cursor.PushTarget(v, target);
    return 1;
}
