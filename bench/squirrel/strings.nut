// String building and table inserts: every key is a new interned string.
local t = {};
for (local i = 0; i < 200000; i += 1) {
  local k = "key" + i;
  t[k] <- k + "!" + (i % 10);
}
local n = 0;
foreach (k, v in t) n += v.len();
print("entries = " + t.len() + " chars = " + n + "\n");
