// Integer work on locals in counting loops: `i++` and `--i` in the loop head, `*`, `%`, `&`,
// `|`, `^` and `<<` on locals, a `while` loop testing a postfix decrement.
local acc = 0;
local bits = 0;
for (local i = 0; i < 6000000; i++) {
  acc = (acc + (i * 7) % 13) & 0xFFFFF;
  bits = bits ^ ((i << 3) | (acc & 7));
}
local down = 0;
for (local i = 6000000; i > 0; --i) {
  down = (down + (i & 3)) % 1000003;
}
local w = 3000000;
local odd = 0;
while (w-- > 0) {
  odd = odd | (w & 1);
}
print("acc = " + acc + " bits = " + bits + " down = " + down + " odd = " + odd + "\n");
