#include "src/core/texture/MTextureCache.h"

#include "src/core/texture/MTextureImage.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct TextureCacheEntry {
    MTextureRecord* texture;
    const PSBObject* document;
    uint32_t node;
    uint32_t references;
    std::shared_ptr<const void> paidWith;
};

using EntryList = std::list<TextureCacheEntry>;
using EntryRef = EntryList::iterator;

struct NodeKey {
    const PSBObject* document;
    uint32_t node;
    bool operator==(const NodeKey& other) const { return document == other.document && node == other.node; }
};

struct NodeKeyHash {
    size_t operator()(const NodeKey& key) const
    {
        return std::hash<const PSBObject*>()(key.document) ^ (std::hash<uint32_t>()(key.node) * 0x9E3779B97F4A7C15u);
    }
};

// The entries in the order they were added, found by their node and by their record: a look-up
// costs the same however many textures the documents alive have made (a picture of thousands of
// pieces looks each up, and gives each back, while others are cached). Each index holds, per key,
// its entries in the order they were added: the first is the one a look-up takes.
struct TextureCache {
    std::mutex mutex;
    EntryList entries;
    std::unordered_map<NodeKey, std::vector<EntryRef>, NodeKeyHash> byNode;
    std::unordered_map<const MTextureRecord*, std::vector<EntryRef>> byRecord;
};

TextureCache& Cache()
{
    static TextureCache cache;
    return cache;
}

// Takes `entry` out of the list `refs` of an index, and the list out of `index` once empty.
template <class Index, class Key>
void Unindex(Index& index, const Key& key, EntryRef entry)
{
    auto found = index.find(key);
    if (found == index.end())
        return;
    std::vector<EntryRef>& refs = found->second;
    if (auto at = std::find(refs.begin(), refs.end(), entry); at != refs.end())
        refs.erase(at);
    if (refs.empty())
        index.erase(found);
}

} // namespace

MTextureRecord* FindCachedTexture(const PSBObject* document, uint32_t node)
{
    TextureCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.byNode.find(NodeKey{document, node});
    if (found == cache.byNode.end())
        return nullptr;
    TextureCacheEntry& entry = *found->second.front();
    ++entry.references;
    return entry.texture;
}

void AddCachedTexture(MTextureRecord* texture, const PSBObject* document, uint32_t node,
                      std::shared_ptr<const void> paidWith)
{
    TextureCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // A failed allocation leaves the cache as it was.
    cache.entries.push_back({texture, document, node, 1, std::move(paidWith)});
    const EntryRef entry = std::prev(cache.entries.end());
    const NodeKey key{document, node};
    try {
        cache.byNode[key].push_back(entry);
        try {
            cache.byRecord[texture].push_back(entry);
        } catch (...) {
            Unindex(cache.byNode, key, entry);
            throw;
        }
    } catch (...) {
        // An empty list left by a failed push goes with its key.
        if (auto found = cache.byNode.find(key); found != cache.byNode.end() && found->second.empty())
            cache.byNode.erase(found);
        if (auto found = cache.byRecord.find(texture); found != cache.byRecord.end() && found->second.empty())
            cache.byRecord.erase(found);
        cache.entries.erase(entry);
        throw;
    }
}

void ReleaseCachedTexture(MTextureRecord* texture)
{
    // What the entry was paid with goes back once the cache's mutex is released: its owner takes
    // a lock of its own.
    std::shared_ptr<const void> paidWith;
    TextureCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.byRecord.find(texture);
    if (found == cache.byRecord.end())
        return;
    const EntryRef entry = found->second.front();
    if (--entry->references > 0)
        return;
    if (MDisplayDevice* device = TextureDevice())
        device->ReleaseTexture(texture);
    paidWith = std::move(entry->paidWith);
    Unindex(cache.byNode, NodeKey{entry->document, entry->node}, entry);
    Unindex(cache.byRecord, static_cast<const MTextureRecord*>(texture), entry);
    cache.entries.erase(entry);
}

size_t CachedTextureCount()
{
    TextureCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.entries.size();
}

uint32_t CachedTextureReferences(const MTextureRecord* texture)
{
    TextureCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.byRecord.find(texture);
    return found == cache.byRecord.end() ? 0 : found->second.front()->references;
}
