// The base library (functions of the root table) and the default delegates of every type.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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
    sq_getinteger(v, -1, &level);
    if (SQ_SUCCEEDED(sq_stackinfos(v, level, &si))) {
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

static const SQRegFunction base_funcs[] = {{"seterrorhandler", base_seterrorhandler, 2, nullptr},
                                           {"setdebughook", base_setdebughook, 2, nullptr},
                                           {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
                                           {"getstackinfos", base_getstackinfos, 2, ".n"},
                                           {"getroottable", base_getroottable, 1, nullptr},
                                           {"setroottable", base_setroottable, 2, nullptr},
                                           {"getconsttable", base_getconsttable, 1, nullptr},
                                           {"setconsttable", base_setconsttable, 2, nullptr},
                                           {"assert", base_assert, 2, nullptr},
                                           {"print", base_print, 2, nullptr},
                                           {"compilestring", base_compilestring, -2, ".ss"},
                                           {"newthread", base_newthread, 2, ".c"},
                                           {"suspend", base_suspend, -1, nullptr},
                                           {"array", base_array, -2, ".n"},
                                           {"type", base_type, 2, nullptr},
                                           {"dummy", base_dummy, 0, nullptr},
                                           {"collectgarbage", base_collectgarbage, 1, "t"},
                                           {nullptr, nullptr, 0, nullptr}};

void sq_base_register(HSQUIRRELVM v)
{
    if (v->_roottable._type != OT_TABLE)
        return;
    SQTable* root = _table(v->_roottable);
    for (SQInteger i = 0; base_funcs[i].name; i++) {
        SQNativeClosure* nc = SQNativeClosure::Create(_ss(v), base_funcs[i].f);
        SQObjectPtr ncp(nc);
        nc->_name = SQString::Create(_ss(v), base_funcs[i].name);
        nc->_nparamscheck = base_funcs[i].nparamscheck;
        if (base_funcs[i].typemask)
            CompileTypemask(nc->_typecheck, base_funcs[i].typemask);
        root->NewSlot(Str(v, base_funcs[i].name), ncp);
    }
    root->NewSlot(Str(v, "_version_"), Str(v, "Squirrel 2.2.4 stable"));
    root->NewSlot(Str(v, "_charsize_"), SQObjectPtr((SQInteger)1));
    root->NewSlot(Str(v, "_intsize_"), SQObjectPtr((SQInteger)4));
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

static SQInteger default_delegate_tostring(HSQUIRRELVM v)
{
    sq_tostring(v, 1);
    return 1;
}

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

static const SQRegFunction table_delegate_funcz[] = {{"len", default_delegate_len, 1, "t"},
                                                     {"rawget", table_rawget, 2, "t"},
                                                     {"rawset", table_rawset, 3, "t"},
                                                     {"rawdelete", table_rawdelete, 2, "t"},
                                                     {"rawin", container_rawexists, 2, "t"},
                                                     {"weakref", obj_delegate_weakref, 1, nullptr},
                                                     {"tostring", default_delegate_tostring, 1, "."},
                                                     {"clear", obj_clear, 1, "."},
                                                     {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Array

static SQArray* arr(HSQUIRRELVM v) { return _array(stack_get(v, 1)); }

static SQInteger array_append(HSQUIRRELVM v) { return sq_arrayappend(v, -2); }

static SQInteger array_extend(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    std::vector<SQObjectPtr> src = _array(stack_get(v, 2))->_values;
    for (auto& e : src)
        a->_values.push_back(e);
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
    SQInteger i = tointeger(idx);
    if (i < 0 || i > a->Size())
        return sq_throwerror(v, "index out of range");
    SQObjectPtr val = stack_get(v, 3);
    a->_values.insert(a->_values.begin() + i, val);
    return 0;
}

static SQInteger array_remove(HSQUIRRELVM v)
{
    SQArray* a = arr(v);
    SQInteger i = tointeger(stack_get(v, 2));
    if (i < 0 || i >= a->Size())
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
    SQObjectPtr fill;
    if (sq_gettop(v) > 2)
        fill = stack_get(v, 3);
    a->_values.resize((size_t)n, fill);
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
    if (top > 1)
        sidx = tointeger(stack_get(v, 2));
    if (top > 2)
        eidx = tointeger(stack_get(v, 3));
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

static const SQRegFunction array_delegate_funcz[] = {{"len", default_delegate_len, 1, "a"},
                                                     {"append", array_append, 2, "a"},
                                                     {"extend", array_extend, 2, "aa"},
                                                     {"push", array_append, 2, "a"},
                                                     {"pop", array_pop, 1, "a"},
                                                     {"top", array_top, 1, "a"},
                                                     {"insert", array_insert, 3, "an"},
                                                     {"remove", array_remove, 2, "an"},
                                                     {"resize", array_resize, -2, "an"},
                                                     {"reverse", array_reverse, 1, "a"},
                                                     {"sort", array_sort, -1, "ac"},
                                                     {"slice", array_slice, -1, "ann"},
                                                     {"weakref", obj_delegate_weakref, 1, nullptr},
                                                     {"tostring", default_delegate_tostring, 1, "."},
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
    if (top > 1)
        sidx = tointeger(stack_get(v, 2));
    if (top > 2)
        eidx = tointeger(stack_get(v, 3));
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
    if (top > 2)
        start = tointeger(stack_get(v, 3));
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
    {"len", default_delegate_len, 1, "s"},         {"tointeger", default_delegate_tointeger, 1, "s"},
    {"tofloat", default_delegate_tofloat, 1, "s"}, {"tostring", default_delegate_tostring, 1, "."},
    {"slice", string_slice, -1, " s n  n"},        {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, 1, "s"},           {"toupper", string_toupper, 1, "s"},
    {"weakref", obj_delegate_weakref, 1, nullptr}, {nullptr, nullptr, 0, nullptr}};

static const SQRegFunction number_delegate_funcz[] = {
    {"tointeger", default_delegate_tointeger, 1, "n|b"}, {"tofloat", default_delegate_tofloat, 1, "n|b"},
    {"tostring", default_delegate_tostring, 1, "."},     {"tochar", number_delegate_tochar, 1, "n|b"},
    {"weakref", obj_delegate_weakref, 1, nullptr},       {nullptr, nullptr, 0, nullptr}};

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

static const SQRegFunction closure_delegate_funcz[] = {{"call", closure_call, -1, "c"},
                                                       {"pcall", closure_pcall, -1, "c"},
                                                       {"acall", closure_acall, 2, "ca"},
                                                       {"pacall", closure_pacall, 2, "ca"},
                                                       {"weakref", obj_delegate_weakref, 1, nullptr},
                                                       {"tostring", default_delegate_tostring, 1, "."},
                                                       {"bindenv", closure_bindenv, 2, "c x|y|t"},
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

static const SQRegFunction generator_delegate_funcz[] = {{"getstatus", generator_getstatus, 1, "g"},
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

static const SQRegFunction thread_delegate_funcz[] = {{"call", thread_call, -1, "v"},
                                                      {"wakeup", thread_wakeup, -1, "v"},
                                                      {"getstatus", thread_getstatus, 1, "v"},
                                                      {"weakref", obj_delegate_weakref, 1, nullptr},
                                                      {"tostring", default_delegate_tostring, 1, "."},
                                                      {nullptr, nullptr, 0, nullptr}};

// ---------------------------------------------------------------------------------------------
// Classes, instances, weak references

static SQInteger class_getattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getattributes(v, -2)) ? 1 : SQ_ERROR; }
static SQInteger class_setattributes(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_setattributes(v, -3)) ? 1 : SQ_ERROR; }
static SQInteger class_instance(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_createinstance(v, -1)) ? 1 : SQ_ERROR; }

static const SQRegFunction class_delegate_funcz[] = {{"getattributes", class_getattributes, 2, "y."},
                                                     {"setattributes", class_setattributes, 3, "y.."},
                                                     {"rawin", container_rawexists, 2, "y"},
                                                     {"weakref", obj_delegate_weakref, 1, nullptr},
                                                     {"tostring", default_delegate_tostring, 1, "."},
                                                     {"instance", class_instance, 1, "y"},
                                                     {nullptr, nullptr, 0, nullptr}};

static SQInteger instance_getclass(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR; }

static const SQRegFunction instance_delegate_funcz[] = {{"getclass", instance_getclass, 1, "x"},
                                                        {"rawin", container_rawexists, 2, "x"},
                                                        {"weakref", obj_delegate_weakref, 1, nullptr},
                                                        {"tostring", default_delegate_tostring, 1, "."},
                                                        {nullptr, nullptr, 0, nullptr}};

static SQInteger weakref_ref(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR; }

static const SQRegFunction weakref_delegate_funcz[] = {{"ref", weakref_ref, 1, "r"},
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
