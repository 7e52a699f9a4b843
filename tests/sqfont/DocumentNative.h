#pragma once
// The test native the font script tests make their documents with.
#include <cstdint>
#include <string>
#include <vector>

#include "bind/core/sqbind/SQBind.h"
#include "bind/core/utility/SQPSBObject.h"
#include "src/core/psb/PSBObject.h"
#include "squirrel/include/squirrel.h"
#include "tools/psbjson/PSBJson.h"

// psb(json): a new PSBObject owning the document the JSON describes; a bad description raises.
inline SQInteger MakeTestDocument(HSQUIRRELVM v)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!PSBJsonEncode(sqobject::ReadString(v, 2), ".", &bytes, &error))
        return sqobject::ThrowError(v, "bad test document: " + error);
    SQPSBObject::PushOwned(v, PSBObject::Load(bytes.data(), bytes.size(), kPSBCopied));
    return 1;
}

// Binds "psb" on the root table.
inline void BindDocumentNative(HSQUIRRELVM v)
{
    sq_pushroottable(v);
    sqobject::BindRaw(v, "psb", &MakeTestDocument);
    sq_pop(v, 1);
}
