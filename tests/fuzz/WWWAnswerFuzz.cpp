// Fuzz target: an answer's raw bytes (status lines, 1xx answers, header blocks, redirects, chunked
// framing and trailers, bodies) as a server writes them, read by the libcurl transport and the
// client (WWWObject) exactly as a game's request reads them: a server of the target's own on
// 127.0.0.1 writes the input after the request and closes, so every line goes through libcurl's
// callbacks into the transport's reading of answers and the client's decisions.
//
// Input: a first line of flags (F: into a download file over an earlier whole one with its side
// file, H: a HEAD request, "-" for none), then the answer's bytes. Every connection of the request
// (a redirect's too) is answered with them. Nothing leaves the machine: the environment's proxy is
// this server, so an address a Location names that is not a loopback one reaches it too.
//
// What must hold whatever the bytes: the request ends with a status or -1 (no exception, no
// crash); no header value the client keeps holds a CR or an LF; a body in memory stays within its
// limit; a download that failed before a byte of its body came leaves the earlier file as it was.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Answers every connection with the bytes of the input being run, then closes it.
class AnswerServer {
public:
    AnswerServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        FuzzRequire(m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                        listen(m_listen, 16) == 0 &&
                        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                    "no listening socket on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        std::thread([this] { Serve(); }).detach(); // lives as long as the process
    }
    int Port() const { return m_port; }
    void SetAnswer(std::string_view answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer.assign(answer);
    }

private:
    void Serve()
    {
        for (;;) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The request, up to its empty line (or a second of silence).
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 1000) <= 0)
                    break;
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard lock(m_mutex);
                answer = m_answer;
            }
            for (size_t sent = 0; sent < answer.size();) {
                const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            shutdown(fd, SHUT_WR);
            close(fd);
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_answer;
};

struct Setup {
    AnswerServer server;
    MCurlHttpTransport transport;
    std::string folder;

    Setup()
    {
        const std::string proxy = "http://127.0.0.1:" + std::to_string(server.Port());
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            setenv(name, proxy.c_str(), 1);
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        std::string pattern = (std::filesystem::temp_directory_path() / "orvek-fuzz-answer-XXXXXX").string();
        FuzzRequire(mkdtemp(pattern.data()) != nullptr, "no temporary folder");
        folder = pattern;
        SetWebDataDirectory(folder + "/");
        SetHttpTransport(&transport);
    }
};

Setup& Once()
{
    static Setup& setup = *new Setup; // the server's thread outlives every input
    return setup;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether every name and value of a header block (name, zero, value, zero, ...) is one line.
bool BlockIsLines(const std::string& block)
{
    return block.find('\r') == std::string::npos && block.find('\n') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    if (newline == std::string_view::npos)
        return 0;
    const std::string_view flags = input.substr(0, newline);
    input.remove_prefix(newline + 1);
    const bool toFile = flags.find('F') != std::string_view::npos;
    const bool head = flags.find('H') != std::string_view::npos;

    Setup& setup = Once();
    setup.server.SetAnswer(input);
    const std::string file = setup.folder + "/d/f.bin";
    const std::string old = "the earlier whole file";
    std::filesystem::remove_all(setup.folder + "/d");
    if (toFile) {
        std::filesystem::create_directories(setup.folder + "/d");
        std::ofstream(file, std::ios::binary) << old;
        std::ofstream(file + ".etag", std::ios::binary) << "\"v1\"";
    }

    WWWObject request;
    request.SetTimeoutSec(1);
    const std::string url = "http://127.0.0.1:" + std::to_string(setup.server.Port()) + "/a";
    const int result = head ? request.Head(url) : request.Get(url, toFile ? "d/f.bin" : "");
    FuzzRequire(result == -1 || (result >= 100 && result <= 999), "a request ended with no status");
    FuzzRequire(BlockIsLines(request.GetRawHeaders()), "a header value holds a line break");
    FuzzRequire(request.GetBody().size() <= WWWObject::kMaxMemoryBody, "a body in memory over the limit");
    FuzzRequire(request.GetProgress().totalSize >= -1, "a size below -1");
    // A request that failed before a body byte came never touched the earlier file.
    if (toFile && result == -1 && request.GetProgress().downloaded == 0)
        FuzzRequire(ReadAll(file) == old, "a download that failed before its body changed the earlier file");
    return 0;
}
