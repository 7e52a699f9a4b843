/*
 * Formats each printed text, normalises its line ends, appends it to the log file and keeps it in
 * memory, while placing the window is left to the host. The mutex guards only the kept lines; the
 * file write happens outside it.
 */
#include "src/core/base/MLogWindow.h"

#include <cstdarg>
#include <cstdio>

#include "src/core/base/DebugLog.h"

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        // Moving past the inserted text keeps "\n" to "\r\n" from matching its own output forever.
        position += to.size();
    }
    return text;
}

MLogWindow::MLogWindow(std::string logFilePath, MLogWindowHost* host)
    : m_logFilePath(std::move(logFilePath)),
      m_host(host)
{}

void MLogWindow::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string formatted = FormatLogText(format, args);
    va_end(args);

    // First collapse CR LF so that the second step never doubles a CR.
    std::string text = ReplaceAll(ReplaceAll(formatted, "\r\n", "\n"), "\n", "\r\n");

    if (!m_logFilePath.empty()) {
        if (FILE* file = std::fopen(m_logFilePath.c_str(), "ab")) {
            std::setvbuf(file, nullptr, _IONBF, 0);
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
    }
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(text));
}

void MLogWindow::Place()
{
    if (!m_host)
        return;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!m_host->GetMainWindowRect(left, top, right, bottom))
        return;
    // The log window starts at the main window's right edge: for 100,50,740,530 it goes to 740,50,
    // 320 wide and 480 high.
    m_host->MoveLogWindow(right, top, kWidth, bottom - top);
    m_host->FocusMainWindow();
}

std::vector<std::string> MLogWindow::GetLines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}
