#include "src/core/sound/MSoundNodeCache.h"

#include "src/core/base/DebugLog.h"

MSoundNodeCache::~MSoundNodeCache() { Stop(); }

void MSoundNodeCache::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    if (m_worker.valid())
        m_worker.wait();
    // Entries the thread did not reach are decoded on the spot if ever asked for.
    std::lock_guard lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->second->done ? std::next(it) : m_entries.erase(it);
}

bool MSoundNodeCache::IsCompressed(const PSBValueRef& node)
{
    PSBValueRef fmt;
    if (!node.FindKey("fmt", &fmt) || !fmt.ResourceData() || fmt.ResourceSize() < 2)
        return false;
    const uint16_t tag = static_cast<uint16_t>(fmt.ResourceData()[0] | (fmt.ResourceData()[1] << 8));
    return tag == kWaveFormatWma2 || tag == kWaveFormatWma3;
}

void MSoundNodeCache::Prefetch(const std::vector<PSBValueRef>& nodes)
{
    std::vector<std::pair<PSBValueRef, std::shared_ptr<Entry>>> work;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        for (const PSBValueRef& node : nodes) {
            if (!IsCompressed(node) || m_entries.count(node.Position()))
                continue;
            auto entry = std::make_shared<Entry>();
            m_entries.emplace(node.Position(), entry);
            work.emplace_back(node, entry);
        }
    }
    if (work.empty())
        return;
    if (m_worker.valid())
        m_worker.wait();
    m_worker = std::async(std::launch::async, [this, work = std::move(work)] {
        for (const auto& [node, entry] : work) {
            {
                std::lock_guard lock(m_mutex);
                if (m_cancelled)
                    return;
            }
            std::string error;
            std::shared_ptr<const MSoundPcm> pcm = DecodeSoundNode(node, &error);
            std::lock_guard lock(m_mutex);
            entry->pcm = std::move(pcm);
            entry->error = std::move(error);
            entry->done = true;
            m_doneSignal.notify_all();
        }
    });
}

std::shared_ptr<const MSoundPcm> MSoundNodeCache::Get(const PSBValueRef& node)
{
    std::unique_lock lock(m_mutex);
    auto it = m_entries.find(node.Position());
    if (it == m_entries.end()) {
        lock.unlock();
        auto entry = std::make_shared<Entry>();
        entry->pcm = DecodeSoundNode(node, &entry->error);
        entry->done = true;
        lock.lock();
        it = m_entries.emplace(node.Position(), std::move(entry)).first;
    }
    Entry& entry = *it->second;
    m_doneSignal.wait(lock, [&] { return entry.done; });
    if (!entry.pcm)
        Report(entry);
    return entry.pcm;
}

void MSoundNodeCache::Report(Entry& entry)
{
    if (entry.reported)
        return;
    entry.reported = true;
    DebugLog(0, __FILE__, __LINE__, __func__, "sound: a sound node cannot be played: %s\n", entry.error.c_str());
}
