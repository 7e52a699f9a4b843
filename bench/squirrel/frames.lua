-- Calls and returns of each common shape: global functions of none to three arguments, a function
-- held in a local, a method of an instance, with the result used or dropped.
function zero() return 1 end
function one(a) return a + 1 end
function two(a, b) return a + b end
function three(a, b, c) return a + b - c end
local add = function(a, b) return a + b end
local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({n = 0}, Counter) end
function Counter:step(d) self.n = self.n + d; return self.n end
local c = Counter.new()
local s = 0
for i = 0, 2999999 do
  s = s + zero()
  s = s + one(i)
  s = s + two(i, 1)
  s = s + three(i, 2, 1)
  s = s + add(s & 7, 1)
  c:step(1)
  one(i)
  s = s & 0xFFFFFF
end
print("s = " .. s .. " n = " .. c.n)
