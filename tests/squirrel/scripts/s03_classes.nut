// Classes: fields, methods, statics, inheritance, base calls, attributes and metamethods.
class Animal </ kind = "base" /> {
  name = null;
  legs = 4;
  static count = 0;
  constructor(n) { name = n; }
  function speak() { return name + " makes a sound"; }
  function describe() { return name + " has " + legs + " legs"; }
}
class Bird extends Animal {
  </ loud = true />
  legs = 2;
  constructor(n) { Animal.constructor(n + " the bird"); }
  function speak() { return Animal.speak() + ": tweet"; }
}
local a = Animal("cat");
local b = Bird("tweety");
print(a.speak() + "\n" + b.speak() + "\n" + b.describe() + "\n");
print((b instanceof Bird) + " " + (b instanceof Animal) + " " + (a instanceof Bird) + "\n");
print((b.getclass() == Bird) + " " + (Bird.parent == Animal) + " " + (Animal.parent == null) + "\n");
print(typeof Animal + " " + typeof a + " " + Animal.count + " " + b.count + " " + Bird.legs + "\n");
print(Animal.getattributes(null).kind + " " + Bird.getattributes("legs").loud + " " + (Bird.getattributes("name") == null) + "\n");
local old = Bird.setattributes("legs", "new");
print(old.loud + " " + Bird.getattributes("legs") + "\n");
try { Animal.legs = 5; } catch (e) { print(e + "\n"); }
try { a.count = 1; } catch (e) { print(e + "\n"); }
try { a.nothere <- 1; } catch (e) { print(e + "\n"); }
try { Animal.extra <- 1; } catch (e) { print(e + "\n"); }
try { delete a.name; } catch (e) { print(e + "\n"); }
try { Animal.getattributes("nothere"); } catch (e) { print(e + "\n"); }
try { class X extends a {} } catch (e) { print(e + "\n"); }
// The class default delegate only answers calls.
local fresh = Animal.instance();
print((fresh.name == null) + " " + fresh.legs + " " + ("instance" in Animal) + " " + Animal.rawin("speak") + " " + a.rawin("legs") + "\n");
try { local f = Animal.instance; } catch (e) { print(e + "\n"); }
// Members can be added before the first instance.
class Late {}
Late.value <- 10;
Late.get <- function() { return value * 2; };
print(Late().get() + "\n");
// Field defaults that are tables are shared until reassigned.
class Holder { items = []; }
local h1 = Holder(), h2 = Holder();
h1.items.append(1);
print(h2.items.len() + "\n");
local members = [];
foreach (k, v in Animal) members.append(k);
members.sort();
local line = "";
foreach (m in members) line += m + " ";
print(line + "\n");

class Vec {
  x = 0;
  y = 0;
  constructor(ax, ay) { x = ax; y = ay; }
  function _add(o) { return Vec(x + o.x, y + o.y); }
  function _sub(o) { return Vec(x - o.x, y - o.y); }
  function _mul(k) { return Vec(x * k, y * k); }
  function _div(k) { return Vec(x / k, y / k); }
  function _modulo(k) { return Vec(x % k, y % k); }
  function _unm() { return Vec(-x, -y); }
  function _cmp(o) { return (x + y) - (o.x + o.y); }
  function _tostring() { return "(" + x + "," + y + ")"; }
  function _typeof() { return "vec"; }
  function _call(self, k) { return x * k; }
  function _cloned(orig) { x = orig.x + 1000; }
}
local v = Vec(1, 2), w = Vec(3, 4);
print((v + w) + " " + (w - v) + " " + (v * 3) + " " + (w / 2) + " " + (w % 2) + " " + (-v) + "\n");
print((v < w) + " " + (v > w) + " " + (v <= Vec(2, 1)) + " " + typeof v + " " + type(v) + " " + v(5) + "\n");
print((clone v) + " " + v + "\n");
local sorted = [Vec(5, 5), Vec(1, 0), Vec(2, 2)];
sorted.sort();
print(sorted[0] + " " + sorted[1] + " " + sorted[2] + "\n");
try { local bad = Vec(1, 1) + 1; } catch (e) { print(e + "\n"); }

class Dyn {
  store = null;
  constructor() { store = {}; }
  function _get(k) { return "dyn:" + k; }
  function _set(k, val) { store[k] <- val; }
  function _newslot(k, val) { store[k] <- "new " + val; }
  function _delslot(k) { return "deleted " + k; }
  function _nexti(prev) { if (prev == null) return "a"; if (prev == "a") return "b"; return null; }
}
local d = Dyn();
d.p = 5;
d.q <- 6;
print(d.anything + " " + d.store.p + " " + d.store.q + " " + (delete d.z) + "\n");
foreach (k, val in d) print(k + "=" + val + " ");
print("\n");

class Base {
  function _inherited(attr) { ::inherit_log <- "inherited with " + attr.tag; }
  function _newmember(key, value, attr) { ::member_log += key + (attr == null ? "" : "!") + " "; }
}
::member_log <- "";
class Derived extends Base </ tag = "T" /> {
  f = 1;
  </ meta = 1 /> function g() {}
}
print(inherit_log + "; " + member_log + "; " + ("f" in Derived) + "\n");
try { local n = Animal(); } catch (e) { print(e + "\n"); }
