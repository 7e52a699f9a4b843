// Loading scripts the way the stand-alone runner does: a file starting with the bytes FA FA is a
// compiled closure, anything else is source text (with an optional UTF-8 or UTF-16 byte-order
// mark). The runner reads and writes the files themselves as every tool does (tools/files).
#pragma once

#include <string>
#include <vector>

#include "squirrel/include/squirrel.h"

// Compiles or reads the bytes of the file `path`. Pushes the closure on success. On failure the
// VM's last error holds the message.
SQRESULT LoadScriptBytes(HSQUIRRELVM v, const std::vector<unsigned char>& data, const std::string& path,
                         bool printerror);

// The closure on top of the stack as the bytes of a closure file.
SQRESULT ClosureBytes(HSQUIRRELVM v, std::vector<unsigned char>* bytes);
