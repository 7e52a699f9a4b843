#pragma once
// A tiny HTTP/1.1 server for the client's tests: listens on 127.0.0.1 on a port the system picks,
// answers one request per connection from a handler the test gives, and records every request it
// received. Nothing here ever reaches another address.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;                        // path and query
        std::vector<std::string> headerLines;      // as received, without line ends
        std::map<std::string, std::string> header; // lower-cased name to value (the last one)
        std::string body;
        std::string following; // bytes that came after the request on its connection (see lingerMs)
    };
    struct Reply {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        std::vector<std::string> chunks; // the body, written piece by piece
        int delayMs = 0;                 // pause before each piece
        bool contentLength = true;       // false: no Content-Length, the end of the body closes
        bool stall = false;              // true: headers only, then nothing until the client leaves
        bool silent = false;             // true: no answer at all until the client leaves
        int64_t declaredLength = -1;     // a Content-Length to state instead of the body's own
        int trickleMs = 0;               // after the body, one byte this often until the client leaves
        std::string raw;                 // not empty: the whole answer, status line and all, sent as it is
    };
    using Handler = std::function<Reply(const Request&)>;

    // Listens on `address`, one of the loopback addresses (127.0.0.1 unless given).
    explicit TestHttpServer(Handler handler, const char* address = "127.0.0.1");
    ~TestHttpServer();

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const;
    std::vector<Request> Requests();
    // Called for the body bytes of each connection: a test may hold a reply here.
    std::function<void(size_t chunk)> beforeChunk;
    // How long to wait after a request for bytes that follow it on the same connection (a second
    // request smuggled into the first) before answering; they are kept in `following`.
    int lingerMs = 0;
    // False: the requests are not kept for Requests() (a fuzz target's millions). Set before the
    // first request.
    bool keepRequests = true;

    // A port on 127.0.0.1 with nothing listening (bound, then closed).
    static int ClosedPort();

private:
    void Serve();
    void Answer(int fd);

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::string m_address;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};
