#include "bind/core/resource/ResourceManager.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "src/core/psb/PSBObject.h"

namespace {
ResourceManager* g_current = nullptr;

// The document or data an entry owns or is about to take over, by which holders give it back.
const void* OwnedPointer(const ResourceEntry& entry)
{
    if (entry.document)
        return entry.document;
    if (entry.data)
        return entry.data;
    return entry.IsReady() ? entry.result : nullptr;
}

// Whether a place of the read queue holds the entry's queued request: once the worker has taken
// it, the place holds null or another request.
bool IsQueuedRequestOf(const MFileReadRequest* request, const ResourceEntry& entry)
{
    return request != nullptr && request->statusSlot == &entry.status && request->id == entry.requestId;
}
} // namespace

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
    auto sorter = std::make_unique<ResourceManagerFileReadTaskSorter>(*this);
    m_sorter = sorter.get();
    m_readTask->AttachSorter(std::move(sorter));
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
    m_activeByPointer.clear();
    m_lru.clear();
    for (std::list<ResourceEntry*>& sameRetention : m_lruOfRetention)
        sameRetention.clear();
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

ResourceEntry* ResourceManager::CreateEntry(const std::string& name, uint32_t kind, bool appendExtension,
                                            int32_t references)
{
    // The entry is in the loading list before its read is asked for, and leaves it again when
    // the read cannot be: a failed allocation leaves neither an entry nor a read behind.
    auto entry = std::make_unique<ResourceEntry>();
    entry->name = name;
    entry->kind = kind;
    entry->appendExtension = appendExtension;
    entry->references = references;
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
    entry.queuePlaceNoted = false;
    ResortQueue(entry);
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

void ResourceManager::ResortQueue(ResourceEntry& entry)
{
    m_sorter->SetChanged(&entry);
    m_readTask->SortQueue();
}

void ResourceManager::Prefetch(const std::string& name, uint32_t kind, bool appendExtension)
{
    if (m_loading.count(name) || m_active.count(name))
        return;
    auto cached = m_cache.find(name);
    if (cached != m_cache.end()) {
        // To the front of the LRU list, the first entry of retention 0 (moved, never made anew).
        ResourceEntry* entry = cached->second;
        m_lruOfRetention[0].splice(m_lruOfRetention[0].begin(), SameRetention(*entry), entry->retentionPlace);
        m_lru.splice(m_lru.begin(), m_lru, entry->lruPlace);
        entry->retention = 0;
        return;
    }
    CreateEntry(name, kind, appendExtension, 0); // queued, and the queue re-sorted
}

void ResourceManager::Load(const std::string& name, uint32_t kind, bool appendExtension)
{
    if (auto it = m_loading.find(name); it != m_loading.end()) {
        ResourceEntry* entry = it->second;
        // A read that a purge cancelled is asked for again: otherwise the entry would turn
        // active with no data at the next update although its file is readable.
        if (entry->status.load(std::memory_order_acquire) == kFileReadCancelled)
            QueueRead(*entry);
        entry->references += 1;
        if (entry->references == 1)
            ResortQueue(*entry);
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
    CreateEntry(name, kind, appendExtension, 1); // queued, and the queue re-sorted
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
            ResortQueue(*it->second);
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
        // Placed in its new list (and an active one in the pointer index) before it leaves the
        // old one: a failed allocation leaves the entry where it was.
        const auto [slot, added] = to.emplace(name, entry);
        slot->second = entry;
        try {
            if (&to == &m_cache)
                InsertLru(entry);
            if (const void* pointer = OwnedPointer(*entry); &to == &m_active && pointer)
                m_activeByPointer.emplace(pointer, entry);
        } catch (...) {
            if (added)
                to.erase(slot);
            throw;
        }
    }
    from.erase(it);
    if (&from == &m_active)
        m_activeByPointer.erase(OwnedPointer(*entry));
    TakeResult(*entry);
    const uint32_t bytes = entry->Bytes();
    if (&from == &m_active)
        totalActiveSize -= bytes;
    if (&from == &m_cache) {
        totalCacheSize -= bytes;
        RemoveLru(entry);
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
    // Just before the first entry of its retention class, or at the end when none is cached. Both
    // places are made before either list changes: a failed allocation changes neither.
    std::list<ResourceEntry*> place{entry};
    std::list<ResourceEntry*> retentionPlace{entry};
    std::list<ResourceEntry*>& sameRetention = SameRetention(*entry);
    const auto at = sameRetention.empty() ? m_lru.end() : sameRetention.front()->lruPlace;
    entry->lruPlace = place.begin();
    entry->retentionPlace = retentionPlace.begin();
    m_lru.splice(at, place);
    sameRetention.splice(sameRetention.begin(), retentionPlace);
}

void ResourceManager::RemoveLru(ResourceEntry* entry)
{
    m_lru.erase(entry->lruPlace);
    SameRetention(*entry).erase(entry->retentionPlace);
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
        RemoveLru(entry);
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
    const auto it = pointer ? m_activeByPointer.find(pointer) : m_activeByPointer.end();
    if (it == m_activeByPointer.end())
        return nullptr;
    it->second->references += 1;
    return it->second;
}

void ResourceManager::ReleaseByPointer(const void* pointer)
{
    const auto it = pointer ? m_activeByPointer.find(pointer) : m_activeByPointer.end();
    if (it == m_activeByPointer.end())
        return;
    ResourceEntry* entry = it->second;
    entry->references -= 1;
    if (entry->references <= 0) {
        const std::string name = entry->name;
        MoveEntry(m_active, m_cache, name);
        TrimCache();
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
    for (std::list<ResourceEntry*>& sameRetention : m_lruOfRetention)
        sameRetention.clear();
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
    // never sorts).
    if (ResourceEntry* changed = std::exchange(m_changed, nullptr))
        Place(queue, *changed);
    else
        SortAll(queue);
}

void ResourceManagerFileReadTaskSorter::Place(MFileReadQueue& queue, ResourceEntry& entry)
{
    if (!entry.queuePlaceNoted) {
        // Just queued: its request is the last of the queue, unless the worker has taken it.
        if (queue.empty() || !IsQueuedRequestOf(queue.back(), entry))
            return;
        entry.queuePlace = std::prev(queue.end());
        entry.queuePlaceNoted = true;
    } else if (!IsQueuedRequestOf(*entry.queuePlace, entry)) {
        return; // taken by the worker, or cancelled
    }
    if (entry.references > 0)
        queue.PutAhead(entry.queuePlace);
    else
        queue.PutBehind(entry.queuePlace);
}

void ResourceManagerFileReadTaskSorter::SortAll(MFileReadQueue& queue)
{
    // The entry of a request is the loading entry whose status slot it writes.
    std::vector<const MFileReadStatusSlot*> wanted;
    for (const auto& [name, entry] : m_cache.m_loading) {
        if (entry->references > 0)
            wanted.push_back(&entry->status);
    }
    std::sort(wanted.begin(), wanted.end());
    const auto isWanted = [&](const MFileReadRequest* request) {
        return std::binary_search(wanted.begin(), wanted.end(), request->statusSlot);
    };
    // Those ahead no longer wanted go to the start of those behind, the last first; then those
    // wanted behind go to the end of those ahead, the first first: the stable order.
    if (!queue.empty()) {
        for (auto at = std::prev(queue.end());;) {
            const bool first = at == queue.begin();
            const auto before = first ? at : std::prev(at);
            if (!isWanted(*at))
                queue.PutBehind(at);
            if (first)
                break;
            at = before;
        }
    }
    for (auto at = queue.begin(); at != queue.end();) {
        const auto place = at++;
        if (isWanted(*place))
            queue.PutAhead(place);
    }
}
