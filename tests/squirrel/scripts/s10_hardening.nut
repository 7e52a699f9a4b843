// Forms the original compiler and runtime handle in their own way, and texts that must fail
// cleanly instead of breaking the compiler.

// A prefix increment of a value that is no variable or field increments the temporary.
print(--67 + " " + ++(3 + 4) + "\n");
local p = 5;
local q = --p--;
print(q + " " + p + "\n");
local k = ++p++;
print(k + " " + p + "\n");

// A compound assignment after a binary expression applies to the temporary.
local x = 1;
local y = (x + 1 += 2);
local z = (2 * x - 7 *= 3);
print(x + " " + y + " " + z + "\n");

// A prefix increment of a postfix increment of a field, and assignments through a field that
// was already read, do not compile.
foreach (src in ["local t = {p = 1}\n--t.p--", "++t.x++", "--p--", "f(--e--)", "local t = {a = ++e--}",
                 "t.x++ = 1", "g + 1 += 2", "t.x + 1 = 2", "delete t.x++", "class t.x++ {}"]) {
  try {
    compilestring(src);
    print("compiled: " + src + "\n");
  } catch (e) {
    print(e + "\n");
  }
}

// An object stays reachable only through its variables: the slot a native call's result
// passed through does not keep it alive.
function weak() {
  local ws = {};
  local ref = ws.weakref();
  print((ref.ref() == ws) + "");
  ws = null;
  print(" " + (ref.ref() == null) + "\n");
  local later1 = 1, later2 = 2, later3 = 3, later4 = 4;
}
weak();
class Held {
  function _tostring() { return "held"; }
}
function weakInstance() {
  local h = Held();
  local r = h.weakref();
  print(r.ref() + "");
  h = null;
  print(" " + (r.ref() == null) + "\n");
  local more1 = 1, more2 = 2, more3 = 3;
}
weakInstance();

// Regular expressions: an element never starts empty, so "|" and ")" there are literal
// characters; ranges keep the original numbering of their nodes.
foreach (pat in ["(|a)b", "a||b", "()", "(a|)", "(?:)", "(|)"]) {
  try {
    local r = regexp(pat);
    local m = r.search("x|ab a |b");
    print(pat + " -> " + (m ? m.begin + ".." + m.end : "null") + "\n");
  } catch (e) {
    print(pat + " -> " + e + "\n");
  }
}
local many = "";
for (local i = 0; i < 53; i++) many += "a";
foreach (pat in ["[a-c]" + many + "[0-9]", "[a-c]" + many.slice(1) + "[0-9]"]) {
  try {
    regexp(pat);
    print("compiled " + pat.len() + "\n");
  } catch (e) {
    print(e + " " + pat.len() + "\n");
  }
}
