-- Compound updates of a local, a table field and an object field.
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({hits = 0, score = 0}, Counter) end
function Counter:bump(n) self.hits = self.hits + 1; self.score = self.score + n * 2; self.score = self.score - n end
local c = Counter.new()
local t = { a = 0, b = 1 }
local s = 0
local m = 1
local f = 0
for i = 0, 2999999 do
  s = s + (i & 1023)
  s = s - ((i >> 3) & 511)
  m = m * 3
  m = m & 0xFFFF
  f = f | (i & 0x70)
  t.a = t.a + 2
  t.b = t.b * 5
  t.b = t.b % 10007
  c:bump(i & 7)
end
print("s = " .. s .. " m = " .. m .. " f = " .. f .. " a = " .. t.a .. " b = " .. t.b .. " hits = " .. c.hits ..
      " score = " .. c.score)
