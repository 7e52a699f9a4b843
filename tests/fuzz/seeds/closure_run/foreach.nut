local x = 0, y = 0
local n = -100000000
local s = "abc"
foreach (c in s) n = c
return n
