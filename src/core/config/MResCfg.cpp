#include "src/core/config/MResCfg.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace {

enum class ParseState { Key, Value, Comment };

// One character of input, or the end of the text, which counts as one last character.
constexpr int kEnd = -1;

// The key a line would have given had it not been read as a comment: its text before "=", when
// no comment starts earlier; empty for a comment line, a blank line or a line without "=".
std::string KeyOfLine(std::string_view line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return {};
    const std::string_view before = line.substr(0, equals);
    if (before.find('#') != std::string_view::npos || before.find("//") != std::string_view::npos)
        return {};
    return MResCfg::Trim(before);
}

} // namespace

void MResCfg::Parse(std::string_view text)
{
    if (const auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);

    ParseState state = ParseState::Key;
    std::string keyBuffer;
    std::string currentKey;
    std::string valueBuffer;
    // Where the reader is, for the key lines the quirks lose: the current line's number and start,
    // whether it has shown anything but blanks, the swallowed line being read, the line whose text
    // the key being read carries, and the line of the key whose value is being read.
    int line = 1;
    std::size_t lineStart = 0;
    bool lineHasText = false;
    bool swallowing = false;
    auto swallowedWhy = MResCfgIgnoredLine::Why::kAfterBlankLine;
    int carriedFrom = 0;
    int keyLine = 0;
    const auto lineKey = [&](std::size_t end) { return KeyOfLine(text.substr(lineStart, end - lineStart)); };

    for (std::size_t pos = 0; pos <= text.size(); ++pos) {
        const int c = pos < text.size() ? static_cast<unsigned char>(text[pos]) : kEnd;
        if (c == '\r')
            continue;
        const bool doubleSlash = c == '/' && pos + 1 < text.size() && text[pos + 1] == '/';
        if (swallowing && (c == '\n' || c == kEnd)) {
            if (std::string key = lineKey(pos); !key.empty())
                m_ignoredLines.push_back({line, std::move(key), swallowedWhy, 0, {}});
            swallowing = false;
        }

        switch (state) {
        case ParseState::Key:
            if (c == '=') {
                if (keyBuffer.empty()) {
                    state = ParseState::Comment;
                } else {
                    currentKey = Trim(keyBuffer);
                    keyBuffer.clear();
                    state = ParseState::Value;
                    keyLine = line;
                    if (carriedFrom != 0) {
                        m_ignoredLines.push_back(
                            {line, lineKey(pos + 1), MResCfgIgnoredLine::Why::kJoinedToKey, carriedFrom, currentKey});
                        carriedFrom = 0;
                    }
                }
            } else if (c == '#' || c == '\n' || c == kEnd || doubleSlash) {
                // The key buffer survives: its text becomes the front of the next key. A line
                // break here makes the whole next line a comment.
                state = ParseState::Comment;
                swallowing = c == '\n';
                swallowedWhy = lineHasText ? MResCfgIgnoredLine::Why::kAfterLineWithoutEquals
                                           : MResCfgIgnoredLine::Why::kAfterBlankLine;
                if (carriedFrom == 0 && !Trim(keyBuffer).empty())
                    carriedFrom = line;
            } else {
                keyBuffer.push_back(static_cast<char>(c));
            }
            break;

        case ParseState::Value:
            if (c == '\n' || c == '#' || c == kEnd || doubleSlash) {
                if (!valueBuffer.empty()) {
                    // A value met on a later line than its key's: the key had nothing after its "=".
                    if (line != keyLine) {
                        if (std::string key = lineKey(pos); !key.empty())
                            m_ignoredLines.push_back(
                                {line, std::move(key), MResCfgIgnoredLine::Why::kTakenAsValue, keyLine, currentKey});
                    }
                    AddValueAt(currentKey, Trim(valueBuffer), line);
                    valueBuffer.clear();
                    state = (c == '#' || doubleSlash) ? ParseState::Comment : ParseState::Key;
                } else if (doubleSlash) {
                    ++pos; // an empty value drops the whole "//" and keeps waiting for text
                }
            } else {
                valueBuffer.push_back(static_cast<char>(c));
            }
            break;

        case ParseState::Comment:
            if (c == '\n' || c == kEnd)
                state = ParseState::Key;
            break;
        }
        if (c == '\n') {
            ++line;
            lineStart = pos + 1;
            lineHasText = false;
        } else if (c != ' ' && c != '\t') {
            lineHasText = true;
        }
    }
}

void MResCfg::AddValue(std::string_view key, std::string_view value) { AddValueAt(key, value, 0); }

void MResCfg::AddValueAt(std::string_view key, std::string_view value, int line)
{
    if (key.empty())
        return;
    const int index = Find(key);
    MResCfgEntry& entry = index >= 0 ? m_entries[static_cast<std::size_t>(index)] : m_entries.emplace_back();
    entry.key = key;
    entry.values.emplace_back(value);
    entry.lines.push_back(line);
}

int MResCfg::Find(std::string_view key) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

const char* MResCfg::GetString(std::string_view key) const
{
    const int index = Find(key);
    if (index < 0)
        return nullptr;
    return m_entries[static_cast<std::size_t>(index)].values.front().c_str();
}

int MResCfg::GetInt(std::string_view key) const
{
    const char* value = GetString(key);
    return value ? ParseConfigInt(value) : 0;
}

float MResCfg::GetFloat(std::string_view key) const
{
    const char* value = GetString(key);
    return value ? ParseConfigFloat(value) : 0.0f;
}

std::vector<std::string> MResCfg::GetValues(std::string_view key) const
{
    const int index = Find(key);
    if (index < 0)
        return {};
    return m_entries[static_cast<std::size_t>(index)].values;
}

void MResCfg::Merge(const MResCfg& other)
{
    for (const MResCfgEntry& entry : other.m_entries) {
        const int index = Find(entry.key);
        MResCfgEntry& merged = index >= 0 ? m_entries[static_cast<std::size_t>(index)] : m_entries.emplace_back();
        merged.key = entry.key;
        merged.values = entry.values;
        merged.lines = entry.lines;
        merged.merged = true;
    }
}

bool MResCfg::SetByMerge(std::string_view key) const
{
    const int index = Find(key);
    return index >= 0 && m_entries[static_cast<std::size_t>(index)].merged;
}

void MResCfg::Remove(std::string_view key)
{
    std::erase_if(m_entries, [&](const MResCfgEntry& entry) { return entry.key == key; });
}

std::string MResCfg::Trim(std::string_view text)
{
    if (text.empty())
        return {};
    const std::size_t firstNotSpace = text.find_first_not_of(' ');
    const std::size_t firstNotTab = text.find_first_not_of('\t');
    const std::size_t lastNotSpace = text.find_last_not_of(' ');
    const std::size_t lastNotTab = text.find_last_not_of('\t');
    if (firstNotSpace == std::string_view::npos || firstNotTab == std::string_view::npos)
        return {};
    const std::size_t start = std::max(firstNotSpace, firstNotTab);
    const std::size_t end = std::min(lastNotSpace, lastNotTab);
    if (start > end)
        return {};
    return std::string(text.substr(start, end - start + 1));
}

int ParseConfigInt(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    long long magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (magnitude <= static_cast<long long>(INT_MAX) + 1)
            magnitude = magnitude * 10 + (text[pos] - '0');
    }
    long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<int>(value);
}

namespace {
// Reads the leading decimal number of `text` as the C library does; `used` gets the characters
// it took (0 when nothing parses, giving 0).
double ReadLeadingDecimal(std::string_view text, std::size_t& used)
{
    // Numbers in configuration files always use "." whatever the process locale says.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    used = static_cast<std::size_t>(end - copy.c_str());
    return value;
}
} // namespace

float ParseConfigFloat(std::string_view text)
{
    std::size_t used = 0;
    return static_cast<float>(ReadLeadingDecimal(text, used));
}

bool ReadDecimalNumber(std::string_view text, float& value)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return false;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::size_t used = 0;
    const double read = ReadLeadingDecimal(text, used);
    if (used != text.size())
        return false;
    value = static_cast<float>(read);
    return true;
}
