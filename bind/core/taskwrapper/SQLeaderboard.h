#pragma once
// The script class "Leaderboard". This platform has no leaderboard service: every method gives
// a fixed answer and does nothing else; its native process is a one-frame timer.
#include <cstdint>
#include <string>
#include <vector>

#include "bind/core/taskwrapper/SQTaskWrapper.h"

/// Online rankings. This platform has no ranking service: every method does nothing and gives a
/// fixed answer.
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

    /// Always false: there is no ranking service here.
    bool IsAvailable() { return false; }
    /// Always true.
    bool GetInitialized() { return true; }
    /// Always false.
    bool GetRunning() { return false; }
    /// Does nothing.
    void Nothing() {}
    /// Does nothing.
    void ShowPlayerProfile([[maybe_unused]] int32_t player) {}
    /// Always false.
    bool IsAttachmentDataDownloadable([[maybe_unused]] int32_t id) { return false; }
    void StartRecordAttachmentData(std::string, int32_t) {}
    void StartDownloadAttachmentData(int32_t id) { m_result.attachmentId = id; }

private:
    Result m_result;
};
