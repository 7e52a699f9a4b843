// Every statement form once.
const LIMIT = 3
enum Colour { Red, Green = 5, Blue }
local a = 1, b, c = "text";
local t = {x = 1, [2] = 3, function f(p) { return p * 2; }};
local arr = [1, 2.5, "s", null, true];
if (a) b = 2; else b = 3;
while (a < LIMIT) { a++; if (a == 2) continue; }
do { a--; } while (a > 0)
for (local i = 0; i < 3; i += 1) { t.x += i; }
foreach (k, v in t) { b = k; }
foreach (v in arr) { c += v; }
switch (a) { case 1: b = "one"; break; case "x": b = "x"; default: b = null; }
try { throw "failure"; } catch (e) { b = e; }
function g(p, q = 5) : (a) { return p + q + a; }
function v(...) { return vargc + vargv[0]; }
function T::U::h() { yield 1; }
class Base </ tag = 1 /> { static s = 2; v = 3; constructor(n) { v = n; } function m() { return v; } }
class Derived extends Base { function m() { return ::Base.m() + 1; } }
local d = delegate t : {y = 2};
local n = -a * ~b % 3 << 2 >> 1 >>> 1 & 7 | 8 ^ 9;
local s = typeof n == "integer" && n != 0 || n <= 1 && n >= 0 && "x" in t && d instanceof Base;
local cl = clone t;
delete cl.x;
local gen = g(1);
local r = resume gen;
local tern = a ? b : c;
return Colour.Blue + LIMIT;
local s = "あ😀";
