#include "src/core/base/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "src/core/base/MLogWindow.h"
#include "src/core/base/MTextEncoding.h"

namespace {

class StandardErrorOutput final : public MDebugOutput {
public:
    void Write(std::string_view text) override
    {
        // One unbuffered write per text, so lines of different threads never mix mid-line.
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

StandardErrorOutput g_standardError;
std::atomic<MDebugOutput*> g_output{nullptr};
std::atomic<MLogWindow*> g_logWindow{nullptr};

std::mutex g_fileMutex;
std::string g_logFilePath;

void AppendToLogFile(std::string_view text)
{
    std::string path;
    {
        std::lock_guard lock(g_fileMutex);
        path = g_logFilePath;
    }
    if (path.empty())
        return;
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::setvbuf(file, nullptr, _IONBF, 0);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

} // namespace

std::string ShownInLog(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\0': shown += "\\0"; break;
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                shown += "\\x";
                shown += kHex[byte >> 4];
                shown += kHex[byte & 0xF];
            } else {
                shown += c;
            }
        }
    }
    return shown;
}

void DebugLog(int raw, const char* /*file*/, int /*line*/, const char* /*function*/, const char* format, ...)
{
    char buffer[kDebugLogMaxBytes + 1];
    buffer[0] = '\0';
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);

    std::string text = raw ? std::string(buffer) : Utf8ToAnsi(std::string(buffer));

    MDebugOutput* output = g_output.load(std::memory_order_acquire);
    (output ? *output : static_cast<MDebugOutput&>(g_standardError)).Write(text);
    AppendToLogFile(text);
    if (MLogWindow* window = g_logWindow.load(std::memory_order_acquire)) {
        window->Print("%s", text.c_str());
    }
}

void SetDebugOutput(MDebugOutput* output) { g_output.store(output, std::memory_order_release); }

void SetDebugLogFile(const std::string& path)
{
    std::lock_guard lock(g_fileMutex);
    g_logFilePath = path;
}

void SetDebugLogWindow(MLogWindow* window) { g_logWindow.store(window, std::memory_order_release); }

MLogWindow* GetDebugLogWindow() { return g_logWindow.load(std::memory_order_acquire); }
