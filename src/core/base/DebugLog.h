#pragma once
// The engine's one diagnostic output. Each call formats one text (at most 9,998 bytes: a longer
// one is cut and ends with kLogCutMark) and sends it to the debug output channel (standard error
// by default) and, when a log window is installed, to that window. Nothing is added to a text that
// fits: callers end their formats with "\n". Safe from any thread; the buffer lives on the caller's
// stack.

#include <cstdarg>
#include <string>
#include <string_view>

class MLogWindow;

/// Largest text one call sends, in bytes.
inline constexpr size_t kDebugLogMaxBytes = 9998;
/// How a text longer than kDebugLogMaxBytes ends: its first bytes (up to a character's start), then
/// this mark with the text's whole length in bytes, then its line end, so that the next text starts
/// on a line of its own and no reader takes the cut line for a whole one.
inline constexpr const char* kLogCutMark = " [... cut: %d bytes in all]\n";

/// `format` with its values as one log text (what DebugLog and MLogWindow::Print keep of it): at
/// most kDebugLogMaxBytes bytes, a longer text cut and marked as kLogCutMark says; up to a zero
/// byte the values put in it.
std::string FormatLogText(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

/// `raw` 0: the UTF-8 text is converted to the narrow code page first (UTF-8 here: the text's
/// well-formed UTF-8 stays as it is, and each byte of an ill-formed sequence is shown as "\xHH",
/// never decoded into the control byte or the name an overlong form stands for); otherwise the
/// bytes pass unchanged. `file`, `line` and `function` name the call site and are not printed.
void DebugLog(int raw, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

/// `text` written for a log line whole and on one line: each zero byte as "\0", a tab, CR or LF as
/// "\t", "\r", "\n", every other control byte (and DEL) as "\xHH"; a C1 control (U+0080 to
/// U+009F, which many terminals act on as they do on ESC: "C2 9B" starts an escape sequence) as
/// its two bytes "\xc2\x9b"; the line and paragraph separators U+2028 and U+2029 (a line break in
/// log viewers and editors) and the direction controls U+202A to U+202E, U+2066 to U+2069 and the
/// marks U+200E, U+200F and U+061C (which reorder what follows on the line, so that it reads as
/// another text) as their bytes "\xe2\x80\xae"; and each byte that is no part of well-formed UTF-8
/// (an overlong form among them) as "\xHH". Through "%s" a name holding a zero byte would end there and read as another
/// name ("data/a.psb\0.m" as "data/a.psb"), and a name from a script or a file holding a line end
/// or a terminal escape could print a line the engine never wrote. What comes out is well-formed
/// UTF-8 without a control character, so no later conversion can make one of it: the lenient
/// decoder reads the overlong "C0 8A" as a line end and "C0 AE C0 AE" as "..".
std::string ShownInLog(std::string_view text);

/// Where DebugLog's text goes. The default writes each text to standard error with one write.
class MDebugOutput {
public:
    virtual ~MDebugOutput() = default;
    virtual void Write(std::string_view text) = 0;
};

/// Replaces the debug output channel (null restores standard error). Install before threads log.
void SetDebugOutput(MDebugOutput* output);
/// Mirrors every later line to `path` as well (appended; empty path stops it). Used for the
/// "--log-to-file=" option. Each line opens the file anew, unless `kept` is a descriptor of it
/// (from OpenLogFile), which the log then owns and writes every line to: a FIFO, whose reader
/// would see its end at the first close and whose next open finds no reader.
void SetDebugLogFile(const std::string& path, int kept = -1);
/// Opens the file `path` names for appending (made when missing) without waiting: a FIFO that
/// nobody reads fails with ENXIO rather than holding the caller up; what opens is a blocking
/// descriptor. -1 with errno set when it cannot be opened.
int OpenLogFile(const std::string& path);
/// Appends `text` to the file `path` names (opened by OpenLogFile), for the log file and the log
/// window's. A line nobody can read any more is dropped and never holds up or ends the game: a
/// FIFO whose reader has gone does not open (and is left out), and a write whose reader went
/// meanwhile fails with EPIPE, as standard error's does (the program catches SIGPIPE,
/// src/win/platform/MEndSignals.h). A reader that is there gets the whole text.
void AppendLogText(const std::string& path, std::string_view text);
/// The application's log-window slot: when set, DebugLog also prints every text there.
void SetDebugLogWindow(MLogWindow* window);
MLogWindow* GetDebugLogWindow();
