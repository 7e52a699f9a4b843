#pragma once
// The tasks of the HTTP service, one per request. A request task (HEAD, GET, POST) runs its
// blocking WWWObject request on the request workers (MBgTaskManager::kRequestWorkers) and hands the
// outcome to the shared result record; the service's serial chain holds it until it has finished,
// so one object's requests run one after another while those of other objects run beside them.
// Nothing orders a request with the file reader or the saves: a file a download writes is read
// once its request has ended.
//
// Ownership and threads: the task owns its WWWObject and its background call task. The request
// (HandleSend, HandleResult) runs on the worker under the task mutex; Main, UpdateProgress and the
// destructor run on the main thread. The destructor asks the request to stop, then waits for it,
// so releasing a script object mid-download returns soon and leaves the partial file for a later
// resume.

#include <atomic>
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
    // as one cancelled before it started: nothing waits for a worker to come free.
    void Cancel();
    bool WasCanceled() const { return m_request->WasCanceled(); }

protected:
    enum class Kind { Head, Get, Post };
    enum class Step { Progress, Finish };

    // The kind is data, not a virtual: the request may still run while the destructor waits for it.
    WWWDoMethodTask(Kind kind, const MWWW& owner, std::string url, std::string headers, std::string body,
                    std::string savePath, std::shared_ptr<MWWWResult> result);
    // Queues the request on the request workers: in the parallel children when progress is followed
    // frame by frame, else in the chain (Main then waits for it).
    void StartRequest();
    // Runs the request on the worker (in the kinds below); the outcome goes to the result.
    void HandleSend();
    void HandleResult(int status);
    void UpdateProgress();

private:
    const Kind m_kind;
    std::string m_url;
    std::string m_headers;
    std::string m_body;
    std::string m_savePath;
    std::unique_ptr<WWWObject> m_request;
    std::shared_ptr<MWWWResult> m_result;
    MBgTask* m_call = nullptr; // the request's background call, held by the chain or the children
    std::mutex m_taskMutex;
    std::atomic<Step> m_step{Step::Progress};
    bool m_followProgress;
    bool m_resume;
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
