#include "src/core/base/DebugLog.h"
#include "src/core/base/ShownShortInLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "src/core/base/MLogWindow.h"
#include "src/core/base/MTextEncoding.h"

namespace {

class StandardErrorOutput final : public MDebugOutput {
public:
    void Write(std::string_view text) override
    {
        // One unbuffered write per text, so lines of different threads never mix mid-line. A text
        // whose reader has gone (or whose terminal was closed) fails and is dropped, as the log
        // file's is (AppendLogText).
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
};

StandardErrorOutput g_standardError;
std::atomic<MDebugOutput*> g_output{nullptr};
std::atomic<MLogWindow*> g_logWindow{nullptr};

std::mutex g_fileMutex;
std::string g_logFilePath;
int g_logFileKept = -1; // the log file's descriptor when it is kept open (a FIFO), under g_fileMutex

void AppendToLogFile(std::string_view text)
{
    std::string path;
    {
        std::lock_guard lock(g_fileMutex);
        path = g_logFilePath;
    }
    if (!path.empty())
        AppendLogText(path, text);
}

// Writes what a reader takes of `text`; a failed write drops the rest.
void WriteLogText(int file, std::string_view text)
{
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = write(file, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
}

void AppendHex(std::string& out, unsigned char byte)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

// The narrow text of a line (the narrow code page is UTF-8 here): its well-formed UTF-8 as it
// is, and each byte of an ill-formed sequence as "\xHH". The names in a line were escaped before
// it was formatted; decoding the line leniently after that (as Utf8ToAnsi does) would turn an
// overlong form back into what it stands for: "C0 8A" into a line end, "C0 9B" into ESC.
std::string NarrowLogText(std::string_view text)
{
    std::string narrow;
    narrow.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (const size_t length = WellFormedUtf8Length(text, at); length > 0) {
            narrow.append(text, at, length);
            at += length;
        } else {
            AppendHex(narrow, static_cast<unsigned char>(text[at]));
            ++at;
        }
    }
    return narrow;
}

// The line and paragraph separators U+2028 and U+2029 and the direction controls: the embeddings
// and overrides U+202A to U+202E, the isolates U+2066 to U+2069 and the marks U+200E, U+200F (three
// bytes long in UTF-8) and U+061C (two). A mark embeds nothing, but it is a letter of its
// direction that cannot be seen: the numbers and signs after it are laid out in that direction, so
// "file<U+200F>: 1023, 1024 bytes" shows as "file1024 ,1023 : bytes".
bool IsLineOrDirectionControl(std::string_view text, size_t at, size_t length)
{
    const auto first = static_cast<unsigned char>(text[at]);
    if (length == 2)
        return first == 0xD8 && static_cast<unsigned char>(text[at + 1]) == 0x9C;
    if (length != 3 || first != 0xE2)
        return false;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const auto third = static_cast<unsigned char>(text[at + 2]);
    return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE))) ||
           (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

// How many bytes at the end of `text` are an escape of ShownInLog cut short ("\\", "\\x",
// "\\xH"): a cut keeps none of them, since "\\xe" before the mark would read as another byte than
// the one escaped. A backslash of the text's own that stands there goes with them.
size_t PartialEscapeLength(std::string_view text)
{
    const size_t n = text.size();
    if (n >= 1 && text[n - 1] == '\\')
        return 1;
    if (n >= 2 && text[n - 2] == '\\' && text[n - 1] == 'x')
        return 2;
    if (n >= 3 && text[n - 3] == '\\' && text[n - 2] == 'x' && std::isxdigit(static_cast<unsigned char>(text[n - 1])))
        return 3;
    return 0;
}

} // namespace

std::string FormatLogText(const char* format, va_list args)
{
    char buffer[kDebugLogMaxBytes + 1];
    buffer[0] = '\0';
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string text(buffer, strnlen(buffer, kDebugLogMaxBytes));
    if (length < 0 || static_cast<size_t>(length) <= kDebugLogMaxBytes || text.size() < kDebugLogMaxBytes)
        return text;
    // Too long: what fits before the mark, cut where a character starts, and the mark with its line
    // end, so that the next text is not glued to the end of this one.
    char mark[64];
    const int markLength = std::snprintf(mark, sizeof mark, kLogCutMark, length);
    size_t keep = kDebugLogMaxBytes - static_cast<size_t>(markLength);
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    keep -= PartialEscapeLength(std::string_view(text).substr(0, keep));
    text.resize(keep);
    return text.append(mark, static_cast<size_t>(markLength));
}

std::string ShownInLog(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = WellFormedUtf8Length(text, at);
        if (length == 0) {
            AppendHex(shown, byte); // no part of well-formed UTF-8
            ++at;
            continue;
        }
        if ((length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) ||
            IsLineOrDirectionControl(text, at, length)) {
            for (const size_t end = at + length; at < end; ++at)
                AppendHex(shown, static_cast<unsigned char>(text[at])); // a C1, line or direction control
            continue;
        }
        switch (byte) {
        case '\0': shown += "\\0"; break;
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F)
                AppendHex(shown, byte);
            else
                shown.append(text, at, length);
        }
        at += length;
    }
    return shown;
}

int OpenLogFile(const std::string& path)
{
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (file >= 0)
        fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    return file;
}

void AppendLogText(const std::string& path, std::string_view text)
{
    {
        // The kept descriptor is written under the lock, so that it is never closed mid-line and
        // lines of different threads never mix.
        std::lock_guard lock(g_fileMutex);
        if (g_logFileKept >= 0 && path == g_logFilePath) {
            WriteLogText(g_logFileKept, text);
            return;
        }
    }
    const int file = OpenLogFile(path);
    if (file < 0)
        return;
    WriteLogText(file, text);
    close(file);
}

void DebugLog(int raw, const char* /*file*/, int /*line*/, const char* /*function*/, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatLogText(format, args);
    va_end(args);
    if (!raw)
        text = NarrowLogText(text);

    MDebugOutput* output = g_output.load(std::memory_order_acquire);
    (output ? *output : static_cast<MDebugOutput&>(g_standardError)).Write(text);
    AppendToLogFile(text);
    if (MLogWindow* window = g_logWindow.load(std::memory_order_acquire)) {
        window->Print("%s", text.c_str());
    }
}

void SetDebugOutput(MDebugOutput* output) { g_output.store(output, std::memory_order_release); }

void SetDebugLogFile(const std::string& path, int kept)
{
    std::lock_guard lock(g_fileMutex);
    if (g_logFileKept >= 0)
        close(g_logFileKept);
    g_logFilePath = path;
    g_logFileKept = path.empty() ? -1 : kept;
    if (path.empty() && kept >= 0)
        close(kept);
}

void SetDebugLogWindow(MLogWindow* window) { g_logWindow.store(window, std::memory_order_release); }

MLogWindow* GetDebugLogWindow() { return g_logWindow.load(std::memory_order_acquire); }

std::string ShownShortInLog(std::string_view text, size_t most)
{
    std::string shown = ShownInLog(text);
    if (shown.size() <= most)
        return shown;
    // Two thirds from the start, a third from the end (where a file's own name is), each cut where a
    // character starts and never inside an escape.
    size_t head = most * 2 / 3;
    while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xC0) == 0x80)
        --head;
    head -= PartialEscapeLength(std::string_view(shown).substr(0, head));
    size_t tail = shown.size() - (most - most * 2 / 3);
    for (size_t back = 1; back <= 3 && back <= tail; ++back) {
        const size_t at = tail - back;
        if (shown[at] != '\\')
            continue;
        const size_t length = at + 1 < shown.size() && shown[at + 1] == 'x' ? 4 : 2;
        if (at + length > tail)
            tail = std::min(shown.size(), at + length);
        break;
    }
    while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xC0) == 0x80)
        ++tail;
    return shown.substr(0, head) + "...(" + std::to_string(tail - head) + " bytes left out)..." + shown.substr(tail);
}
