// Method calls on class instances: member reads and writes through `this`.
class Vec {
  x = 0;
  y = 0;
  constructor(ax, ay) { x = ax; y = ay; }
  function add(o) { x += o.x; y += o.y; return this; }
  function dot(o) { return x * o.x + y * o.y; }
}
local p = Vec(0, 0);
local d = Vec(1, 2);
local s = 0;
for (local i = 0; i < 2000000; i += 1) {
  p.add(d);
  s += d.dot(d) + p.dot(d) % 3;
}
print("x = " + p.x + " y = " + p.y + " s = " + s + "\n");
