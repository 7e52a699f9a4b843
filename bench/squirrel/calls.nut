// Recursive calls with two and three arguments: Euclid's algorithm and the Takeuchi function.
function gcd(a, b) {
  if (b == 0) return a;
  return gcd(b, a % b);
}
function tak(x, y, z) {
  if (y >= x) return z;
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
}
local g = 0;
for (local i = 1; i < 300000; i++)
  g += gcd(i * 791, 1000003 - i);
print("gcd sum = " + g + " tak = " + tak(24, 16, 8) + "\n");
