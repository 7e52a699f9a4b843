local s = "abc"
local n = -100000000
foreach (c in s) n = c
return n
