#include "src/core/WWWTask/WWWTask.h"

#include <utility>

#include "src/core/WWWTask/MWWW.h"
#include "src/core/WWWTask/WWWCodec.h"
#include "src/core/base/DebugLog.h"
#include "src/core/base/MTextEncoding.h"
#include "src/core/task/MBgTask.h"

namespace {

// Requests and file hashes last as long as a server or a file makes them: they run on the request
// and file workers, where they hold up none of the game's reads and saves, one object's request
// none of another's, and no request a hash of a local file.
constexpr uint32_t kRequestWorker = MBgTaskManager::kRequestWorkers;
constexpr uint32_t kFileWorker = MBgTaskManager::kFileWorkers;

} // namespace

void MWWWResult::SetHeadersFromBlock(const std::string& block)
{
    std::map<std::string, std::string> headers;
    size_t pos = 0;
    while (pos < block.size() && block[pos] != '\0') {
        size_t nameEnd = block.find('\0', pos);
        if (nameEnd == std::string::npos)
            nameEnd = block.size();
        std::string name = AsciiLower(std::string_view(block).substr(pos, nameEnd - pos));
        pos = nameEnd + 1;
        std::string value;
        if (pos < block.size()) {
            size_t valueEnd = block.find('\0', pos);
            if (valueEnd == std::string::npos)
                valueEnd = block.size();
            value = block.substr(pos, valueEnd - pos);
            pos = valueEnd + 1;
        }
        headers[std::move(name)] = std::move(value);
    }
    std::lock_guard lock(m_mutex);
    m_headers = std::move(headers);
}

WWWDoMethodTask::WWWDoMethodTask(Kind kind, const MWWW& owner, std::string url, std::string headers, std::string body,
                                 std::string savePath, std::shared_ptr<MWWWResult> result)
    : m_kind(kind),
      m_url(std::move(url)),
      m_headers(std::move(headers)),
      m_body(std::move(body)),
      m_savePath(std::move(savePath)),
      m_request(std::make_unique<WWWObject>()),
      m_result(std::move(result)),
      // The settings are taken now: the request reads them on the worker while scripts may change them.
      m_followProgress(owner.GetBGThread()),
      m_resume(owner.GetResumeMode())
{
    if (m_result) {
        m_result->totalSize = -1;
        m_result->downloaded = 0;
        m_result->saved = 0;
        m_result->lastModified = 0;
        m_result->state.store(MWWWResult::kRunningOrFailed);
    }
    if (!owner.GetUserAgent().empty())
        m_request->SetUserAgent(owner.GetUserAgent());
    if (owner.GetTimeoutSec() >= 0)
        m_request->SetTimeoutSec(owner.GetTimeoutSec());
    m_request->SetDebug(owner.GetDebug());
    m_request->SetStartOver(!m_resume);
}

WWWDoMethodTask::~WWWDoMethodTask()
{
    // Stop a running transfer first, then wait for it: the background call task's destructor
    // returns once HandleSend has (or takes the call out of the queue when it never started).
    m_request->RequestCancel();
    GetChildren().DeleteAll();
    GetChain().DeleteAll();
    std::lock_guard lock(m_taskMutex);
}

void WWWDoMethodTask::StartRequest()
{
    m_call = new MBgCallTask0<WWWDoMethodTask>(kRequestWorker, this, &WWWDoMethodTask::HandleSend);
    if (m_followProgress)
        AppendChild(m_call);
    else
        AppendToChain(m_call);
}

void WWWDoMethodTask::Cancel()
{
    m_request->RequestCancel();
    // The call is ours while a set holds it (it is deleted only once it has worked); a worker has
    // not taken it while it is unqueued or still in the queue, whence it is taken back.
    bool held = false;
    const auto find = [&](const MTask& task) { held = held || &task == m_call; };
    GetChain().ForEachChild(find);
    GetChildren().ForEachChild(find);
    if (!held || (m_call->IsQueued() && !MBgTaskManager::Get(kRequestWorker).Remove(m_call)))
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
        HandleSend(); // fails at once as cancelled, touching no file: the outcome and the log line
    if (m_step.load() == Step::Finish) {
        UpdateProgress();
        Finish();
        return;
    }
    UpdateProgress();
}

void WWWDoMethodTask::HandleSend()
{
    std::unique_lock lock(m_taskMutex);
    int status = -1;
    switch (m_kind) {
    case Kind::Head: status = m_request->Head(m_url); break;
    case Kind::Get: status = m_request->Get(m_url, m_savePath); break;
    case Kind::Post: status = m_request->Post(m_url, m_headers, m_body, m_savePath); break;
    }
    if (status >= 0) {
        HandleResult(status);
        return;
    }
    if (m_result) {
        m_result->state.store(m_request->WasCanceled() ? MWWWResult::kCanceled : MWWWResult::kRunningOrFailed);
        m_result->status.store(status);
    }
    m_step.store(Step::Finish);
    // The game's end says once what it cancelled (WWWObject::CancelAll).
    if (m_request->WasCanceledByTheEnd())
        return;
    // The task's line, then one saying which address failed and why.
    const std::string address = WWWObject::AddressShownInLog(m_url);
    const std::string cause = ShownInLog(m_request->GetFailure());
    const char* task = m_kind == Kind::Head  ? "WWWHeadMethodTask"
                       : m_kind == Kind::Get ? "WWWGetMethodTask"
                                             : "WWWPostMethodTask";
    DebugLog(0, "src/core/WWWTask", __LINE__, "WWWDoMethodTask::HandleSend", "%s: failed to request\n%s: %s: %s\n",
             task, task, address.c_str(), cause.c_str());
}

void WWWDoMethodTask::HandleResult(int status)
{
    if (m_result) {
        m_result->status.store(status);
        if (status == 200) {
            m_result->SetBody(m_request->GetBody());
            m_result->SetHeadersFromBlock(m_request->GetRawHeaders());
            m_result->state.store(MWWWResult::kSucceeded);
        }
    }
    m_step.store(Step::Finish);
}

void WWWDoMethodTask::UpdateProgress()
{
    if (!m_result)
        return;
    const WWWObject::Progress progress = m_request->GetProgress();
    m_result->totalSize = progress.totalSize;
    m_result->downloaded = progress.downloaded;
    m_result->saved = progress.saved;
    m_result->lastModified = progress.lastModified;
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
    WWWObject::GetFileInfo(m_path, m_found);
    if (m_hasher)
        m_hasher->ComputeMD5(m_found);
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
