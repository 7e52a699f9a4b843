#include "bind/core/layer/AffineLayerManager.h"

#include <algorithm>
#include <cstdint>

#include "bind/core/SQDriver/SQDriver.h"
#include "bind/core/layer/SQAffineLayer.h"
#include "src/core/layer/LayerManager.h"

namespace {
AffineLayerManager* g_instance = nullptr;

using Layers = std::vector<SQAffineLayer*>;
// Tells the keys of the sort in progress from older ones.
uint32_t g_sortGeneration = 0;
} // namespace

AffineLayerManager::~AffineLayerManager()
{
    if (g_instance == this)
        g_instance = nullptr;
}

AffineLayerManager* AffineLayerManager::GetInstance()
{
    if (g_instance)
        return g_instance;
    MParallelTaskSet* game = SQDriver::GetInstance()->GetGameTaskSet();
    if (!game)
        return nullptr;
    g_instance = new AffineLayerManager();
    game->Append(g_instance);
    return g_instance;
}

AffineLayerManager* AffineLayerManager::Peek() { return g_instance; }

void AffineLayerManager::Add(SQAffineLayer* layer)
{
    m_layers.push_back(layer);
    m_needSort = true;
}

void AffineLayerManager::Remove(SQAffineLayer* layer)
{
    const auto it = std::find(m_layers.begin(), m_layers.end(), layer);
    if (it != m_layers.end())
        m_layers.erase(it);
    m_needSort = true;
}

namespace {
// The comparison over a key read by `key`: the live key, or the one cached for a sort.
template <class Key>
bool CompareDepthBy(const SQAffineLayer* a, const SQAffineLayer* b, Key&& key)
{
    // Each round that does not decide climbs one step up a link chain; the tree is acyclic, so
    // the climb ends at the roots, where the orders decide.
    for (;;) {
        const float ka = key(a), kb = key(b);
        if (ka > kb)
            return true;
        if (!(ka == kb))
            return false; // smaller, or a NaN key
        const SQAffineLayer* pa = a->GetParent();
        const SQAffineLayer* pb = b->GetParent();
        if (pa == b)
            return a->props.order < 0;
        if (pb == a)
            return b->props.order >= 0;
        if (pa == pb)
            return a->props.order < b->props.order;
        if (pa)
            a = pa;
        else
            b = pb;
    }
}

// Merges the sorted runs [begin, mid) and [mid, end) of `from` into `to`: the right run's head
// goes first only when it compares before the left run's head.
void Merge(const Layers& from, Layers& to, size_t begin, size_t mid, size_t end)
{
    size_t i = begin, j = mid, k = begin;
    const auto cached = [](const SQAffineLayer* layer) { return layer->sortKey; };
    while (i < mid && j < end)
        to[k++] = CompareDepthBy(from[j], from[i], cached) ? from[j++] : from[i++];
    while (i < mid)
        to[k++] = from[i++];
    while (j < end)
        to[k++] = from[j++];
}
} // namespace

bool AffineLayerManager::CompareDepth(const SQAffineLayer* a, const SQAffineLayer* b)
{
    return CompareDepthBy(a, b, [](const SQAffineLayer* layer) { return layer->DepthKey(); });
}

void AffineLayerManager::SortByDepth(Layers& layers)
{
    // Bottom-up merge sort between the list and a buffer.
    const size_t n = layers.size();
    if (n < 2)
        return;
    // Keys do not change during the sort: each one the comparisons can reach (the layers' and
    // their parents') is computed once instead of at every comparison.
    const uint32_t generation = ++g_sortGeneration;
    for (SQAffineLayer* layer : layers) {
        for (SQAffineLayer* l = layer; l && l->sortGeneration != generation; l = l->GetParent()) {
            l->sortKey = l->DepthKey();
            l->sortGeneration = generation;
        }
    }
    Layers buffer(n);
    Layers* from = &layers;
    Layers* to = &buffer;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t begin = 0; begin < n; begin += 2 * width) {
            const size_t mid = std::min(begin + width, n);
            const size_t end = std::min(begin + 2 * width, n);
            Merge(*from, *to, begin, mid, end);
        }
        std::swap(from, to);
    }
    if (from != &layers)
        layers.swap(buffer);
}

void AffineLayerManager::Update()
{
    if (!m_needSort)
        return;
    SortByDepth(m_layers);
    // Walked over a copy, so that the list may change while the priorities are handed out.
    const Layers layers = m_layers;
    for (size_t i = 0; i < layers.size(); ++i) {
        SQAffineLayer* layer = layers[i];
        layer->SetPriority(static_cast<float>(i) + layer->props.absoluteBase);
        if (LayerManager* manager = SQLayerBase::FindOwnerLayerManager(layer->GetOwnerObject()))
            manager->MarkNeedSort();
    }
    m_needSort = false;
}

void RequestAffineDepthSort()
{
    if (AffineLayerManager* manager = AffineLayerManager::Peek())
        manager->MarkNeedSort();
}
