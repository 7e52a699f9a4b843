#pragma once
// The process's base script virtual machine, as the binding kit sees it. The script driver
// creates it and hands it over here; every held value and class registration lives on it.
#include "squirrel/include/squirrel.h"

namespace sqobject {

HSQUIRRELVM GetVM();
void SetVM(HSQUIRRELVM vm);

// Set while the machine is being closed: release hooks then delete natives without calling the
// script "destructor" (no script can run on a machine that is going away).
bool IsVMClosing();
void SetVMClosing(bool closing);

} // namespace sqobject
