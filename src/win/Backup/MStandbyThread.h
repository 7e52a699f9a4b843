#pragma once
// A thread kept ready for short jobs of a save, handed over one at a time. Making a thread for
// each job costs the caller about a tenth of a millisecond (more on a virtual machine), as much
// as a save's own file calls; this thread is made on first use and then only woken.
//
// One job at a time: Start hands one over, Wait waits until it has run. A job must not use the
// object that runs it. Start fails (the caller then runs the job itself) when no thread can be
// had or another caller's job is still running. Before the process forks, every standby thread
// finishes its job and ends, so that the child starts single-threaded as far as these go and gets
// threads of its own on first use; the parent's are made again when next needed.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class MStandbyThread {
public:
    MStandbyThread();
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
        uint64_t affinity = 0; // the processors last set for the thread (0: none set)
        std::thread thread;
    };
    static void Run(State* state);
    static void BeforeFork() noexcept;
    static void AfterFork() noexcept;
    // Waits for the job, ends the thread and forgets it. Caller holds m_mutex.
    void StopLocked();
    void WaitLocked();

    std::mutex m_mutex; // held through every call, so that a fork cannot end the thread under one
    State* m_state = nullptr;
};
