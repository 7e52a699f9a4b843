-- Integer work on locals in counting loops: `*`, `%`, `&`, `|`, `~` and `<<` on locals,
-- a counting-down loop and a `while` loop with a decrement.
local acc = 0
local bits = 0
for i = 0, 5999999 do
  acc = (acc + (i * 7) % 13) & 0xFFFFF
  bits = bits ~ ((i << 3) | (acc & 7))
end
local down = 0
for i = 6000000, 1, -1 do
  down = (down + (i & 3)) % 1000003
end
local w = 3000000
local odd = 0
while w > 0 do
  w = w - 1
  odd = odd | (w & 1)
end
print("acc = " .. acc .. " bits = " .. bits .. " down = " .. down .. " odd = " .. odd)
