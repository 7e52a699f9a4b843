#include "src/core/texture/MTextureCache.h"

#include "src/core/texture/MTextureImage.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct TextureCacheEntry {
    MTextureRecord* texture;
    const PSBObject* document;
    uint32_t node;
    uint32_t references;
};

std::mutex& CacheMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<TextureCacheEntry>& Entries()
{
    static std::vector<TextureCacheEntry> entries;
    return entries;
}

} // namespace

MTextureRecord* FindCachedTexture(const PSBObject* document, uint32_t node)
{
    std::lock_guard<std::mutex> lock(CacheMutex());
    for (TextureCacheEntry& e : Entries())
        if (e.document == document && e.node == node) {
            ++e.references;
            return e.texture;
        }
    return nullptr;
}

void AddCachedTexture(MTextureRecord* texture, const PSBObject* document, uint32_t node)
{
    std::lock_guard<std::mutex> lock(CacheMutex());
    Entries().push_back({texture, document, node, 1});
}

void ReleaseCachedTexture(MTextureRecord* texture)
{
    std::lock_guard<std::mutex> lock(CacheMutex());
    auto& entries = Entries();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.texture == texture; });
    if (it == entries.end() || --it->references > 0)
        return;
    if (MDisplayDevice* device = TextureDevice())
        device->ReleaseTexture(texture);
    entries.erase(it);
}

size_t CachedTextureCount()
{
    std::lock_guard<std::mutex> lock(CacheMutex());
    return Entries().size();
}

uint32_t CachedTextureReferences(const MTextureRecord* texture)
{
    std::lock_guard<std::mutex> lock(CacheMutex());
    for (const TextureCacheEntry& e : Entries())
        if (e.texture == texture)
            return e.references;
    return 0;
}
