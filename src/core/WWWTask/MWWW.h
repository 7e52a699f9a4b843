#pragma once
// The HTTP service behind one script object of the class "WWW": a process holding the object's
// settings that makes one task per request. The script class appends each task to the service's
// serial chain, so the requests of one object run one after another; the service itself never
// finishes. Main thread only.
//
// The modules here: orvek_www_codec, the codecs UrlEncode/UrlDecode and Base64Encode/Base64Decode
// (WWWCodec.h, also used by the shell services); orvek_www, the rest: the transport seam
// MHttpTransport, installed at start-up, with its scripted fake MFakeHttpTransport
// (MHttpTransport.h); the answer rules (WWWAnswer.h); WWWObject, one request (WWWObject.h); the request tasks (WWWTask.h); the
// result record MWWWResult that the tasks write and the script class reads (MWWWResult.h).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/WWWTask/MWWWResult.h"
#include "src/core/task/MProcess.h"

struct MFileInfo;
class MTask;

class MWWW : public MProcess {
public:
    MWWW() = default;
    ~MWWW() override;

    virtual bool Init() = 0;
    virtual bool IsInitialized() = 0;
    virtual void Exit() = 0;

    // Every Create resets the result record first. The caller appends the task to the chain.
    virtual MTask* CreateHeadTask(const std::string& url, std::shared_ptr<MWWWResult> result) = 0;
    virtual MTask* CreateGetTask(const std::string& url, const std::string& savePath,
                                 std::shared_ptr<MWWWResult> result) = 0;
    // The body sent as given.
    virtual MTask* CreatePostTask(const std::string& url, const std::string& headers, std::string_view body,
                                  const std::string& savePath, std::shared_ptr<MWWWResult> result) = 0;
    // The body encoded first (1 URL, 2 Base64; any other type sends it as given).
    virtual MTask* CreatePostTask(const std::string& url, const std::string& headers, int encodeType,
                                  std::string_view body, const std::string& savePath,
                                  std::shared_ptr<MWWWResult> result) = 0;
    virtual MTask* CreateOpenBrowserTask(const std::string& url, std::shared_ptr<MWWWResult> result) = 0;
    // Reads the file's record (and its MD5 when asked) on a background worker and hands it to
    // `record` on the main thread; the result's state is 1 until then, then 0. The task holds a
    // reference to the record, so its owner may go first.
    virtual MTask* CreateGetFileInfoTask(const std::string& path, std::shared_ptr<MFileInfo> record, bool md5,
                                         std::shared_ptr<MWWWResult> result) = 0;

    virtual bool IsAvailable() { return false; }

    // Negative: the request's own default of 10 seconds.
    void SetTimeoutSec(int seconds) { m_timeoutSec = seconds; }
    int GetTimeoutSec() const { return m_timeoutSec; }
    void SetUserAgent(const std::string& agent) { m_userAgent = agent; }
    std::string GetUserAgent() const { return m_userAgent; }
    // On: the request tasks copy the progress counters every frame while they run.
    void SetBGThread(bool on) { m_bgThread = on; }
    bool GetBGThread() const { return m_bgThread; }
    // Off: a download deletes an earlier file first instead of resuming it.
    void SetResumeMode(bool on) { m_resume = on; }
    bool GetResumeMode() const { return m_resume; }
    void SetDebug(int value) { m_debug = value; }
    int GetDebug() const { return m_debug; }

    static void ResetResult(MWWWResult& result) { result.Reset(); }

private:
    int m_timeoutSec = -1;
    bool m_bgThread = false;
    bool m_resume = false;
    int m_debug = 0;
    std::string m_userAgent;
};

class MWWWWin : public MWWW {
public:
    bool Init() override { return true; }
    bool IsInitialized() override { return true; }
    void Exit() override {}
    bool IsAvailable() override { return true; }

    MTask* CreateHeadTask(const std::string& url, std::shared_ptr<MWWWResult> result) override;
    MTask* CreateGetTask(const std::string& url, const std::string& savePath,
                         std::shared_ptr<MWWWResult> result) override;
    MTask* CreatePostTask(const std::string& url, const std::string& headers, std::string_view body,
                          const std::string& savePath, std::shared_ptr<MWWWResult> result) override;
    MTask* CreatePostTask(const std::string& url, const std::string& headers, int encodeType, std::string_view body,
                          const std::string& savePath, std::shared_ptr<MWWWResult> result) override;
    MTask* CreateOpenBrowserTask(const std::string& url, std::shared_ptr<MWWWResult> result) override;
    MTask* CreateGetFileInfoTask(const std::string& path, std::shared_ptr<MFileInfo> record, bool md5,
                                 std::shared_ptr<MWWWResult> result) override;
};
