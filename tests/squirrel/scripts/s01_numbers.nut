// Integer wrap, division, shifts, float text, comparison and conversions.
print((2147483647 + 1) + " " + (-2147483647 - 2) + " " + (65536 * 65536) + "\n");
print((7 / 2) + " " + (-7 / 2) + " " + (7 % -3) + " " + (-7 % 3) + "\n");
print((7.0 / 2) + " " + (1 / 4.0) + " " + (7.5 % 2) + "\n");
print((1 << 32) + " " + (-1 >>> 32) + " " + (-16 >> 2) + " " + (-16 >>> 28) + " " + (1 << 33) + "\n");
print((5 & 3) + " " + (5 | 3) + " " + (5 ^ 3) + " " + (~5) + "\n");
print(0.1 + " " + 1.0 + " " + 123456789.0 + " " + 1.0e-5 + " " + 2.5e10 + " " + 100.0 + "\n");
print((1.0 / 3) + " " + (16777217.0) + " " + (0.1 + 0.2) + "\n");
local zero = 0.0;
print((1.0 / zero) + " " + (-1.0 / zero) + "\n");
print((1 == 1.0) + " " + (0.0 == -0.0) + " " + (null == false) + " " + ("1" == 1) + " " + (2 != 2.0) + "\n");
// Integer comparison is the mathematical one, also far apart.
print((2147483647 > -2) + " " + ((-2147483647 - 1) < 1) + " " + (3 <= 3) + " " + (3 >= 4) + "\n");
print(("abc" < "abd") + " " + ("b" > "abc") + " " + (1 < 1.5) + " " + (null < 0) + " " + (2.5 > 2) + "\n");
local min = -2147483647 - 1;
print((min / -1) + " " + (min % -1) + " " + (-min) + "\n");
foreach (f in [function() { return 1 / 0; }, function() { return 1 % 0; }, function() { return 1 < "a"; },
               function() { return 1.5 > "b"; }, function() { return {} + 1; }, function() { return -"a"; },
               function() { return ~1.5; }, function() { return 1 & 1.5; }, function() { return [] * 2; }]) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
print(("a" + 1 + 2) + " " + (1 + 2 + "a") + " " + ("x" + 1.5) + " " + ("t" + true) + "\n");
local s = "a";
s++;
print(s + "\n");
print("42abc".tointeger() + " " + "0x10".tointeger() + " " + "1e5".tointeger() + " " + "1.5e2".tofloat() + "\n");
print("99999999999".tointeger() + " " + " -12".tointeger() + " " + "2.75".tointeger() + " " + "8".tofloat() + "\n");
print((3.9).tointeger() + " " + (-3.9).tointeger() + " " + true.tointeger() + " " + (65).tochar() + " " + (5).tofloat() + "\n");
print(typeof (5).tofloat() + " " + typeof "3".tointeger() + " " + typeof "3.0".tofloat() + " " + (1.5).tostring() + "\n");
try { "abc".tointeger(); } catch (e) { print(e + "\n"); }
print(0x7FFFFFFF + " " + 0xFFFFFFFF + " " + 017 + " " + 08 + " " + 'a' + " " + '\xff' + " " + 0x + "\n");
print((-5).tofloat() / 2 + " " + (10 - 2.5) + " " + (3 * 0.5) + " " + (-0.0) + "\n");
