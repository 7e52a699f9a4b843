#pragma once
// The HTTP transport on libcurl: one easy handle per request, made and cleaned up inside Perform,
// so requests on different threads share nothing. The libcurl side is a module, orvek-http.so
// (HttpModule.h), loaded when the first request is made and kept from then on: a game that makes
// no request does not load libcurl and its chain of libraries. When the module cannot be loaded
// (missing, or a library it needs is missing), the first request writes one line to the log
// saying why, and every request fails as one to a closed port does; the game runs on.
//
// Rules it adds to every request: only http and https, on redirects too (at most 10 followed, and
// never from https down to http); certificates and host names always checked; "Pragma: no-cache"
// and "Cache-Control: no-cache"; no automatic "Accept:", "Expect:" or "Content-Type:"; an empty user
// agent sends none; the proxy is the one the environment names (the player's system setting),
// which loopback addresses and the hosts of the environment's no_proxy never go through; the
// connect time-out is the request's time-out and a transfer that receives less than a byte a
// second for that long fails. libcurl opens nothing of its own: no ~/.netrc, no cookie file or
// cookie engine, no HSTS or alt-svc cache (so no later request is turned to another scheme, host
// or port), and no credentials or Authorization and Cookie headers carried to another host by a
// redirect. Nothing is decoded on the client's behalf but chunked framing: no content coding, and
// a body in any other transfer coding is handed over as sent (the client refuses it); the header
// lines of one response are at most 512 KiB together.
//
// InstallCurlHttpTransport() puts it in place at start-up (the game host does).

#include <string>

#include "src/core/WWWTask/MHttpTransport.h"

class MCurlHttpTransport final : public MHttpTransport {
public:
    MCurlHttpTransport();
    ~MCurlHttpTransport() override;

    bool Perform(const MHttpRequest& request, MHttpResponseHandler& handler) override;

    // Tests only: certificates are checked against this bundle instead of the system's.
    void SetCertificateBundle(const std::string& path) { m_caBundle = path; }

private:
    std::string m_caBundle;
};

// Makes the libcurl transport the one the HTTP client uses (start-up).
void InstallCurlHttpTransport();

// Looks for the HTTP module at `path` only from now on (empty: beside the executable, then where
// the build wrote it), and forgets an earlier failure to load it. For tests.
void SetHttpModulePath(const std::string& path);
// Whether the HTTP module is loaded now (for tests).
bool IsHttpModuleLoaded();
