print("t:main");
local t = { a = 1, b = [1, 2, 3] };
foreach (k, v in t) print("t:" + k);
