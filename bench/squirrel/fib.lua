-- Recursive calls. A Lua program would make fib a local function (an upvalue, no table lookup);
-- the script's global function is compared against that form, the faster of the two.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
print("fib(32) = " .. fib(32))
