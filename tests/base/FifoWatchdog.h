#pragma once
// Lets go of a thread that waits in the open of a FIFO, should code under test ever open one so
// again: after the deadline the watchdog opens each FIFO for writing now and then (without waiting
// itself), which ends such an open, and notes that it had to. A fault come back then fails its
// test instead of holding it (and CTest) for good.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class FifoWatchdog {
public:
    FifoWatchdog(std::vector<std::string> fifos, std::chrono::milliseconds deadline)
        : m_fifos(std::move(fifos)),
          m_thread([this, deadline] { Watch(deadline); })
    {}
    ~FifoWatchdog()
    {
        m_done.store(true);
        m_thread.join();
    }
    bool Fired() const { return m_fired.load(); }

private:
    void Watch(std::chrono::milliseconds deadline)
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!m_done.load()) {
            if (std::chrono::steady_clock::now() >= end) {
                for (const std::string& fifo : m_fifos) {
                    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0) {
                        m_fired.store(true); // someone was waiting to read it
                        close(fd);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::vector<std::string> m_fifos;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_fired{false};
    std::thread m_thread;
};
