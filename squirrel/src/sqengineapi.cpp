// Interface operations the engine adds to the runtime: the per-VM exception class, the error
// output function, closure environments, removing array elements by value, watching an array's
// stores, the parameter count check of a call made from engine code and type names.
#include <new>
#include <stdexcept>

#include "squirrel/include/sqcallcheck.h"
#include "squirrel/src/sqproto.h"
#include "squirrel/src/sqvm.h"

using namespace sq;

namespace {

SQObjectPtr& StackGet(HSQUIRRELVM v, SQInteger idx)
{
    return idx >= 0 ? v->GetAt(idx + v->_stackbase - 1) : v->GetUp(idx);
}

} // namespace

void SQVM::ApplyExceptionClass(SQObjectPtr& error)
{
    if (_exceptionclass._type != OT_CLASS || error._type != OT_STRING)
        return;
    // Hold both values: the constructor may replace the exception class or raise errors of its own.
    SQObjectPtr cls = _exceptionclass;
    SQObjectPtr message = error;
    SQInteger top = _top;
    Push(_roottable);
    Push(message);
    SQObjectPtr instance, constructor;
    try {
        CreateClassInstance(_class(cls), instance, constructor);
    } catch (const std::bad_alloc&) {
        // No memory for the instance: the plain string stays the error. Letting the failure out
        // would start the error path again, and fail the same way.
        while (_top > top)
            Pop();
        return;
    }
    if (constructor._type != OT_NULL) {
        _stack[(size_t)top] = instance; // the instance is "this" of the constructor
        SQObjectPtr ignored;
        // Errors inside the constructor stay plain (converting them would call the constructor
        // again without end); a class the constructor sets itself is kept.
        _exceptionclass.Null();
        // A failing constructor still leaves the instance as the error.
        Call(constructor, 2, top, ignored, SQFalse);
        if (_exceptionclass._type == OT_NULL)
            _exceptionclass = cls;
    }
    while (_top > top)
        Pop();
    error = instance;
}

SQRESULT sq_setexceptionclass(HSQUIRRELVM v)
{
    if (v->_top < 1 || v->Top()._type != OT_CLASS)
        return sq_throwerror(v, "ivalid type");
    v->_exceptionclass = v->Top();
    v->Pop();
    return SQ_OK;
}

SQBool sq_closurehasenv(HSQUIRRELVM v)
{
    if (v->_top < 1)
        return SQFalse;
    const SQObjectPtr& o = v->Top();
    if (o._type == OT_CLOSURE)
        return _closure(o)->_env._type != OT_NULL ? SQTrue : SQFalse;
    if (o._type == OT_NATIVECLOSURE)
        return _nativeclosure(o)->_env._type != OT_NULL ? SQTrue : SQFalse;
    return SQFalse;
}

void sq_seterrorfunc(HSQUIRRELVM v, SQPRINTFUNCTION errfunc) { _ss(v)->_errorfunc = errfunc; }

SQPRINTFUNCTION sq_geterrorfunc(HSQUIRRELVM v) { return _ss(v)->_errorfunc; }

SQRESULT sq_getclosureenv(HSQUIRRELVM v)
{
    if (sq_gettop(v) < 1)
        return sq_throwerror(v, "the target is not a closure");
    SQObjectPtr o = StackGet(v, 1);
    if (o._type == OT_CLOSURE) {
        v->Push(_closure(o)->_env);
    } else if (o._type == OT_NATIVECLOSURE) {
        v->Push(_nativeclosure(o)->_env);
    } else {
        return sq_throwerror(v, "the target is not a closure");
    }
    return SQ_OK;
}

SQBool sq_closureacceptscount(HSQUIRRELVM v, SQInteger idx, SQInteger nvalues)
{
    const SQObjectPtr& o = StackGet(v, idx);
    if (o._type == OT_CLOSURE) {
        // The rules of the call set-up: missing trailing values from the defaults, extra ones into
        // the varargs.
        const SQFunctionProto* func = _funcproto(_closure(o)->_function);
        const auto params = (SQInteger)func->_parameters.size();
        const auto defaults = (SQInteger)func->_defaultparams.size();
        if (nvalues == params)
            return SQTrue;
        if (defaults && nvalues < params && params - nvalues <= defaults)
            return SQTrue;
        return func->_varparams && nvalues > params ? SQTrue : SQFalse;
    }
    if (o._type == OT_NATIVECLOSURE) {
        const SQInteger check = _nativeclosure(o)->_nparamscheck;
        if (check > 0)
            return nvalues == check ? SQTrue : SQFalse;
        return nvalues >= -check ? SQTrue : SQFalse;
    }
    return SQFalse;
}

const SQChar* sq_typenameof(SQObjectType type)
{
    const SQChar* name = GetTypeName(type);
    return name ? name : "unknown";
}

SQRESULT sq_arrayremovevalue(HSQUIRRELVM v, SQInteger idx, SQBool every)
{
    if (sq_gettop(v) < 2)
        return sq_throwerror(v, "not enough params in the stack");
    SQObjectPtr arr = StackGet(v, idx);
    if (arr._type != OT_ARRAY) {
        v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", GetTypeName(OT_ARRAY), GetTypeName(arr._type));
        return SQ_ERROR;
    }
    SQObjectPtr value = v->Top();
    SQObjectPtr savederror = v->_lasterror;
    std::vector<SQObjectPtr>& values = _array(arr)->_values;
    for (size_t i = 0; i < values.size();) {
        SQInteger res = 1;
        // A pair that cannot be compared counts as unequal; its comparison error is not kept.
        SQObjectPtr element = values[i];
        if (!v->ObjCmp(element, value, res)) {
            v->_lasterror = savederror;
            res = 1;
        }
        if (res == 0) {
            values.erase(values.begin() + (std::ptrdiff_t)i);
            if (!every)
                break;
            continue;
        }
        ++i;
    }
    if (values.capacity() > values.size() * 2 + 8)
        values.shrink_to_fit();
    v->Pop();
    return SQ_OK;
}

SQRESULT sq_watcharray(HSQUIRRELVM v, SQInteger idx, SQARRAYSTOREHOOK hook, SQUserPointer user)
{
    const SQObjectPtr& arr = StackGet(v, idx);
    if (arr._type != OT_ARRAY) {
        v->Raise_Error("wrong argument type, expected '%s' got '%.50s'", GetTypeName(OT_ARRAY), GetTypeName(arr._type));
        return SQ_ERROR;
    }
    _ss(v)->WatchArray(_array(arr), hook, user);
    return SQ_OK;
}

SQInteger sq_checkedlength(size_t len)
{
    if (len > (size_t)INT32_MAX)
        throw std::length_error("text longer than a script string");
    return (SQInteger)len;
}
