// Loading scripts from files the way the stand-alone runner does: a file starting with the
// bytes FA FA is a compiled closure, anything else is source text (with an optional UTF-8 or
// UTF-16 byte-order mark).
#pragma once

#include <string>

#include "squirrel/include/squirrel.h"

// Pushes the closure on success. On failure the VM's last error holds the message.
SQRESULT LoadScriptFile(HSQUIRRELVM v, const std::string& path, bool printerror);

// Writes the closure on top of the stack to `path`.
SQRESULT WriteClosureToFile(HSQUIRRELVM v, const std::string& path);
