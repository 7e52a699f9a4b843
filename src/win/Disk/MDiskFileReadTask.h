#pragma once
// The file reader on this platform: opens files through the search directories (or an absolute
// path as given), keeps archive body files open between reads in a process-wide handle cache, reads
// with pread on the background worker that runs the batch, and unpacks "mdf" containers with zlib.
// A name that is there but is no regular file (a FIFO, a device, a socket) is never waited on: its
// read fails at once with a line naming it, and the search goes no further. A folder at the name
// is passed over as a missing file is; a read that finds nothing else names it. Every read that
// fails says why in one line naming the file (and, for an archive body, the mount and the entry):
// a file shorter than the range asked, one cut short while it was read, a read the system refused.
// A read given up because nobody takes its result (MFileReadTask::ReadAbandoned) says nothing.
//
// The module (orvek_disk) also holds the zlib codec of the "mdf" container (MContainerCodec.h),
// which the archive packer uses too. Names are opened as every name that must be a regular file
// is (src/core/base/MRegularFile.h).

#include <cstdint>
#include <map>
#include <string>

#include "src/core/file/MFileReadTask.h"

class MDiskFileReadTask : public MFileReadTask {
public:
    MDiskFileReadTask() = default;
    ~MDiskFileReadTask() override;

    MFileReadTask* CreateSiblingTask() override { return new MDiskFileReadTask; }

    // The process-wide cache of open archive bodies: full path to handle.
    using HandleMap = std::map<std::string, int>;

    // Number of files this process has opened for reading (the cache makes reopening rare).
    static uint64_t GetOpenCount();
    // Closes every cached handle. For tests; the engine keeps them until exit.
    static void ResetHandleCache();

protected:
    void ReadRequest(MFileReadRequest& request) override;
    bool WaitComplete(uint8_t** buffer, uint32_t* size) override;
    bool IsContainer(const uint8_t* bytes, uint32_t size) override;
    void EndBatch() override;
    int Unpack(const uint8_t* bytes, uint32_t size, uint8_t** out, uint32_t* outSize, uint32_t requestId) override;

private:
    int OpenRequestFile(const std::string& path);
    // Takes the handle of m_fullPath from the cache or opens it; -1 when neither works (with
    // m_refusedKind and m_refusedPath set when a file is there that is no regular file).
    int TryCandidate();
    // Keeps the handle of a finished read for the next read of the same file in this batch.
    void HoldHandle();
    // Puts the held handle back in the cache (or closes it when the cache has one for its file).
    void ReleaseHeldHandle();
    // The line of a read that ended with `done` of its bytes: the system's `error`, or the file's
    // end come too soon.
    void SayWhyShort(uint64_t done, int error) const;

    const MFileReadRequest* m_request = nullptr; // the request of the read in flight
    std::string m_fullPath;                      // the file of the read in flight
    std::string m_readName;                      // its name as the request gave it
    const char* m_refusedKind = nullptr;         // what the name found is when it is no regular file
    bool m_refusedFolder = false;                // it is a folder, which the search goes on past
    std::string m_refusedPath;                   // where it is
    bool m_readFromHeld = false;                 // the read in flight uses the held handle
    HandleMap::node_type m_cachedNode{};         // its cache entry while the handle is out of the cache
    int m_handle = -1;                           // -1: no read in flight
    uint8_t* m_buffer = nullptr;
    uint32_t m_size = 0;
    uint64_t m_offset = 0;
    bool m_keepHandle = false;
    // A body kept open between reads of one batch: reads of many entries of one archive in a row
    // take no cache lock, no map lookup and no directory walk each. Back in the cache when a read
    // of another file starts and when the batch ends.
    int m_heldHandle = -1;
    std::string m_heldPath; // its full path
    std::string m_heldName; // the name that found it
    HandleMap::node_type m_heldNode{};
};

// The reader factory that start-up hands to the application driver.
MFileReadTask* CreateDiskFileReadTask();
