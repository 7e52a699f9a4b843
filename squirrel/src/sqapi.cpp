// The public C interface over the VM.
#include <cstring>

#include "squirrel/src/sqproto.h"
#include "squirrel/src/sqvm.h"

using namespace sq;

// A non-negative idx counts from the current frame's base, with 1 as its first slot: with
// _stackbase 10, idx 1 is absolute slot 10. A negative idx counts down from the top through GetUp,
// with -1 as the top value.
static inline SQObjectPtr& stack_get(HSQUIRRELVM v, SQInteger idx)
{
    return idx >= 0 ? v->GetAt(idx + v->_stackbase - 1) : v->GetUp(idx);
}

// The type must match exactly: an integer does not pass where a float is expected. *o points at
// the slot even when the check fails, and the error message names both the expected and the actual
// type.
static bool sq_aux_gettypedarg(HSQUIRRELVM v, SQInteger idx, SQObjectType type, SQObjectPtr** o)
{
    *o = &stack_get(v, idx);
    if ((*o)->_type != type) {
        v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", GetTypeName(type), GetTypeName((*o)->_type));
        return false;
    }
    return true;
}

// Expands to a return of SQ_ERROR from the enclosing API function once the typed-argument check
// has raised its error.
#define _GETSAFE_OBJ(v, idx, type, o)                                                                                  \
    {                                                                                                                  \
        if (!sq_aux_gettypedarg(v, idx, type, &o))                                                                     \
            return SQ_ERROR;                                                                                           \
    }

// Counts against sq_gettop, so only values in the current frame above its base count as
// parameters.
#define sq_aux_paramscheck(v, count)                                                                                   \
    {                                                                                                                  \
        if (sq_gettop(v) < count) {                                                                                    \
            v->Raise_Error("not enough params in the stack");                                                          \
            return SQ_ERROR;                                                                                           \
        }                                                                                                              \
    }

// ---------------------------------------------------------------------------------------------
HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    // The shared state is created and initialised first, and the root VM is built over it. The
    // root's extra _uiRef is the reference that sq_close later drops.
    SQSharedState* ss = new SQSharedState();
    ss->Init();
    SQVM* v = new SQVM(ss);
    v->_uiRef++;
    ss->_root_vm = v;
    v->Init(nullptr, initialstacksize);
    return v;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    SQSharedState* ss = _ss(friendvm);
    SQVM* v = new SQVM(ss);
    // hold keeps the new thread alive through Init. Pushing it leaves the thread referenced from
    // friendvm's stack after return.
    SQObjectPtr hold(v);
    v->Init(friendvm, initialstacksize);
    friendvm->Push(hold);
    return v;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    // A suspended VM reports as suspended before the call-stack depth is consulted.
    if (v->_suspended)
        return SQ_VMSTATE_SUSPENDED;
    if (v->_callsstacksize != 0)
        return SQ_VMSTATE_RUNNING;
    return SQ_VMSTATE_IDLE;
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
    SQObjectPtr& o = v->Top();
    // Only a closure, a native closure or null is taken and popped. Any other top value is left on
    // the stack and the handler is unchanged.
    if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) {
        v->_errorhandler = o;
        v->Pop();
    }
}

void sq_setdebughook(HSQUIRRELVM v)
{
    SQObjectPtr& o = v->Top();
    // Same acceptance rule as the error handler. UpdateCallsLimit runs after the hook is stored,
    // so it sees the new hook.
    if (o._type == OT_CLOSURE || o._type == OT_NATIVECLOSURE || o._type == OT_NULL) {
        v->_debughook = o;
        v->UpdateCallsLimit();
        v->Pop();
    }
}

void sq_close(HSQUIRRELVM v)
{
    // Whichever VM or thread is passed, the whole shared state is torn down through its root VM:
    // Finalize, FreeAll, then release of the root once its count reaches 0, then the shared state
    // itself.
    SQSharedState* ss = _ss(v);
    SQVM* root = ss->_root_vm;
    root->Finalize();
    ss->FreeAll();
    ss->_root_vm = nullptr;
    if (--root->_uiRef == 0)
        root->Release();
    delete ss;
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->_foreignptr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->_foreignptr; }
// The print function, compiler error handler, debug-info flag and exception notification live in
// the shared state, so one setting applies to the root VM and all its threads. The foreign pointer
// above is per VM.
void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc) { _ss(v)->_printfunc = printfunc; }
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return _ss(v)->_printfunc; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { _ss(v)->_compilererrorhandler = f; }
void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable) { _ss(v)->_debuginfo = enable != 0; }
void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable) { _ss(v)->_notifyallexceptions = enable != 0; }

SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
    if (v->_suspended)
        return sq_throwerror(v, "cannot suspend an already suspended vm");
    // A suspension is allowed only when exactly one Execute level is active. The SQ_SUSPEND_FLAG
    // returned is meant to be returned by the native function that asked.
    if (v->_nexecs != 1)
        return sq_throwerror(v, "cannot suspend through native calls/metamethods");
    return SQ_SUSPEND_FLAG;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool wakeupret, SQBool retval, SQBool raiseerror, SQBool throwerror)
{
    SQObjectPtr ret;
    if (!v->_suspended)
        return sq_throwerror(v, "cannot resume a vm that is not running any code");
    // With wakeupret, the value on top is popped and written into the suspended frame's target
    // slot (relative to _stackbase). Without it, that slot is set to null. A target of -1 means
    // there is no slot to fill.
    if (wakeupret) {
        SQObjectPtr val = v->Top();
        v->Pop();
        if (v->_suspended_target != -1)
            v->GetAt(v->_stackbase + v->_suspended_target) = val;
    } else if (v->_suspended_target != -1) {
        v->GetAt(v->_stackbase + v->_suspended_target).Null();
    }
    SQObjectPtr dummy;
    // throwerror selects the resume mode that throws into the resumed code. The VM's result is
    // pushed only when retval is set.
    if (!v->Execute(dummy, -1, -1, -1, ret, raiseerror, throwerror ? SQVM::ET_RESUME_THROW_VM : SQVM::ET_RESUME_VM)) {
        return SQ_ERROR;
    }
    if (retval)
        v->Push(ret);
    return SQ_OK;
}

// ---------------------------------------------------------------------------------------------
// Stack

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    v->Push(o);
}
void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop) { v->Pop(nelemstopop); }
void sq_poptop(HSQUIRRELVM v) { v->Pop(); }
void sq_remove(HSQUIRRELVM v, SQInteger idx) { v->Remove(idx); }
SQInteger sq_gettop(HSQUIRRELVM v) { return v->_top - v->_stackbase; }
void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    // Pops or pads with nulls to reach newtop: from top 5, newtop 2 pops 3 values, and newtop 7
    // pushes 2 nulls.
    SQInteger top = sq_gettop(v);
    if (top > newtop)
        sq_pop(v, top - newtop);
    else
        while (top++ < newtop)
            sq_pushnull(v);
}
void sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    // Grows the stack only when _top plus nsize goes past its current size; otherwise nothing
    // changes.
    if (v->_top + nsize > (SQInteger)v->_stack.size())
        v->GrowStack(v->_top + nsize);
}
SQInteger sq_cmp(HSQUIRRELVM v)
{
    SQInteger res = 0;
    // Compares the top value against the one below it. If ObjCmp fails, res keeps its initial 0.
    SQObjectPtr a = stack_get(v, -1), b = stack_get(v, -2);
    v->ObjCmp(a, b, res);
    return res;
}
void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    SQObjectPtr o = stack_get(src, idx);
    dest->Push(o);
}

// ---------------------------------------------------------------------------------------------
// Creation and pushing

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    // The userdata is left on the stack, and the returned pointer is its storage of size bytes,
    // which lives as long as the userdata does.
    SQUserData* ud = SQUserData::Create(_ss(v), (SQInteger)size);
    v->Push(SQObjectPtr(ud));
    return ud->_data.data();
}
void sq_newtable(HSQUIRRELVM v) { v->Push(SQObjectPtr(SQTable::Create(_ss(v), 0))); }
// A negative size makes an empty array.
void sq_newarray(HSQUIRRELVM v, SQInteger size) { v->Push(SQObjectPtr(SQArray::Create(_ss(v), size < 0 ? 0 : size))); }

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    SQNativeClosure* nc = SQNativeClosure::Create(_ss(v), func);
    SQObjectPtr ncp(nc);
    // Free variables are taken from the top down. With [..., a, b] and nfreevars 2, b becomes
    // outer value 0 and a becomes outer value 1; both are popped and the closure is pushed in
    // their place.
    for (SQUnsignedInteger i = 0; i < nfreevars; i++) {
        nc->_outervalues.push_back(v->Top());
        v->Pop();
    }
    v->Push(ncp);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
    // Works on the native closure at the top and leaves it there.
    SQObjectPtr o = stack_get(v, -1);
    if (o._type != OT_NATIVECLOSURE)
        return sq_throwerror(v, "native closure expected");
    SQNativeClosure* nc = _nativeclosure(o);
    // The count is stored before the mask is compiled. A null mask removes all type checks.
    nc->_nparamscheck = nparamscheck;
    if (typemask) {
        std::vector<SQInteger> res;
        if (!CompileTypemask(res, typemask))
            return sq_throwerror(v, "invalid typemask");
        nc->_typecheck = res;
    } else {
        nc->_typecheck.clear();
    }
    // SQ_MATCHTYPEMASKSTRING sets the required count to the number of compiled mask entries.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
        nc->_nparamscheck = (SQInteger)nc->_typecheck.size();
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (o._type != OT_NATIVECLOSURE && o._type != OT_CLOSURE)
        return sq_throwerror(v, "the target is not a closure");
    // The environment must be a table, class or instance on top. It is kept only as a weak
    // reference.
    SQObjectPtr env = stack_get(v, -1);
    if (env._type != OT_TABLE && env._type != OT_CLASS && env._type != OT_INSTANCE) {
        return sq_throwerror(v, "invalid environment");
    }
    SQObjectPtr w(_refcounted(env)->GetWeakRef(env._type));
    SQObjectPtr ret;
    // The closure at idx stays as it was. A clone carrying the environment replaces the
    // environment on top, so the stack size does not change.
    if (o._type == OT_CLOSURE) {
        SQClosure* c = _closure(o)->Clone();
        c->_env = w;
        ret = c;
    } else {
        SQNativeClosure* c = _nativeclosure(o)->Clone();
        c->_env = w;
        ret = c;
    }
    v->Pop();
    v->Push(ret);
    return SQ_OK;
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
    // A null s pushes null rather than a string.
    if (s)
        v->Push(SQObjectPtr(SQString::Create(_ss(v), s, len)));
    else
        v->Push(SQObjectPtr());
}
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->Push(SQObjectPtr(n)); }
// Any non-zero SQBool becomes true.
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->Push(SQObjectPtr(b != 0)); }
void sq_pushfloat(HSQUIRRELVM v, SQFloat n) { v->Push(SQObjectPtr(n)); }
void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->Push(SQObjectPtr(p)); }
void sq_pushnull(HSQUIRRELVM v) { v->Push(SQObjectPtr()); }

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return stack_get(v, idx)._type; }

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = stack_get(v, idx);
    // Gives the byte length for strings, the used slots for tables, the element count for arrays
    // and the byte size for userdata. Any other type raises an error and returns -1.
    switch (o._type) {
    case OT_STRING: return _string(o)->_len;
    case OT_TABLE: return _table(o)->CountUsed();
    case OT_ARRAY: return _array(o)->Size();
    case OT_USERDATA: return _userdata(o)->_size;
    default: v->Raise_Error("unexpected type %s", GetTypeName(o._type)); return -1;
    }
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (o._type != OT_CLASS)
        return sq_throwerror(v, "invalid param type");
    // Pushes the base class, or null for a class with no base. Any non-class fails without
    // pushing.
    if (_class(o)->_base)
        v->Push(SQObjectPtr(_class(o)->_base));
    else
        v->Push(SQObjectPtr());
    return SQ_OK;
}

SQBool sq_instanceof(HSQUIRRELVM v)
{
    // Expects the class at -2 and the instance at -1. Both stay on the stack, and any other pair
    // of types gives false.
    SQObjectPtr& inst = stack_get(v, -1);
    SQObjectPtr& cl = stack_get(v, -2);
    if (inst._type != OT_INSTANCE || cl._type != OT_CLASS)
        return SQFalse;
    return _instance(inst)->InstanceOf(_class(cl)) ? SQTrue : SQFalse;
}

void sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    // The string form is pushed; the value at idx stays.
    SQObjectPtr o = stack_get(v, idx), res;
    v->ToString(o, res);
    v->Push(res);
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = sq_isfalse(stack_get(v, idx)) ? SQFalse : SQTrue; }

// Numbers and flags read from script values follow one rule: integers read floats truncated
// toward zero and bools as 0/1; floats read integers and bools as 0.0/1.0; flags read numbers as
// "not 0", a float being truncated first (0.5 is false). Other types fail, output untouched.
SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
    SQObjectPtr& o = stack_get(v, idx);
    // The numeric flag covers both integers and floats, so a float such as -2.7 reads as -2. Bools
    // keep 0 or 1 in their integer field.
    if (o._type & SQOBJECT_NUMERIC) {
        *i = tointeger(o);
        return SQ_OK;
    }
    if (o._type == OT_BOOL) {
        *i = _integer(o) ? 1 : 0;
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getindex(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
    SQObjectPtr& o = stack_get(v, idx);
    // Numbers go through ToIndex, which can refuse them. Other types fall back to sq_getinteger,
    // so a bool still reads as 0 or 1.
    if (o._type & SQOBJECT_NUMERIC)
        return ToIndex(o, *i) ? SQ_OK : SQ_ERROR;
    return sq_getinteger(v, idx, i);
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type & SQOBJECT_NUMERIC) {
        *f = tofloat(o);
        return SQ_OK;
    }
    if (o._type == OT_BOOL) {
        *f = _integer(o) ? 1.0f : 0.0f;
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type == OT_BOOL || (o._type & SQOBJECT_NUMERIC)) {
        // NaN is not 0, though it reads as the integer 0.
        const bool nan = o._type == OT_FLOAT && _float(o) != _float(o);
        *b = nan || tointeger(o) != 0 ? SQTrue : SQFalse;
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
    SQObjectPtr* o = nullptr;
    // The returned pointer is into the string held by that stack slot, so it stays usable while
    // the string is referenced.
    _GETSAFE_OBJ(v, idx, OT_STRING, o);
    *c = _stringval(*o);
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread)
{
    SQObjectPtr* o = nullptr;
    _GETSAFE_OBJ(v, idx, OT_THREAD, o);
    *thread = _thread(*o);
    return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx), res;
    // Pushes the copy only when cloning succeeds; on failure nothing is pushed.
    if (!v->Clone(o, res))
        return SQ_ERROR;
    v->Push(res);
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
    SQObjectPtr* o = nullptr;
    _GETSAFE_OBJ(v, idx, OT_USERPOINTER, o);
    *p = _userpointer(*o);
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
    SQObjectPtr* o = nullptr;
    _GETSAFE_OBJ(v, idx, OT_USERDATA, o);
    *p = _userdata(*o)->_data.data();
    // typetag may be null when the caller wants only the data pointer.
    if (typetag)
        *typetag = _userdata(*o)->_typetag;
    return SQ_OK;
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    SQObjectPtr& o = stack_get(v, idx);
    // Only userdata and classes carry a tag of their own; an instance's tag is read through its
    // class.
    switch (o._type) {
    case OT_USERDATA: _userdata(o)->_typetag = typetag; break;
    case OT_CLASS: _class(o)->_typetag = typetag; break;
    default: return sq_throwerror(v, "invalid object type");
    }
    return SQ_OK;
}

SQRESULT sq_getobjtypetag(HSQOBJECT* o, SQUserPointer* typetag)
{
    switch (o->_type) {
    case OT_INSTANCE: *typetag = o->_unVal.pInstance->_class->_typetag; break;
    case OT_USERDATA: *typetag = o->_unVal.pUserData->_typetag; break;
    case OT_CLASS: *typetag = o->_unVal.pClass->_typetag; break;
    default: return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (SQ_FAILED(sq_getobjtypetag(&o, typetag)))
        return sq_throwerror(v, "invalid object type");
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    // Does nothing on an empty frame, or when the value is not a userdata, instance or class.
    if (sq_gettop(v) >= 1) {
        SQObjectPtr& ud = stack_get(v, idx);
        switch (ud._type) {
        case OT_USERDATA: _userdata(ud)->_hook = hook; break;
        case OT_INSTANCE: _instance(ud)->_hook = hook; break;
        case OT_CLASS: _class(ud)->_hook = hook; break;
        default: break;
        }
    }
}

SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize) { return _ss(v)->GetScratchPad(minsize); }

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams, SQUnsignedInteger* nfreevars)
{
    SQObjectPtr& o = stack_get(v, idx);
    // Only script closures answer: nparams is the prototype's parameter count and nfreevars is the
    // closure's outer value count. Native closures fail.
    if (o._type == OT_CLOSURE) {
        SQFunctionProto* proto = _funcproto(_closure(o)->_function);
        *nparams = (SQUnsignedInteger)proto->_parameters.size();
        *nfreevars = (SQUnsignedInteger)_closure(o)->_outervalues.size();
        return SQ_OK;
    }
    return sq_throwerror(v, "the object is not a closure");
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type == OT_NATIVECLOSURE) {
        _nativeclosure(o)->_name = SQString::Create(_ss(v), name);
        return SQ_OK;
    }
    return sq_throwerror(v, "the object is not a nativeclosure");
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type != OT_INSTANCE)
        return sq_throwerror(v, "the object is not a class instance");
    _instance(o)->_userpointer = p;
    return SQ_OK;
}

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type != OT_CLASS)
        return sq_throwerror(v, "the object is not a class");
    // The user-data size can be changed only while the class is not locked.
    if (_class(o)->_locked)
        return sq_throwerror(v, "the class is locked");
    _class(o)->_udsize = udsize;
    return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type != OT_INSTANCE)
        return sq_throwerror(v, "the object is not a class instance");
    (*p) = _instance(o)->_userpointer;
    if (typetag != nullptr) {
        SQClass* cl = _instance(o)->_class;
        // Walks from the instance's class up through its bases. If base A has tag T and B derives
        // from A, an instance of B passes with T. A null typetag skips the check.
        do {
            if (cl->_typetag == typetag)
                return SQ_OK;
            cl = cl->_base;
        } while (cl != nullptr);
        return sq_throwerror(v, "invalid type tag");
    }
    return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    SQClass* baseclass = nullptr;
    SQObjectPtr base;
    // With hasbase, the base class must be on top; it is popped and the new class is pushed in its
    // place. Without it, the new class is simply pushed.
    if (hasbase) {
        base = stack_get(v, -1);
        if (base._type != OT_CLASS)
            return sq_throwerror(v, "invalid base type");
        baseclass = _class(base);
    }
    SQClass* newclass = SQClass::Create(_ss(v), baseclass);
    SQObjectPtr ncp(newclass);
    if (baseclass)
        v->Pop();
    v->Push(ncp);
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type != OT_CLASS)
        return sq_throwerror(v, "the object is not a class");
    SQObjectPtr inst(_class(o)->CreateInstance());
    v->Push(inst);
    return SQ_OK;
}

SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (o._type != OT_CLASS)
        return sq_throwerror(v, "the object is not a class");
    SQObjectPtr key = stack_get(v, -2), val = stack_get(v, -1), attrs;
    // Expects the key at -2 and the new attributes at -1. A null key replaces the class's own
    // attributes; any other key must name an existing member. Both are popped and the previous
    // attributes are pushed.
    if (key._type == OT_NULL) {
        attrs = _class(o)->_attributes;
        _class(o)->_attributes = val;
        v->Pop(2);
        v->Push(attrs);
        return SQ_OK;
    } else if (_class(o)->GetAttributes(key, attrs)) {
        _class(o)->SetAttributes(key, val);
        v->Pop(2);
        v->Push(attrs);
        return SQ_OK;
    }
    return sq_throwerror(v, "wrong index");
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    if (o._type != OT_CLASS)
        return sq_throwerror(v, "the object is not a class");
    SQObjectPtr key = stack_get(v, -1), attrs;
    // A null key on top reads the class's own attributes, and any other key reads a member's. The
    // result replaces the key.
    if (key._type == OT_NULL) {
        attrs = _class(o)->_attributes;
        v->Pop();
        v->Push(attrs);
        return SQ_OK;
    } else if (_class(o)->GetAttributes(key, attrs)) {
        v->Pop();
        v->Push(attrs);
        return SQ_OK;
    }
    return sq_throwerror(v, "wrong index");
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type != OT_INSTANCE)
        return sq_throwerror(v, "the object is not a class instance");
    v->Push(SQObjectPtr(_instance(o)->_class));
    return SQ_OK;
}

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr o = stack_get(v, idx);
    // Reference-counted values get a weak reference. Integers, floats, bools, null and user
    // pointers are pushed as they are.
    if (ISREFCOUNTED(o._type)) {
        v->Push(SQObjectPtr(_refcounted(o)->GetWeakRef(o._type)));
        return;
    }
    v->Push(o);
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = stack_get(v, idx);
    if (o._type != OT_WEAKREF)
        return sq_throwerror(v, "the object must be a weakref");
    // Pushes whatever the weak reference's target gives now.
    SQObjectPtr t(WeakRefTarget(_weakref(o)));
    v->Push(t);
    return SQ_OK;
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
    SQSharedState* ss = _ss(v);
    switch (t) {
    case OT_TABLE: v->Push(ss->_table_default_delegate); break;
    case OT_ARRAY: v->Push(ss->_array_default_delegate); break;
    case OT_STRING: v->Push(ss->_string_default_delegate); break;
    // Integers, floats and bools share the number delegate, and script and native closures share
    // the closure delegate.
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: v->Push(ss->_number_default_delegate); break;
    case OT_GENERATOR: v->Push(ss->_generator_default_delegate); break;
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: v->Push(ss->_closure_default_delegate); break;
    case OT_THREAD: v->Push(ss->_thread_default_delegate); break;
    case OT_CLASS: v->Push(ss->_class_default_delegate); break;
    case OT_INSTANCE: v->Push(ss->_instance_default_delegate); break;
    case OT_WEAKREF: v->Push(ss->_weakref_default_delegate); break;
    default: return sq_throwerror(v, "the type doesn't have a default delegate");
    }
    return SQ_OK;
}

// ---------------------------------------------------------------------------------------------
// Tables, arrays, slots

void sq_pushroottable(HSQUIRRELVM v) { v->Push(v->_roottable); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->Push(_ss(v)->_registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->Push(_ss(v)->_consts); }

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, -1);
    // The root table may be set to a table or to null; the const table below accepts only a table.
    // The VM's root is per VM, while the consts live in the shared state.
    if (o._type == OT_TABLE || o._type == OT_NULL) {
        v->_roottable = o;
        v->Pop();
        return SQ_OK;
    }
    return sq_throwerror(v, "ivalid type");
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, -1);
    if (o._type == OT_TABLE) {
        _ss(v)->_consts = o;
        v->Pop();
        return SQ_OK;
    }
    return sq_throwerror(v, "ivalid type, expected table");
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    sq_aux_paramscheck(v, 3);
    SQObjectPtr self = stack_get(v, idx);
    if (self._type == OT_TABLE || self._type == OT_CLASS) {
        // Expects the key at -2 and the value at -1, below the target at idx; both are popped once
        // the slot is made. bstatic marks a static class member.
        SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
        if (key._type == OT_NULL)
            return sq_throwerror(v, "null is not a valid key");
        if (!v->NewSlot(self, key, val, bstatic != 0))
            return SQ_ERROR;
        v->Pop(2);
    }
    return SQ_OK;
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    sq_aux_paramscheck(v, 2);
    SQObjectPtr* self = nullptr;
    _GETSAFE_OBJ(v, idx, OT_TABLE, self);
    // With pushval, the removed value takes the key's place on top; otherwise the key is popped.
    SQObjectPtr t = *self, key = v->GetUp(-1), res;
    if (key._type == OT_NULL)
        return sq_throwerror(v, "null is not a valid key");
    if (!v->DeleteSlot(t, key, res))
        return SQ_ERROR;
    if (pushval)
        v->GetUp(-1) = res;
    else
        v->Pop();
    return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    // Expects the key at -2 and the value at -1. On success both are popped; on failure they stay
    // and an index error is raised.
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-2), val = v->GetUp(-1);
    if (v->Set(self, key, val, false)) {
        v->Pop(2);
        return SQ_OK;
    }
    v->Raise_IdxError(key);
    return SQ_ERROR;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    SQObjectPtr key = v->GetUp(-2), val = v->GetUp(-1);
    // A null key pops key and value before failing.
    if (key._type == OT_NULL) {
        v->Pop(2);
        return sq_throwerror(v, "null key");
    }
    // Tables and classes add or overwrite the slot directly without metamethods. Instances go
    // through their own Set, and arrays use the VM's plain set. A failure on those two leaves key
    // and value and raises an index error.
    switch (self._type) {
    case OT_TABLE:
        _table(self)->NewSlot(key, val);
        v->Pop(2);
        return SQ_OK;
    case OT_CLASS:
        _class(self)->NewSlot(_ss(v), key, val, false);
        v->Pop(2);
        return SQ_OK;
    case OT_INSTANCE:
        if (_instance(self)->Set(key, val)) {
            v->Pop(2);
            return SQ_OK;
        }
        break;
    case OT_ARRAY:
        if (v->Set(self, key, val, false)) {
            v->Pop(2);
            return SQ_OK;
        }
        break;
    default: v->Pop(2); return sq_throwerror(v, "rawset works only on array/table/class and instance");
    }
    v->Raise_IdxError(key);
    return SQ_ERROR;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    // The result takes the key's place on top; on failure the key is popped.
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), res;
    if (v->Get(self, key, res, false, false)) {
        v->GetUp(-1) = res;
        return SQ_OK;
    }
    v->Pop();
    return sq_throwerror(v, "the index doesn't exist");
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx), key = v->GetUp(-1), res;
    bool ok = false;
    switch (self._type) {
    // Only the table path resolves a weak reference found in the slot to its target.
    case OT_TABLE:
        ok = _table(self)->Get(key, res);
        if (ok)
            DerefWeak(res);
        break;
    case OT_CLASS: ok = _class(self)->Get(key, res); break;
    case OT_INSTANCE: ok = _instance(self)->Get(key, res); break;
    case OT_ARRAY: ok = v->Get(self, key, res, true, false); break;
    default: v->Pop(); return sq_throwerror(v, "rawget works only on array/table/instance and class");
    }
    if (ok) {
        v->GetUp(-1) = res;
        return SQ_OK;
    }
    v->Pop();
    return sq_throwerror(v, "the index doesn't exist");
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    sq_aux_paramscheck(v, 2);
    SQObjectPtr* self = nullptr;
    _GETSAFE_OBJ(v, idx, OT_TABLE, self);
    SQObjectPtr t = *self, key = v->GetUp(-1), old;
    if (key._type == OT_NULL)
        return sq_throwerror(v, "null is not a valid key");
    // A missing key is no error: old stays null, so with pushval a null takes the key's place.
    _table(t)->Get(key, old);
    _table(t)->Remove(key);
    if (pushval)
        v->GetUp(-1) = old;
    else
        v->Pop();
    return SQ_OK;
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    sq_aux_paramscheck(v, 2);
    SQObjectPtr* arr = nullptr;
    _GETSAFE_OBJ(v, idx, OT_ARRAY, arr);
    // The value is stored first, then Stored reports it at the new last index (size 3 before makes
    // index 3), so an array watched through sq_watcharray is told of it.
    _array(*arr)->_values.push_back(v->GetUp(-1));
    _array(*arr)->Stored(_array(*arr)->Size() - 1, v->GetUp(-1));
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    sq_aux_paramscheck(v, 1);
    SQObjectPtr* arr = nullptr;
    _GETSAFE_OBJ(v, idx, OT_ARRAY, arr);
    SQArray* a = _array(*arr);
    // Popping an empty array fails. The popped value is pushed only when pushval is set.
    if (a->Size() > 0) {
        SQObjectPtr last = a->_values.back();
        a->_values.pop_back();
        if (pushval)
            v->Push(last);
        return SQ_OK;
    }
    return sq_throwerror(v, "empty array");
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    sq_aux_paramscheck(v, 1);
    SQObjectPtr* arr = nullptr;
    _GETSAFE_OBJ(v, idx, OT_ARRAY, arr);
    // Shrinks or grows to newsize; a negative size fails.
    if (newsize >= 0) {
        _array(*arr)->_values.resize((size_t)newsize);
        return SQ_OK;
    }
    return sq_throwerror(v, "negative size");
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    sq_aux_paramscheck(v, 1);
    SQObjectPtr* o = nullptr;
    _GETSAFE_OBJ(v, idx, OT_ARRAY, o);
    auto& vals = _array(*o)->_values;
    for (size_t i = 0, n = vals.size(); i < n / 2; i++)
        std::swap(vals[i], vals[n - 1 - i]);
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    sq_aux_paramscheck(v, 1);
    SQObjectPtr* arr = nullptr;
    _GETSAFE_OBJ(v, idx, OT_ARRAY, arr);
    auto& vals = _array(*arr)->_values;
    // itemidx must lie in 0 to size-1.
    if (itemidx < 0 || itemidx >= (SQInteger)vals.size())
        return sq_throwerror(v, "index out of range");
    vals.erase(vals.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    sq_aux_paramscheck(v, 1);
    SQObjectPtr* arr = nullptr;
    _GETSAFE_OBJ(v, idx, OT_ARRAY, arr);
    auto& vals = _array(*arr)->_values;
    // destpos may equal the size, which appends. The value on top is inserted, reported through
    // Stored at destpos, then popped.
    if (destpos < 0 || destpos > (SQInteger)vals.size())
        return sq_throwerror(v, "index out of range");
    SQObjectPtr val = v->GetUp(-1);
    vals.insert(vals.begin() + destpos, val);
    _array(*arr)->Stored(destpos, val);
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr self = stack_get(v, idx);
    // The new delegate, a table or null, is on top and popped on success. Only tables and userdata
    // take one. A table delegate that would form a cycle is refused and left on the stack.
    SQObjectPtr mt = v->GetUp(-1);
    SQObjectType type = self._type;
    switch (type) {
    case OT_TABLE:
        if (mt._type == OT_TABLE) {
            if (!_table(self)->SetDelegate(_table(mt)))
                return sq_throwerror(v, "delagate cycle");
            v->Pop();
        } else if (mt._type == OT_NULL) {
            _table(self)->SetDelegate(nullptr);
            v->Pop();
        } else {
            return sq_throwerror(v, "wrong type");
        }
        break;
    case OT_USERDATA:
        if (mt._type == OT_TABLE) {
            _userdata(self)->SetDelegate(_table(mt));
            v->Pop();
        } else if (mt._type == OT_NULL) {
            _userdata(self)->SetDelegate(nullptr);
            v->Pop();
        } else {
            return sq_throwerror(v, "wrong type");
        }
        break;
    default: return sq_throwerror(v, "wrong type");
    }
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    // Pushes the delegate, or null when none is set. Other types fail without pushing.
    SQObjectPtr& self = stack_get(v, idx);
    SQTable* d = nullptr;
    switch (self._type) {
    case OT_TABLE: d = _table(self)->_delegate; break;
    case OT_USERDATA: d = _userdata(self)->_delegate; break;
    default: return sq_throwerror(v, "wrong type");
    }
    if (d)
        v->Push(SQObjectPtr(d));
    else
        v->Push(SQObjectPtr());
    return SQ_OK;
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr& self = stack_get(v, idx);
    switch (self._type) {
    case OT_CLOSURE:
        // nval must be below the free-variable count. The new value on top is popped only on
        // success.
        if (_closure(self)->_outervalues.size() > nval) {
            _closure(self)->_outervalues[nval] = stack_get(v, -1);
            break;
        }
        return sq_throwerror(v, "invalid free var index");
    case OT_NATIVECLOSURE:
        if (_nativeclosure(self)->_outervalues.size() > nval) {
            _nativeclosure(self)->_outervalues[nval] = stack_get(v, -1);
            break;
        }
        return sq_throwerror(v, "invalid free var index");
    default: return sq_throwerror(v, "invalid free var index");
    }
    v->Pop();
    return SQ_OK;
}

const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    SQObjectPtr self = stack_get(v, idx);
    switch (self._type) {
    case OT_CLOSURE: {
        SQClosure* c = _closure(self);
        SQFunctionProto* fp = _funcproto(c->_function);
        // A script closure's free variable comes with its declared name. A native closure's comes
        // with an empty name. Out of range, nothing is pushed and null is returned.
        if (c->_outervalues.size() > nval) {
            v->Push(c->_outervalues[nval]);
            return _stringval(fp->_outervalues[nval]._name);
        }
        break;
    }
    case OT_NATIVECLOSURE:
        if (_nativeclosure(self)->_outervalues.size() > nval) {
            v->Push(_nativeclosure(self)->_outervalues[nval]);
            return "";
        }
        break;
    default: break;
    }
    return nullptr;
}

SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    // The iteration position is at -1, null to start. A jump value of 666 after ForeachOp is taken
    // as the end of the elements, which returns SQ_ERROR. Otherwise the position is updated in
    // place and the key and value are pushed, for the caller to pop before the next step.
    SQObjectPtr o = stack_get(v, idx), refpos = stack_get(v, -1), realkey, val;
    if (o._type == OT_GENERATOR)
        return sq_throwerror(v, "cannot iterate a generator");
    int faketojump = 0;
    if (!v->ForeachOp(o, realkey, val, refpos, 0, 666, faketojump))
        return SQ_ERROR;
    if (faketojump != 666) {
        stack_get(v, -1) = refpos;
        v->Push(realkey);
        v->Push(val);
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    SQObjectPtr& o = stack_get(v, idx);
    switch (o._type) {
    case OT_TABLE: _table(o)->Clear(); break;
    case OT_ARRAY: _array(o)->_values.clear(); break;
    default: return sq_throwerror(v, "clear only works on table and array");
    }
    return SQ_OK;
}

// ---------------------------------------------------------------------------------------------
// Calls

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    SQObjectPtr res;
    // params counts the arguments including `this`. With params 3, the closure is at -4 and `this`
    // at -3.
    SQObjectPtr closure = v->GetUp(-(params + 1));
    if (v->Call(closure, params, v->_top - params, res, raiseerror)) {
        // After a successful call the arguments are popped unless the VM suspended; the closure
        // itself stays on the stack. After a failure the arguments are popped as well.
        if (!v->_suspended)
            v->Pop(params);
        if (retval)
            v->Push(res);
        return SQ_OK;
    }
    v->Pop(params);
    return SQ_ERROR;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    SQObjectPtr res;
    // The generator on top stays there. The resumed value is pushed only when retval is set.
    SQObjectPtr gen = v->GetUp(-1);
    if (gen._type == OT_GENERATOR) {
        if (!v->Execute(gen, -1, 0, v->_top, res, raiseerror, SQVM::ET_RESUME_GENERATOR))
            return SQ_ERROR;
        if (retval)
            v->Push(res);
        return SQ_OK;
    }
    return sq_throwerror(v, "only generators can be resumed");
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
    // Only records the message as the last error and returns SQ_ERROR; it raises nothing in the
    // VM.
    v->_lasterror = SQString::Create(_ss(v), err);
    return -1;
}

void sq_reseterror(HSQUIRRELVM v) { v->_lasterror.Null(); }
void sq_getlasterror(HSQUIRRELVM v) { v->Push(v->_lasterror); }

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    SQInteger cstksize = v->_callsstacksize;
    // Level 0 is the innermost frame. The loop below steps the base back by each skipped frame's
    // _prevstkbase to reach the frame at that level.
    SQInteger lvl = cstksize - (SQInteger)level - 1;
    SQInteger stackbase = v->_stackbase;
    if (lvl < 0 || lvl >= cstksize)
        return nullptr;
    for (SQUnsignedInteger i = 0; i < level; i++) {
        SQCallInfo& c = v->_callsstack[(size_t)(cstksize - (SQInteger)i - 1)];
        stackbase -= c._prevstkbase;
    }
    SQCallInfo& c = v->_callsstack[(size_t)lvl];
    if (c._closure._type != OT_CLOSURE)
        return nullptr;
    SQClosure* cl = _closure(c._closure);
    SQFunctionProto* func = _funcproto(cl->_function);
    // Free variables are numbered first. With 2 free variables, idx 3 becomes local number 1 among
    // those alive at the frame's current instruction.
    if (func->_outervalues.size() > idx) {
        v->Push(cl->_outervalues[idx]);
        return _stringval(func->_outervalues[idx]._name);
    }
    idx -= (SQUnsignedInteger)func->_outervalues.size();
    // nop is the index of the frame's last executed instruction. A local counts only when its
    // range covers it.
    SQUnsignedInteger nop = (SQUnsignedInteger)((c._ip - func->_instructions.data()) - 1);
    SQUnsignedInteger nseq = idx;
    for (auto& lv : func->_localvarinfos) {
        if (lv._start_op <= nop && lv._end_op >= nop) {
            if (nseq == 0) {
                v->Push(v->_stack[(size_t)(stackbase + (SQInteger)lv._pos)]);
                return _stringval(lv._name);
            }
            nseq--;
        }
    }
    return nullptr;
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
    SQInteger cssize = v->_callsstacksize;
    // Level 0 is the innermost call. A native frame reports source "NATIVE", its set name or
    // "unknown", and line -1. Out-of-range levels fail without touching si.
    if (level >= 0 && cssize > level) {
        memset(si, 0, sizeof(SQStackInfos));
        SQCallInfo& c = v->_callsstack[(size_t)(cssize - level - 1)];
        switch (c._closure._type) {
        case OT_CLOSURE: {
            SQFunctionProto* func = _funcproto(_closure(c._closure)->_function);
            if (func->_name._type == OT_STRING)
                si->funcname = _stringval(func->_name);
            if (func->_sourcename._type == OT_STRING)
                si->source = _stringval(func->_sourcename);
            si->line = func->GetLine(c._ip);
            break;
        }
        case OT_NATIVECLOSURE:
            si->source = "NATIVE";
            si->funcname = "unknown";
            if (_nativeclosure(c._closure)->_name._type == OT_STRING)
                si->funcname = _stringval(_nativeclosure(c._closure)->_name);
            si->line = -1;
            break;
        default: break;
        }
        return SQ_OK;
    }
    return SQ_ERROR;
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi)
{
    SQInteger cssize = v->_callsstacksize;
    if (level >= 0 && cssize > level) {
        SQCallInfo& c = v->_callsstack[(size_t)(cssize - level - 1)];
        // Only script frames have a prototype to report; native frames and out-of-range levels
        // fail alike.
        if (c._closure._type == OT_CLOSURE) {
            SQFunctionProto* func = _funcproto(_closure(c._closure)->_function);
            fi->funcid = func;
            fi->name = func->_name._type == OT_STRING ? _stringval(func->_name) : "unknown";
            fi->source = func->_sourcename._type == OT_STRING ? _stringval(func->_sourcename) : "unknown";
            return SQ_OK;
        }
    }
    return sq_throwerror(v, "the object is not a closure");
}

// ---------------------------------------------------------------------------------------------
// Host-held objects

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
    *po = stack_get(v, idx);
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->Push(SQObjectPtr(obj)); }

void sq_addref(HSQUIRRELVM v, HSQOBJECT* po)
{
    if (!ISREFCOUNTED(po->_type))
        return;
    // Counts are kept per object in the shared refs table. Non-reference-counted values are
    // ignored.
    SQTable* refs = _table(_ss(v)->_refs_table);
    SQObjectPtr key(*po), cnt;
    if (refs->Get(key, cnt))
        refs->Set(key, SQObjectPtr((SQInteger)(_integer(cnt) + 1)));
    else
        refs->NewSlot(key, SQObjectPtr((SQInteger)1));
}

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po)
{
    if (!ISREFCOUNTED(po->_type))
        return SQTrue;
    if (_ss(v)->_refs_table._type != OT_TABLE)
        return SQTrue;
    SQTable* refs = _table(_ss(v)->_refs_table);
    SQObjectPtr key(*po), cnt;
    // Returns true once the count is gone, or when there was none: after two sq_addref calls, the
    // first release returns false and the second removes the entry and returns true.
    if (refs->Get(key, cnt)) {
        SQInteger n = _integer(cnt) - 1;
        if (n <= 0) {
            refs->Remove(key);
            return SQTrue;
        }
        refs->Set(key, SQObjectPtr(n));
        return SQFalse;
    }
    return SQTrue;
}

void sq_resetobject(HSQOBJECT* po)
{
    po->_unVal.pUserPointer = nullptr;
    po->_type = OT_NULL;
}

const SQChar* sq_objtostring(HSQOBJECT* o)
{
    // Returns the string's characters, or null for any non-string.
    if (o->_type == OT_STRING)
        return o->_unVal.pString->_val;
    return nullptr;
}

SQInteger sq_objtointeger(HSQOBJECT* o)
{
    // Non-numeric values read as 0; floats are converted by tointeger.
    if (o->_type & SQOBJECT_NUMERIC)
        return tointeger(*o);
    return 0;
}

SQFloat sq_objtofloat(HSQOBJECT* o)
{
    if (o->_type & SQOBJECT_NUMERIC)
        return tofloat(*o);
    return 0;
}

SQBool sq_objtobool(HSQOBJECT* o)
{
    // Only bools read as a flag; numbers and everything else give false.
    if (o->_type == OT_BOOL)
        return o->_unVal.nInteger ? SQTrue : SQFalse;
    return SQFalse;
}

// Runs the shared state's collector with v as the calling VM and returns its result.
SQInteger sq_collectgarbage(HSQUIRRELVM v) { return _ss(v)->CollectGarbage(v); }
