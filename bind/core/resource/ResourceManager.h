#pragma once
// The name-keyed cache of everything scripts load: PSB documents and raw file contents.
//
// Every entry sits in exactly one of three maps: loading (read pending or not yet taken over),
// active (finished, referenced) and cache (finished, unreferenced). Cached entries are ordered by
// an LRU list (the last is evicted first) and trimmed while cache plus active bytes exceed the
// limit; active entries are never evicted. Reads go through one persistent file-read task whose
// queue is ordered so that entries somebody waits for are read before mere prefetches.
//
// What one load, prefetch or unload costs does not grow with the number of reads queued or
// entries held: names are found in the maps, an entry keeps its places in the LRU list and in the
// read queue (only its own request is moved when it is queued or its references cross zero), and
// active entries are found by their document or data pointer in an index.
//
// Main thread only. The read task's worker writes an entry's result and status slots; the main
// thread looks at them only once the status is no longer 0.
//
// The module (orvek_resource) also holds the script class "Resource" (SQResource.h), through which
// scripts load into this cache, poll and find what they loaded.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "src/core/file/MFileReadTask.h"
#include "src/core/task/MProcess.h"

class PSBObject;
class ResourceManagerFileReadTaskSorter;

enum ResourceKind : uint32_t {
    kResourceDocument = 0,
    kResourceBinary = 1,
};

struct ResourceEntry {
    std::string name;
    uint32_t requestId = 0;
    bool hasRequest = false;
    PSBObject* document = nullptr;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    MFileReadStatusSlot status{kFileReadQueued};
    uint8_t retention = 1;
    int32_t references = 0;
    uint32_t kind = kResourceDocument;
    bool appendExtension = true;
    // Where the reader delivers (a document or a malloc'ed buffer), taken over once ready.
    void* result = nullptr;
    uint32_t resultSize = 0;
    // The entry's place in the read queue, noted when its request was queued (the sorter looks at it
    // again before using it: the request may have been taken since).
    MFileReadQueue::iterator queuePlace{};
    bool queuePlaceNoted = false;
    // Its places in the LRU list and in the list of its retention class, while cached.
    std::list<ResourceEntry*>::iterator lruPlace{};
    std::list<ResourceEntry*>::iterator retentionPlace{};

    bool IsReady() const { return status.load(std::memory_order_acquire) != kFileReadQueued; }
    uint32_t Bytes() const;
};

class ResourceManager : public MProcess {
public:
    enum class Map { None, Loading, Active, Cache };

    // Takes `readTask` (made persistent, given the sorter and appended to the children).
    explicit ResourceManager(MFileReadTask* readTask);
    ~ResourceManager() override;

    void Prefetch(const std::string& name, uint32_t kind, bool appendExtension);
    void Load(const std::string& name, uint32_t kind, bool appendExtension);
    void Unload(const std::string& name);

    // An active entry's contents; false when the name is not active.
    bool Find(const std::string& name, uint32_t* kind, PSBObject** document, uint8_t** data, uint32_t* size) const;
    // The active entry owning a document or data pointer, with one more reference; null if none.
    ResourceEntry* AddRefByPointer(const void* pointer);
    void ReleaseByPointer(const void* pointer);
    // Enters a document made elsewhere as a cached entry (deleted when the name is known).
    void Store(const std::string& name, PSBObject* document);
    // True when none of the names is still loading (ready ones are moved to active).
    bool CheckReady(const std::vector<std::string>& names);
    void Purge();
    void TrimCache();

    uint32_t cacheLimitSize = 0;
    uint32_t GetTotalActiveSize() const { return totalActiveSize; }
    uint32_t GetTotalCacheSize() const { return totalCacheSize; }
    size_t CountOf(Map map) const;
    std::vector<std::string> NamesOf(Map map) const;
    // The LRU order of the cache, first (kept longest) to last (evicted next).
    std::vector<std::string> LruNames() const;
    Map Where(const std::string& name) const;
    const ResourceEntry* Entry(const std::string& name) const;
    MFileReadTask* GetReadTask() const { return m_readTask; }

    // The per-frame update: ready loads move to active or the cache, then the cache is trimmed.
    void Main() override;

    // The cache of the running script driver (null when none).
    static ResourceManager* Current();
    static void SetCurrent(ResourceManager* manager);

private:
    friend class ResourceManagerFileReadTaskSorter;
    using EntryMap = std::map<std::string, ResourceEntry*>;

    ResourceEntry* CreateEntry(const std::string& name, uint32_t kind, bool appendExtension, int32_t references);
    // Queues the entry's read and puts it in its place in the queue.
    void QueueRead(ResourceEntry& entry);
    void TakeResult(ResourceEntry& entry);
    void MoveEntry(EntryMap& from, EntryMap& to, const std::string& name);
    void InsertLru(ResourceEntry* entry);
    void RemoveLru(ResourceEntry* entry);
    std::list<ResourceEntry*>& SameRetention(const ResourceEntry& entry)
    {
        return m_lruOfRetention[entry.retention == 0 ? 0 : 1];
    }
    // Re-sorts the read queue after the entry's request was queued or its references changed.
    void ResortQueue(ResourceEntry& entry);
    static void Destroy(ResourceEntry* entry);
    EntryMap& MapOf(Map map);

    MFileReadTask* m_readTask;
    // Owned by the read task.
    ResourceManagerFileReadTaskSorter* m_sorter = nullptr;
    uint32_t totalActiveSize = 0;
    uint32_t totalCacheSize = 0;
    EntryMap m_loading;
    EntryMap m_active;
    EntryMap m_cache;
    // The active entries by their document or data pointer.
    std::unordered_map<const void*, ResourceEntry*> m_activeByPointer;
    std::list<ResourceEntry*> m_lru;
    // The cached entries of each retention class (0 and 1) in LRU order: the first of a class is
    // where an entry of that class enters the LRU list.
    std::list<ResourceEntry*> m_lruOfRetention[2];
};

// Orders pending reads: requests of referenced entries go before those of unreferenced ones,
// otherwise keeping their order. The requests of referenced entries are kept ahead in the queue:
// a request queued comes behind, and goes ahead (after those ahead) when its entry has a reference;
// a request ahead whose entry loses its last reference goes to the start of those behind. That is
// the stable order a whole sort would give, and each step moves one request.
class ResourceManagerFileReadTaskSorter : public MFileReadTaskSorter {
public:
    explicit ResourceManagerFileReadTaskSorter(ResourceManager& cache) : m_cache(cache) {}
    // The cache names the one entry it changed before it sorts: only that entry's request is moved.
    // A sort with no entry named sorts the whole queue.
    void SetChanged(ResourceEntry* entry) { m_changed = entry; }
    void Sort(MFileReadQueue& queue) override;

private:
    void Place(MFileReadQueue& queue, ResourceEntry& entry);
    void SortAll(MFileReadQueue& queue);

    ResourceManager& m_cache;
    ResourceEntry* m_changed = nullptr;
};
