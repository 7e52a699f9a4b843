#pragma once
// The decoded data of the sound nodes of every loaded archive, made when a voice first plays a
// node and shared by every voice that plays it. A game's archives hold thousands of compressed
// voice lines, so nothing is decoded ahead: a compressed (xWMA) node is decoded on the cache's
// own thread when a voice starts it, and the voice plays its first packets as soon as they are
// ready (the main thread never waits on a decoder). PCM nodes are converted on the spot.
//
// The decoded bytes are bounded: past the limit, the least recently played nodes that no voice
// holds are dropped (a voice holds its data through the slot layer and the mixer's sets, so a
// playing node is never dropped; only the main thread changes those references). A node that
// cannot be decoded is reported with one diagnostic line and never plays.
//
// A decode whose voice has gone before it starts (a player clicking through lines) is not made,
// so it does not hold up the next voice's.
//
// Main thread only, except the decoding thread inside. Entries belong to an owner (an archive,
// whose document the nodes point into): Forget drops them and stops decoding from it before the
// document goes.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/core/psb/PSBValueRef.h"
#include "src/core/sound/MSoundPcm.h"

class MSoundNodeCache {
public:
    // The decoded bytes kept by default when the configuration sets no limit.
    static constexpr size_t kDefaultByteLimit = 64u << 20;

    explicit MSoundNodeCache(size_t byteLimit = kDefaultByteLimit);
    ~MSoundNodeCache();
    MSoundNodeCache(const MSoundNodeCache&) = delete;
    MSoundNodeCache& operator=(const MSoundNodeCache&) = delete;

    // The node's data (null when it cannot play), made or taken from the cache. Compressed data
    // may still be decoding: its frames become ready as the cache's thread goes.
    std::shared_ptr<const MSoundPcm> Get(const void* owner, const PSBValueRef& node);
    // Drops the owner's entries and its queued decodes, and waits for a decode of its running
    // now (cut short); data a voice still holds stays whole as far as it was decoded.
    void Forget(const void* owner);
    // Reports decodes that failed and drops entries past the limit; the manager calls it once a
    // frame, when voices that held data may have ended.
    void Trim();

    void SetByteLimit(size_t bytes);
    size_t ByteLimit() const { return m_byteLimit; }
    // Decoded bytes kept (held by voices or not) and the number of entries.
    size_t Bytes() const { return m_bytes; }
    size_t Count() const { return m_entries.size(); }
    // Main thread: waits until no decode is queued or running (tests and benchmarks).
    void WaitIdle();

private:
    using Key = std::pair<const void*, uint32_t>; // owner, the node's position in its document
    struct Entry {
        std::shared_ptr<MSoundPcm> pcm; // null: the node cannot play
        std::list<Key>::iterator recent;
        bool reported = false;
    };
    struct Job {
        Key key;
        PSBValueRef node;
        std::shared_ptr<MSoundPcm> pcm;
    };

    void Run();
    void Report(const Key& key, const std::string& error);
    void Drop(std::map<Key, Entry>::iterator it);

    size_t m_byteLimit;
    size_t m_bytes = 0;
    std::map<Key, Entry> m_entries;
    std::list<Key> m_recent; // most recently played first

    // Shared with the decoding thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    const void* m_runningOwner = nullptr;
    bool m_running = false;
    bool m_quit = false;
    std::atomic<bool> m_cancelRunning{false};
    std::map<Key, std::string> m_failures; // decodes that failed, to report on the main thread
    std::vector<Key> m_abandoned;          // decodes not made: no voice held the data any more
    // The decoding thread, made by the thread maker at the first compressed node (a voice started
    // while the game plays, maybe while a module loads elsewhere: the main thread makes no thread).
    bool m_threadAsked = false;
    bool m_runEnded = false;       // its Run has returned, or it was never made (then never will be)
    std::condition_variable m_ran; // m_runEnded became true
    std::shared_ptr<std::atomic<bool>> m_letGo = std::make_shared<std::atomic<bool>>(false);
};
