#pragma once
// The seam between the HTTP client and the network. One call carries out one request from the
// first byte sent to the last byte received and blocks meanwhile; it runs on a background worker.
// The real transport lives in src/win (libcurl) and is installed at start-up; tests install
// MFakeHttpTransport or run the real one against a server of their own on 127.0.0.1.
//
// What every transport guarantees: only http and https, also on redirects (at most 10, never from
// https to http); certificates are checked; no cache (the request asks for a fresh answer); no
// automatic "Accept:", "Expect:" or user agent; the connect time-out and a receive time-out (less
// than a byte a second for that long fails the request), no limit on the whole transfer; nothing
// opened or reached on the transport's own (no credential, cookie or cache files, no address but
// the request's and its redirects').

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct MHttpHeader {
    std::string name;
    std::string value;
};

struct MHttpRequest {
    std::string method; // "HEAD", "GET" or "POST"
    std::string url;
    std::vector<std::string> headers; // "Name: value", without line ends
    std::string body;                 // sent as is (POST)
    std::string userAgent;            // one header value, without line ends; empty: none is sent
    int timeoutSec = 10;
};

// What the transport reports back, on the thread that called Perform.
class MHttpResponseHandler {
public:
    virtual ~MHttpResponseHandler() = default;
    // The final response (after redirects), once its header block has ended: the status the
    // transport acts on, the header lines in order (the status line left out), and the body length
    // the transport frames the answer by, as it read it (-1: none, the body is chunked or ends with
    // the connection). Called once, before any body byte. False stops the request as failed.
    virtual bool OnResponse(int status, const std::vector<MHttpHeader>& headers, int64_t framedLength) = 0;
    // A piece of the body. False stops the request as failed.
    virtual bool OnBody(const uint8_t* data, size_t size) = 0;
    // Polled while the request runs (at least once a second); true stops it as failed.
    virtual bool IsCancelRequested() const = 0;
    // Why the request failed when the transport gave it up on its own (no connection, a rule of
    // the transport, the network's error), before Perform returns false; not called when a handler
    // call stopped it.
    virtual void OnFailure(const std::string& reason) { (void)reason; }
};

class MHttpTransport {
public:
    virtual ~MHttpTransport() = default;
    // True when the whole response was received and every handler call agreed.
    virtual bool Perform(const MHttpRequest& request, MHttpResponseHandler& handler) = 0;
};

// The installed transport; one that fails every request when none was installed.
MHttpTransport& GetHttpTransport();
// Null restores the failing one. Install before any request runs.
void SetHttpTransport(MHttpTransport* transport);

// A transport that answers from a script of responses and records every request. Thread-safe:
// requests arrive on the background worker while the test thread reads them.
class MFakeHttpTransport final : public MHttpTransport {
public:
    struct Response {
        bool connects = true; // false: fails before any response, as a closed port (kNoConnection)
        int status = 200;
        std::vector<MHttpHeader> headers;
        std::vector<std::string> chunks; // the body, delivered piece by piece
    };
    // The length a transport frames a scripted answer by: its Content-Length, read as the client
    // reads it (none for chunked framing or for a length the client would not take).
    static int64_t FramedLength(const std::vector<MHttpHeader>& headers);

    // The reason a request that does not connect fails with.
    static constexpr const char* kNoConnection = "no connection (scripted)";

    // Queues the answer to the next request. Requests without a queued answer fail.
    void Push(Response response);
    // Requests seen so far, in order.
    std::vector<MHttpRequest> Requests();
    // Called on the request's thread before each body chunk with its index; a test can hold the
    // transfer there.
    std::function<void(size_t chunk)> beforeChunk;

    bool Perform(const MHttpRequest& request, MHttpResponseHandler& handler) override;

private:
    std::mutex m_mutex;
    std::deque<Response> m_responses;
    std::vector<MHttpRequest> m_requests;
};
