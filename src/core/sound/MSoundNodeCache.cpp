#include "src/core/sound/MSoundNodeCache.h"

#include <vector>

#include "src/core/base/DebugLog.h"
#include "src/core/base/MThreadMaker.h"

MSoundNodeCache::MSoundNodeCache(size_t byteLimit) : m_byteLimit(byteLimit) {}

MSoundNodeCache::~MSoundNodeCache()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_cancelRunning = true;
        for (Job& job : m_queue)
            job.pcm->stopped.store(true, std::memory_order_release);
        m_queue.clear();
    }
    m_wake.notify_all();
    // The thread, made or not yet, no longer needs to be: one never made tells so (its abandon).
    m_letGo->store(true);
    std::unique_lock lock(m_mutex);
    if (m_threadAsked)
        m_ran.wait(lock, [this] { return m_runEnded; });
}

std::shared_ptr<const MSoundPcm> MSoundNodeCache::Get(const void* owner, const PSBValueRef& node)
{
    Trim();
    const Key key{owner, node.Position()};
    auto it = m_entries.find(key);
    // A decode given up just now (its voice had gone) is started again.
    if (it != m_entries.end() && it->second.pcm && it->second.pcm->stopped.load(std::memory_order_acquire) &&
        it->second.pcm->Ready() < it->second.pcm->frames)
        Drop(it), it = m_entries.end();
    if (it != m_entries.end()) {
        m_recent.splice(m_recent.begin(), m_recent, it->second.recent);
        return it->second.pcm;
    }
    std::string error;
    std::shared_ptr<MSoundPcm> pcm = PrepareSoundNode(node, &error);
    m_recent.push_front(key);
    it = m_entries.emplace(key, Entry{pcm, m_recent.begin()}).first;
    if (!pcm) {
        Report(key, error);
        return nullptr;
    }
    m_bytes += pcm->Bytes();
    if (!pcm->IsFinal()) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(Job{key, node, pcm});
            if (!m_threadAsked) {
                // Told under the mutex, which the destructor then takes only once this thread no
                // longer touches the cache.
                const auto ended = [this] {
                    std::lock_guard ending(m_mutex);
                    m_runEnded = true;
                    m_ran.notify_all();
                };
                MThreadMaker::Hand({[this, ended] {
                                        Run();
                                        ended();
                                    },
                                    m_letGo,
                                    ended,
                                    {}});
                m_threadAsked = true;
            }
        }
        m_wake.notify_one();
    }
    // The new entry is held by the caller from here on; older ones may have to go.
    std::shared_ptr<const MSoundPcm> result = pcm;
    Trim();
    return result;
}

void MSoundNodeCache::Run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        if (m_quit)
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Held by the entry and this job only: the voice that asked for it has gone already (a
        // player clicking through lines), so it is not decoded and its entry goes.
        if (job.pcm.use_count() <= 2) {
            job.pcm->stopped.store(true, std::memory_order_release);
            m_abandoned.push_back(job.key);
            m_idle.notify_all();
            continue;
        }
        m_running = true;
        m_runningOwner = job.key.first;
        m_cancelRunning = false;
        lock.unlock();
        std::string error;
        const bool decoded = DecodeSoundNodeStream(job.node, job.pcm.get(), &m_cancelRunning, &error);
        job.pcm.reset(); // the main thread counts who holds the data
        lock.lock();
        if (!decoded && !m_cancelRunning)
            m_failures.emplace(job.key, std::move(error));
        m_running = false;
        m_runningOwner = nullptr;
        m_idle.notify_all();
    }
}

void MSoundNodeCache::Forget(const void* owner)
{
    {
        std::unique_lock lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end();) {
            if (it->key.first == owner) {
                it->pcm->stopped.store(true, std::memory_order_release);
                it = m_queue.erase(it);
            } else {
                ++it;
            }
        }
        if (m_running && m_runningOwner == owner) {
            m_cancelRunning = true;
            m_idle.wait(lock, [&] { return !m_running || m_runningOwner != owner; });
        }
        for (auto it = m_failures.begin(); it != m_failures.end();)
            it = it->first.first == owner ? m_failures.erase(it) : std::next(it);
        std::erase_if(m_abandoned, [&](const Key& key) { return key.first == owner; });
    }
    for (auto it = m_entries.lower_bound(Key{owner, 0}); it != m_entries.end() && it->first.first == owner;)
        Drop(it++);
}

void MSoundNodeCache::Trim()
{
    std::map<Key, std::string> failures;
    std::vector<Key> abandoned;
    {
        std::lock_guard lock(m_mutex);
        failures.swap(m_failures);
        abandoned.swap(m_abandoned);
    }
    for (const Key& key : abandoned) {
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.pcm && it->second.pcm->stopped.load(std::memory_order_acquire) &&
            it->second.pcm->Ready() < it->second.pcm->frames && it->second.pcm.use_count() == 1)
            Drop(it);
    }
    for (auto& [key, error] : failures) {
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            continue;
        // Voices that play it hear what was decoded; later ones are refused.
        if (it->second.pcm)
            m_bytes -= it->second.pcm->Bytes();
        it->second.pcm.reset();
        Report(key, error);
    }
    if (m_bytes <= m_byteLimit)
        return;
    // Least recently played first; a node some voice (or the decoder) holds stays.
    const std::vector<Key> oldestFirst(m_recent.rbegin(), m_recent.rend());
    for (const Key& key : oldestFirst) {
        if (m_bytes <= m_byteLimit)
            break;
        auto it = m_entries.find(key);
        if (it->second.pcm && it->second.pcm.use_count() == 1)
            Drop(it);
    }
}

void MSoundNodeCache::Drop(std::map<Key, Entry>::iterator it)
{
    if (it->second.pcm)
        m_bytes -= it->second.pcm->Bytes();
    m_recent.erase(it->second.recent);
    m_entries.erase(it);
}

void MSoundNodeCache::SetByteLimit(size_t bytes)
{
    m_byteLimit = bytes;
    Trim();
}

void MSoundNodeCache::WaitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_running; });
}

void MSoundNodeCache::Report(const Key& key, const std::string& error)
{
    Entry* entry = nullptr;
    if (auto it = m_entries.find(key); it != m_entries.end())
        entry = &it->second;
    if (entry && entry->reported)
        return;
    if (entry)
        entry->reported = true;
    DebugLog(0, __FILE__, __LINE__, __func__, "sound: a sound node cannot be played: %s\n", error.c_str());
}
