// End to end: the engine registers "WWW" with the libcurl transport; a packed script encodes a
// text and downloads from a server of the test's own on 127.0.0.1.
#include "tests/host/EngineRunSupport.h"
#include "tests/www/TestHttpServer.h"

namespace {

class WWWEngine : public EngineRun {};

TEST_F(WWWEngine, ScriptDownloadsFromALocalServer)
{
    TestHttpServer server([](const TestHttpServer::Request&) {
        TestHttpServer::Reply reply;
        reply.headers = {{"X-Served-By", "test"}};
        reply.chunks = {"hello from 127.0.0.1"};
        return reply;
    });
    Pack({{"main.nut",
           "local w = WWW();\n"
           "print(\"t:\" + w.encode(\"a b/c\", WWW_ENCODETYPE.URL) + \" \" + w.isCanceled() + \"\\n\");\n"
           "w.startGet(\"" +
               server.Url("/hello") +
               "\");\n"
               "while (w.getRunning()) wait(0);\n"
               "print(\"t:\" + w.getResultStatus() + \" \" + w.getDataString() + \" \" + "
               "w.getHeader(\"x-served-by\") + \"\\n\");\n"}},
         m_key, m_block);
    const RunResult r = Engine(600);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ScriptLines(r.err), "t:a%20b%2Fc true\nt:200 hello from 127.0.0.1 test\n") << r.err;
    EXPECT_EQ(server.Requests().size(), 1u);
}

} // namespace
