// Heap objects: strings, weak references, tables, arrays, closures, generators, userdata, classes
// and instances.
#include "squirrel/src/sqobject.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "squirrel/src/sqstate.h"
#include "squirrel/src/sqvm.h"

namespace sq {

// A weak reference can outlive its target; it is nulled here so that it reads as null afterwards
// rather than pointing at freed memory.
SQRefCounted::~SQRefCounted()
{
    if (_weakref) {
        _weakref->_obj._type = OT_NULL;
        _weakref->_obj._unVal.pUserPointer = nullptr;
        _weakref = nullptr;
    }
}

// Created lazily, and one per object. The type is recorded on the first call only; later calls
// return the same reference whatever type they pass.
SQWeakRef* SQRefCounted::GetWeakRef(SQObjectType type)
{
    if (!_weakref) {
        _weakref = new SQWeakRef();
        _weakref->_obj._type = type;
        _weakref->_obj._unVal.pUserPointer = nullptr;
        _weakref->_obj._unVal.pRefCounted = this;
    }
    return _weakref;
}

// If the target is still alive, it is told to forget this reference before the reference deletes
// itself.
void SQWeakRef::Release()
{
    if (ISREFCOUNTED(_obj._type))
        _obj._unVal.pRefCounted->_weakref = nullptr;
    delete this;
}

// ---------------------------------------------------------------------------------------------
SQHash HashString(const SQChar* s, SQInteger len)
{
    // For lengths up to 63 every byte is hashed. For longer strings step grows, but p still
    // advances one byte per iteration, so length 100 (step 3) hashes its first 34 bytes. Each byte
    // is sign-extended and then cut to 16 bits, so 0xE9 contributes 0xFFE9.
    SQHash h = (SQHash)len;
    SQHash step = ((SQHash)len >> 5) | 1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    for (SQHash l1 = (SQHash)len; l1 >= step; l1 -= step) {
        SQHash c = (uint16_t)(int16_t)(int8_t)*p++;
        h = h ^ ((h << 5) + (h >> 2) + c);
    }
    return h;
}

// A negative len means s is NUL-terminated. All strings go through the state's string table.
SQString* SQString::Create(SQSharedState* ss, const SQChar* s, SQInteger len)
{
    if (len < 0)
        len = (SQInteger)strlen(s);
    return ss->_stringtable->Add(s, len);
}

void SQString::Release() { _sharedstate->_stringtable->Remove(this); }

// Floats hash through a saturating integer conversion, and bools share the integer field. Other
// types hash by address shifted right by 3, which drops the low bits that alignment leaves at
// zero.
SQHash HashObj(const SQObject& key)
{
    switch (key._type) {
    case OT_STRING: return key._unVal.pString->_hash;
    case OT_FLOAT: return (SQHash)SaturatingInt<SQInteger>(key._unVal.fFloat);
    case OT_BOOL:
    case OT_INTEGER: return (SQHash)key._unVal.nInteger;
    default: return (SQHash)(((uintptr_t)key._unVal.pRefCounted) >> 3);
    }
}

// Only the raw type bits are compared. Closures, native closures and prototypes all report
// "function", and an unknown type gives nullptr.
const SQChar* GetTypeName(SQObjectType t)
{
    switch (_RAW_TYPE(t)) {
    case _RT_NULL: return "null";
    case _RT_INTEGER: return "integer";
    case _RT_FLOAT: return "float";
    case _RT_BOOL: return "bool";
    case _RT_STRING: return "string";
    case _RT_TABLE: return "table";
    case _RT_ARRAY: return "array";
    case _RT_GENERATOR: return "generator";
    case _RT_CLOSURE:
    case _RT_NATIVECLOSURE: return "function";
    case _RT_USERDATA:
    case _RT_USERPOINTER: return "userdata";
    case _RT_THREAD: return "thread";
    case _RT_FUNCPROTO: return "function";
    case _RT_CLASS: return "class";
    case _RT_INSTANCE: return "instance";
    case _RT_WEAKREF: return "weakref";
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
void SQCollectable::AddToChain(SQSharedState* ss)
{
    // Pushes the object onto the head of the state's doubly linked collection chain.
    _sharedstate = ss;
    _prev = nullptr;
    _next = ss->_gc_chain;
    if (_next)
        _next->_prev = this;
    ss->_gc_chain = this;
    _inchain = true;
    // A mark made while the object was off the chain (a collection during its release hook) is
    // one no collection would clear.
    _marked = false;
}

void SQCollectable::RemoveFromChain()
{
    // Calling this twice is harmless: _inchain makes the second call a no-op.
    if (!_inchain)
        return;
    if (_prev)
        _prev->_next = _next;
    else
        _sharedstate->_gc_chain = _next;
    if (_next)
        _next->_prev = _prev;
    _prev = _next = nullptr;
    _inchain = false;
}

// An object whose Destroy runs during another release on the same state is queued instead of
// destroyed inside that call. The outermost Release then hands the queue to DestroyReleased, and
// _pending keeps a queued object from being queued twice.
void SQCollectable::Release()
{
    SQSharedState* ss = _sharedstate;
    if (!ss) {
        // Never chained: a part its owner deletes while making it.
        Destroy();
        return;
    }
    if (_pending)
        return; // taken up through a weak reference and dropped again: the list still has it
    RemoveFromChain();
    // Types that keep their weak reference until destruction skip this step; all others have it
    // nulled as soon as they are released.
    if (_weakref && !KeepsWeakRefUntilDestroyed()) {
        _weakref->_obj._type = OT_NULL;
        _weakref->_obj._unVal.pUserPointer = nullptr;
        _weakref = nullptr;
    }
    if (ss->_releasing) {
        _pending = true;
        // The object is already off the chain, so its _next link is free to serve as the queue
        // link.
        _next = ss->_releasequeue;
        ss->_releasequeue = this;
        return;
    }
    ss->_releasing = true;
    Destroy();
    if (ss->_releasequeue)
        ss->DestroyReleased();
    ss->_releasing = false;
}

// Marks each object once and queues it for a later traversal, which keeps cycles from looping.
void SQGC::MarkCollectable(SQCollectable* c)
{
    if (c->_marked)
        return;
    c->_marked = true;
    pending.push_back(c);
}

// ---------------------------------------------------------------------------------------------
SQTable* SQTable::Create(SQSharedState* ss, SQInteger nInitialSize)
{
    // A table whose nodes cannot be allocated is deleted again (which takes it off the chain).
    std::unique_ptr<SQTable> t(new SQTable());
    t->AddToChain(ss);
    // Rounds up to a power of two of at least 4, so 0 gives 4 and 5 gives 8. Find and NewSlot
    // depend on this, because they mask hashes with size−1.
    SQInteger pow2size = 4;
    while (nInitialSize > pow2size)
        pow2size <<= 1;
    t->AllocNodes(pow2size);
    return t.release();
}

SQTable::~SQTable()
{
    RemoveFromChain();
    if (_delegate) {
        SQTable* d = _delegate;
        _delegate = nullptr;
        // The delegate is held through _uiRef and is released when this table drops the last such
        // reference.
        if (--d->_uiRef == 0)
            d->Release();
    }
    delete[] _nodes;
}

void SQTable::Destroy() { delete this; }

void SQTable::Mark(SQGC& gc)
{
    if (_delegate)
        gc.MarkCollectable(_delegate);
    for (SQInteger i = 0; i < _numofnodes; i++) {
        gc.MarkObj(_nodes[i].key);
        gc.MarkObj(_nodes[i].val);
    }
}

void SQTable::Finalize()
{
    Clear();
    SetDelegate(nullptr);
}

// Each structural change stamps the table with a new number from a counter in the shared state.
void SQTable::NewVersion() { _version = ++_sharedstate->_tableversion; }

// _nodes changes only after new succeeds, so a failed allocation leaves the old array in place.
// The free cursor starts at the last node and searches downward from there.
void SQTable::AllocNodes(SQInteger nSize)
{
    NewVersion();
    Node* nodes = new Node[nSize];
    _numofnodes = nSize;
    _nodes = nodes;
    _firstfree = &_nodes[_numofnodes - 1];
}

// With 8 nodes the table grows to 16 at 6 used nodes and shrinks to 4 at 2 used; force rebuilds at
// the same size. Every live key is then reinserted through NewSlot.
void SQTable::Rehash(bool force)
{
    SQInteger oldsize = _numofnodes;
    if (oldsize < 4)
        oldsize = 4;
    Node* nold = _nodes;
    SQInteger nelems = CountUsed();
    if (nelems >= oldsize - oldsize / 4)
        AllocNodes(oldsize * 2);
    else if (nelems <= oldsize / 4 && oldsize > 4)
        AllocNodes(oldsize / 2);
    else if (force)
        AllocNodes(oldsize);
    else
        return;
    _usednodes = 0;
    for (SQInteger i = 0; i < oldsize; i++) {
        Node* old = nold + i;
        if (old->key._type != OT_NULL)
            NewSlot(old->key, old->val);
    }
    delete[] nold;
}

SQTable::Node* SQTable::Find(const SQObject& key)
{
    if (key._type == OT_STRING)
        return GetStr(key._unVal.pString);
    return GetNode(key, HashObj(key) & (SQHash)(_numofnodes - 1));
}

bool SQTable::Get(const SQObjectPtr& key, SQObjectPtr& val)
{
    // A null key is never stored, so it is never found.
    if (key._type == OT_NULL)
        return false;
    Node* n = Find(key);
    if (n) {
        val = n->val;
        return true;
    }
    return false;
}

// Only replaces the value of an existing key; it returns false rather than inserting.
bool SQTable::Set(const SQObjectPtr& key, const SQObjectPtr& val)
{
    Node* n = Find(key);
    if (n) {
        n->val = val;
        return true;
    }
    return false;
}

// Returns false when the key already existed and only its value was replaced. Collisions are
// resolved with a free-node cursor and next links that chain the nodes sharing a main position.
bool SQTable::NewSlot(const SQObjectPtr& key, const SQObjectPtr& val)
{
    SQHash h = HashObj(key) & (SQHash)(_numofnodes - 1);
    Node* n = GetNode(key, h);
    if (n) {
        n->val = val;
        return false;
    }
    NewVersion();
    Node* mp = &_nodes[h];
    n = mp;
    if (mp->key._type != OT_NULL) {
        n = _firstfree;
        SQHash mph = HashObj(mp->key) & (SQHash)(_numofnodes - 1);
        Node* othern;
        if (mp > n && (othern = &_nodes[mph]) != mp) {
            // The occupant is not in its main position: move it to the free node.
            while (othern->next != mp)
                othern = othern->next;
            othern->next = n;
            n->key = mp->key;
            n->val = mp->val;
            n->next = mp->next;
            mp->key.Null();
            mp->val.Null();
            mp->next = nullptr;
        } else {
            // The new key takes the free node, linked right after its main position.
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    // The key is written now but the value only once a free node remains. If growth fails,
    // TakeBack can still find and undo the key.
    mp->key = key;
    // The cursor moves down to the next free node; the table grows when there is none, and the
    // cursor stays where it was in case it cannot.
    for (Node* f = _firstfree;; f--) {
        if (f->key._type == OT_NULL && f->next == nullptr) {
            _firstfree = f;
            mp->val = val;
            _usednodes++;
            return true;
        }
        if (f == _nodes)
            break;
    }
    // With no free node left, the table grows and the insertion is retried. If growth throws, the
    // key's placement is undone before the exception propagates.
    try {
        Rehash(true);
    } catch (...) {
        TakeBack(key, mp);
        throw;
    }
    return NewSlot(key, val);
}

// No memory for the larger node array: the nodes go back to what they were before `key` came to
// `mp`, with the cursor still at the free node where it stood. That node is the one the key, or
// the occupant it moved out of its main position, took; or the key's main position itself, as the
// cursor would still be free anywhere else.
void SQTable::TakeBack(const SQObjectPtr& key, Node* mp)
{
    Node* n = _firstfree;
    if (mp != n) {
        // The occupant goes back to the key's main position, linked from its chain again.
        Node* prev = &_nodes[HashObj(n->key) & (SQHash)(_numofnodes - 1)];
        while (prev->next != n)
            prev = prev->next;
        prev->next = mp;
        mp->key = std::move(n->key);
        mp->val = std::move(n->val);
        mp->next = n->next;
        n->val.Null();
    } else {
        // The key is in n, chained right after its main position or in that position itself.
        Node* mainpos = &_nodes[HashObj(key) & (SQHash)(_numofnodes - 1)];
        // When the key took its own main position, no link points to it and there is nothing to
        // unlink.
        if (mainpos != n)
            mainpos->next = n->next;
    }
    n->key.Null();
    n->next = nullptr;
}

// The key and value are nulled in place but next is kept, so lookups through this node still reach
// the keys chained after it. NewSlot's free search also skips nodes whose next is set.
void SQTable::Remove(const SQObjectPtr& key)
{
    Node* n = Find(key);
    if (n) {
        NewVersion();
        n->val.Null();
        n->key.Null();
        _usednodes--;
        RehashAfterRemoval(false);
    }
}

// A failed shrink is ignored, since the table stays valid at its current size.
void SQTable::RehashAfterRemoval(bool force)
{
    try {
        Rehash(force);
    } catch (const std::bad_alloc&) {}
}

// Pass 0 to start, then pass back each returned index; -1 means no more entries. Weak references
// in values are resolved before they are returned.
SQInteger SQTable::Next(SQInteger refpos, SQObjectPtr& outkey, SQObjectPtr& outval)
{
    for (SQInteger idx = refpos; idx < _numofnodes; idx++) {
        if (_nodes[idx].key._type != OT_NULL) {
            outkey = _nodes[idx].key;
            outval = _nodes[idx].val;
            DerefWeak(outval);
            return idx + 1;
        }
    }
    return -1;
}

void SQTable::Clear()
{
    NewVersion();
    for (SQInteger i = 0; i < _numofnodes; i++) {
        _nodes[i].key.Null();
        _nodes[i].val.Null();
        _nodes[i].next = nullptr;
    }
    _usednodes = 0;
    _firstfree = &_nodes[_numofnodes - 1];
    // Rehash halves a table larger than 4 once (64 nodes become 32) or rebuilds a 4-node table.
    RehashAfterRemoval(true);
}

SQTable* SQTable::Clone()
{
    SQTable* nt = Create(_sharedstate, _numofnodes);
    SQObjectPtr key, val;
    for (SQInteger i = 0; i < _numofnodes; i++) {
        if (_nodes[i].key._type != OT_NULL)
            nt->NewSlot(_nodes[i].key, _nodes[i].val);
    }
    // The copy shares the same delegate, which gains one more reference.
    nt->SetDelegate(_delegate);
    return nt;
}

bool SQTable::SetDelegate(SQTable* mt)
{
    SQTable* temp = mt;
    if (temp == this)
        return false;
    // Walks the new delegate's chain; a link back to this table would make a cycle. After
    // b.SetDelegate(a), a.SetDelegate(b) returns false.
    while (temp) {
        if (temp->_delegate == this)
            return false; // cycle
        temp = temp->_delegate;
    }
    // The new delegate is counted before the old one is dropped, so setting the same delegate
    // again never drops its count to zero in between.
    if (mt)
        mt->_uiRef++;
    SQTable* old = _delegate;
    _delegate = mt;
    if (old && --old->_uiRef == 0)
        old->Release();
    return true;
}

// ---------------------------------------------------------------------------------------------
SQArray* SQArray::Create(SQSharedState* ss, SQInteger nInitialSize)
{
    // Chained only once whole: an array whose slots could not be allocated is simply deleted.
    std::unique_ptr<SQArray> a(new SQArray());
    a->_values.resize((size_t)nInitialSize);
    a->AddToChain(ss);
    return a.release();
}
void SQArray::Destroy()
{
    // If this array is the one the state watches, the watch is cleared before the array goes away.
    if (_watched)
        _sharedstate->WatchArray(nullptr, nullptr, nullptr);
    RemoveFromChain();
    delete this;
}
void SQArray::Mark(SQGC& gc)
{
    for (auto& v : _values)
        gc.MarkObj(v);
}
SQArray* SQArray::Clone()
{
    SQArray* a = Create(_sharedstate, 0);
    // The element values are copied into the new array; the array itself is distinct.
    a->_values = _values;
    return a;
}

// ---------------------------------------------------------------------------------------------
SQClosure* SQClosure::Create(SQSharedState* ss, SQFunctionProto* func)
{
    SQClosure* c = new SQClosure();
    c->AddToChain(ss);
    c->_function = SQObjectPtr(func);
    return c;
}
void SQClosure::Destroy()
{
    RemoveFromChain();
    delete this;
}
void SQClosure::Mark(SQGC& gc)
{
    for (auto& v : _outervalues)
        gc.MarkObj(v);
    for (auto& v : _defaultparams)
        gc.MarkObj(v);
}
void SQClosure::Finalize()
{
    _outervalues.clear();
    _defaultparams.clear();
    _env.Null();
}
SQClosure* SQClosure::Clone()
{
    SQClosure* c = new SQClosure();
    // Copies the prototype, environment, outer values and default parameters into a separately
    // chained closure.
    c->AddToChain(_sharedstate);
    c->_function = _function;
    c->_env = _env;
    c->_outervalues = _outervalues;
    c->_defaultparams = _defaultparams;
    return c;
}

SQNativeClosure* SQNativeClosure::Create(SQSharedState* ss, SQFUNCTION func)
{
    SQNativeClosure* c = new SQNativeClosure();
    c->AddToChain(ss);
    c->_function = func;
    return c;
}
void SQNativeClosure::Destroy()
{
    RemoveFromChain();
    delete this;
}
void SQNativeClosure::Mark(SQGC& gc)
{
    for (auto& v : _outervalues)
        gc.MarkObj(v);
}
void SQNativeClosure::Finalize()
{
    _outervalues.clear();
    _env.Null();
}
SQNativeClosure* SQNativeClosure::Clone()
{
    SQNativeClosure* c = Create(_sharedstate, _function);
    c->_name = _name;
    c->_env = _env;
    c->_outervalues = _outervalues;
    c->_typecheck = _typecheck;
    c->_nparamscheck = _nparamscheck;
    return c;
}

// ---------------------------------------------------------------------------------------------
SQGenerator* SQGenerator::Create(SQSharedState* ss, SQClosure* closure)
{
    SQGenerator* g = new SQGenerator();
    g->AddToChain(ss);
    g->_closure = SQObjectPtr(closure);
    return g;
}
void SQGenerator::Destroy()
{
    RemoveFromChain();
    delete this;
}
void SQGenerator::Mark(SQGC& gc)
{
    gc.MarkObj(_closure);
    for (auto& v : _stack)
        gc.MarkObj(v);
    for (auto& v : _vargsstack)
        gc.MarkObj(v);
    // The saved call info keeps its own closure reference, which is marked as well.
    gc.MarkObj(_ci._closure);
}
void SQGenerator::Finalize()
{
    _stack.clear();
    _vargsstack.clear();
    _ci._closure.Null();
    _closure.Null();
}

// ---------------------------------------------------------------------------------------------
SQUserData* SQUserData::Create(SQSharedState* ss, SQInteger size)
{
    SQUserData* u = new SQUserData();
    u->AddToChain(ss);
    u->_size = size;
    // A negative size allocates no payload, but _size keeps the value given; the buffer always has
    // 8 zeroed bytes beyond the payload.
    u->_data.assign((size_t)(size > 0 ? size : 0) + 8, 0);
    return u;
}
void SQUserData::Destroy()
{
    // The hook sees the data before the object is unchained and its delegate is dropped.
    if (_hook)
        _hook(_data.data(), _size);
    RemoveFromChain();
    SetDelegate(nullptr);
    delete this;
}
void SQUserData::Mark(SQGC& gc)
{
    if (_delegate)
        gc.MarkCollectable(_delegate);
}
void SQUserData::Finalize() { SetDelegate(nullptr); }
// Unlike SQTable::SetDelegate, this performs no cycle or self check.
bool SQUserData::SetDelegate(SQTable* mt)
{
    if (mt)
        mt->_uiRef++;
    SQTable* old = _delegate;
    _delegate = mt;
    if (old && --old->_uiRef == 0)
        old->Release();
    return true;
}

// ---------------------------------------------------------------------------------------------
SQClass* SQClass::Create(SQSharedState* ss, SQClass* base)
{
    // Chained only once whole, and each reference counted as soon as it is held: a copy that
    // fails for memory deletes the class with what it holds so far, so no class half made is
    // ever reachable, by the collector either.
    std::unique_ptr<SQClass> c(new SQClass());
    if (base) {
        c->_base = base;
        base->_uiRef++;
        // A derived class gets its own copy of the base's member table, so later slots added to
        // either class do not show up in the other.
        c->_members = base->_members->Clone();
        c->_members->_uiRef++;
        c->_defaultvalues = base->_defaultvalues;
        c->_methods = base->_methods;
        for (int i = 0; i < MT_LAST; i++)
            c->_metamethods[i] = base->_metamethods[i];
        c->_udsize = base->_udsize;
    } else {
        c->_members = SQTable::Create(ss, 0);
        c->_members->_uiRef++;
    }
    // The class is chained last, once everything it holds has been counted.
    c->AddToChain(ss);
    return c.release();
}

SQClass::~SQClass()
{
    RemoveFromChain();
    if (_members && --_members->_uiRef == 0)
        _members->Release();
    _members = nullptr;
    if (_base) {
        SQClass* b = _base;
        _base = nullptr;
        if (--b->_uiRef == 0)
            b->Release();
    }
}
void SQClass::Destroy() { delete this; }
void SQClass::Mark(SQGC& gc)
{
    if (_members)
        gc.MarkCollectable(_members);
    if (_base)
        gc.MarkCollectable(_base);
    gc.MarkObj(_attributes);
    for (auto& m : _defaultvalues) {
        gc.MarkObj(m.val);
        gc.MarkObj(m.attrs);
    }
    for (auto& m : _methods) {
        gc.MarkObj(m.val);
        gc.MarkObj(m.attrs);
    }
    for (auto& m : _metamethods)
        gc.MarkObj(m);
}
void SQClass::Finalize()
{
    _attributes.Null();
    _defaultvalues.clear();
    _methods.clear();
    for (auto& m : _metamethods)
        m.Null();
    if (_members)
        _members->Clear();
    if (_base) {
        SQClass* b = _base;
        _base = nullptr;
        if (--b->_uiRef == 0)
            b->Release();
    }
}

// Once an instance exists the class is locked and refuses every new slot. A name that already
// holds a field has its default overwritten; a function named like a metamethod goes to the
// metamethod slots. Any other function or static value becomes a method or replaces one, and
// everything else becomes a new field.
bool SQClass::NewSlot(SQSharedState* ss, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic)
{
    bool isfunc = val._type == OT_CLOSURE || val._type == OT_NATIVECLOSURE;
    if (_locked)
        return false;
    SQObjectPtr temp;
    if (_members->Get(key, temp) && _isfield(temp)) {
        _defaultvalues[_member_idx(temp)].val = val;
        return true;
    }
    if (isfunc || bstatic) {
        SQInteger mmidx;
        if (isfunc && (mmidx = ss->GetMetaMethodIdxByName(key)) != -1) {
            _metamethods[mmidx] = val;
        } else if (temp._type == OT_NULL) {
            AddMember(_methods, MEMBER_TYPE_METHOD, key, val);
        } else {
            _methods[_member_idx(temp)].val = val;
        }
        return true;
    }
    AddMember(_defaultvalues, MEMBER_TYPE_FIELD, key, val);
    return true;
}

void SQClass::AddMember(std::vector<SQClassMember>& list, SQInteger membertype, const SQObjectPtr& key,
                        const SQObjectPtr& val)
{
    // The entry comes before the key that names it: a list that cannot grow leaves no key naming
    // past its end, and a key that cannot be added takes its entry out again.
    SQClassMember m;
    m.val = val;
    list.push_back(m);
    try {
        // The member table maps each name to the member type flag combined with the index in the
        // list; for example, the third method gets MEMBER_TYPE_METHOD|2.
        _members->NewSlot(key, SQObjectPtr((SQInteger)(membertype | ((SQInteger)list.size() - 1))));
    } catch (...) {
        list.pop_back();
        throw;
    }
}

// Reads at class level, so fields give their default value rather than any instance's value.
bool SQClass::Get(const SQObjectPtr& key, SQObjectPtr& val)
{
    SQObjectPtr idx;
    if (_members->Get(key, idx)) {
        if (_isfield(idx))
            val = _defaultvalues[_member_idx(idx)].val;
        else
            val = _methods[_member_idx(idx)].val;
        DerefWeak(val);
        return true;
    }
    return false;
}

bool SQClass::GetAttributes(const SQObjectPtr& key, SQObjectPtr& outval)
{
    SQObjectPtr idx;
    if (_members->Get(key, idx)) {
        outval = _isfield(idx) ? _defaultvalues[_member_idx(idx)].attrs : _methods[_member_idx(idx)].attrs;
        return true;
    }
    return false;
}

bool SQClass::SetAttributes(const SQObjectPtr& key, const SQObjectPtr& val)
{
    SQObjectPtr idx;
    if (_members->Get(key, idx)) {
        if (_isfield(idx))
            _defaultvalues[_member_idx(idx)].attrs = val;
        else
            _methods[_member_idx(idx)].attrs = val;
        return true;
    }
    return false;
}

SQInstance* SQClass::CreateInstance()
{
    // Instances copy _defaultvalues by position, so locking here keeps any later field from
    // shifting the indexes that existing instances rely on.
    if (!_locked)
        Lock();
    return SQInstance::Create(_sharedstate, this);
}

// Walks the member table and turns each stored index into the member's value.
SQInteger SQClass::Next(SQInteger refpos, SQObjectPtr& outkey, SQObjectPtr& outval)
{
    SQObjectPtr oval;
    SQInteger idx = _members->Next(refpos, outkey, oval);
    if (idx != -1) {
        if (_ismethod(oval))
            outval = _methods[_member_idx(oval)].val;
        else
            outval = _defaultvalues[_member_idx(oval)].val;
        DerefWeak(outval);
    }
    return idx;
}

// ---------------------------------------------------------------------------------------------
SQInstance* SQInstance::Create(SQSharedState* ss, SQClass* theclass)
{
    SQInstance* inst = new SQInstance();
    inst->AddToChain(ss);
    inst->_class = theclass;
    theclass->_uiRef++;
    inst->_values.reserve(theclass->_defaultvalues.size());
    for (auto& m : theclass->_defaultvalues)
        inst->_values.push_back(m.val);
    inst->_hook = theclass->_hook;
    if (theclass->_udsize > 0) {
        inst->_userdata.assign((size_t)theclass->_udsize, 0);
        // The user pointer starts out pointing into the instance's own zeroed buffer of _udsize
        // bytes.
        inst->_userpointer = inst->_userdata.data();
    }
    return inst;
}

SQInstance::~SQInstance()
{
    RemoveFromChain();
    _values.clear();
    if (_class) {
        SQClass* c = _class;
        _class = nullptr;
        if (--c->_uiRef == 0)
            c->Release();
    }
}

void SQInstance::Destroy()
{
    // The hook runs with an extra reference held. If its code keeps a reference of its own, the
    // count stays above zero after the decrement, and the instance is chained again instead of
    // deleted.
    _uiRef++; // keep alive while the hook runs
    if (_hook) {
        SQRELEASEHOOK h = _hook;
        _hook = nullptr;
        h(_userpointer, 0);
    }
    if (--_uiRef == 0) {
        delete this;
        return;
    }
    // The hook's code kept the instance: it lives on, without what the hook has freed.
    AddToChain(_sharedstate);
    // A user pointer that does not point into the instance's own buffer is treated as something
    // the hook has freed.
    if (_userpointer != _userdata.data())
        _userpointer = nullptr;
}
void SQInstance::Mark(SQGC& gc)
{
    if (_class)
        gc.MarkCollectable(_class);
    for (auto& v : _values)
        gc.MarkObj(v);
}
void SQInstance::Finalize() { _values.clear(); }

SQInstance* SQInstance::Clone(SQSharedState* ss)
{
    SQInstance* ni = Create(ss, _class);
    ni->_values = _values;
    ni->_userpointer = _userdata.empty() ? nullptr : ni->_userdata.data();
    if (!_userdata.empty())
        ni->_userdata = _userdata;
    return ni;
}

// Fields come from this instance's values, while methods are shared from the class.
bool SQInstance::Get(const SQObjectPtr& key, SQObjectPtr& val)
{
    SQObjectPtr idx;
    if (_class->_members->Get(key, idx)) {
        if (_isfield(idx))
            val = _values[_member_idx(idx)];
        else
            val = _class->_methods[_member_idx(idx)].val;
        DerefWeak(val);
        return true;
    }
    return false;
}

// Only fields can be set; a method name or an unknown key returns false.
bool SQInstance::Set(const SQObjectPtr& key, const SQObjectPtr& val)
{
    SQObjectPtr idx;
    if (_class->_members->Get(key, idx) && _isfield(idx)) {
        _values[_member_idx(idx)] = val;
        return true;
    }
    return false;
}

// The walk starts at the instance's own class and follows _base up the chain.
bool SQInstance::InstanceOf(SQClass* trg)
{
    SQClass* parent = _class;
    while (parent) {
        if (parent == trg)
            return true;
        parent = parent->_base;
    }
    return false;
}

} // namespace sq
