local t = {x = 1}
return t
