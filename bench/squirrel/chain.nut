// String building by chains of `+` in a loop: a text grows by two or three pieces at a time, the
// chain's first addition taking the whole text (`s = s + i + ","`, `s = s + "[" + i + "]"`) or the
// pieces joined first and then added (`s += "[" + i + "]"`). Arguments: the form (pair, triple or
// compound), the additions to one text, and the texts built.
local form = ARGS[0], n = ARGS[1].tointeger(), rounds = ARGS[2].tointeger();
local total = 0;
for (local round = 0; round < rounds; round++) {
  local s = "";
  if (form == "pair") {
    for (local i = 0; i < n; i++)
      s = s + i + ",";
  } else if (form == "triple") {
    for (local i = 0; i < n; i++)
      s = s + "[" + i + "]";
  } else {
    for (local i = 0; i < n; i++)
      s += "[" + i + "]";
  }
  total += s.len();
}
print(form + " " + n + " x " + rounds + ": chars = " + total + "\n");
