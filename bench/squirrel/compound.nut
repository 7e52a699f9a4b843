// Compound assignment to a local, a table slot and an instance member, and the bitwise forms the
// language writes out (`x = x | y`).
class Counter {
  hits = 0;
  score = 0;
  function bump(n) { hits += 1; score += n * 2; score -= n; }
}
local c = Counter();
local t = { a = 0, b = 1 };
local s = 0;
local m = 1;
local f = 0;
for (local i = 0; i < 3000000; i++) {
  s += i & 1023;
  s -= (i >> 3) & 511;
  m *= 3;
  m = m & 0xFFFF;
  f = f | (i & 0x70);
  t.a += 2;
  t.b *= 5;
  t.b = t.b % 10007;
  c.bump(i & 7);
}
print("s = " + s + " m = " + m + " f = " + f + " a = " + t.a + " b = " + t.b + " hits = " + c.hits +
      " score = " + c.score + "\n");
