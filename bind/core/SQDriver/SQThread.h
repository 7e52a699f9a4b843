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

/// A cooperative script thread: a coroutine that runs a script file (named as in the script
/// archive, "script/main.nut") or a function. Once a frame
/// the scheduler resumes every thread that is not waiting or stopped, lowest priority first; a
/// thread runs until it returns, ends itself or waits (see the global `wait`), and the game ends
/// when no thread is left.
class Thread : public Object {
public:
    static constexpr int32_t kDefaultPriority = 10;

    Thread() = default;
    ~Thread() override;

    /// Thread(delegate: any = null)
    /// Thread(delegate: any, target: string or function, ...)
    /// A thread whose Object delegate is `delegate` (null: none); with a `target`, a function with
    /// the further arguments or a script file name without any, it starts as `fork` starts one,
    /// else it stays idle until `exec`.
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
    // `trigger` is a script string (interned, so equal texts are the same value).
    bool NotifyTrigger(const ObjectInfo& trigger);
    // Whether the thread waits for trigger names or objects (that a notification may end).
    bool WaitsForNames() const { return !m_waitList.empty(); }
    void PrintError();
    // The error of the thread's coroutine ("unknown" without one).
    std::string ErrorText();
    // Waits for the end of `other` (the global "system").
    void WaitForThread(Thread& other);

    // The scheduler: steps every live thread once; returns the number of listed threads.
    static SQInteger MainLoop();
    // Starts the thread of the main script `scriptPath` with the program's arguments (the
    // command line without the program path and the options): they are the thread's arguments
    // and, as strings, the root array ARGS, the way the stand-alone runner gives them.
    static void StartMain(const std::string& scriptPath, int argumentCount, char** arguments);
    // How the main script's thread ended, for the program's exit status: it could not be read,
    // or it did not compile or ended with an uncaught error (`error` holds the script's error).
    // kNotStarted: its code has not begun to run (it was not started yet, or its file is still
    // being read); kNotEnded: it runs on.
    enum class MainEnd { kNotStarted, kNotEnded, kNormal, kUnreadable, kFailed };
    static MainEnd MainScriptEnd(std::string* error = nullptr);
    // Back to kNotStarted, for a new driver whose main script is yet to start: what an earlier
    // driver's main script did is no longer asked for.
    static void ForgetMainScript();
    // Constructs a "Thread" from the caller's arguments (target at index 2) and pushes it.
    static bool Fork(HSQUIRRELVM v);
    static void Shutdown();
    static void Register(HSQUIRRELVM v);
    static void RegisterGlobals(HSQUIRRELVM v);
    // The listed thread whose coroutine is `v`, or null; found without a search, as each
    // thread marks its coroutine with itself.
    static Thread* Current(HSQUIRRELVM v);
    static ObjectInfo& ThreadList();
    // Makes the global list, empty, telling the threads a script stores into it.
    static void NewList();
    // How many places of the list the threads have looked at to find themselves, in all, their
    // own places and the walks over the whole list (for the tests of what making and starting
    // threads, and a script's changes to the list, cost).
    static uint64_t ListSearchSteps();

    // Script methods.
    /// exec(target: string or function, ...)
    /// Gives this thread new code: `target` starts at the thread's next step, a function with the
    /// further arguments or a script file, which takes none (as for `fork`); the old code, and any
    /// wait, are dropped and the thread is listed again if it had ended. No `target` raises
    /// "invalid param".
    SQInteger Exec(HSQUIRRELVM v);
    /// exit(code: any = null)
    /// Ends this thread with `code` as its exit code: threads waiting for it resume and it is no
    /// longer run; the calling code goes on (the global `exit` ends the current thread instead).
    SQInteger Exit(HSQUIRRELVM v);
    /// Stops a running thread: it is not resumed until `run`, though its tick and the time of its
    /// wait go on counting, and a thread that stops itself runs on until it next waits. `getStatus`
    /// answers THREADSTATUS.STOP at once (WAIT while a wait is pending); a thread that is not
    /// running (RUN) is left as it is.
    void Stop();
    /// Lets a stopped thread run again from its next step; `getStatus` answers THREADSTATUS.RUN at
    /// once (WAIT while a wait is pending). A thread that is not stopped is left as it is.
    void Run();
    /// The ticks this thread has run: the sum of the tick steps (see the global `getDiffTick`)
    /// of the frames since its code started, waits and stops included.
    uint32_t GetCurrentTick() { return m_tick; }
    /// The thread's THREADSTATUS value: WAIT while a wait is pending, else NONE, LOADING_FILE,
    /// LOADING_FUNC, STOP or RUN.
    int32_t GetStatus();
    /// getExitCode() -> any
    /// The value the thread's code returned or gave to `exit`, once the thread has ended (status
    /// NONE); null before it first ran, and a passing value while it runs.
    SQInteger GetExitCode(HSQUIRRELVM v);
    /// wait(...)
    /// Sets a wait on this thread, with the arguments the global `wait` takes, without suspending
    /// the caller; the thread resumes with what ends the wait at its next step after that.
    SQInteger Wait(HSQUIRRELVM v);
    /// Ends this thread's wait: it resumes with null at its next step (unless it is stopped).
    void CancelWait();
    /// The thread's priority (THREAD_DEFAULT_PRIORITY, 10, at first).
    int32_t GetPriority() { return m_priority; }
    /// Sets the order in which the scheduler runs this thread from the next frame on: lower
    /// priorities first, equal ones in the order they started.
    void SetPriority(int32_t priority) { m_priority = priority; }
    /// getstackinfos(level: integer) -> table or null
    /// Where this thread's code is at call level `level` (0: the innermost function), as
    /// {func, src, line} (name, source and line; "unknown" for a name or source it lacks); null
    /// when there is no such level.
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
    // Lets the coroutine go; it no longer names this thread.
    void DropCoroutine();
    // The thread's index in the global list, or -1 when it is not listed (see m_listIndex).
    SQInteger ListedAt();
    // Appends the thread to the global list, which does not hold it.
    void AppendToList();
    // The thread is in the list at `index` now.
    void ListedAs(SQInteger index);
    // Walks the list once, learning the place of every thread in it.
    static void IndexList();
    // The list's watch: `value` was just stored at `index` (by a script, or the interface).
    static void StoredInList(SQUserPointer, SQInteger index, const HSQOBJECT* value);
    // The scheduler asks for the memory that a thread some places ahead will read: its native's
    // fields, its coroutine, the coroutine's frame (see MainLoop). Each reads only what the one
    // before fetched; a null thread asks for nothing. A step takes long enough for a fetch two
    // threads ahead to arrive; the walks over the list spend a few loads on each thread.
    static constexpr size_t kFetchInstance = 8, kFetchNative = 6, kFetchCoroutine = 4, kFetchFrame = 2;
    static constexpr size_t kWalkFetchInstance = 128, kWalkFetchNative = 64;
    static bool MayResume(const Thread* t);
    static void FetchNative(const Thread* t);
    static void FetchCoroutine(const Thread* t);
    static void FetchFrame(const Thread* t);
    bool IsWaiting() const { return !m_awaitedThread.IsNull() || !m_waitList.empty() || m_timeout >= 0; }

    // What each frame's pass reads of every thread comes first, together (see FetchNative).
    int32_t m_status = kThreadNone;
    int32_t m_timeout = -1;
    uint32_t m_tick = 0;
    int32_t m_priority = kDefaultPriority;
    // Where the thread was last seen in the global list, -1 when it is not known listed: the
    // scheduler lists and unlists threads itself and reads the whole list at each pass, and the
    // list tells of each value a script stores into it with its place (StoredInList). So a listed
    // thread is found at its place (for "wait", "exit", "exec") however many there are, and
    // making or starting a thread, also one a script listed by hand, never walks the list.
    // m_listedIn is the walk over the list (g_listIndexing) since which the thread has been in
    // it; one not at its place that has not been listed since the last walk is not listed. One
    // that has was moved by a script's change to the list (an entry removed or inserted before it,
    // the list reversed or sorted): one walk then learns every thread's place, so that a change
    // costs one walk, however many threads look for themselves after it.
    SQInteger m_listIndex = -1;
    uint64_t m_listedIn = 0;
    // The scheduler's last pass that collected this thread (2 x pass) or kept it in the list
    // (2 x pass + 1): a thread a script listed twice runs once and stays listed once.
    uint64_t m_passMark = 0;
    ObjectInfo m_coroutine;
    ObjectInfo m_waitResult;
    ObjectInfo m_exitCode;
    ObjectInfo m_awaitedThread;
    std::vector<ObjectInfo> m_waitList;
    ObjectInfo m_fileName;
    ScriptResourceFile* m_file = nullptr;
    ObjectInfo m_function;
    ObjectInfo m_arguments;
    bool m_main = false; // the thread of the main script
    // The arguments are the command line's: the main script gets them as parameters only when
    // its function takes that many (a script file's takes none; it reads ARGS instead). Any other
    // thread whose file's function cannot take its arguments ends with an error line unrun.
    bool m_commandLineArguments = false;
    // Records how the main script's thread ended (only for the main thread).
    void EndMain(MainEnd end, const std::string& error);
};

} // namespace sqobject
