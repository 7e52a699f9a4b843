#include "src/win/http/MHttpAnswerLines.h"

#include <algorithm>

#include "src/core/base/MTextEncoding.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a line is a status line: blanks, then "HTTP/" and a version that holds no ":"; its status
// then, the digits after the version (0 when there are none). Only asked where libcurl has read a
// status line: the status must then be libcurl's (Take).
bool IsStatusLine(std::string_view line, int& status)
{
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    if (!StartsWithNoCase(line, "http/"))
        return false;
    size_t i = std::min(line.find_first_of(" \t"), line.size());
    if (line.substr(0, i).find(':') != std::string_view::npos)
        return false;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    status = 0;
    for (int digits = 0; digits < 3 && i < line.size() && IsDigit(line[i]); ++digits, ++i)
        status = status * 10 + (line[i] - '0');
    return true;
}

// A name or value as kept: what would end its line, or its entry in the header block, is a space.
std::string Kept(std::string_view text)
{
    std::string kept(text);
    std::replace_if(
        kept.begin(), kept.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    return kept;
}

} // namespace

MHttpAnswerLines::Step MHttpAnswerLines::Take(std::string_view line, const Reading& reading)
{
    // libcurl hands each line with its own CR LF (or LF): those end it, and are no part of it.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // libcurl reads a status line as the first line, after an interim answer's block and as the
    // first line of a redirect it has followed; nowhere else (a redirect's trailer lines come before
    // it follows). There the line is a status line to libcurl, and its status is libcurl's.
    if (m_statusNext || (m_answered && reading.redirects != m_redirects)) {
        int status = 0;
        if (!IsStatusLine(line, status) || status != reading.status)
            return Step::kReadApart;
        m_headers.clear();
        m_bytes = 0;
        m_status = status;
        m_redirects = reading.redirects;
        m_answered = true;
        m_statusNext = false;
        m_inHeaders = true;
        return Step::kStatus;
    }
    if (line.empty()) {
        if (m_inHeaders) {
            // Only an interim answer has another answer after it on its own; libcurl reads a 101
            // it did not ask for as the last answer, its body whatever follows.
            m_inHeaders = false;
            m_statusNext = reading.status >= 100 && reading.status < 200 && reading.status != 101;
        }
        return Step::kEnd;
    }
    m_bytes += line.size() + kLineCost;
    if (m_bytes > kMaxBlock)
        return Step::kTooLong;
    return m_inHeaders ? TakeHeader(line) : Step::kTrailer;
}

MHttpAnswerLines::Step MHttpAnswerLines::TakeHeader(std::string_view line)
{
    if (IsBlank(line.front())) {
        // A continuation of the value before it (a line of blanks alone continues it with nothing).
        const std::string_view more = TrimBlanks(line);
        if (!more.empty() && !m_headers.empty())
            m_headers.back().value.append(" ").append(Kept(more));
        return Step::kHeader;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return Step::kHeader;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && IsBlank(value.front()))
        value.remove_prefix(1);
    m_headers.push_back({Kept(name), Kept(value)});
    return Step::kHeader;
}
