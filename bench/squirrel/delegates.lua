-- Reading a key through a chain of metatables whose __index is the next table: the table holds no
-- key of its own, and the key read is in the last of `depth` tables (the first argument, 1 by default).
local depth = tonumber(arg[1] or "1")
local t = {key = 1, other = 2}
for i = 1, depth do
  t = setmetatable({}, {__index = t})
end
local s = 0
for i = 0, 999999 do
  s = s + t.key + t.other
end
print("depth = " .. depth .. " s = " .. s)
