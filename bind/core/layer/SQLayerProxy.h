#pragma once
// The script class "LayerProxy": a layer that draws another layer (its source) once more, under
// its own owner, priority, placement and clips. An MDrawingProxy at the tail of its locator draws
// the source while the source is neither hidden nor finished; the source is updated and drawn by
// its own manager as usual. The proxy holds its source strongly.
//
// A proxy must never come to draw itself: a proxy whose source would draw it (the source is a
// folder that contains it, or a proxy or folder leading there) is refused when it is made, and a
// proxy entered again while it draws (a loop made later through "setOwner") draws nothing.
#include "bind/core/layer/SQLayerBase.h"

class MDrawingProxy;

class SQLayerProxy : public SQLayerBase {
public:
    SQLayerProxy(const sqobject::ObjectInfo& owner, const sqobject::ObjectInfo& source, SQLayerBase* sourceLayer);
    // Releases the source first, then the layer goes.
    ~SQLayerProxy() override;

    static void Register(HSQUIRRELVM v);
    /// LayerProxy(source: LayerBase)
    /// LayerProxy(owner: Screen or LayerFolder or null, source: LayerBase)
    /// Draws the layer `source` a second time while it is shown, under the proxy's own owner (the
    /// game screen without one), priority, placement and clips, and holds it. Other arguments, or
    /// a source that would come to draw this proxy itself, raise "invalid argument.".
    static SQLayerProxy* Create(HSQUIRRELVM v);

    // The layer's tree, with the drawing proxy, while the source lives and this proxy is not
    // already drawing.
    void Draw(int arg) override;

    // The source layer, or null once it has gone.
    SQLayerBase* GetSourceLayer() const;

private:
    // Whether drawing `from` would draw `target`: through the layers a folder owns and the
    // sources of proxies.
    static bool Draws(const SQLayerBase* from, const SQLayerBase* target);

    sqobject::ObjectInfo m_source;
    MDrawingProxy* m_proxy = nullptr; // owned by the locator
    bool m_drawing = false;
};
