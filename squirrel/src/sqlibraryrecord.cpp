/*
 * Keeps a process-wide list of native function tables registered into script tables or classes, so
 * it can later be found where a native closure came from. Recording stays off until RecordLibrary
 * sets a relaxed atomic flag; until then RecordLibraryRegistration returns at once. Each
 * registration keeps its target pointer, source file and line, and its name/function entries, and
 * a set of keys drops repeats. FindLibraryOrigin matches a closure by target, name and function
 * pointer, newest registration first.
 */
#include "squirrel/include/sqlibraryrecord.h"

#include <atomic>
#include <set>
#include <tuple>

#include "squirrel/src/sqobject.h"

namespace sq {

namespace {

std::atomic<bool> g_recording{false};

// Written only while recording, which the reference turns on before any machine runs scripts.
std::vector<LibraryRegistration>& Registrations()
{
    static std::vector<LibraryRegistration> registrations;
    return registrations;
}

// The registrations already noted, by table or class, site and entry names: a machine made later
// (a script thread's, a test's next one) repeats the same registrations, which add nothing new.
using Key = std::tuple<const void*, std::string, unsigned, std::string>;
std::set<Key>& Seen()
{
    static std::set<Key> seen;
    return seen;
}

} // namespace

void RecordLibrary() { g_recording.store(true, std::memory_order_relaxed); }

bool RecordingLibrary() { return g_recording.load(std::memory_order_relaxed); }

void RecordLibraryRegistration(const void* target, const SQRegFunction* functions, SQInteger count, const char* file,
                               unsigned line)
{
    if (!RecordingLibrary())
        return;
    LibraryRegistration registration;
    registration.target = target;
    registration.file = file ? file : "";
    registration.line = line;
    std::string names;
    // A negative count means the array ends at the first null name; otherwise exactly count
    // entries are read.
    for (SQInteger i = 0; count < 0 ? functions[i].name != nullptr : i < count; ++i) {
        registration.entries.push_back({functions[i].name, functions[i].f});
        // Names are joined with NUL separators so that the key stays unambiguous: ["ab","c"] gives
        // "ab\0c\0" while ["a","bc"] gives "a\0bc\0".
        names += functions[i].name + std::string(1, '\0');
    }
    // emplace reports false for a key already seen, and only a new key appends a registration.
    if (Seen().emplace(target, registration.file, line, names).second)
        Registrations().push_back(std::move(registration));
}

const std::vector<LibraryRegistration>& LibraryRegistrations() { return Registrations(); }

std::optional<LibraryOrigin> FindLibraryOrigin(const HSQOBJECT& target, const std::string& name, const HSQOBJECT& value)
{
    if (value._type != OT_NATIVECLOSURE)
        return std::nullopt;
    const SQFUNCTION function = value._unVal.pNativeClosure->_function;
    const std::vector<LibraryRegistration>& all = Registrations();
    // Scans backwards, so the latest registration for the same target and name wins.
    for (size_t r = all.size(); r-- > 0;) {
        if (all[r].target != target._unVal.pRefCounted)
            continue;
        for (size_t i = 0; i < all[r].entries.size(); ++i) {
            if (all[r].entries[i].name == name && all[r].entries[i].function == function)
                return LibraryOrigin{&all[r], i};
        }
    }
    return std::nullopt;
}

std::optional<SQInteger> NativeParamsCheck(const HSQOBJECT& value)
{
    if (value._type != OT_NATIVECLOSURE)
        return std::nullopt;
    return value._unVal.pNativeClosure->_nparamscheck;
}

std::optional<SQFUNCTION> NativeFunction(const HSQOBJECT& value)
{
    if (value._type != OT_NATIVECLOSURE)
        return std::nullopt;
    return value._unVal.pNativeClosure->_function;
}

} // namespace sq
