-- Float arithmetic mixed with integer constants and loop counters.
local x = 0.0
local y = 1.0
local z = 0.0
for i = 0, 14999999 do
  x = x + (i * 0.5 + 1)
  y = y * 0.999 + 2
  z = z - (y - x) / 4
end
print("x = " .. x .. " y = " .. y .. " z = " .. z)
