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

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "src/core/WWWTask/MHttpTransport.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/core/file/MFileSystem.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/www/TestHttpServer.h"

namespace {

// Every connection is answered with the bytes of the input being run, then closed (no bytes: one
// blank, which libcurl reads as no answer as well).
struct Setup {
    std::mutex mutex;
    std::string answer;
    TestHttpServer server{[this](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        std::lock_guard lock(mutex);
        reply.raw = answer.empty() ? std::string(" ") : answer;
        return reply;
    }};
    MCurlHttpTransport transport;
    std::string folder;

    void SetAnswer(std::string_view bytes)
    {
        std::lock_guard lock(mutex);
        answer.assign(bytes);
    }

    Setup()
    {
        server.keepRequests = false;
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
    setup.SetAnswer(input);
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
