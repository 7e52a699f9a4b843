#pragma once
// A part of the engine built as a library of its own (orvek-<name>.so) and loaded with dlopen on
// first use, so that the long chains of libraries some back-ends need (FFmpeg's codecs, libcurl's
// network and TLS stack) are neither mapped nor relocated at start, and, where the module allows
// it, unloaded a while after nothing made by it is left. (Some libraries keep a little memory from
// their start for good: each reload after an unload leaves that much behind.)
//
// The module is looked for beside the executable (where an installation puts it), then where the
// build wrote it. Its one entry point returns a table of functions whose first field is the
// version it was built with (a uint32_t); a module of another build is refused. When it cannot be
// loaded (missing, a library it needs is missing, no entry point, another version), the first use
// writes one line to the log saying why, every use gets null, and the engine runs on without what
// the module offers.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class MLoadableModule {
public:
    struct Spec {
        std::string fileName;  // looked for beside the executable
        std::string buildPath; // then here (empty: nowhere else)
        std::string entry;     // the entry point's symbol
        // Calls the entry point found under `entry` (cast to its own type) and returns its table.
        const void* (*enter)(void* entry) = nullptr;
        uint32_t version = 0; // the table's first field must hold this
        // What goes without the module, as the log line says it: "orvek: <unavailable> cannot be
        // loaded (<why>)".
        std::string unavailable;
        void (*loaded)() = nullptr; // called once the module is loaded (may be null)
        // How long the module stays loaded once nothing uses it; kKeep: never unloaded.
        std::chrono::milliseconds linger = std::chrono::seconds(3);
    };
    static constexpr std::chrono::milliseconds kKeep = std::chrono::milliseconds::max();

    explicit MLoadableModule(Spec spec);
    // Not destroyed while the process runs: a hold may be given back late at exit.
    ~MLoadableModule() = delete;
    MLoadableModule(const MLoadableModule&) = delete;
    MLoadableModule& operator=(const MLoadableModule&) = delete;

    // The module's table, loaded if need be; null when it cannot be loaded. The module stays
    // loaded while any returned pointer (or a copy) is alive.
    std::shared_ptr<const void> Acquire();
    template <class Api>
    std::shared_ptr<const Api> Acquire()
    {
        return std::static_pointer_cast<const Api>(Acquire());
    }

    // How long the module stays loaded once nothing uses it (0: unloaded at once). An unused
    // module already idle that long is unloaded now.
    void SetLinger(std::chrono::milliseconds linger);
    // Looks for the module at `path` only from now on (empty: the usual places), and forgets an
    // earlier failure to load it. For tests; the module must not be in use.
    void SetPath(const std::string& path);
    // Whether the module is loaded now (for tests).
    bool IsLoaded();

private:
    struct State;
    State* m_state; // never freed, as the object itself
};
