local x = 1
local y = (x + 1 += 2)
local z = (2 * x - 7 *= 3)
