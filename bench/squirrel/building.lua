-- String building by `..` in a loop: a text grows by a line made of literals and numbers, a list
-- by a number and a separator.
local total = 0
for round = 0, 49 do
  local text, list = "", ""
  for i = 0, 999 do
    text = text .. "line " .. i .. ": " .. (i * round) .. "\n"
    list = list .. i .. ", "
  end
  total = total + #text + #list
end
print("chars = " .. total)
