#pragma once
// The script class "LayerFolder": a layer that contains layers. Its own LayerManager (not a root
// one: it keeps the folder's transform) sits at the tail of the folder's locator, so the layers
// it owns are updated with the folder, sorted by their own priorities and drawn inside the
// folder's clips and placement. A hidden folder keeps updating its layers and draws none.
// The manager goes with the folder's task tree; the folder's layers are then left without one.
#include "bind/core/layer/SQLayerBase.h"

class SQLayerFolder : public SQLayerBase {
public:
    explicit SQLayerFolder(const sqobject::ObjectInfo& owner);

    static void Register(HSQUIRRELVM v);
    /// LayerFolder(owner: Screen or LayerFolder or null = null)
    /// A folder drawn by `owner` (null: the game screen); the layers made with the folder as their
    /// owner are drawn inside it, in their own priority order, under the folder's placement and
    /// clips. Any other argument raises "invalid argument.".
    static SQLayerFolder* Create(HSQUIRRELVM v);

    LayerManager* GetManager() const { return m_manager; }

private:
    LayerManager* m_manager; // owned by the locator
};
