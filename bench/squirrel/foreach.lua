-- Iteration over an array (values, and index with value) and over a table.
local arr = {}
for i = 0, 9999 do arr[#arr + 1] = i % 97 end
local tab = {}
for i = 0, 999 do tab["k" .. i] = i end
local sum = 0
for pass = 0, 199 do
  for _, v in ipairs(arr) do sum = sum + v end
  for i, v in ipairs(arr) do sum = sum + ((i - 1) & v) end
end
local tsum = 0
for pass = 0, 1999 do
  for k, v in pairs(tab) do tsum = tsum + v end
end
print("sum = " .. sum .. " tsum = " .. tsum)
