#pragma once
// Cooperative script threads. A "Thread" owns one coroutine of the virtual machine and runs a
// script file or a function. Once per frame the scheduler steps every live thread once, in
// ascending priority (equal priorities in list order); a thread runs until it returns, ends
// itself or suspends by waiting for a time, a trigger name, an object or another thread.
#include <cstdint>
#include <string>
#include <vector>
#include "bind/core/sqbind/Object.h"

struct ScriptResourceFile;

namespace sqobject {

enum ThreadStatus : int32_t {
    kThreadNone = 0,
    kThreadLoadingFile = 1,
    kThreadLoadingFunc = 2,
    kThreadStop = 3,
    kThreadRun = 4,
    kThreadWait = 5, // reported only
};

class Thread : public Object {
public:
    static constexpr int32_t kDefaultPriority = 10;

    Thread() = default;
    ~Thread() override;

    // Constructor arguments: optional delegate, optional target, further arguments.
    SQInteger Construct(HSQUIRRELVM v);

    void SetExec(HSQUIRRELVM v, SQInteger idx);
    void AddToList();
    void SetWait(HSQUIRRELVM v);
    void ClearWait();
    void Reset();
    // One scheduler step; returns whether the thread has ended.
    bool Step();
    bool OnNotify(const ObjectInfo& notifier) override { return NotifyObject(notifier); }
    bool NotifyObject(const ObjectInfo& notifier);
    bool NotifyTrigger(const std::string& trigger);
    void PrintError();
    // The error of the thread's coroutine ("unknown" without one).
    std::string ErrorText();
    // Waits for the end of `other` (the global "system").
    void WaitForThread(Thread& other);

    // The scheduler: steps every live thread once; returns the number of listed threads.
    static SQInteger MainLoop();
    static void StartMain(const std::string& scriptPath, int argumentCount, char** arguments);
    // How the main script's thread ended, for the program's exit status: it could not be read,
    // or it did not compile or ended with an uncaught error (`error` holds the script's error).
    enum class MainEnd { kNotEnded, kNormal, kUnreadable, kFailed };
    static MainEnd MainScriptEnd(std::string* error = nullptr);
    // Constructs a "Thread" from the caller's arguments (target at index 2) and pushes it.
    static bool Fork(HSQUIRRELVM v);
    static void Shutdown();
    static void Register(HSQUIRRELVM v);
    static void RegisterGlobals(HSQUIRRELVM v);
    // The listed thread whose coroutine is `v`, or null.
    static Thread* Current(HSQUIRRELVM v);
    static ObjectInfo& ThreadList();

    // Script methods.
    SQInteger Exec(HSQUIRRELVM v);
    SQInteger Exit(HSQUIRRELVM v);
    void Stop();
    void Run();
    uint32_t GetCurrentTick() { return m_tick; }
    int32_t GetStatus();
    SQInteger GetExitCode(HSQUIRRELVM v);
    SQInteger Wait(HSQUIRRELVM v);
    void CancelWait();
    int32_t GetPriority() { return m_priority; }
    void SetPriority(int32_t priority) { m_priority = priority; }
    SQInteger GetStackInfos(HSQUIRRELVM v);

    int32_t Status() const { return m_status; }
    int32_t Timeout() const { return m_timeout; }
    const ObjectInfo& ExitCode() const { return m_exitCode; }
    // Ends the thread with `exitCode` (the method "exit"): waiters are told, nothing suspends.
    void ExitWith(const ObjectInfo& exitCode);

private:
    // Takes the waited-for values that `matches` accepts; ends the wait when one matched.
    template <class Matches>
    bool TakeAwaited(const Matches& matches);
    bool CreateCoroutine();
    bool IsWaiting() const { return !m_awaitedThread.IsNull() || !m_waitList.empty() || m_timeout >= 0; }

    uint32_t m_tick = 0;
    int32_t m_priority = kDefaultPriority;
    ObjectInfo m_fileName;
    ScriptResourceFile* m_file = nullptr;
    ObjectInfo m_coroutine;
    ObjectInfo m_function;
    ObjectInfo m_arguments;
    ObjectInfo m_awaitedThread;
    std::vector<ObjectInfo> m_waitList;
    int32_t m_timeout = -1;
    ObjectInfo m_waitResult;
    ObjectInfo m_exitCode;
    int32_t m_status = kThreadNone;
    bool m_main = false; // the thread of the main script
    // Records how the main script's thread ended (only for the main thread).
    void EndMain(MainEnd end, const std::string& error);
};

} // namespace sqobject
