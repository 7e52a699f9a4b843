#include "src/core/psb/PSBFatal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void DefaultFatalHandler(const std::string& message)
{
    std::fwrite(message.data(), 1, message.size(), stdout);
    // The designed texts of some lines end without a line end; the shell's "Aborted" that follows
    // the abort would then be written onto the end of the line.
    if (message.empty() || message.back() != '\n')
        std::fputc('\n', stdout);
    std::fflush(stdout);
    std::abort();
}

std::atomic<PSBFatalHandler> g_fatalHandler{&DefaultFatalHandler};

} // namespace

PSBFatalHandler SetPSBFatalHandler(PSBFatalHandler handler)
{
    return g_fatalHandler.exchange(handler ? handler : &DefaultFatalHandler);
}

void PSBFatal(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);

    g_fatalHandler.load()(message);
    // A handler that returns leaves no sane way to continue.
    std::abort();
}
