// Most instructions of the language once: the closure-run fuzz target's main seed.
local sum = 0, f = 0.5, s = "abc", a = [1, 2.5, "x", null], t = {k = 1, ["n"] = 2}
for (local i = 0; i < 10; i++) { sum += i * 3 % 7; sum = sum & 0xFF | 1 ^ 2; f *= 1.5 }
foreach (i, c in s) sum += c
foreach (k, v in t) sum += v
foreach (i, v in a) a[i] = v
local w = 3
while (w-- > 0) sum -= w << 1 >> 1 >>> 0
do { w += 2 } while (w < 10)
t.k += 5; t.k++; --t.k; t.n = -t.k; t.z <- ~sum
delete t.z
a.append(sum); a.push(f); a[0] *= 2
class Base { x = 1; function get() { return x } static function make() { return Base() } }
class Derived extends Base { y = 2; constructor(v) { y = v } function get() { return y + ::Base.get() } }
local d = Derived(4)
d.x += 3
local isDerived = d instanceof Base
local gen = function(n) { for (local i = 0; i < n; i++) yield i }
foreach (v in gen(3)) sum += v
local g = gen(2); resume g
local outer = 10
local add = function(v):(outer) { return v + outer }
local vf = function(...) { local r = 0; for (local i = 0; i < vargc; i++) r += vargv[i]; return r }
sum += add(1) + vf(1, 2, 3)
try { throw "boom" } catch (e) { s += e }
try { local z = t.missing } catch (e) { s += "!" }
local del = {}
del = delegate {_get = function(k) { return 7 }} : del
sum += del.anything
local cl = clone t
local ty = typeof cl
local cmp = (1 < 2) && (2 >= 1) || !(3 <= 4) && (s == "abc") != (f > 1)
local sw = 0
switch (sum % 3) { case 0: sw = 1; break; case 1: sw = 2; break; default: sw = 3 }
const LIMIT = 5
enum Colour { red, green = 4 }
t[0x80000000] <- 1
sum += LIMIT + Colour.green + t[0x80000000] + (0x7FFF in t ? 1 : 0)
return function():(sum, f, a, s, d) { return sum + f + a.len() + s.len() + d.get() }
