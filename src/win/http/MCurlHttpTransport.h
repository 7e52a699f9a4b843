#pragma once
// The HTTP transport on libcurl: one easy handle per request, made and cleaned up inside Perform,
// so requests on different threads share nothing.
//
// Rules it adds to every request: only http and https, on redirects too (at most 10 followed, and
// never from https down to http); certificates and host names always checked; "Pragma: no-cache"
// and "Cache-Control: no-cache"; no automatic "Accept:", "Expect:" or "Content-Type:"; an empty user
// agent sends none; loopback addresses never go through a proxy; the connect time-out is the
// request's time-out and a transfer that receives nothing for that long fails.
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
