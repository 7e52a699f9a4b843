#include "bind/core/resource/ResourceManager.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "src/core/psb/PSBObject.h"

namespace {
ResourceManager* g_current = nullptr;
}

uint32_t ResourceEntry::Bytes() const
{
    if (document)
        return document->Size();
    if (data)
        return size;
    return 0;
}

ResourceManager* ResourceManager::Current() { return g_current; }
void ResourceManager::SetCurrent(ResourceManager* manager) { g_current = manager; }

ResourceManager::ResourceManager(MFileReadTask* readTask) : m_readTask(readTask)
{
    m_readTask->SetPersistent(true);
    m_readTask->AttachSorter(std::make_unique<ResourceManagerFileReadTaskSorter>(*this));
    AppendChild(m_readTask);
}

ResourceManager::~ResourceManager()
{
    // The read task goes first, so that no worker writes into an entry being freed.
    GetChildren().DeleteAll();
    for (EntryMap* map : {&m_loading, &m_active, &m_cache}) {
        for (auto& [name, entry] : *map)
            Destroy(entry);
        map->clear();
    }
    m_lru.clear();
    if (g_current == this)
        g_current = nullptr;
}

void ResourceManager::Destroy(ResourceEntry* entry)
{
    // A result delivered but never taken over belongs to the entry as well.
    if (entry->IsReady() && entry->result && !entry->document && !entry->data) {
        if (entry->kind == kResourceDocument)
            delete static_cast<PSBObject*>(entry->result);
        else
            std::free(entry->result);
    }
    delete entry->document;
    std::free(entry->data);
    delete entry;
}

ResourceManager::EntryMap& ResourceManager::MapOf(Map map)
{
    switch (map) {
    case Map::Loading: return m_loading;
    case Map::Active: return m_active;
    default: return m_cache;
    }
}

ResourceEntry* ResourceManager::CreateEntry(const std::string& name, uint32_t kind, bool appendExtension)
{
    // The entry is in the loading list before its read is asked for, and leaves it again when
    // the read cannot be: a failed allocation leaves neither an entry nor a read behind.
    auto entry = std::make_unique<ResourceEntry>();
    entry->name = name;
    entry->kind = kind;
    entry->appendExtension = appendExtension;
    const auto [at, added] = m_loading.emplace(name, entry.get());
    try {
        QueueRead(*entry);
    } catch (...) {
        m_loading.erase(at);
        throw;
    }
    return entry.release();
}

void ResourceManager::QueueRead(ResourceEntry& entry)
{
    entry.result = nullptr;
    entry.resultSize = 0;
    const std::string path = entry.appendExtension ? entry.name + ".m" : entry.name;
    const uint32_t readKind = entry.kind == kResourceDocument ? kFileReadDocument : kFileReadBytes;
    entry.requestId = m_readTask->AddRequest(path, &entry.result, &entry.resultSize, &entry.status, true, readKind);
    entry.hasRequest = true;
}

void ResourceManager::TakeResult(ResourceEntry& entry)
{
    if (!entry.IsReady() || !entry.result)
        return;
    if (entry.kind == kResourceDocument) {
        entry.document = static_cast<PSBObject*>(entry.result);
    } else {
        entry.data = static_cast<uint8_t*>(entry.result);
        entry.size = entry.resultSize;
    }
    entry.result = nullptr;
}

void ResourceManager::ResortQueue() { m_readTask->SortQueue(); }

void ResourceManager::Prefetch(const std::string& name, uint32_t kind, bool appendExtension)
{
    if (m_loading.count(name) || m_active.count(name))
        return;
    auto cached = m_cache.find(name);
    if (cached != m_cache.end()) {
        ResourceEntry* entry = cached->second;
        entry->retention = 0;
        m_lru.remove(entry);
        m_lru.push_front(entry);
        return;
    }
    CreateEntry(name, kind, appendExtension);
    ResortQueue();
}

void ResourceManager::Load(const std::string& name, uint32_t kind, bool appendExtension)
{
    if (auto it = m_loading.find(name); it != m_loading.end()) {
        ResourceEntry* entry = it->second;
        // A read that a purge cancelled is asked for again: otherwise the entry would turn
        // active with no data at the next update although its file is readable.
        if (entry->status.load(std::memory_order_acquire) == kFileReadCancelled) {
            entry->status.store(kFileReadQueued, std::memory_order_release);
            QueueRead(*entry);
        }
        entry->references += 1;
        if (entry->references == 1)
            ResortQueue();
        return;
    }
    if (auto it = m_active.find(name); it != m_active.end()) {
        it->second->references += 1;
        return;
    }
    if (auto it = m_cache.find(name); it != m_cache.end()) {
        it->second->references += 1;
        MoveEntry(m_cache, m_active, name);
        TrimCache();
        return;
    }
    CreateEntry(name, kind, appendExtension)->references = 1;
    ResortQueue();
}

void ResourceManager::Unload(const std::string& name)
{
    if (auto it = m_active.find(name); it != m_active.end()) {
        it->second->references -= 1;
        if (it->second->references <= 0) {
            MoveEntry(m_active, m_cache, name);
            TrimCache();
        }
        return;
    }
    if (auto it = m_loading.find(name); it != m_loading.end()) {
        it->second->references -= 1;
        if (it->second->references <= 0) {
            it->second->retention = 1;
            ResortQueue();
        }
    }
}

void ResourceManager::MoveEntry(EntryMap& from, EntryMap& to, const std::string& name)
{
    auto it = from.find(name);
    if (it == from.end())
        return;
    ResourceEntry* entry = it->second;
    const bool dropped = &to == &m_cache && entry->status.load(std::memory_order_acquire) != kFileReadDone;
    if (!dropped) {
        // Placed in its new list before it leaves the old one: a failed allocation leaves the
        // entry where it was.
        const auto [slot, added] = to.emplace(name, entry);
        slot->second = entry;
        if (&to == &m_cache) {
            try {
                InsertLru(entry);
            } catch (...) {
                if (added)
                    to.erase(slot);
                throw;
            }
        }
    }
    from.erase(it);
    TakeResult(*entry);
    const uint32_t bytes = entry->Bytes();
    if (&from == &m_active)
        totalActiveSize -= bytes;
    if (&from == &m_cache) {
        totalCacheSize -= bytes;
        m_lru.remove(entry);
    }
    if (dropped) {
        Destroy(entry);
        return;
    }
    if (&to == &m_active)
        totalActiveSize += bytes;
    if (&to == &m_cache)
        totalCacheSize += bytes;
}

void ResourceManager::InsertLru(ResourceEntry* entry)
{
    auto at = std::find_if(m_lru.begin(), m_lru.end(),
                           [&](const ResourceEntry* e) { return e->retention == entry->retention; });
    m_lru.insert(at, entry);
}

void ResourceManager::Main()
{
    std::vector<std::string> ready;
    for (const auto& [name, entry] : m_loading) {
        if (entry->IsReady())
            ready.push_back(name);
    }
    for (const std::string& name : ready) {
        ResourceEntry* entry = m_loading[name];
        MoveEntry(m_loading, entry->references > 0 ? m_active : m_cache, name);
    }
    TrimCache();
}

void ResourceManager::TrimCache()
{
    while (totalCacheSize > 0 && totalCacheSize + totalActiveSize > cacheLimitSize && !m_lru.empty()) {
        ResourceEntry* entry = m_lru.back();
        m_lru.pop_back();
        m_cache.erase(entry->name);
        totalCacheSize -= entry->Bytes();
        Destroy(entry);
    }
}

bool ResourceManager::Find(const std::string& name, uint32_t* kind, PSBObject** document, uint8_t** data,
                           uint32_t* size) const
{
    auto it = m_active.find(name);
    if (it == m_active.end())
        return false;
    const ResourceEntry* entry = it->second;
    if (kind)
        *kind = entry->kind;
    if (document)
        *document = entry->document;
    if (data)
        *data = entry->data;
    if (size)
        *size = entry->size;
    return true;
}

ResourceEntry* ResourceManager::AddRefByPointer(const void* pointer)
{
    if (!pointer)
        return nullptr;
    for (auto& [name, entry] : m_active) {
        if (entry->document == pointer || entry->data == pointer) {
            entry->references += 1;
            return entry;
        }
    }
    return nullptr;
}

void ResourceManager::ReleaseByPointer(const void* pointer)
{
    if (!pointer)
        return;
    for (auto& [name, entry] : m_active) {
        if (entry->document == pointer || entry->data == pointer) {
            entry->references -= 1;
            if (entry->references <= 0) {
                const std::string key = name;
                MoveEntry(m_active, m_cache, key);
                TrimCache();
            }
            return;
        }
    }
}

void ResourceManager::Store(const std::string& name, PSBObject* document)
{
    if (m_loading.count(name) || m_active.count(name) || m_cache.count(name)) {
        delete document;
        return;
    }
    std::unique_ptr<PSBObject> owned(document);
    auto entry = std::make_unique<ResourceEntry>();
    entry->name = name;
    entry->kind = kResourceDocument;
    entry->status.store(kFileReadDone, std::memory_order_release);
    m_loading.emplace(name, entry.get());
    entry->document = owned.release();
    entry.release();
    MoveEntry(m_loading, m_active, name);
    MoveEntry(m_active, m_cache, name);
}

bool ResourceManager::CheckReady(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (m_active.count(name))
            continue;
        auto it = m_loading.find(name);
        if (it == m_loading.end())
            continue;
        if (!it->second->IsReady())
            return false;
        MoveEntry(m_loading, m_active, name);
        TrimCache();
    }
    return true;
}

void ResourceManager::Purge()
{
    for (auto& [name, entry] : m_loading) {
        if (entry->references > 0 || entry->IsReady())
            continue;
        if (!entry->hasRequest || !m_readTask->CancelRequest(entry->requestId))
            entry->retention = 1;
    }
    for (auto& [name, entry] : m_cache)
        Destroy(entry);
    m_cache.clear();
    m_lru.clear();
    totalCacheSize = 0;
}

size_t ResourceManager::CountOf(Map map) const { return const_cast<ResourceManager*>(this)->MapOf(map).size(); }

std::vector<std::string> ResourceManager::NamesOf(Map map) const
{
    std::vector<std::string> names;
    for (const auto& [name, entry] : const_cast<ResourceManager*>(this)->MapOf(map))
        names.push_back(name);
    return names;
}

std::vector<std::string> ResourceManager::LruNames() const
{
    std::vector<std::string> names;
    for (const ResourceEntry* entry : m_lru)
        names.push_back(entry->name);
    return names;
}

ResourceManager::Map ResourceManager::Where(const std::string& name) const
{
    if (m_loading.count(name))
        return Map::Loading;
    if (m_active.count(name))
        return Map::Active;
    if (m_cache.count(name))
        return Map::Cache;
    return Map::None;
}

const ResourceEntry* ResourceManager::Entry(const std::string& name) const
{
    for (const EntryMap* map : {&m_loading, &m_active, &m_cache}) {
        auto it = map->find(name);
        if (it != map->end())
            return it->second;
    }
    return nullptr;
}

void ResourceManagerFileReadTaskSorter::Sort(MFileReadQueue& queue)
{
    // Runs under the read task's mutex on the main thread (the task is persistent, so its worker
    // never sorts). The entry of a request is the loading entry whose status slot it writes.
    auto wanted = [&](const MFileReadRequest* request) {
        for (const auto& [name, entry] : m_cache.m_loading) {
            if (&entry->status == request->statusSlot)
                return entry->references > 0;
        }
        return false;
    };
    std::stable_partition(queue.begin(), queue.end(), wanted);
}
