// Reading a key through a chain of delegates: the table holds no key of its own, and the key
// read is in the last of `depth` delegates (the first argument, 1 by default).
local depth = ARGS.len() > 0 ? ARGS[0].tointeger() : 1;
local t = {key = 1, other = 2};
for (local i = 0; i < depth; i++)
  t = delegate t : {};
local s = 0;
for (local i = 0; i < 1000000; i += 1)
  s += t.key + t.other;
print("depth = " + depth + " s = " + s + "\n");
