// Less common syntax: nested function names, class expressions, comma expressions,
// attributes on tables, root access, comments and statement termination rules.
ns <- {inner = {}};
function ns::inner::twice(v) { return v * 2; }
function ns::hello() { return "hi " + this.inner.twice(21); }
print(ns.hello() + "\n");
class ns.Point {
  x = 1; y = 2
  function sum() { return x + y; }
}
print(ns.Point().sum() + "\n");
local Anon = class extends ns.Point { z = 3; function sum() { return ns.Point.sum() + z; } };
print(Anon().sum() + " " + typeof Anon + "\n");
local c = (1, 2, 3);
local k = 0;
for (local i = 0, j = 10; i < j; i += 1, j -= 1) k += 1;
print(c + " " + k + "\n");
local t = {
  a = 1,
  ["b" + "c"] = 2,
  function f() { return this.a; },
  constructor(v) { return v; }
  last = [1, 2
    3]
};
print(t.a + " " + t.bc + " " + t.f() + " " + t.constructor("ctor") + " " + t.last.len() + "\n");
::rootval <- "root";
local rootval = "local";
print(rootval + " " + ::rootval + "\n");
local x = 1 /* inline comment */ + /* another
spanning lines */ 2; // trailing comment
print(x + "\n");
local long = "a" +
  "b" +
  "c";
print(long + "\n");
local call = ns.inner.twice
  (5);
print(call + "\n");
local arr = [1 2 3, 4,]
print(arr.len() + "\n")
if (arr.len() == 4) print("no semicolon needed before a newline\n")
else print("wrong\n")
{ local scoped = "block"; print(scoped + "\n"); }
local q = 5; q++
print(q + "\n")
print((1 < 2 == true) + " " + (1 + 2 * 3 - 4 / 2 % 3) + " " + (-2 * 3) + " " + (~0 & 0xF) + " " + (1 | 2 ^ 3 & 4) + "\n");
print((2 in {[2] = 0}) + " " + (typeof typeof 1) + " " + (!!"x") + "\n");
local nested = {a = {b = {c = "deep"}}};
nested.a.b.c += "er";
nested["a"]["b"].d <- 4;
nested.a.b.d *= 5;
print(nested.a.b.c + " " + nested.a.b.d + " " + nested.a.b.d++ + " " + ++nested.a.b.d + " " + nested.a.b.d-- + "\n");
local s = "x";
s += 1;
s += 2.5;
print(s + "\n");
