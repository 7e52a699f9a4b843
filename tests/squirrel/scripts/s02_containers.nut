// Arrays and tables with their default delegates, foreach, sort and clone.
function show(a) {
  local s = "[";
  foreach (i, v in a) {
    if (i > 0) s += ",";
    s += v == null ? "null" : v;
  }
  return s + "]";
}
local a = [3, 1, 2];
a.append(5);
a.push(4);
a.extend([9, 8]);
print(show(a) + " len " + a.len() + " top " + a.top() + "\n");
print("pop " + a.pop() + " -> " + show(a) + "\n");
a.insert(0, 7);
a.insert(a.len(), 6);
print(show(a) + " remove " + a.remove(1) + " -> " + show(a) + "\n");
a.resize(3);
print(show(a) + "\n");
a.resize(5, "x");
print(show(a) + "\n");
a.reverse();
print(show(a) + "\n");
local b = [5, 3, 9, 1, 7, 2];
b.sort();
print(show(b) + "\n");
b.sort(function(x, y) { return y - x; });
print(show(b) + "\n");
local words = ["pear", "fig", "apple", "kiwi"];
words.sort();
print(show(words) + "\n");
print(show(b.slice(1, 3)) + " " + show(b.slice(-2)) + " " + show(b.slice(2)) + " " + show(b.slice(0, -4)) + "\n");
foreach (f in [function() { return [].pop(); }, function() { return [].top(); }, function() { return [1].insert(5, 0); },
               function() { return [1].remove(3); }, function() { return [1, 2].slice(2, 1); },
               function() { return [1, 2].slice(0, 3); }, function() { return [1, 2, 3].slice(-5); }]) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
local filled = array(3, 0);
filled[1] = 5;
print(show(filled) + " " + show(array(2)) + " " + array(2.9).len() + "\n");
local c = clone b;
c[0] = 100;
print(show(b) + " " + show(c) + "\n");
b.clear();
print(b.len() + " " + typeof b + "\n");
// Arrays grow while iterated: the size is read on every step.
local grow = [1, 2];
foreach (i, v in grow) {
  if (i < 3) grow.append(v * 10);
}
print(show(grow) + "\n");

local t = {x = 1, y = "two"};
t.z <- 3.5;
t[10] <- "ten";
print(t.len() + " " + t.x + " " + t.y + " " + t.z + " " + t[10] + " " + ("x" in t) + " " + ("w" in t) + "\n");
print(t.rawget("y") + " " + t.rawin("z") + " " + t.rawin("q") + "\n");
t.rawset("w", 4);
print(t.w + " " + t.rawdelete("w") + " " + (t.rawdelete("nothere") == null) + " " + ("w" in t) + "\n");
print((delete t.z) + " " + t.len() + "\n");
try { delete t.nothere; } catch (e) { print(e + "\n"); }
try { t.nothere = 1; } catch (e) { print(e + "\n"); }
try { print(t.nothere); } catch (e) { print(e + "\n"); }
try { t.rawget("nothere"); } catch (e) { print(e + "\n"); }
try { t[null] <- 1; } catch (e) { print(e + "\n"); }
local keys = [];
foreach (k, v in {a = 1, bb = 2, ccc = 3}) keys.append(k);
keys.sort();
print(show(keys) + "\n");
local ints = {};
for (local i = 0; i < 3; i += 1) ints[i] <- i * i;
foreach (k, v in ints) print(k + "=" + v + " ");
print("\n");
local u = clone t;
u.x = 99;
print(t.x + " " + u.x + " " + u.len() + "\n");
t.clear();
print(t.len() + "\n");
// Keys of different types are different slots.
local mixed = {};
mixed[1] <- "int";
mixed[1.0] <- "float";
mixed["1"] <- "string";
mixed[true] <- "bool";
print(mixed.len() + " " + mixed[1] + " " + mixed[1.0] + " " + mixed["1"] + " " + mixed[true] + "\n");
foreach (f in [function() { return [1, 2][2]; }, function() { local q = [1]; q[5] = 2; }, function() { return [1]["a"]; }]) {
  try { f(); print("no error\n"); } catch (e) { print(e + "\n"); }
}
