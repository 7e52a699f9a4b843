// Functions: defaults, varargs, outer values, environments, calls through delegates, generators.
function defaults(a, b = 2, c = "c") { return a + "," + b + "," + c; }
print(defaults(1) + " " + defaults(1, 5) + " " + defaults(1, 5, 6) + "\n");
try { defaults(); } catch (e) { print(e + "\n"); }
try { defaults(1, 2, 3, 4); } catch (e) { print(e + "\n"); }
function va(first, ...) {
  local s = first + ":" + vargc;
  for (local i = 0; i < vargc; i += 1) s += " " + vargv[i];
  return s;
}
print(va(0) + " | " + va(1, "x", 2.5) + "\n");
function novargs() { return vargc; }
print(novargs() + "\n");
try { va(1, 2)(); } catch (e) { print(e + "\n"); }
foreach (f in [function(...) { return vargv[5]; }, function(...) { return vargv["a"]; }]) {
  try { f(1); print("no error\n"); } catch (e) { print(e + "\n"); }
}
try { (function() { return vargv[0]; })(); } catch (e) { print(e + "\n"); }
// Outer values are copied when the closure is made.
local counter = 10;
local shared = [0];
local get = function() : (counter, shared) { shared[0] += 1; return counter + shared[0]; };
counter = 20;
print(get() + " " + get() + " " + counter + " " + shared[0] + "\n");
function outer() {
  local k = 5;
  local mid = function() : (k) { return function() : (k) { return k * 2; }; };
  return mid()();
}
print(outer() + "\n");
global_value <- "global";
local sym = function() : (global_value) { return global_value; };
print(sym() + "\n");
// Functions only see their own locals; globals come through the root table.
local hidden = 1;
function peek() { return hidden; }
try { peek(); } catch (e) { print(e + "\n"); }
// this, bindenv, call/pcall/acall
local obj = {v = 7, get = function() { return this.v; }};
print(obj.get() + " " + obj.get.call({v = 8}) + " " + obj.get.pcall({v = 9}) + " " + obj.get.acall([{v = 10}]) + "\n");
local env = {v = 11};  // the environment is held weakly: keep it alive
local bound = obj.get.bindenv(env);
print(bound() + " " + bound.call({v = 12}) + "\n");
local infos = defaults.getinfos();
print(infos.name + " " + infos.native + " " + infos.parameters.len() + " " + infos.parameters[3] + " " + infos.varargs + "\n");
local vinfo = va.getinfos();
print(vinfo.parameters[vinfo.parameters.len() - 1] + " " + vinfo.varargs + " " + print.getinfos().native + "\n");
print((function(x) { return x * x; })(9) + "\n");
// Deep tail recursion runs in constant stack.
function countdown(n) { if (n == 0) return "done"; return countdown(n - 1); }
print(countdown(100000) + "\n");
function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); }
print(fact(10) + "\n");

function gen(n) {
  for (local i = 0; i < n; i += 1) yield i * i;
  return "end";
}
local g = gen(3);
print(typeof g + " " + g.getstatus() + "\n");
print(resume g + " " + resume g + " " + resume g + " " + g.getstatus() + " " + resume g + " " + g.getstatus() + "\n");
try { resume g; } catch (e) { print(e + "\n"); }
try { resume 5; } catch (e) { print(e + "\n"); }
local line = "";
foreach (i, v in gen(4)) line += i + ":" + v + " ";
print(line + "\n");
function selfish() { yield resume me; }
me <- selfish();
try { resume me; } catch (e) { print(e + "\n"); }
function guarded() {
  try { yield 1; throw "inside"; } catch (e) { yield "caught " + e; }
  yield 3;
}
line = "";
foreach (v in guarded()) line += v + " ";
print(line + "\n");
local gr = guarded();
print(resume gr + " " + resume gr + " " + resume gr + "\n");
