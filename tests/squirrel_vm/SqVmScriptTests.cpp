// Behaviour of the interpreter, object model and base library, checked through small scripts
// compiled and run with the C interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/squirrel_vm/SqVmTestSupport.h"

namespace {

struct ScriptCase {
    const char* name;
    const char* src;
    const char* expected;
};

class SqVmScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(SqVmScript, PrintsExpectedOutput)
{
    sqvmtest::Vm vm;
    EXPECT_EQ(vm.Run(GetParam().src), GetParam().expected);
}

const ScriptCase kCases[] = {
    // A constant index that is not a name (an integer too large to be carried in the
    // instruction) on a table or an instance.
    {"ConstantIndexes",
     "local t = {}\n"
     "t[0x80000000] <- \"big\"\n"
     "print(t[0x80000000] + \" \" + (0x80000000 in t) + \"\\n\")\n"
     "class C { x = 1 }\n"
     "local c = C()\n"
     "try { print(c[0x80000000]) } catch (e) { print(e + \"\\n\") }\n",
     "big true\nthe index '-2147483648' does not exist\n"},
    // Integer comparison is mathematical (no wrapped difference), INT_MIN / -1 does not trap,
    // shift counts are taken modulo 32, floats compare by bits for equality.
    {"IntegerEdges",
     "print((2147483647 > -2) + \" \" + (-2147483647 - 1 < 1) + \"\\n\")\n"
     "print(((-2147483647 - 1) / -1) + \" \" + ((-2147483647 - 1) % -1) + \"\\n\")\n"
     "print((1 << 32) + \" \" + (-1 >>> 32) + \" \" + (1 << 33) + \" \" + (-16 >> 2) + \"\\n\")\n"
     "print((0.0 == -0.0) + \" \" + (1 == 1.0) + \" \" + (2147483647 + 1) + \"\\n\")\n"
     "local a = [2147483647, -2, 0, -2147483647 - 1]\n"
     "a.sort()\n"
     "print(a[0] + \" \" + a[1] + \" \" + a[2] + \" \" + a[3] + \"\\n\")\n"
     "try { print(1 / 0) } catch (e) { print(e + \"\\n\") }\n"
     "try { print(1 % 0) } catch (e) { print(e + \"\\n\") }\n",
     "true true\n-2147483648 0\n1 -1 2 -4\nfalse true -2147483648\n-2147483648 -2 0 2147483647\n"
     "division by zero\nmodulo by zero\n"},
    {"FloatText",
     "print(0.1 + \" \" + 1.0 + \" \" + 123456789.0 + \" \" + 0.00001 + \" \" + (1.0 / 3) + \" \" + (7.5 % 2) + "
     "\"\\n\")\n"
     "print((3.99).tointeger() + \" \" + (-3.99).tointeger() + \" \" + \"1.5e2\".tofloat() + \" \" + "
     "\"99999999999\".tointeger() + \" \" + \"42abc\".tointeger() + \"\\n\")\n",
     "0.1 1 1.23457e+08 1e-05 0.333333 1.5\n3 -3 150 2147483647 42\n"},
    // A float read as an integer past the integers is held at their nearer end, NaN reading as 0
    // (and as true where a flag is read); a string that reads as such a float too.
    {"FloatsPastTheIntegers",
     "local nan = 0.0 / 0.0, inf = 1.0 / 0.0\n"
     "print((1.0e12).tointeger() + \" \" + (-1.0e12).tointeger() + \" \" + (2147483648.0).tointeger() + \" \" + "
     "inf.tointeger() + \" \" + (-inf).tointeger() + \" \" + nan.tointeger() + \"\\n\")\n"
     "print(\"1.0e12\".tointeger() + \" \" + \"-1.0e12\".tointeger() + \" \" + (nan ? \"true\" : \"false\") + "
     "\"\\n\")\n",
     "2147483647 -2147483648 2147483647 2147483647 -2147483648 0\n2147483647 -2147483648 true\n"},
    // A generator's own try catches an error raised after a yield, also when driven by foreach.
    {"GeneratorTryUnderForeach",
     "function g() { try { yield 1; throw \"x\"; } catch (e) { yield \"caught \" + e; } yield 3; }\n"
     "local s = \"\"\n"
     "foreach (v in g()) s += v + \";\"\n"
     "print(s + \"\\n\")\n",
     "1;caught x;3;\n"},
    {"GeneratorStates",
     "function h() { yield 1; return 2; }\n"
     "local gen = h()\n"
     "print(gen.getstatus() + \" \" + resume gen + \" \" + resume gen + \" \" + gen.getstatus() + \"\\n\")\n"
     "try { resume gen } catch (e) { print(e + \"\\n\") }\n"
     "function k() { yield 1; throw \"bad\"; }\n"
     "local g2 = k()\n"
     "resume g2\n"
     "try { resume g2 } catch (e) { print(e + \" \" + g2.getstatus() + \"\\n\") }\n"
     "function selfres() { yield 1; resume ::sg; }\n"
     "::sg <- selfres()\n"
     "resume sg\n"
     "try { resume sg } catch (e) { print(e + \"\\n\") }\n"
     "function va(...) { for (local i = 0; i < vargc; i++) yield vargv[i]; }\n"
     "local o = \"\"\n"
     "foreach (i, v in va(\"a\", \"b\", \"c\")) o += i + v\n"
     "print(o + \"\\n\")\n"
     "try { resume 5 } catch (e) { print(e + \"\\n\") }\n",
     "suspended 1 2 dead\nresuming dead generator\nbad dead\nresuming active generator\n0a1b2c\n"
     "trying to resume a 'integer',only genenerator can be resumed\n"},
    {"TableDelegateMetamethods",
     "local d = { _get = function(k) { return \"got \" + k }, _set = function(k, v) { ::print(\"set \" + k + \"=\" + v "
     "+ \"\\n\") },\n"
     "  _newslot = function(k, v) { ::print(\"newslot \" + k + \"\\n\") }, _delslot = function(k) { return 42 },\n"
     "  _add = function(o) { return \"add\" }, _unm = function() { return \"unm\" }, _typeof = function() { return "
     "\"mytype\" },\n"
     "  _call = function(t, a) { return \"call \" + a }, _tostring = function() { return \"TOSTR\" },\n"
     "  _cloned = function(o) { ::print(\"cloned \" + o.x + \"\\n\") } }\n"
     "local t = delegate d : { x = 1 }\n"
     "print(t.x + \" \" + t.y + \"\\n\")\n"
     "t.y = 5\n"
     "t.z <- 6\n"
     "t.x <- 7\n"
     "print((delete t.q) + \" \" + (t + 1) + \" \" + (-t) + \" \" + typeof t + \" \" + t(9) + \" \" + t + \"\\n\")\n"
     "local c = clone t\n"
     "print((\"x\" in t) + \" \" + (\"y\" in t) + \" \" + t.len() + \" \" + t.rawin(\"z\") + \"\\n\")\n"
     "try { local q = {} < {} } catch (e) { print(e) }\n"
     "try { print({} + 1) } catch (e) { print(e + \"\\n\") }\n",
     "1 got y\nset y=5\nnewslot z\n42 add unm mytype call 9 TOSTR\ncloned 7\ntrue false 1 false\n"
     "arith op + on between 'table' and 'integer'\n"},
    // In a chain t -> mid -> d2 the deepest _get and _set run first, each with the table whose
    // delegate it is as `this` (mid for d2's, t for mid's); one that throws hands on to the next.
    {"DelegateChainMetamethodsThisAndOrder",
     "local d2 = { _get = function(k) { if (k == \"deep\") return k + \" via \" + this.name; throw \"no\"; },\n"
     "  _set = function(k, v) { ::print(\"d2 set \" + k + \" on \" + this.name + \"\\n\"); throw \"refused\"; } }\n"
     "local mid = delegate d2 : { name = \"mid\", _get = function(k) { return k + \" via \" + this.name; },\n"
     "  _set = function(k, v) { ::print(\"mid set \" + k + \"=\" + v + \" on \" + this.name + \"\\n\"); } }\n"
     "local t = delegate mid : { name = \"t\" }\n"
     "print(t.deep + \", \" + t.other + \"\\n\")\n"
     "t.y = 1\n"
     "print(t.rawin(\"y\") + \" \" + mid.rawin(\"y\") + \"\\n\")\n",
     "deep via mid, other via t\nd2 set y on mid\nmid set y=1 on t\nfalse false\n"},
    // A concatenation's text is the string of that text the machine already holds (the same
    // object, the same table key), zero and high bytes kept; each operand reads as `tostring`.
    {"ConcatenationGivesTheInternedString",
     "local lit = \"ab12\", made = \"ab\" + 12\n"
     "local t = { ab12 = \"slot\" }\n"
     "print((made == lit) + \" \" + (made.weakref() == lit.weakref()) + \" \" + t[made] + \" \" + "
     "t[\"a\" + \"b\" + 1 + 2] + \"\\n\")\n"
     "local z = \"a\" + (0).tochar() + \"\\xe9\"\n"
     "print(z.len() + \" \" + z[1] + \" \" + z[2] + \" \" + (z == \"a\" + (0).tochar() + \"\\xe9\") + \" \" + (z == "
     "\"a\") + \"\\n\")\n"
     "local o = delegate { _tostring = function() { return \"T\"; } } : {}\n"
     "print((-2147483647 - 1) + \"|\" + 0 + \"|\" + 1.0e20 + \"|\" + -0.5 + \"|\" + true + false + \"|\" + o + 1 + "
     "\"|\" + (1 + 2) + \"x\" + \"\\n\")\n",
     "true true slot slot\n3 0 -23 true false\n-2147483648|0|1e+20|-0.5|truefalse|T1|3x\n"},
    // Chains of additions give the text of the additions one by one: growing a local by several
    // pieces (the last addition writing the local itself) and by `+=`, longer than one run of a
    // chain, numbers computed between the pieces (their errors raised where they arise), a local
    // assigned inside a chain keeping its own text, zero and high bytes, the interned string.
    {"ChainsOfAdditionsGiveEachAdditionsText",
     "local s = \"\", t = \"\", i = 0\n"
     "for (i = 0; i < 12; i++) { s = s + i + \",\"; t += \"<\" + i + \":\" + (i * i) + \">\" }\n"
     "print(s + \"\\n\" + t + \"\\n\")\n"
     "local u = \"u\" + 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + 17 + 18 + 19 + "
     "20\n"
     "print(u + \" \" + u.len() + \"\\n\")\n"
     "local f = 2.5, z = 0\n"
     "print(\"n\" + (i & 255) + (i % 5) + (f * 2) + (i / 5) + (f / 2) + (-i) + (i << 2) + (i / -1) + true + "
     "null + \"\\n\")\n"
     "try { print(\"d\" + 1 + (i / z)) } catch (e) { print(e + \" \") }\n"
     "try { print(\"b\" + 1 + (f & 1)) } catch (e) { print(e + \"\\n\") }\n"
     "local a = 0, b\n"
     "b = (a = s + 1) + \",\"\n"
     "local n = 5, nb = true\n"
     "n += \"x\" + 1; nb += \"y\" + 2 + 3\n"
     "print(a.len() + \" \" + b.len() + \" \" + n + \" \" + nb + \"\\n\")\n"
     "local zs = \"a\" + (0).tochar() + 1 + \"\\xe9\" + 2\n"
     "local lit = \"q7,\", made = \"q\" + 7 + \",\"\n"
     "print(zs.len() + \" \" + zs[1] + \" \" + zs[3] + \" \" + (made.weakref() == lit.weakref()) + \"\\n\")\n",
     "0,1,2,3,4,5,6,7,8,9,10,11,\n"
     "<0:0><1:1><2:4><3:9><4:16><5:25><6:36><7:49><8:64><9:81><10:100><11:121>\n"
     "u1234567891011121314151617181920 32\n"
     "n122521.25-1248-12true(null : 0x(nil))\n"
     "division by zero bitwise op between 'float' and 'integer'\n"
     "27 28 5x1 truey23\n"
     "5 0 -23 true\n"},
    // The operands of a chain whose text takes a script are read at their own addition, in order,
    // with the text made so far held as the additions one by one would hold it (an equal string
    // made by the metamethod is that text); a first addition that is no concatenation fails as one.
    {"ChainsOfAdditionsRunMetamethodsInOrder",
     "::log <- \"\"\n"
     "class T {\n"
     "  n = 0\n"
     "  constructor(x) { n = x }\n"
     "  function _tostring() { ::log += \"[\" + n + \"@\" + getstackinfos(2).line + \"]\"; return \"T\" + n }\n"
     "  function _mul(o) { ::log += \"[*]\"; return T(n * o) }\n"
     "}\n"
     "local a = T(1), b = T(2)\n"
     "local r = \"x\" + a + 1 + b\n"
     "  + \"y\" + 2.5 + a + (b * 3)\n"
     "print(r + \" \" + ::log + \"\\n\")\n"
     "class Probe {\n"
     "  function _tostring() {\n"
     "    local p = \"q\" + 7; local w = p.weakref(); p = null\n"
     "    return w.ref() == null ? \"gone\" : \"held\"\n"
     "  }\n"
     "}\n"
     "local pr = Probe(), q = \"q\"\n"
     "print(q + 7 + pr + \"\\n\")\n"
     "try { print(true + 1 + \"x\") } catch (e) { print(e + \"\\n\") }\n",
     "xT11T2y2.5T1T6 [1@9][2@9][1@9][*][6@9]\nq7held\narith op + on between 'bool' and 'integer'\n"},
    {"ClassMetamethodsAndIteration",
     "class V { x = 0; constructor(a) { x = a; }\n"
     "  function _add(o) { return ::V(x + o.x) } function _tostring() { return \"V(\" + x + \")\" }\n"
     "  function _cmp(o) { return x - o.x } function _nexti(k) { if (k == null) return \"x\"; return null; }\n"
     "  function _get(k) { return \"no \" + k } function _set(k, v) { ::print(\"set \" + k + \"\\n\") } }\n"
     "local a = V(1), b = V(2)\n"
     "print((a + b) + \" \" + (a < b) + \" \" + (b <= a) + \" \" + a.missing + \"\\n\")\n"
     "a.other = 3\n"
     "foreach (k, v in a) print(k + \"=\" + v + \"\\n\")\n"
     "local arr = [V(3), V(1), V(2)]\n"
     "arr.sort()\n"
     "print(arr[0] + \" \" + arr[1] + \" \" + arr[2] + \"\\n\")\n"
     "try { a.newslot <- 1 } catch (e) { print(e + \"\\n\") }\n"
     "try { delete a.x } catch (e) { print(e + \"\\n\") }\n",
     "V(3) true false no missing\nset other\nx=1\nV(1) V(2) V(3)\n"
     "class instances do not support the new slot operator\ncannot delete a slot from instance\n"},
    // The comparator sequence follows the library's quicksort exactly.
    {"SortComparatorSequence",
     "::logs <- \"\"\n"
     "local a = [3, 1, 2]\n"
     "a.sort(function(x, y) { ::logs += x + \"\" + y + \",\"; return x - y; })\n"
     "print(::logs + \" \" + a[0] + a[1] + a[2] + \"\\n\")\n"
     "try { [2, 1].sort(function(x, y) { return \"no\" }) } catch (e) { print(e + \"\\n\") }\n"
     "try { [2, 1].sort(function(x, y) { throw 5 }) } catch (e) { print(e + \"\\n\") }\n"
     "try { [2, 1].sort(function(x, y) { throw \"mine\" }) } catch (e) { print(e + \"\\n\") }\n"
     "try { [1, \"a\"].sort() } catch (e) { print(e + \"\\n\") }\n",
     "13,23,23,12,12, 123\ncompare func failed\ncompare func failed\nmine\ncomparsion between 'a' and '1'\n"},
    // Sound behaviour where the original read out of bounds or crashed.
    {"MendedFaults",
     "try { print(\"abc\"[-1]) } catch (e) { print(e + \"\\n\") }\n"
     "try { print(\"abc\".slice(-5)) } catch (e) { print(e + \"\\n\") }\n"
     "try { print([1, 2, 3].slice(-5)) } catch (e) { print(e + \"\\n\") }\n"
     "print(\"abc\".slice(-2) + \" \" + [1, 2, 3].slice(-2).len() + \"\\n\")\n"
     "try { array(-1) } catch (e) { print(e + \"\\n\") }\n"
     "try { [1].resize(-1) } catch (e) { print(e + \"\\n\") }\n"
     "try { newthread(print) } catch (e) { print(e + \"\\n\") }\n"
     "function rec(n) { return 1 + rec(n + 1); }\n"
     "try { rec(0) } catch (e) { print(e + \"\\n\") }\n",
     "the index '-1' does not exist\nwrong indexes\nwrong indexes\nbc 2\nnegative size\nnegative size\n"
     "parameter 1 has an invalid type 'function' ; expected: 'function'\nstack overflow\n"},
    {"NativeNestingLimit",
     "local t = delegate { _get = function(k) { return ::tt[k]; } } : {}\n"
     "::tt <- t\n"
     "try { print(t.x) } catch (e) { print(e + \"\\n\") }\n",
     "the index 'x' does not exist\n"},
    {"WeakReferencesAndCollector",
     "local t = {}\n"
     "t.me <- t\n"
     "local w = t.weakref()\n"
     "local box = { ref = w }\n"
     "t = null\n"
     "print(typeof w.ref() + \" \" + typeof box.ref + \"\\n\")\n"
     "local n = collectgarbage()\n"
     "print((n > 0) + \" \" + (w.ref() == null) + \" \" + (box.ref == null) + \"\\n\")\n"
     "local a = [1]\n"
     "local aw = a.weakref()\n"
     "a = null\n"
     "print((aw.ref() == null) + \"\\n\")\n"
     "local o = {}\n"
     "print((o.weakref() == o.weakref()) + \" \" + typeof (5).weakref() + \"\\n\")\n",
     "table table\ntrue true true\ntrue\ntrue integer\n"},
    {"FunctionsVarargsDefaultsEnv",
     "function f(a, b = 2, c = 3) { return a + b + c; }\n"
     "print(f(1) + \" \" + f(1, 1) + \" \" + f(1, 1, 1) + \"\\n\")\n"
     "try { f() } catch (e) { print(e + \"\\n\") }\n"
     "function v(a, ...) { local s = a + \":\" + vargc; for (local i = 0; i < vargc; i++) s += vargv[i]; return s; }\n"
     "print(v(0) + \" \" + v(0, 1, 2) + \"\\n\")\n"
     "try { v(0, 1); vargv[0]; } catch (e) { print(e + \"\\n\") }\n"
     "function who() { return this.n; }\n"
     "local e = { n = \"env\" }\n"
     "local b = who.bindenv(e)\n"
     "print(who.call({ n = \"called\" }) + \" \" + b() + \" \" + b.call({ n = \"ignored\" }) + \" \" + "
     "who.acall([{ n = \"acall\" }]) + \"\\n\")\n"
     "local x = 5\n"
     "local cl = function() : (x) { return x; }\n"
     "x = 6\n"
     "print(cl() + \" \" + f.getinfos().parameters.len() + \" \" + v.getinfos().varargs + \"\\n\")\n",
     "6 5 3\nwrong number of parameters\n0:0 0:212\nthe function doesn't have var args\n"
     "called env env acall\n5 4 true\n"},
    {"CoroutinesSuspendWakeup",
     "function w(a) { local b = ::suspend(a + 1); local c = ::suspend(b * 2); return c; }\n"
     "local t = newthread(w)\n"
     "print(t.getstatus() + \" \" + t.call(1) + \" \" + t.getstatus() + \"\\n\")\n"
     "print(t.wakeup(10) + \" \" + t.wakeup(\"end\") + \" \" + t.getstatus() + \"\\n\")\n"
     "try { t.wakeup() } catch (e) { print(e + \"\\n\") }\n"
     "local t2 = newthread(function() { try { [2, 1].sort(function(a, b) { ::suspend(); return 0; }); }"
     " catch (e) { return e; } return \"none\"; })\n"
     "print(t2.call() + \"\\n\")\n"
     "local t3 = newthread(function() { ::suspend(); throw \"late\"; })\n"
     "t3.call()\n"
     "try { t3.wakeup() } catch (e) { print(e + \" \" + t3.getstatus() + \"\\n\") }\n",
     "idle 2 suspended\n20 end idle\ncannot wakeup a idle thread\ncannot suspend through native calls/metamethods\n"
     "late idle\n"},
    {"ForeachOverEveryIterable",
     "local s = \"\"\n"
     "foreach (i, c in \"ab\\xe9\") s += i + \":\" + c + \" \"\n"
     "class C { a = 1; function m() {} static st = 2 }\n"
     "local names = []\n"
     "foreach (k, v in C) names.append(k)\n"
     "names.sort()\n"
     "foreach (n in names) s += n + \" \"\n"
     "local arr = [1]\n"
     "foreach (i, v in arr) { if (i < 2) arr.append(v + 1); s += v; }\n"
     "print(s + \"\\n\")\n"
     "try { foreach (x in 5) {} } catch (e) { print(e + \"\\n\") }\n",
     "0:97 1:98 2:-23 a m st 123\ncannot iterate integer\n"},
    // Iteration order follows the hash table layout of the original.
    {"TableIterationOrder",
     "function order(t) { local s = \"\"; foreach (k, v in t) s += k + \" \"; return s; }\n"
     "print(order({ apple = 1, banana = 2, cherry = 3, date = 4, elder = 5, fig = 6, grape = 7 }) + \"\\n\")\n"
     "local g = {}\n"
     "for (local i = 0; i < 8; i++) g[\"key\" + i] <- i\n"
     "print(order(g) + \"\\n\")\n"
     "local ints = {}\n"
     "foreach (i in [5, 3, 17, 1, 8, 64, 2, 100, -1, -20]) ints[i] <- i\n"
     "print(order(ints) + \"\\n\")\n",
     "fig banana apple grape cherry elder date \nkey1 key0 key3 key2 key5 key4 key7 key6 \n"
     "64 1 2 3 100 5 8 -20 17 -1 \n"},
    {"StackInfosAndLocals",
     "function f(a) { local b = 2; local i = getstackinfos(1); return i.func + \" \" + i.locals.a + \" \" + i.locals.b "
     "+ "
     "\" \" + getstackinfos(0).src + \" \" + getstackinfos(0).func; }\n"
     "print(f(1) + \" \" + (getstackinfos(50) == null) + \"\\n\")\n",
     "f 1 2 NATIVE getstackinfos true\n"},
    // Call records are reused at the same depth by the short call path after frames that used
    // their other fields: a caught error, varargs, a root frame under a native (sort), a
    // generator. A debug hook set while functions run sees every call made after it.
    {"CallRecordsReused",
     "function thrower(n) { if (n == 0) throw \"deep\"; return thrower(n - 1); }\n"
     "function guarded() { try { thrower(3); } catch (e) { return \"caught \" + e; } }\n"
     "function sum(...) { local s = 0; for (local i = 0; i < vargc; i++) s += vargv[i]; return s; }\n"
     "function plain(a, b) { return a + b; }\n"
     "function gen() { yield 1; yield 2; }\n"
     "function sorted() { local a = [3, 1, 2]; a.sort(function(x, y) { return x - y; }); return a[0]; }\n"
     "local g = gen();\n"
     "print(guarded() + \" \" + plain(1, 2) + \" \" + sum(1, 2, 3) + \" \" + plain(4, 5) + \" \" + sorted() + \" \""
     " + plain(6, 7) + \" \" + resume g + \" \" + plain(8, 9) + \" \" + plain(plain(1, 2), sum(3)) + \"\\n\")\n"
     "::calls <- []\n"
     "function leaf(x) { return x; }\n"
     "function outer() {\n"
     "  setdebughook(function(t, s, l, n) { if (t == 'c' && n == \"leaf\") ::calls.append(l); });\n"
     "  local r = leaf(1) + leaf(2);\n"
     "  setdebughook(null);\n"
     "  return r + leaf(3);\n"
     "}\n"
     "print(outer() + \" \" + ::calls.len() + \"\\n\")\n",
     "caught deep 3 6 9 1 13 1 17 6\n6 2\n"},
    // A name looked up again after the table it was found in changed or was replaced: a lookup
    // must not reuse what it found before a redefinition, a delete, a regrowth of the table, or in
    // another table (a new root table, another `this`, a new table where a freed one was).
    {"LookupsAfterTableChanges",
     "function f() { return 1; }\n"
     "function call() { return f(); }\n"
     "function viaRoot() { return ::f(); }\n"
     "local out = [call()]\n"
     "function f() { return 2; }\n"
     "out.append(call())\n"
     "f = function() { return 3; }\n"
     "out.append(call())\n"
     "delete f\n"
     "try { call() } catch (e) { out.append(e) }\n"
     "::f <- function() { return 4; }\n"
     "out.append(call())\n"
     "for (local i = 0; i < 200; i++) getroottable()[\"g\" + i] <- i\n"
     "out.append(call())\n"
     "for (local i = 0; i < 200; i++) delete getroottable()[\"g\" + i]\n"
     "out.append(call() + viaRoot())\n"
     "local other = { f = function() { return 5; } }\n"
     "out.append(call.call(other))\n"
     "for (local i = 0; i < 3; i++) {\n"
     "  local t = { f = function() : (i) { return 10 + i; } }\n"
     "  out.append(call.call(t))\n"
     "}\n"
     "local old = getroottable()\n"
     "setroottable({ f = function() { return 6; } })\n"
     "local r = viaRoot()\n"
     "setroottable(old)\n"
     "out.append(r)\n"
     "out.append(viaRoot())\n"
     "local s = \"\"\n"
     "foreach (v in out) s += v + \" \"\n"
     "print(s + \"\\n\")\n",
     "1 2 3 the index 'f' does not exist 4 4 8 5 10 11 12 6 4 \n"},
    {"ErrorMessages",
     "try { local n = null; n(); } catch (e) { print(e + \"\\n\") }\n"
     "try { undefined_thing; } catch (e) { print(e + \"\\n\") }\n"
     "try { print(1.5 & 1) } catch (e) { print(e + \"\\n\") }\n"
     "try { print(~1.5) } catch (e) { print(e + \"\\n\") }\n"
     "try { print(-\"s\") } catch (e) { print(e + \"\\n\") }\n"
     "try { print(1 instanceof 2) } catch (e) { print(e + \"\\n\") }\n"
     "try { local a = [1]; a.x <- 1; } catch (e) { print(e + \"\\n\") }\n"
     "try { local t = {}; t[null] <- 1; } catch (e) { print(e + \"\\n\") }\n"
     "try { clone 5 } catch (e) { print(e + \"\\n\") }\n"
     "try { (5).parent } catch (e) { print(e + \"\\n\") }\n"
     "try { class X extends 5 {} } catch (e) { print(e + \"\\n\") }\n"
     "try { throw { code = 7 } } catch (e) { print(e.code + \"\\n\") }\n"
     "try { print(array(\"x\")) } catch (e) { print(e + \"\\n\") }\n"
     "try { [].pop() } catch (e) { print(e + \"\\n\") }\n"
     "try { delete {}.nope } catch (e) { print(e + \"\\n\") }\n",
     "attempt to call 'null'\nthe index 'undefined_thing' does not exist\nbitwise op between 'float' and 'integer'\n"
     "attempt to perform a bitwise op on a float\nattempt to negate a string\n"
     "cannot apply instanceof between a integer and a integer\nindexing array with string\n"
     "null cannot be used as index\ncloning a integer\nthe integer type doesn't have a parent slot\n"
     "trying to inherit from a integer\n7\nparameter 1 has an invalid type 'string' ; expected: 'integer|float'\n"
     "empty array\nthe index 'nope' does not exist\n"},
    {"ClassesAndInstances",
     "class A { v = 1; static s = \"st\"; constructor(x) { v = x; } function get() { return v; } }\n"
     "class B extends A { function get() { return \"B\" + A.get(); } }\n"
     "local b = B(5)\n"
     "print(b.get() + \" \" + b.s + \" \" + (b instanceof A) + \" \" + (B.parent == A) + \" \" + typeof B.instance() + "
     "\"\\n\")\n"
     "try { A.extra <- 1 } catch (e) { print(e + \"\\n\") }\n"
     "try { b.s = 1 } catch (e) { print(e + \"\\n\") }\n"
     "local c = clone b\n"
     "c.v = 9\n"
     "print(b.v + \" \" + c.v + \" \" + (c.getclass() == B) + \"\\n\")\n",
     "B5 st true true instance\ntrying to modify a class that has already been instantiated\n"
     "the index 's' does not exist\n5 9 true\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SqVmScript, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// An error raised inside a metamethod (other than _call) does not reach the script: the operation
// goes on as without the metamethod, and fails with its own message where it has nothing else to
// do. Expected values are what scripts written for the stock runtime get.
TEST(SqVmMetamethodErrors, AreSwallowedByTheOperation)
{
    const std::string prelude =
        "local mm = {\n"
        "  _delslot = function(k) { throw \"from _delslot\" }\n"
        "  _unm = function() { throw \"from _unm\" }\n"
        "  _typeof = function() { throw \"from _typeof\" }\n"
        "  _newslot = function(k, v) { throw \"from _newslot\" }\n"
        "  _get = function(k) { throw \"from _get\" }\n"
        "  _set = function(k, v) { throw \"from _set\" }\n"
        "  _add = function(o) { throw \"from _add\" }\n"
        "  _cmp = function(o) { throw \"from _cmp\" }\n"
        "}\n"
        "class Throwing { x = 1 }\n"
        "foreach (name, f in mm) Throwing[name] <- f\n"
        "local i = Throwing(), j = Throwing()\n"
        "local t = delegate mm : { x = 1 }\n";
    const ScriptCase cases[] = {
        {"table _delslot", "print(delete t.x); print(\" \" + (\"x\" in t))", "1 false"},
        {"instance _delslot", "delete i.x", "ERROR: cannot delete a slot from instance"},
        {"instance _typeof", "print(typeof i)", "instance"},
        {"table _typeof", "print(typeof t)", "table"},
        {"instance _unm", "print(-i)", "ERROR: attempt to negate a instance"},
        {"table _unm", "print(-t)", "ERROR: attempt to negate a table"},
        {"instance _newslot", "i.y <- 2", "ERROR: class instances do not support the new slot operator"},
        // controls: swallowed before
        {"table _newslot", "t.y <- 2; print(t.y)", "2"},
        {"instance _get", "print(i.nothing)", "ERROR: the index 'nothing' does not exist"},
        {"instance _set", "i.nothing = 1", "ERROR: the index 'nothing' does not exist"},
        {"instance _add", "print(i + 1)", "ERROR: arith op + on between 'instance' and 'integer'"},
        {"instance _cmp", "print((i < j) != (j < i))", "true"}, // ordered by address, without an error
    };
    for (const ScriptCase& c : cases) {
        sqvmtest::Vm vm;
        EXPECT_EQ(vm.Run(prelude + c.src + "\n"), c.expected) << c.name;
    }
}

} // namespace
