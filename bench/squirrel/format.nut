// String building: `+` with numbers and `format` with several conversions.
local total = 0;
local line = "";
for (local i = 0; i < 300000; i++) {
  line = "item " + i + ": " + (i * 3) + "/" + (i & 255);
  total += line.len();
  local f = format("%d-%s-%04x-%.2f", i, "ab", i & 0xFFFF, i * 0.25);
  total += f.len();
}
print("chars = " + total + " last = " + line + "\n");
