-- Array elements updated in place in nested loops.
local n = 1000
local arr = {}
for j = 1, n do arr[j] = 0 end
for pass = 0, 3999 do
  for j = 0, n - 1 do
    arr[j + 1] = arr[j + 1] + (j ~ pass)
  end
end
local small = {}
for j = 1, 16 do small[j] = 1 end
for i = 0, 999999 do
  local k = (i & 15) + 1
  small[k] = small[k] * 3
  small[k] = small[k] - (small[(k & 15) + 1] & 0xFFFF)
  small[k] = small[k] & 0xFFFFFF
end
local total = 0
for j = 1, n do total = (total + arr[j]) & 0x3FFFFFFF end
local stotal = 0
for _, v in ipairs(small) do stotal = stotal + v end
print("total = " .. total .. " small = " .. stotal)
