// The command-line arguments of a script run: the root array ARGS, and whether the script's
// function can take them as its parameters.
#include "squirrel/stdlib/sqstdlib.h"

namespace sqstd {

void SetScriptArguments(HSQUIRRELVM v, const std::vector<std::string>& arguments)
{
    sq_pushstring(v, "ARGS", -1);
    sq_newarray(v, 0);
    for (const std::string& argument : arguments) {
        sq_pushstring(v, argument.c_str(), static_cast<SQInteger>(argument.size()));
        sq_arrayappend(v, -2);
    }
    sq_newslot(v, -3, SQFalse);
}

bool TakesArguments(HSQUIRRELVM v, SQInteger idx, size_t count)
{
    SQUnsignedInteger parameters = 0;
    SQUnsignedInteger freeVariables = 0;
    return SQ_SUCCEEDED(sq_getclosureinfo(v, idx, &parameters, &freeVariables)) && parameters == count + 1;
}

} // namespace sqstd
