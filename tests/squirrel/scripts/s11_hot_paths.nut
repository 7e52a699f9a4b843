// The forms loops and calls use most, at their edges: wrap-around, float/integer mixes,
// metamethods and errors reached from the same instructions as the plain integer cases.
function show(label, v) { print(label + " " + typeof v + " " + v + "\n"); }
function err(f) {
  try { f(); } catch (e) { return "error: " + e; }
  return "no error";
}

// Integer wrap-around through every way of changing a number in place.
local big = 2147483647, small = -2147483648;
show("add", big + 1);
show("sub", small - 1);
show("mul", big * 3);
show("neg", -small);
show("div", small / -1);
show("mod", small % -1);
show("mod neg", -7 % 3);
show("div neg", -7 / 2);
local l = big; l += 1; show("local +=", l);
l = small; l -= 1; show("local -=", l);
l = 65536; l *= 65536; show("local *=", l);
l = big; l++; show("local ++", l);
l = small; l--; show("local --", l);
l = big; show("pre ++", ++l);
l = small; show("post --", l--); show("after post --", l);
local arr = [big, small, 7, 1.5, "s", null];
arr[0] += 1; show("elem +=", arr[0]);
arr[1] -= 1; show("elem -=", arr[1]);
arr[2] *= 2147483647; show("elem *=", arr[2]);
arr[0]++; show("elem ++", arr[0]);
show("elem post --", arr[1]--); show("after", arr[1]);
local t = { v = big, f = 0.5 };
t.v += 1; show("slot +=", t.v);
t.v++; show("slot ++", t.v);
class Box { v = 2147483647; f = 0.25; s = "x"; }
local b = Box();
b.v += 1; show("member +=", b.v);
b.v--; show("member --", b.v);

// Division and modulo by zero and by -1 in every form.
foreach (f in [function() { return 1 / 0; }, function() { return 1 % 0; }, function() { local z = 0; z /= 0; }, function() { local z = 4; z %= 0; },
               function() { local a = [1]; a[0] /= 0; }, function() { local a = [1]; a[0] %= 0; },
               function() { local o = { v = 1 }; o.v %= 0; }]) {
  print(err(f) + "\n");
}
local m = -2147483648; m /= -1; show("/= -1", m);
m = -2147483648; m %= -1; show("%= -1", m);

// Shifts and bit operations on negative numbers and large shift counts.
local n = -8, one = 1, s32 = 32, s33 = 33;
show("shl 31", one << 31);
show("shl 32", one << s32);
show("shl 33", one << s33);
show("shr neg", n >> 1);
show("ushr neg", n >>> 1);
show("ushr 0", n >>> 0);
show("and", n & 0xFF);
show("or", n | 3);
show("xor", n ^ -1);
show("not", ~n);
print(err(function() { return 1.5 & 1; }) + "\n");
print(err(function() { return 1 | "a"; }) + "\n");
print(err(function() { return null ^ 1; }) + "\n");
print(err(function() { return 2 << 1.0; }) + "\n");

// Floats and integers mixed, in both orders and through compound forms.
local fi = 3;
show("int*float", fi * 0.5);
show("float*int", 0.5 * fi);
show("int/float", fi / 2.0);
show("int/int", fi / 2);
show("float%int", 7.5 % 2);
show("int%float", 7 % 2.5);
show("float-int", 0.25 - fi);
fi += 0.5; show("local += float", fi);
fi = 1.5; fi += 1; show("float += int", fi);
fi = 1.5; fi *= 2; show("float *= int", fi);
fi = 7; fi /= 2; show("int /= int", fi);
fi = 7; fi %= 2.5; show("int %= float", fi);
fi = 1.5; fi++; show("float ++", fi);
fi = 1.5; show("float post --", fi--); show("after", fi);
arr[3] += 1; show("elem float += int", arr[3]);
arr[2] = 3; arr[2] += 0.25; show("elem int += float", arr[2]);
t.f *= 3; show("slot float *= int", t.f);
b.f -= 1; show("member float -= int", b.f);

// Comparisons: integers against floats are exact, and mixed loops end where they should.
show("big int vs float", 16777217 > 16777216.0);
show("float vs big int", 16777216.0 < 16777217);
show("int == float", 3 == 3.0);
show("int <= float", 3 <= 2.999);
local steps = 0;
for (local x = 0; x < 2.5; x++) steps++;
show("int to float bound", steps);
steps = 0;
for (local x = 0.0; x < 3; x += 0.5) steps++;
show("float to int bound", steps);
steps = 0;
for (local x = 10; x >= 0; x -= 3) steps++;
show("down by 3", steps);
steps = 0;
for (local x = 2147483645; x > 0; x++) steps++;
show("loop over the top", steps);
show("null < 1", null < 1);
show("1 > null", 1 > null);
print(err(function() { return 1 < "a"; }) + "\n");
print(err(function() { return [] <= 2; }) + "\n");

// Strings through the arithmetic paths.
local str = "a";
str += 1; show("str += int", str);
str += 0.5; show("str += float", str);
arr[4] += "t"; show("elem str +=", arr[4]);
b.s += 2; show("member str +=", b.s);
show("int + str", 1 + "x");
print(err(function() { local q = "a"; q -= 1; }) + "\n");
print(err(function() { local q = null; q += 1; }) + "\n");
print(err(function() : (arr) { arr[5] += 1; }) + "\n");
print(err(function() { local q = "a"; q++; }) + "\n");

// Metamethods reached from the instructions that have integer fast paths.
class Num {
  v = 0;
  constructor(x) { v = x; }
  function _add(o) { return Num(v + (typeof o == "instance" ? o.v : o)); }
  function _sub(o) { return Num(v - (typeof o == "instance" ? o.v : o)); }
  function _mul(o) { return Num(v * (typeof o == "instance" ? o.v : o)); }
  function _div(o) { return Num(v / (typeof o == "instance" ? o.v : o)); }
  function _modulo(o) { return Num(v % (typeof o == "instance" ? o.v : o)); }
  function _unm() { return Num(-v); }
  function _cmp(o) { return v < o.v ? -1 : (v > o.v ? 1 : 0); }
  function _tostring() { return "Num(" + v + ")"; }
}
local a = Num(10);
show("mm +", a + 5);
show("mm -", a - Num(3));
show("mm *", a * 2);
show("mm /", a / 3);
show("mm %", a % 4);
show("mm unm", -a);
local acc = Num(0);
for (local i = Num(0); i < Num(4); i += 1) acc += i;
show("mm loop", acc);
acc *= 3; show("mm *=", acc);
acc -= 1; show("mm -=", acc);
acc %= 5; show("mm %=", acc);
acc /= 2; show("mm /=", acc);
local nums = [Num(1)];
nums[0] += 41; show("mm elem +=", nums[0]);
nums[0]++; show("mm elem ++", nums[0]);
local hold = { n = Num(7) };
hold.n *= 6; show("mm slot *=", hold.n);
print(err(function() { local q = Num(1); q++; }) + "\n");
print(err(function() { return Num(1) & 1; }) + "\n");

// Table slots that do not exist go through the delegate's _get and _set.
local log = [];
local backing = { x = 5 };
local proxy = delegate {
  _get = function(k) : (log, backing) { log.append("get " + k); return backing[k]; },
  _set = function(k, v) : (log, backing) { log.append("set " + k + "=" + v); backing[k] = v; }
} : {};
proxy.x += 2;
proxy.x++;
proxy.x *= 2;
local line = "";
foreach (e in log) line += e + "; ";
print(line + "\n");
show("backing", backing.x);
print(err(function() { local q = {}; q.missing += 1; }) + "\n");
print(err(function() { local q = Box(); q.missing += 1; }) + "\n");

// Calls: argument counts, default values, variable arguments, recursion through locals and
// through the root table, calls of bound functions.
function three(x, y, z) { return x * 100 + y * 10 + z; }
function defaults(x, y = 2, z = 3) { return x + y + z; }
function vargs(x, ...) { local s = x; for (local i = 0; i < vargc; i++) s += vargv[i]; return s; }
show("three", three(1, 2, 3));
show("defaults", defaults(1) + " " + defaults(1, 5) + " " + defaults(1, 5, 7));
show("vargs", vargs(1) + " " + vargs(1, 2, 3, 4));
print(err(function() { return three(1, 2); }) + "\n");
print(err(function() { return three(1, 2, 3, 4); }) + "\n");
print(err(function() { return defaults(); }) + "\n");
function ack(m, n) {
  if (m == 0) return n + 1;
  if (n == 0) return ack(m - 1, 1);
  return ack(m - 1, ack(m, n - 1));
}
show("ack", ack(2, 3));
function sum3(a, b, c) { return c == 0 ? a + b : sum3(b, a + b, c - 1); }
show("tail 3 args", sum3(0, 1, 40));
local env = { k = 5 };
local bound = (function(x) { return x + k; }).bindenv(env);
show("bound", bound(1));
function depth(k) { return 1 + depth(k + 1); }
local deep = err(function() { return depth(0); });
print(deep + "\n");

// Closures take the value a local has when they are made; generators keep their own frame.
local made = [];
for (local i = 0; i < 3; i++) made.append(function() : (i) { return i * 10; });
local cl = "";
foreach (f in made) cl += f() + " ";
print("captures " + cl + "\n");
function counter(start, step) {
  local k = start;
  while (true) {
    yield k;
    k += step;
  }
}
local gen = counter(2147483646, 1);
print("gen " + resume gen + " " + resume gen + " " + resume gen + "\n");
function squares(limit) {
  for (local i = 1; i <= limit; i++)
    yield i * i;
}
local sq = "";
foreach (v in squares(5)) sq += v + " ";
print("squares " + sq + "\n");

// Tail calls into every kind of function.
function tailvargs() { return vargs(1, 2, 3); }
function taildefaults() { return defaults(1); }
function tailbound() : (bound) { return bound(2); }
function tailmissing() { return three(1); }
function tailgen() { return squares(3); }
show("tail calls", tailvargs() + " " + taildefaults() + " " + tailbound() + " " + typeof tailgen());
print(err(tailmissing) + "\n");

// foreach over containers that change while they are walked.
local grow = [1, 2, 3];
local seen = "";
foreach (i, v in grow) {
  seen += v + " ";
  if (i < 3) grow.append(v * 10);
}
print("growing " + seen + "\n");
local shrink = [1, 2, 3, 4, 5];
seen = "";
foreach (i, v in shrink) {
  seen += v + " ";
  if (i == 1) { shrink.pop(); shrink.pop(); }
}
print("shrinking " + seen + "\n");
local tab = { a = 1, b = 2, c = 3, d = 4 };
local count = 0;
foreach (k, v in tab) {
  count++;
  delete tab[k];
}
print("table walked " + (count + tab.len()) + "\n");
local modified = [0, 0, 0];
foreach (i, v in modified) modified[i] = v + i;
print("in place " + modified[0] + modified[1] + modified[2] + "\n");

// Errors raised inside loops report the line of the failing statement.
function failing() {
  local q = [1, 2];
  for (local i = 0; i < 5; i++) {
    q[i] += 1;
  }
}
seterrorhandler(function(e) {
  local info = getstackinfos(2);
  print("handler: " + e + " at " + info.func + ":" + info.line + " i=" + info.locals.i + "\n");
});
try { failing.call(this); } catch (e) { print("caught " + e + "\n"); }
seterrorhandler(null);

// A float divided by a constant (one step with the constant) gives exactly the quotient of the
// general division by the same number held in a local: powers of two and their reciprocals,
// negative ones, others, on plain, tiny (down to the smallest subnormal) and huge values.
function byConstants(x) {
  return [x / 1, x / 2, x / 4, x / 1024, x / -8, x / 3, x / 1073741824, x / 0.5, x / 0.25, x / -2.0, x / 3.0,
          x / 1.5, x / 1.0e-38, x / 4.0e37, x / 8.507059e37, x / 1.1754944e-38, x / 1.7014118e38];
}
local divisors = [1, 2, 4, 1024, -8, 3, 1073741824, 0.5, 0.25, -2.0, 3.0, 1.5, 1.0e-38, 4.0e37, 8.507059e37, 1.1754944e-38,
                  1.7014118e38];
foreach (x in [1.0, 3.0, -7.5, 0.1, 1.1754944e-38, 1.0e-45, 3.0e38, -0.0, 0.0]) {
  local q = byConstants(x), differ = "";
  foreach (i, d in divisors) {
    if (q[i] != x / d) differ += " " + d;
  }
  print("divide " + x + (differ == "" ? " same" : " differs by" + differ) + "\n");
}

// Tests against a constant that take their jump in the same step, with every operator, both
// outcomes, operands that are not integers, and loops whose test is reached by jumps.
function tests(v) {
  local r = "";
  if (v > 2) r += "G"; else r += "g";
  if (v >= 2) r += "E"; else r += "e";
  if (v < 2) r += "L"; else r += "l";
  if (v <= 2) r += "M"; else r += "m";
  if (v < -2147483648) r += "!";
  if (v <= 2147483647) r += "+";
  if (v == 2) r += "Q";
  if (v != 2) r += "N";
  return r;
}
foreach (v in [1, 2, 3, -2147483648, 2147483647, 1.5, 2.0, 2.5])
  show("tests " + v, tests(v));
show("tests string", err(function() { return tests("x"); }));
show("tests null", err(function() { return tests(null); }));
local tested = 0, skipped = 0;
for (local i = 10; i >= 0; i -= 3) {
  if (i > 5) { skipped++; continue; }
  tested += i;
}
show("for down", tested + " " + skipped);
local w = 0, odd = 0;
while (w < 9) {
  w++;
  if (w % 2 == 0) continue;
  odd += w;
}
show("while continue", odd);
local f = 0.25, steps = 0;
while (f < 4) { f *= 2; steps++; }
show("float loop", steps + " " + f);

// Tail calls hand counted arguments on: the values arrive whole and are freed after the last call.
class Box { v = 0; constructor(x) { v = x; } }
function chain(n, box, list, acc) {
  if (n == 0) return acc + box.v + list.len();
  return chain(n - 1, box, list, acc + n);
}
local box = Box(100), held = box.weakref();
show("tail chain", chain(6, box, [1, 2, 3], 0));
box = null;
show("tail chain freed", held.ref() == null);
