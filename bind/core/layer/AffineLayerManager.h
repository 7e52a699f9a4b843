#pragma once
// The depth order of every affine layer of the program, whatever its layer manager: one task in
// the script driver's game task set. When a change asked for it (a layer made or gone, a link
// changed, a depth, origin, order or base changed), its update sorts the list by depth and
// gives each layer the priority of its place plus its absolute base; the managers of the owners
// then re-sort at their next draw.
//
// Larger depth keys come first (drawn earlier, under the smaller keys). Equal keys are decided
// by the link tree: a child with a negative order before its parent, others after it; siblings
// (and unlinked layers) by order. The sort is a stable merge sort: a later entry moves before an
// earlier one only when it compares before it, so a NaN key, which compares false both ways,
// leaves entries where they are rather than breaking the sort.
#include <vector>

#include "src/core/task/MTask.h"

class SQAffineLayer;

class AffineLayerManager : public MTask {
public:
    AffineLayerManager() = default;
    ~AffineLayerManager() override;

    // The one manager, made on first use at the tail of the driver's game task set (the driver
    // is made when there is none); null while the driver has no game task set yet.
    static AffineLayerManager* GetInstance();
    // The manager or null, without making one.
    static AffineLayerManager* Peek();

    void Add(SQAffineLayer* layer);
    // Erases the first entry of the layer.
    void Remove(SQAffineLayer* layer);
    void MarkNeedSort() { m_needSort = true; }
    bool NeedsSort() const { return m_needSort; }
    const std::vector<SQAffineLayer*>& GetLayers() const { return m_layers; }

    // Sorts and assigns the priorities when asked for.
    void Update() override;

    // True when a goes before b.
    static bool CompareDepth(const SQAffineLayer* a, const SQAffineLayer* b);
    // The stable merge sort of the depth order (exposed for measuring).
    static void SortByDepth(std::vector<SQAffineLayer*>& layers);

private:
    std::vector<SQAffineLayer*> m_layers;
    bool m_needSort = false;
};

// Requests a depth re-sort, when the manager exists.
void RequestAffineDepthSort();
