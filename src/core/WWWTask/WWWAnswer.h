#pragma once
// What the HTTP client reads in an answer, and what each answer does to a download's file (the
// "part") and its side file (the part's name with ".etag", holding the tag of the version the part
// is): the one place where every answer is decided, read and tested without a transfer or a file.
// WWWObject carries the decisions out.
//
// Counts (Content-Length, the numbers of Content-Range) are decimal digits that fit in int64; a
// number past that is no number, found before any arithmetic is done with it: the answer is
// refused (a range) or its size is unknown (a length).
//
// What a download asks for:
//
// | the part                                | the side file                       | the request                   |
// |-----------------------------------------|-------------------------------------|-------------------------------|
// | none, or empty                          | any                                 | the whole file                |
// | N bytes                                 | none, empty, a weak or invalid tag  | the whole file                |
// | N bytes                                 | a strong tag T                      | "Range: bytes=N-", "If-Range: |
// |                                         |                                     | T", "Accept-Encoding:         |
// |                                         |                                     | identity" (the caller's lines |
// |                                         |                                     | of those names left out)      |
// | N bytes, after a refused partial answer | any                                 | the whole file (once)         |
//
// What each answer does (with a save path; without one the body is kept in memory). T is the tag a
// range was asked for with, N the part's size:
//
// | the answer                                      | the part                    | the side file  | reads as       |
// |-------------------------------------------------|-----------------------------|----------------|----------------|
// | 200                                             | replaced by a new file: at  | the answer's   | 200            |
// |                                                 | once where none stood (the  | tag, or empty  |                |
// |                                                 | side file put first), else  | (never naming  |                |
// |                                                 | once the answer came whole  | another        |                |
// |                                                 | (a failure leaves it)       | version)       |                |
// | 206, a range asked for: every ETag is T, no     | the range appended, never   | as it was      | 200            |
// | coding but identity (and chunked), Content-     | more than it states; one    |                |                |
// | Range "bytes N-L/TOTAL" or "bytes N-L/*",       | that ends short, or a range |                |                |
// | N <= L < TOTAL                                  | that ends before TOTAL,     |                |                |
// |                                                 | keeps what came and fails   |                |                |
// | any other 206                                   | as it was                   | as it was      | a GET asks for |
// |                                                 |                             |                | the whole file |
// |                                                 |                             |                | once; a POST   |
// |                                                 |                             |                | fails          |
// | 416, a range asked for: every ETag is T,        | as it was: it is whole      | as it was      | 200            |
// | Content-Range "bytes */N"                       |                             |                |                |
// | any other status                                | as it was                   | as it was      | its status,    |
// |                                                 |                             |                | body in memory |
//
// A 206 whose Content-Length is not its range's length (L - N + 1) is refused as another range is:
// the transport frames its body by the one, the file would take the other. The total it reports:
// TOTAL when the range states it, else L + 1 (unknown, -1, when that is past int64).
// A range that ends before TOTAL leaves the file short of its version: the download is not
// complete, and a later request asks for the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/WWWTask/MHttpTransport.h"

namespace WWWAnswer {

/// The first header of that name (any case); null when there is none.
const MHttpHeader* FindHeader(const std::vector<MHttpHeader>& headers, std::string_view name);

/// The length an answer states for its body, into `length` (-1 when it states none, or when the
/// body comes in chunked framing, a Transfer-Encoding line naming a coding, whose chunks alone say
/// where it ends: a length stated beside them counts for nothing, neither for the size reported
/// nor for what is kept). False when the answer's Content-Length lines are not one length: a value
/// that is no count (ParseContentLength), or lines that state different counts. The transport
/// frames a body by a length of its own reading (it may take "40 96" as 40, "0x10" as 0, or the
/// last of two lines), so an answer whose lines are not plainly one length is refused rather
/// than read two ways.
bool ReadStatedLength(const std::vector<MHttpHeader>& headers, int64_t& length);

/// A Content-Length value: digits between optional blanks that fit in int64. Anything else (a
/// sign, text, a number past int64) is no count: -1.
int64_t ParseContentLength(std::string_view text);

/// "bytes FIRST-LAST/TOTAL" with TOTAL a count or "*" (-1): the range a 206 answer carries,
/// consistent in itself (FIRST <= LAST, LAST < TOTAL).
struct ContentRange {
    int64_t first = 0;
    int64_t last = 0;
    int64_t total = -1;
};
bool ParseContentRange(std::string_view text, ContentRange& range);

/// "bytes */TOTAL": the length of the version a 416 answer refused a range of.
bool ParseUnsatisfiedRange(std::string_view text, int64_t& total);

/// The longest entity tag kept (in the side file and from an answer).
inline constexpr size_t kEntityTagMax = 255;

/// A strong entity tag, the only kind that may be compared for a range: '"', the tag's characters
/// (no '"', no space or control byte), '"'.
bool IsStrongEntityTag(std::string_view tag);

/// The tag an answer's ETag gives the side file: the value of the first ETag line, empty when there
/// is none or it is longer than kEntityTagMax.
std::string TagToKeep(const std::vector<MHttpHeader>& headers);

/// The tag a range is asked for with, from what the side file holds (none: no side file): a strong
/// tag, and only for a part of at least one byte, and not when the whole file is asked for again;
/// empty otherwise (the whole file is asked for).
std::string ResumeTag(uint64_t partSize, const std::optional<std::string>& sideTag, bool wholeOnly);

/// The lines that ask for the rest of a part of `partSize` bytes of the version `tag`, in place of
/// the caller's lines of the same names.
void AskForTheRest(std::vector<std::string>& headerLines, uint64_t partSize, const std::string& tag);

/// The first transfer coding of an answer (every Transfer-Encoding line, comma-separated lists)
/// other than chunked; empty when there is none. Only chunked is ever taken: what any other coding
/// decodes to is bounded by nothing the answer says (a gzip answer of a megabyte may decode to a
/// gigabyte), so such an answer is refused before a byte of its body is kept.
std::string RefusedTransferCoding(const std::vector<MHttpHeader>& headers);

/// What a 206 to a range asked for does.
struct PartialAnswer {
    std::string refusal;      // empty when the range continues the part
    uint64_t rangeLength = 0; // the bytes the range states
    int64_t total = -1;       // the whole file's length; -1 unknown
    bool endsTheFile = true;  // the range runs to the file's end (false: it ends before TOTAL)
};
/// `resumeTag`: the tag the range was asked for with, empty when none was; `partSize`: the bytes
/// the part holds; `part`: how the part is named in a refusal.
PartialAnswer JudgePartialAnswer(const std::vector<MHttpHeader>& headers, const std::string& resumeTag,
                                 uint64_t partSize, const std::string& part);

/// Whether a 416 to a range asked for with `resumeTag` says the part (of `partSize` bytes) is its
/// version whole: it names the tag and, as the version's length, the part's.
bool PartIsWhole(const std::vector<MHttpHeader>& headers, const std::string& resumeTag, uint64_t partSize);

} // namespace WWWAnswer

// Parses an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", also the two older forms) into seconds
// since 1970; false when it is not one.
bool ParseHttpDate(std::string_view text, int64_t& seconds);
