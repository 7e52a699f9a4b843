#pragma once
// The script class "Leaderboard". This platform has no leaderboard service: every method gives
// a fixed answer and does nothing else; its native process is a one-frame timer.
#include <cstdint>
#include <string>
#include <vector>

#include "bind/core/taskwrapper/SQTaskWrapper.h"

class SQLeaderboard : public SQTaskWrapper {
public:
    SQLeaderboard();

    static void Register(HSQUIRRELVM v);

    // What a service would fill in; nothing on this platform reads or fills it.
    struct Result {
        int32_t first = 1;
        int32_t second = -1;
        int32_t attachmentId = 0;
        std::vector<int32_t> rankings;
        std::vector<int32_t> friends;
    };
    const Result& GetResult() const { return m_result; }

    bool IsAvailable() { return false; }
    bool GetInitialized() { return true; }
    bool GetRunning() { return false; }
    void Nothing() {}
    void ShowPlayerProfile(int32_t) {}
    bool IsAttachmentDataDownloadable(int32_t) { return false; }
    void StartRecordAttachmentData(std::string, int32_t) {}
    void StartDownloadAttachmentData(int32_t id) { m_result.attachmentId = id; }

private:
    Result m_result;
};
