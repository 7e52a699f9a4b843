// String delegate, base library, literals and control flow.
local s = "Hello, World";
print(s.len() + " " + s.slice(7) + " " + s.slice(0, 5) + " " + s.slice(-5) + " " + s.slice(-5, -1) + "\n");
print(s.find("o") + " " + s.find("o", 5) + " " + (s.find("xyz") == null) + " " + (s.find("o", 99) == null) + "\n");
print(s.tolower() + " " + s.toupper() + " " + s.tostring() + " " + s[0] + " " + "\xe9"[0] + "\n");
try { s.slice(5, 2); } catch (e) { print(e + "\n"); }
try { s.slice(0, 50); } catch (e) { print(e + "\n"); }
try { s.slice(-50); } catch (e) { print(e + "\n"); }
try { print(s[12]); } catch (e) { print(e + "\n"); }
try { print(s[-1]); } catch (e) { print(e + "\n"); }
local chars = "";
foreach (i, c in "abc") chars += i + ":" + c + " ";
print(chars + "\n");
print("tab[\t] quote[\"] backslash[\\] hex[\x41\x4a] verbatim[" + @"a\nb""c" + "]\n");
print(@"two
lines" + "\n");
print('A' + 'b'.tochar() + "\n");

print(type(1) + " " + type(1.0) + " " + type("") + " " + type(null) + " " + type({}) + " " + type([]) + " " + type(print) + "\n");
print(typeof true + " " + typeof (function() {}) + " " + typeof newthread(function() {}) + " " + typeof getroottable() + "\n");
print(_version_ + " " + _charsize_ + " " + _intsize_ + " " + _floatsize_ + " " + (dummy() == null) + "\n");
try { assert(1 == 2); } catch (e) { print(e + "\n"); }
assert(true);
print((getroottable().print == print) + " " + ("compilestring" in getroottable()) + "\n");
local f = compilestring("return 6 * 7;");
print(f() + " " + f.getinfos().src + " " + compilestring("return vargc;", "named").getinfos().src + "\n");
foreach (src in ["local = 1;", "x = 'ab';", "while (1) { break; continue }", "return 1 +"]) {
  try { compilestring(src); print("compiled " + src + "\n"); } catch (e) { print(e + "\n"); }
}
try { compilestring(5); } catch (e) { print(e + "\n"); }
try { print(1, 2); } catch (e) { print(e + "\n"); }
try { array("x"); } catch (e) { print(e + "\n"); }

const LIMIT = 3;
enum Color { RED, GREEN = 10, BLUE }  // BLUE is 1: only implicit members advance the counter
function classify(c) {
  switch (c) {
    case Color.RED: return "red";
    case Color.GREEN:
    case Color.BLUE: return "green or blue";
    case "x": return "the letter";
    default: return "other";
  }
}
print(classify(0) + ", " + classify(10) + ", " + classify(11) + ", " + classify(1) + ", " + classify("x") + ", " + classify(null) + "\n");
local label = 2, probe = 2, hits = "";
switch (probe) {
  case label: hits += "matched ";
  case 3: hits += "fell through ";
    break;
  case 4: hits += "not reached";
}
print(hits + label + "\n");
local out = "";
for (local i = 0; i < 10; i += 1) {
  if (i % 2 == 0) continue;
  if (i > LIMIT * 2) break;
  out += i;
}
print(out + "\n");
local n = 0;
do { n += 1; } while (n < 5)
print(n + "\n");
local w = 0;
while (true) {
  try {
    w += 1;
    if (w == 3) break;
    throw w;
  } catch (e) {
    if (e == 1) continue;
  }
}
print(w + "\n");
local total = 0;
foreach (k, v in [10, 20, 30]) {
  if (k == 1) continue;
  total += v;
}
print(total + "\n");
try {
  try { throw {code = 5}; } catch (inner) { throw "rethrown " + inner.code; }
} catch (outer) {
  print(outer + "\n");
}
try { throw null; } catch (e) { print((e == null) + "\n"); }
local x = 5;
x *= 3;
x -= 1;
x /= 2;
x %= 4;
print(x + " " + (x++) + " " + x + " " + (++x) + " " + (x--) + " " + (--x) + "\n");
local cond = null;
print((cond ? "yes" : "no") + " " + (0.0 ? "yes" : "no") + " " + ("" ? "yes" : "no") + " " + ([] ? "yes" : "no") + "\n");
print((1 && "b") + " " + (0 && "b") + " " + (null || "d") + " " + (3 || "d") + " " + !0 + " " + !"s" + "\n");
print(("key" in {key = null}) + " " + (1 in [5, 6]) + " " + (2 in [5, 6]) + "\n");
