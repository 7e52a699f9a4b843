-- Method calls on class instances: member reads and writes through self.
local Vec = {}
Vec.__index = Vec
function Vec.new(ax, ay) return setmetatable({x = ax, y = ay}, Vec) end
function Vec:add(o) self.x = self.x + o.x; self.y = self.y + o.y; return self end
function Vec:dot(o) return self.x * o.x + self.y * o.y end
local p = Vec.new(0, 0)
local d = Vec.new(1, 2)
local s = 0
for i = 0, 1999999 do
  p:add(d)
  s = s + d:dot(d) + p:dot(d) % 3
end
print("x = " .. p.x .. " y = " .. p.y .. " s = " .. s)
