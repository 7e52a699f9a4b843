// State shared by a VM and all the threads made from it: interned strings, registry, constants,
// default delegates, metamethod names, print/compiler handlers and the collector chain.
#pragma once

#include <vector>

#include "squirrel/src/sqobject.h"

namespace sq {

// The script error of every allocation the runtime cannot make for a script: an array, a string
// or a table grown past what the machine gives, or a size no script block can have.
constexpr const SQChar* kNotEnoughMemory = "not enough memory";

struct SQStringTable {
    SQString** _strings = nullptr;
    SQUnsignedInteger _numofslots = 0;
    SQUnsignedInteger _slotused = 0;
    SQSharedState* _state = nullptr;
    explicit SQStringTable(SQSharedState* ss);
    ~SQStringTable();
    SQString* Add(const SQChar* s, SQInteger len);
    // A string written in place: NewString gives one of `len` bytes (and its terminator) outside
    // the table, for the caller to fill; Intern then puts it in the table, or frees it and gives
    // the string of the same text the table already holds. Each may throw std::bad_alloc, Intern
    // having freed the string; the table is then as it was.
    SQString* NewString(SQInteger len);
    SQString* Intern(SQString* made);
    void Remove(SQString* s);

private:
    void Resize(SQUnsignedInteger size);
    SQString* Find(const SQChar* s, SQInteger len, SQHash hash) const;
    void Link(SQString* t, SQHash hash);
    static void Free(SQString* s);
};

struct SQSharedState {
    SQSharedState();
    ~SQSharedState();
    void Init(); // creates the tables and delegates (needs a constructed state)

    SQStringTable* _stringtable = nullptr;
    SQCollectable* _gc_chain = nullptr;
    // Objects released while another is being destroyed, the next to destroy on top, linked
    // through SQCollectable::_next (see SQCollectable); `_releasing` while the loop that
    // empties it runs.
    SQCollectable* _releasequeue = nullptr;
    bool _releasing = false;
    SQObjectPtr _registry;
    SQObjectPtr _consts;
    SQObjectPtr _metamethodsmap; // name -> index
    SQObjectPtr _metamethodnames[MT_LAST];
    SQObjectPtr _refs_table;     // host-held references: object -> count
    SQObjectPtr _constructoridx; // "constructor"
    SQObjectPtr _typenames[17];  // interned names of the raw types, by bit index
    // The error of an allocation the runtime could not make for a script, made up front so that
    // raising it needs no memory.
    SQObjectPtr _notenoughmemory;

    SQObjectPtr _table_default_delegate;
    SQObjectPtr _array_default_delegate;
    SQObjectPtr _string_default_delegate;
    SQObjectPtr _number_default_delegate;
    SQObjectPtr _generator_default_delegate;
    SQObjectPtr _closure_default_delegate;
    SQObjectPtr _thread_default_delegate;
    SQObjectPtr _class_default_delegate;
    SQObjectPtr _instance_default_delegate;
    SQObjectPtr _weakref_default_delegate;

    // The array the host watches (sq_watcharray), with its hook: the array is marked (its
    // `_watched`) while it is this one, and is not counted here, as its end ends the watch.
    SQArray* _watchedarray = nullptr;
    SQARRAYSTOREHOOK _arraystorehook = nullptr;
    SQUserPointer _arraystoreuser = nullptr;
    // Watches `array` with `hook` (null for either: watches none), ending the watch of the one
    // watched before.
    void WatchArray(SQArray* array, SQARRAYSTOREHOOK hook, SQUserPointer user);

    SQPRINTFUNCTION _printfunc = nullptr;
    SQPRINTFUNCTION _errorfunc = nullptr; // error output channel of the engine
    SQCOMPILERERROR _compilererrorhandler = nullptr;
    bool _debuginfo = false;
    bool _notifyallexceptions = false;
    SQVM* _root_vm = nullptr;
    // Last version given to a table (SQTable::_version).
    uint64_t _tableversion = 0;

    std::vector<SQChar> _scratchpad;
    SQChar* GetScratchPad(SQInteger size);

    // Metamethod index of a name, or -1.
    SQInteger GetMetaMethodIdxByName(const SQObjectPtr& name);
    // Runs the cycle collector; returns the number of objects freed.
    SQInteger CollectGarbage(SQVM* vm);
    // Frees everything still alive (used when the state closes).
    void FreeAll();
    // Destroys every object in the release list, and those their destruction releases, in turn.
    void DestroyReleased();
    const SQObjectPtr& TypeName(SQObjectType t);
};

#define _ss(vm) ((vm)->_sharedstate)

// Parses a parameter type mask ("n|b", "tsa", ...) into one bit mask per parameter.
bool CompileTypemask(std::vector<SQInteger>& res, const SQChar* typemask);
// A table of native closures (used for the default delegates and the base library); the script
// reference notes the caller's file and line (sqlibraryrecord.h).
SQTable* CreateDefaultDelegate(SQSharedState* ss, const SQRegFunction* funcz, const char* file = __builtin_FILE(),
                               unsigned line = __builtin_LINE());
// Fills the default delegates of the shared state (defined with the base library).
void RegisterDefaultDelegates(SQSharedState* ss);

} // namespace sq
