#pragma once
// Archive mounts. An archive is an index document (PSB, "id" "archive") plus one body file,
// mounted under a path prefix: requests for paths under the prefix are redirected to a byte range
// of the body file. Mounting is asynchronous: MountArchive queues a record, and a mount process
// (MFileMountRequest), started by the first file-read task that runs, reads and registers the
// pending indexes before any other read starts.
//
// The pending list, the count of live mount processes and the map of mounted archives are guarded
// by one mutex, the archive mount mutex.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/file/MFileReadTask.h"
#include "src/core/psb/PSBObject.h"

// A pending mount.
struct MFileMountRecord {
    std::string prefix;
    std::string indexPath;
    std::string bodyPath;
    bool keepHandle = false;
    PSBObject* document = nullptr; // filled by the mount process
    MFileReadStatusSlot status{kFileReadQueued};
    std::atomic<bool> indexDescrambled{false}; // the index was scrambled and unpacked with the key
};

// A registered archive.
struct MMountedArchive {
    std::string bodyPath;
    PSBValueRef fileInfo; // the index's "file_info" object; the index document lives until exit
    bool keepHandle = false;
    std::vector<std::string> expireSuffixes;
    // The key and key-block length that descrambled the index before it unpacked; block length 0
    // when the index was not scrambled. An entry that does not unpack under the same key is
    // damaged, not packed with another key.
    std::string indexKey;
    uint32_t indexKeyBlockLength = 0;
};

// Queues a mount and returns at once.
void MountArchive(const std::string& prefix, const std::string& indexPath, const std::string& bodyPath,
                  bool keepHandle);
// Drops the pending records of that prefix and every archive mounted under it. Unknown: nothing.
void UnmountArchive(const std::string& prefix);
// Registers one archive from its loaded index. The document must outlive the mount (the mount
// state keeps it until exit or until the prefix is unmounted).
// `indexKey` and `indexKeyBlockLength` are the key that descrambled the index (block length 0: none).
void ParseArchiveIndex(const std::string& prefix, const std::string& bodyPath, PSBObject* index, bool keepHandle,
                       const std::string& indexKey = {}, uint32_t indexKeyBlockLength = 0);
// True when the archive mounted under prefix with that body file had its index descrambled with
// this key and key-block length. Takes the mount mutex.
bool ArchiveIndexUnpackedWithKey(const std::string& prefix, const std::string& bodyPath, const std::string& key,
                                 uint32_t blockLength);

// The archive mount mutex and the state it guards, for the reader and the mount process.
std::mutex& GetArchiveMountMutex();
// Under the mount mutex:
bool HasPendingMountsLocked();
int LiveMountRequestsLocked();
// The mounted archives in the order the resolver visits them (prefixes in ascending byte order,
// archives in mount order), kept as one flat list so that a lookup walks no map. Rebuilt whenever a
// mount comes or goes. Under the mount mutex.
struct MMountedArchiveRef {
    const std::string* prefix;
    const MMountedArchive* archive;
};
const std::vector<MMountedArchiveRef>& MountedArchivesLocked();
// Visits them until fn(prefix, archive) returns true. Under the mount mutex.
template <class Fn>
bool ForEachMountedArchiveLocked(Fn&& fn)
{
    for (const MMountedArchiveRef& mounted : MountedArchivesLocked()) {
        if (fn(*mounted.prefix, *mounted.archive))
            return true;
    }
    return false;
}

// Forgets every pending and registered mount and frees the index documents. For tests; the engine
// keeps its mounts until exit.
void ResetArchiveMounts();

// The mount process: takes every pending record, reads their indexes with a reader of its own and
// registers the archives whose index arrived; an index that cannot be read or unpacked is logged
// and its archive skipped, so reads go on without it.
class MFileMountRequest : public MProcess {
public:
    // makeReader creates the reader for the indexes (a reader of the same kind as the one that
    // started the mount).
    explicit MFileMountRequest(std::function<MFileReadTask*()> makeReader);
    ~MFileMountRequest() override;

protected:
    void Main() override;

private:
    void StepQueueIndexReads();
    void StepRegister();

    std::function<MFileReadTask*()> m_makeReader;
    std::vector<std::unique_ptr<MFileMountRecord>> m_records;
    std::string m_indexKey; // the key the indexes are read with
    uint32_t m_indexKeyBlockLength = 0;
    void (MFileMountRequest::*m_step)() = &MFileMountRequest::StepQueueIndexReads;
};
