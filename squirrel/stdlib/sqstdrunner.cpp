// The libraries of the stand-alone runner, in one place: the runner registers them, and the
// engine's script reference compares its own library with them.
#include "squirrel/stdlib/sqstdlib.h"

namespace sqstd {

void RegisterRunnerLibraries(HSQUIRRELVM v)
{
    RegisterMathLib(v);
    RegisterStringLib(v);
    SetErrorHandlers(v);
}

} // namespace sqstd
