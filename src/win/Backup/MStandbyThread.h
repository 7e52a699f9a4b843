#pragma once
// A thread kept ready for short jobs of a save, handed over one at a time. Making a thread for
// each job costs the caller about a tenth of a millisecond (more on a virtual machine), as much
// as a save's own file calls; this thread is made on first use and then only woken.
//
// One job at a time: Start hands one over, Wait waits until it has run. A job must not Start
// another on the same thread. Start fails (the caller then runs the job itself) when no thread
// can be had or another caller's job is still running. A process made by fork gets a new thread
// on first use: the parent's does not exist in the child.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class MStandbyThread {
public:
    MStandbyThread() = default;
    // Waits for the job that runs, then ends the thread.
    ~MStandbyThread();
    MStandbyThread(const MStandbyThread&) = delete;
    MStandbyThread& operator=(const MStandbyThread&) = delete;

    // Hands `job` over and returns at once; false (and `job` is not run) when the thread cannot
    // be had. `affinity`, when not zero, is the processors the thread may run the job on.
    [[nodiscard]] bool Start(std::function<void()> job, uint64_t affinity = 0);
    // Waits until the job handed over last has run (at once when there is none).
    void Wait();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable wake; // a job was handed over, or the thread must end
        std::condition_variable done; // the job has run
        std::function<void()> job;
        bool busy = false;
        bool stop = false;
        pid_t process = 0; // the process whose thread this is
        std::thread thread;
    };
    static void Run(State* state);
    // The state of this process's thread, made when there is none; null when no thread can be had.
    State* Ready();

    std::mutex m_mutex; // guards m_state
    State* m_state = nullptr;
};
