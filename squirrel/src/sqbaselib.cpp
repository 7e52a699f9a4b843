// The base library (functions of the root table) and the default delegates of every type.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "squirrel/include/sqlibraryrecord.h"
#include "squirrel/src/sqproto.h"
#include "squirrel/src/sqvm.h"

using namespace sq;

static inline SQObjectPtr& stack_get(HSQUIRRELVM v, SQInteger idx)
{
    return idx >= 0 ? v->GetAt(idx + v->_stackbase - 1) : v->GetUp(idx);
}

static SQObjectPtr Str(HSQUIRRELVM v, const SQChar* s, SQInteger len = -1)
{
    return SQObjectPtr(SQString::Create(_ss(v), s, len));
}

// Parses a string as a number: with a '.' anywhere as a C double, else as a base-10 long
// (saturating to 32 bits). Fails when no character is consumed.
static bool str2num(const SQChar* s, SQObjectPtr& res)
{
    if (strchr(s, '.')) {
        char* end;
        double r = strtod(s, &end);
        if (end == s)
            return false;
        res = SQObjectPtr((SQFloat)r);
    } else {
        char* end;
        errno = 0;
        long long r = strtoll(s, &end, 10);
        if (end == s)
            return false;
        if (r > INT32_MAX)
            r = INT32_MAX;
        if (r < INT32_MIN)
            r = INT32_MIN;
        res = SQObjectPtr((SQInteger)r);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Base library

static SQInteger base_dummy(HSQUIRRELVM) { return 0; }

static SQInteger base_collectgarbage(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_collectgarbage(v));
    return 1;
}

static SQInteger base_getroottable(HSQUIRRELVM v)
{
    v->Push(v->_roottable);
    return 1;
}

static SQInteger base_getconsttable(HSQUIRRELVM v)
{
    v->Push(_ss(v)->_consts);
    return 1;
}

static SQInteger base_setroottable(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_setroottable(v)))
        return SQ_ERROR;
    return 0;
}

static SQInteger base_setconsttable(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_setconsttable(v)))
        return SQ_ERROR;
    return 0;
}

static SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
    sq_seterrorhandler(v);
    return 0;
}

static SQInteger base_setdebughook(HSQUIRRELVM v)
{
    sq_setdebughook(v);
    return 0;
}

static SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
    sq_enabledebuginfo(v, stack_get(v, 2)._type != OT_NULL ? SQTrue : SQFalse);
    return 0;
}

static SQInteger base_getstackinfos(HSQUIRRELVM v)
{
    SQInteger level;
    SQStackInfos si;
    SQInteger seq = 0;
    // A level that is no index (NaN, a float outside the integers) is past the last one.
    if (SQ_SUCCEEDED(sq_getindex(v, -1, &level)) && SQ_SUCCEEDED(sq_stackinfos(v, level, &si))) {
        const SQChar* fn = si.funcname ? si.funcname : "unknown";
        const SQChar* src = si.source ? si.source : "unknown";
        SQObjectPtr t(SQTable::Create(_ss(v), 0));
        _table(t)->NewSlot(Str(v, "func"), Str(v, fn));
        _table(t)->NewSlot(Str(v, "src"), Str(v, src));
        _table(t)->NewSlot(Str(v, "line"), SQObjectPtr(si.line));
        SQObjectPtr locals(SQTable::Create(_ss(v), 0));
        const SQChar* name;
        while ((name = sq_getlocal(v, (SQUnsignedInteger)level, (SQUnsignedInteger)seq))) {
            SQObjectPtr val = v->Top();
            SQObjectPtr key = Str(v, name);
            v->Pop();
            _table(locals)->NewSlot(key, val);
            seq++;
        }
        _table(t)->NewSlot(Str(v, "locals"), locals);
        v->Push(t);
        return 1;
    }
    return 0;
}

static SQInteger base_assert(HSQUIRRELVM v)
{
    if (sq_isfalse(stack_get(v, 2)))
        return sq_throwerror(v, "assertion failed");
    return 0;
}

static SQInteger base_print(HSQUIRRELVM v)
{
    SQObjectPtr res;
    v->ToString(stack_get(v, 2), res);
    if (_ss(v)->_printfunc)
        _ss(v)->_printfunc(v, "%s", _stringval(res));
    return 0;
}

static SQInteger base_compilestring(HSQUIRRELVM v)
{
    SQInteger nargs = sq_gettop(v);
    const SQChar* src = nullptr;
    const SQChar* name = "unnamedbuffer";
    sq_getstring(v, 2, &src);
    SQInteger size = sq_getsize(v, 2);
    if (nargs > 2)
        sq_getstring(v, 3, &name);
    SQObjectPtr holdsrc = stack_get(v, 2), holdname = nargs > 2 ? stack_get(v, 3) : SQObjectPtr();
    if (SQ_SUCCEEDED(sq_compilebuffer(v, src, size, name, SQFalse)))
        return 1;
    return SQ_ERROR;
}

static SQInteger base_newthread(HSQUIRRELVM v)
{
    SQObjectPtr& func = stack_get(v, 2);
    if (func._type != OT_CLOSURE) {
        v->Raise_ParamTypeError(1, _RT_CLOSURE, func._type);
        return SQ_ERROR;
    }
    SQInteger stksize = (_funcproto(_closure(func)->_function)->_stacksize << 1) + 2;
    HSQUIRRELVM newv = sq_newthread(v, stksize < 12 ? 12 : stksize);
    sq_move(newv, v, -2);
    return 1;
}

static SQInteger base_suspend(HSQUIRRELVM v) { return sq_suspendvm(v); }

static SQInteger base_array(HSQUIRRELVM v)
{
    SQInteger size = tointeger(stack_get(v, 2));
    if (size < 0)
        return sq_throwerror(v, "negative size");
    if (size > SQArray::kMaxRequestedSize) {
        v->Raise_MemoryError();
        return SQ_ERROR;
    }
    SQArray* a = SQArray::Create(_ss(v), 0);
    SQObjectPtr ap(a);
    if (sq_gettop(v) > 2)
        a->_values.assign((size_t)size, stack_get(v, 3));
    else
        a->_values.resize((size_t)size);
    v->Push(ap);
    return 1;
}

static SQInteger base_type(HSQUIRRELVM v)
{
    v->Push(_ss(v)->TypeName(stack_get(v, 2)._type));
    return 1;
}

static const SQRegFunction base_funcs[] = {
    /// seterrorhandler(handler: function or null)
    /// Sets the function called with the error when an error is not caught (and on every error while
    /// `notifyAllExceptions(true)` holds); null removes it and other values are ignored. The engine sets one that
    /// writes the error and the call stack to the error output.
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    /// setdebughook(hook: function or null)
    /// Sets the function called on each call, return and line of script functions with the event (the integer
    /// of 'c', 'r' or 'l'), the source name, the line and the function's name; null removes it. Line events come
    /// only from scripts compiled after `enabledebuginfo(true)`.
    {"setdebughook", base_setdebughook, 2, nullptr},
    /// enabledebuginfo(on: any)
    /// Makes the scripts compiled from now on keep line information for the debug hook when the argument is not
    /// null (false counts as on); null turns it off.
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    /// getstackinfos(level: integer) -> table or null
    /// The call `level` steps up the stack (0 is this function, 1 the function calling it): a table with `func`
    /// (its name), `src` (its source), `line` and `locals` (its local variables by name); null past the last one.
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    /// getroottable() -> table
    /// The root table, which holds the global names.
    {"getroottable", base_getroottable, 1, nullptr},
    /// setroottable(table: table or null)
    /// Makes the table the root table of the running thread; another kind of value fails with "ivalid type".
    {"setroottable", base_setroottable, 2, nullptr},
    /// getconsttable() -> table
    /// The constant table, which holds the values of `const` and `enum` for every thread.
    {"getconsttable", base_getconsttable, 1, nullptr},
    /// setconsttable(table: table)
    /// Replaces the constant table of every thread; scripts compiled afterwards read their constants from it. A
    /// value that is no table fails with "ivalid type, expected table".
    {"setconsttable", base_setconsttable, 2, nullptr},
    /// assert(condition: any)
    /// Fails with "assertion failed" when the condition is false, null, 0 or 0.0.
    {"assert", base_assert, 2, nullptr},
    /// print(value: any)
    /// Writes the value as text (as `tostring` gives it) to the print output, standard error; it adds no line end.
    {"print", base_print, 2, nullptr},
    /// compilestring(source: string, name: string = "unnamedbuffer") -> function
    /// Compiles script text into a function without running it; `name` is the source name its errors and call
    /// stacks show. A syntax error is thrown as the error.
    {"compilestring", base_compilestring, -2, ".ss"},
    /// newthread(function: function) -> thread
    /// A new thread (a coroutine of the language) that runs the script function when called; a native function
    /// is refused. The engine's own script threads are made with `fork`.
    {"newthread", base_newthread, 2, ".c"},
    /// suspend() -> any
    /// suspend(value: any) -> any
    /// Pauses the running thread and hands the value (the root table when there is none) to the code that called
    /// or woke it; gives the value of the `wakeup` that resumes it. A function called from native code, such as a
    /// comparison of `sort`, cannot suspend.
    {"suspend", base_suspend, -1, nullptr},
    /// array(size: integer, fill: any = null) -> array
    /// A new array of `size` elements, each `fill`; a negative size fails with "negative size", one of more than
    /// 134217727 elements or more than the memory there is with "not enough memory".
    {"array", base_array, -2, ".n"},
    /// type(value: any) -> string
    /// The name of the value's type: "integer", "float", "bool", "string", "table", "array", "function",
    /// "class", "instance", "generator", "thread", "weakref", "userdata" or "null"; unlike `typeof` it does
    /// not ask an instance's `_typeof`.
    {"type", base_type, 2, nullptr},
    /// dummy(...)
    /// Does nothing and returns null, whatever it is given.
    {"dummy", base_dummy, 0, nullptr},
    /// collectgarbage() -> integer
    /// Frees the values that only refer to each other in cycles and no longer reach the scripts; gives how many
    /// were freed.
    {"collectgarbage", base_collectgarbage, 1, "t"},
    {nullptr, nullptr, 0, nullptr}};

void sq_base_register(HSQUIRRELVM v)
{
    if (v->_roottable._type != OT_TABLE)
        return;
    SQTable* root = _table(v->_roottable);
    RecordLibraryRegistration(root, base_funcs, -1, __FILE__, __LINE__);
    for (SQInteger i = 0; base_funcs[i].name; i++) {
        SQNativeClosure* nc = SQNativeClosure::Create(_ss(v), base_funcs[i].f);
        SQObjectPtr ncp(nc);
        nc->_name = SQString::Create(_ss(v), base_funcs[i].name);
        nc->_nparamscheck = base_funcs[i].nparamscheck;
        if (base_funcs[i].typemask)
            CompileTypemask(nc->_typecheck, base_funcs[i].typemask);
        root->NewSlot(Str(v, base_funcs[i].name), ncp);
    }
    /// The version of the script language the runtime follows.
    root->NewSlot(Str(v, "_version_"), Str(v, "Squirrel 2.2.4 stable"));
    /// The bytes of one character of a string: strings are bytes.
    root->NewSlot(Str(v, "_charsize_"), SQObjectPtr((SQInteger)1));
    /// The bytes of an integer: integers are 32 bits.
    root->NewSlot(Str(v, "_intsize_"), SQObjectPtr((SQInteger)4));
    /// The bytes of a float: floats are single precision.
    root->NewSlot(Str(v, "_floatsize_"), SQObjectPtr((SQInteger)4));
}

// ---------------------------------------------------------------------------------------------
// Shared delegate functions

static SQInteger default_delegate_len(HSQUIRRELVM v)
{
    v->Push(SQObjectPtr(sq_getsize(v, 1)));
    return 1;
}

static SQInteger default_delegate_tofloat(HSQUIRRELVM v)
{
    SQObjectPtr& o = stack_get(v, 1);
    switch (o._type) {
    case OT_STRING: {
        SQObjectPtr res;
        if (str2num(_stringval(o), res)) {
            v->Push(SQObjectPtr(tofloat(res)));
            break;
        }
        return sq_throwerror(v, "cannot convert the string");
    }
    case OT_INTEGER:
    case OT_FLOAT: v->Push(SQObjectPtr(tofloat(o))); break;
    case OT_BOOL: v->Push(SQObjectPtr((SQFloat)(_integer(o) ? 1.0f : 0.0f))); break;
    default: v->Push(SQObjectPtr()); break;
    }
    return 1;
}

static SQInteger default_delegate_tointeger(HSQUIRRELVM v)
{
    SQObjectPtr& o = stack_get(v, 1);
    switch (o._type) {
    case OT_STRING: {
        SQObjectPtr res;
        if (str2num(_stringval(o), res)) {
            v->Push(SQObjectPtr(tointeger(res)));
            break;
        }
        return sq_throwerror(v, "cannot convert the string");
    }
    case OT_INTEGER:
    case OT_FLOAT: v->Push(SQObjectPtr(tointeger(o))); break;
    case OT_BOOL: v->Push(SQObjectPtr((SQInteger)(_integer(o) ? 1 : 0))); break;
    default: v->Push(SQObjectPtr()); break;
    }
    return 1;
}

/// tostring() -> string
/// The value as text: a string itself, an integer in decimal, a float with up to 6 significant digits, a bool
/// as "true" or "false", a table or instance with a `_tostring` method what that returns, anything else its type
/// and address.
static SQInteger default_delegate_tostring(HSQUIRRELVM v)
{
    sq_tostring(v, 1);
    return 1;
}

/// weakref() -> weakref or number or bool
/// A weak reference to the value, which does not keep it alive (see Weak references); an integer, float or bool
/// gives itself.
static SQInteger obj_delegate_weakref(HSQUIRRELVM v)
{
    sq_weakref(v, 1);
    return 1;
}

static SQInteger obj_clear(HSQUIRRELVM v) { return sq_clear(v, -1); }

static SQInteger number_delegate_tochar(HSQUIRRELVM v)
{
    SQObjectPtr& o = stack_get(v, 1);
    SQChar c = (SQChar)tointeger(o);
    v->Push(Str(v, &c, 1));
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Table

static SQInteger table_rawdelete(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_rawdeleteslot(v, 1, SQTrue)))
        return SQ_ERROR;
    return 1;
}

static SQInteger container_rawexists(HSQUIRRELVM v)
{
    if (SQ_SUCCEEDED(sq_rawget(v, -2))) {
        sq_pop(v, 1);
        sq_pushbool(v, SQTrue);
        return 1;
    }
    sq_pushbool(v, SQFalse);
    return 1;
}

static SQInteger table_rawset(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_rawset(v, -3)))
        return SQ_ERROR;
    return 0;
}

static SQInteger table_rawget(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_rawget(v, -2)) ? 1 : SQ_ERROR; }

static const SQRegFunction table_delegate_funcz[] = {
    /// len() -> integer
    /// The number of slots.
    {"len", default_delegate_len, 1, "t"},
    /// rawget(key: any) -> any
    /// The value of the table's own slot `key`, without asking its delegate or `_get`; a key it does not have
    /// fails with "the index doesn't exist".
    {"rawget", table_rawget, 2, "t"},
    /// rawset(key: any, value: any)
    /// Sets the table's own slot `key`, adding it when it is missing, without asking `_set` or `_newslot`.
    {"rawset", table_rawset, 3, "t"},
    /// rawdelete(key: any) -> any
    /// Removes the table's own slot `key` without asking `_delslot` and gives its value; null when there was none.
    {"rawdelete", table_rawdelete, 2, "t"},
    /// rawin(key: any) -> bool
    /// Whether the table itself has the slot `key`; unlike `in` it does not look in the table's delegate.
    {"rawin", container_rawexists, 2, "t"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    /// clear()
    /// Removes every slot.
    {"clear", obj_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Array

static SQArray* arr(HSQUIRRELVM v) { return _array(stack_get(v, 1)); }

static SQInteger array_append(HSQUIRRELVM v) { return sq_arrayappend(v, -2); }

static SQInteger array_extend(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    const std::vector<SQObjectPtr>& src = _array(stack_get(v, 2))->_values;
    // Inserted whole, so that an array that cannot grow is left as it was; a.extend(a) inserts a
    // copy of itself.
    const size_t from = a->_values.size();
    if (&src == &a->_values) {
        const std::vector<SQObjectPtr> copy = src;
        a->_values.insert(a->_values.end(), copy.begin(), copy.end());
    } else {
        a->_values.insert(a->_values.end(), src.begin(), src.end());
    }
    if (a->_watched) {
        for (size_t i = from; i < a->_values.size(); i++)
            a->Stored((SQInteger)i, a->_values[i]);
    }
    return 0;
}

static SQInteger array_reverse(HSQUIRRELVM v) { return sq_arrayreverse(v, -1); }

static SQInteger array_pop(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_arraypop(v, 1, SQTrue)) ? 1 : SQ_ERROR; }

static SQInteger array_top(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    if (a->Size() > 0) {
        v->Push(a->_values.back());
        return 1;
    }
    return sq_throwerror(v, "top() on a empty array");
}

static SQInteger array_insert(HSQUIRRELVM v)
{
    SQObjectPtr& idx = stack_get(v, 2);
    SQArray* a = arr(v);
    SQInteger i = -1;
    if (!ToIndex(idx, i) || i < 0 || i > a->Size())
        return sq_throwerror(v, "index out of range");
    SQObjectPtr val = stack_get(v, 3);
    a->_values.insert(a->_values.begin() + i, val);
    a->Stored(i, val);
    return 0;
}

static SQInteger array_remove(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    SQInteger i = -1;
    if (!ToIndex(stack_get(v, 2), i) || i < 0 || i >= a->Size())
        return sq_throwerror(v, "idx out of range");
    SQObjectPtr val = a->_values[(size_t)i];
    a->_values.erase(a->_values.begin() + i);
    v->Push(val);
    return 1;
}

static SQInteger array_resize(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    SQInteger n = tointeger(stack_get(v, 2));
    if (n < 0)
        return sq_throwerror(v, "negative size");
    if (n > SQArray::kMaxRequestedSize) {
        v->Raise_MemoryError();
        return SQ_ERROR;
    }
    SQObjectPtr fill;
    if (sq_gettop(v) > 2)
        fill = stack_get(v, 3);
    const SQInteger from = a->Size();
    a->_values.resize((size_t)n, fill);
    if (a->_watched) {
        for (SQInteger i = from; i < n; i++)
            a->Stored(i, fill);
    }
    return 0;
}

// Reads a comparator's result as an integer through the library's number reader.
static bool sort_compare(HSQUIRRELVM v, SQArray* a, SQInteger func, const SQObjectPtr& x, const SQObjectPtr& y,
                         SQInteger& ret)
{
    if (func < 0) {
        return v->ObjCmp(x, y, ret);
    }
    SQObjectPtr f = stack_get(v, func);
    (void)a;
    v->Push(f);
    v->Push(v->_roottable);
    v->Push(x);
    v->Push(y);
    if (SQ_FAILED(sq_call(v, 3, SQTrue, SQFalse))) {
        v->Pop();
        if (v->_lasterror._type != OT_STRING)
            v->Raise_Error("compare func failed");
        return false;
    }
    if (SQ_FAILED(sq_getinteger(v, -1, &ret))) {
        v->Pop(2);
        return v->Raise_Error("compare func failed");
    }
    v->Pop(2);
    return true;
}

static bool sort_range(HSQUIRRELVM v, SQArray* a, SQInteger l, SQInteger r, SQInteger func)
{
    while (l < r) {
        SQObjectPtr pivot = a->_values[(size_t)l];
        SQInteger i = l, j = r + 1;
        SQInteger ret = 0;
        for (;;) {
            for (;;) {
                ++i;
                if (i > r)
                    break;
                if (i >= a->Size())
                    return v->Raise_Error("Invalid qsort, probably compare function defect");
                SQObjectPtr ai = a->_values[(size_t)i];
                if (!sort_compare(v, a, func, ai, pivot, ret))
                    return false;
                if (ret > 0)
                    break;
            }
            for (;;) {
                --j;
                if (j < 0)
                    return v->Raise_Error("Invalid qsort, probably compare function defect");
                if (j >= a->Size())
                    return v->Raise_Error("Invalid qsort, probably compare function defect");
                SQObjectPtr aj = a->_values[(size_t)j];
                if (!sort_compare(v, a, func, aj, pivot, ret))
                    return false;
                if (ret <= 0)
                    break;
            }
            if (i >= j)
                break;
            std::swap(a->_values[(size_t)i], a->_values[(size_t)j]);
        }
        if (j >= a->Size() || l >= a->Size())
            return v->Raise_Error("Invalid qsort, probably compare function defect");
        std::swap(a->_values[(size_t)l], a->_values[(size_t)j]);
        if (!sort_range(v, a, l, j - 1, func))
            return false;
        l = j + 1;
    }
    return true;
}

static SQInteger array_sort(HSQUIRRELVM v)
{
    SQInteger func = -1;
    SQObjectPtr o = stack_get(v, 1);
    SQArray* a = _array(o);
    if (sq_gettop(v) == 2)
        func = 2;
    if (a->Size() > 1) {
        if (!sort_range(v, a, 0, a->Size() - 1, func))
            return SQ_ERROR;
    }
    return 0;
}

static SQInteger array_slice(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    SQInteger alen = a->Size();
    SQInteger sidx = 0, eidx = alen;
    SQInteger top = sq_gettop(v);
    if ((top > 1 && !ToIndex(stack_get(v, 2), sidx)) || (top > 2 && !ToIndex(stack_get(v, 3), eidx)))
        return sq_throwerror(v, "wrong indexes");
    if (sidx < 0)
        sidx += alen;
    if (eidx < 0)
        eidx += alen;
    if (eidx < sidx)
        return sq_throwerror(v, "wrong indexes");
    if (eidx > alen)
        return sq_throwerror(v, "slice out of range");
    if (sidx < 0)
        return sq_throwerror(v, "wrong indexes");
    SQArray* na = SQArray::Create(_ss(v), 0);
    SQObjectPtr nap(na);
    for (SQInteger i = sidx; i < eidx; i++)
        na->_values.push_back(a->_values[(size_t)i]);
    v->Push(nap);
    return 1;
}

static const SQRegFunction array_delegate_funcz[] = {
    /// len() -> integer
    /// The number of elements.
    {"len", default_delegate_len, 1, "a"},
    /// append(value: any)
    /// Adds the value at the end.
    {"append", array_append, 2, "a"},
    /// extend(other: array)
    /// Adds the elements of `other` at the end, in their order.
    {"extend", array_extend, 2, "aa"},
    /// push(value: any)
    /// Adds the value at the end, as `append` does.
    {"push", array_append, 2, "a"},
    /// pop() -> any
    /// Removes the last element and gives it; an empty array fails with "empty array".
    {"pop", array_pop, 1, "a"},
    /// top() -> any
    /// The last element, left in place; an empty array fails with "top() on a empty array".
    {"top", array_top, 1, "a"},
    /// insert(index: integer, value: any)
    /// Puts the value before the element at `index`, from 0 to `len()` (which adds it at the end); another
    /// index fails with "index out of range".
    {"insert", array_insert, 3, "an"},
    /// remove(index: integer) -> any
    /// Removes the element at `index` and gives it; an index outside the array fails with "idx out of range".
    {"remove", array_remove, 2, "an"},
    /// resize(size: integer, fill: any = null)
    /// Cuts the array to `size` elements, or adds `fill` until it has `size`; a negative size fails with
    /// "negative size", one of more than 134217727 elements or more than the memory there is with "not enough
    /// memory" (the array stays as it was).
    {"resize", array_resize, -2, "an"},
    /// reverse()
    /// Reverses the order of the elements in place.
    {"reverse", array_reverse, 1, "a"},
    /// sort()
    /// sort(compare: function)
    /// Sorts the elements in place, by `<` or by `compare(a, b)`, which gives a negative number when `a` comes
    /// first, 0 for equals and a positive number when `b` comes first; equal elements may change places.
    {"sort", array_sort, -1, "ac"},
    /// slice(start: integer = 0, end: integer = len()) -> array
    /// The elements from `start` up to, not including, `end` as a new array; a negative `start` or `end` counts
    /// from the end. An end before the start, or a start still before the array, fails with "wrong indexes", an
    /// end past it with "slice out of range".
    {"slice", array_slice, -1, "ann"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    /// clear()
    /// Removes every element.
    {"clear", obj_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// String

static SQInteger string_slice(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQInteger slen = _string(o)->_len;
    SQInteger sidx = 0, eidx = slen;
    SQInteger top = sq_gettop(v);
    if ((top > 1 && !ToIndex(stack_get(v, 2), sidx)) || (top > 2 && !ToIndex(stack_get(v, 3), eidx)))
        return sq_throwerror(v, "wrong indexes");
    if (sidx < 0)
        sidx += slen;
    if (eidx < 0)
        eidx += slen;
    if (eidx < sidx)
        return sq_throwerror(v, "wrong indexes");
    if (eidx > slen)
        return sq_throwerror(v, "slice out of range");
    if (sidx < 0)
        return sq_throwerror(v, "wrong indexes");
    v->Push(Str(v, _stringval(o) + sidx, eidx - sidx));
    return 1;
}

static SQInteger string_find(HSQUIRRELVM v)
{
    SQInteger top = sq_gettop(v);
    SQInteger start = 0;
    SQObjectPtr s = stack_get(v, 1), sub = stack_get(v, 2);
    if (top > 2 && !ToIndex(stack_get(v, 3), start))
        return 0; // no position: nothing found, as from past the end
    if (start >= 0 && start < _string(s)->_len) {
        const SQChar* str = _stringval(s);
        const SQChar* ret = strstr(&str[start], _stringval(sub));
        if (ret) {
            sq_pushinteger(v, (SQInteger)(ret - str));
            return 1;
        }
    }
    return 0;
}

static SQInteger string_case(HSQUIRRELVM v, bool upper)
{
    SQObjectPtr s = stack_get(v, 1);
    SQInteger len = _string(s)->_len;
    std::vector<SQChar> buf((size_t)len + 1);
    for (SQInteger i = 0; i < len; i++) {
        unsigned char c = (unsigned char)_stringval(s)[i];
        if (upper && c >= 'a' && c <= 'z')
            c = (unsigned char)(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z')
            c = (unsigned char)(c - 'A' + 'a');
        buf[(size_t)i] = (SQChar)c;
    }
    v->Push(Str(v, buf.data(), len));
    return 1;
}
static SQInteger string_tolower(HSQUIRRELVM v) { return string_case(v, false); }
static SQInteger string_toupper(HSQUIRRELVM v) { return string_case(v, true); }

static const SQRegFunction string_delegate_funcz[] = {
    /// len() -> integer
    /// The length in bytes, not in characters: a Japanese character counts 3 (`mblen` counts characters).
    {"len", default_delegate_len, 1, "s"},
    // The engine reads numbers its own way (bind/core/script/ScriptString.cpp replaces these two).
    {"tointeger", default_delegate_tointeger, 1, "s"},
    {"tofloat", default_delegate_tofloat, 1, "s"},
    {"tostring", default_delegate_tostring, 1, "."},
    /// slice(start: integer = 0, end: integer = len()) -> string
    /// The bytes from `start` up to, not including, `end`; a negative `start` or `end` counts from the end.
    /// Positions are bytes, so a cut can fall inside a multi-byte character and keep half of it (`mbsubstr`
    /// counts characters). An end before the start, or a start still before the string, fails with "wrong
    /// indexes", an end past it with "slice out of range".
    {"slice", string_slice, -1, " s n  n"},
    /// find(text: string, start: integer = 0) -> integer or null
    /// The byte position of the first `text` at or after byte `start`, or null; a start outside the string gives
    /// null. The search ends at a zero byte.
    {"find", string_find, -2, "s s n "},
    /// tolower() -> string
    /// The string with A to Z made lower case; other bytes, Japanese text included, stay as they are.
    {"tolower", string_tolower, 1, "s"},
    /// toupper() -> string
    /// The string with a to z made upper case; other bytes, Japanese text included, stay as they are.
    {"toupper", string_toupper, 1, "s"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction number_delegate_funcz[] = {
    /// tointeger() -> integer
    /// The number as an integer, a float truncated toward zero (2.9 gives 2, -2.9 gives -2) and, past the
    /// integers, the nearer of 2147483647 and -2147483648 (1.0e12 gives 2147483647; NaN gives 0); true and false
    /// give 1 and 0.
    {"tointeger", default_delegate_tointeger, 1, "n|b"},
    /// tofloat() -> float
    /// The number as a float; true and false give 1.0 and 0.0.
    {"tofloat", default_delegate_tofloat, 1, "n|b"},
    {"tostring", default_delegate_tostring, 1, "."},
    /// tochar() -> string
    /// A one-byte string of the number's lowest byte (65 gives "A"), a float truncated first; above 127 that is
    /// no whole character of UTF-8.
    {"tochar", number_delegate_tochar, 1, "n|b"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Closures

static SQInteger closure_call(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, SQTrue)) ? 1 : SQ_ERROR;
}
static SQInteger closure_pcall(HSQUIRRELVM v)
{
    return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, SQFalse)) ? 1 : SQ_ERROR;
}

static SQInteger closure_acall_impl(HSQUIRRELVM v, SQBool raiseerror)
{
    SQObjectPtr a = stack_get(v, 2);
    std::vector<SQObjectPtr> vals = _array(a)->_values;
    sq_pop(v, 1);
    for (auto& e : vals)
        v->Push(e);
    return SQ_SUCCEEDED(sq_call(v, (SQInteger)vals.size(), SQTrue, raiseerror)) ? 1 : SQ_ERROR;
}
static SQInteger closure_acall(HSQUIRRELVM v) { return closure_acall_impl(v, SQTrue); }
static SQInteger closure_pacall(HSQUIRRELVM v) { return closure_acall_impl(v, SQFalse); }

static SQInteger closure_bindenv(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_bindenv(v, 1)))
        return SQ_ERROR;
    return 1;
}

static SQInteger closure_getinfos(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    SQObjectPtr res(SQTable::Create(_ss(v), 4));
    SQTable* t = _table(res);
    if (o._type == OT_CLOSURE) {
        SQFunctionProto* f = _funcproto(_closure(o)->_function);
        SQArray* params = SQArray::Create(_ss(v), 0);
        SQObjectPtr pp(params);
        for (auto& p : f->_parameters)
            params->_values.push_back(p);
        if (f->_varparams)
            params->_values.push_back(Str(v, "..."));
        t->NewSlot(Str(v, "native"), SQObjectPtr(false));
        t->NewSlot(Str(v, "name"), f->_name);
        t->NewSlot(Str(v, "src"), f->_sourcename);
        t->NewSlot(Str(v, "parameters"), pp);
        t->NewSlot(Str(v, "varargs"), SQObjectPtr(f->_varparams));
    } else {
        SQNativeClosure* nc = _nativeclosure(o);
        t->NewSlot(Str(v, "native"), SQObjectPtr(true));
        t->NewSlot(Str(v, "name"), nc->_name);
        t->NewSlot(Str(v, "paramscheck"), SQObjectPtr(nc->_nparamscheck));
        SQObjectPtr typecheck;
        if (!nc->_typecheck.empty()) {
            SQArray* tc = SQArray::Create(_ss(v), 0);
            typecheck = tc;
            for (auto m : nc->_typecheck)
                tc->_values.push_back(SQObjectPtr(m));
        }
        t->NewSlot(Str(v, "typecheck"), typecheck);
    }
    v->Push(res);
    return 1;
}

static const SQRegFunction closure_delegate_funcz[] = {
    /// call(self: any, ...) -> any
    /// Calls the function with `self` as `this` and the further arguments, and gives its result. An error goes to
    /// the error handler and on to the caller.
    {"call", closure_call, -1, "c"},
    /// pcall(self: any, ...) -> any
    /// Calls the function as `call` does, but an error reaches the caller without going to the error handler.
    {"pcall", closure_pcall, -1, "c"},
    /// acall(arguments: array) -> any
    /// Calls the function with the array's first element as `this` and the others as its arguments.
    {"acall", closure_acall, 2, "ca"},
    /// pacall(arguments: array) -> any
    /// Calls the function as `acall` does, but an error reaches the caller without going to the error handler.
    {"pacall", closure_pacall, 2, "ca"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    /// bindenv(environment: table or class or instance) -> function
    /// A copy of the function whose `this` is always `environment`, whatever it is called on; the copy holds
    /// the environment weakly.
    {"bindenv", closure_bindenv, 2, "c x|y|t"},
    /// getinfos() -> table
    /// What the function is: for a script function a table of `native` (false), `name`, `src`, `parameters` (the
    /// names, "this" first and "..." last when it takes more) and `varargs`; for a native one `native` (true),
    /// `name`, `paramscheck` and `typecheck`.
    {"getinfos", closure_getinfos, 1, "c"},
    {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Generators and threads

static SQInteger generator_getstatus(HSQUIRRELVM v)
{
    SQObjectPtr& o = stack_get(v, 1);
    switch (_generator(o)->_state) {
    case SQGenerator::eSuspended: v->Push(Str(v, "suspended")); break;
    case SQGenerator::eRunning: v->Push(Str(v, "running")); break;
    case SQGenerator::eDead: v->Push(Str(v, "dead")); break;
    }
    return 1;
}

static const SQRegFunction generator_delegate_funcz[] = {
    /// getstatus() -> string
    /// "suspended" (not started, or stopped at a `yield`), "running" or "dead" (returned or failed).
    {"getstatus", generator_getstatus, 1, "g"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

static SQInteger thread_call(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    if (o._type == OT_THREAD) {
        HSQUIRRELVM th = _thread(o);
        SQInteger nparams = sq_gettop(v);
        th->Push(th->_roottable);
        for (SQInteger i = 2; i <= nparams; i++)
            sq_move(th, v, i);
        if (SQ_SUCCEEDED(sq_call(th, nparams, SQTrue, SQFalse))) {
            sq_move(v, th, -1);
            sq_pop(th, 1);
            return 1;
        }
        v->_lasterror = th->_lasterror;
        return SQ_ERROR;
    }
    return sq_throwerror(v, "wrong parameter");
}

static SQInteger thread_wakeup(HSQUIRRELVM v)
{
    SQObjectPtr o = stack_get(v, 1);
    if (o._type == OT_THREAD) {
        HSQUIRRELVM th = _thread(o);
        SQInteger state = sq_getvmstate(th);
        if (state != SQ_VMSTATE_SUSPENDED) {
            switch (state) {
            case SQ_VMSTATE_IDLE: return sq_throwerror(v, "cannot wakeup a idle thread");
            case SQ_VMSTATE_RUNNING: return sq_throwerror(v, "cannot wakeup a running thread");
            }
        }
        SQInteger wakeupret = sq_gettop(v) > 1 ? 1 : 0;
        if (wakeupret)
            sq_move(th, v, 2);
        if (SQ_SUCCEEDED(sq_wakeupvm(th, wakeupret, SQTrue, SQTrue, SQFalse))) {
            sq_move(v, th, -1);
            sq_pop(th, 1);
            if (sq_getvmstate(th) == SQ_VMSTATE_IDLE)
                sq_settop(th, 1);
            return 1;
        }
        sq_settop(th, 1);
        v->_lasterror = th->_lasterror;
        return SQ_ERROR;
    }
    return sq_throwerror(v, "wrong parameter");
}

static SQInteger thread_getstatus(HSQUIRRELVM v)
{
    SQObjectPtr& o = stack_get(v, 1);
    switch (sq_getvmstate(_thread(o))) {
    case SQ_VMSTATE_IDLE: v->Push(Str(v, "idle")); break;
    case SQ_VMSTATE_RUNNING: v->Push(Str(v, "running")); break;
    case SQ_VMSTATE_SUSPENDED: v->Push(Str(v, "suspended")); break;
    default: return sq_throwerror(v, "internal VM error");
    }
    return 1;
}

static const SQRegFunction thread_delegate_funcz[] = {
    /// call(...) -> any
    /// Runs the thread's function with the arguments and the thread's root table as `this`; gives the value of its
    /// first `suspend`, or its result when it ends. An error reaches the caller without the error handler; a
    /// finished thread can be called again.
    {"call", thread_call, -1, "v"},
    /// wakeup(value: any = null) -> any
    /// Resumes a suspended thread, `value` becoming the result of its `suspend`; gives the value of its next
    /// `suspend`, or its result when it ends. A thread that is not suspended fails with "cannot wakeup a idle
    /// thread" or "cannot wakeup a running thread".
    {"wakeup", thread_wakeup, -1, "v"},
    /// getstatus() -> string
    /// "idle" (not started, or finished), "running" or "suspended".
    {"getstatus", thread_getstatus, 1, "v"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Classes, instances, weak references

static SQInteger class_getattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getattributes(v, -2)) ? 1 : SQ_ERROR; }
static SQInteger class_setattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_setattributes(v, -3)) ? 1 : SQ_ERROR; }
static SQInteger class_instance(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_createinstance(v, -1)) ? 1 : SQ_ERROR; }

static const SQRegFunction class_delegate_funcz[] = {
    /// getattributes(member: any) -> any
    /// The attributes written with `</ ... />` before the member `member`, or before the class itself for null; a
    /// name the class does not have fails with "wrong index".
    {"getattributes", class_getattributes, 2, "y."},
    /// setattributes(member: any, attributes: any) -> any
    /// Replaces the attributes of the member `member` (of the class itself for null) and gives the old ones; a
    /// name the class does not have fails with "wrong index".
    {"setattributes", class_setattributes, 3, "y.."},
    /// rawin(name: any) -> bool
    /// Whether the class has the member `name`, its own or its base class's.
    {"rawin", container_rawexists, 2, "y"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    /// instance() -> instance
    /// A new instance of the class without calling its constructor; the class takes no new members afterwards.
    {"instance", class_instance, 1, "y"},
    {nullptr, nullptr, 0, nullptr}};

static SQInteger instance_getclass(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR; }

static const SQRegFunction instance_delegate_funcz[] = {
    /// getclass() -> class
    /// The class of the instance.
    {"getclass", instance_getclass, 1, "x"},
    /// rawin(name: any) -> bool
    /// Whether the instance has the field or method `name`, without asking `_get`.
    {"rawin", container_rawexists, 2, "x"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

static SQInteger weakref_ref(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR; }

static const SQRegFunction weakref_delegate_funcz[] = {
    /// ref() -> any
    /// The value referred to, or null once it is gone.
    {"ref", weakref_ref, 1, "r"},
    {"weakref", obj_delegate_weakref, 1, nullptr},
    {"tostring", default_delegate_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr}};

namespace sq {
void RegisterDefaultDelegates(SQSharedState* ss)
{
    ss->_table_default_delegate = CreateDefaultDelegate(ss, table_delegate_funcz);
    ss->_array_default_delegate = CreateDefaultDelegate(ss, array_delegate_funcz);
    ss->_string_default_delegate = CreateDefaultDelegate(ss, string_delegate_funcz);
    ss->_number_default_delegate = CreateDefaultDelegate(ss, number_delegate_funcz);
    ss->_closure_default_delegate = CreateDefaultDelegate(ss, closure_delegate_funcz);
    ss->_generator_default_delegate = CreateDefaultDelegate(ss, generator_delegate_funcz);
    ss->_thread_default_delegate = CreateDefaultDelegate(ss, thread_delegate_funcz);
    ss->_class_default_delegate = CreateDefaultDelegate(ss, class_delegate_funcz);
    ss->_instance_default_delegate = CreateDefaultDelegate(ss, instance_delegate_funcz);
    ss->_weakref_default_delegate = CreateDefaultDelegate(ss, weakref_delegate_funcz);
}
} // namespace sq
