// The HTTP module (built as orvek-http.so, loaded by MCurlHttpTransport.cpp): the transport on
// libcurl, one easy handle per request, made and cleaned up inside the call, so requests on
// different threads share nothing. The rules it adds to every request are MCurlHttpTransport.h's.
#include "src/win/http/HttpModule.h"

#include <curl/curl.h>

#include "src/core/base/MTextEncoding.h"
#include "src/win/http/MHttpAnswerLines.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

namespace {

// The name of a "Name: value" line, lower-cased.
std::string LowerHeaderName(std::string_view line) { return AsciiLower(line.substr(0, line.find(':'))); }

// What one request's callbacks share.
struct Transfer {
    CURL* curl = nullptr;
    MHttpResponseHandler* handler = nullptr;
    MHttpAnswerLines lines;     // the answers' lines read so far
    bool secureSeen = false;    // a hop of this request went over https
    bool delivered = false;     // the final response went to the handler
    bool refused = false;       // the handler or a rule stopped the request
    const char* rule = nullptr; // the rule that stopped it, when it was not the handler

    // Hands the final answer over once, before the first body byte, with what libcurl read of it:
    // the status it acts on and the length it frames the body by. Only once its header block has
    // ended: libcurl reads a connection closed inside the header lines as an answer with no body.
    bool Deliver()
    {
        if (delivered)
            return !refused;
        delivered = true;
        if (!lines.Ended()) {
            Stop("the answer ended inside its header lines");
            return false;
        }
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
            length = -1;
        if (!handler->OnResponse(static_cast<int>(status), lines.Headers(), static_cast<int64_t>(length)))
            refused = true;
        return !refused;
    }
    // What libcurl has read when it hands over a header line.
    MHttpAnswerLines::Reading LibraryReading() const
    {
        MHttpAnswerLines::Reading reading;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reading.status);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &reading.redirects);
        return reading;
    }
    // Stops the request for a rule of the transport's; the count libcurl reads as a failure.
    size_t Stop(const char* why)
    {
        refused = true;
        if (rule == nullptr)
            rule = why;
        return 0;
    }
    size_t HeaderLine(std::string_view line)
    {
        switch (lines.Take(line, LibraryReading())) {
        case MHttpAnswerLines::Step::kStatus: {
            // A new response (the first, or one after an interim answer or a redirect). A hop from
            // https back to plain http is refused, whatever happened in between.
            const char* url = nullptr;
            curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
            const bool secure = url != nullptr && StartsWithNoCase(url, "https:");
            if (secureSeen && !secure)
                return Stop("a redirect from https to http is refused");
            secureSeen = secureSeen || secure;
            return line.size();
        }
        case MHttpAnswerLines::Step::kTooLong:
            return Stop("the answer's header lines are longer than 512 KiB together");
        case MHttpAnswerLines::Step::kReadApart:
            return Stop("the answer's status line reads otherwise here than to libcurl");
        default: return line.size();
        }
    }
    size_t BodyData(const char* data, size_t length)
    {
        if (!Deliver())
            return 0;
        if (!handler->OnBody(reinterpret_cast<const uint8_t*>(data), length)) {
            refused = true;
            return 0;
        }
        return length;
    }
    // What a callback that failed inside tells libcurl: no exception of ours ever crosses its frames.
    size_t Failed(const std::exception_ptr& error)
    {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            return Stop("there is no memory for the answer");
        } catch (...) {
            return Stop("the answer could not be read");
        }
    }
};

// libcurl's callbacks: each turns whatever it meets (a refusal of ours, no memory) into the count
// or the value libcurl reads as a failure, and the request ends with the rule's line.
size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) noexcept
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        return t.HeaderLine(std::string_view(data, size * count));
    } catch (...) {
        return t.Failed(std::current_exception());
    }
}

size_t OnBodyData(char* data, size_t size, size_t count, void* user) noexcept
{
    auto& t = *static_cast<Transfer*>(user);
    try {
        return t.BodyData(data, size * count);
    } catch (...) {
        return t.Failed(std::current_exception());
    }
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    const auto& t = *static_cast<Transfer*>(user);
    try {
        return t.handler->IsCancelRequested() ? 1 : 0;
    } catch (...) {
        return 1; // a handler that cannot say stops the request
    }
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

curl_slist* AppendLine(curl_slist* list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list, line.c_str());
    return grown != nullptr ? grown : list;
}

// Our own lines first, each only when the caller has not given that header.
std::unique_ptr<curl_slist, SlistDeleter> BuildHeaderList(const MHttpRequest& request)
{
    auto callerHas = [&](std::string_view lowerName) {
        for (const std::string& line : request.headers) {
            if (LowerHeaderName(line) == lowerName)
                return true;
        }
        return false;
    };
    curl_slist* list = nullptr;
    if (!callerHas("pragma"))
        list = AppendLine(list, "Pragma: no-cache");
    if (!callerHas("cache-control"))
        list = AppendLine(list, "Cache-Control: no-cache");
    // An empty value tells libcurl not to send the header it would add by itself.
    if (!callerHas("accept"))
        list = AppendLine(list, "Accept:");
    if (!callerHas("expect"))
        list = AppendLine(list, "Expect:");
    if (request.method == "POST" && !callerHas("content-type"))
        list = AppendLine(list, "Content-Type:");
    for (const std::string& line : request.headers)
        list = AppendLine(list, line);
    return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

std::string ProxyBypassList()
{
    std::string list = "localhost,127.0.0.1,::1";
    const char* environment = std::getenv("no_proxy");
    if (environment == nullptr || environment[0] == '\0')
        environment = std::getenv("NO_PROXY");
    if (environment == nullptr || environment[0] == '\0')
        return list;
    if (std::string_view(environment) == "*")
        return environment; // libcurl takes "*" for every host only as the whole list
    return list.append(",").append(environment);
}

bool Fails(MHttpResponseHandler& handler, const char* reason)
{
    handler.OnFailure(reason);
    return false;
}

bool Perform(const MHttpRequest& request, MHttpResponseHandler& handler, const char* caBundle)
{
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy)
        return Fails(handler, "libcurl cannot start a request");
    CURL* curl = easy.get();
    Transfer transfer;
    transfer.curl = curl;
    transfer.handler = &handler;
    const bool secureStart = StartsWithNoCase(request.url, "https:");
    if (!secureStart && !StartsWithNoCase(request.url, "http:"))
        return Fails(handler, "the scheme is not http or https");
    // libcurl's own account of a failure, which names the host, the port or the certificate.
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    const long timeout = request.timeoutSec > 0 ? request.timeoutSec : 1;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secureStart ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (caBundle != nullptr && caBundle[0] != '\0')
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle);
    // The proxy is the environment's (http_proxy, https_proxy, ALL_PROXY: the player's own system
    // setting); loopback addresses never go through it, nor what the environment's no_proxy names,
    // which setting the list here would otherwise replace.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, ProxyBypassList().c_str());
    // Nothing of libcurl's own reaches another file or address than the request's: no credentials
    // from ~/.netrc, none carried to another host on a redirect, no HSTS cache (whose file would
    // also turn a later address to https). The cookie engine and the alt-svc cache (whose entries
    // would send a later request to another host or port) stay off, as libcurl keeps them until
    // asked: setting the alt-svc control at all, even to nothing, would turn that cache on.
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt(curl, CURLOPT_HSTS_CTRL, 0L);
    curl_easy_setopt(curl, CURLOPT_AUTOREFERER, 0L);
    // Nothing is decoded on the client's behalf but the chunked framing: no content coding (none is
    // asked for, and a Content-Encoding is handed over as sent), and no other transfer coding,
    // which libcurl would otherwise decode unasked (a gzip answer of a megabyte to a gigabyte); the
    // client refuses an answer in one (RefusedTransferCoding). Left off: asking for a transfer
    // coding at all.
    curl_easy_setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(curl, CURLOPT_TRANSFER_ENCODING, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
    if (!request.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());

    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        // Sent from the request's own bytes, which outlive the transfer: no copy of a large body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        return Fails(handler, "the method is not HEAD, GET or POST");
    }
    const auto headers = BuildHeaderList(request);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    // The answer of a proxy to CONNECT is the proxy's, no header of the server's answer.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBodyData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    if (transfer.rule != nullptr)
        return Fails(handler, transfer.rule);
    if (transfer.refused)
        return false; // the handler said why
    if (code != CURLE_OK)
        return Fails(handler, reason[0] != '\0' ? reason : curl_easy_strerror(code));
    // A response without a body (HEAD, an empty 200) is handed over here, once its header block
    // has ended.
    if (!transfer.Deliver())
        return transfer.rule != nullptr ? Fails(handler, transfer.rule) : false;
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const HttpModuleApi* orvek_http_module()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    static const HttpModuleApi api{kHttpModuleVersion, &Perform};
    return &api;
}
