#pragma once
// The engine's log, kept as one text while alive (any thread may write to it).
#include <mutex>
#include <string>
#include <string_view>

#include "src/core/base/DebugLog.h"

class LogTextCapture final : public MDebugOutput {
public:
    LogTextCapture() { SetDebugOutput(this); }
    ~LogTextCapture() override { SetDebugOutput(nullptr); }
    LogTextCapture(const LogTextCapture&) = delete;
    LogTextCapture& operator=(const LogTextCapture&) = delete;

    void Write(std::string_view text) override
    {
        std::lock_guard lock(m_mutex);
        m_text += text;
    }
    std::string Text()
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};
