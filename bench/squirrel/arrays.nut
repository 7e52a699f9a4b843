// Array elements updated in place in nested loops: `arr[j] += j ^ pass`, `-=` and `*=` on
// elements, reads by index.
local n = 1000;
local arr = array(n, 0);
for (local pass = 0; pass < 4000; pass++) {
  for (local j = 0; j < n; j++) {
    arr[j] += j ^ pass;
  }
}
local small = array(16, 1);
for (local i = 0; i < 1000000; i++) {
  local k = i & 15;
  small[k] *= 3;
  small[k] -= small[(k + 1) & 15] & 0xFFFF;
  small[k] = small[k] & 0xFFFFFF;
}
local total = 0;
for (local j = 0; j < n; j++)
  total = (total + arr[j]) & 0x3FFFFFFF;
local stotal = 0;
foreach (v in small)
  stotal += v;
print("total = " + total + " small = " + stotal + "\n");
