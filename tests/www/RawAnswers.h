#pragma once
// Answers as a server writes them, byte for byte, around the header lines that once ended the
// process: a line of blanks after a header (spaces, one tab), in a chunked body's trailer, in a 103
// before the answer and in a 302 before it; a header line named like a status line, which is a
// header like any other (before a Transfer-Encoding too: the coding is still seen, and refused); a
// CR inside a value. Shared by the request object's test and the engine's.
#include <string>
#include <vector>

struct RawAnswer {
    const char* name;
    std::string bytes;   // the answer to the request of "/a"
    int status;          // what the request ends with
    const char* headerA; // the value of X-A kept; "(none)" when the answer is refused
};

// The answer to "/moved", where the 302 leads.
inline const char* kMovedAnswer = "HTTP/1.1 200 OK\r\nX-A: moved\r\nContent-Length: 3\r\n\r\nnew";

inline std::vector<RawAnswer> BlankAndStatusLikeLines()
{
    return {
        {"spaces after a header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n   \r\nContent-Length: 3\r\n\r\nnew", 200, "1"},
        {"one tab after a header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n\t\r\nContent-Length: 3\r\n\r\nnew", 200, "1"},
        {"blanks in a chunked trailer",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\nX-T: t\r\n \t \r\n\r\n", 200,
         "1"},
        {"blanks in a 103 before the answer",
         "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n  \r\n\r\nHTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: "
         "3\r\n\r\nnew",
         200, "1"},
        {"blanks in a 302 before it", "HTTP/1.1 302 Found\r\nLocation: /moved\r\n\t\r\nContent-Length: 0\r\n\r\n", 200,
         "moved"},
        {"a header named like a status line",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nHTTP/1.1: x\r\nETag: \"v2\"\r\nContent-Length: 3\r\n\r\nnew", 200, "1"},
        {"a status-like header before the transfer coding",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nTransfer-Encoding: gzip, chunked\r\nHTTP/1.1: x\r\n\r\n3\r\nnew\r\n0\r\n\r\n",
         -1, "(none)"},
        {"a CR inside a value", "HTTP/1.1 200 OK\r\nX-A: a\rX-Forged: b\r\nContent-Length: 3\r\n\r\nnew", 200,
         "a X-Forged: b"},
    };
}
