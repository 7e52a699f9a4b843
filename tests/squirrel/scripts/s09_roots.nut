// Root and const tables replaced at run time, and pacall.
local f = function(a, b) { return this.base + a + b; };
print(f.pacall([{base = 100}, 1, 2]) + " " + f.acall([{base = 10}, 1, 2]) + "\n");
try { f.pacall([{base = 1}]); } catch (e) { print(e + "\n"); }
local r = getroottable();
local fresh = {marker = "fresh root"};
local ret = setroottable(fresh);
print((ret == null) + " " + (getroottable() == fresh) + " " + (getroottable() == r) + "\n");
print(compilestring("return ::marker;")() + "\n");
setroottable(r);
print((getroottable() == r) + "\n");
try { setroottable(5); } catch (e) { print(e + "\n"); }
local oldconsts = getconsttable();
print((setconsttable({ZED = 5, Names = {A = "a"}}) == null) + "\n");
print(compilestring("return ZED + 1;")() + " " + compilestring("return Names.A;")() + "\n");
setconsttable(oldconsts);
try { compilestring("return Names.A;")(); } catch (e) { print(e + "\n"); }
try { setconsttable([]); } catch (e) { print(e + "\n"); }
