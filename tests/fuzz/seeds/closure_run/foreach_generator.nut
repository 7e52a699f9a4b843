local gen = function() { yield 1; yield 2 }
local n = 0
foreach (v in gen()) n += v
return n
