#include "tests/www/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

bool SendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int BindLoopback(int& port, const char* host = "127.0.0.1")
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, host, &address.sin_addr);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

TestHttpServer::TestHttpServer(Handler handler, const char* address) : m_handler(std::move(handler)), m_address(address)
{
    m_listen = BindLoopback(m_port, address);
    if (m_listen >= 0 && listen(m_listen, 16) == 0)
        m_thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer()
{
    m_stop.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
}

int TestHttpServer::ClosedPort()
{
    int port = 0;
    const int fd = BindLoopback(port);
    if (fd >= 0)
        close(fd);
    return port;
}

std::string TestHttpServer::Url(const std::string& path) const
{
    return "http://" + m_address + ":" + std::to_string(m_port) + path;
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TestHttpServer::Serve()
{
    while (!m_stop.load()) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Answer(fd);
        close(fd);
    }
}

void TestHttpServer::Answer(int fd)
{
    std::string data;
    char buffer[4096];
    size_t headerEnd = std::string::npos;
    auto readMore = [&](int waitMs = 5000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0)
            return false;
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
        return true;
    };
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore())
            return;
    }
    Request request;
    const std::string head = data.substr(0, headerEnd);
    size_t lineStart = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineStart);
    const size_t space1 = requestLine.find(' ');
    const size_t space2 = requestLine.find(' ', space1 + 1);
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    while (lineStart != std::string::npos) {
        const size_t next = head.find("\r\n", lineStart + 2);
        const std::string line =
            head.substr(lineStart + 2, next == std::string::npos ? std::string::npos : next - lineStart - 2);
        request.headerLines.push_back(line);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            const size_t valueStart = line.find_first_not_of(' ', colon + 1);
            request.header[Lower(line.substr(0, colon))] =
                valueStart == std::string::npos ? std::string() : line.substr(valueStart);
        }
        lineStart = next;
    }
    const auto length = request.header.find("content-length");
    const size_t bodyLength = length == request.header.end() ? 0 : std::stoul(length->second);
    while (data.size() < headerEnd + 4 + bodyLength) {
        if (!readMore())
            return;
    }
    request.body = data.substr(headerEnd + 4, bodyLength);
    if (lingerMs > 0) {
        while (readMore(lingerMs)) {}
    }
    request.following = data.substr(headerEnd + 4 + bodyLength);
    if (keepRequests) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }

    const Reply reply = m_handler(request);
    // Until the client goes away (or the server stops).
    auto holdUntilTheClientLeaves = [&] {
        while (!m_stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && recv(fd, buffer, sizeof(buffer), 0) <= 0)
                return;
        }
    };
    if (reply.silent) {
        holdUntilTheClientLeaves();
        return;
    }
    if (!reply.raw.empty()) {
        if (SendAll(fd, reply.raw))
            shutdown(fd, SHUT_WR);
        return;
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    size_t total = 0;
    for (const std::string& chunk : reply.chunks)
        total += chunk.size();
    for (const auto& [name, value] : reply.headers)
        response += name + ": " + value + "\r\n";
    if (reply.declaredLength >= 0)
        response += "Content-Length: " + std::to_string(reply.declaredLength) + "\r\n";
    else if (reply.contentLength)
        response += "Content-Length: " + std::to_string(total) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (!SendAll(fd, response))
        return;
    if (reply.stall) {
        holdUntilTheClientLeaves();
        return;
    }
    if (request.method == "HEAD")
        return;
    for (size_t i = 0; i < reply.chunks.size(); ++i) {
        if (beforeChunk)
            beforeChunk(i);
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        if (!SendAll(fd, reply.chunks[i]))
            return;
    }
    if (reply.trickleMs > 0) {
        // One byte at a time, as a server that keeps a transfer alive at a crawl does.
        while (!m_stop.load()) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, reply.trickleMs) > 0 && recv(fd, buffer, sizeof(buffer), 0) <= 0)
                return; // the client left
            if (!SendAll(fd, "x"))
                return;
        }
        return;
    }
    shutdown(fd, SHUT_WR);
}
