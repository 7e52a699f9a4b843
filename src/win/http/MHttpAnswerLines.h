#pragma once
// The lines libcurl hands the transport's header callback for one request, read as answers. libcurl
// hands over, in order: a status line, the header lines of that answer, the empty line that ends
// them, and then either the next answer's status line (after an interim 1xx answer, or once it has
// followed a redirect) or, after the last answer's body, the trailer lines of a chunked body and
// their empty line (a followed redirect's body may bring trailer lines too, before libcurl follows
// it). Where a status line stands is libcurl's reading, never ours: each line comes with what
// libcurl has read so far (Reading), and a status line opens an answer only as the first line,
// right after the end of a block whose status libcurl takes as interim, and as the first line after
// libcurl has followed a redirect. There libcurl has read the line as a status line already: ours
// must read the same status, else the answer is refused (kReadApart). A line anywhere else is a
// header line of the answer being read, whatever its name (one named "HTTP/1.1" too), or a trailer
// line, whatever it looks like.
//
// A header line is "Name: value"; a line that starts with a blank continues the value of the line
// before it; a line of blanks alone adds nothing. CR, LF and zero bytes inside a name or a value
// (which libcurl passes on) become spaces: a value a script reads is one line, and the header block
// the client keeps separates its names and values with zero bytes. Trailer lines are counted, never
// kept: they come after the answer was handed over, and may not change what it said.
//
// Every line after the status line counts its bytes and kLineCost towards kMaxBlock (the header
// lines of one answer and its trailers together): past it the request is refused. Nothing here
// throws but std::bad_alloc, which the callback turns into a refusal.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/WWWTask/MHttpTransport.h"

class MHttpAnswerLines {
public:
    // The most header text one answer may bring, each line counted with what keeping it costs: far
    // above what any server sends a game, so that the lines kept while a request runs have a bound
    // of their own beside the library's.
    static constexpr size_t kMaxBlock = size_t{512} << 10;
    static constexpr size_t kLineCost = 64;

    enum class Step {
        kStatus,    // a status line opened a new answer (its headers start afresh)
        kHeader,    // a header line of the answer being read (kept, folded or, blanks alone, dropped)
        kEnd,       // the empty line that ends a block of header lines or of trailers
        kTrailer,   // a trailer line, counted only
        kTooLong,   // the lines of the answer are past kMaxBlock together: refuse the request
        kReadApart, // a status line whose status libcurl reads otherwise: refuse the request
    };
    // What libcurl has read when it hands over a line: the status of the answer it reads (the one
    // it acts on: whether the answer is interim, the final status), and the redirects it has
    // followed so far.
    struct Reading {
        long status = 0;
        long redirects = 0;
    };
    // One line as libcurl hands it, its CR LF included.
    Step Take(std::string_view line, const Reading& reading);

    // The header lines of the answer being read (or last read), status line left out.
    const std::vector<MHttpHeader>& Headers() const { return m_headers; }
    // The status of the answer being read, from its status line; 0 before the first.
    int Status() const { return m_status; }
    // Whether the header block of the last answer has ended, and no other answer is to follow it:
    // false before the first line, inside a block, and after an interim answer's block. libcurl
    // takes a connection closed anywhere in the header lines for the end of an answer with no
    // body; the transport asks here instead.
    bool Ended() const { return m_answered && !m_inHeaders && !m_statusNext; }

private:
    Step TakeHeader(std::string_view line);

    std::vector<MHttpHeader> m_headers;
    size_t m_bytes = 0;       // counted towards kMaxBlock for this answer
    int m_status = 0;         // of the answer being read
    long m_redirects = 0;     // the redirects libcurl had followed at the answer's status line
    bool m_answered = false;  // a status line has come
    bool m_statusNext = true; // a status line stands next: the first line, or after an interim block
    bool m_inHeaders = false; // between a status line and the empty line after it
};
