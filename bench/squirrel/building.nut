// String building by `+` in a loop: a text grows by a line made of literals and numbers
// (`text += ...`), a list by a number and a separator (`list = list + i + ", "`).
local total = 0;
for (local round = 0; round < 50; round++) {
  local text = "", list = "";
  for (local i = 0; i < 1000; i++) {
    text += "line " + i + ": " + (i * round) + "\n";
    list = list + i + ", ";
  }
  total += text.len() + list.len();
}
print("chars = " + total + "\n");
