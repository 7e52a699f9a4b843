// The C interface as the engine uses it: stack, natives with checks and free variables, host
// classes with type tags and release hooks, slots, iteration, errors, suspension, serialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "squirrel/src/sqclosurefile.h"
#include "squirrel/src/sqcompiler.h"
#include "squirrel/src/sqproto.h"
#include "squirrel/src/sqvm.h"
#include "squirrel/stdlib/sqstdlib.h"
#include "tests/squirrel_vm/SqVmTestSupport.h"

namespace {

using sqvmtest::SetGlobal;
using sqvmtest::Vm;

std::string TopString(HSQUIRRELVM v)
{
    const SQChar* s = nullptr;
    if (SQ_FAILED(sq_getstring(v, -1, &s)))
        return "<not a string>";
    return s;
}

// The bytes the compiler's closure writer gives for `data`; false when it refuses them.
bool WriteClosure(const sq::FuncProtoData& data, std::vector<char>& bytes)
{
    std::string error;
    return sq::WriteClosureData(
        data,
        [&](const void* buf, int32_t size) {
            bytes.insert(bytes.end(), static_cast<const char*>(buf), static_cast<const char*>(buf) + size);
            return size;
        },
        error);
}

// The function `src` compiles to (named `name`, with line records or not), or null with the
// compiler's message as a failure.
std::unique_ptr<sq::FuncProtoData> CompiledProto(const std::string& src, const char* name, bool lines)
{
    sq::LocalConstTable consts;
    std::unique_ptr<sq::FuncProtoData> data;
    sq::CompileError cerr;
    if (!sq::CompileBuffer(src, name, lines, consts, data, cerr)) {
        ADD_FAILURE() << cerr.message;
        return nullptr;
    }
    return data;
}

TEST(SqVmApi, StackOperations)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    SQInteger base = sq_gettop(v);
    sq_pushinteger(v, 1);
    sq_pushfloat(v, 2.5f);
    sq_pushstring(v, "abc\0def", 7);
    sq_pushbool(v, SQTrue);
    sq_pushnull(v);
    EXPECT_EQ(sq_gettop(v), base + 5);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    EXPECT_EQ(sq_gettype(v, -2), OT_BOOL);
    EXPECT_EQ(sq_getsize(v, -3), 7);
    SQInteger i = 0;
    SQFloat f = 0;
    SQBool b = SQFalse;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -4, &i))); // float truncated
    EXPECT_EQ(i, 2);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getfloat(v, -5, &f)));
    EXPECT_EQ(f, 1.0f);
    EXPECT_TRUE(SQ_FAILED(sq_getinteger(v, -3, &i))); // strings are not numbers
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getbool(v, -2, &b)));
    EXPECT_EQ(b, SQTrue);
    const SQChar* s;
    EXPECT_TRUE(SQ_FAILED(sq_getstring(v, -5, &s)));
    EXPECT_EQ(vm.LastError(), "wrong argument type, expected 'string' got 'integer'");
    // Floats past the integers: the nearer end; NaN is the integer 0 but the flag true.
    sq_pushfloat(v, 1.0e12f);
    sq_pushfloat(v, -std::numeric_limits<SQFloat>::infinity());
    sq_pushfloat(v, std::numeric_limits<SQFloat>::quiet_NaN());
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -3, &i)));
    EXPECT_EQ(i, 2147483647);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -2, &i)));
    EXPECT_EQ(i, -2147483647 - 1);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &i)));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getbool(v, -1, &b)));
    EXPECT_EQ(b, SQTrue);
    sq_pop(v, 3);
    sq_remove(v, -3);
    EXPECT_EQ(sq_gettype(v, -3), OT_FLOAT);
    sq_settop(v, base + 6);
    EXPECT_EQ(sq_gettype(v, -1), OT_NULL);
    sq_settop(v, base);
    sq_pushinteger(v, 3);
    sq_pushinteger(v, 5);
    EXPECT_GT(sq_cmp(v), 0); // top (5) against the one below (3)
    sq_pop(v, 2);
    EXPECT_EQ(sq_gettop(v), base);
}

SQInteger NativeSum(HSQUIRRELVM v)
{
    SQInteger n = sq_gettop(v), total = 0;
    for (SQInteger i = 2; i <= n; i++) {
        SQInteger x;
        sq_getinteger(v, i, &x);
        total += x;
    }
    sq_pushinteger(v, total);
    return 1;
}

SQInteger NativeFree(HSQUIRRELVM v)
{
    // free variables follow the arguments: this, arg, free0, free1
    const SQChar* a;
    const SQChar* b;
    sq_getstring(v, -2, &a);
    sq_getstring(v, -1, &b);
    std::string r = std::string(a) + b;
    sq_pushstring(v, r.c_str(), -1);
    return 1;
}

TEST(SqVmApi, NativeClosuresChecksAndFreeVariables)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    SetGlobal(v, "sum", NativeSum, -2, ".n|b");
    sq_pushroottable(v);
    sq_pushstring(v, "freev", -1);
    sq_pushstring(v, "second", -1);
    sq_pushstring(v, "first", -1);
    sq_newclosure(v, NativeFree, 2); // the top value becomes free variable 0
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(vm.Run("print(sum(1, 2) + \" \" + freev(0) + \"\\n\")\n"
                     "try { sum() } catch (e) { print(e + \"\\n\") }\n"
                     "try { sum(\"x\") } catch (e) { print(e + \"\\n\") }\n"
                     "print(sum.getinfos().paramscheck + \" \" + sum.getinfos().typecheck.len() + \"\\n\")\n"),
              "3 firstsecond\nwrong number of parameters\n"
              "parameter 1 has an invalid type 'string' ; expected: 'integer|float|bool'\n-2 2\n");
    sq_newclosure(v, NativeSum, 0);
    EXPECT_TRUE(SQ_FAILED(sq_setparamscheck(v, 2, "tz")));
    EXPECT_EQ(vm.LastError(), "invalid typemask");
    EXPECT_TRUE(SQ_FAILED(sq_setparamscheck(v, 2, "t|")));
    EXPECT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, SQ_MATCHTYPEMASKSTRING, "t n s")));
    sq_pop(v, 1);
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_setparamscheck(v, 1, nullptr)));
    EXPECT_EQ(vm.LastError(), "native closure expected");
    sq_pop(v, 1);
}

int g_released = 0;
SQUserPointer g_released_ptr = nullptr;
std::vector<intptr_t> g_released_all;
int g_tag_a = 0, g_tag_b = 0;

SQInteger ReleaseHook(SQUserPointer p, SQInteger)
{
    g_released++;
    g_released_ptr = p;
    g_released_all.push_back((intptr_t)p);
    return 1;
}

SQInteger HostCtor(HSQUIRRELVM v)
{
    SQInteger x = 0;
    sq_getinteger(v, 2, &x);
    sq_setinstanceup(v, 1, (SQUserPointer)(intptr_t)(x + 1000));
    sq_setreleasehook(v, 1, ReleaseHook);
    return 0;
}

SQInteger HostGet(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &g_tag_a)))
        return SQ_ERROR;
    sq_pushinteger(v, (SQInteger)(intptr_t)p);
    return 1;
}

TEST(SqVmApi, HostClassWithTypeTagAndReleaseHook)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    g_released = 0;
    g_released_all.clear();
    sq_pushroottable(v);
    sq_pushstring(v, "Host", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, &g_tag_a);
    sq_pushstring(v, "constructor", -1);
    sq_newclosure(v, HostCtor, 0);
    sq_setparamscheck(v, 2, "xn");
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "get", -1);
    sq_newclosure(v, HostGet, 0);
    sq_newslot(v, -3, SQFalse);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(vm.Run("local h = Host(5)\n"
                     "class Sub extends Host { function twice() { return get() * 2; } }\n"
                     "print(h.get() + \" \" + Sub(1).twice() + \"\\n\")\n"
                     "h = null\n"),
              "1005 2002\n");
    EXPECT_EQ(g_released, 2);
    std::sort(g_released_all.begin(), g_released_all.end());
    EXPECT_EQ(g_released_all, (std::vector<intptr_t>{1001, 1005}));
    // an instance of a class with another tag is refused
    EXPECT_EQ(vm.Run("class Other { function get() {} }\n"
                     "Other.get <- Host.get\n"
                     "try { Other().get() } catch (e) { print(e + \"\\n\") }\n"),
              "invalid type tag\n");
    sq_pushroottable(v);
    sq_pushstring(v, "Host", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    EXPECT_TRUE(SQ_FAILED(sq_setclassudsize(v, -1, 16)));
    EXPECT_EQ(vm.LastError(), "the class is locked");
    SQUserPointer tag = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_gettypetag(v, -1, &tag)));
    EXPECT_EQ(tag, &g_tag_a);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_createinstance(v, -1))); // no constructor call
    SQUserPointer up = (SQUserPointer)1;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getinstanceup(v, -1, &up, nullptr)));
    EXPECT_EQ(up, nullptr);
    EXPECT_TRUE(SQ_FAILED(sq_getinstanceup(v, -1, &up, &g_tag_b)));
    sq_pushstring(v, "Host", -1);
    sq_push(v, -3);
    sq_instanceof(v);
    sq_pop(v, 5);
}

// Sets the root table's slot `name` to a new userdata of four bytes whose delegate is the root
// table's `delegate`; false when the delegate cannot be read or set.
bool SetUserdataWithDelegate(HSQUIRRELVM v, const char* name, const char* delegate)
{
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_newuserdata(v, 4);
    sq_pushroottable(v);
    sq_pushstring(v, delegate, -1);
    bool set = SQ_SUCCEEDED(sq_get(v, -2));
    if (set) {
        sq_remove(v, -2);
        set = SQ_SUCCEEDED(sq_setdelegate(v, -2)) && SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse));
    }
    sq_settop(v, top);
    return set;
}

TEST(SqVmApi, UserdataDelegateAndReleaseHook)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    g_released = 0;
    sq_pushroottable(v);
    sq_pushstring(v, "ud", -1);
    SQUserPointer mem = sq_newuserdata(v, 8);
    memcpy(mem, "12345678", 8);
    sq_settypetag(v, -1, &g_tag_b);
    sq_setreleasehook(v, -1, ReleaseHook);
    sq_newtable(v);
    sq_pushstring(v, "_get", -1);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, "return function(k) { return \"ud.\" + k; }", 40, "d", SQFalse)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
    sq_remove(v, -2);
    sq_newslot(v, -3, SQFalse);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
    SQUserPointer p = nullptr, tag = nullptr;
    EXPECT_TRUE(SQ_SUCCEEDED(sq_getuserdata(v, -1, &p, &tag)));
    EXPECT_EQ(p, mem);
    EXPECT_EQ(tag, &g_tag_b);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    EXPECT_EQ(vm.Run("print(ud.field + \" \" + typeof ud + \"\\n\")\n::ud <- null\n"), "ud.field userdata\n");
    EXPECT_EQ(g_released, 1);
    EXPECT_EQ(g_released_ptr, mem);

    // A write to a userdata asks its own delegate's _set alone: past one without it, the
    // delegate's delegate is not asked (as it is for a read).
    ASSERT_EQ(vm.Run("::d1 <- delegate { _get = function(k) { return \"d2.\" + k },\n"
                     "  _set = function(k, v) { ::print(\"d2 set \" + k + \"\\n\") } } : {}\n"),
              "");
    ASSERT_TRUE(SetUserdataWithDelegate(v, "u", "d1"));
    EXPECT_EQ(vm.Run("print(::u.y + \"\\n\")\ntry { ::u.x = 1; print(\"written\\n\") } catch (e) { print(e + \"\\n\") "
                     "}\n"),
              "d2.y\nthe index 'x' does not exist\n");
}

// A call of a named function puts its receiver into the call's `this` slot, which the next call of
// the same instruction finds holding the last one's receiver (a global function's root table is
// left there from one call to the next). Methods of two tables, of instances of two classes, of a
// class (called with the caller's `this`), of a table's delegate and of a userdata's, called in
// turn through one slot, and a global function after a table's method, each see their own `this`.
TEST(SqVmApi, MethodsCalledInTurnThroughOneSlotSeeTheirOwnThis)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    ASSERT_EQ(vm.Run("::udDelegate <- {f = function() { return typeof this == \"userdata\" ? \"u\" : \"?\" }}"), "");
    ASSERT_TRUE(SetUserdataWithDelegate(v, "u", "udDelegate"));
    EXPECT_EQ(vm.Run("::tag <- \"R\"\n"
                     "function g() { return tag }\n"
                     "local a = {tag = \"a\", f = function() { return tag }}\n"
                     "local b = {tag = \"b\", f = a.f}\n"
                     "class A {\n  tag = \"A\"\n  function f() { return tag }\n}\n"
                     "class B {\n  tag = \"B\"\n  function f() { return tag }\n}\n"
                     "local i = A(), j = B(), k = A()\n"
                     "i.tag = \"i\"; j.tag = \"j\"; k.tag = \"k\"\n"
                     "local d = delegate {f = a.f} : {tag = \"d\"}\n"
                     "local s = \"\"\n"
                     "foreach (t in [a, b, a, b]) s += t.f()\n"
                     "s += \" \"\n"
                     "foreach (t in [i, j, k, i, a, j, b, A, a, d, b, ::u, a]) s += t.f()\n"
                     "s += \" \"\n"
                     "foreach (t in [a, b]) { s += t.f(); s += g() }\n"
                     "print(s + \"\\n\")\n"),
              "abab ijkiajbRadbua aRbR\n");
}

TEST(SqVmApi, SlotsAndIteration)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    sq_newtable(v);
    for (int i = 0; i < 4; i++) {
        std::string k = "k" + std::to_string(i);
        sq_pushstring(v, k.c_str(), -1);
        sq_pushinteger(v, i);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse)));
    }
    EXPECT_EQ(sq_getsize(v, -1), 4);
    sq_pushstring(v, "k2", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger x;
    sq_getinteger(v, -1, &x);
    EXPECT_EQ(x, 2);
    sq_pop(v, 1);
    sq_pushstring(v, "missing", -1);
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    EXPECT_EQ(vm.LastError(), "the index doesn't exist");
    sq_pushstring(v, "missing", -1);
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_set(v, -3))); // set never creates
    EXPECT_EQ(vm.LastError(), "the index 'missing' does not exist");
    sq_pop(v, 2);
    sq_pushnull(v);
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_newslot(v, -3, SQFalse)));
    EXPECT_EQ(vm.LastError(), "null is not a valid key");
    sq_pop(v, 2);
    // iteration yields the keys in node order: the same as foreach
    std::string keys;
    sq_pushnull(v);
    while (SQ_SUCCEEDED(sq_next(v, -2))) {
        const SQChar* k;
        sq_getstring(v, -2, &k);
        keys += k;
        keys += ' ';
        sq_pop(v, 2);
    }
    sq_pop(v, 1);
    EXPECT_EQ(keys, "k1 k0 k3 k2 ");
    sq_pushstring(v, "k0", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_deleteslot(v, -2, SQTrue)));
    sq_getinteger(v, -1, &x);
    EXPECT_EQ(x, 0);
    sq_pop(v, 1);
    EXPECT_EQ(sq_getsize(v, -1), 3);
    sq_pop(v, 1);

    sq_newarray(v, 0);
    for (int i = 0; i < 3; i++) {
        sq_pushinteger(v, i * 10);
        sq_arrayappend(v, -2);
    }
    sq_pushinteger(v, 99);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_arrayinsert(v, -2, 0)));
    EXPECT_TRUE(SQ_FAILED(sq_arrayremove(v, -1, 9)));
    EXPECT_EQ(vm.LastError(), "index out of range");
    EXPECT_TRUE(SQ_FAILED(sq_arrayresize(v, -1, -1)));
    EXPECT_TRUE(SQ_SUCCEEDED(sq_arrayreverse(v, -1)));
    sq_pushinteger(v, 0);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, -2)));
    sq_getinteger(v, -1, &x);
    EXPECT_EQ(x, 20);
    sq_pop(v, 1);
    EXPECT_TRUE(SQ_SUCCEEDED(sq_arraypop(v, -1, SQTrue)));
    sq_getinteger(v, -1, &x);
    EXPECT_EQ(x, 99);
    sq_pop(v, 2);
}

std::vector<std::string> g_handler_calls;

SQInteger ErrorHandler(HSQUIRRELVM v)
{
    const SQChar* s = "?";
    sq_getstring(v, 2, &s);
    SQStackInfos si;
    std::string where;
    if (SQ_SUCCEEDED(sq_stackinfos(v, 1, &si)))
        where = std::string(si.funcname ? si.funcname : "null") + ":" + std::to_string(si.line);
    g_handler_calls.push_back(std::string(s) + "@" + where);
    return 0;
}

std::string g_compile_error;
void CompileErrorHandler(HSQUIRRELVM, const SQChar* desc, const SQChar* src, SQInteger line, SQInteger col)
{
    g_compile_error = std::string(src) + ":" + std::to_string(line) + ":" + std::to_string(col) + " " + desc;
}

TEST(SqVmApi, ErrorHandlersAndRaiseFlags)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    g_handler_calls.clear();
    sq_newclosure(v, ErrorHandler, 0);
    sq_seterrorhandler(v);
    const char* src = "function fail() {\n  throw \"oops\";\n}\nfail();\n";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "e.nut", SQTrue)));
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    ASSERT_EQ(g_handler_calls.size(), 1u);
    EXPECT_EQ(g_handler_calls[0], "oops@fail:2");
    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse))); // no raise: no handler
    EXPECT_EQ(g_handler_calls.size(), 1u);
    sq_pop(v, 1);
    // a caught error reaches the handler only with notify-all on
    EXPECT_EQ(vm.Run("try { throw \"quiet\" } catch (e) {}\n"), "");
    EXPECT_EQ(g_handler_calls.size(), 1u);
    sq_notifyallexceptions(v, SQTrue);
    EXPECT_EQ(vm.Run("try { throw \"loud\" } catch (e) {}\n"), "");
    ASSERT_EQ(g_handler_calls.size(), 2u);
    EXPECT_EQ(g_handler_calls[1].substr(0, 5), "loud@");
    sq_notifyallexceptions(v, SQFalse);

    g_compile_error.clear();
    sq_setcompilererrorhandler(v, CompileErrorHandler);
    const char* bad = "local x = ;";
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, bad, (SQInteger)strlen(bad), "bad.nut", SQTrue)));
    EXPECT_EQ(vm.LastError(), "expression expected");
    EXPECT_EQ(g_compile_error.substr(0, 10), "bad.nut:1:");
    g_compile_error.clear();
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, bad, (SQInteger)strlen(bad), "bad.nut", SQFalse)));
    EXPECT_EQ(g_compile_error, "");
}

SQInteger HostSuspend(HSQUIRRELVM v)
{
    sq_pushstring(v, "paused", -1);
    return sq_suspendvm(v);
}

TEST(SqVmApi, HostSuspendAndWakeup)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    SetGlobal(v, "hostsuspend", HostSuspend);
    const char* src = "local got = hostsuspend();\nprint(\"woke with \" + got + \"\\n\");\nreturn \"finished\";\n";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "s.nut", SQFalse)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_SUSPENDED);
    EXPECT_EQ(TopString(v), "paused");
    sq_pop(v, 1);
    sq_pushstring(v, "news", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_wakeupvm(v, SQTrue, SQTrue, SQFalse, SQFalse)));
    EXPECT_EQ(TopString(v), "finished");
    EXPECT_EQ(sqvmtest::Captured(), "woke with news\n");
    EXPECT_EQ(sq_getvmstate(v), SQ_VMSTATE_IDLE);
    sq_settop(v, 0);
    EXPECT_TRUE(SQ_FAILED(sq_wakeupvm(v, SQFalse, SQFalse, SQFalse, SQFalse)));
    EXPECT_EQ(vm.LastError(), "cannot resume a vm that is not running any code");
}

// What a watched array's hook was told: "index:value" for each store, in order.
void RecordStore(SQUserPointer user, SQInteger index, const HSQOBJECT* value)
{
    std::string& told = *static_cast<std::string*>(user);
    HSQOBJECT v = *value;
    std::string text = "?";
    if (sq_isinteger(v))
        text = std::to_string(sq_objtointeger(&v));
    else if (sq_isstring(v))
        text = sq_objtostring(&v);
    else if (v._type == OT_NULL)
        text = "null";
    told += std::to_string(index) + ":" + text + " ";
}

// Runs `src` on `vm` and returns what its watch was told meanwhile.
std::string StoresTold(Vm& vm, std::string& told, const std::string& src)
{
    told.clear();
    EXPECT_EQ(vm.Run(src), "") << src;
    return told;
}

// A watched array tells its own VM's hook of every value stored into it, with the element it went
// to, by each way of storing one; other arrays, clones and other VMs' arrays tell nothing, and a
// watch ends when another array is watched, with a null hook, or with the array.
TEST(SqVmApi, AWatchedArrayTellsItsOwnVmOfEachStore)
{
    Vm a, b;
    std::string toldA, toldB;
    const auto watch = [](Vm& vm, const char* name, SQARRAYSTOREHOOK hook, std::string* told) {
        sq_pushroottable(vm.v);
        sq_pushstring(vm.v, name, -1);
        EXPECT_TRUE(SQ_SUCCEEDED(sq_get(vm.v, -2)));
        const SQRESULT r = sq_watcharray(vm.v, -1, hook, told);
        sq_pop(vm.v, 2);
        return SQ_SUCCEEDED(r);
    };
    for (Vm* vm : {&a, &b})
        ASSERT_EQ(vm->Run("::w <- [\"a\", \"b\"]; ::other <- [];"), "");
    ASSERT_TRUE(watch(a, "w", RecordStore, &toldA));
    ASSERT_TRUE(watch(b, "w", RecordStore, &toldB));
    const struct {
        const char* src;
        const char* told;
    } kStores[] = {
        {"::w.append(7)", "2:7 "},
        {"::w.push(\"p\")", "3:p "},
        {"::w.extend([8, 9])", "4:8 5:9 "},
        {"::w.extend(::w.slice(0, 1))", "6:a "},
        {"::w.insert(1, 5)", "1:5 "},
        {"::w.insert(::w.len(), \"e\")", "8:e "},
        {"::w.resize(11, \"f\")", "9:f 10:f "},
        {"::w.resize(12)", "11:null "},
        {"::w[2] = 3", "2:3 "},
        {"local i = 4; ::w[i] = \"s\"", "4:s "},
        {"::w[0] += \"+\"", "0:a+ "},
        // (a number that an element's compound assignment computes from a number is written in
        // place, untold; an increment stores its result)
        {"::w[2] += 1", ""},
        {"::w[2]++", "2:5 "},
        // Taking out, moving and reading store nothing.
        {"::w.pop(); ::w.remove(0); ::w.reverse(); ::w.sort(function(x, y) { return 0; }); ::w.top(); ::w.len()", ""},
        {"local c = clone ::w; c.append(1); c[0] = 2; ::other.append(1); ::other.resize(3, 0)", ""},
    };
    for (const auto& row : kStores) {
        SCOPED_TRACE(row.src);
        EXPECT_EQ(StoresTold(a, toldA, row.src), row.told);
        EXPECT_EQ(toldB, "");
    }
    // Through the interface: append, insert, set and raw set.
    toldA.clear();
    sq_pushroottable(a.v);
    sq_pushstring(a.v, "w", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(a.v, -2)));
    sq_pushinteger(a.v, 40);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayappend(a.v, -2)));
    sq_pushinteger(a.v, 41);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_arrayinsert(a.v, -2, 0)));
    sq_pushinteger(a.v, 1);
    sq_pushinteger(a.v, 42);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_set(a.v, -3)));
    sq_pushinteger(a.v, 2);
    sq_pushinteger(a.v, 43);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawset(a.v, -3)));
    sq_pop(a.v, 2);
    EXPECT_EQ(toldA, "10:40 0:41 1:42 2:43 ");
    // The other VM's watch stayed its own.
    toldA.clear();
    EXPECT_EQ(StoresTold(b, toldB, "::w.append(1); ::w[0] = 2"), "2:1 0:2 ");
    EXPECT_EQ(toldA, "");
    // Watching another array ends the first watch; a null hook ends any.
    ASSERT_TRUE(watch(a, "other", RecordStore, &toldA));
    EXPECT_EQ(StoresTold(a, toldA, "::w.append(1); ::other[0] = 5"), "0:5 ");
    ASSERT_TRUE(watch(a, "other", nullptr, &toldA));
    EXPECT_EQ(StoresTold(a, toldA, "::other[0] = 6; ::w[0] = 6"), "");
    // An array that goes ends its watch: a new array made in its memory is not watched.
    ASSERT_TRUE(watch(b, "other", RecordStore, &toldB));
    EXPECT_EQ(StoresTold(b, toldB, "::other <- null; for (local i = 0; i < 100; i++) [].append(i)"), "");
    ASSERT_TRUE(watch(b, "w", RecordStore, &toldB));
    EXPECT_EQ(StoresTold(b, toldB, "::w[1] = 3"), "1:3 ");
    // Only an array can be watched.
    sq_pushinteger(a.v, 1);
    EXPECT_TRUE(SQ_FAILED(sq_watcharray(a.v, -1, RecordStore, &toldA)));
    sq_pop(a.v, 1);
}

TEST(SqVmApi, HostReferencesAndCollector)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    HSQOBJECT o;
    sq_newtable(v);
    sq_getstackobj(v, -1, &o);
    sq_addref(v, &o);
    sq_addref(v, &o);
    sq_pop(v, 1);
    EXPECT_EQ(sq_collectgarbage(v), 0); // still held by the host
    EXPECT_FALSE(sq_release(v, &o));
    EXPECT_TRUE(sq_release(v, &o));
    sq_pushinteger(v, 7);
    sq_getstackobj(v, -1, &o);
    EXPECT_EQ(sq_objtointeger(&o), 7);
    EXPECT_EQ(sq_objtostring(&o), nullptr);
    sq_pop(v, 1);
    // a cycle is only freed by the collector
    EXPECT_EQ(vm.Run("local a = {}\nlocal b = { a = a }\na.b <- b\n"), "");
    EXPECT_EQ(sq_collectgarbage(v), 2);
    EXPECT_EQ(sq_collectgarbage(v), 0);
}

SQInteger WriteToVector(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* out = static_cast<std::vector<char>*>(up);
    out->insert(out->end(), (char*)data, (char*)data + size);
    return size;
}

struct ReadState {
    std::vector<char>* data;
    size_t pos;
};

SQInteger ReadFromVector(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
    auto* st = static_cast<ReadState*>(up);
    SQInteger n = size;
    if (st->pos + (size_t)n > st->data->size())
        n = (SQInteger)(st->data->size() - st->pos);
    memcpy(buf, st->data->data() + st->pos, (size_t)n);
    st->pos += (size_t)n;
    return n;
}

TEST(SqVmApi, ClosureWriteReadRoundTrip)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    const char* src = "function f(a, b = 2) { return a * b + 0.5; }\nprint(f(3) + \" \" + (1 < 2) + \"\\n\");\n";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "rt.nut", SQFalse)));
    std::vector<char> bytes;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteToVector, &bytes)));
    sq_pop(v, 1);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ((unsigned char)bytes[0], 0xFA);
    ReadState st{&bytes, 0};
    ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, ReadFromVector, &st)));
    std::vector<char> again;
    ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteToVector, &again)));
    EXPECT_EQ(again, bytes); // split opcodes are written back as stored
    sq_pushroottable(v);
    sqvmtest::Captured().clear();
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
    EXPECT_EQ(sqvmtest::Captured(), "6.5 true\n");
    sq_pop(v, 1);
    std::vector<char> cut(bytes.begin(), bytes.begin() + (long)bytes.size() / 2);
    ReadState st2{&cut, 0};
    EXPECT_TRUE(SQ_FAILED(sq_readclosure(v, ReadFromVector, &st2)));
    sq_newclosure(v, NativeSum, 0);
    std::vector<char> none;
    EXPECT_TRUE(SQ_FAILED(sq_writeclosure(v, WriteToVector, &none)));
    sq_pop(v, 1);
}

// Loading turns loop and constant-operand forms and chains of additions into internal steps; the
// closure written from the loaded function must still be the compiler's own bytes, with and
// without line records, and the code must run the same.
TEST(SqVmApi, LoadedCodeWritesBackAsCompiled)
{
    const std::string src =
        "local s = 0, f = 0.0, a = [1, 2, 3];\n"
        "for (local i = 0; i < 10; i++) { s += (i * 7) % 3; s = s & 0xFF; f += i * 0.5 - 1; }\n"
        "for (local i = 9; i >= 0; --i) { a[i % 3] += i ^ 5; s = (s << 2) | (s >>> 1); }\n"
        "local w = 4; while (w-- > 0) s = s - 2 + w / 3 + (w >> 1);\n"
        "if (s == 0) s = 1;\n"
        "if (f != 12.5) s = 0;\n"
        "local t = \"\", u = \"\";\n"
        "for (local i = 0; i < 3; i++) { t = t + i + \":\" + (i * 2) + \",\"; u += \"<\" + i + \">\"; }\n"
        "print(s + \" \" + f + \" \" + a[0] + a[1] + a[2] + \" \" + t + u + \"\\n\");\n";
    for (bool lines : {false, true}) {
        SCOPED_TRACE(lines ? "with line records" : "without line records");
        const std::unique_ptr<sq::FuncProtoData> data = CompiledProto(src, "hot.nut", lines);
        ASSERT_NE(data, nullptr);
        std::vector<char> compiled;
        ASSERT_TRUE(WriteClosure(*data, compiled));

        // The internal form changes opcodes only, and each maps back to the stored one.
        std::vector<sq::SQInstruction> code = data->instructions;
        sq::ToInternalForm(code, *data);
        ASSERT_EQ(code.size(), data->instructions.size());
        size_t fused = 0, chained = 0;
        for (size_t i = 0; i < code.size(); i++) {
            const sq::SQInstruction &a = code[i], &b = data->instructions[i];
            EXPECT_EQ(sq::StockOpcode(a.op), b.op) << "instruction " << i;
            EXPECT_TRUE(a._arg0 == b._arg0 && a._arg1 == b._arg1 && a._arg2 == b._arg2 && a._arg3 == b._arg3);
            if (b.op == sq::_OP_LOADINT || b.op == sq::_OP_LOADFLOAT || b.op == sq::_OP_PINCL || b.op == sq::_OP_INCL)
                fused += a.op != b.op;
            chained += a.op == sq::kOpAddChain;
        }
        EXPECT_GE(fused, 8u);
        // Each addition a chain goes on from: three of t's four (the last writes t itself), both of
        // u's (the second ended by +=), six of the printed line's (two runs between the reads of a).
        EXPECT_GE(chained, 11u);

        Vm vm;
        HSQUIRRELVM v = vm.v;
        sq_enabledebuginfo(v, lines ? SQTrue : SQFalse);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.data(), (SQInteger)src.size(), "hot.nut", SQFalse)));
        std::vector<char> bytes;
        ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteToVector, &bytes)));
        EXPECT_EQ(bytes, compiled);
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse)));
        EXPECT_EQ(sqvmtest::Captured(), "9586975 12.5 27923 0:0,1:2,2:4,<0><1><2>\n");
        sq_pop(v, 1);
    }
}

// The slot of the local `name` of `data`.
uint8_t LocalSlot(const sq::FuncProtoData& data, const char* name)
{
    for (const sq::ProtoLocal& l : data.localvarinfos) {
        if (l.name == name)
            return static_cast<uint8_t>(l.pos);
    }
    ADD_FAILURE() << "no local " << name;
    return 0;
}

// Makes `r = s` read the temporary of the first chain of additions on the local s instead: the
// slot that holds `s + <piece>` before the last addition writes s itself.
void ReadTheChainsTemporary(sq::FuncProtoData& data)
{
    const uint8_t s = LocalSlot(data, "s"), r = LocalSlot(data, "r");
    auto& code = data.instructions;
    auto first = std::find_if(code.begin(), code.end(), [&](const sq::SQInstruction& i) {
        return i.op == sq::_OP_ARITH && i._arg3 == '+' && i._arg2 == s && i._arg0 != s;
    });
    auto move = std::find_if(code.begin(), code.end(), [&](const sq::SQInstruction& i) {
        return i.op == sq::_OP_MOVE && i._arg0 == r && i._arg1 == s;
    });
    ASSERT_NE(first, code.end());
    ASSERT_NE(move, code.end());
    move->_arg1 = first->_arg0;
}

// The index in `data` of its first call whose result replaces its closure.
size_t CallIntoItsClosureSlot(const sq::FuncProtoData& data)
{
    const auto& code = data.instructions;
    const auto call = std::find_if(code.begin(), code.end(), [](const sq::SQInstruction& i) {
        return i.op == sq::_OP_CALL && i._arg1 == static_cast<int32_t>(i._arg0);
    });
    EXPECT_NE(call, code.end()) << "no call into its closure's slot";
    return static_cast<size_t>(call - code.begin());
}

// Makes `r = s` read the slot of the first call whose result replaces its closure instead: after
// the call fails, that slot still holds the closure.
void ReadTheCallsClosureSlot(sq::FuncProtoData& data)
{
    const uint8_t s = LocalSlot(data, "s"), r = LocalSlot(data, "r");
    auto& code = data.instructions;
    const size_t call = CallIntoItsClosureSlot(data);
    auto move = std::find_if(code.begin(), code.end(), [&](const sq::SQInstruction& i) {
        return i.op == sq::_OP_MOVE && i._arg0 == r && i._arg1 == s;
    });
    ASSERT_LT(call, code.size());
    ASSERT_NE(move, code.end());
    move->_arg1 = code[call]._arg0;
}

// Loads the closure `bytes` onto `v` with the forms that rest on a slot nothing reads marked or
// not; false when it is refused.
bool LoadMarkedOrNot(HSQUIRRELVM v, std::vector<char>& bytes, bool marked)
{
    sq::g_markDeadSlotForms = marked;
    ReadState st{&bytes, 0};
    const bool loaded = SQ_SUCCEEDED(sq_readclosure(v, ReadFromVector, &st));
    sq::g_markDeadSlotForms = true;
    return loaded;
}

// What the closure `bytes`, loaded with those forms marked or not, returns when called with the
// root table as `this` (a text), or "LOAD: " or "ERROR: " with the error.
std::string ReturnedMarkedOrNot(std::vector<char>& bytes, bool marked)
{
    Vm vm;
    if (!LoadMarkedOrNot(vm.v, bytes, marked))
        return "LOAD: " + vm.LastError();
    sq_pushroottable(vm.v);
    if (SQ_FAILED(sq_call(vm.v, 1, SQTrue, SQFalse)))
        return "ERROR: " + vm.LastError();
    return TopString(vm.v);
}

// What a loaded function computes depends on its instructions alone: a chain of additions whose
// last one writes another slot leaves its temporary without the text so far, so it runs as one
// only where no instruction reads that slot again before writing it, whatever the debug ranges
// say. Each closure gives the same with chains marked and without.
TEST(SqVmApi, ChainsOfAdditionsNeverChangeWhatLoadedCodeComputes)
{
    const struct Case {
        const char* name;
        const char* src;
        void (*change)(sq::FuncProtoData&);
        const char* result;
    } kCases[] = {
        {"a local read after the chain, its debug range moved away from it",
         "local s = \"x\"\nlocal tmp = s + \"y\"\nlocal r = tmp + \"x\"\nreturn tmp + \"|\" + r\n",
         [](sq::FuncProtoData& d) {
             for (sq::ProtoLocal& l : d.localvarinfos) {
                 if (l.name == "tmp")
                     l.start_op = l.end_op = static_cast<uint32_t>(d.instructions.size());
             }
         },
         "xy|xyx"},
        {"the temporary read by the next statement",
         "local s = \"a\", r = null\ns = s + 1 + \",\"\nr = s\nreturn r + \"|\" + s\n", ReadTheChainsTemporary,
         "a1|a1,"},
        // (the read comes first in the body: it is reached only by the loop's jump back)
        {"the temporary read at the top of the loop's next round",
         "local s = \"a\", r = null\nforeach (i in [0, 1]) { r = s; s = s + i + \",\" }\n"
         "return r + \"|\" + s\n",
         ReadTheChainsTemporary, "a0|a0,1,"},
        // (only the branch the JZ jumps to reads it: the other writes it first)
        {"the temporary read only on the else branch after it",
         "local s = \"a\", r = null, c = false\ns = s + 1 + \",\"\nif (c) r = 1; else r = s;\n"
         "return r + \"|\" + s\n",
         ReadTheChainsTemporary, "a1|a1,"},
        // (only the JNZ's way back to the top of the loop reads it)
        {"the temporary read at the top of a do-while's next round",
         "local s = \"a\", r = null, n = 0, c = true\ndo { r = s; c = ++n < 2; s = s + n + \",\" } while (c)\n"
         "return r + \"|\" + s\n",
         ReadTheChainsTemporary, "a1|a1,2,"},
        // (the chain is followed by a throw: only the handler reads it)
        {"the temporary read by the handler of the try it fails in",
         "local s = \"a\", r = null\ntry { local q = 0; s = s + 1 + \",\"; throw s } catch (e) { r = s }\n"
         "return r + \"|\" + s\n",
         ReadTheChainsTemporary, "a1|a1,"},
        // (a call whose result replaces its closure takes the closure from its slot only when
        // nothing reads that slot should the call fail)
        {"the closure's slot of a failing call read by the handler of its try",
         "::g <- function() { throw 1 }\nlocal s = \"a\", r = null\ntry { local q = 0; s = ::g() } catch (e) { r = s "
         "}\n"
         "return typeof r\n",
         ReadTheCallsClosureSlot, "function"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<sq::FuncProtoData> data = CompiledProto(c.src, "chain.nut", false);
        ASSERT_NE(data, nullptr);
        c.change(*data);
        std::vector<char> bytes;
        ASSERT_TRUE(WriteClosure(*data, bytes));
        for (bool marked : {true, false})
            EXPECT_EQ(ReturnedMarkedOrNot(bytes, marked), c.result) << (marked ? "chains marked" : "chains not marked");
    }
}

// The addition of `function`'s code that takes `slot` as its right operand after `skip` others.
sq::SQInstruction& NthOperation(sq::FuncProtoData& data, uint8_t op, int32_t slot, int skip = 0)
{
    for (sq::SQInstruction& i : data.instructions) {
        if (i.op == op && i._arg1 == slot && skip-- == 0)
            return i;
    }
    ADD_FAILURE() << "no operation " << int(op) << " on slot " << slot;
    return data.instructions.back();
}

// Moves a right operand of `data` 256 slots up, past the slots an 8-bit operand reaches; the
// frame grows to hold it (that slot is null: nothing the loader takes writes a slot past 255).
void MoveOperandPast255(sq::FuncProtoData& data, sq::SQInstruction& i)
{
    i._arg1 += 256;
    data.stacksize = std::max(data.stacksize, i._arg1 + 1);
}

// A loaded closure's slots reach 1,023; a chain of additions reads every operand at its full
// width: the additions' and steps' right operands and the local of `local += X`, each moved past
// slot 255 where its 8-bit cut names a slot holding another value. The run with chains marked
// gives what the instructions one by one give.
TEST(SqVmApi, ChainOperandsPastSlot255ReadTheirOwnSlots)
{
    const struct Case {
        const char* name;
        const char* src;
        void (*change)(sq::FuncProtoData&);
        const char* result; // the returned text, or the error's
    } kCases[] = {
        {"an addition's right operand", "local a = \"A\", b = \"B\"\nreturn a + a + b + a\n",
         [](sq::FuncProtoData& d) { MoveOperandPast255(d, NthOperation(d, sq::_OP_ARITH, LocalSlot(d, "b"))); },
         "AA(null : 0x(nil))A"},
        {"a step's right operand", "local a = \"A\", i = 2, k = 3\nreturn a + a + (i * k) + a\n",
         [](sq::FuncProtoData& d) { MoveOperandPast255(d, NthOperation(d, sq::_OP_ARITH, LocalSlot(d, "k"))); },
         "ERROR: arith op * on between 'integer' and 'null'"},
        {"the local that `local += X` adds to", "local t = \"T\", a = \"A\", b = \"B\"\nt += a + a + b\nreturn t\n",
         [](sq::FuncProtoData& d) {
             const int32_t t = LocalSlot(d, "t");
             MoveOperandPast255(d, NthOperation(d, sq::_OP_COMPARITHL, t));
             MoveOperandPast255(d, NthOperation(d, sq::_OP_RETURN, t));
         },
         "(null : 0x(nil))AAB"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<sq::FuncProtoData> data = CompiledProto(c.src, "wide.nut", false);
        ASSERT_NE(data, nullptr);
        c.change(*data);
        std::vector<char> bytes;
        ASSERT_TRUE(WriteClosure(*data, bytes));
        for (bool marked : {true, false}) {
            SCOPED_TRACE(marked ? "chains marked" : "chains not marked");
            Vm vm;
            HSQUIRRELVM v = vm.v;
            ASSERT_TRUE(LoadMarkedOrNot(v, bytes, marked)) << vm.LastError();
            if (marked) {
                size_t chained = 0;
                for (const sq::SQInstruction& i : _funcproto(_closure(v->Top())->_function)->_instructions)
                    chained += i.op == sq::kOpAddChain;
                EXPECT_GE(chained, 1u) << "the case is no chain";
            }
            sq_pushroottable(v);
            if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)))
                EXPECT_EQ(TopString(v), c.result);
            else
                EXPECT_EQ("ERROR: " + vm.LastError(), c.result);
        }
    }
}

// The call-stack view of a function shows the slot of each local its debug information names there:
// a local whose range starts right after a chain of additions, in the chain's temporary, shows the
// text the chain had made so far, as the instructions one by one leave it (here to the error
// handler, which sees the frame as the error report does).
TEST(SqVmApi, ALocalNamedRightAfterAChainShowsItsText)
{
    const std::unique_ptr<sq::FuncProtoData> data =
        CompiledProto("local s = \"a\"\ns = s + \"b\" + \"c\"\nthrow s\n", "named.nut", false);
    ASSERT_NE(data, nullptr);
    // The chain: the addition into the temporary, then the one that writes s itself.
    const int32_t s = LocalSlot(*data, "s");
    auto& code = data->instructions;
    const auto first = std::find_if(code.begin(), code.end(), [&](const sq::SQInstruction& i) {
        return i.op == sq::_OP_ARITH && i._arg3 == '+' && i._arg2 == s && i._arg0 != s;
    });
    ASSERT_NE(first, code.end());
    const uint8_t x = first->_arg0;
    const auto last = std::find_if(first + 1, code.end(), [&](const sq::SQInstruction& i) {
        return i.op == sq::_OP_ARITH && i._arg0 == s && i._arg2 == x;
    });
    ASSERT_NE(last, code.end());
    ASSERT_EQ(last[1].op, sq::_OP_THROW);
    // "tmp" names the temporary from the throw on, right after the chain.
    const uint32_t after = static_cast<uint32_t>(last - code.begin()) + 1;
    data->localvarinfos.push_back({"tmp", x, after, static_cast<uint32_t>(code.size() - 1)});
    std::vector<char> bytes;
    ASSERT_TRUE(WriteClosure(*data, bytes));
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "chains marked" : "chains not marked");
        Vm vm;
        HSQUIRRELVM v = vm.v;
        // (level 0 is getstackinfos itself, 1 the handler)
        ASSERT_EQ(vm.Run("seterrorhandler(function(e) { ::seen <- getstackinfos(2).locals.tmp })"), "");
        ASSERT_TRUE(LoadMarkedOrNot(v, bytes, marked)) << vm.LastError();
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
        EXPECT_EQ(vm.LastError(), "abc");
        sq_pop(v, 1);
        EXPECT_EQ(vm.Run("print(::seen)"), "ab");
    }
}

// Whether the closure on top of `v` runs its instruction `at` as a call that moves its closure.
bool RunsAsMove(HSQUIRRELVM v, size_t at)
{
    const auto& code = _funcproto(_closure(v->Top())->_function)->_instructions;
    return at < code.size() && code[at].op == sq::kOpCallMove;
}

// The error report lists the locals the debug information names where a call failed, each with its
// slot's value. A loaded closure's names may start at the call itself: the local `f` of
// `local f = f()` then names the call's closure slot while the call runs, and the report shows the
// closure there with the move form marked and not.
TEST(SqVmApi, AFailedCallsNamedClosureSlotShowsItsClosureInTheErrorReport)
{
    const std::unique_ptr<sq::FuncProtoData> data =
        CompiledProto("function f() { throw \"no\" }\nlocal f = f();\nreturn f\n", "report.nut", true);
    ASSERT_NE(data, nullptr);
    const size_t call = CallIntoItsClosureSlot(*data);
    auto& locals = data->localvarinfos;
    const auto f = std::find_if(locals.begin(), locals.end(), [](const sq::ProtoLocal& l) { return l.name == "f"; });
    ASSERT_NE(f, locals.end());
    ASSERT_EQ(f->pos, data->instructions[call]._arg0);
    // Without the name the call is the move form: the name alone withholds it. (Named at the call
    // alone: what the report shows there is the slot while the call runs.)
    const sq::ProtoLocal named{f->name, f->pos, static_cast<uint32_t>(call), static_cast<uint32_t>(call)};
    const ptrdiff_t at = f - locals.begin();
    locals.erase(f);
    std::vector<char> unnamedBytes, bytes;
    ASSERT_TRUE(WriteClosure(*data, unnamedBytes));
    locals.insert(locals.begin() + at, named);
    ASSERT_TRUE(WriteClosure(*data, bytes));
    {
        Vm vm;
        ASSERT_TRUE(LoadMarkedOrNot(vm.v, unnamedBytes, true)) << vm.LastError();
        EXPECT_TRUE(RunsAsMove(vm.v, call)) << "the case's call is not the move form";
    }
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "moves marked" : "moves not marked");
        Vm vm;
        HSQUIRRELVM v = vm.v;
        sqstd::SetErrorHandlers(v);
        ASSERT_TRUE(LoadMarkedOrNot(v, bytes, marked)) << vm.LastError();
        sq_pushroottable(v);
        sqvmtest::Captured().clear();
        ASSERT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
        EXPECT_EQ(sqvmtest::Captured(),
                  "\nAN ERROR HAS OCCURED [no]\n"
                  "\nCALLSTACK\n"
                  "*FUNCTION [f()] report.nut line [1]\n"
                  "*FUNCTION [main()] report.nut line [2]\n"
                  "\nLOCALS\n"
                  "[this] TABLE\n"
                  "[f] CLOSURE\n"
                  "[this] TABLE\n");
        sq_pop(v, 1);
    }
}

// A call whose closure's slot is one of its own arguments (its stack base, the callee's `this`, or
// a parameter) hands that slot to the callee, which reads the closure there: a loaded closure
// holding such a call gives the same with the move form marked and not.
TEST(SqVmApi, ACallWhoseClosureSlotIsItsOwnArgumentPassesItTheClosure)
{
    const struct Case {
        const char* name;
        const char* src;
        void (*change)(sq::SQInstruction&);
    } kCases[] = {
        {"the stack base, the callee's this", "function f() { return typeof this }\nreturn \"\" + f()\n",
         [](sq::SQInstruction& i) { i._arg2 = static_cast<uint8_t>(i._arg1); }},
        // (the base one below, the left operand "" as the callee's this)
        {"the first parameter", "function f(a) { return typeof a }\nreturn \"\" + f(0)\n",
         [](sq::SQInstruction& i) {
             i._arg2 = static_cast<uint8_t>(i._arg1 - 1);
             i._arg3 = 2;
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<sq::FuncProtoData> data = CompiledProto(c.src, "own.nut", false);
        ASSERT_NE(data, nullptr);
        const size_t call = CallIntoItsClosureSlot(*data);
        // As compiled (the stack base above the closure's slot) the call is the move form.
        std::vector<char> compiled, bytes;
        ASSERT_TRUE(WriteClosure(*data, compiled));
        {
            Vm vm;
            ASSERT_TRUE(LoadMarkedOrNot(vm.v, compiled, true)) << vm.LastError();
            EXPECT_TRUE(RunsAsMove(vm.v, call)) << "the case's call is not the move form";
        }
        c.change(data->instructions[call]);
        ASSERT_TRUE(WriteClosure(*data, bytes));
        for (bool marked : {true, false})
            EXPECT_EQ(ReturnedMarkedOrNot(bytes, marked), "function") << (marked ? "moves marked" : "moves not marked");
    }
}

// A compiled closure is outside data: one changed operand (a register of the right frame holding
// a value of another type, slots that must not meet) is refused at load or ends in a script
// error, never in a read or write outside the VM's objects.
TEST(SqVmApi, DamagedClosuresEndInAScriptError)
{
    const struct Case {
        const char* name;
        const char* src;
        uint8_t op;
        void (*damage)(sq::SQInstruction&);
        const char* error;
    } kCases[] = {
        {"an array built into the root table", "local a = [1, 2]\nreturn a\n", sq::_OP_APPENDARRAY,
         [](sq::SQInstruction& i) { i._arg0 = 0; }, "appending to a table"},
        // (the loop's position slot moved onto the local n, below the container s)
        {"a string walked from a negative position",
         "local x = 0, y = 0\nlocal n = -100000000\nlocal s = \"abc\"\nforeach (c in s) n = c\nreturn n\n",
         sq::_OP_FOREACH, [](sq::SQInstruction& i) { i._arg2 = 1; }, "invalid iterator position"},
        {"an array walked from a negative position",
         "local x = 0, y = 0\nlocal n = -100000000\nlocal s = [1, 2]\nforeach (c in s) n = c\nreturn n\n",
         sq::_OP_FOREACH, [](sq::SQInstruction& i) { i._arg2 = 1; }, "invalid iterator position"},
        {"an array walked from a string position",
         "local x = 0, y = 0\nlocal n = \"x\"\nlocal s = [1, 2]\nforeach (c in s) n = c\nreturn n\n", sq::_OP_FOREACH,
         [](sq::SQInstruction& i) { i._arg2 = 1; }, "invalid iterator position"},
        {"a table literal asking for room for 2^31 - 1 items", "local t = {x = 1}\nreturn t\n", sq::_OP_NEWTABLE,
         [](sq::SQInstruction& i) { i._arg1 = 0x7FFFFFFF; }, "invalid or corrupted closure stream"},
        {"a loop key written over the generator it resumes",
         "local gen = function() { yield 1; yield 2 }\nlocal n = 0\nforeach (v in gen()) n += v\nreturn n\n",
         sq::_OP_FOREACH, [](sq::SQInstruction& i) { i._arg2 = i._arg0; }, "invalid or corrupted closure stream"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<sq::FuncProtoData> data = CompiledProto(c.src, "damaged.nut", false);
        ASSERT_NE(data, nullptr);
        auto it = std::find_if(data->instructions.begin(), data->instructions.end(),
                               [&](const sq::SQInstruction& i) { return i.op == c.op; });
        ASSERT_NE(it, data->instructions.end());
        c.damage(*it);
        std::vector<char> bytes;
        ASSERT_TRUE(WriteClosure(*data, bytes));

        Vm vm;
        HSQUIRRELVM v = vm.v;
        ReadState st{&bytes, 0};
        if (SQ_FAILED(sq_readclosure(v, ReadFromVector, &st))) {
            EXPECT_EQ(vm.LastError(), c.error); // refused at load
            continue;
        }
        sq_pushroottable(v);
        EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)));
        EXPECT_EQ(vm.LastError(), c.error);
        sq_pop(v, 1);
    }
}

SQInteger NativeArgumentCount(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_gettop(v));
    return 1;
}

// An argument that leaves an operand behind (a name followed by a line break and "++") makes the
// compiler count more arguments than it placed above the call's stack base, so the last ones lie
// past the frame. What the compiler writes loads and runs, with and without line records, and
// writes back unchanged.
TEST(SqVmApi, CallsWithArgumentsPastTheFrameLoadAndRun)
{
    const struct Case {
        const char* name;
        const char* src;
        SQInteger returned;
        const char* error;
    } kCases[] = {
        {"the call read first", "f(9g\n++g)", 0, "the index 'f' does not exist"},
        // (the call's closure slot is the instance the method was found in, called by its _call
        // with the four arguments counted)
        {"a call that runs",
         "::g <- 0\nclass C { function f() {} function _call(...) { return vargc } }\n"
         "local c = C()\nreturn c.f(9g\n++g)\n",
         4, ""},
    };
    for (const Case& c : kCases) {
        for (const bool lines : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lines ? ", with line records" : ""));
            Vm vm;
            HSQUIRRELVM v = vm.v;
            sq_enabledebuginfo(v, lines ? SQTrue : SQFalse);
            ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, c.src, (SQInteger)strlen(c.src), "call.nut", SQFalse)));
            std::vector<char> bytes;
            ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteToVector, &bytes)));
            sq_pop(v, 1);
            ReadState st{&bytes, 0};
            ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, ReadFromVector, &st))) << vm.LastError();
            std::vector<char> again;
            ASSERT_TRUE(SQ_SUCCEEDED(sq_writeclosure(v, WriteToVector, &again)));
            EXPECT_EQ(again, bytes);
            sq_pushroottable(v);
            if (*c.error) {
                EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse)));
                EXPECT_EQ(vm.LastError(), c.error);
                continue;
            }
            ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))) << vm.LastError();
            SQInteger returned = -1;
            EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &returned)));
            EXPECT_EQ(returned, c.returned);
        }
    }
}

// The loader thus takes a call whose stack base is the frame's last slot with 255 arguments: every
// kind of callee reads them from a stack made to reach them, on a VM whose stack starts small.
TEST(SqVmApi, CallsReachTheirArgumentsWhereverTheyLie)
{
    const struct Case {
        const char* name;
        const char* src;
        int result;
    } kCases[] = {
        {"a function with varargs", "function va(...) { return vargc }\nlocal r = va(1)\nreturn r\n", 254},
        {"a tail call", "function va(...) { return vargc }\nfunction t() { return va(1) }\nreturn t()\n", 254},
        {"a native function", "local r = count(1)\nreturn r\n", 255},
        {"an instance's _call",
         "class C { function _call(...) { return vargc } }\nlocal c = C()\nlocal r = c(1)\n"
         "return r\n",
         255},
        {"a class with a constructor",
         "class K { constructor(...) { ::n <- vargc } }\n::n <- 0\nlocal k = K(1)\nreturn ::n\n", 254},
        {"a generator", "function gen(...) { yield vargc }\nlocal g = gen(1)\nreturn resume g\n", 254},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<sq::FuncProtoData> data = CompiledProto(c.src, "reach.nut", false);
        ASSERT_NE(data, nullptr);
        // the last call of the innermost function that has one (the one the case is about)
        sq::FuncProtoData* f = data.get();
        if (!f->functions.empty() && std::string(c.name) == "a tail call")
            f = f->functions.back().get();
        auto call = std::find_if(f->instructions.rbegin(), f->instructions.rend(), [](const sq::SQInstruction& i) {
            return i.op == sq::_OP_CALL || i.op == sq::_OP_TAILCALL;
        });
        ASSERT_NE(call, f->instructions.rend());
        call->_arg2 = uint8_t(f->stacksize - 1);
        call->_arg3 = 255;
        std::vector<char> bytes;
        ASSERT_TRUE(WriteClosure(*data, bytes));

        HSQUIRRELVM v = sq_open(8);
        SetGlobal(v, "count", NativeArgumentCount, -1, ".");
        ReadState st{&bytes, 0};
        ASSERT_TRUE(SQ_SUCCEEDED(sq_readclosure(v, ReadFromVector, &st)));
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
        SQInteger result = -1;
        EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &result)));
        EXPECT_EQ(result, c.result);
        sq_close(v);
    }
}

// An instance called through its _call gets its arguments pushed above the caller's frame, which
// may lie anywhere below the end of the stack: with frames of each size up to where a push grows
// the stack, all forty arguments arrive (a push once copied its argument out of the stack it had
// just left).
TEST(SqVmApi, CallMetamethodReceivesManyArgumentsFromAnyFrame)
{
    std::string args;
    for (int i = 0; i < 40; ++i)
        args += (i ? ", " : "") + std::to_string(i);
    for (int locals = 0; locals < 64; ++locals) {
        SCOPED_TRACE(std::to_string(locals) + " locals");
        std::string src = "class C { function _call(...) { return vargv[40] - vargv[1] + vargc } }\nlocal c = C()\n";
        for (int i = 0; i < locals; ++i)
            src += "local l" + std::to_string(i) + " = " + std::to_string(i) + "\n";
        src += "return c(" + args + ")\n";
        HSQUIRRELVM v = sq_open(8);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), "call.nut", SQFalse)));
        sq_pushroottable(v);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)));
        SQInteger result = 0;
        EXPECT_TRUE(SQ_SUCCEEDED(sq_getinteger(v, -1, &result)));
        EXPECT_EQ(result, 80); // (after the call's own this)
        sq_close(v);
    }
}

std::string g_hook_events;
SQInteger DebugHook(HSQUIRRELVM v)
{
    SQInteger type;
    sq_getinteger(v, 2, &type);
    const SQChar* fn = "";
    if (sq_gettype(v, 5) == OT_STRING)
        sq_getstring(v, 5, &fn);
    if (std::string(fn) == "g")
        g_hook_events += (char)type;
    return 0;
}

TEST(SqVmApi, DebugHookAndLocals)
{
    Vm vm;
    HSQUIRRELVM v = vm.v;
    g_hook_events.clear();
    sq_enabledebuginfo(v, SQTrue);
    sq_newclosure(v, DebugHook, 0);
    sq_setdebughook(v);
    EXPECT_EQ(vm.Run("function g(x) {\n  local y = x;\n  return y;\n}\ng(1);\n"), "");
    ASSERT_GE(g_hook_events.size(), 3u);
    EXPECT_EQ(g_hook_events.front(), 'c');
    EXPECT_EQ(g_hook_events.back(), 'r');
    EXPECT_NE(g_hook_events.find('l'), std::string::npos);
    sq_pushnull(v);
    sq_setdebughook(v);
    sq_enabledebuginfo(v, SQFalse);
}

} // namespace
