#pragma once
// The script class "PSBValue": a read-only cursor on a list or object inside a document, used
// like a script array or table (indexing, foreach, "len"). Scalars never become PSBValues: they
// are converted as they are read (null and resource values read as null). Each value shares the
// document with the PSBObject it came from, so it stays valid as long as it lives.
#include <memory>
#include <string>
#include <vector>
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/psb/PSBValueRef.h"

/// A read-only view of a list or an object inside a document, used like an array (a list) or a
/// table (an object): `value[key]`, `value.member`, `foreach`. Reading converts a scalar to a
/// script value (bool, integer with its low 32 bits, float, string), a list or object to a new
/// PSBValue, and null and resource data to null; a missing index or member raises "the index 'key'
/// does not exist".
class SQPSBValue {
public:
    SQPSBValue(std::shared_ptr<SQPSBDocument> document, const PSBValueRef& cursor)
        : m_document(std::move(document)),
          m_cursor(cursor)
    {}

    static void Register(HSQUIRRELVM v);

    // Pushes `value` of the shared document as a script value: bool, integer (low 32 bits),
    // float, string; a list or object as a new PSBValue; null and resources as null.
    static void PushValue(HSQUIRRELVM v, const std::shared_ptr<SQPSBDocument>& document, const PSBValueRef& value);
    // Reader for arguments: the PSBValue behind the value at `idx`, or null.
    static const SQPSBValue* Get(HSQUIRRELVM v, SQInteger idx);

    const PSBValueRef& Cursor() const { return m_cursor; }
    const std::shared_ptr<SQPSBDocument>& Document() const { return m_document; }

    /// len() -> integer
    /// The number of items of a list; an object raises "psbvalue is not array.", and an argument
    /// "invalid argument.".
    SQInteger Len(HSQUIRRELVM v);
    SQInteger GetMember(HSQUIRRELVM v);
    /// getValue(key: integer or string) -> any
    /// Item `key` of a list (a float is truncated) or member `key` of an object, converted as reading
    /// does; a missing one raises "the index 'key' does not exist".
    SQInteger GetValue(HSQUIRRELVM v);
    SQInteger NextIndex(HSQUIRRELVM v);
    /// _exist(key: integer or string) -> bool
    /// True when `key` is an item of a list (an integer 0 to len() − 1) or a member of an object;
    /// otherwise raises "the index 'key' does not exist".
    SQInteger Exist(HSQUIRRELVM v);
    SQInteger TypeOf(HSQUIRRELVM v);

    // The cursor protocol (ScriptCursor.h): the item or member that the key at `idx` names, false
    // when there is none; and how it reaches the script.
    using Target = PSBValueRef;
    bool Lookup(HSQUIRRELVM v, SQInteger idx, PSBValueRef* value) const;
    void PushTarget(HSQUIRRELVM v, const PSBValueRef& value) const;

private:
    std::shared_ptr<SQPSBDocument> m_document;
    PSBValueRef m_cursor;
    // The object's key names, rebuilt when an iteration starts.
    std::vector<std::string> m_keys;
};
