#include "src/core/base/MEndRequest.h"

#include <atomic>

namespace {

// A signal handler may only touch lock-free atomics.
std::atomic<int> g_signal{0};
std::atomic<bool> g_taken{false};
std::atomic<bool> g_underWay{false};
std::atomic<bool> g_workLost{false};
std::atomic<MUnfinishedWorkDescriber> g_describer{nullptr};
std::atomic<int> g_mainActivity{static_cast<int>(MMainActivity::kStarting)};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

} // namespace

bool RecordEndRequest(int signal) noexcept
{
    int none = 0;
    return g_signal.compare_exchange_strong(none, signal);
}

int EndRequestSignal() noexcept { return g_signal.load(); }

bool TakeEndRequest() noexcept { return g_signal.load() != 0 && !g_taken.exchange(true); }

void MarkEndUnderWay() noexcept { g_underWay.store(true); }

bool IsEndUnderWay() noexcept { return g_underWay.load(); }

void SetUnfinishedWorkDescriber(MUnfinishedWorkDescriber describer) noexcept { g_describer.store(describer); }

size_t DescribeUnfinishedWork(char* text, size_t size, MUnfinishedWork which) noexcept
{
    if (text && size > 0)
        text[0] = '\0';
    // Marked before the writes are looked at: a write that has not committed by then never will.
    if (which == MUnfinishedWork::kLost)
        g_workLost.store(true);
    const MUnfinishedWorkDescriber describer = g_describer.load();
    return describer ? describer(text, size, which) : 0;
}

bool IsUnfinishedWorkLost() noexcept { return g_workLost.load(); }

void SetMainActivity(MMainActivity activity) noexcept
{
    g_mainActivity.store(static_cast<int>(activity), std::memory_order_relaxed);
}

MMainActivity MainActivity() noexcept { return static_cast<MMainActivity>(g_mainActivity.load()); }

void ResetEndRequest() noexcept
{
    g_mainActivity.store(static_cast<int>(MMainActivity::kStarting));
    g_signal.store(0);
    g_taken.store(false);
    g_underWay.store(false);
    g_workLost.store(false);
}
