#include "src/core/base/MThreadMaker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

namespace {

class Maker {
public:
    // Never freed: a thread left running at the process's end (a launched program's reaper)
    // may still return into it. It stops when the process's static objects go.
    static Maker& Get()
    {
        static Maker* const maker = new Maker;
        static const struct AtEnd {
            ~AtEnd() { maker->Quit(); }
        } atEnd;
        return *maker;
    }
    // The process ends: every body with a stop is told to end and joined.
    void Quit()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_maker.joinable())
            m_maker.join();
    }
    void Start()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        StartLocked();
    }
    void Hand(MThreadMaker::Handing handing)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            StartLocked();
            Entry& entry = m_entries.emplace_back();
            entry.handing = std::move(handing);
        }
        m_wake.notify_all();
    }
    size_t CountLetGoRunning()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t running = 0;
        for (const Entry& entry : m_entries)
            running +=
                entry.handing.letGo && entry.handing.letGo->load() && !entry.ended.load(std::memory_order_acquire);
        return running;
    }

private:
    struct Entry {
        MThreadMaker::Handing handing;
        std::atomic<bool> ended{false}; // the body has returned: joining its thread takes no time
        std::thread thread;             // not joinable until made
        bool refused = false;           // a thread could not be made for it
    };

    Maker() = default;

    void StartLocked()
    {
        // A maker that cannot be made now is tried again at the next hand-over.
        if (!m_maker.joinable() && !m_quit) {
            try {
                m_maker = std::thread([this] { Make(); });
            } catch (const std::exception&) {}
        }
    }
    void Ended()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_endedSinceLook = true;
        }
        m_wake.notify_all();
    }
    void Make();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<Entry> m_entries; // in the order handed over; only the maker removes one
    bool m_endedSinceLook = false;
    bool m_quit = false;
    std::thread m_maker;
};

void Maker::Make()
{
    constexpr auto kRetry = std::chrono::milliseconds(10); // after a thread could not be made
    std::unique_lock<std::mutex> lock(m_mutex);
    bool retrying = false;
    for (;;) {
        const auto unmade = [&] {
            return std::find_if(m_entries.begin(), m_entries.end(),
                                [](const Entry& entry) { return !entry.thread.joinable(); });
        };
        const auto busy = [&] { return m_quit || m_endedSinceLook || (!retrying && unmade() != m_entries.end()); };
        if (retrying)
            m_wake.wait_for(lock, kRetry, busy);
        else
            m_wake.wait(lock, busy);
        retrying = false;
        m_endedSinceLook = false;
        if (m_quit) {
            for (Entry& entry : m_entries) {
                if (entry.thread.joinable() && entry.handing.stop)
                    entry.handing.stop();
            }
        }
        // The threads whose bodies have returned are joined, and a body let go of before its
        // thread could be made is abandoned, outside the lock. (Moved between lists, not copied:
        // the maker allocates nothing but the threads it makes.)
        std::list<Entry> done;
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            const Entry& entry = *it;
            const bool letGo = entry.handing.letGo && entry.handing.letGo->load();
            const bool ended = entry.thread.joinable() && entry.ended.load(std::memory_order_acquire);
            const bool dropped = !entry.thread.joinable() && (m_quit || (entry.refused && letGo));
            const auto at = it++;
            if (ended || dropped || (m_quit && at->thread.joinable()))
                done.splice(done.end(), m_entries, at);
        }
        const auto next = m_quit ? m_entries.end() : unmade();
        Entry* const making = next != m_entries.end() ? &*next : nullptr;
        lock.unlock();
        for (auto it = done.begin(); it != done.end();) {
            const auto at = it++;
            if (!at->thread.joinable()) {
                if (at->handing.abandon)
                    at->handing.abandon();
            } else if (at->handing.stop || at->ended.load(std::memory_order_acquire)) {
                at->thread.join();
            } else {
                // The process ends and this body serves until it does: its thread is left
                // running, with its entry (a list of its own that is never freed).
                static std::list<Entry>* const left = new std::list<Entry>;
                at->thread.detach();
                left->splice(left->end(), done, at);
            }
        }
        done.clear();
        std::thread made;
        if (making) {
            try {
                // The thread runs the entry's own body, which stays in the list (and in place)
                // until the thread has been joined.
                made = std::thread([this, making] {
                    making->handing.body();
                    making->ended.store(true, std::memory_order_release);
                    Ended();
                });
            } catch (const std::exception&) {
                retrying = true; // no thread now: tried again shortly, or abandoned once let go of
            }
        }
        lock.lock();
        if (made.joinable())
            making->thread = std::move(made);
        else if (making)
            making->refused = true;
        if (m_quit && m_entries.empty())
            return;
    }
}

} // namespace

namespace MThreadMaker {

void Start() { Maker::Get().Start(); }

void Hand(Handing handing) { Maker::Get().Hand(std::move(handing)); }

size_t CountLetGoRunning() { return Maker::Get().CountLetGoRunning(); }

} // namespace MThreadMaker
