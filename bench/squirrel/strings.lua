-- String building and table inserts: every key is a new interned string.
local t = {}
local count = 0
for i = 0, 199999 do
  local k = "key" .. i
  t[k] = k .. "!" .. (i % 10)
  count = count + 1
end
local n = 0
for k, v in pairs(t) do n = n + #v end
print("entries = " .. count .. " chars = " .. n)
