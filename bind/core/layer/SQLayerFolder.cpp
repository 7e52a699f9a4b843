/*
 * Implements "LayerFolder", a layer whose content is its own LayerManager, so the layers it owns
 * are drawn inside it.
 */
#include "bind/core/layer/SQLayerFolder.h"

#include "bind/core/sqbind/SQBind.h"
#include "src/core/layer/LayerManager.h"

SQLayerFolder::SQLayerFolder(const sqobject::ObjectInfo& owner) : SQLayerBase(owner), m_manager(new LayerManager(false))
{
    // The manager becomes the folder's content, so the layers owned by this folder are updated and
    // drawn through it.
    AppendContent(m_manager);
}

SQLayerFolder* SQLayerFolder::Create(HSQUIRRELVM v)
{
    sqobject::ObjectInfo owner;
    SQInteger remaining = 0, next = 0;
    ParseOwnerArgument(v, owner, remaining, next);
    // Anything left after the optional owner is refused, for example LayerFolder(screen, 1).
    if (remaining != 0) {
        sq_throwerror(v, "invalid argument.");
        return nullptr;
    }
    return new SQLayerFolder(owner);
}

void SQLayerFolder::Register(HSQUIRRELVM v)
{
    sqobject::ClassBuilder<SQLayerFolder, SQLayerBase>(v, "LayerFolder", sqobject::ConstructorPolicy::Factory);
}
