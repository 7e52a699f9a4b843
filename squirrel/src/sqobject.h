// Value representation and object model of the script runtime.
// A value is a 32-bit type tag plus one machine word; integers, floats, bools and user pointers
// live in the word itself, everything else is a counted heap object.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "squirrel/include/squirrel.h"
#include "squirrel/src/sqopcodes.h"
#include "src/core/base/MSaturatingInt.h"

namespace sq {

struct SQSharedState;
struct SQCollectable;
struct SQTableNode;

// Metamethods, indexed as the shared state's name table lists them.
enum SQMetaMethod {
    MT_ADD = 0,
    MT_SUB = 1,
    MT_MUL = 2,
    MT_DIV = 3,
    MT_UNM = 4,
    MT_MODULO = 5,
    MT_SET = 6,
    MT_GET = 7,
    MT_TYPEOF = 8,
    MT_NEXTI = 9,
    MT_CMP = 10,
    MT_CALL = 11,
    MT_CLONED = 12,
    MT_NEWSLOT = 13,
    MT_DELSLOT = 14,
    MT_TOSTRING = 15,
    MT_NEWMEMBER = 16,
    MT_INHERITED = 17,
    MT_LAST = 18
};

struct SQRefCounted {
    uint32_t _uiRef = 0;
    SQWeakRef* _weakref = nullptr;
    SQRefCounted() = default;
    SQRefCounted(const SQRefCounted&) = delete;
    SQRefCounted& operator=(const SQRefCounted&) = delete;
    virtual ~SQRefCounted();
    // Called when the last counted reference goes away.
    virtual void Release() = 0;
    SQWeakRef* GetWeakRef(SQObjectType type);
};

#define __AddRef(type, unval)                                                                                          \
    if (ISREFCOUNTED(type)) {                                                                                          \
        (unval).pRefCounted->_uiRef++;                                                                                 \
    }

#define __Release(type, unval)                                                                                         \
    if (ISREFCOUNTED(type) && (--(unval).pRefCounted->_uiRef == 0)) {                                                  \
        (unval).pRefCounted->Release();                                                                                \
    }

inline SQObject MakeObj(SQObjectType t, SQRefCounted* p)
{
    SQObject o;
    o._type = t;
    o._unVal.pRefCounted = p;
    return o;
}

#define SQ_ALWAYS_INLINE __attribute__((always_inline)) inline
// The usual outcome of a test on the interpreter's hot paths, so that it falls through.
#define SQ_LIKELY(x) __builtin_expect(!!(x), 1)

// Scalars are stored with one full-word write (upper half zero), so that a following copy of the
// whole value can be forwarded from that single store.
SQ_ALWAYS_INLINE void* IntWord(SQInteger n) { return (void*)(uintptr_t)(uint32_t)n; }
SQ_ALWAYS_INLINE void* FloatWord(SQFloat f)
{
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return (void*)(uintptr_t)bits;
}
// Stores a float as its full word. On x86-64 the word is made and written from the vector
// register the arithmetic left it in: passing it through an integer register first puts two
// extra steps of latency on every chain of float operations (the next operation reads the
// value back from the slot into a vector register).
SQ_ALWAYS_INLINE void StoreFloatWord(SQObjectValue& dst, SQFloat f)
{
#if defined(__x86_64__) && defined(__SSE2__)
    static_assert(sizeof(SQObjectValue) == 8 && sizeof(SQFloat) == 4);
    float word;
    asm("xorps %[w], %[w]\n\tmovss %[f], %[w]\n\tmovq %[w], %[m]" : [m] "=m"(dst), [w] "=&x"(word) : [f] "x"(f));
#else
    dst.pUserPointer = FloatWord(f);
#endif
}

struct SQObjectPtr : public SQObject {
    SQ_ALWAYS_INLINE SQObjectPtr()
    {
        _type = OT_NULL;
        _unVal.pUserPointer = nullptr;
    }
    SQ_ALWAYS_INLINE SQObjectPtr(const SQObjectPtr& o)
    {
        _type = o._type;
        _unVal = o._unVal;
        __AddRef(_type, _unVal);
    }
    SQ_ALWAYS_INLINE SQObjectPtr(SQObjectPtr&& o) noexcept
    {
        _type = o._type;
        _unVal = o._unVal;
        o._type = OT_NULL;
        o._unVal.pUserPointer = nullptr;
    }
    explicit SQObjectPtr(const SQObject& o)
    {
        _type = o._type;
        _unVal = o._unVal;
        __AddRef(_type, _unVal);
    }
    SQObjectPtr(SQObjectType t, SQRefCounted* p)
    {
        _type = t;
        _unVal.pUserPointer = nullptr;
        _unVal.pRefCounted = p;
        __AddRef(_type, _unVal);
    }
#define SQ_PTR_CTOR(TYPE, OT, FIELD)                                                                                   \
    SQ_ALWAYS_INLINE SQObjectPtr(TYPE* x)                                                                              \
    {                                                                                                                  \
        _type = OT;                                                                                                    \
        _unVal.pUserPointer = nullptr;                                                                                 \
        _unVal.FIELD = x;                                                                                              \
        _unVal.pRefCounted->_uiRef++;                                                                                  \
    }
    SQ_PTR_CTOR(SQString, OT_STRING, pString)
    SQ_PTR_CTOR(SQTable, OT_TABLE, pTable)
    SQ_PTR_CTOR(SQArray, OT_ARRAY, pArray)
    SQ_PTR_CTOR(SQClosure, OT_CLOSURE, pClosure)
    SQ_PTR_CTOR(SQNativeClosure, OT_NATIVECLOSURE, pNativeClosure)
    SQ_PTR_CTOR(SQGenerator, OT_GENERATOR, pGenerator)
    SQ_PTR_CTOR(SQUserData, OT_USERDATA, pUserData)
    SQ_PTR_CTOR(SQClass, OT_CLASS, pClass)
    SQ_PTR_CTOR(SQInstance, OT_INSTANCE, pInstance)
    SQ_PTR_CTOR(SQWeakRef, OT_WEAKREF, pWeakRef)
    SQ_PTR_CTOR(SQFunctionProto, OT_FUNCPROTO, pFunctionProto)
    SQ_PTR_CTOR(SQVM, OT_THREAD, pThread)
#undef SQ_PTR_CTOR
    SQ_ALWAYS_INLINE SQObjectPtr(SQInteger n)
    {
        _type = OT_INTEGER;
        _unVal.pUserPointer = IntWord(n);
    }
    SQ_ALWAYS_INLINE SQObjectPtr(SQFloat f)
    {
        _type = OT_FLOAT;
        _unVal.pUserPointer = FloatWord(f);
    }
    SQ_ALWAYS_INLINE SQObjectPtr(bool b)
    {
        _type = OT_BOOL;
        _unVal.pUserPointer = IntWord(b ? 1 : 0);
    }
    explicit SQObjectPtr(SQUserPointer p)
    {
        _type = OT_USERPOINTER;
        _unVal.pUserPointer = p;
    }
    SQ_ALWAYS_INLINE ~SQObjectPtr() { __Release(_type, _unVal); }

    SQ_ALWAYS_INLINE SQObjectPtr& operator=(const SQObjectPtr& o)
    {
        SQObjectType tOld = _type;
        SQObjectValue vOld = _unVal;
        _type = o._type;
        _unVal = o._unVal;
        __AddRef(_type, _unVal);
        __Release(tOld, vOld);
        return *this;
    }
    SQ_ALWAYS_INLINE SQObjectPtr& operator=(SQObjectPtr&& o) noexcept
    {
        if (this != &o) {
            SQObjectType tOld = _type;
            SQObjectValue vOld = _unVal;
            _type = o._type;
            _unVal = o._unVal;
            o._type = OT_NULL;
            o._unVal.pUserPointer = nullptr;
            __Release(tOld, vOld);
        }
        return *this;
    }
    SQ_ALWAYS_INLINE SQObjectPtr& operator=(const SQObject& o)
    {
        SQObjectType tOld = _type;
        SQObjectValue vOld = _unVal;
        _type = o._type;
        _unVal = o._unVal;
        __AddRef(_type, _unVal);
        __Release(tOld, vOld);
        return *this;
    }
    // Scalar stores skip the counting when the old value is not counted either.
    SQ_ALWAYS_INLINE void SetInteger(SQInteger n)
    {
        if (ISREFCOUNTED(_type)) {
            *this = SQObjectPtr(n);
            return;
        }
        _type = OT_INTEGER;
        _unVal.pUserPointer = IntWord(n);
    }
    SQ_ALWAYS_INLINE void SetFloat(SQFloat f)
    {
        if (ISREFCOUNTED(_type)) {
            *this = SQObjectPtr(f);
            return;
        }
        _type = OT_FLOAT;
        StoreFloatWord(_unVal, f);
    }
    SQ_ALWAYS_INLINE void SetBool(bool b)
    {
        if (ISREFCOUNTED(_type)) {
            *this = SQObjectPtr(b);
            return;
        }
        _type = OT_BOOL;
        _unVal.pUserPointer = IntWord(b ? 1 : 0);
    }
    SQ_ALWAYS_INLINE void Null()
    {
        SQObjectType tOld = _type;
        SQObjectValue vOld = _unVal;
        _type = OT_NULL;
        _unVal.pUserPointer = nullptr;
        __Release(tOld, vOld);
    }
};

#define _integer(o) ((o)._unVal.nInteger)
#define _float(o) ((o)._unVal.fFloat)
#define _string(o) ((o)._unVal.pString)
#define _table(o) ((o)._unVal.pTable)
#define _array(o) ((o)._unVal.pArray)
#define _closure(o) ((o)._unVal.pClosure)
#define _nativeclosure(o) ((o)._unVal.pNativeClosure)
#define _generator(o) ((o)._unVal.pGenerator)
#define _userdata(o) ((o)._unVal.pUserData)
#define _userpointer(o) ((o)._unVal.pUserPointer)
#define _class(o) ((o)._unVal.pClass)
#define _instance(o) ((o)._unVal.pInstance)
#define _weakref(o) ((o)._unVal.pWeakRef)
#define _funcproto(o) ((o)._unVal.pFunctionProto)
#define _thread(o) ((o)._unVal.pThread)
#define _refcounted(o) ((o)._unVal.pRefCounted)
#define _rawval(o) ((o)._unVal.raw)
#define _stringval(o) (_string(o)->_val)

inline bool sq_isfalse(const SQObject& o)
{
    switch (o._type) {
    case OT_NULL: return true;
    case OT_INTEGER:
    case OT_BOOL: return o._unVal.nInteger == 0;
    case OT_FLOAT: return o._unVal.fFloat == 0.0f;
    default: return false;
    }
}

// A float is read as every number the engine reads as an integer: truncated toward zero, past
// the integers held at the nearer end of them, NaN as 0.
inline SQInteger tointeger(const SQObject& o)
{
    return o._type == OT_FLOAT ? SaturatingInt<SQInteger>(o._unVal.fFloat) : o._unVal.nInteger;
}
// A number read as an index, a slice bound or a position: a float that is NaN or outside the
// integers is none, as an index past the end is none (false, `out` untouched); in the integers it
// is truncated toward zero. Counts and sizes are read by tointeger.
inline bool ToIndex(const SQObject& o, SQInteger& out)
{
    if (o._type == OT_FLOAT) {
        const double f = o._unVal.fFloat;
        if (!(f > -2147483649.0 && f < 2147483648.0))
            return false;
        out = (SQInteger)f;
        return true;
    }
    out = o._unVal.nInteger;
    return true;
}
// Both readings are made and one is chosen: read as one integer first, a float operand would
// reach the vector registers through an integer register, a longer chain for float arithmetic.
SQ_ALWAYS_INLINE SQFloat tofloat(const SQObject& o)
{
    SQFloat f = o._unVal.fFloat;
    SQFloat i = (SQFloat)o._unVal.nInteger;
    return o._type == OT_FLOAT ? f : i;
}

// ---------------------------------------------------------------------------------------------
// Strings: immutable byte strings, interned in the shared state.
struct SQString : public SQRefCounted {
    SQSharedState* _sharedstate;
    SQString* _next; // bucket chain of the string table
    SQInteger _len;
    SQHash _hash;
    // Where this key was last looked up (see SQTable::GetStrCached): the table's version then and
    // the node found (null when the key was absent). Versions start at 1, so a new string matches
    // no table.
    uint64_t _lookupversion = 0;
    SQTableNode* _lookupnode = nullptr;
    SQChar _val[1];
    static SQString* Create(SQSharedState* ss, const SQChar* s, SQInteger len = -1);
    void Release() override;
};

SQHash HashString(const SQChar* s, SQInteger len);

// ---------------------------------------------------------------------------------------------
// Weak references: a counted object that points at its target without counting it.
struct SQWeakRef : public SQRefCounted {
    SQObject _obj;
    void Release() override;
};

// Objects that may hold references to other objects are chained for the cycle collector.
//
// Their release never nests: the object whose last reference goes is destroyed at once, but the
// objects its destruction releases in turn wait in the shared state's release list, and the
// outermost release destroys them one after another in a loop, each before those it released
// (the order a nested release would take). So a chain of any length (a list of tables, nested
// arrays, instances holding instances, closures holding closures) goes with a native stack of
// constant depth. While it waits, an object is off the collector's chain and no weak reference
// reads it (see WeakRefTarget).
struct SQGC;
struct SQCollectable : public SQRefCounted {
    SQCollectable* _next = nullptr; // on the chain, or in the release list while waiting there
    SQCollectable* _prev = nullptr;
    SQSharedState* _sharedstate = nullptr; // set once chained, kept while waiting for release
    bool _marked = false;
    bool _inchain = false;
    bool _pending = false; // in the release list
    void AddToChain(SQSharedState* ss);
    void RemoveFromChain();
    // The last counted reference went: destroys the object now, or queues it while a release
    // is under way (see above).
    void Release() final;
    // Frees the object and what only it holds (through Release: never called directly).
    virtual void Destroy() = 0;
    // Whether a weak reference to the object must read it until Destroy (see above).
    virtual bool KeepsWeakRefUntilDestroyed() { return false; }
    // Marks the objects it refers to.
    virtual void Mark(SQGC& gc) = 0;
    // Drops every reference it holds (breaks cycles before destruction).
    virtual void Finalize() = 0;
    virtual SQObjectType GetType() = 0;
};

// ---------------------------------------------------------------------------------------------
struct SQTableNode {
    SQObjectPtr val;
    SQObjectPtr key;
    SQTableNode* next = nullptr;
};

struct SQTable : public SQCollectable {
    using Node = SQTableNode;
    Node* _nodes = nullptr;
    // Changes, to a number no other table of the shared state has had, whenever a node is added,
    // moved or removed (a changed value stays in its node), so a node found under one version is
    // still the key's node while the version is the same, and a version names one table.
    uint64_t _version = 0;
    SQInteger _numofnodes = 0;
    Node* _firstfree = nullptr;
    SQInteger _usednodes = 0;
    SQTable* _delegate = nullptr;

    static SQTable* Create(SQSharedState* ss, SQInteger nInitialSize);
    ~SQTable() override;
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_TABLE; }

    SQTable* Clone();
    bool Get(const SQObjectPtr& key, SQObjectPtr& val);
    bool Set(const SQObjectPtr& key, const SQObjectPtr& val);     // existing slot only
    bool NewSlot(const SQObjectPtr& key, const SQObjectPtr& val); // true if a new key was added
    void Remove(const SQObjectPtr& key);
    // Iteration: refpos is the node index to start at; returns the index after the found node, -1 at the end.
    SQInteger Next(SQInteger refpos, SQObjectPtr& outkey, SQObjectPtr& outval);
    SQInteger CountUsed() const { return _usednodes; }
    void Clear();
    bool SetDelegate(SQTable* mt);

    Node* GetNode(const SQObject& key, SQHash mainpos)
    {
        Node* n = &_nodes[mainpos];
        do {
            if (n->key._unVal.pUserPointer == key._unVal.pUserPointer && n->key._type == key._type)
                return n;
        } while ((n = n->next));
        return nullptr;
    }
    // Fast lookup of an interned string key.
    Node* GetStr(SQString* key)
    {
        Node* n = &_nodes[key->_hash & (SQHash)(_numofnodes - 1)];
        do {
            if (n->key._unVal.pString == key && n->key._type == OT_STRING)
                return n;
        } while ((n = n->next));
        return nullptr;
    }
    // GetStr through the key's memo of its last lookup: the hashed search runs only when the key
    // was last looked up in another table or before this table's last change.
    Node* GetStrCached(SQString* key)
    {
        if (SQ_LIKELY(key->_lookupversion == _version))
            return key->_lookupnode;
        Node* n = GetStr(key);
        key->_lookupversion = _version;
        key->_lookupnode = n;
        return n;
    }
    Node* Find(const SQObject& key);

private:
    void NewVersion();
    void AllocNodes(SQInteger nSize);
    void Rehash(bool force);
    // Undoes NewSlot's placing of `key` in node `mp`.
    void TakeBack(const SQObjectPtr& key, Node* mp);
    // Rehash after keys went (a removal, a clear), which the nodes hold whole at any size: without
    // memory for new nodes the table keeps the ones it has, so that giving keys up never fails.
    void RehashAfterRemoval(bool force);
};

SQHash HashObj(const SQObject& key);

// ---------------------------------------------------------------------------------------------
struct SQArray;
// Tells the host's hook of the array's shared state (sq_watcharray) of `value`, just stored at
// `index` of the watched array `array`.
void TellArrayStore(SQArray* array, SQInteger index, const SQObject& value);

struct SQArray : public SQCollectable {
    // The most slots a script may ask for in one size (array(n), resize(n)): the bytes they take
    // must fit a script integer, as a string's length does. A larger size is refused with the
    // memory error before anything is allocated; growing one element at a time is limited by
    // the memory the machine gives.
    static constexpr SQInteger kMaxRequestedSize = INT32_MAX / (SQInteger)sizeof(SQObjectPtr);
    std::vector<SQObjectPtr> _values;
    static SQArray* Create(SQSharedState* ss, SQInteger nInitialSize);
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override { _values.clear(); }
    SQObjectType GetType() override { return OT_ARRAY; }
    SQInteger Size() const { return (SQInteger)_values.size(); }
    SQArray* Clone();
    // Every place that stores a value into an existing array calls Stored with the element's index
    // and the value (a new array's own values need not: nothing watches it yet). Only the array its
    // shared state watches (sq_watcharray) is marked; a clone is not.
    bool _watched = false;
    SQ_ALWAYS_INLINE void Stored(SQInteger index, const SQObject& value)
    {
        if (__builtin_expect(_watched, 0))
            TellArrayStore(this, index, value);
    }
};

// ---------------------------------------------------------------------------------------------
struct SQClosure : public SQCollectable {
    SQObjectPtr _function; // OT_FUNCPROTO
    SQObjectPtr _env;      // weak reference to the bound environment, or null
    std::vector<SQObjectPtr> _outervalues;
    std::vector<SQObjectPtr> _defaultparams;
    static SQClosure* Create(SQSharedState* ss, SQFunctionProto* func);
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_CLOSURE; }
    SQClosure* Clone();
};

struct SQNativeClosure : public SQCollectable {
    SQFUNCTION _function = nullptr;
    SQObjectPtr _name;
    SQObjectPtr _env;
    std::vector<SQObjectPtr> _outervalues;
    std::vector<SQInteger> _typecheck;
    SQInteger _nparamscheck = 0;
    static SQNativeClosure* Create(SQSharedState* ss, SQFUNCTION func);
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_NATIVECLOSURE; }
    SQNativeClosure* Clone();
};

// ---------------------------------------------------------------------------------------------
struct SQExceptionTrap {
    SQInteger _stackbase;
    SQInteger _stacksize;
    const SQInstruction* _ip;
    SQInteger _extarget;
};

struct SQCallInfo {
    const SQInstruction* _ip = nullptr;
    SQObjectPtr* _literals = nullptr;
    SQObjectPtr _closure;
    SQGenerator* _generator = nullptr;
    SQInteger _etraps = 0;
    SQInteger _prevstkbase = 0;
    SQInteger _prevtop = 0;
    SQInteger _target = -1;
    SQInteger _ncalls = 1;
    SQInteger _vargs_size = 0;
    SQInteger _vargs_base = 0;
    bool _root = false;
};

struct SQGenerator : public SQCollectable {
    enum State { eRunning, eSuspended, eDead };
    SQObjectPtr _closure;
    std::vector<SQObjectPtr> _stack;
    std::vector<SQObjectPtr> _vargsstack;
    std::vector<SQExceptionTrap> _etraps;
    SQCallInfo _ci;
    State _state = eSuspended;
    static SQGenerator* Create(SQSharedState* ss, SQClosure* closure);
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_GENERATOR; }
    void Kill()
    {
        _state = eDead;
        _stack.clear();
        _vargsstack.clear();
        _etraps.clear();
        _closure.Null();
    }
};

// ---------------------------------------------------------------------------------------------
struct SQUserData : public SQCollectable {
    SQTable* _delegate = nullptr;
    SQInteger _size = 0;
    SQRELEASEHOOK _hook = nullptr;
    SQUserPointer _typetag = nullptr;
    std::vector<unsigned char> _data;
    static SQUserData* Create(SQSharedState* ss, SQInteger size);
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_USERDATA; }
    bool SetDelegate(SQTable* mt);
};

// ---------------------------------------------------------------------------------------------
#define MEMBER_TYPE_METHOD 0x01000000
#define MEMBER_TYPE_FIELD 0x02000000
#define _ismethod(o) (_integer(o) & MEMBER_TYPE_METHOD)
#define _isfield(o) (_integer(o) & MEMBER_TYPE_FIELD)
#define _make_method_idx(i) ((SQInteger)(MEMBER_TYPE_METHOD | (i)))
#define _make_field_idx(i) ((SQInteger)(MEMBER_TYPE_FIELD | (i)))
#define _member_type(o) (_integer(o) & 0xFF000000)
#define _member_idx(o) (_integer(o) & 0x00FFFFFF)

struct SQClassMember {
    SQObjectPtr val;
    SQObjectPtr attrs;
};

struct SQClass : public SQCollectable {
    SQClass* _base = nullptr;
    SQTable* _members = nullptr;
    std::vector<SQClassMember> _defaultvalues;
    std::vector<SQClassMember> _methods;
    SQObjectPtr _metamethods[MT_LAST];
    SQObjectPtr _attributes;
    SQUserPointer _typetag = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    bool _locked = false;
    SQInteger _udsize = 0;

    static SQClass* Create(SQSharedState* ss, SQClass* base);
    ~SQClass() override;
    void Destroy() override;
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_CLASS; }

    // Adds or replaces a member (false if the class is locked).
    bool NewSlot(SQSharedState* ss, const SQObjectPtr& key, const SQObjectPtr& val, bool bstatic);
    bool Get(const SQObjectPtr& key, SQObjectPtr& val);
    bool GetAttributes(const SQObjectPtr& key, SQObjectPtr& outval);
    bool SetAttributes(const SQObjectPtr& key, const SQObjectPtr& val);
    SQInstance* CreateInstance();
    void Lock()
    {
        _locked = true;
        if (_base)
            _base->Lock();
    }
    SQInteger Next(SQInteger refpos, SQObjectPtr& outkey, SQObjectPtr& outval);
    bool GetMetaMethod(SQMetaMethod mm, SQObjectPtr& res)
    {
        if (sq_type(_metamethods[mm]) != OT_NULL) {
            res = _metamethods[mm];
            return true;
        }
        return false;
    }

private:
    // Adds a new member `key` whose entry, holding `val`, goes at the end of `list` (_methods or
    // _defaultvalues, as `membertype` says).
    void AddMember(std::vector<SQClassMember>& list, SQInteger membertype, const SQObjectPtr& key,
                   const SQObjectPtr& val);
};

struct SQInstance : public SQCollectable {
    SQClass* _class = nullptr;
    SQUserPointer _userpointer = nullptr;
    SQRELEASEHOOK _hook = nullptr;
    std::vector<SQObjectPtr> _values;
    std::vector<unsigned char> _userdata; // memory of sq_setclassudsize

    static SQInstance* Create(SQSharedState* ss, SQClass* theclass);
    ~SQInstance() override;
    void Destroy() override;
    bool KeepsWeakRefUntilDestroyed() override { return _hook != nullptr; }
    void Mark(SQGC& gc) override;
    void Finalize() override;
    SQObjectType GetType() override { return OT_INSTANCE; }
    SQInstance* Clone(SQSharedState* ss);
    bool Get(const SQObjectPtr& key, SQObjectPtr& val);
    bool Set(const SQObjectPtr& key, const SQObjectPtr& val);
    bool InstanceOf(SQClass* trg);
    bool GetMetaMethod(SQMetaMethod mm, SQObjectPtr& res) { return _class->GetMetaMethod(mm, res); }
};

// What a weak reference reads: its object, or null once the object's last counted reference has
// gone. An instance with a release hook keeps its weak reference until the hook has run (the
// hook's code may look for it there), but reads as gone while it waits for its turn.
inline SQObject WeakRefTarget(const SQWeakRef* w)
{
    const SQObject& o = w->_obj;
    if (o._type == OT_INSTANCE && static_cast<const SQInstance*>(o._unVal.pInstance)->_pending) {
        SQObject gone;
        gone._type = OT_NULL;
        gone._unVal.pUserPointer = nullptr;
        return gone;
    }
    return o;
}

// Reads through a weak reference stored in a container (a dead target reads as null).
inline void DerefWeak(SQObjectPtr& o)
{
    if (o._type == OT_WEAKREF) {
        SQObjectPtr t(WeakRefTarget(_weakref(o)));
        o = std::move(t);
    }
}

// Cycle collector work list.
struct SQGC {
    std::vector<SQCollectable*> pending;
    void MarkObj(const SQObject& o)
    {
        switch (o._type) {
        case OT_TABLE:
        case OT_ARRAY:
        case OT_CLOSURE:
        case OT_NATIVECLOSURE:
        case OT_GENERATOR:
        case OT_USERDATA:
        case OT_CLASS:
        case OT_INSTANCE:
        case OT_THREAD: MarkCollectable(reinterpret_cast<SQCollectable*>(o._unVal.pRefCounted)); break;
        case OT_WEAKREF: break;
        default: break;
        }
    }
    void MarkCollectable(SQCollectable* c);
};

const SQChar* GetTypeName(SQObjectType t);
inline const SQChar* GetTypeName(const SQObject& o) { return GetTypeName(o._type); }

} // namespace sq
