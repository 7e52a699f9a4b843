// Shared state: string interning, metamethod names, default delegates and the cycle collector.
#include "squirrel/src/sqstate.h"

#include <cstdlib>
#include <new>

#include "squirrel/include/sqlibraryrecord.h"
#include "squirrel/src/sqvm.h"

namespace sq {

// ---------------------------------------------------------------------------------------------
SQStringTable::SQStringTable(SQSharedState* ss) : _state(ss) { Resize(256); }

// Frees every string still linked in any bucket, then the bucket array itself.
SQStringTable::~SQStringTable()
{
    for (SQUnsignedInteger i = 0; i < _numofslots; i++) {
        SQString* s = _strings[i];
        while (s) {
            // The successor is read before Free, because Free destroys `s` and with it `_next`.
            SQString* next = s->_next;
            Free(s);
            s = next;
        }
    }
    delete[] _strings;
}

// A bucket is `hash & (size - 1)`, so `size` must be a power of two; the constructor starts at 256
// and Add doubles. Strings are relinked, not copied, so pointers to them stay valid. Example: hash
// 0x1334 sits in bucket 0x34 of 256 and moves to bucket 0x134 of 512. The new array is allocated
// before anything is touched, so a throwing `new` leaves the old table whole.
void SQStringTable::Resize(SQUnsignedInteger size)
{
    SQString** old = _strings;
    SQUnsignedInteger oldsize = _numofslots;
    _strings = new SQString*[size]();
    _numofslots = size;
    for (SQUnsignedInteger i = 0; i < oldsize; i++) {
        SQString* p = old[i];
        while (p) {
            SQString* next = p->_next;
            SQHash h = p->_hash & (size - 1);
            p->_next = _strings[h];
            _strings[h] = p;
            p = next;
        }
    }
    delete[] old;
}

// Hash, then length, then bytes are compared; the exact length check lets strings with embedded
// zeros match only their own text.
SQString* SQStringTable::Find(const SQChar* s, SQInteger len, SQHash hash) const
{
    for (SQString* t = _strings[hash & (_numofslots - 1)]; t; t = t->_next) {
        if (t->_hash == hash && t->_len == len && memcmp(s, t->_val, (size_t)len) == 0)
            return t;
    }
    return nullptr;
}

// One block holds the header and the text. The terminator is written at `_val[len]`, and the rest
// is left for the caller. The string is neither hashed nor linked until Intern.
SQString* SQStringTable::NewString(SQInteger len)
{
    // operator new, as every other allocation of the runtime: a failure throws std::bad_alloc.
    void* mem = ::operator new(sizeof(SQString) + (size_t)len);
    SQString* t = new (mem) SQString();
    t->_sharedstate = _state;
    t->_len = len;
    t->_val[len] = 0;
    return t;
}

// Undoes NewString's placement new and raw `operator new`: an explicit destructor call, then raw
// `operator delete`.
void SQStringTable::Free(SQString* s)
{
    s->~SQString();
    ::operator delete(s);
}

// Pushes on the head of the bucket. `_slotused` counts strings, not occupied buckets, so Add keeps
// the count at or below the bucket count.
void SQStringTable::Link(SQString* t, SQHash hash)
{
    t->_hash = hash;
    SQHash h = hash & (_numofslots - 1);
    t->_next = _strings[h];
    _strings[h] = t;
    _slotused++;
}

// Each text is stored once: an equal string already in the table is returned instead of a new one.
SQString* SQStringTable::Add(const SQChar* s, SQInteger len)
{
    SQHash newhash = HashString(s, len);
    if (SQString* t = Find(s, len, newhash))
        return t;
    // Whatever can fail for memory comes before the table changes.
    if (_slotused + 1 > _numofslots)
        Resize(_numofslots * 2);
    SQString* t = NewString(len);
    // With `len` zero nothing is copied and the string holds only its terminator.
    if (len)
        memcpy(t->_val, s, (size_t)len);
    Link(t, newhash);
    return t;
}

// Takes ownership of `made`. On a duplicate, and on a failed resize, it frees `made`, so the
// caller must use only the returned pointer.
SQString* SQStringTable::Intern(SQString* made)
{
    SQHash newhash = HashString(made->_val, made->_len);
    if (SQString* t = Find(made->_val, made->_len, newhash)) {
        Free(made);
        return t;
    }
    if (_slotused + 1 > _numofslots) {
        try {
            Resize(_numofslots * 2);
        } catch (...) {
            Free(made);
            throw;
        }
    }
    Link(made, newhash);
    return made;
}

void SQStringTable::Remove(SQString* bs)
{
    // The bucket comes from the stored hash, so `bs` must have been linked with the current
    // table's hashing.
    SQHash h = bs->_hash & (_numofslots - 1);
    SQString* prev = nullptr;
    for (SQString* s = _strings[h]; s; s = s->_next) {
        if (s == bs) {
            // The predecessor is tracked so that a string in the middle of a chain can be
            // unlinked; the head case rewrites the bucket itself.
            if (prev)
                prev->_next = s->_next;
            else
                _strings[h] = s->_next;
            _slotused--;
            Free(s);
            return;
        }
        prev = s;
    }
    abort(); // a string not in the table: memory corruption
}

// ---------------------------------------------------------------------------------------------
static const SQChar* const kMetaMethodNames[MT_LAST] = {
    "_add",   "_sub", "_mul",  "_div",    "_unm",     "_modulo",  "_set",      "_get",       "_typeof",
    "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited"};

// Only the string table is made here; Init needs it, because every name it creates goes through
// SQString::Create.
SQSharedState::SQSharedState() { _stringtable = new SQStringTable(this); }

void SQSharedState::Init()
{
    _metamethodsmap = SQTable::Create(this, MT_LAST - 1);
    // Name i maps to integer i, the same order as kMetaMethodNames, which GetMetaMethodIdxByName
    // reads back.
    for (SQInteger i = 0; i < MT_LAST; i++) {
        _metamethodnames[i] = SQString::Create(this, kMetaMethodNames[i]);
        _table(_metamethodsmap)->NewSlot(_metamethodnames[i], SQObjectPtr(i));
    }
    // Entry i names the type with bit i, filling all 17 slots of `_typenames`.
    for (int i = 0; i < 17; i++)
        _typenames[i] = SQString::Create(this, GetTypeName((SQObjectType)(1u << i)));
    _refs_table = SQTable::Create(this, 0);
    _registry = SQTable::Create(this, 0);
    _consts = SQTable::Create(this, 0);
    _constructoridx = SQString::Create(this, "constructor");
    _notenoughmemory = SQString::Create(this, kNotEnoughMemory);
    RegisterDefaultDelegates(this);
}

SQSharedState::~SQSharedState() { delete _stringtable; }

void SQSharedState::WatchArray(SQArray* array, SQARRAYSTOREHOOK hook, SQUserPointer user)
{
    // The previous array loses its flag first, so at most one array is ever marked watched.
    if (_watchedarray)
        _watchedarray->_watched = false;
    // A null array or hook clears all three, so no half-set watch remains.
    if (!array || !hook) {
        array = nullptr;
        hook = nullptr;
        user = nullptr;
    }
    _watchedarray = array;
    _arraystorehook = hook;
    _arraystoreuser = user;
    if (array)
        array->_watched = true;
}

void TellArrayStore(SQArray* array, SQInteger index, const SQObject& value)
{
    // The hook is not checked here; it is non-null only while an array is watched, so this runs
    // for the watched array.
    const SQSharedState* ss = array->_sharedstate;
    ss->_arraystorehook(ss->_arraystoreuser, index, &value);
}

const SQObjectPtr& SQSharedState::TypeName(SQObjectType t)
{
    // Takes the lowest set bit among bits 0–15; e.g. raw 0x10 gives index 4. No bit set there
    // leaves `i` at 16.
    SQUnsignedInteger raw = _RAW_TYPE(t);
    int i = 0;
    while (i < 16 && !(raw & (1u << i)))
        i++;
    return _typenames[i];
}

SQInteger SQSharedState::GetMetaMethodIdxByName(const SQObjectPtr& name)
{
    // Only strings can name a metamethod; anything else gives -1 without a lookup.
    if (name._type != OT_STRING)
        return -1;
    SQObjectPtr ret;
    if (_table(_metamethodsmap)->Get(name, ret))
        return _integer(ret);
    return -1;
}

SQChar* SQSharedState::GetScratchPad(SQInteger size)
{
    // Counted in size_t: the longest string's length plus its terminator passes a script integer.
    const size_t wanted = size < 0 ? 0 : (size_t)size;
    // Grows by half again plus 16 and never shrinks: a request of 100 on an empty pad resizes to
    // 166. A later, larger request may move the buffer, invalidating earlier pointers.
    if (_scratchpad.size() < wanted + 1)
        _scratchpad.resize(wanted + wanted / 2 + 16);
    return _scratchpad.data();
}

static void MarkRoots(SQSharedState* ss, SQGC& gc)
{
    // The same roots that FreeAll nulls; a root missed here would be freed while still held.
    gc.MarkObj(ss->_registry);
    gc.MarkObj(ss->_consts);
    gc.MarkObj(ss->_metamethodsmap);
    gc.MarkObj(ss->_refs_table);
    gc.MarkObj(ss->_table_default_delegate);
    gc.MarkObj(ss->_array_default_delegate);
    gc.MarkObj(ss->_string_default_delegate);
    gc.MarkObj(ss->_number_default_delegate);
    gc.MarkObj(ss->_generator_default_delegate);
    gc.MarkObj(ss->_closure_default_delegate);
    gc.MarkObj(ss->_thread_default_delegate);
    gc.MarkObj(ss->_class_default_delegate);
    gc.MarkObj(ss->_instance_default_delegate);
    gc.MarkObj(ss->_weakref_default_delegate);
}

// The objects pushed onto the release list since `below` was its top came last first: turned,
// the first released is destroyed first.
static void TurnReleased(SQSharedState* ss, SQCollectable* below)
{
    // Reverses only the segment above `below`. Example: A, B, then C pushed over `below` read C,
    // B, A, `below` and become A, B, C, `below`.
    SQCollectable* turned = below;
    SQCollectable* c = ss->_releasequeue;
    while (c != below) {
        SQCollectable* next = c->_next;
        c->_next = turned;
        turned = c;
        c = next;
    }
    ss->_releasequeue = turned;
}

void SQSharedState::DestroyReleased()
{
    // Turning the whole list first puts the earliest released on top.
    TurnReleased(this, nullptr);
    while (SQCollectable* c = _releasequeue) {
        _releasequeue = c->_next;
        c->_next = nullptr;
        c->_pending = false;
        // Destroying `c` may push more objects. Only that new segment is turned afterwards, so
        // those go next, in the order they were released.
        SQCollectable* below = _releasequeue;
        if (c->_uiRef == 0)
            c->Destroy();
        else
            c->AddToChain(this); // taken up again through its weak reference (see SQCollectable)
        TurnReleased(this, below);
    }
}

// Frees what is not marked and clears the marks of the rest; `dead` has room for the whole chain.
static SQInteger FreeUnmarked(SQSharedState* ss, std::vector<SQCollectable*>& dead)
{
    // One pass both collects the dead and clears the survivors' marks, so the next collection
    // starts unmarked.
    for (SQCollectable* c = ss->_gc_chain; c; c = c->_next) {
        if (!c->_marked)
            dead.push_back(c);
        else
            c->_marked = false;
    }
    // Each dead object gets an extra reference before any Finalize, so finalizing one, which drops
    // its references to others, cannot release a dead object mid-loop. After all are finalized,
    // only those whose count falls to zero are released.
    for (SQCollectable* c : dead)
        c->_uiRef++;
    for (SQCollectable* c : dead)
        c->Finalize();
    for (SQCollectable* c : dead) {
        if (--c->_uiRef == 0)
            c->Release();
    }
    return (SQInteger)dead.size();
}

static size_t ChainLength(SQSharedState* ss)
{
    size_t n = 0;
    for (SQCollectable* c = ss->_gc_chain; c; c = c->_next)
        n++;
    return n;
}

SQInteger SQSharedState::CollectGarbage(SQVM* vm)
{
    SQGC gc;
    std::vector<SQCollectable*> dead;
    try {
        MarkRoots(this, gc);
        if (_root_vm)
            gc.MarkCollectable(_root_vm);
        if (vm)
            gc.MarkCollectable(vm);
        // What waits in the release list (a collection run by a release hook's code) is off the
        // chain, but what it holds stays whole until it is destroyed, as the hooks still to run
        // may read it.
        for (SQCollectable* c = _releasequeue; c; c = c->_next)
            c->Mark(gc);
        // Marking drains an explicit stack instead of recursing, so deep object graphs cannot
        // overflow the native stack.
        while (!gc.pending.empty()) {
            SQCollectable* c = gc.pending.back();
            gc.pending.pop_back();
            c->Mark(gc);
        }
        // `dead` is reserved inside the `try`, so FreeUnmarked's push_back cannot throw once
        // freeing has begun.
        dead.reserve(ChainLength(this));
    } catch (...) {
        // Memory ran out before anything was freed. The marks made so far go again: one left
        // behind would keep the next collection from visiting what its object holds, and that
        // would be freed while still in use.
        for (SQCollectable* c = _gc_chain; c; c = c->_next)
            c->_marked = false;
        throw;
    }
    return FreeUnmarked(this, dead);
}

void SQSharedState::FreeAll()
{
    // Dropping every root and then clearing all marks makes each object on the chain count as dead
    // for FreeUnmarked.
    _registry.Null();
    _consts.Null();
    _metamethodsmap.Null();
    _refs_table.Null();
    _table_default_delegate.Null();
    _array_default_delegate.Null();
    _string_default_delegate.Null();
    _number_default_delegate.Null();
    _generator_default_delegate.Null();
    _closure_default_delegate.Null();
    _thread_default_delegate.Null();
    _class_default_delegate.Null();
    _instance_default_delegate.Null();
    _weakref_default_delegate.Null();
    for (SQCollectable* c = _gc_chain; c; c = c->_next)
        c->_marked = false;
    std::vector<SQCollectable*> dead;
    dead.reserve(ChainLength(this));
    FreeUnmarked(this, dead);
    // The interned names are dropped only after the objects are finalized, which may still read
    // them.
    for (auto& n : _metamethodnames)
        n.Null();
    for (auto& n : _typenames)
        n.Null();
    _constructoridx.Null();
    _notenoughmemory.Null();
}

// ---------------------------------------------------------------------------------------------
bool CompileTypemask(std::vector<SQInteger>& res, const SQChar* typemask)
{
    // Letters joined by '|' add to one parameter's mask; a letter not followed by '|' closes it.
    // Example: "n|b s" gives two masks, integer|float|bool, then string. '.' pushes -1 for any
    // type, a space is skipped, and an unknown letter or a trailing '|' fails.
    SQInteger i = 0;
    SQInteger mask = 0;
    while (typemask[i] != 0) {
        switch (typemask[i]) {
        case 'o': mask |= _RT_NULL; break;
        case 'i': mask |= _RT_INTEGER; break;
        case 'f': mask |= _RT_FLOAT; break;
        case 'n': mask |= (_RT_FLOAT | _RT_INTEGER); break;
        case 's': mask |= _RT_STRING; break;
        case 't': mask |= _RT_TABLE; break;
        case 'a': mask |= _RT_ARRAY; break;
        case 'u': mask |= _RT_USERDATA; break;
        case 'c': mask |= (_RT_CLOSURE | _RT_NATIVECLOSURE); break;
        case 'b': mask |= _RT_BOOL; break;
        case 'g': mask |= _RT_GENERATOR; break;
        case 'p': mask |= _RT_USERPOINTER; break;
        case 'v': mask |= _RT_THREAD; break;
        case 'x': mask |= _RT_INSTANCE; break;
        case 'y': mask |= _RT_CLASS; break;
        case 'r': mask |= _RT_WEAKREF; break;
        case '.':
            mask = -1;
            res.push_back(mask);
            i++;
            mask = 0;
            continue;
        case ' ': i++; continue;
        default: return false;
        }
        i++;
        if (typemask[i] == '|') {
            i++;
            if (typemask[i] == 0)
                return false;
            continue;
        }
        res.push_back(mask);
        mask = 0;
    }
    return true;
}

SQTable* CreateDefaultDelegate(SQSharedState* ss, const SQRegFunction* funcz, const char* file, unsigned line)
{
    SQTable* t = SQTable::Create(ss, 0);
    // `holder` keeps the table counted while the closures and names are created.
    SQObjectPtr holder(t);
    RecordLibraryRegistration(t, funcz, -1, file, line);
    for (SQInteger i = 0; funcz[i].name; i++) {
        SQNativeClosure* nc = SQNativeClosure::Create(ss, funcz[i].f);
        SQObjectPtr ncp(nc);
        nc->_nparamscheck = funcz[i].nparamscheck;
        nc->_name = SQString::Create(ss, funcz[i].name);
        // A bad mask in a registration table aborts, since there is no script to report it to.
        if (funcz[i].typemask && !CompileTypemask(nc->_typecheck, funcz[i].typemask))
            abort();
        t->NewSlot(SQObjectPtr(SQString::Create(ss, funcz[i].name)), ncp);
    }
    // The count is raised around `holder.Null()` so the drop does not release the table. It is
    // returned with a count of zero, for the caller to take a reference.
    t->_uiRef++;
    holder.Null();
    t->_uiRef--;
    return t;
}

} // namespace sq
