#include "src/core/WWWTask/WWWAnswer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <initializer_list>

#include "src/core/base/MDateTime.h"
#include "src/core/base/MTextEncoding.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the blanks from `i` on end.
size_t SkipBlanks(std::string_view text, size_t i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i;
}

// Whether `text` starts with `start` after optional blanks; `i` then stands right after it.
bool StartsAfterBlanks(std::string_view text, std::string_view start, size_t& i)
{
    i = SkipBlanks(text, 0);
    if (text.substr(i, start.size()) != start)
        return false;
    i += start.size();
    return true;
}

// Decimal digits at `i` (at least one) as a count that fits in int64; false otherwise. Each digit
// is checked before it is added, so no number of any length wraps into a small one.
bool ParseCount(std::string_view text, size_t& i, int64_t& value)
{
    const size_t start = i;
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (v > (INT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return i > start;
}

// Whether an answer names the version `tag` (a strong tag, compared strongly): it carries an ETag,
// and every one it carries is that tag.
bool NamesTheVersion(const std::vector<MHttpHeader>& headers, std::string_view tag)
{
    bool named = false;
    for (const MHttpHeader& h : headers) {
        if (!EqualsNoCase(h.name, "ETag"))
            continue;
        if (TrimBlanks(h.value) != tag)
            return false;
        named = true;
    }
    return named;
}

// The first coding of the header `name` (every one of its lines, comma-separated lists) that is
// none of `allowed`; empty when there is none.
std::string OtherCoding(const std::vector<MHttpHeader>& headers, std::string_view name,
                        std::initializer_list<std::string_view> allowed)
{
    for (const MHttpHeader& h : headers) {
        if (!EqualsNoCase(h.name, name))
            continue;
        for (size_t begin = 0; begin <= h.value.size();) {
            const size_t comma = std::min(h.value.find(',', begin), h.value.size());
            const std::string_view coding = TrimBlanks(std::string_view(h.value).substr(begin, comma - begin));
            if (!coding.empty() && std::none_of(allowed.begin(), allowed.end(),
                                                [&](std::string_view a) { return EqualsNoCase(a, coding); }))
                return std::string(coding);
            begin = comma + 1;
        }
    }
    return std::string();
}

int MonthFromName(std::string_view name)
{
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (EqualsNoCase(kMonths[i], name))
            return i + 1;
    }
    return 0;
}

} // namespace

namespace WWWAnswer {

const MHttpHeader* FindHeader(const std::vector<MHttpHeader>& headers, std::string_view name)
{
    for (const MHttpHeader& h : headers) {
        if (EqualsNoCase(h.name, name))
            return &h;
    }
    return nullptr;
}

bool ReadStatedLength(const std::vector<MHttpHeader>& headers, int64_t& length)
{
    length = -1;
    // Every transfer coding but chunked is refused before a byte is kept (RefusedTransferCoding),
    // so any coding a Transfer-Encoding line names is chunked framing here.
    if (!OtherCoding(headers, "Transfer-Encoding", {}).empty())
        return true;
    for (const MHttpHeader& h : headers) {
        if (!EqualsNoCase(h.name, "Content-Length"))
            continue;
        const int64_t value = ParseContentLength(h.value);
        if (value < 0 || (length >= 0 && value != length))
            return false;
        length = value;
    }
    return true;
}

int64_t ParseContentLength(std::string_view text)
{
    size_t i = SkipBlanks(text, 0);
    int64_t value = 0;
    if (!ParseCount(text, i, value))
        return -1;
    return SkipBlanks(text, i) == text.size() ? value : -1;
}

bool ParseContentRange(std::string_view text, ContentRange& range)
{
    size_t i = 0;
    if (!StartsAfterBlanks(text, "bytes ", i))
        return false;
    if (!ParseCount(text, i, range.first) || i >= text.size() || text[i++] != '-' || !ParseCount(text, i, range.last) ||
        i >= text.size() || text[i++] != '/')
        return false;
    if (i < text.size() && text[i] == '*') {
        ++i;
        range.total = -1;
    } else if (!ParseCount(text, i, range.total)) {
        return false;
    }
    return SkipBlanks(text, i) == text.size() && range.first <= range.last &&
           (range.total < 0 || range.last < range.total);
}

bool ParseUnsatisfiedRange(std::string_view text, int64_t& total)
{
    size_t i = 0;
    return StartsAfterBlanks(text, "bytes */", i) && ParseCount(text, i, total) && SkipBlanks(text, i) == text.size();
}

bool IsStrongEntityTag(std::string_view tag)
{
    // A weak one (W/"...") says only that two versions are alike, not that their bytes are the
    // same, and If-Range may not carry it.
    return tag.size() >= 2 && tag.front() == '"' && tag.back() == '"' &&
           std::all_of(tag.begin() + 1, tag.end() - 1, [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte > 0x20 && c != '"' && byte != 0x7F;
           });
}

std::string TagToKeep(const std::vector<MHttpHeader>& headers)
{
    const MHttpHeader* etag = FindHeader(headers, "ETag");
    return etag && etag->value.size() <= kEntityTagMax ? etag->value : std::string();
}

std::string ResumeTag(uint64_t partSize, const std::optional<std::string>& sideTag, bool wholeOnly)
{
    // Only a part whose version its side file names with a strong tag is continued. Without one (no
    // side file, an empty one, a weak tag) a range could not be asked for with If-Range, and a
    // server that has changed the resource since would send the new version's rest after the old
    // version's start.
    if (partSize == 0 || wholeOnly || !sideTag || !IsStrongEntityTag(*sideTag))
        return std::string();
    return *sideTag;
}

void AskForTheRest(std::vector<std::string>& headerLines, uint64_t partSize, const std::string& tag)
{
    // The rest as the file's own bytes: a coded one would be appended as it came. The resume owns
    // these lines: a caller's would ask for another range or another version.
    std::erase_if(headerLines, [](const std::string& line) {
        const std::string_view name = std::string_view(line).substr(0, line.find(':'));
        return EqualsNoCase(name, "Range") || EqualsNoCase(name, "If-Range") || EqualsNoCase(name, "Accept-Encoding");
    });
    headerLines.push_back("Range: bytes=" + std::to_string(partSize) + "-");
    headerLines.push_back("If-Range: " + tag);
    headerLines.push_back("Accept-Encoding: identity");
}

std::string RefusedTransferCoding(const std::vector<MHttpHeader>& headers)
{
    return OtherCoding(headers, "Transfer-Encoding", {"chunked"});
}

PartialAnswer JudgePartialAnswer(const std::vector<MHttpHeader>& headers, const std::string& resumeTag,
                                 uint64_t partSize, const std::string& part)
{
    // Appending is only sound for the rest of this very part: the range asked for, starting where
    // the file ends, of the version the part is (the strong tag sent, compared strongly: no other
    // tag, no weak one, none missing), as the file's own bytes (no content or transfer coding,
    // chunked aside), and no longer than the range it states.
    PartialAnswer answer;
    if (resumeTag.empty()) {
        answer.refusal = "a partial answer came for " + part + ", whose range was not asked for";
        return answer;
    }
    if (!NamesTheVersion(headers, resumeTag)) {
        answer.refusal = "the partial answer is not of the version of " + part + " (its tag is not " + resumeTag + ")";
        return answer;
    }
    std::string coding = OtherCoding(headers, "Content-Encoding", {"identity"});
    if (coding.empty())
        coding = OtherCoding(headers, "Transfer-Encoding", {"identity", "chunked"});
    if (!coding.empty()) {
        answer.refusal = "the partial answer for " + part + " comes in the coding " + coding + ", not as its bytes";
        return answer;
    }
    const MHttpHeader* header = FindHeader(headers, "Content-Range");
    ContentRange range;
    if (!header || !ParseContentRange(header->value, range) || static_cast<uint64_t>(range.first) != partSize) {
        answer.refusal = "the partial answer does not continue " + part;
        return answer;
    }
    answer.rangeLength = static_cast<uint64_t>(range.last - range.first) + 1;
    // The whole file is the length the range states it is; a range that ends before it leaves the
    // file short, however whole the range itself came. With no stated total ("*"), the part and
    // the range, never less than what the file will hold; unknown when a last byte has no count
    // after it.
    // The transport frames the body by its stated length, the file takes the range: where the two
    // differ, one of them is not what comes, and the answer is refused before a byte is written.
    int64_t declared = -1;
    if (!ReadStatedLength(headers, declared) ||
        (declared >= 0 && static_cast<uint64_t>(declared) != answer.rangeLength)) {
        answer.refusal = "the partial answer for " + part + " states another length than its range";
        return answer;
    }
    answer.endsTheFile = range.total < 0 || range.last + 1 == range.total;
    if (range.total >= 0)
        answer.total = range.total;
    else
        answer.total = range.last < INT64_MAX ? range.last + 1 : -1;
    return answer;
}

bool PartIsWhole(const std::vector<MHttpHeader>& headers, const std::string& resumeTag, uint64_t partSize)
{
    // Only a range asked for with the part's strong tag: a server that honours If-Range answers 416
    // only when that tag is its version's, and this one says so itself, with the version's length,
    // which is the part's. A 416 without the tag, of another tag or of another length leaves the
    // part to a later request, as any other status does.
    if (resumeTag.empty() || !NamesTheVersion(headers, resumeTag))
        return false;
    const MHttpHeader* range = FindHeader(headers, "Content-Range");
    int64_t total = 0;
    return range && ParseUnsatisfiedRange(range->value, total) && static_cast<uint64_t>(total) == partSize;
}

} // namespace WWWAnswer

bool ParseHttpDate(std::string_view text, int64_t& seconds)
{
    // "Wed, 21 Oct 2015 07:28:00 GMT", and the two older forms "Wednesday, 21-Oct-15 07:28:00 GMT"
    // and "Wed Oct 21 07:28:00 2015". The weekday is not checked.
    const std::string s(text);
    char month[4] = {};
    MDateTimeFields f;
    int end = 0;
    auto matched = [&](int fields, int expected) { return fields == expected && end == static_cast<int>(s.size()); };
    const size_t comma = s.find(',');
    if (comma != std::string::npos) {
        const std::string rest = s.substr(comma + 1);
        auto restMatched = [&](int fields) { return fields == 6 && end == static_cast<int>(rest.size()); };
        if (restMatched(std::sscanf(rest.c_str(), " %2d %3s %4d %2d:%2d:%2d GMT%n", &f.day, month, &f.year, &f.hour,
                                    &f.minute, &f.second, &end))) {
        } else if (restMatched(std::sscanf(rest.c_str(), " %2d-%3s-%2d %2d:%2d:%2d GMT%n", &f.day, month, &f.year,
                                           &f.hour, &f.minute, &f.second, &end))) {
            f.year += f.year < 70 ? 2000 : 1900;
        } else {
            return false;
        }
    } else {
        char weekday[4] = {};
        if (!matched(std::sscanf(s.c_str(), "%3s %3s %2d %2d:%2d:%2d %4d%n", weekday, month, &f.day, &f.hour, &f.minute,
                                 &f.second, &f.year, &end),
                     7))
            return false;
    }
    // sscanf takes a sign before each number; the date forms have none ("Oct-15" is a separator).
    for (size_t i = 0; i < s.size(); ++i) {
        const bool digitNext = i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9';
        const bool afterLetter = i > 0 && std::isalpha(static_cast<unsigned char>(s[i - 1]));
        if (s[i] == '+' || (s[i] == '-' && digitNext && !afterLetter))
            return false;
    }
    f.month = MonthFromName(month);
    if (f.month == 0 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 60 || f.year < 1970)
        return false;
    seconds = DateTimeToEpochSeconds(f);
    return true;
}
