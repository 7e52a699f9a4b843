#pragma once
// The decoded data of an archive's sound nodes, made once per node and shared by every voice
// that plays it. Compressed (xWMA) nodes are decoded on a background thread as soon as the
// archive is parsed; a voice that starts before its node is ready waits for that one node.
// PCM nodes are converted on first use. A node that cannot be decoded is reported with one
// diagnostic line and never plays.
//
// Owned by its archive, next to the document whose bytes it reads: the destructor stops and
// waits for the background thread, so the document must outlive the cache.
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/core/psb/PSBValueRef.h"
#include "src/core/sound/MSoundPcm.h"

class MSoundNodeCache {
public:
    MSoundNodeCache() = default;
    ~MSoundNodeCache();
    MSoundNodeCache(const MSoundNodeCache&) = delete;
    MSoundNodeCache& operator=(const MSoundNodeCache&) = delete;

    // Stops the background decoding and waits for it; the archive calls it before its document
    // goes. Later Gets decode on the spot.
    void Stop();
    // Main thread: starts decoding the compressed ones of `nodes` in the background.
    void Prefetch(const std::vector<PSBValueRef>& nodes);
    // Main thread: the node's data (null when it cannot play), decoding or waiting as needed.
    std::shared_ptr<const MSoundPcm> Get(const PSBValueRef& node);
    // Whether a compressed node of this format tag is decoded in the background.
    static bool IsCompressed(const PSBValueRef& node);

private:
    struct Entry {
        std::shared_ptr<const MSoundPcm> pcm;
        std::string error;
        bool done = false;
        bool reported = false;
    };
    void Report(Entry& entry);

    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    std::map<uint32_t, std::shared_ptr<Entry>> m_entries; // by the node's position in the document
    std::future<void> m_worker;
    bool m_cancelled = false;
};
