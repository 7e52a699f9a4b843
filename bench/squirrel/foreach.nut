// `foreach` over an array (values, and index with value) and over a table.
local arr = [];
for (local i = 0; i < 10000; i++)
  arr.append(i % 97);
local tab = {};
for (local i = 0; i < 1000; i++)
  tab["k" + i] <- i;
local sum = 0;
for (local pass = 0; pass < 200; pass++) {
  foreach (v in arr)
    sum += v;
  foreach (i, v in arr)
    sum += i & v;
}
local tsum = 0;
for (local pass = 0; pass < 2000; pass++) {
  foreach (k, v in tab)
    tsum += v;
}
print("sum = " + sum + " tsum = " + tsum + "\n");
