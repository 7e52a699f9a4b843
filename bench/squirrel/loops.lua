-- Nested loops with integer and float arithmetic on locals.
local isum = 0
local fsum = 0.0
for i = 0, 9999 do
  for j = 0, 999 do
    isum = isum + (i * j) % 7
    fsum = fsum + j * 0.25 - i * 0.125
  end
end
print("isum = " .. isum .. " fsum = " .. fsum)
