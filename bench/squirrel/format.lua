-- String building: `..` with numbers and string.format with several conversions.
local total = 0
local line = ""
for i = 0, 299999 do
  line = "item " .. i .. ": " .. (i * 3) .. "/" .. (i & 255)
  total = total + #line
  local f = string.format("%d-%s-%04x-%.2f", i, "ab", i & 0xFFFF, i * 0.25)
  total = total + #f
end
print("chars = " .. total .. " last = " .. line)
