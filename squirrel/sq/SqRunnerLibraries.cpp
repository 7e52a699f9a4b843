#include "squirrel/sq/SqRunnerLibraries.h"

#include "squirrel/stdlib/sqstdlib.h"

void RegisterRunnerLibraries(HSQUIRRELVM v)
{
    // The stock libraries, as the stand-alone interpreter offers them.
    sqstd::RegisterMathLib(v);
    sqstd::RegisterStringLib(v);
    sqstd::SetErrorHandlers(v);
}
