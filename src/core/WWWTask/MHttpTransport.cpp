/*
 * Keeps the installed transport behind a file-local pointer and falls back to a local transport
 * that fails every request. The scripted fake records each request under its mutex and takes the
 * next queued answer. It then drives the handler in order: OnResponse with the Content-Length
 * framing, then each chunk, with cancellation checked before each.
 */
#include "src/core/WWWTask/MHttpTransport.h"

#include "src/core/WWWTask/WWWAnswer.h"

namespace {

class MNoHttpTransport final : public MHttpTransport {
public:
    bool Perform(const MHttpRequest&, MHttpResponseHandler& handler) override
    {
        handler.OnFailure("no HTTP transport is installed");
        return false;
    }
};

MHttpTransport* g_transport = nullptr;

} // namespace

MHttpTransport& GetHttpTransport()
{
    static MNoHttpTransport none;
    // A null pointer, never set or reset by SetHttpTransport(nullptr), yields the failing
    // transport, so callers always get a reference.
    return g_transport != nullptr ? *g_transport : none;
}

void SetHttpTransport(MHttpTransport* transport) { g_transport = transport; }

void MFakeHttpTransport::Push(Response response)
{
    std::lock_guard lock(m_mutex);
    m_responses.push_back(std::move(response));
}

std::vector<MHttpRequest> MFakeHttpTransport::Requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int64_t MFakeHttpTransport::FramedLength(const std::vector<MHttpHeader>& headers)
{
    int64_t length = -1;
    // Conflicting lines such as "5" and "7" give -1; a Transfer-Encoding line also gives -1, since
    // ReadStatedLength reports it with length -1.
    return WWWAnswer::ReadStatedLength(headers, length) ? length : -1;
}

bool MFakeHttpTransport::Perform(const MHttpRequest& request, MHttpResponseHandler& handler)
{
    Response response;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        if (m_responses.empty()) {
            handler.OnFailure("no answer is queued (scripted)");
            return false;
        }
        response = std::move(m_responses.front());
        m_responses.pop_front();
    }
    if (!response.connects) {
        handler.OnFailure(kNoConnection);
        return false;
    }
    if (handler.IsCancelRequested())
        return false;
    if (!handler.OnResponse(response.status, response.headers, FramedLength(response.headers)))
        return false;
    // A HEAD answer ends after its header block, so no scripted chunk is delivered.
    if (request.method == "HEAD")
        return true;
    for (size_t i = 0; i < response.chunks.size(); ++i) {
        // This runs before the cancel check, so a test holding the transfer here can request
        // cancellation and stop this very chunk.
        if (beforeChunk)
            beforeChunk(i);
        if (handler.IsCancelRequested())
            return false;
        const std::string& chunk = response.chunks[i];
        if (!handler.OnBody(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()))
            return false;
    }
    return true;
}
