#pragma once
// The optional log window: keeps every printed line in memory and appends it to a log file,
// with every line end normalised to CR LF. The window itself (placing it beside the main
// window) is reached through MLogWindowHost, which the application window implements.

#include <mutex>
#include <string>
#include <vector>

/// Returns a copy of `text` with every occurrence of `from` replaced by `to`; inserted text is
/// never scanned again. `from` must not be empty (an empty `from` returns `text` unchanged).
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

/// What the log window needs from the windowing side.
class MLogWindowHost {
public:
    virtual ~MLogWindowHost() = default;
    /// Outer rectangle of the main window; false when there is none.
    virtual bool GetMainWindowRect(int& left, int& top, int& right, int& bottom) = 0;
    /// Moves and sizes the log window without changing z-order or activating it.
    virtual void MoveLogWindow(int x, int y, int width, int height) = 0;
    /// Gives the keyboard focus back to the main window.
    virtual void FocusMainWindow() = 0;
};

class MLogWindow {
public:
    /// `logFilePath` empty: no file is written. `host` may be null (Place then does nothing).
    explicit MLogWindow(std::string logFilePath = {}, MLogWindowHost* host = nullptr);

    /// Formats one text (FormatLogText: a longer one cut and marked), normalises line ends to CR LF,
    /// appends it to the log file (opened and closed per call; failures skipped silently) and keeps it.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Puts the log window to the right of the main window: same top and height, 320 wide.
    void Place();

    /// Copy of the kept lines, in print order.
    std::vector<std::string> GetLines() const;
    const std::string& GetLogFilePath() const { return m_logFilePath; }

    /// Width of the log window in pixels.
    static constexpr int kWidth = 320;

private:
    std::string m_logFilePath;
    MLogWindowHost* m_host;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
