// Where the functions of the script language's library were registered, for the engine's script
// reference: it lists the library from the machine itself and reads each function's description
// beside its registration in the sources.
//
// Nothing is kept until RecordLibrary() is called, which must happen before the machine is opened
// (the default delegates are made then). From then on every registration table that the runtime,
// its standard libraries or the engine's language layer puts into a table or class is noted: the
// table or class it went into, the names and natives of its entries, and the source file and line
// of the registration.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "squirrel/include/squirrel.h"

namespace sq {

struct LibraryRegistration {
    struct Entry {
        std::string name;
        SQFUNCTION function = nullptr;
    };
    const void* target = nullptr; // the table or class the functions went into
    std::vector<Entry> entries;   // the registration table's entries, in order
    std::string file;             // the source of the registration, as compiled
    unsigned line = 0;            // the line of the registration call
};

void RecordLibrary();
bool RecordingLibrary();
// Notes `count` entries of `functions` (count < 0: up to the entry with a null name) put into
// `target`; does nothing while recording is off.
void RecordLibraryRegistration(const void* target, const SQRegFunction* functions, SQInteger count, const char* file,
                               unsigned line);
// The registrations noted so far, oldest first.
const std::vector<LibraryRegistration>& LibraryRegistrations();

// The registration that made the slot `name` of `target` (a table or class) hold `value`: the latest
// one into that table or class with an entry of that name and that native. Nothing for a value that
// no registration table made (a plain value, or a native copied in under another name).
struct LibraryOrigin {
    const LibraryRegistration* registration = nullptr;
    size_t index = 0; // of the entry
};
std::optional<LibraryOrigin> FindLibraryOrigin(const HSQOBJECT& target, const std::string& name,
                                               const HSQOBJECT& value);

// The parameter check of a native function (the number of parameters with `this`, negative for
// "at least", 0 for none); nothing for other values.
std::optional<SQInteger> NativeParamsCheck(const HSQOBJECT& value);
// The C function of a native function; nothing for other values. Two machines' natives that
// share it are the same function of the library.
std::optional<SQFUNCTION> NativeFunction(const HSQOBJECT& value);

} // namespace sq
