// Nested loops with integer and float arithmetic on locals.
local isum = 0;
local fsum = 0.0;
for (local i = 0; i < 10000; i += 1) {
  for (local j = 0; j < 1000; j += 1) {
    isum = isum + (i * j) % 7;
    fsum = fsum + j * 0.25 - i * 0.125;
  }
}
print("isum = " + isum + " fsum = " + fsum + "\n");
