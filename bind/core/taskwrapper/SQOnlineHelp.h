#pragma once
// The script class "OnlineHelp": one static method, "show", which has nothing to show on this
// platform. The class has no script base; constructing it gives an instance with no native.
#include <cstdint>

#include "squirrel/include/squirrel.h"

class SQOnlineHelp {
public:
    static void Register(HSQUIRRELVM v);
    // "show"(page): the page reads as an integer (a float truncated, a bool 0 or 1, else 0).
    static void Show(int32_t page);
};
