// Coroutines, delegates, parent, weak references and clone of tables.
function worker(a, b) {
  local got = suspend(a + b);
  local again = suspend("second " + got);
  return "finished " + again;
}
local t = newthread(worker);
print(typeof t + " " + t.getstatus() + "\n");
print(t.call(1, 2) + " " + t.getstatus() + "\n");
print(t.wakeup("x") + " " + t.getstatus() + "\n");
print(t.wakeup("y") + " " + t.getstatus() + "\n");
try { t.wakeup(); } catch (e) { print(e + "\n"); }
local plain = newthread(function() { return "no suspend"; });
print(plain.call() + " " + plain.getstatus() + "\n");
local roots = newthread(function() { return suspend(); });
print((roots.call() == getroottable()) + "\n");
local failing = newthread(function() { throw "thread failure"; });
try { failing.call(); } catch (e) { print("caught " + e + " " + failing.getstatus() + "\n"); }
try { [3, 1, 2].sort(function(x, y) { suspend(1); return 0; }); } catch (e) { print(e + "\n"); }

// Delegates: lookups fall through to the parent table, metamethods live there.
local base = {greet = function() { return "hello from " + name; }, _get = function(k) { return "missing " + k; }};
local child = delegate base : {name = "child"};
print(child.greet() + " " + child.other + " " + (child.parent == base) + " " + ("greet" in child) + " " + child.rawin("greet") + "\n");
try { child.rawget("greet"); } catch (e) { print(e + "\n"); }
local arith = delegate {_add = function(o) { return "added " + o; }, _tostring = function() { return "arith!"; }} : {};
print((arith + 5) + " " + arith + "\n");
try { local cyc = {}; delegate cyc : cyc; } catch (e) { print(e + "\n"); }
try { delegate 5 : {}; } catch (e) { print(e + "\n"); }
try { delegate {} : 5; } catch (e) { print(e + "\n"); }
local undelegated = delegate null : child;
print((undelegated.parent == null) + "\n");
try { print((5).parent); } catch (e) { print(e + "\n"); }
// A new slot on a table with a delegate goes through _newslot unless the key is its own.
::logged <- [];
local guarded = delegate {_newslot = function(k, v) { ::logged.append(k); }} : {own = 1};
guarded.fresh <- 2;
guarded.own <- 3;
print(logged.len() + " " + logged[0] + " " + guarded.own + " " + ("fresh" in guarded) + "\n");
local counted = delegate {_cloned = function(orig) { ::clone_note <- "cloned " + orig.n; }} : {n = 4};
local copy = clone counted;
print(clone_note + " " + copy.n + " " + (copy.parent == counted.parent) + "\n");

// Weak references. The strong references live only inside the helpers' frames, which are
// released when they return.
local keeper = {};
function make(k) { k.t <- {v = 1}; return k.t.weakref(); }
function same(k, w) { return k.t.weakref() == w; }
function drop(k) { delete k.t; }
local w = make(keeper);
local holder = {slot = w};
print(typeof w + " " + w.ref().v + " " + same(keeper, w) + " " + (5).weakref() + "\n");
print(typeof holder.slot + " " + holder.slot.v + "\n");
drop(keeper);
print((w.ref() == null) + " " + (holder.slot == null) + "\n");
local arr = [];
local keep = [7];
arr.append(keep.weakref());
print(arr[0][0] + " " + typeof arr[0] + "\n");
local cycle = {};
cycle.me <- cycle;
cycle = null;
print((collectgarbage() >= 1) + "\n");
