#pragma once
// The tasks of the HTTP service, one per request. A request task (HEAD, GET, POST) runs its
// blocking WWWObject request on the request workers (MBgTaskManager::kRequestWorkers) and hands the
// outcome to the shared result record; the service's serial chain holds it until it has finished,
// so one object's requests run one after another while those of other objects run beside them.
// Nothing orders a request with the file reader or the saves: a file a download writes is read
// once its request has ended.
//
// Ownership and threads: what the request works on (its WWWObject, its texts, the result record) is
// shared by the task and its background call, so that a request may outlive its task. Main,
// UpdateProgress and the destructor run on the main thread; the request runs on the worker. The
// destructor never waits for a transfer: it asks the request to stop, takes back a call still
// queued, and hands one that runs to the released calls, where the request ends on its worker
// (libcurl notices the stop within about a second) and a later pass on the main thread deletes the
// finished call. Releasing any number of running requests thus costs the frame no wait on a
// server, and their partial files stay for a later resume.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "src/core/WWWTask/MWWWResult.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/task/MProcess.h"

class MBgTask;
class MWWW;

class WWWDoMethodTask : public MProcess {
public:
    ~WWWDoMethodTask() override;

    void Main() override;
    // Any time from the main thread: the transfer stops at its next check. A request still waiting
    // for a request worker (they may all be held by servers that trickle) ends at once, cancelled,
    // as one cancelled before it started: nothing waits for a worker to come free. One queued behind
    // a running request of its own object ends so when that one has ended, so that the outcome the
    // object's record is left with is still the last request's.
    void Cancel();
    bool WasCanceled() const;

    // The calls of released requests still ending on their workers (main thread); each pass deletes
    // those that have ended.
    static size_t ReleasedRequestsRunning();
    // Waits up to `limitMs` for every released request to end (they were told to stop); true when
    // none runs any more. For a test, before its transport goes; the game's end does not wait.
    static bool WaitForReleasedRequests(uint32_t limitMs);

protected:
    enum class Kind { Head, Get, Post };

    WWWDoMethodTask(Kind kind, const MWWW& owner, std::string url, std::string headers, std::string body,
                    std::string savePath, std::shared_ptr<MWWWResult> result);
    // Queues the request on the request workers: in the parallel children when progress is followed
    // frame by frame, else in the chain (Main then waits for it).
    void StartRequest();
    void UpdateProgress();

private:
    struct Job;
    class Call;

    std::shared_ptr<Job> m_job;
    MBgTask* m_call = nullptr; // the request's background call, held by the chain or the children
    bool m_takenBack = false;  // Cancel took the call back before a worker had it; Main ends the task
    bool m_followProgress;
};

class WWWHeadMethodTask final : public WWWDoMethodTask {
public:
    WWWHeadMethodTask(const MWWW& owner, const std::string& url, std::shared_ptr<MWWWResult> result);
};

class WWWGetMethodTask final : public WWWDoMethodTask {
public:
    WWWGetMethodTask(const MWWW& owner, const std::string& url, const std::string& savePath,
                     std::shared_ptr<MWWWResult> result);
};

class WWWPostMethodTask final : public WWWDoMethodTask {
public:
    // `body` is sent exactly as given (the service encodes it first when asked to).
    WWWPostMethodTask(const MWWW& owner, const std::string& url, const std::string& headers, std::string body,
                      const std::string& savePath, std::shared_ptr<MWWWResult> result);
};

// Opens an address in the browser on the main thread; the result's state stays 1.
class WWWOpenBrowserTask final : public MProcess {
public:
    WWWOpenBrowserTask(const std::string& url, std::shared_ptr<MWWWResult> result);
    void Main() override;

private:
    std::string m_url;
    std::shared_ptr<MWWWResult> m_result;
    bool m_opened = false;
};

// Reads a file record (and its MD5 when asked) on the file workers (never behind network transfers)
// into a record of its own, and copies it into the shared target on the main thread once done; the
// result's state is 1 until then. The worker never touches the target, which the main thread (a
// script object) may read at any time. A hash still running when the task goes (or the game ends)
// stops at its next piece.
class WWWGetFileInfoTask final : public MProcess {
public:
    WWWGetFileInfoTask(const std::string& path, std::shared_ptr<MFileInfo> record, bool md5,
                       std::shared_ptr<MWWWResult> result);
    ~WWWGetFileInfoTask() override;
    void Main() override;

private:
    void Collect();

    std::string m_path;
    std::shared_ptr<MFileInfo> m_record;
    MFileInfo m_found; // written by the worker until m_done
    std::shared_ptr<MWWWResult> m_result;
    std::unique_ptr<WWWObject> m_hasher; // with the MD5 asked for: its cancel request stops the hash
    std::atomic<bool> m_done{false};
};
