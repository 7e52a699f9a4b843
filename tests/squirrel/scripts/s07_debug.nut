// Stack information, error handler and debug hook (line information comes from the compiler).
function where() {
  local a = getstackinfos(0), b = getstackinfos(1), c = getstackinfos(2);
  return a.func + ":" + a.src + ":" + a.line + " " + b.func + ":" + b.line + " " + c.func + ":" + c.src + ":" + c.line;
}
function caller() {
  local r = where();
  return r;
}
print(caller() + " " + (getstackinfos(99) == null) + "\n");
function locals_of(x, y) {
  local z = x + y;
  local info = getstackinfos(1);
  local names = [];
  foreach (k, v in info.locals) names.append(k);
  names.sort();
  local s = "";
  foreach (n in names) s += n + (n == "this" ? "" : "=" + info.locals[n]) + " ";
  return s;
}
print(locals_of(1, 2) + "\n");
local anonymous = function() { return getstackinfos(1).func; };
print(anonymous() + "\n");

seterrorhandler(function(e) { print("handler saw: " + e + "\n"); });
try { (function() { throw "oops"; }).call(this); } catch (e) { print("caught: " + e + "\n"); }
try { (function() { throw "quiet"; }).pcall(this); } catch (e) { print("caught: " + e + "\n"); }
seterrorhandler(null);

enabledebuginfo(true);
local traced = compilestring("local a = 1;\nlocal b = a + 1;\n\nreturn b;", "traced");
enabledebuginfo(null);
::events <- [];
setdebughook(function(type, src, line, name) { if (type == 'l' && src == "traced") ::events.append(src + ":" + line); });
local result = traced();
setdebughook(null);
local line = "";
foreach (e in events) line += e + " ";
print(result + " " + line + "\n");
