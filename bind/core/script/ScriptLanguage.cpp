#include "bind/core/script/ScriptLanguage.h"

#include <cstdint>
#include <string>

#include "bind/core/script/ScriptString.h"
#include "squirrel/src/sqvm.h"
#include "squirrel/stdlib/sqstdlib.h"

namespace ScriptLanguage {

namespace {

using sq::SQObjectPtr;

SQObjectPtr Arg(HSQUIRRELVM v, SQInteger idx) { return v->GetAt(v->_stackbase + idx - 1); }

// Equality of the searches: the generic comparison reports 0. A pair it cannot order counts as
// unequal, and its error message is not kept.
bool SameValue(HSQUIRRELVM v, const SQObjectPtr& a, const SQObjectPtr& b)
{
    SQObjectPtr saved = v->_lasterror;
    SQInteger res = 1;
    if (!v->ObjCmp(a, b, res)) {
        v->_lasterror = saved;
        return false;
    }
    return res == 0;
}

// ---- base functions ----------------------------------------------------------------------

SQInteger SetExceptionClass(HSQUIRRELVM v)
{
    sq_push(v, 2);
    if (SQ_FAILED(sq_setexceptionclass(v)))
        return SQ_ERROR;
    return 0;
}

SQInteger ErrPrint(HSQUIRRELVM v)
{
    SQPRINTFUNCTION ef = sq_geterrorfunc(v);
    if (!ef)
        return 0;
    const SQChar* text = nullptr;
    sq_tostring(v, 2);
    if (SQ_SUCCEEDED(sq_getstring(v, -1, &text)))
        ef(v, "%s", text);
    return 0;
}

// ---- searches over arrays and tables -----------------------------------------------------

enum class Search { Find, FindAll, Includes, Count };

// Visits the elements of "this" as foreach does (index or key, value) until `visit` says stop.
template <typename Visit>
void ForEachElement(const SQObjectPtr& self, Visit visit)
{
    if (self._type == OT_ARRAY) {
        sq::SQArray* a = _array(self);
        for (SQInteger i = 0; i < a->Size(); ++i) {
            SQObjectPtr value = a->_values[static_cast<size_t>(i)];
            if (value._type == OT_WEAKREF)
                value = sq::WeakRefTarget(_weakref(value)); // read as foreach reads it
            if (!visit(SQObjectPtr(i), value))
                return;
        }
    } else if (self._type == OT_TABLE) {
        sq::SQTable* t = _table(self);
        SQObjectPtr key, value;
        for (SQInteger pos = 0; (pos = t->Next(pos, key, value)) != -1;) {
            if (!visit(key, value))
                return;
        }
    }
}

SQInteger SearchElements(HSQUIRRELVM v, Search kind)
{
    const SQObjectPtr self = Arg(v, 1);
    const SQObjectPtr wanted = Arg(v, 2);
    SQObjectPtr found;
    bool any = false;
    SQInteger count = 0;
    SQObjectPtr all = sq::SQArray::Create(_ss(v), 0);
    ForEachElement(self, [&](const SQObjectPtr& key, const SQObjectPtr& value) {
        if (!SameValue(v, value, wanted))
            return true;
        any = true;
        ++count;
        if (kind == Search::FindAll)
            _array(all)->_values.push_back(key);
        if (kind == Search::Find)
            found = key;
        return kind == Search::FindAll || kind == Search::Count;
    });
    switch (kind) {
    case Search::Find: v->Push(found); break;
    case Search::FindAll: v->Push(all); break;
    case Search::Includes: sq_pushbool(v, any ? SQTrue : SQFalse); break;
    case Search::Count: sq_pushinteger(v, count); break;
    }
    return 1;
}

SQInteger ContainerFind(HSQUIRRELVM v) { return SearchElements(v, Search::Find); }
SQInteger ContainerFindAll(HSQUIRRELVM v) { return SearchElements(v, Search::FindAll); }
SQInteger ContainerIncludes(HSQUIRRELVM v) { return SearchElements(v, Search::Includes); }
SQInteger ContainerIncludeCount(HSQUIRRELVM v) { return SearchElements(v, Search::Count); }

SQInteger TableKeys(HSQUIRRELVM v)
{
    SQObjectPtr keys = sq::SQArray::Create(_ss(v), 0);
    sq::SQTable* t = _table(Arg(v, 1));
    SQObjectPtr key, value;
    for (SQInteger pos = 0; (pos = t->Next(pos, key, value)) != -1;)
        _array(keys)->_values.push_back(key);
    v->Push(keys);
    return 1;
}

// ---- arrays ------------------------------------------------------------------------------

SQInteger ArrayRemoveValue(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    if (top > 3)
        return sq_throwerror(v, "wrong number of parameters");
    SQBool every = SQTrue;
    if (top == 3)
        sq_getbool(v, 3, &every);
    sq_push(v, 2);
    if (SQ_FAILED(sq_arrayremovevalue(v, 1, every)))
        return SQ_ERROR;
    return 0;
}

SQInteger ArraySplice(HSQUIRRELVM v)
{
    const SQInteger top = sq_gettop(v);
    sq::SQArray* a = _array(Arg(v, 1));
    const int64_t size = a->Size();
    int64_t start = 0;
    if (top >= 2) {
        SQInteger s = 0;
        if (SQ_FAILED(sq_getindex(v, 2, &s)))
            return sq_throwerror(v, "wrong indexes"); // NaN or a float outside the integers
        start = s;
    }
    if (start < 0)
        start += size;
    int64_t count = size - start;
    if (top >= 3) {
        SQInteger c = 0;
        sq_getinteger(v, 3, &c);
        count = c;
    }
    if (count <= 0)
        return sq_throwerror(v, "wrong indexes");
    if (start + count > size)
        return sq_throwerror(v, "slice out of range");
    // A start still before the array after counting from the end is refused, never used.
    if (start < 0)
        return sq_throwerror(v, "wrong indexes");
    SQObjectPtr removed = sq::SQArray::Create(_ss(v), 0);
    auto first = a->_values.begin() + static_cast<std::ptrdiff_t>(start);
    _array(removed)->_values.assign(first, first + static_cast<std::ptrdiff_t>(count));
    a->_values.erase(first, first + static_cast<std::ptrdiff_t>(count));
    for (SQInteger i = 4; i <= top; ++i) {
        a->_values.insert(a->_values.begin() + static_cast<std::ptrdiff_t>(start + (i - 4)), Arg(v, i));
        a->Stored(static_cast<SQInteger>(start + (i - 4)), Arg(v, i));
    }
    v->Push(removed);
    return 1;
}

// The text is built in a buffer of its own; converting an element may use the shared scratch pad.
SQInteger ArrayJoin(HSQUIRRELVM v)
{
    const SQObjectPtr self = Arg(v, 1);
    const SQObjectPtr separatorObj = Arg(v, 2);
    const std::string separator(_stringval(separatorObj), static_cast<size_t>(_string(separatorObj)->_len));
    std::string out;
    for (SQInteger i = 0; i < _array(self)->Size(); ++i) {
        SQObjectPtr element = _array(self)->_values[static_cast<size_t>(i)];
        if (element._type == OT_WEAKREF)
            element = sq::WeakRefTarget(_weakref(element)); // read as by indexing
        SQObjectPtr text;
        if (!v->ToString(element, text))
            return SQ_ERROR;
        if (!out.empty() && !separator.empty())
            out += separator;
        out.append(_stringval(text), static_cast<size_t>(_string(text)->_len));
    }
    sq_pushstring(v, out.data(), sq_checkedlength(out.size()));
    return 1;
}

// ---- closures and numbers ----------------------------------------------------------------

SQInteger ClosureGetEnv(HSQUIRRELVM v) { return SQ_SUCCEEDED(sq_getclosureenv(v)) ? 1 : SQ_ERROR; }

/// tonumber() -> integer or float
/// The value as a number, never failing: a number stays as it is, true and false give 1 and 0, a string gives the
/// number it starts with as `tointeger` reads it (a float when it holds a "."), and anything else, a string
/// without a number included, gives 0.
SQInteger ToNumber(HSQUIRRELVM v)
{
    const SQObjectPtr self = Arg(v, 1);
    switch (self._type) {
    case OT_BOOL: sq_pushinteger(v, _integer(self) ? 1 : 0); break;
    case OT_INTEGER:
    case OT_FLOAT: v->Push(self); break;
    case OT_STRING: {
        ScriptString::ParsedNumber n;
        if (!ScriptString::ParseNumber(_stringval(self), n)) {
            sq_pushinteger(v, 0);
        } else if (n.isFloat) {
            sq_pushfloat(v, n.real);
        } else {
            sq_pushinteger(v, n.integer);
        }
        break;
    }
    default: sq_pushinteger(v, 0); break;
    }
    return 1;
}

const SQRegFunction kToNumber = {"tonumber", ToNumber, 1, nullptr};

void AddToDelegate(HSQUIRRELVM v, SQObjectType type, const SQRegFunction* functions, bool withToNumber)
{
    sq_getdefaultdelegate(v, type);
    if (functions)
        sqstd::RegisterFunctions(v, functions);
    if (withToNumber)
        sqstd::RegisterFunction(v, kToNumber);
    sq_poptop(v);
}

} // namespace

void RegisterBaseFunctions(HSQUIRRELVM v)
{
    static const SQRegFunction kFunctions[] = {
        /// setexceptionclass(exceptionClass: class)
        /// From now on errors of the running thread that are raised as text reach `catch` and the error handler as
        /// an instance of the class, made with the text as its constructor's argument; errors thrown as other
        /// values pass as they are. Another value fails with "ivalid type", so a class can be replaced but not
        /// removed; each script thread sets its own.
        {"setexceptionclass", SetExceptionClass, 2, nullptr},
        /// errprint(value: any)
        /// Writes the value as text (as `tostring` gives it) to the error output; it adds no line end.
        {"errprint", ErrPrint, 2, nullptr},
        {nullptr, nullptr, 0, nullptr},
    };
    sqstd::RegisterFunctions(v, kFunctions);
}

void RegisterDelegateFunctions(HSQUIRRELVM v)
{
    // The array's own remove, under a second name.
    sq_getdefaultdelegate(v, OT_ARRAY);
    /// erase(index: integer) -> any
    /// Removes the element at `index` and gives it, as `remove` does.
    sq_pushstring(v, "erase", -1);
    sq_pushstring(v, "remove", -1);
    sq_rawget(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_poptop(v);

    static const SQRegFunction kArray[] = {
        /// removeValue(value: any, every: bool = true)
        /// Removes the elements equal to the value, every one or only the first when `every` is false. Equal is
        /// what `<` and `>` take for equal: 1 and 1.0 are, and an instance's `_cmp` decides for it.
        {"removeValue", ArrayRemoveValue, -2, "a.b"},
        /// splice(start: integer = 0, count: integer = len() - start, ...) -> array
        /// Removes `count` elements from `start` (a negative start counts from the end), puts the further arguments
        /// in their place, and gives the removed elements as an array. A count below 1, or a start still before the
        /// array, fails with "wrong indexes", a range past the end with "slice out of range".
        {"splice", ArraySplice, -1, "ann"},
        /// join(separator: string) -> string
        /// The elements as text (as `tostring` gives them) with the separator between them; the separator is left
        /// out while the text so far is empty, so leading empty texts leave no trace.
        {"join", ArrayJoin, 2, "as"},
        /// find(value: any) -> integer or null
        /// The index of the first element equal to the value (equal as for `removeValue`), or null.
        {"find", ContainerFind, 2, ".."},
        /// findall(value: any) -> array
        /// The indices of the elements equal to the value (equal as for `removeValue`), in order.
        {"findall", ContainerFindAll, 2, ".."},
        /// includes(value: any) -> bool
        /// Whether an element equals the value (equal as for `removeValue`).
        {"includes", ContainerIncludes, 2, ".."},
        /// includeCount(value: any) -> integer
        /// The number of elements equal to the value (equal as for `removeValue`).
        {"includeCount", ContainerIncludeCount, 2, ".."},
        {nullptr, nullptr, 0, nullptr},
    };
    static const SQRegFunction kTable[] = {
        /// find(value: any) -> any
        /// The key of a slot whose value equals the value (1 equals 1.0, an instance's `_cmp` decides), the first
        /// in the table's order, or null.
        {"find", ContainerFind, 2, ".."},
        /// findall(value: any) -> array
        /// The keys of the slots whose values equal the value, in the table's order.
        {"findall", ContainerFindAll, 2, ".."},
        /// includes(value: any) -> bool
        /// Whether a slot's value equals the value.
        {"includes", ContainerIncludes, 2, ".."},
        /// includeCount(value: any) -> integer
        /// The number of slots whose values equal the value.
        {"includeCount", ContainerIncludeCount, 2, ".."},
        /// keys() -> array
        /// The keys of the table, in its order (which is not the order they were added in).
        {"keys", TableKeys, 1, "t"},
        {nullptr, nullptr, 0, nullptr},
    };
    static const SQRegFunction kClosure[] = {
        /// getenv() -> weakref or null
        /// The weak reference to the environment that `bindenv` gave this function, or null when it has none.
        {"getenv", ClosureGetEnv, 1, "c"},
        {nullptr, nullptr, 0, nullptr},
    };
    AddToDelegate(v, OT_ARRAY, kArray, true);
    AddToDelegate(v, OT_TABLE, kTable, true);
    AddToDelegate(v, OT_CLOSURE, kClosure, true);
    for (SQObjectType t : {OT_INTEGER, OT_STRING, OT_CLASS, OT_INSTANCE, OT_GENERATOR, OT_THREAD, OT_WEAKREF}) {
        AddToDelegate(v, t, nullptr, true);
    }
}

} // namespace ScriptLanguage
