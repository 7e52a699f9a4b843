#include "src/core/layer/LayerManager.h"

#include <algorithm>
#include <cmath>

#include "src/core/display/MDisplay.h"
#include "src/core/layer/MLayerBase.h"

namespace {
// Ascending priority. A NaN priority (a script can compute one) sorts after every number and
// equal to other NaNs, so the comparison stays a strict weak order and the sort well defined.
bool DrawsBefore(const MLayerBase* a, const MLayerBase* b)
{
    const float pa = a->GetPriority(), pb = b->GetPriority();
    if (std::isnan(pa))
        return false;
    if (std::isnan(pb))
        return true;
    return pa < pb;
}

// Walks `layers` by index for one pass; the index lives on the manager's pass stack so that
// erasing can move it back.
template <class F>
void WalkLayers(std::vector<MLayerBase*>& layers, std::vector<size_t>& passes, F&& visit)
{
    passes.push_back(0);
    struct PopPass {
        std::vector<size_t>& passes;
        ~PopPass() { passes.pop_back(); }
    } pop{passes};
    const size_t depth = passes.size() - 1;
    for (; passes[depth] < layers.size(); ++passes[depth])
        visit(*layers[passes[depth]]);
}
// The copies of the lists being drawn, innermost last (main thread only).
std::vector<std::vector<MLayerBase*>*>& DrawCopies()
{
    static std::vector<std::vector<MLayerBase*>*> copies;
    return copies;
}
} // namespace

void LayerManager::ForgetLayer(const MLayerBase* layer)
{
    for (std::vector<MLayerBase*>* copy : DrawCopies())
        std::replace(copy->begin(), copy->end(), const_cast<MLayerBase*>(layer), static_cast<MLayerBase*>(nullptr));
}

LayerManager::LayerManager(bool root) : m_root(root) {}

LayerManager::~LayerManager()
{
    for (MLayerBase* layer : m_layers)
        if (layer->m_manager == this)
            layer->m_manager = nullptr;
}

bool LayerManager::Contains(const MLayerBase* layer) const
{
    return std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end();
}

void LayerManager::Add(MLayerBase* layer)
{
    if (!layer)
        return;
    if (layer->m_manager)
        layer->m_manager->Remove(layer);
    m_layers.push_back(layer);
    layer->m_manager = this;
    m_needSort = true;
}

void LayerManager::Remove(MLayerBase* layer)
{
    m_needSort = true;
    const auto it = std::find(m_layers.begin(), m_layers.end(), layer);
    if (it == m_layers.end())
        return;
    EraseAt(static_cast<size_t>(it - m_layers.begin()));
    if (layer->m_manager == this)
        layer->m_manager = nullptr;
}

void LayerManager::EraseAt(size_t index)
{
    m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(index));
    // A pass at or after the erased entry steps back one, so its ++ lands on the entry that
    // moved into the erased place (or on the next one when the pass was past it). A pass at
    // index 0 wraps to the largest value and its ++ brings it back to 0.
    for (size_t& pass : m_passes)
        if (pass >= index)
            --pass;
}

void LayerManager::Sort()
{
    std::stable_sort(m_layers.begin(), m_layers.end(), DrawsBefore);
    m_needSort = false;
}

void LayerManager::Update()
{
    WalkLayers(m_layers, m_passes, [](MLayerBase& layer) {
        if (layer.IsActive())
            MTask::Run(layer);
    });
}

void LayerManager::Draw(int arg)
{
    // Sorting while an outer pass walks the list would move layers under it; the sort waits.
    if (m_needSort && m_passes.empty() && m_drawWalks == 0)
        Sort();
    if (m_root) {
        if (MDisplay* display = MDisplay::Instance())
            display->SetCamera2D(0.0f, 0.0f, 1.0f, 0.0f);
    }
    // A layer's drawing may run script code that re-orders, re-owns or releases layers; the
    // copy keeps this frame's order, and a layer freed meanwhile is nulled in it.
    std::vector<MLayerBase*> copy = m_layers;
    std::vector<std::vector<MLayerBase*>*>& copies = DrawCopies();
    copies.push_back(&copy);
    ++m_drawWalks;
    struct EndWalk {
        std::vector<std::vector<MLayerBase*>*>& copies;
        int& walks;
        ~EndWalk()
        {
            copies.pop_back();
            --walks;
        }
    } end{copies, m_drawWalks};
    for (MLayerBase* layer : copy)
        if (layer && !layer->hidden && !layer->IsFinished())
            layer->Draw(arg);
}
