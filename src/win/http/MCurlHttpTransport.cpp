/*
 * Sends each HTTP request through a module loaded on first use. Perform takes a hold on the
 * module's function table for the length of the call and passes the request, the handler and the
 * certificate bundle to it. When the module cannot be loaded, the handler gets a failure instead.
 */
#include "src/win/http/MCurlHttpTransport.h"

#include "src/win/http/HttpModule.h"
#include "src/win/module/MLoadableModule.h"

namespace {

MLoadableModule& Module()
{
    // Kept once loaded: libcurl and the TLS library it sets up stay initialised for the process.
    static MLoadableModule& module = *new MLoadableModule({
        .fileName = "orvek-http.so",
#ifdef ORVEK_HTTP_MODULE_BUILD_PATH
        .buildPath = ORVEK_HTTP_MODULE_BUILD_PATH,
#endif
        .entry = kHttpModuleEntry,
        .enter = [](void* entry) -> const void* { return reinterpret_cast<HttpModuleEntry>(entry)(); },
        .version = kHttpModuleVersion,
        .unavailable = "HTTP requests cannot be made: the HTTP module",
        .linger = MLoadableModule::kKeep,
    });
    return module;
}

} // namespace

MCurlHttpTransport::MCurlHttpTransport() = default;

MCurlHttpTransport::~MCurlHttpTransport() = default;

bool MCurlHttpTransport::Perform(const MHttpRequest& request, MHttpResponseHandler& handler)
{
    // The returned pointer holds the module until this call returns; its release runs after
    // perform.
    const std::shared_ptr<const HttpModuleApi> module = Module().Acquire<HttpModuleApi>();
    if (!module) {
        handler.OnFailure("the HTTP module is not loaded");
        return false;
    }
    // With no bundle set, this passes an empty string, and the module checks against the system's
    // certificates.
    return module->perform(request, handler, m_caBundle.c_str());
}

void InstallCurlHttpTransport()
{
    static MCurlHttpTransport transport;
    SetHttpTransport(&transport);
}

void SetHttpModulePath(const std::string& path) { Module().SetPath(path); }

bool IsHttpModuleLoaded() { return Module().IsLoaded(); }
