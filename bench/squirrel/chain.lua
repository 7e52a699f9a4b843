-- String building by chains of `..` in a loop: a text grows by two or three pieces at a time (the
-- compound form of the Squirrel twin is Lua's triple: one concatenation of the text and the
-- pieces). Arguments: the form (pair, triple or compound), the additions to one text, and the
-- texts built.
local form, n, rounds = arg[1], tonumber(arg[2]), tonumber(arg[3])
local total = 0
for round = 1, rounds do
  local s = ""
  if form == "pair" then
    for i = 0, n - 1 do
      s = s .. i .. ","
    end
  else
    for i = 0, n - 1 do
      s = s .. "[" .. i .. "]"
    end
  end
  total = total + #s
end
print(form .. " " .. n .. " x " .. rounds .. ": chars = " .. total)
