// Certificates are always checked: a self-signed server on 127.0.0.1 (its certificate made by the
// test with the openssl tool) fails with the system's authorities, passes when the test names its
// certificate as the authority, and a redirect from it down to plain http fails either way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/core/WWWTask/WWWTask.h"
#include "src/core/WWWTask/WWWObject.h"
#include "src/win/http/MCurlHttpTransport.h"
#include "tests/www/TestHttpServer.h"
#include "tests/www/WWWTestSupport.h"

extern char** environ;

namespace {

// Starts a program found in PATH; its standard output goes to `outFd` when that is not -1.
pid_t Start(const std::vector<std::string>& argv, int outFd)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitExit(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WWWTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cert = m_web.Path("cert.pem");
        m_key = m_web.Path("key.pem");
        const pid_t maker =
            Start({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_key, "-out", m_cert,
                   "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
                  -1);
        ASSERT_GT(maker, 0);
        ASSERT_EQ(WaitExit(maker), 0);
    }
    void TearDown() override
    {
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            WaitExit(m_server);
        }
        EXPECT_TRUE(WWWDoMethodTask::WaitForReleasedRequests(30000));
        SetHttpTransport(nullptr);
    }
    // Starts the HTTPS server; returns its port.
    int StartServer(const std::string& redirect)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return 0;
        m_server = Start({"python3", ORVEK_SOURCE_DIR "/tests/www/tls_server.py", m_cert, m_key, redirect}, fds[1]);
        close(fds[1]);
        std::string line;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        close(fds[0]);
        return line.empty() ? 0 : std::stoi(line);
    }

    WebDataFolder m_web;
    std::string m_cert;
    std::string m_key;
    pid_t m_server = -1;
};

TEST_F(WWWTls, CertificatesAreChecked)
{
    TestHttpServer plain([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.chunks = {"plain"};
        return reply;
    });
    const int port = StartServer(plain.Url("/landed"));
    ASSERT_GT(port, 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);

    MCurlHttpTransport system;
    SetHttpTransport(&system);
    WWWObject untrusted;
    EXPECT_EQ(untrusted.Get(base + "/", ""), -1);

    MCurlHttpTransport trusting;
    trusting.SetCertificateBundle(m_cert);
    SetHttpTransport(&trusting);
    WWWObject trusted;
    EXPECT_EQ(trusted.Get(base + "/", ""), 200);
    EXPECT_EQ(trusted.GetBody(), "secure");

    WWWObject downgraded;
    EXPECT_EQ(downgraded.Get(base + "/down", ""), -1);
    EXPECT_TRUE(plain.Requests().empty());
}

} // namespace
