-- Recursive calls with two and three arguments: Euclid's algorithm and the Takeuchi function.
function gcd(a, b)
  if b == 0 then return a end
  return gcd(b, a % b)
end
function tak(x, y, z)
  if y >= x then return z end
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y))
end
local g = 0
for i = 1, 299999 do
  g = g + gcd(i * 791, 1000003 - i)
end
print("gcd sum = " .. g .. " tak = " .. tak(24, 16, 8))
