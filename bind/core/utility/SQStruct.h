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

class SQStruct : public sqobject::Object {
public:
    SQStruct(std::shared_ptr<SQPSBDocument> config, std::string rootName);

    // The constructor: a PSBObject config and an optional root name (default "root").
    static SQStruct* Create(HSQUIRRELVM v);
    static void Register(HSQUIRRELVM v);
    // Reader for arguments: the Struct behind the value at `idx`, or null.
    static SQStruct* Get(HSQUIRRELVM v, SQInteger idx);

    MStruct& Record() { return *m_record; }

    SQInteger GetRoot(HSQUIRRELVM v);
    int32_t GetRootSize() { return static_cast<int32_t>(m_record->Size()); }
    void Clear();
    void Purge() { m_record->ReleaseData(); }
    SQInteger Serialize(HSQUIRRELVM v);
    SQInteger Unserialize(HSQUIRRELVM v);
    SQInteger Dup(HSQUIRRELVM v);
    SQInteger Cmp(HSQUIRRELVM v);

private:
    std::shared_ptr<SQPSBDocument> m_config;
    std::string m_rootName;
    std::unique_ptr<MStruct> m_record;
};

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

    SQInteger Len(HSQUIRRELVM v);
    SQInteger GetMember(HSQUIRRELVM v);
    SQInteger GetValue(HSQUIRRELVM v);
    SQInteger SetMember(HSQUIRRELVM v);
    SQInteger NextIndex(HSQUIRRELVM v);
    SQInteger Exist(HSQUIRRELVM v);
    SQInteger TypeOf(HSQUIRRELVM v);
    SQInteger CountFlags(HSQUIRRELVM v);
    SQInteger AndFlags(HSQUIRRELVM v);
    SQInteger OrFlags(HSQUIRRELVM v);
    SQInteger StoreBinary(HSQUIRRELVM v);
    SQInteger RestoreBinary(HSQUIRRELVM v);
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
