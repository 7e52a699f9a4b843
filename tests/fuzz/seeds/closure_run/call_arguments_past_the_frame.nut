// "g" then a line break and "++g" leaves an operand behind: the call counts one argument more than
// it placed, and the last lies past the frame. The call's closure slot is then the instance the
// method was found in, called by its _call.
::g <- 0
class C { function f() {} function _call(...) { return vargc } }
local c = C()
return c.f(9g
++g)
