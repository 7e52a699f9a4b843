/*
 * Adapts the script driver's resource cache to the four operations in the sound system's hook
 * table. ConnectSoundResourceCache installs all four at once and DisconnectSoundResourceCache
 * clears them. Each operation looks up ResourceManager::Current() again on every call instead of
 * keeping a pointer, so it sees a cache that appears or goes between calls.
 */
#include "bind/core/sound/SoundCacheHooks.h"

#include "bind/core/resource/ResourceManager.h"
#include "src/core/psb/PSBObject.h"
#include "src/core/sound/MSoundResourceCacheHooks.h"

bool SoundCacheLoad(const std::string& name, bool appendExtension)
{
    ResourceManager* cache = ResourceManager::Current();
    if (!cache)
        return false;
    cache->Load(name, kResourceDocument, appendExtension);
    return true;
}

bool SoundCacheFetch(const std::string& name, PSBObject** document)
{
    ResourceManager* cache = ResourceManager::Current();
    if (!cache)
        return true;
    // Moves a ready loading entry to the active entries (and trims); false while it still loads.
    if (!cache->CheckReady({name}))
        return false;
    // Starting from kResourceBinary means a failed Find, or an entry of another kind, leaves
    // `*document` untouched.
    uint32_t kind = kResourceBinary;
    PSBObject* found = nullptr;
    if (cache->Find(name, &kind, &found, nullptr, nullptr) && kind == kResourceDocument && document)
        *document = found;
    return true;
}

void SoundCacheUnload(const std::string& name)
{
    if (ResourceManager* cache = ResourceManager::Current())
        cache->Unload(name);
}

void SoundCacheStore(const std::string& name, PSBObject* document)
{
    if (ResourceManager* cache = ResourceManager::Current()) {
        cache->Store(name, document);
        return;
    }
    delete document;
}

void ConnectSoundResourceCache()
{
    MSoundResourceCacheHooks::Get().Connect(&SoundCacheLoad, &SoundCacheFetch, &SoundCacheUnload, &SoundCacheStore);
}

void DisconnectSoundResourceCache() { MSoundResourceCacheHooks::Get().Disconnect(); }
