// Float arithmetic mixed with integer constants and loop counters: multiply-add with `+=` on a
// local, a damped value, a division by an integer constant.
local x = 0.0;
local y = 1.0;
local z = 0.0;
for (local i = 0; i < 15000000; i++) {
  x += i * 0.5 + 1;
  y = y * 0.999 + 2;
  z -= (y - x) / 4;
}
print("x = " + x + " y = " + y + " z = " + z + "\n");
