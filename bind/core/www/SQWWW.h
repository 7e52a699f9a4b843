#pragma once
// The script class "WWW": the scripts' HTTP client, a task wrapper whose native process is the
// HTTP service (MWWWWin). Every start method makes a task through the service and appends it to
// the service's serial chain, so the requests of one object run one after another; scripts poll
// "getRunning" and then read the outcome from the object's result record. The class also offers
// URL and Base64 codecs and moving and deleting files under the web data folder, and registers the
// constant table "WWW_ENCODETYPE". Main thread only.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bind/core/taskwrapper/SQTaskWrapper.h"
#include "src/core/WWWTask/MWWW.h"
#include "src/core/WWWTask/MWWWResult.h"

class SQWWW : public SQTaskWrapper {
public:
    SQWWW();
    ~SQWWW() override;

    // Once per machine; the game host's late registration.
    static void Register(HSQUIRRELVM v);

    MWWW& Service() { return *m_service; }
    const std::shared_ptr<MWWWResult>& Result() const { return m_result; }
    // No task queued and the last request succeeded.
    bool IsDataAvailable();

    bool IsAvailable() { return m_service->IsAvailable(); }
    bool Init() { return m_service->Init(); }
    void Exit() { m_service->Exit(); }
    void Cancel();
    void SetDebug(int32_t value) { m_service->SetDebug(value); }
    int32_t GetDebug() { return m_service->GetDebug(); }
    bool GetInitialized() { return m_service->IsInitialized(); }
    bool GetRunning();
    void SetTimeoutSec(int32_t seconds) { m_service->SetTimeoutSec(seconds); }
    int32_t GetTimeoutSec() { return m_service->GetTimeoutSec(); }
    void StartHead(std::string url);
    void StartGet(std::string url);
    void StartBrowser(std::string url);
    int32_t GetResultStatus() { return m_result->status.load(); }
    bool IsCanceled() { return m_result->state.load() != MWWWResult::kSucceeded; }
    void SetUserAgent(std::string agent) { m_service->SetUserAgent(agent); }
    void SetDefaultEncodeType(int32_t type) { m_defaultEncodeType = type; }
    int32_t GetDefaultEncodeType() { return m_defaultEncodeType; }
    int64_t GetTotalSize() const { return m_result->totalSize; }
    int64_t GetDownloadSize() const
    {
        return static_cast<int64_t>(std::min<uint64_t>(m_result->downloaded, INT64_MAX));
    }
    int64_t GetSaveSize() const { return static_cast<int64_t>(std::min<uint64_t>(m_result->saved, INT64_MAX)); }
    std::string GetSavePath() { return m_savePath; }
    void SetBGThread(bool on) { m_service->SetBGThread(on); }
    bool GetBGThread() { return m_service->GetBGThread(); }
    void SetResumeMode(bool on) { m_service->SetResumeMode(on); }
    bool GetResumeMode() { return m_service->GetResumeMode(); }
    bool MoveFile(std::string from, std::string to);
    bool DeleteFile(std::string path);

    // Raw methods (they check their own arguments).
    static SQInteger Encode(HSQUIRRELVM v);
    static SQInteger Decode(HSQUIRRELVM v);
    static SQInteger Transcode(HSQUIRRELVM v, bool encode);
    static SQInteger EncodeBinary(HSQUIRRELVM v);
    static SQInteger DecodeBinary(HSQUIRRELVM v);
    // Reads url, headers, body and encode type, then queues the post; shared by both body kinds.
    static SQInteger StartPost(HSQUIRRELVM v, bool binaryBody);
    static SQInteger StartPostBinary(HSQUIRRELVM v);
    static SQInteger StartPostString(HSQUIRRELVM v);
    static SQInteger StartPostEncodedString(HSQUIRRELVM v);
    static SQInteger GetHeader(HSQUIRRELVM v);
    // A byte count as an integer while it fits in one, beyond that as a float: a size of
    // several gigabytes is never cut to its low 32 bits.
    template <int64_t (SQWWW::*Count)() const>
    static SQInteger GetByteCount(HSQUIRRELVM v);
    static SQInteger GetData(HSQUIRRELVM v);
    static SQInteger GetDataEncoded(HSQUIRRELVM v);
    static SQInteger GetDataString(HSQUIRRELVM v);
    static SQInteger GetDataStringEncoded(HSQUIRRELVM v);
    static SQInteger SetSavePath(HSQUIRRELVM v);
    static SQInteger StartGetFileInfo(HSQUIRRELVM v);
    static SQInteger GetLastModified(HSQUIRRELVM v);

    // Appends a task made by the service to its chain; HEAD, GET and POST become the target of cancel.
    void Queue(MTask* task, bool request);

    std::string m_lastAddress;
    std::string m_textCache;
    std::string m_savePath;
    std::string m_encodeBuffer;
    std::string m_decodeBuffer;

private:
    MWWW* m_service; // owned by the task-wrapper part
    std::shared_ptr<MWWWResult> m_result;
    int32_t m_defaultEncodeType = 1;
    MTask* m_lastRequest = nullptr; // not owned: checked against the chain before use
};
