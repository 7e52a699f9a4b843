// Calls and returns of each common shape: global functions of none to three arguments, a function
// held in a local, a method of an instance, with the result used or dropped.
function zero() { return 1; }
function one(a) { return a + 1; }
function two(a, b) { return a + b; }
function three(a, b, c) { return a + b - c; }
local add = function(a, b) { return a + b; };
class Counter {
  n = 0;
  function step(d) { n += d; return n; }
}
local c = Counter();
local s = 0;
for (local i = 0; i < 3000000; i += 1) {
  s += zero();
  s += one(i);
  s += two(i, 1);
  s += three(i, 2, 1);
  s += add(s & 7, 1);
  c.step(1);
  one(i);
  s = s & 0xFFFFFF;
}
print("s = " + s + " n = " + c.n + "\n");
