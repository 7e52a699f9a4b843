#pragma once
// What the engine and its HTTP module (orvek-http.so) share. The module holds the transport on
// libcurl, whose dependencies (TLS, SSH, LDAP, Kerberos, HTTP/2, IDN...) would otherwise be mapped
// and relocated at every start, though most games never make a request. The engine loads it when
// the first request is made (MCurlHttpTransport.h) and keeps it from then on.
//
// The module links no library of the engine (the text helpers it needs are compiled into it):
// the request and the handler cross as they are.
#include <cstdint>

#include "src/core/WWWTask/MHttpTransport.h"

// Raised whenever HttpModuleApi or a type passed through it changes, so that a module of another
// build is refused instead of called.
inline constexpr uint32_t kHttpModuleVersion = 3;
inline constexpr const char* kHttpModuleEntry = "orvek_http_module";

struct HttpModuleApi {
    uint32_t version;
    // Carries out one request as MHttpTransport::Perform does; certificates are checked against
    // `caBundle` when it is not empty, else against the system's.
    bool (*perform)(const MHttpRequest& request, MHttpResponseHandler& handler, const char* caBundle);
};

// The module's one entry point.
extern "C" const HttpModuleApi* orvek_http_module();
using HttpModuleEntry = const HttpModuleApi* (*)();
