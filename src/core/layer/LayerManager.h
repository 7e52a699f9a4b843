#pragma once
// A layer manager: the list of the layers of one owner (the script driver's default manager, a
// script screen's manager, or a layer folder's), updated every frame in list order and drawn in
// ascending priority. The manager never owns a layer: layers belong to their script instances
// and enter and leave managers themselves (MLayerBase).
//
// The order changes only at the next Draw after a change (Add, Remove, a priority change): the
// list is then sorted stably, so layers of equal priority keep the order in which they entered.
// Draw walks a copy of the list: what a layer's drawing does to the list (a priority change, a
// layer re-owned or released) takes effect at the next frame, and a layer freed meanwhile is
// passed over.
// A root manager (the default one and the screens') resets the renderer's 2D transform before
// it draws.
//
// The module (orvek_layer) also holds MLayerBase (MLayerBase.h), the native part of every script
// layer (priority, smoothing, the tree child set, animation set and base clip holding the
// locator); M2DCameraLocator (M2DCameraLocator.h), the centre, offset, scale, rotation and clip of
// a layer's content, with its animations; and MDrawingProxy (MDrawingProxy.h), which draws another
// task a second time elsewhere in the tree through a weak link that every layer clears as it goes.
#include <cstddef>
#include <vector>

#include "src/core/task/MTask.h"

class MLayerBase;

class LayerManager : public MTask {
public:
    explicit LayerManager(bool root);
    // The layers still listed lose their manager: from then on they are neither updated nor
    // drawn, and leave nothing when they go.
    ~LayerManager() override;

    // Appends the layer at the tail and marks the list for sorting. A layer listed in another
    // manager is taken out of that one first (a layer is in at most one manager).
    void Add(MLayerBase* layer);
    // Erases the first entry that points at the layer, if any, and marks the list for sorting.
    void Remove(MLayerBase* layer);
    // Marks the list for sorting at the next Draw (a listed layer's priority changed).
    void MarkNeedSort() { m_needSort = true; }

    // Each active layer in list order, hidden ones too: queued on the worker pool when it asks
    // to run there, else updated at once.
    void Update() override;
    // Sorts when needed, resets the 2D transform when root, then draws each layer that is
    // neither hidden nor finished (inactive ones too) with the same argument.
    void Draw(int arg) override;

    bool IsRoot() const { return m_root; }
    bool NeedsSort() const { return m_needSort; }
    const std::vector<MLayerBase*>& GetLayers() const { return m_layers; }
    bool Contains(const MLayerBase* layer) const;
    // A layer is going: the copies being drawn, in any manager, pass over it.
    static void ForgetLayer(const MLayerBase* layer);

private:
    void Sort();
    void EraseAt(size_t index);

    bool m_root;
    std::vector<MLayerBase*> m_layers;
    bool m_needSort = false;
    // The index of the layer being run by each pass in progress (innermost last). A layer may
    // leave (its script instance released from inside an update) or enter during a pass;
    // erasing moves these back so a walk goes on with the next layer instead of skipping one
    // or reading past the end.
    std::vector<size_t> m_passes;
    // Draw walks in progress.
    int m_drawWalks = 0;
};
