#pragma once
// The script classes "Struct" (a typed binary record laid out from a struct config held in a
// PSBObject), "StructValue" (the cursor through which scripts read and write the record like a
// table of fields and arrays of elements) and "StructRaw" (a class without methods).
//
// A Struct owns its record and shares the config document, which lives at least as long; each
// StructValue holds its Struct's script instance, so the record outlives every cursor into it.
// Records are saved as raw bytes: "serialize" copies them into a Binary, "unserialize" restores
// them only into a record of exactly the same size.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "bind/core/sqbind/Object.h"
#include "bind/core/sqbind/ObjectInfo.h"
#include "src/core/psb/MStruct.h"

class SQPSBDocument;

/// A binary record of typed fields laid out from a struct config, kept as raw bytes (`serialize`,
/// `unserialize`) and read and written through StructValue like a table. The config is a PSB object
/// whose keys name structs; each struct is an object whose keys name its fields, and each field is
/// a list [type, arguments]: 1 bool, 2 int8, 3 int16, 4 int32, 5 float; 6 string [n] (n bytes and
/// an end zero), 7 wide string [n] (n UTF-16 units and an end zero); 8 struct [name]; 9 flags
/// [bits] (an array of bools, one bit each); 10 int8 array [n], 11 int16 array [n], 12 int32 array
/// [n], 13 float array [n]; 14 string array [n, count], 15 wide string array [n, count], 16 struct
/// array [name, count]. Fields are packed without padding in the order of their names,
/// little-endian, and a new record is all zeros.
class SQStruct : public sqobject::Object {
public:
    SQStruct(std::shared_ptr<SQPSBDocument> config, std::string rootName);

    // The constructor: a PSBObject config and an optional root name (default "root").
    /// Struct(config: PSBObject, root: string = "root")
    /// A record laid out as the struct `root` of the config document `config`; other arguments raise
    /// "invalid argument.".
    static SQStruct* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the Struct behind the value at `idx`, or null.
    static SQStruct* Get(HSQUIRRELVM v, SQInteger idx);

    MStruct& Record() { return *m_record; }

    /// getRoot() -> StructValue
    /// The root struct, to read and write like a table of its fields; scripts read it as the member
    /// `root` too (`record.root.visits += 1`). Raises "invalid struct config." when the config gave no
    /// valid layout (a missing root or struct, structs that contain each other, a bad count).
    SQInteger GetRoot(HSQUIRRELVM v);
    /// The record's size in bytes; 0 when the config gave no valid layout.
    int32_t GetRootSize() { return static_cast<int32_t>(m_record->Size()); }
    /// Sets every byte of the record to 0.
    void Clear();
    /// Frees the record's bytes until the next access, when they read as zeros again; the layout stays.
    void Purge() { m_record->ReleaseData(); }
    /// serialize() -> Binary
    /// A new Binary holding a copy of the record's bytes, for saving; an argument raises "invalid
    /// argument.".
    SQInteger Serialize(HSQUIRRELVM v);
    /// unserialize(data: Binary)
    /// Copies the bytes of `data` into the record; a Binary of another size (a record of another
    /// layout) or another argument raises "invalid argument." and changes nothing.
    SQInteger Unserialize(HSQUIRRELVM v);
    /// dup() -> Struct
    /// A new Struct with the same config and root and a copy of the bytes.
    SQInteger Dup(HSQUIRRELVM v);
    SQInteger Cmp(HSQUIRRELVM v);

private:
    std::shared_ptr<SQPSBDocument> m_config;
    std::string m_rootName;
    std::unique_ptr<MStruct> m_record;
};

/// A struct (used like a table of its fields) or an array field (used like an array) inside a
/// Struct's record: `value.field`, `value[index]`, assignment, `foreach`. Reading gives a bool, an
/// integer, a float or a string for a scalar and a new StructValue for an array or a struct;
/// assigning converts to the field's type (integers cut to its width, strings to its length),
/// arrays and structs cannot be assigned, and a missing field or index raises "the index 'key' does
/// not exist".
class SQStructValue {
public:
    SQStructValue(const sqobject::ObjectInfo& owner, const MStructValue& cursor) : m_owner(owner), m_cursor(cursor) {}

    static void Register(HSQUIRRELVM v);

    // Pushes a new StructValue on `cursor` of the Struct instance `owner`.
    static void Push(HSQUIRRELVM v, const sqobject::ObjectInfo& owner, const MStructValue& cursor);
    // Pushes a field or element: bool, integer, float or string as a script value, an array or
    // struct as a new StructValue sharing the owner.
    static void PushField(HSQUIRRELVM v, const sqobject::ObjectInfo& owner, const MStructValue& cursor);
    // Reader for arguments: the StructValue behind the value at `idx`, or null.
    static const SQStructValue* Get(HSQUIRRELVM v, SQInteger idx);
    // Reader for arguments that take bytes: the cursor of an int8 array field behind the value at
    // `idx`; false when it is no StructValue or another kind of value.
    static bool GetInt8Array(HSQUIRRELVM v, SQInteger idx, MStructValue* field);

    const MStructValue& Cursor() const { return m_cursor; }

    /// len() -> integer
    /// The element count of an array field (bits of a flags field); a struct raises "structvalue is not
    /// array.", and an argument "invalid argument.".
    SQInteger Len(HSQUIRRELVM v);
    SQInteger GetMember(HSQUIRRELVM v);
    /// getValue(key: integer or string) -> any
    /// Element `key` of an array (a float is truncated) or field `key` of a struct, read as above; a
    /// missing one raises "the index 'key' does not exist".
    SQInteger GetValue(HSQUIRRELVM v);
    SQInteger SetMember(HSQUIRRELVM v);
    SQInteger NextIndex(HSQUIRRELVM v);
    /// _exist(key: integer or string) -> bool
    /// True when `key` is an element of an array (an integer 0 to len() − 1) or a field of a struct;
    /// otherwise raises "the index 'key' does not exist".
    SQInteger Exist(HSQUIRRELVM v);
    SQInteger TypeOf(HSQUIRRELVM v);
    /// countFlags() -> integer
    /// countFlags(bits: integer or array, ...) -> integer
    /// On a flags field: the number of set bits, or of the listed bits (integers or arrays of them,
    /// each 0 to len() − 1) that are set; another bit raises "invalid argument.", another field
    /// "structvalue is not flags.".
    SQInteger CountFlags(HSQUIRRELVM v);
    /// andFlags() -> bool
    /// andFlags(bits: integer or array, ...) -> bool
    /// On a flags field: true when every bit, or every listed bit, is set; bits and failures as in
    /// `countFlags`.
    SQInteger AndFlags(HSQUIRRELVM v);
    /// orFlags() -> bool
    /// orFlags(bits: integer or array, ...) -> bool
    /// On a flags field: true when any bit, or any listed bit, is set; bits and failures as in
    /// `countFlags`.
    SQInteger OrFlags(HSQUIRRELVM v);
    /// storeBinary(data: Binary)
    /// On an int8 array field: copies the bytes of `data` to the field's start; a longer Binary raises
    /// "not enogh size of stream to store binary.", another field "this value is not stream.", another
    /// argument "invalid argument.".
    SQInteger StoreBinary(HSQUIRRELVM v);
    /// restoreBinary() -> Binary
    /// On an int8 array field: a new Binary holding a copy of the whole field; another field raises
    /// "this value is not stream.".
    SQInteger RestoreBinary(HSQUIRRELVM v);
    /// Sets every byte of this struct or array field to 0.
    void Clear() { m_cursor.Clear(); }

    // The cursor protocol (ScriptCursor.h): the field or element that the key at `idx` names,
    // false when there is none; and how it reaches the script.
    using Target = MStructValue;
    bool Lookup(HSQUIRRELVM v, SQInteger idx, MStructValue* target) const;
    void PushTarget(HSQUIRRELVM v, const MStructValue& target) const;

private:
    // The bit indices of the flag methods' arguments (integers or arrays of integers, each below
    // the bit count); false when they are not.
    bool ReadBits(HSQUIRRELVM v, std::vector<uint32_t>& bits) const;
    // A flag method: `all` without arguments, `listed` of the bits listed.
    template <class All, class Listed>
    SQInteger QueryFlags(HSQUIRRELVM v, All all, Listed listed);
    bool IsFlags() const;
    bool IsInt8Array() const;

    sqobject::ObjectInfo m_owner;
    MStructValue m_cursor;
};

// Registered without methods.
struct SQStructRaw {
    static void Register(HSQUIRRELVM v);
};
