#include "src/core/WWWTask/WWWTask.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "src/core/WWWTask/MWWW.h"
#include "src/core/WWWTask/WWWCodec.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/file/MFileSystem.h"
#include "src/core/task/MBgTask.h"
#include "src/win/shell/MBeneathFolder.h"
#include "src/win/shell/MFileServices.h"

namespace {

// Requests and file hashes last as long as a server or a file makes them: they run on the request
// and file workers, where they hold up none of the game's reads and saves, one object's request
// none of another's, and no request a hash of a local file.
constexpr uint32_t kRequestWorker = MBgTaskManager::kRequestWorkers;
constexpr uint32_t kFileWorker = MBgTaskManager::kFileWorkers;

} // namespace

bool MWWWResult::FindHeader(const std::string& lowerName, std::string& value) const
{
    std::lock_guard lock(m_mutex);
    const std::string_view block = m_headers.bytes;
    bool found = false;
    for (size_t pos = 0; pos < block.size() && block[pos] != '\0';) {
        const size_t nameEnd = std::min(block.find('\0', pos), block.size());
        const std::string_view name = block.substr(pos, nameEnd - pos);
        pos = std::min(nameEnd + 1, block.size());
        const size_t valueEnd = std::min(block.find('\0', pos), block.size());
        const std::string_view text = block.substr(pos, valueEnd - pos);
        pos = std::min(valueEnd + 1, block.size());
        if (AsciiLower(name) == lowerName) {
            value.assign(text); // a later line of the same name replaces an earlier one
            found = true;
        }
    }
    return found;
}

// What a request works on, shared by its task and its background call: the call may still run
// it after the task went.
struct WWWDoMethodTask::Job {
    Kind kind;
    std::string url;
    std::string headers;
    std::string body;
    std::string savePath;
    WWWObject request;
    std::shared_ptr<MWWWResult> result;
    std::atomic<bool> ended{false}; // Send returned: the task's next Main finishes it

    // Runs the request (on the worker, or on the main thread for one taken back, which fails at
    // once as cancelled) and hands its outcome to the result, with the task's log line on failure.
    void Send();
};

// The request's background call: it holds the job while it runs, and lets go of it (and of the
// body and buffers of a request whose task went) as soon as the request has ended.
class WWWDoMethodTask::Call final : public MBgTask {
public:
    explicit Call(std::shared_ptr<Job> job) : MBgTask(kRequestWorker), m_job(std::move(job)) {}
    ~Call() override { WaitForWork(); }
    void Work() override { std::exchange(m_job, nullptr)->Send(); }

private:
    std::shared_ptr<Job> m_job;
};

namespace {

// The calls whose task went while their request ran. Main thread only; never destroyed, as the
// process may end while one still runs.
std::vector<std::unique_ptr<MBgTask>>& ReleasedCalls()
{
    static std::vector<std::unique_ptr<MBgTask>>& calls = *new std::vector<std::unique_ptr<MBgTask>>;
    return calls;
}

// Deletes the released calls whose request has ended: their worker is done with them (at most it
// is letting go of the call's own lock), so no deletion waits on a transfer.
void DeleteEndedReleasedCalls()
{
    std::erase_if(ReleasedCalls(), [](const std::unique_ptr<MBgTask>& call) { return call->IsFinished(); });
}

// Whether `set` holds `task` still: a set deletes a finished child at its next pass.
bool Holds(const MTaskSet& set, const MTask* task)
{
    bool held = false;
    set.ForEachChild([&](const MTask& child) { held = held || &child == task; });
    return held;
}

} // namespace

WWWDoMethodTask::WWWDoMethodTask(Kind kind, const MWWW& owner, std::string url, std::string headers, std::string body,
                                 std::string savePath, std::shared_ptr<MWWWResult> result)
    : m_job(std::make_shared<Job>()),
      // The settings are taken now: the request reads them on the worker while scripts may change them.
      m_followProgress(owner.GetBGThread())
{
    DeleteEndedReleasedCalls();
    Job& job = *m_job;
    job.kind = kind;
    job.url = std::move(url);
    job.headers = std::move(headers);
    job.body = std::move(body);
    job.savePath = std::move(savePath);
    job.result = std::move(result);
    if (job.result) {
        job.result->totalSize = -1;
        job.result->downloaded = 0;
        job.result->saved = 0;
        job.result->lastModified = 0;
        job.result->state.store(MWWWResult::kRunningOrFailed);
    }
    if (!owner.GetUserAgent().empty())
        job.request.SetUserAgent(owner.GetUserAgent());
    if (owner.GetTimeoutSec() >= 0)
        job.request.SetTimeoutSec(owner.GetTimeoutSec());
    job.request.SetDebug(owner.GetDebug());
    job.request.SetStartOver(!owner.GetResumeMode());
}

WWWDoMethodTask::~WWWDoMethodTask()
{
    // Stop a running transfer, but never wait for it: a call still queued is taken back (its
    // request never starts), one that runs goes to the released calls, and its request ends on its
    // worker alone.
    m_job->request.RequestCancel();
    MTaskSet& set = m_followProgress ? static_cast<MTaskSet&>(GetChildren()) : GetChain();
    if (m_call && Holds(set, m_call) && m_call->IsQueued() && !MBgTaskManager::Get(kRequestWorker).Remove(m_call)) {
        set.Remove(m_call);
        ReleasedCalls().emplace_back(m_call);
    }
    GetChildren().DeleteAll();
    GetChain().DeleteAll();
    DeleteEndedReleasedCalls();
}

size_t WWWDoMethodTask::ReleasedRequestsRunning()
{
    DeleteEndedReleasedCalls();
    return ReleasedCalls().size();
}

bool WWWDoMethodTask::WaitForReleasedRequests(uint32_t limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (ReleasedRequestsRunning() > 0) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool WWWDoMethodTask::WasCanceled() const { return m_job->request.WasCanceled(); }

void WWWDoMethodTask::StartRequest()
{
    m_call = new Call(m_job);
    if (m_followProgress)
        AppendChild(m_call);
    else
        AppendToChain(m_call);
}

void WWWDoMethodTask::Cancel()
{
    m_job->request.RequestCancel();
    // The call is ours while a set holds it (it is deleted only once it has worked); a worker has
    // not taken it while it is unqueued or still in the queue, whence it is taken back.
    const MTaskSet& set = m_followProgress ? static_cast<MTaskSet&>(GetChildren()) : GetChain();
    if (!m_call || !Holds(set, m_call) || (m_call->IsQueued() && !MBgTaskManager::Get(kRequestWorker).Remove(m_call)))
        return;
    m_call->Finish(); // its Work never runs; its set deletes it
    m_call = nullptr;
    // Its outcome is handed back by Main, once this task's turn in its object's chain has come (at
    // once when it is that object's running request): an earlier request of the object that still
    // runs hands back its own first, and the record the script reads ends with the last one's.
    m_takenBack = true;
}

void WWWDoMethodTask::Main()
{
    if (std::exchange(m_takenBack, false))
        m_job->Send(); // fails at once as cancelled, touching no file: the outcome and the log line
    if (m_job->ended.load()) {
        UpdateProgress();
        Finish();
        return;
    }
    UpdateProgress();
}

void WWWDoMethodTask::Job::Send()
{
    int status = -1;
    switch (kind) {
    case Kind::Head: status = request.Head(url); break;
    case Kind::Get: status = request.Get(url, savePath); break;
    case Kind::Post: status = request.Post(url, headers, body, savePath); break;
    }
    std::string().swap(body); // sent: the request's copy went with it
    if (status >= 0) {
        if (result) {
            result->status.store(status);
            if (status == 200) {
                result->SetBody(request.TakeBody());
                result->SetHeaders(request.TakeHeaders());
                result->state.store(MWWWResult::kSucceeded);
            }
        }
        ended.store(true);
        return;
    }
    if (result) {
        result->state.store(request.WasCanceled() ? MWWWResult::kCanceled : MWWWResult::kRunningOrFailed);
        result->status.store(status);
    }
    ended.store(true);
    // The game's end says once what it cancelled (WWWObject::CancelAll).
    if (request.WasCanceledByTheEnd())
        return;
    // The task's line, then one saying which address failed and why.
    const std::string address = WWWObject::AddressShownInLog(url);
    const std::string cause = ShownInLog(request.GetFailure());
    const char* task = kind == Kind::Head  ? "WWWHeadMethodTask"
                       : kind == Kind::Get ? "WWWGetMethodTask"
                                           : "WWWPostMethodTask";
    DebugLog(0, "src/core/WWWTask", __LINE__, "WWWDoMethodTask::HandleSend", "%s: failed to request\n%s: %s: %s\n",
             task, task, address.c_str(), cause.c_str());
}

void WWWDoMethodTask::UpdateProgress()
{
    const std::shared_ptr<MWWWResult>& result = m_job->result;
    if (!result)
        return;
    const WWWObject::Progress progress = m_job->request.GetProgress();
    result->totalSize = progress.totalSize;
    result->downloaded = progress.downloaded;
    result->saved = progress.saved;
    result->lastModified = progress.lastModified;
}

WWWHeadMethodTask::WWWHeadMethodTask(const MWWW& owner, const std::string& url, std::shared_ptr<MWWWResult> result)
    : WWWDoMethodTask(Kind::Head, owner, url, std::string(), std::string(), std::string(), std::move(result))
{
    StartRequest();
}

WWWGetMethodTask::WWWGetMethodTask(const MWWW& owner, const std::string& url, const std::string& savePath,
                                   std::shared_ptr<MWWWResult> result)
    : WWWDoMethodTask(Kind::Get, owner, url, std::string(), std::string(), savePath, std::move(result))
{
    StartRequest();
}

WWWPostMethodTask::WWWPostMethodTask(const MWWW& owner, const std::string& url, const std::string& headers,
                                     std::string body, const std::string& savePath, std::shared_ptr<MWWWResult> result)
    : WWWDoMethodTask(Kind::Post, owner, url, headers, std::move(body), savePath, std::move(result))
{
    StartRequest();
}

WWWOpenBrowserTask::WWWOpenBrowserTask(const std::string& url, std::shared_ptr<MWWWResult> result)
    : m_url(url),
      m_result(std::move(result))
{
    if (m_result)
        m_result->state.store(MWWWResult::kRunningOrFailed);
}

void WWWOpenBrowserTask::Main()
{
    if (m_opened) {
        Finish(); // the frame after the browser was asked
        return;
    }
    if (WWWObject::OpenBrowser(m_url) == 0) {
        m_opened = true;
        return;
    }
    const char* fault = WWWObject::WebAddressFault(m_url);
    DebugLog(0, "src/core/WWWTask", __LINE__, "WWWOpenBrowserTask::ProcessWWW",
             "WWWOpenBrowserTask: failed to request\nWWWOpenBrowserTask: %s: %s\n",
             WWWObject::AddressShownInLog(m_url).c_str(), fault != nullptr ? fault : "the browser cannot be started");
    Finish();
}

WWWGetFileInfoTask::WWWGetFileInfoTask(const std::string& path, std::shared_ptr<MFileInfo> record, bool md5,
                                       std::shared_ptr<MWWWResult> result)
    : m_path(path),
      m_record(std::move(record)),
      m_result(std::move(result)),
      m_hasher(md5 ? std::make_unique<WWWObject>() : nullptr)
{
    if (m_result)
        m_result->state.store(MWWWResult::kRunningOrFailed);
    AppendToChain(new MBgCallTask0<WWWGetFileInfoTask>(kFileWorker, this, &WWWGetFileInfoTask::Collect));
}

WWWGetFileInfoTask::~WWWGetFileInfoTask()
{
    // A hash still running stops at its next piece (a file of gigabytes would take half a minute),
    // then the call task's destructor waits for Collect, which writes only m_found.
    if (m_hasher)
        m_hasher->RequestCancel();
    GetChildren().DeleteAll();
    GetChain().DeleteAll();
}

void WWWGetFileInfoTask::Collect()
{
    // The information and the digest come from the web data folder opened once for the request.
    const MBeneathFolder webData = OpenKindRoot(kBaseDirectoryWebData);
    WWWObject::GetFileInfo(webData, m_path, m_found);
    if (m_hasher)
        m_hasher->ComputeMD5(webData, m_found);
    m_done.store(true);
}

void WWWGetFileInfoTask::Main()
{
    if (!m_done.load())
        return;
    if (m_record)
        *m_record = m_found;
    if (m_result)
        m_result->state.store(MWWWResult::kSucceeded);
    Finish();
}

MWWW::~MWWW()
{
    // The requests go while the settings they were made from are still here.
    GetChildren().DeleteAll();
    GetChain().DeleteAll();
}

MTask* MWWWWin::CreateHeadTask(const std::string& url, std::shared_ptr<MWWWResult> result)
{
    if (result)
        ResetResult(*result);
    return new WWWHeadMethodTask(*this, url, std::move(result));
}

MTask* MWWWWin::CreateGetTask(const std::string& url, const std::string& savePath, std::shared_ptr<MWWWResult> result)
{
    if (result)
        ResetResult(*result);
    return new WWWGetMethodTask(*this, url, savePath, std::move(result));
}

MTask* MWWWWin::CreatePostTask(const std::string& url, const std::string& headers, std::string_view body,
                               const std::string& savePath, std::shared_ptr<MWWWResult> result)
{
    if (result)
        ResetResult(*result);
    return new WWWPostMethodTask(*this, url, headers, std::string(body), savePath, std::move(result));
}

MTask* MWWWWin::CreatePostTask(const std::string& url, const std::string& headers, int encodeType,
                               std::string_view body, const std::string& savePath, std::shared_ptr<MWWWResult> result)
{
    return CreatePostTask(url, headers, EncodeByType(encodeType, body), savePath, std::move(result));
}

MTask* MWWWWin::CreateOpenBrowserTask(const std::string& url, std::shared_ptr<MWWWResult> result)
{
    if (result)
        ResetResult(*result);
    return new WWWOpenBrowserTask(url, std::move(result));
}

MTask* MWWWWin::CreateGetFileInfoTask(const std::string& path, std::shared_ptr<MFileInfo> record, bool md5,
                                      std::shared_ptr<MWWWResult> result)
{
    if (result)
        ResetResult(*result);
    return new WWWGetFileInfoTask(path, std::move(record), md5, std::move(result));
}
