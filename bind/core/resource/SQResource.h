#pragma once
// The script class "Resource": loads names through the resource cache and holds them until
// "unload" (or until the object goes).
#include <string>
#include <vector>
#include "bind/core/sqbind/Object.h"

class PSBObject;

class SQResource : public sqobject::Object {
public:
    SQResource() = default;
    ~SQResource() override;

    static void Register(HSQUIRRELVM v);

    SQInteger Load(HSQUIRRELVM v);
    SQInteger LoadBinary(HSQUIRRELVM v);
    SQInteger LoadRaw(HSQUIRRELVM v);
    SQInteger LoadRawBinary(HSQUIRRELVM v);
    void Unload();
    bool GetLoading();
    SQInteger Find(HSQUIRRELVM v);
    SQInteger Exec(HSQUIRRELVM v);

    const std::vector<std::string>& Names() const { return m_names; }

    // How "find" hands out a borrowed entry: the classes "PSBObject" and "Binary" install these
    // (each pushes a new instance over the pointer, which it borrows with AddRefByPointer and
    // gives back when it goes). Without them "find" returns null.
    using PushDocumentFn = void (*)(HSQUIRRELVM v, PSBObject* document);
    using PushBinaryFn = void (*)(HSQUIRRELVM v, uint8_t* data, uint32_t size);
    static void SetFindMakers(PushDocumentFn document, PushBinaryFn binary);

private:
    SQInteger LoadNames(HSQUIRRELVM v, uint32_t kind, bool appendExtension);
    bool Holds(const std::string& name) const;

    std::vector<std::string> m_names;
};

// Reads the names arguments (strings or arrays of strings) from index 2 on; false on any other
// argument ("invalid argument.").
bool ReadResourceNames(HSQUIRRELVM v, std::vector<std::string>& names);
